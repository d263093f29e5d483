/*
 * Turns the stored definitions of saved queries back into SQL text. readSavedQueries() collects
 * the query objects from the catalog, then goes through MSysQueries and hangs each definition row
 * on its query by object id. rebuildSql() asks kindOf() what the query is and, for a select or a
 * union, puts the statement together clause by clause from the rows of each attribute; other kinds
 * it refuses with an EDatabaseError. Columns, tables, joins and sort fields come out in the order
 * their rows were read, so that order must be kept. A definition that lacks a needed part ends in
 * malformed().
 */
#include "db/SavedQueries.h"

#include "db/DatabaseAccess.h"
#include "db/JetDatabase.h"
#include "db/JetText.h"
#include "db/JetValue.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <strings.h>
#include <unordered_map>

namespace DatabaseAccess::queries {

namespace {

// What each MSysQueries row describes (its Attribute).
enum Attribute {
    // Which columns of a row carry its content depends on the attribute: kType, kFlags and kJoin
    // put a number in flag, the clauses keep their SQL in expression, and name1 can be a table, an
    // alias of an output column, the TOP count or the sort direction.
    kType = 1,
    kParameter = 2,
    kFlags = 3,
    kRemoteDatabase = 4,
    kTable = 5,
    kColumn = 6,
    kJoin = 7,
    kWhere = 8,
    kGroupBy = 9,
    kHaving = 10,
    kOrderBy = 11,
};

// Bits of the flags row of a select query.
enum SelectFlag {
    kAllFields = 0x01, // "SELECT *" besides the listed columns
    kDistinct = 0x02,
    kOwnerAccess = 0x04,
    kDistinctRow = 0x08,
    kTop = 0x10,
    kPercent = 0x20,
};

// In a union query the flags row holds this bit for UNION, and lacks it for UNION ALL.
constexpr int kUnionDistinct = 0x02;
// The names the two halves of a union carry in their table rows.
constexpr const char *kUnionFirst = "X7YZ_____1";
constexpr const char *kUnionSecond = "X7YZ_____2";

// The rows of one attribute, in the order they were read. The pointers lead into q.rows, so they
// hold only as long as that vector is not changed.
std::vector<const QueryRow *> rowsOf(const SavedQuery &q, int attribute)
{
    std::vector<const QueryRow *> out;
    for (const QueryRow &r : q.rows)
        if (r.attribute == attribute)
            out.push_back(&r);
    return out;
}

// The first row of the attribute, or null when the query has none; later rows of the same
// attribute are ignored.
const QueryRow *rowOf(const SavedQuery &q, int attribute)
{
    for (const QueryRow &r : q.rows)
        if (r.attribute == attribute)
            return &r;
    return nullptr;
}

[[noreturn]] void malformed(const SavedQuery &q, const std::string &what)
{
    throw EDatabaseError("The definition of query \"" + q.name + "\" is damaged: " + what + ".");
}

// A name as Access SQL writes it: in brackets. Access names never hold "]"; a file that has
// one gets it doubled, which AccessSql reads back.
std::string bracket(const std::string &name)
{
    std::string out = "[";
    for (char c : name) {
        out += c;
        if (c == ']')
            out += ']';
    }
    return out + "]";
}

// A parameter's name as a file stores it, without brackets a file may have kept around it or
// around its parts ("[Beginning Date]", "[Forms]![Dialog]![Start]"): the name is what stands
// inside them, as Access stores it when they were not written ("Forms!Dialog!Start").
std::string parameterName(const std::string &stored)
{
    std::string out;
    for (std::size_t i = 0; i < stored.size(); ++i) {
        // Each round takes one bracketed part and the separator after it. For "[Forms]![Start]"
        // the first close is at 6: "Forms" is added, then the "!" at 7, and the loop goes on at
        // the "[" at 8. A second "[" before the closing bracket means the text is not of this
        // form.
        const std::size_t close = stored[i] == '[' ? stored.find(']', i + 1) : std::string::npos;
        if (close == std::string::npos || stored.find('[', i + 1) < close)
            return stored; // not made of bracketed parts: taken as it is
        out += stored.substr(i + 1, close - i - 1);
        i = close;
        if (i + 1 < stored.size()) {
            if (stored[i + 1] != '!' && stored[i + 1] != '.')
                return stored;
            out += stored[++i];
        }
    }
    return out;
}

bool startsWithSelect(std::string_view text)
{
    // Opening parentheses are skipped along with spaces, as a subquery may be stored already
    // wrapped in them.
    while (!text.empty() && (text.front() == '(' || std::isspace(static_cast<unsigned char>(text.front()))))
        text.remove_prefix(1);
    return text.size() >= 6 && strncasecmp(text.data(), "SELECT", 6) == 0;
}

// ---- FROM: the tables, and the joins that combine them into trees --------------------------

const char *joinWord(int kind)
{
    // Null marks an unknown kind. fromClause() checks for it before it builds a join, which is why
    // Source::sql() can append the word unchecked.
    switch (kind) {
    case 1: return " INNER JOIN ";
    case 2: return " LEFT JOIN ";
    case 3: return " RIGHT JOIN ";
    default: return nullptr;
    }
}

// A node of the FROM tree. A leaf has key and text and no children; a join has both left and
// right, a kind and at least one condition, and leaves key and text empty. Whether left is set
// tells the two apart.
struct Source {
    std::string key; // the name joins refer to it by: its alias, else its name
    std::string text;
    // A join of two sources.
    std::unique_ptr<Source> left, right;
    int kind = 0;
    std::vector<std::string> conditions;

