#include "db/AccessSql.h"

#include "db/AccessSqlAst.h"
#include "db/JetFunctions.h"
#include "db/JetText.h"
#include "db/SqlDialect.h"

#include <cstdio>
#include <cstring>
#include <deque>
#include <optional>
#include <set>
#include <strings.h>

namespace DatabaseAccess::accesssql {

using sql::quoteIdentifier;

namespace {

constexpr const char *kJetText = " COLLATE \"JETTEXT\"";

bool isText(JetType t) { return t == JetType::Text || t == JetType::Memo || t == JetType::Guid; }

bool sameName(std::string_view a, std::string_view b) { return jet::compareText(a, b) == 0; }

std::string bracketed(const std::string &name) { return "[" + name + "]"; }

// ---- types of operator results ----------------------------------------------------------------

// VBA's order of numeric types for + and -, and for * (where currency ranks below double).
int additiveRank(JetType t)
{
    switch (t) {
    case JetType::Boolean:
    case JetType::Byte: return 1;
    case JetType::Integer: return 2;
    case JetType::Long:
    case JetType::AutoLong: return 3;
    case JetType::Single: return 4;
    case JetType::Double:
    case JetType::Text:
    case JetType::Memo: return 5;
    case JetType::Currency: return 6;
    case JetType::Decimal: return 7;
    default: return 0;
    }
}

int multiplicativeRank(JetType t)
{
    switch (t) {
    case JetType::Currency: return 5;
    case JetType::Double:
    case JetType::Text:
    case JetType::Memo: return 6;
    default: return additiveRank(t);
    }
}

JetType ofRank(int rank, bool multiplicative)
{
    static const JetType kAdd[] = {JetType::Variant, JetType::Byte,   JetType::Integer,  JetType::Long,
                                   JetType::Single,  JetType::Double, JetType::Currency, JetType::Double};
    static const JetType kMul[] = {JetType::Variant, JetType::Byte,     JetType::Integer, JetType::Long,
                                   JetType::Single,  JetType::Currency, JetType::Double,  JetType::Double};
    return (multiplicative ? kMul : kAdd)[rank];
}

// The result type of a numeric operator; Boolean counts as Integer, a Byte with a Boolean too.
JetType numericResult(JetType a, JetType b, bool multiplicative)
{
    if (a == JetType::Null)
        return b == JetType::Null ? JetType::Null : numericResult(b, b, multiplicative);
    if (b == JetType::Null)
        return numericResult(a, a, multiplicative);
    auto rank = multiplicative ? multiplicativeRank : additiveRank;
    const int ra = rank(a), rb = rank(b);
    if (ra == 0 || rb == 0)
        return JetType::Variant;
    // A Single with a Long needs a Double to hold both.
    const bool singleWithLong = (a == JetType::Single && (b == JetType::Long || b == JetType::AutoLong)) ||
                                (b == JetType::Single && (a == JetType::Long || a == JetType::AutoLong));
    if (singleWithLong)
        return JetType::Double;
    JetType r = ofRank(std::max(ra, rb), multiplicative);
    if (r == JetType::Byte && (a == JetType::Boolean || b == JetType::Boolean))
        r = JetType::Integer;
    return r;
}

// The type of a value that may come from either of two expressions (IIf, Nz, a union's column).
JetType unify(JetType a, JetType b)
{
    if (a == JetType::AutoLong)
        a = JetType::Long;
    if (b == JetType::AutoLong)
        b = JetType::Long;
    if (a == b)
        return a;
    if (a == JetType::Null)
        return b;
    if (b == JetType::Null)
        return a;
    if (isText(a) && isText(b))
        return a == JetType::Memo || b == JetType::Memo ? JetType::Memo : JetType::Text;
    if (jet::typeInfo(a).stored == jet::Value::Blob && jet::typeInfo(b).stored == jet::Value::Blob)
        return JetType::Binary; // an OLE object and binary data
    if (additiveRank(a) && additiveRank(b) && !isText(a) && !isText(b))
        return numericResult(a, b, false);
    return JetType::Variant;
}

// ---- the translator ---------------------------------------------------------------------------

struct Emitted {
    std::string sql;
    JetType type = JetType::Variant;
    bool predicate = false; // SQLite's 1/0/NULL of a comparison, not yet Jet's -1/0
};

// A source of a select: a table or view (read directly, or through a materialized copy when it
// is joined), or a subquery.
struct Bound {
    std::string accessName; // its alias, or the table's name
    std::string base;       // the table or view as stored; empty for a subquery
    std::vector<Column> columns;
    int copy = -1;          // the materialized copy it is read through, or -1
};

// A materialized copy of a table or view, so that SQLite can index it for a join: without one,
// every row of one side of a join would scan the other side anew.
struct Copy {
    std::string base;
    std::vector<bool> used;
    std::string name() const;
};

struct Scope {
    Scope *outer = nullptr;
    std::vector<Bound *> sources;
    // Output aliases of the select, which its other expressions may use as names.
    std::vector<std::pair<std::string, const Expr *>> aliases;
    std::vector<const Expr *> expanding;
};

class Translator {
public:
    explicit Translator(const Catalog &catalog) : catalog_(catalog) {}

    struct Part {
        std::string sql;
        std::vector<Column> columns;
    };

    Part query(const Query &q, Scope *outer);
    std::string withClause() const;

private:
    Part select(const Select &s, Scope *outer);
    std::string source(const Source &src, Scope &scope, bool materialize);
    Bound &bind(Scope &scope, std::string accessName, std::string base, std::vector<Column> columns);
    std::string columnRef(const Bound &b, std::size_t column);
    std::vector<std::string> rowKey(const Bound &b);

