/*
 * Turns one Access statement into SQLite SQL, and separately lists the tables and queries a
 * statement reads by name. Both start from the tree that parse returns. The translation goes
 * through one Translator, which notes the materialized copies and their columns while it writes
 * the query, so the WITH clause can be composed only afterwards. The listing walks the tree with
 * mutually recursive overloads for expressions, sources and queries, so it reaches subqueries at
 * any depth.
 */
#include "db/AccessSqlTranslator.h"

namespace DatabaseAccess::accesssql {

namespace {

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
    // A table in another database is left out of the list. Names are kept as written and repeated
    // when read more than once: a self-join of Orders gives Orders twice.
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

Translation translate(std::string_view accessSql, const Catalog &catalog, Dialect dialect)
{
    const std::unique_ptr<Query> q = parse(accessSql);
    if (!q->parameters.empty()) {
        std::string names;
        for (const std::string &p : q->parameters)
            names += (names.empty() ? "" : ", ") + bracketed(p);
        throw Unsupported("it takes parameters: " + names);
    }
    Translator t(catalog, dialect == Dialect::PlainSqlite);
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