    bool contains(const std::string &name) const
    {
        if (left)
            return left->contains(name) || right->contains(name);
        // Names are matched as Jet compares text, not byte by byte, since a join row may spell a
        // table differently from its table row.
        return jet::compareText(key, name) == 0;
    }
    std::string sql(bool top) const
    {
        if (!left)
            return text;
        // One condition stands as it is; several are each put in parentheses and wrapped once
        // more, so that an OR inside one cannot spread over the others: a and b give "((a) AND
        // (b))".
        std::string on;
        if (conditions.size() == 1)
            on = conditions.front();
        else
            for (std::size_t i = 0; i < conditions.size(); ++i)
                on += (i ? " AND (" : "((") + conditions[i] + ")" + (i + 1 == conditions.size() ? ")" : "");
        const std::string s = left->sql(false) + joinWord(kind) + right->sql(false) + " ON " + on;
        // A join nested in another needs parentheses around it; the outermost one goes without.
        return top ? s : "(" + s + ")";
    }
};

std::unique_ptr<Source> tableSource(const SavedQuery &q, const QueryRow &r)
{
    auto s = std::make_unique<Source>();
    if (!r.name1.empty()) {
        // A table or query of another database carries that database in its expression.
        if (!r.expression.empty())
            s->text = "[" + r.expression + "]." + bracket(r.name1);
        else
            s->text = bracket(r.name1);
        // Joins name a table by its alias when it has one; this keeps the two sides of a self-join
        // apart.
        s->key = r.name2.empty() ? r.name1 : r.name2;
    } else if (startsWithSelect(r.expression) && !r.name2.empty()) {
        // A subquery in FROM keeps its statement as the expression and its alias as Name2.
        std::string sub = r.expression;
        // A closing semicolon would end the outer statement in the middle of its FROM. The text
        // cannot run empty here, because startsWithSelect() found a SELECT in it, so front() below
        // is valid.
        while (!sub.empty() && (sub.back() == ';' || std::isspace(static_cast<unsigned char>(sub.back()))))
            sub.pop_back();
        s->text = sub.front() == '(' ? sub : "(" + sub + ")";
        s->key = r.name2;
    } else {
        malformed(q, "a table row names no table");
    }
    if (!r.name2.empty())
        s->text += " AS " + bracket(r.name2);
    return s;
}

// Starts with one leaf per table row and lets each join row merge two trees into one. With tables
// A, B, C and inner joins A-B and B-C, the first join leaves C and (A B); the second finds B
// inside (A B), giving "([A] INNER JOIN [B] ON ...) INNER JOIN [C] ON ...". Trees still apart at
// the end are listed with commas. The result is empty when there are neither table nor join rows.
std::string fromClause(const SavedQuery &q)
{
    std::vector<std::unique_ptr<Source>> sources;
    for (const QueryRow *r : rowsOf(q, kTable))
        sources.push_back(tableSource(q, *r));

    // Removes the tree that holds the name from sources and passes on its ownership, so the caller
    // must put it back as part of a join or the tables in it are lost from the clause.
    auto take = [&](const std::string &name) -> std::unique_ptr<Source> {
        for (auto it = sources.begin(); it != sources.end(); ++it)
            if ((*it)->contains(name)) {
                std::unique_ptr<Source> s = std::move(*it);
                sources.erase(it);
                return s;
            }
        // A join may name a table the table rows do not list.
        auto s = std::make_unique<Source>();
        s->key = name;
        s->text = bracket(name);
        return s;
    };

    for (const QueryRow *j : rowsOf(q, kJoin)) {
        if (!joinWord(j->flag))
            malformed(q, "a join of unknown kind " + std::to_string(j->flag));
        if (j->name1.empty() || j->name2.empty() || j->expression.empty())
            malformed(q, "a join lacks a table or its condition");
        // Both tables already in one tree: a further condition of the join between them.
        auto same = std::find_if(sources.begin(), sources.end(), [&](const auto &s) {
            return s->contains(j->name1) && s->contains(j->name2);
        });
        if (same != sources.end()) {
            // The condition is added to the outermost join of the tree, so the kinds must agree
            // with that one. A tree that is a single table has no join to extend: that happens
            // when both names of the row mean the same table.
            if (!(*same)->left || (*same)->kind != j->flag)
                malformed(q, "two joins between \"" + j->name1 + "\" and \"" + j->name2 + "\" differ");
            (*same)->conditions.push_back(j->expression);
            continue;
        }
        auto join = std::make_unique<Source>();
        // The two names are known to lie in different trees here, so taking the left one cannot
        // remove the right one. Left and right must keep the row's order, as LEFT and RIGHT JOIN
        // depend on it.
        join->left = take(j->name1);
        join->right = take(j->name2);
        join->kind = j->flag;
        join->conditions.push_back(j->expression);
        sources.push_back(std::move(join));
    }

    std::string out;
    for (const auto &s : sources)
        out += (out.empty() ? "" : ", ") + s->sql(true);
    return out;
}

// ---- the statement --------------------------------------------------------------------------

std::string parameters(const SavedQuery &q)
{
    // Only the names matter here: a query that takes parameters is never run.
    std::string out;
    for (const QueryRow *p : rowsOf(q, kParameter))
        out += (out.empty() ? "PARAMETERS " : ", ") + bracket(parameterName(p->name1)) + " Value";
    return out.empty() ? out : out + ";\n";
}

std::string selectWords(const SavedQuery &q)
{
    // Without a flags row no bit is set, so flags is not null wherever a bit is found below. Each
    // word brings its own leading space, as the result is put straight after "SELECT". Example:
    // flag 0x32 with name1 "10" gives " DISTINCT TOP 10 PERCENT".
    const QueryRow *flags = rowOf(q, kFlags);
    const int f = flags ? flags->flag : 0;
    std::string out;
    if (f & kDistinct)
        out += " DISTINCT";
    else if (f & kDistinctRow)
        out += " DISTINCTROW";
    if (f & kTop) {
        if (flags->name1.empty())
            malformed(q, "TOP without a number");
        out += " TOP " + flags->name1 + ((f & kPercent) ? " PERCENT" : "");
    }
    return out;
}

std::string columnList(const SavedQuery &q)
{
    std::string out;
    for (const QueryRow *c : rowsOf(q, kColumn)) {
        if (c->expression.empty())
            malformed(q, "an output column has no expression");
        out += (out.empty() ? "" : ", ") + c->expression;
        if (!c->name1.empty())
            out += " AS " + bracket(c->name1);
    }
    const QueryRow *flags = rowOf(q, kFlags);
    if (flags && (flags->flag & kAllFields))
        out += out.empty() ? "*" : ", *";
    // A select list may consist of the star alone, but not of nothing: a query whose definition
    // rows were not found ends here.
    if (out.empty())
        malformed(q, "it has no output columns");
    return out;
}

std::string listOf(const SavedQuery &q, int attribute)
{
    std::string out;
    for (const QueryRow *r : rowsOf(q, attribute))
        out += (out.empty() ? "" : ", ") + r->expression;
    return out;
}

std::string orderBy(const SavedQuery &q)
{
    std::string out;
    for (const QueryRow *r : rowsOf(q, kOrderBy)) {
        out += (out.empty() ? "\nORDER BY " : ", ") + r->expression;
        // Only a "D" in name1, in either case, means descending; anything else leaves the default
        // ascending order.
        if (strcasecmp(r->name1.c_str(), "D") == 0)
            out += " DESC";
    }
    return out;
}

std::string selectSql(const SavedQuery &q)
{
    std::string sql = parameters(q) + "SELECT" + selectWords(q) + " " + columnList(q);
    // A query without tables, such as one that only computes an expression, gets no FROM.
    const std::string from = fromClause(q);
    if (!from.empty())
        sql += "\nFROM " + from;
    // The IN clause belongs to the FROM clause as a whole, so it has to come after the last table
    // and before WHERE.
    if (const QueryRow *remote = rowOf(q, kRemoteDatabase))
        sql += " IN '" + remote->name1 + "'";
    if (const QueryRow *w = rowOf(q, kWhere))
        sql += "\nWHERE " + w->expression;
    if (const std::string g = listOf(q, kGroupBy); !g.empty())
        sql += "\nGROUP BY " + g;
    if (const QueryRow *h = rowOf(q, kHaving))
        sql += "\nHAVING " + h->expression;
    sql += orderBy(q);
    return sql;
}

std::string unionSql(const SavedQuery &q)
{
    std::string first, second;
    // The halves are told apart by the marker in name2, not by the order of their rows, because
    // the order decides which half comes first in the statement.
    for (const QueryRow *t : rowsOf(q, kTable)) {
        if (t->name2 == kUnionFirst)
            first = t->expression;
        else if (t->name2 == kUnionSecond)
            second = t->expression;
    }
    if (first.empty() || second.empty())
        malformed(q, "a half of the union is missing");
    const QueryRow *flags = rowOf(q, kFlags);
    // With no flags row the union is taken as UNION ALL, which keeps duplicate rows.
    const bool distinct = flags && (flags->flag & kUnionDistinct);
    auto trimmed = [](std::string s) {
        while (!s.empty() && (s.back() == ';' || std::isspace(static_cast<unsigned char>(s.back()))))
            s.pop_back();
        return s;
    };
    // Both halves lose their closing semicolon, since UNION follows the first and perhaps ORDER BY
    // the second. The sort applies to the combined result.
    return parameters(q) + trimmed(first) + (distinct ? "\nUNION " : "\nUNION ALL ") + trimmed(second) + orderBy(q);
}

} // namespace

QueryKind kindOf(const SavedQuery &query)
{
    // Only the bits in 0xF0 tell the kind; the others are masked off. Flags of 56, for instance,
    // give 56 & 0xF0 = 48, an update query.
    auto fromObjectFlags = [](std::uint32_t flags) {
        switch (flags & 0xF0) {
        case 0: return QueryKind::Select;
        case 16: return QueryKind::Crosstab;
        case 32: return QueryKind::Delete;
        case 48: return QueryKind::Update;
        case 64: return QueryKind::Append;
        case 80: return QueryKind::MakeTable;
        case 96: return QueryKind::DataDefinition;
        case 112: return QueryKind::PassThrough;
        case 128: return QueryKind::Union;
        default: return QueryKind::Unknown;
        }
    };
    // The type row numbers the kinds differently from the catalog: delete is 5 here and 32 there,
    // so the two tables must not be mixed.
    auto fromTypeRow = [](int type) {
        switch (type) {
        case 1: return QueryKind::Select;
        case 2: return QueryKind::MakeTable;
        case 3: return QueryKind::Append;
        case 4: return QueryKind::Update;
        case 5: return QueryKind::Delete;
        case 6: return QueryKind::Crosstab;
        case 7: return QueryKind::DataDefinition;
        case 8: return QueryKind::PassThrough;
        case 9: return QueryKind::Union;
        default: return QueryKind::Unknown;
        }
    };
    const QueryKind byFlags = fromObjectFlags(query.objectFlags);
    // The type row counts only when the catalog says select; flags that name another kind, or an
    // unknown one, stand whatever the row holds.
    const QueryRow *type = rowOf(query, kType);
    // A select query's catalog flags are all zero, which is also what some writers leave for
    // every kind: then the type row has the last word.
    if (byFlags == QueryKind::Select && type)
        return fromTypeRow(type->flag);
    return byFlags;
}

// The words include their article, so that rebuildSql() can set them straight into its message.
std::string describe(QueryKind kind)
{
    switch (kind) {
    case QueryKind::Select: return "a select query";
    case QueryKind::Union: return "a union query";
    case QueryKind::Crosstab: return "a crosstab query";
    case QueryKind::MakeTable: return "a make-table query";
    case QueryKind::Append: return "an append query";
    case QueryKind::Update: return "an update query";
    case QueryKind::Delete: return "a delete query";
    case QueryKind::DataDefinition: return "a data-definition query";
    case QueryKind::PassThrough: return "a pass-through query";
    case QueryKind::Unknown: break;
    }
    return "a query of unknown kind";
}

std::string rebuildSql(const SavedQuery &query)
{
    switch (kindOf(query)) {
    case QueryKind::Select: return selectSql(query);
    case QueryKind::Union: return unionSql(query);
    default: throw EDatabaseError("\"" + query.name + "\" is " + describe(kindOf(query)) + ", not a select query.");
    }
}

// ---- reading the catalog and MSysQueries ----------------------------------------------------

namespace {

constexpr std::uint32_t kCatalogPage = 2;
constexpr std::int64_t kTypeTable = 1;
constexpr std::int64_t kTypeQuery = 5;

// Reads every row of a table as values of the named columns (absent columns give nulls).
template <class Fn>
void forEachRecord(const jet::JetTable &table, const std::vector<std::string> &names, Fn &&fn)
{
    // Looked up once per table, not per row; a negative index marks a name the table does not
    // have.
    std::vector<int> index;
    for (const std::string &n : names)
        index.push_back(table.columnIndex(n));
    std::vector<jet::FieldSpan> fields;
    // One set of values is reused for all rows, so fn must copy what it wants to keep beyond its
    // call.
    std::vector<jet::Value> values(names.size());
    table.forEachRow(
        [&](const jet::RowRef &r) {
            table.crack(r, fields);
            const std::uint8_t *row = table.rowData(r);
            for (std::size_t i = 0; i < index.size(); ++i)
                values[i] = index[i] < 0 ? jet::Value()
                                         : jet::decodeField(table, table.columns()[std::size_t(index[i])], row,
                                                            fields[std::size_t(index[i])]);
            fn(values);
        },
        [] {});
}

// A null, an absent column or a value of another kind reads as 0 here and as an empty string in
// text(), so callers need no check of their own.
std::int64_t integer(const jet::Value &v) { return v.kind == jet::Value::Integer ? v.i : 0; }
std::string text(const jet::Value &v) { return v.kind == jet::Value::Text ? v.s : std::string(); }

} // namespace

std::vector<SavedQuery> readSavedQueries(jet::JetDatabase &database)
{
    jet::JetFile &file = database.file();
    std::vector<SavedQuery> queries;
    std::uint32_t definitionsPage = 0;
    {
        const jet::JetTable catalog(file, kCatalogPage, "MSysObjects");
        forEachRecord(catalog, {"Id", "Name", "Type", "Flags"}, [&](const std::vector<jet::Value> &v) {
            const std::int64_t type = integer(v[2]);
            // The low 24 bits of a table's id are the page of its definition: an id of 0x1A gives
            // page 26. The page stays 0 when the table is not found.
            if (type == kTypeTable && text(v[1]) == "MSysQueries")
                definitionsPage = std::uint32_t(integer(v[0])) & 0x00ffffff;
            if (type != kTypeQuery || text(v[1]).empty())
                return;
            SavedQuery q;
            q.objectId = std::int32_t(integer(v[0]));
            q.name = text(v[1]);
            q.objectFlags = std::uint32_t(integer(v[3]));
            queries.push_back(std::move(q));
        });
    }
    // Without MSysQueries the queries are still returned, with their names and catalog flags but
    // no rows.
    if (queries.empty() || definitionsPage == 0)
        return queries;

    // Maps an object id to a place in queries, which no longer grows from here on. Ids are cut to
    // 32 signed bits on both sides, so that negative ones match too.
    std::unordered_map<std::int32_t, std::size_t> byId;
    for (std::size_t i = 0; i < queries.size(); ++i)
        byId.emplace(queries[i].objectId, i);
    const jet::JetTable definitions(file, definitionsPage, "MSysQueries");
    forEachRecord(definitions, {"ObjectId", "Attribute", "Name1", "Name2", "Expression", "Flag", "LvExtra"},
                  [&](const std::vector<jet::Value> &v) {
                      QueryRow r;
                      r.attribute = int(integer(v[1]));
                      r.name1 = text(v[2]);
                      r.name2 = text(v[3]);
                      r.expression = text(v[4]);
                      r.flag = int(integer(v[5]));
                      r.extra = std::int32_t(integer(v[6]));
                      // A row whose object id belongs to none of the queries found is dropped. The
                      // others are appended in reading order, on which the clauses and the
                      // building of joins rely.
                      if (auto it = byId.find(std::int32_t(integer(v[0]))); it != byId.end())
                          queries[it->second].rows.push_back(std::move(r));
                  });
    return queries;
}

} // namespace DatabaseAccess::queries