    Emitted expr(const Expr &e, Scope &scope);
    Emitted value(const Expr &e, Scope &scope) { return toValue(expr(e, scope)); }
    std::string condition(const Expr &e, Scope &scope) { return toCondition(expr(e, scope)); }
    static Emitted toValue(Emitted e);
    static std::string toCondition(const Emitted &e);
    static std::string textOf(const Emitted &e);

    Emitted name(const Expr &e, Scope &scope);
    Emitted literal(const Expr &e);
    Emitted unary(const Expr &e, Scope &scope);
    Emitted binary(const Expr &e, Scope &scope);
    Emitted comparison(const Expr &e, Scope &scope);
    Emitted arithmetic(const std::string &op, Emitted a, Emitted b);
    Emitted call(const Expr &e, Scope &scope);
    Emitted aggregate(const jet::JetFunction &f, const Expr &e, Scope &scope);
    Emitted written(const jet::JetFunction &f, const Expr &e, Scope &scope);
    Emitted subquery(const Query &q, Scope &scope);
    [[noreturn]] static void unresolved(const Expr &e);

    const Catalog &catalog_;
    std::deque<Bound> bounds_;
    std::vector<Copy> copies_;
    std::set<const Bound *> *touched_ = nullptr; // sources the output expressions read
    bool aggregate_ = false;                    // an aggregate seen in the current select
    bool inAggregate_ = false;                  // translating an aggregate's argument
};

std::string Copy::name() const { return "jet$" + base; }

// ---- names -------------------------------------------------------------------------------------

void Translator::unresolved(const Expr &e)
{
    const bool form = !e.parts.empty() && (sameName(e.parts[0], "Forms") || sameName(e.parts[0], "Reports"));
    if (form || (e.bang && e.parts.size() > 2))
        throw Unsupported("it reads " + describe(e) + ", a control on a form or report");
    throw Unsupported("it asks for the parameter " + describe(e));
}

Bound &Translator::bind(Scope &scope, std::string accessName, std::string base, std::vector<Column> columns)
{
    for (const Bound *b : scope.sources)
        if (sameName(b->accessName, accessName))
            throw Unsupported("it names two tables " + bracketed(accessName) + " in one FROM clause");
    Bound &b = bounds_.emplace_back();
    b.accessName = std::move(accessName);
    b.base = std::move(base);
    b.columns = std::move(columns);
    scope.sources.push_back(&b);
    return b;
}

std::string Translator::columnRef(const Bound &b, std::size_t column)
{
    if (b.copy >= 0)
        copies_[std::size_t(b.copy)].used[column] = true;
    if (touched_)
        touched_->insert(&b);
    return quoteIdentifier(b.accessName) + "." + quoteIdentifier(b.columns[column].name);
}

// What tells one row of a source from another, for DISTINCTROW: its row id, or for a subquery
// all its values.
std::vector<std::string> Translator::rowKey(const Bound &b)
{
    if (b.copy >= 0)
        return {quoteIdentifier(b.accessName) + ".\"jet$rowid\""};
    if (!b.base.empty())
        return {quoteIdentifier(b.accessName) + ".rowid"};
    std::vector<std::string> all;
    for (std::size_t i = 0; i < b.columns.size(); ++i)
        all.push_back(columnRef(b, i));
    return all;
}

Emitted Translator::name(const Expr &e, Scope &scope)
{
    auto column = [&](const Bound &b, const std::string &name) -> std::optional<std::size_t> {
        for (std::size_t i = 0; i < b.columns.size(); ++i)
            if (sameName(b.columns[i].name, name))
                return i;
        return std::nullopt;
    };
    if (e.parts.size() == 1) {
        const std::string &n = e.parts[0];
        for (Scope *s = &scope; s; s = s->outer) {
            const Bound *found = nullptr;
            std::size_t index = 0;
            for (const Bound *b : s->sources)
                if (auto i = column(*b, n)) {
                    if (found)
                        throw Unsupported("the field " + bracketed(n) + " could be in " + bracketed(found->accessName) +
                                          " or in " + bracketed(b->accessName));
                    found = b;
                    index = *i;
                }
            if (found)
                return {columnRef(*found, index), found->columns[index].type};
            // An output alias of the same select, as Access lets other expressions use it.
            for (const auto &[alias, aliased] : s->aliases) {
                if (!sameName(alias, n))
                    continue;
                for (const Expr *busy : s->expanding)
                    if (busy == aliased)
                        throw Unsupported("the alias " + bracketed(alias) + " refers to itself");
                s->expanding.push_back(aliased);
                Emitted v = expr(*aliased, *s);
                s->expanding.pop_back();
                v.sql = "(" + v.sql + ")";
                return v;
            }
        }
        unresolved(e);
    }
    if (e.parts.size() == 2) {
        for (Scope *s = &scope; s; s = s->outer)
            for (const Bound *b : s->sources)
                if (sameName(b->accessName, e.parts[0])) {
                    if (auto i = column(*b, e.parts[1]))
                        return {columnRef(*b, *i), b->columns[*i].type};
                    throw Unsupported("it asks for the parameter " + describe(e) + " (" + bracketed(b->accessName) +
                                      " has no field " + bracketed(e.parts[1]) + ")");
                }
    }
    unresolved(e);
}

// ---- FROM ------------------------------------------------------------------------------------------

std::string Translator::source(const Source &src, Scope &scope, bool materialize)
{
    switch (src.kind) {
    case Source::Named: {
        if (!src.database.empty())
            throw Unsupported("it reads " + bracketed(src.name) + " from another database (" + src.database + ")");
        std::string canonical;
        const std::vector<Column> *columns = catalog_.find(src.name, canonical);
        if (!columns)
            throw Unsupported("it reads " + bracketed(src.name) + ", which is no table or query of the database");
        Bound &b = bind(scope, src.alias.empty() ? src.name : src.alias, canonical, *columns);
        if (!materialize)
            return quoteIdentifier(canonical) + " AS " + quoteIdentifier(b.accessName);
        for (std::size_t i = 0; i < copies_.size() && b.copy < 0; ++i)
            if (copies_[i].base == canonical)
                b.copy = int(i);
        if (b.copy < 0) {
            b.copy = int(copies_.size());
            copies_.push_back({canonical, std::vector<bool>(columns->size(), false)});
        }
        return quoteIdentifier(copies_[std::size_t(b.copy)].name()) + " AS " + quoteIdentifier(b.accessName);
    }
    case Source::Subquery: {
        // A subquery in FROM sees no other source of this select.
        const Part p = query(*src.query, nullptr);
        bind(scope, src.alias, {}, p.columns);
        return "(" + p.sql + ") AS " + quoteIdentifier(src.alias);
    }
    case Source::Join: {
        const std::string left = source(*src.left, scope, materialize);
        const std::string right = source(*src.right, scope, materialize);
        const std::string on = condition(*src.on, scope);
        return "(" + left + " " + src.joinType + " JOIN " + right + " ON " + on + ")";
    }
    }
    return {};
}

int leaves(const Source &s)
{
    return s.kind == Source::Join ? leaves(*s.left) + leaves(*s.right) : 1;
}

std::string Translator::withClause() const
{
    if (copies_.empty())
        return {};
    std::string out = "WITH ";
    for (std::size_t i = 0; i < copies_.size(); ++i) {
        const Copy &c = copies_[i];
        std::string columns = "rowid AS \"jet$rowid\"";
        std::string canonical;
        const std::vector<Column> *all = catalog_.find(c.base, canonical);
        for (std::size_t k = 0; k < c.used.size(); ++k)
            if (c.used[k])
                columns += ", " + quoteIdentifier((*all)[k].name);
        out += (i ? ", " : "") + quoteIdentifier(c.name()) + " AS MATERIALIZED (SELECT " + columns + " FROM " +
               quoteIdentifier(c.base) + ")";
    }
    return out + " ";
}

// ---- SELECT ----------------------------------------------------------------------------------------

struct Output {
    std::string name;
    std::string sql;
    JetType type;
    const Bound *from = nullptr; // a field read as it is: its source, which may qualify its name
};

// Output names as Access gives them: a field's own name, and where two fields share one, each
// named after its table too ("Customers.CompanyName").
void nameOutputs(std::vector<Output> &outs)
{
    std::vector<bool> shared(outs.size(), false);
    for (std::size_t i = 0; i < outs.size(); ++i)
        for (std::size_t k = 0; k < outs.size(); ++k)
            shared[i] = shared[i] || (k != i && sameName(outs[i].name, outs[k].name));
    for (std::size_t i = 0; i < outs.size(); ++i)
        if (shared[i] && outs[i].from)
            outs[i].name = outs[i].from->accessName + "." + outs[i].name;
    for (std::size_t i = 0; i < outs.size(); ++i)
        for (std::size_t k = i + 1; k < outs.size(); ++k)
            if (sameName(outs[i].name, outs[k].name))
                throw Unsupported("two of its output fields are named " + bracketed(outs[i].name));
}

Translator::Part Translator::select(const Select &s, Scope *outer)
{
    if (!s.intoTable.empty())
        throw Unsupported("it makes a table (SELECT ... INTO " + bracketed(s.intoTable) + ")");
    Scope scope;
    scope.outer = outer;
    int sourceCount = 0;
    for (const SourcePtr &src : s.from)
        sourceCount += leaves(*src);

    std::string from;
    for (const SourcePtr &src : s.from)
        from += (from.empty() ? "" : ", ") + source(*src, scope, sourceCount > 1);
    for (const SelectItem &item : s.items)
        if (item.expr && !item.alias.empty())
            scope.aliases.emplace_back(item.alias, item.expr.get());

    const bool outerAggregate = aggregate_;
    aggregate_ = false;
    std::set<const Bound *> suppliers;
    touched_ = &suppliers;
    std::vector<Output> outs;
    for (std::size_t i = 0; i < s.items.size(); ++i) {
        const SelectItem &item = s.items[i];
        if (item.star) {
            bool any = false;
            for (const Bound *b : scope.sources) {
                if (!item.starOf.empty() && !sameName(b->accessName, item.starOf))
                    continue;
                any = true;
                for (std::size_t k = 0; k < b->columns.size(); ++k)
                    outs.push_back({b->columns[k].name, columnRef(*b, k), b->columns[k].type, b});
            }
            if (!any)
                throw Unsupported(item.starOf.empty() ? "it selects * from no table"
                                                      : "it selects " + bracketed(item.starOf) + ".*, which is not in FROM");
            continue;
        }
        const Emitted v = value(*item.expr, scope);
        Output o {item.alias, v.sql, v.type};
        if (item.expr->kind == Expr::Name && item.alias.empty()) {
            o.name = item.expr->parts.back();
            for (const Bound *b : scope.sources)
                if (item.expr->parts.size() == 2 && sameName(b->accessName, item.expr->parts[0]))
                    o.from = b;
            if (!o.from && item.expr->parts.size() == 1)
                for (const Bound *b : scope.sources)
                    for (const Column &c : b->columns)
                        if (sameName(c.name, o.name))
                            o.from = b;
        }
        if (o.name.empty())
            o.name = "Expr" + std::to_string(1000 + i); // Access's name for an unnamed expression
        outs.push_back(std::move(o));
    }
    touched_ = nullptr;
    nameOutputs(outs);

    const std::string where = s.where ? " WHERE " + condition(*s.where, scope) : "";
    std::string groupBy;
    for (const ExprPtr &g : s.groupBy) {
        const Emitted v = value(*g, scope);
        groupBy += (groupBy.empty() ? " GROUP BY " : ", ") + v.sql + (isText(v.type) ? kJetText : "");
    }
    const std::string having = s.having ? " HAVING " + condition(*s.having, scope) : "";
    std::vector<std::string> keys;
    for (const OrderItem &o : s.orderBy) {
        const Emitted v = value(*o.expr, scope);
        keys.push_back(v.sql + (isText(v.type) ? kJetText : ""));
    }
    const bool grouped = aggregate_ || !s.groupBy.empty();
    aggregate_ = outerAggregate;

    // DISTINCTROW drops rows that repeat the same rows of the tables the output comes from; it
    // changes nothing when every table supplies output, or when the rows are grouped.
    std::vector<std::string> rowKeys;
    if (s.distinct == Select::DistinctRow && !grouped) {
        bool partial = false;
        for (const Bound *b : scope.sources)
            partial = partial || !suppliers.count(b);
        if (partial)
            for (const Bound *b : scope.sources)
                if (suppliers.count(b))
                    for (const std::string &k : rowKey(*b))
                        rowKeys.push_back(k);
    }
    const bool distinct = s.distinct == Select::Distinct || !rowKeys.empty();

    std::vector<Column> columns;
    for (const Output &o : outs)
        columns.push_back({o.name, o.type});
    auto output = [](const Output &o) { return o.sql + (isText(o.type) ? kJetText : ""); };
    const std::string body = from.empty() ? "" : " FROM " + from;
    const std::string clauses = body + where + groupBy + having;

    if (!s.top && rowKeys.empty()) {
        std::string sql = distinct ? "SELECT DISTINCT " : "SELECT ";
        for (std::size_t i = 0; i < outs.size(); ++i)
            sql += (i ? ", " : "") + output(outs[i]) + " AS " + quoteIdentifier(outs[i].name);
        sql += clauses;
        for (std::size_t i = 0; i < keys.size(); ++i)
            sql += (i ? ", " : " ORDER BY ") + keys[i] + (s.orderBy[i].descending ? " DESC" : "");
        return {sql, columns};
    }

    // The general shape: the rows with their order keys (and row keys) in an inner select, TOP
    // counted over them, the output picked out and ordered outside.
    std::string inner = distinct ? "SELECT DISTINCT " : "SELECT ";
    for (std::size_t i = 0; i < outs.size(); ++i)
        inner += (i ? ", " : "") + output(outs[i]) + " AS \"jet$" + std::to_string(i) + "\"";
    for (std::size_t i = 0; i < keys.size(); ++i)
        inner += ", " + keys[i] + " AS \"jet$k" + std::to_string(i) + "\"";
    for (std::size_t i = 0; i < rowKeys.size(); ++i)
        inner += ", " + rowKeys[i] + " AS \"jet$r" + std::to_string(i) + "\"";
    inner += clauses;

    std::string order;
    for (std::size_t i = 0; i < keys.size(); ++i)
        order += (i ? ", " : "") + std::string("\"jet$k") + std::to_string(i) + "\"" +
                 (s.orderBy[i].descending ? " DESC" : "");
    std::string sql = "SELECT ";
    for (std::size_t i = 0; i < outs.size(); ++i)
        sql += (i ? ", " : "") + std::string("\"jet$") + std::to_string(i) + "\" AS " + quoteIdentifier(outs[i].name);
    if (s.top) {
        // TOP n keeps every row tied with the n-th on the order keys, as Jet does.
        const std::string rank = order.empty() ? "row_number() OVER ()" : "rank() OVER (ORDER BY " + order + ")";
        char limit[64];
        if (s.topPercent)
            std::snprintf(limit, sizeof limit, "(\"jet$rank\" - 1) * 100 < \"jet$count\" * %.17g", s.topCount);
        else
            std::snprintf(limit, sizeof limit, "\"jet$rank\" <= %.17g", s.topCount);
        sql += " FROM (SELECT *, " + rank + " AS \"jet$rank\", count(*) OVER () AS \"jet$count\" FROM (" + inner +
               ")) WHERE " + limit;
    } else {
        sql += " FROM (" + inner + ")";
    }
    if (!order.empty())
        sql += " ORDER BY " + order;
    return {sql, columns};
}

Translator::Part Translator::query(const Query &q, Scope *outer)
{
    if (q.transform)
        throw Unsupported("it is a crosstab query (TRANSFORM)");
    if (q.parts.empty())
        throw Unsupported("it selects nothing");
    if (q.parts.size() == 1)
        return select(q.parts[0], outer);

    std::vector<Part> parts;
    for (const Select &s : q.parts)
        parts.push_back(select(s, outer));
    Part out;
    out.columns = parts[0].columns;
    for (Column &c : out.columns)
        if (c.type == JetType::AutoLong)
            c.type = JetType::Long; // a union's field is no table's counter
    for (std::size_t i = 1; i < parts.size(); ++i) {
        if (parts[i].columns.size() != out.columns.size())
            throw Unsupported("the parts of its union have different numbers of fields");
        for (std::size_t k = 0; k < out.columns.size(); ++k)
            out.columns[k].type = unify(out.columns[k].type, parts[i].columns[k].type);
    }
    // Each part stands in a select of its own, so that its ORDER BY and TOP stay its own. The
    // first names the fields.
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i)
            out.sql += q.unionAll[i - 1] ? " UNION ALL " : " UNION ";
        out.sql += "SELECT ";
        for (std::size_t k = 0; k < out.columns.size(); ++k) {
            const Column &mine = parts[i].columns[k];
            out.sql += (k ? ", " : "") + quoteIdentifier(mine.name) + (isText(out.columns[k].type) ? kJetText : "") +
                       " AS " + quoteIdentifier(out.columns[k].name);
        }
        out.sql += " FROM (" + parts[i].sql + ")";
    }
    // A union is ordered by its fields, named as the first part names them.
    std::string order;
    for (const OrderItem &o : q.orderBy) {
        std::size_t position = 0;
        if (o.expr->kind == Expr::Name)
            for (std::size_t k = 0; k < out.columns.size() && !position; ++k)
                if (sameName(out.columns[k].name, o.expr->parts.back()))
                    position = k + 1;
        if (o.expr->kind == Expr::Number)
            position = std::size_t(std::strtoul(o.expr->text.c_str(), nullptr, 10));
        if (position < 1 || position > out.columns.size())
            throw Unsupported("its union is ordered by " + describe(*o.expr) + ", which is none of its fields");
        order += (order.empty() ? " ORDER BY " : ", ") + std::to_string(position) + (o.descending ? " DESC" : "");
    }
    out.sql += order;
    return out;
}

