// A select (its output, WHERE, GROUP BY, HAVING, ORDER BY, DISTINCT, DISTINCTROW and TOP) and a
// union of selects.
#include "db/AccessSqlTranslator.h"

#include "db/SqlDialect.h"

#include <cstdio>

namespace DatabaseAccess::accesssql {

using sql::quoteIdentifier;

// ---- SELECT ----------------------------------------------------------------------------------------

namespace {

// sql holds the field without the collation of text, which select() adds when it writes the SELECT
// list. from stays null for an expression or a field with an alias, and such an output keeps its
// name even where it clashes.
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
    // Clashes are marked before any name changes. Renaming while comparing would turn the first of
    // two CompanyName fields into Customers.CompanyName, and the second would no longer be seen to
    // share its name.
    std::vector<bool> shared(outs.size(), false);
    for (std::size_t i = 0; i < outs.size(); ++i)
        for (std::size_t k = 0; k < outs.size(); ++k)
            shared[i] = shared[i] || (k != i && sameName(outs[i].name, outs[k].name));
    for (std::size_t i = 0; i < outs.size(); ++i)
        if (shared[i] && outs[i].from)
            outs[i].name = outs[i].from->accessName + "." + outs[i].name;
    // Qualifying cannot part every pair: the same field of the same table chosen twice, or two
    // equal aliases, still clash here and are refused.
    for (std::size_t i = 0; i < outs.size(); ++i)
        for (std::size_t k = i + 1; k < outs.size(); ++k)
            if (sameName(outs[i].name, outs[k].name))
                throw Unsupported("two of its output fields are named " + bracketed(outs[i].name));
}

} // namespace

