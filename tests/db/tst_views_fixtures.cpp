#include "tests/db/tst_views_fixtures.h"

namespace viewtest {

using jetwriter::Value;

namespace {

Value text(const std::string &s) { return s.empty() ? Value() : Value(s); }

// ObjectId, Attribute, Order, Name1, Name2, Expression, Flag, LvExtra.
void row(jetwriter::Database &db, std::int32_t id, int attribute, const std::string &name1 = {},
         const std::string &name2 = {}, const std::string &expression = {}, Value flag = {})
{
    db.addRow(db.systemTable("MSysQueries"),
              {std::int64_t(id), std::int64_t(attribute), Value(), text(name1), text(name2), text(expression), flag,
               Value()});
}

} // namespace

QueryDef expressionQuery(const std::string &name, const std::string &expression, const std::string &table)
{
    QueryDef q;
    q.name = name;
    q.tables = {{table, ""}};
    q.columns = {{expression, "V"}};
    return q;
}

void addQuery(jetwriter::Database &db, const QueryDef &q)
{
    jetwriter::CatalogEntry entry;
    entry.name = q.name;
    entry.flags = q.objectFlags;
    const std::int32_t id = db.addCatalogEntry(entry);
    row(db, id, 0, {}, {}, {}, std::int64_t(0));
    row(db, id, 1, {}, {}, {}, std::int64_t(q.type));
    for (const std::string &p : q.parameters)
        row(db, id, 2, p, {}, {}, std::int64_t(10));
    row(db, id, 3, q.top, {}, {}, std::int64_t(q.selectFlags));
    if (!q.remoteDatabase.empty())
        row(db, id, 4, q.remoteDatabase);
    for (const auto &[table, alias] : q.tables)
        row(db, id, 5, table, alias);
    for (std::size_t i = 0; i < q.unionParts.size(); ++i)
        row(db, id, 5, {}, i == 0 ? "X7YZ_____1" : "X7YZ_____2", q.unionParts[i]);
    for (const auto &[expression, alias] : q.columns)
        row(db, id, 6, alias, {}, expression, std::int64_t(0));
    for (const Join &j : q.joins)
        row(db, id, 7, j.left, j.right, j.on, std::int64_t(j.kind));
    if (!q.where.empty())
        row(db, id, 8, {}, {}, q.where);
    for (const std::string &g : q.groupBy)
        row(db, id, 9, {}, {}, g, std::int64_t(0));
    if (!q.having.empty())
        row(db, id, 10, {}, {}, q.having);
    for (const auto &[expression, descending] : q.orderBy)
        row(db, id, 11, descending ? "D" : "", {}, expression);
    row(db, id, 255);
}

} // namespace viewtest