// ---- expressions -----------------------------------------------------------------------------------

Emitted Translator::toValue(Emitted e)
{
    if (!e.predicate)
        return e;
    return {"(-(" + e.sql + "))", JetType::Boolean, false};
}

std::string Translator::toCondition(const Emitted &e)
{
    return e.predicate ? e.sql : "((" + e.sql + ") <> 0)";
}

// A value in the text form FieldText would give it: how & joins values and Left() reads them.
std::string Translator::textOf(const Emitted &e)
{
    if (isText(e.type) || e.type == JetType::Null)
        return e.sql;
    return "jet_text(" + e.sql + ", '" + jet::typeInfo(e.type).code + "')";
}

Emitted Translator::literal(const Expr &e)
{
    switch (e.kind) {
    case Expr::Null: return {"NULL", JetType::Null};
    case Expr::Boolean: return {e.truth ? "-1" : "0", JetType::Boolean};
    case Expr::Text: return {sql::quoteText(e.text), JetType::Text};
    case Expr::Date: {
        double chrono;
        if (!jet::parseDateText(e.text, chrono))
            throw Unsupported("#" + e.text + "# is no date it can read");
        char buf[40];
        std::snprintf(buf, sizeof buf, "%.17g", chrono);
        std::string s = buf;
        if (s.find_first_of(".e") == std::string::npos)
            s += ".0"; // a real, so that arithmetic on it stays real
        return {s, JetType::DateTime};
    }
    default: break;
    }
    // A number: whole ones are Integer or Long as in VBA, the rest Double.
    const std::string &t = e.text;
    if (t.find_first_of(".eE") == std::string::npos && t.size() <= 10) {
        const long long n = std::stoll(t);
        if (n <= 32767)
            return {t, JetType::Integer};
        if (n <= 2147483647LL)
            return {t, JetType::Long};
    }
    const bool real = t.find_first_of(".eE") != std::string::npos;
    return {real ? (t.front() == '.' ? "0" + t : t) : t + ".0", JetType::Double};
}