// Translates FROM first, because the other clauses resolve their names against the sources it
// binds, then the outputs, then the remaining clauses. The SQL is put together only at the end,
// when it is known whether the rows are grouped and whether helper columns are needed. outer is
// the scope of the enclosing select, for a subquery.
Translator::Part Translator::select(const Select &s, Scope *outer)
{
    if (!s.intoTable.empty())
        throw Unsupported("it makes a table (SELECT ... INTO " + bracketed(s.intoTable) + ")");
    Scope scope;
    scope.outer = outer;
    // Counted over the whole FROM clause beforehand, since source() must be told at the first
    // table already whether others will be joined to it.
    int sourceCount = 0;
    for (const SourcePtr &src : s.from)
        sourceCount += leaves(*src);

    std::string from;
    for (const SourcePtr &src : s.from)
        from += (from.empty() ? "" : ", ") + source(*src, scope, sourceCount > 1);
    // Entered before any output is translated, so that an expression can use an alias that stands
    // later in the list. The scope keeps pointers into s, which must outlive it.
    for (const SelectItem &item : s.items)
        if (item.expr && !item.alias.empty())
            scope.aliases.emplace_back(item.alias, item.expr.get());

    // The flag belongs to one select. It is put aside here and restored below, so that an
    // aggregate inside a subquery does not make the enclosing select count as grouped.
    const bool outerAggregate = aggregate_;
    aggregate_ = false;
    std::set<const Bound *> suppliers;
    touched_ = &suppliers;
    std::vector<Output> outs;
    for (std::size_t i = 0; i < s.items.size(); ++i) {
        const SelectItem &item = s.items[i];
        if (item.star) {
            // Tells whether a source matched, so a star that names no source of this FROM clause
            // is refused rather than giving no fields.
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
        // A plain field without an alias goes by the last part of its name. Only this select's own
        // sources are searched for from, so a field of an enclosing select is never qualified.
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
        // The number is the item's place in the select list, where a star counts as one item
        // however many fields it gives: in SELECT *, Price + 1 the sum is Expr1001.
        if (o.name.empty())
            o.name = "Expr" + std::to_string(1000 + i); // Access's name for an unnamed expression
        outs.push_back(std::move(o));
    }
    // Reset before WHERE and the later clauses, because a table that only filters, groups or sorts
    // supplies no output. The set is also a local, which must not be pointed to after the return.
    touched_ = nullptr;
    nameOutputs(outs);

    const std::string where = s.where ? " WHERE " + condition(*s.where, scope) : "";
    std::string groupBy;
    for (const ExprPtr &g : s.groupBy) {
        const Emitted v = value(*g, scope);
        // The collation decides which texts fall into one group: under NOCASE, "abc" and "ABC" do.
        groupBy += (groupBy.empty() ? " GROUP BY " : ", ") + v.sql + (isText(v.type) ? textCollation() : "");
    }
    const std::string having = s.having ? " HAVING " + condition(*s.having, scope) : "";
    // Kept without their direction, since the general shape below puts the keys into a SELECT
    // list, where DESC cannot stand. keys[i] belongs to s.orderBy[i].
    std::vector<std::string> keys;
    for (const OrderItem &o : s.orderBy) {
        const Emitted v = value(*o.expr, scope);
        keys.push_back(v.sql + (isText(v.type) ? textCollation() : ""));
    }
    // Read only now, because an aggregate may stand in HAVING or ORDER BY alone.
    const bool grouped = aggregate_ || !s.groupBy.empty();
    aggregate_ = outerAggregate;

    // DISTINCTROW drops rows that repeat the same rows of the tables the output comes from; it
    // changes nothing when every table supplies output, or when the rows are grouped.
    std::vector<std::string> rowKeys;
    if (s.distinct == Select::DistinctRow && !grouped) {
        // With Customers joined to Orders and only Customers supplying output, a customer with
        // three orders comes up three times. Adding the customer's row key under DISTINCT leaves
        // one row, yet keeps two customers whose output is the same apart.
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
    // The collation is part of the output expression, so that DISTINCT compares texts by it too.
    auto output = [this](const Output &o) { return o.sql + (isText(o.type) ? textCollation() : ""); };
    const std::string body = from.empty() ? "" : " FROM " + from;
    const std::string clauses = body + where + groupBy + having;

    // Without TOP and row keys no helper column is needed, and the order keys go into ORDER BY as
    // they are.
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
    // Inside, columns go by number (jet$0, jet$k0, jet$r0), so the outer select can refer to them
    // whatever the output names are. Those are given only outside.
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
    // For TOP 2 over the keys 10, 20, 20, 30 the ranks are 1, 2, 2, 4, so three rows stay. Without
    // order keys row_number() has no ties and exactly n rows stay.
    if (s.top) {
        // TOP n keeps every row tied with the n-th on the order keys, as Jet does.
        const std::string rank = order.empty() ? "row_number() OVER ()" : "rank() OVER (ORDER BY " + order + ")";
        // The longer form has 39 fixed characters and %.17g writes at most 24, which with the
        // closing null fills the buffer: longer wording needs a larger one.
        char limit[64];
        // A percentage is rounded up to whole rows: TOP 25 PERCENT of 10 rows keeps ranks with
        // (rank - 1) * 100 < 250, that is 1 to 3.
        if (s.topPercent)
            std::snprintf(limit, sizeof limit, "(\"jet$rank\" - 1) * 100 < \"jet$count\" * %.17g", s.topCount);
        else
            std::snprintf(limit, sizeof limit, "\"jet$rank\" <= %.17g", s.topCount);
        // Rank and count need a select level of their own, because SQLite allows no window
        // function in WHERE.
        sql += " FROM (SELECT *, " + rank + " AS \"jet$rank\", count(*) OVER () AS \"jet$count\" FROM (" + inner +
               ")) WHERE " + limit;
    } else {
        // Here the outer select serves only to leave the row keys out of the result.
        sql += " FROM (" + inner + ")";
    }
    // Sorted at the outermost level, since the order of a subquery's rows does not bind the select
    // around it.
    if (!order.empty())
        sql += " ORDER BY " + order;
    return {sql, columns};
}

// A lone select is returned as select() built it, with its own ORDER BY; q.orderBy is read only
// for a union.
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
    // Types are settled over all parts before any SQL is written, because a field gets its
    // collation by the united type, even in a part where its own type is not text.
    for (std::size_t i = 1; i < parts.size(); ++i) {
        if (parts[i].columns.size() != out.columns.size())
            throw Unsupported("the parts of its union have different numbers of fields");
        for (std::size_t k = 0; k < out.columns.size(); ++k)
            out.columns[k].type = unify(out.columns[k].type, parts[i].columns[k].type);
    }
    // Each part stands in a select of its own, so that its ORDER BY and TOP stay its own. The
    // first names the fields.
    for (std::size_t i = 0; i < parts.size(); ++i) {
        // unionAll[i - 1] is the operator between parts i - 1 and i, so there is one fewer than
        // there are parts.
        if (i)
            out.sql += q.unionAll[i - 1] ? " UNION ALL " : " UNION ";
        out.sql += "SELECT ";
        for (std::size_t k = 0; k < out.columns.size(); ++k) {
            const Column &mine = parts[i].columns[k];
            out.sql += (k ? ", " : "") + quoteIdentifier(mine.name) + (isText(out.columns[k].type) ? textCollation() : "") +
                       " AS " + quoteIdentifier(out.columns[k].name);
        }
        out.sql += " FROM (" + parts[i].sql + ")";
    }
    // A union is ordered by its fields, named as the first part names them.
    std::string order;
    for (const OrderItem &o : q.orderBy) {
        // Positions count from 1, as SQLite reads a whole number in ORDER BY, and 0 means not
        // found. A name is matched by its last part alone, and a number is taken as the position
        // itself.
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

} // namespace DatabaseAccess::accesssql