Emitted Translator::expr(const Expr &e, Scope &scope)
{
    switch (e.kind) {
    case Expr::Null:
    case Expr::Number:
    case Expr::Text:
    case Expr::Date:
    case Expr::Boolean: return literal(e);
    case Expr::Name: return name(e, scope);
    case Expr::Star: throw Unsupported("* stands where a value is needed");
    case Expr::Call: return call(e, scope);
    case Expr::Unary: return unary(e, scope);
    case Expr::Binary: return binary(e, scope);
    case Expr::Like: {
        const Emitted a = value(*e.args[0], scope), p = value(*e.args[1], scope);
        const std::string like = "jet_like(" + textOf(a) + ", " + textOf(p) + ")";
        return {e.negated ? "(NOT " + like + ")" : like, JetType::Boolean, true};
    }
    case Expr::Between: {
        const Emitted a = value(*e.args[0], scope), lo = value(*e.args[1], scope), hi = value(*e.args[2], scope);
        const bool text = isText(a.type) && isText(lo.type) && isText(hi.type);
        return {"((" + a.sql + ")" + (text ? kJetText : "") + (e.negated ? " NOT" : "") + " BETWEEN (" + lo.sql +
                    ") AND (" + hi.sql + "))",
                JetType::Boolean, true};
    }
    case Expr::In: {
        const Emitted a = value(*e.args[0], scope);
        std::string list;
        bool text = isText(a.type);
        if (e.query) {
            const Emitted sub = subquery(*e.query, scope);
            list = sub.sql.substr(1, sub.sql.size() - 2);
            text = text && isText(sub.type);
        } else {
            for (std::size_t i = 1; i < e.args.size(); ++i) {
                const Emitted v = value(*e.args[i], scope);
                text = text && (isText(v.type) || v.type == JetType::Null);
                list += (i > 1 ? ", " : "") + v.sql;
            }
        }
        return {"((" + a.sql + ")" + (text ? kJetText : "") + (e.negated ? " NOT IN (" : " IN (") + list + "))",
                JetType::Boolean, true};
    }
    case Expr::IsNull: {
        const Emitted a = value(*e.args[0], scope);
        return {"((" + a.sql + (e.negated ? ") IS NOT NULL)" : ") IS NULL)"), JetType::Boolean, true};
    }
    case Expr::Subquery: return subquery(*e.query, scope);
    case Expr::Exists: {
        const Part p = query(*e.query, &scope);
        return {"(EXISTS (" + p.sql + "))", JetType::Boolean, true};
    }
    }
    return {};
}

Emitted Translator::subquery(const Query &q, Scope &scope)
{
    // A subquery has aggregates of its own; they do not make the outer select a grouping one.
    const bool outerAggregate = aggregate_, outerIn = inAggregate_;
    std::set<const Bound *> *outerTouched = touched_;
    aggregate_ = inAggregate_ = false;
    touched_ = nullptr;
    const Part p = query(q, &scope);
    aggregate_ = outerAggregate;
    inAggregate_ = outerIn;
    touched_ = outerTouched;
    if (p.columns.size() != 1)
        throw Unsupported("a subquery that stands for a value must select one field");
    return {"(" + p.sql + ")", unify(p.columns[0].type, p.columns[0].type)};
}

Emitted Translator::unary(const Expr &e, Scope &scope)
{
    if (e.text == "NOT") {
        const Emitted a = expr(*e.args[0], scope);
        if (a.predicate || a.type == JetType::Boolean || a.type == JetType::Null)
            return {"(NOT " + toCondition(a) + ")", JetType::Boolean, true};
        // Not of a number is bitwise in Jet: Not 0 is -1, Not 5 is -6.
        return {"(~(" + a.sql + "))", a.type == JetType::Byte ? JetType::Integer : a.type};
    }
    const Emitted a = value(*e.args[0], scope);
    if (e.text == "+")
        return a;
    JetType t = a.type;
    if (t == JetType::Boolean || t == JetType::Byte)
        t = JetType::Integer;
    else if (isText(t))
        t = JetType::Double;
    else if (t == JetType::AutoLong)
        t = JetType::Long;
    return {"(-(" + a.sql + "))", t};
}

Emitted Translator::binary(const Expr &e, Scope &scope)
{
    const std::string &op = e.text;
    if (op == "AND" || op == "OR" || op == "XOR" || op == "EQV" || op == "IMP") {
        const std::string a = condition(*e.args[0], scope), b = condition(*e.args[1], scope);
        if (op == "AND" || op == "OR")
            return {"(" + a + " " + op + " " + b + ")", JetType::Boolean, true};
        if (op == "XOR")
            return {"((" + a + ") <> (" + b + "))", JetType::Boolean, true};
        if (op == "EQV")
            return {"((" + a + ") = (" + b + "))", JetType::Boolean, true};
        return {"((NOT (" + a + ")) OR (" + b + "))", JetType::Boolean, true};
    }
    if (op == "=" || op == "<>" || op == "<" || op == ">" || op == "<=" || op == ">=")
        return comparison(e, scope);
    if (op == "&") {
        // a & b & c: one call, so that only an all-null chain gives null.
        std::vector<const Expr *> parts;
        std::vector<const Expr *> todo {&e};
        while (!todo.empty()) {
            const Expr *x = todo.back();
            todo.pop_back();
            if (x->kind == Expr::Binary && x->text == "&") {
                todo.push_back(x->args[1].get());
                todo.push_back(x->args[0].get());
            } else {
                parts.push_back(x);
            }
        }
        std::string sql = "jet_concat(";
        for (std::size_t i = 0; i < parts.size(); ++i)
            sql += (i ? ", " : "") + textOf(value(*parts[i], scope));
        return {sql + ")", JetType::Text};
    }
    return arithmetic(op, value(*e.args[0], scope), value(*e.args[1], scope));
}

Emitted Translator::comparison(const Expr &e, Scope &scope)
{
    Emitted a = value(*e.args[0], scope), b = value(*e.args[1], scope);
    // A text literal compared with a date is read as a date, as Jet converts it.
    auto asDate = [](const Expr &x, Emitted &v) {
        double chrono;
        if (x.kind == Expr::Text && jet::parseDateText(x.text, chrono)) {
            char buf[40];
            std::snprintf(buf, sizeof buf, "%.17g", chrono);
            v = {buf, JetType::DateTime};
        }
    };
    if (a.type == JetType::DateTime)
        asDate(*e.args[1], b);
    if (b.type == JetType::DateTime)
        asDate(*e.args[0], a);
    const bool text = isText(a.type) && isText(b.type);
    return {"((" + a.sql + ") " + e.text + " (" + b.sql + ")" + (text ? kJetText : "") + ")", JetType::Boolean, true};
}

Emitted Translator::arithmetic(const std::string &op, Emitted a, Emitted b)
{
    auto norm = [](JetType t) { return t == JetType::AutoLong ? JetType::Long : t; };
    const JetType ta = norm(a.type), tb = norm(b.type);
    const bool dateA = ta == JetType::DateTime, dateB = tb == JetType::DateTime;
    const std::string x = "(" + a.sql + ")", y = "(" + b.sql + ")";
    auto rounded = [](std::string sql, JetType t) -> Emitted {
        // Currency keeps four decimals after every step, a single its own precision.
        if (t == JetType::Currency)
            return {"jet_cur(" + sql + ")", t};
        if (t == JetType::Single)
            return {"jet_sng(" + sql + ")", t};
        return {sql, t};
    };
    if (op == "+") {
        if (isText(ta) && isText(tb)) // + joins two texts, and a null makes the whole null
            return {"(" + x + " || " + y + ")", ta == JetType::Memo || tb == JetType::Memo ? JetType::Memo : JetType::Text};
        if (dateA || dateB)
            return {"(" + x + " + " + y + ")", JetType::DateTime};
        return rounded("(" + x + " + " + y + ")", numericResult(ta, tb, false));
    }
    if (op == "-") {
        if (dateA && dateB)
            return {"(" + x + " - " + y + ")", JetType::Double};
        if (dateA || dateB)
            return {"(" + x + " - " + y + ")", JetType::DateTime};
        return rounded("(" + x + " - " + y + ")", numericResult(ta, tb, false));
    }
    auto numeric = [](JetType t) { return t == JetType::DateTime ? JetType::Double : t; };
    if (op == "*")
        return rounded("(" + x + " * " + y + ")", numericResult(numeric(ta), numeric(tb), true));
    if (op == "/") {
        // "/" always divides as reals; Single only when both sides are small types.
        auto small = [](JetType t) {
            return t == JetType::Byte || t == JetType::Integer || t == JetType::Single || t == JetType::Boolean;
        };
        const JetType t = ta == JetType::Variant || tb == JetType::Variant ? JetType::Variant
                          : small(ta) && small(tb)                         ? JetType::Single
                                                                           : JetType::Double;
        return rounded("jet_div(" + a.sql + ", " + b.sql + ")", t);
    }
    if (op == "\\" || op == "MOD") {
        auto small = [](JetType t) { return t == JetType::Byte || t == JetType::Integer || t == JetType::Boolean; };
        const JetType t = small(ta) && small(tb) ? JetType::Integer : JetType::Long;
        return {(op == "MOD" ? "jet_mod(" : "jet_intdiv(") + a.sql + ", " + b.sql + ")", t};
    }
    if (op == "^")
        return {"jet_pow(" + a.sql + ", " + b.sql + ")", JetType::Double};
    throw Unsupported("the operator " + op + " is not supported");
}

// ---- functions ---------------------------------------------------------------------------------------

// The type a number of type t keeps in Abs, Int, Fix and Round.
JetType sameNumber(JetType t)
{
    if (t == JetType::Boolean || t == JetType::Byte)
        return JetType::Integer;
    if (t == JetType::AutoLong)
        return JetType::Long;
    return isText(t) || t == JetType::Decimal ? JetType::Double : t;
}

Emitted Translator::aggregate(const jet::JetFunction &f, const Expr &e, Scope &scope)
{
    if (inAggregate_)
        throw Unsupported("it nests the aggregate " + e.text + " in another");
    if (e.args.size() != 1)
        throw Unsupported("the aggregate " + e.text + " takes one argument");
    aggregate_ = true;
    const std::string name = f.sqlite;
    if (*f.args == '*' && e.args[0]->kind == Expr::Star)
        return {name + "(*)", f.result};
    inAggregate_ = true;
    const Emitted a = value(*e.args[0], scope);
    inAggregate_ = false;
    const JetType t = a.type == JetType::AutoLong ? JetType::Long : a.type;
    // Min and Max compare texts as Jet orders them.
    const std::string call = name + "(" + a.sql + (*f.args == 'c' && isText(t) ? kJetText : "") + ")";
    switch (f.resultOf) {
    case jet::ResultOf::Sum:
    case jet::ResultOf::Average: {
        if (t == JetType::Currency)
            return {"jet_cur(" + call + ")", JetType::Currency};
        if (t == JetType::DateTime)
            return {call, JetType::DateTime};
        const bool whole = t == JetType::Boolean || t == JetType::Byte || t == JetType::Integer || t == JetType::Long;
        return {call, f.resultOf == jet::ResultOf::Sum && whole ? JetType::Long : JetType::Double};
    }
    case jet::ResultOf::First: return {call, t};
    default: return {call, f.result};
    }
}

// The functions that are written out as SQL rather than called.
Emitted Translator::written(const jet::JetFunction &f, const Expr &e, Scope &scope)
{
    const std::size_t n = e.args.size();
    auto v = [&](std::size_t i) { return value(*e.args[i], scope); };
    switch (f.form) {
    case jet::CallForm::IIf: {
        const std::string c = condition(*e.args[0], scope);
        const Emitted t = v(1), otherwise = v(2);
        return {"(CASE WHEN " + c + " THEN " + t.sql + " ELSE " + otherwise.sql + " END)", unify(t.type, otherwise.type)};
    }
    case jet::CallForm::Switch: {
        std::string sql = "(CASE";
        JetType t = JetType::Null;
        for (std::size_t i = 0; i < n; i += 2) {
            const Emitted then = v(i + 1);
            sql += " WHEN " + condition(*e.args[i], scope) + " THEN " + then.sql;
            t = unify(t, then.type);
        }
        return {sql + " END)", t};
    }
    case jet::CallForm::Nz: {
        const Emitted a = v(0);
        if (n == 2) {
            const Emitted b = v(1);
            return {"coalesce(" + a.sql + ", " + b.sql + ")", unify(a.type, b.type)};
        }
        // In a query Nz gives an empty text for null.
        return {"coalesce(" + a.sql + ", '')", isText(a.type) ? a.type : JetType::Variant};
    }
    case jet::CallForm::IsNull: return {"((" + v(0).sql + ") IS NULL)", f.result, true};
    case jet::CallForm::CVar: return v(0);
    case jet::CallForm::CStr: return {textOf(v(0)), f.result};
    case jet::CallForm::Str: {
        // Str gives a non-negative number a leading blank.
        const Emitted a = v(0);
        return {"jet_concat(CASE WHEN (" + a.sql + ") >= 0 THEN ' ' ELSE '' END, " + textOf(a) + ")", f.result};
    }
    case jet::CallForm::InStr: {
        // InStr([start,] text, search [, compare]): with three or four arguments the first is the
        // start; the fourth (how to compare) is left to Jet's own comparison, without regard to case.
        std::vector<Emitted> a;
        for (std::size_t i = 0; i < n; ++i)
            a.push_back(v(i));
        const bool start = n >= 3;
        const std::size_t t = start ? 1 : 0;
        return {"InStr(" + (start ? a[0].sql + ", " : std::string()) + textOf(a[t]) + ", " + textOf(a[t + 1]) + ")",
                f.result};
    }
    case jet::CallForm::Call:
    case jet::CallForm::Aggregate: break;
    }
    throw Unsupported("the function " + e.text + " is not supported");
}

// A call of an Access function: its row of the function table says what it becomes.
Emitted Translator::call(const Expr &e, Scope &scope)
{
    const jet::JetFunction *f = jet::accessFunction(e.text);
    if (!f)
        throw Unsupported("the function " + e.text + " is not supported");
    if (f->form == jet::CallForm::Aggregate)
        return aggregate(*f, e, scope);
    const std::size_t n = e.args.size();
    if (f->form == jet::CallForm::Switch && (n < 2 || n % 2))
        throw Unsupported("the function Switch needs pairs of arguments");
    if (n < std::size_t(f->minArgs) || (f->maxArgs >= 0 && n > std::size_t(f->maxArgs)))
        throw Unsupported("the function " + e.text + " is given " + std::to_string(n) + " argument(s)");
    if (f->form != jet::CallForm::Call)
        return written(*f, e, scope);

    std::vector<Emitted> a;
    for (const ExprPtr &x : e.args)
        a.push_back(value(*x, scope));
    std::string sql = std::string(f->sqlite) + "(" + f->lead;
    bool first = !*f->lead;
    auto add = [&](const std::string &argument) {
        sql += (first ? "" : ", ") + argument;
        first = false;
    };
    const std::size_t letters = std::strlen(f->args);
    for (std::size_t i = 0; i < n; ++i) {
        switch (f->args[std::min(i, letters - 1)]) {
        case 't': add(textOf(a[i])); break;
        case 'd':
            add(a[i].sql);
            add(std::string("'") + jet::typeInfo(a[i].type).code + "'");
            break;
        case '-': break;
        default: add(a[i].sql); break;
        }
    }
    const JetType type = f->resultOf == jet::ResultOf::FirstNumber ? sameNumber(a[0].type) : f->result;
    return {sql + ")", type};
}

// ---- what a statement reads -------------------------------------------------------------------------

void collect(const Query &q, std::vector<std::string> &out);

void collect(const Expr &e, std::vector<std::string> &out)
{
    if (e.query)
        collect(*e.query, out);
    for (const ExprPtr &a : e.args)
        collect(*a, out);
}

void collect(const Source &s, std::vector<std::string> &out)
{
    if (s.kind == Source::Named && s.database.empty())
        out.push_back(s.name);
    if (s.query)
        collect(*s.query, out);
    if (s.left)
        collect(*s.left, out);
    if (s.right)
        collect(*s.right, out);
    if (s.on)
        collect(*s.on, out);
}

void collect(const Query &q, std::vector<std::string> &out)
{
    for (const Select &s : q.parts) {
        for (const SourcePtr &src : s.from)
            collect(*src, out);
        for (const SelectItem &i : s.items)
            if (i.expr)
                collect(*i.expr, out);
        for (const Expr *x : {s.where.get(), s.having.get()})
            if (x)
                collect(*x, out);
        for (const ExprPtr &g : s.groupBy)
            collect(*g, out);
        for (const OrderItem &o : s.orderBy)
            collect(*o.expr, out);
    }
}

} // namespace

Translation translate(std::string_view accessSql, const Catalog &catalog)
{
    const std::unique_ptr<Query> q = parse(accessSql);
    if (!q->parameters.empty()) {
        std::string names;
        for (const std::string &p : q->parameters)
            names += (names.empty() ? "" : ", ") + bracketed(p);
        throw Unsupported("it takes parameters: " + names);
    }
    Translator t(catalog);
    Translator::Part p = t.query(*q, nullptr);
    return {t.withClause() + p.sql, std::move(p.columns)};
}

std::vector<std::string> sourcesOf(std::string_view accessSql)
{
    std::vector<std::string> out;
    collect(*parse(accessSql), out);
    return out;
}

} // namespace DatabaseAccess::accesssql
