// The names of a statement and its FROM clause: tables, views, subqueries and joins, each bound
// to its name, and the materialized copies that let SQLite index a joined table.
#include "db/AccessSqlTranslator.h"

#include "db/SqlDialect.h"

#include <optional>

namespace DatabaseAccess::accesssql {

using sql::quoteIdentifier;

// ---- names -------------------------------------------------------------------------------------

void Translator::unresolved(const Expr &e)
{
    // Throws on either path, and name relies on that where it ends without a return. The bang test
    // needs more than two parts, because [Orders]![ID] may simply be a field of a table.
    const bool form = !e.parts.empty() && (sameName(e.parts[0], "Forms") || sameName(e.parts[0], "Reports"));
    if (form || (e.bang && e.parts.size() > 2))
        throw Unsupported("it reads " + describe(e) + ", a control on a form or report");
    throw Unsupported("it asks for the parameter " + describe(e));
}

Bound &Translator::bind(Scope &scope, std::string accessName, std::string base, std::vector<Column> columns)
{
    // Names must differ within one scope only; a subquery may use a name of the outer select
    // again, and the nearer one is found first.
    for (const Bound *b : scope.sources)
        if (sameName(b->accessName, accessName))
            throw Unsupported("it names two tables " + bracketed(accessName) + " in one FROM clause");
    // scope.sources and touched_ hold pointers to the elements of bounds_, and callers hold
    // references, so adding an element must not move the earlier ones.
    Bound &b = bounds_.emplace_back();
    b.accessName = std::move(accessName);
    b.base = std::move(base);
    b.columns = std::move(columns);
    scope.sources.push_back(&b);
    return b;
}

std::string Translator::columnRef(const Bound &b, std::size_t column)
{
    // Marks the column as needed in the materialized copy. withClause selects only marked columns,
    // so a reference to a copied table written without this method could name a column the copy
    // lacks.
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
    // A copy has no use for a row id of its own; this is the base table's, which withClause
    // selects under this alias.
    if (b.copy >= 0)
        return {quoteIdentifier(b.accessName) + ".\"jet$rowid\""};
    // source binds a subquery with an empty base, so a name here means a table or query of the
    // catalog.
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
        // Searches from the innermost select outwards. At each level fields come before aliases,
        // and both come before anything farther out, so an outer field never makes an inner one
        // ambiguous.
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
                // Stops aliases that lead back to themselves. With A: [B]+1 and B: [A]+1,
                // expanding A reaches B and then A again, which is still on the list; without the
                // test the recursion would not end.
                for (const Expr *busy : s->expanding)
                    if (busy == aliased)
                        throw Unsupported("the alias " + bracketed(alias) + " refers to itself");
                s->expanding.push_back(aliased);
                // The alias is replaced by its expression, translated afresh in the scope that
                // defines it rather than the one that uses it. With Total: [Price]+[Tax], the
                // expression [Total]*2 multiplies the whole sum, thanks to the parentheses added
                // below.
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
                    // The first source with this name decides. If it lacks the field the search
                    // ends with an error, even if a source farther out has the same name and the
                    // field.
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
        // Tables with the same stored name share one copy: in a self-join of Orders as a and b,
        // both point to it, and it holds the columns that either of them uses.
        for (std::size_t i = 0; i < copies_.size() && b.copy < 0; ++i)
            if (copies_[i].base == canonical)
                b.copy = int(i);
        if (b.copy < 0) {
            b.copy = int(copies_.size());
            // No column is marked yet; columnRef marks them as the rest of the statement is
            // translated. Bound keeps an index into copies_, which stays valid when the vector
            // grows.
            copies_.push_back({canonical, std::vector<bool>(columns->size(), false)});
        }
        return quoteIdentifier(copies_[std::size_t(b.copy)].name()) + " AS " + quoteIdentifier(b.accessName);
    }
    case Source::Subquery: {
        // A subquery in FROM sees no other source of this select.
        const Part p = query(*src.query, nullptr);
        // The empty base and the unset copy make rowKey fall back on all the values of the row.
        bind(scope, src.alias, {}, p.columns);
        return "(" + p.sql + ") AS " + quoteIdentifier(src.alias);
    }
    case Source::Join: {
        const std::string left = source(*src.left, scope, materialize);
        const std::string right = source(*src.right, scope, materialize);
        // Both sides must be bound first, since the condition looks up its names in this scope.
        // The parentheses around the result keep nested joins in the order of the tree.
        const std::string on = condition(*src.on, scope);
        return "(" + left + " " + src.joinType + " JOIN " + right + " ON " + on + ")";
    }
    }
    return {};
}

int leaves(const Source &s)
{
    // Counts the tables and subqueries at the ends of a join tree: (a JOIN b) JOIN c gives 3, a
    // single table 1.
    return s.kind == Source::Join ? leaves(*s.left) + leaves(*s.right) : 1;
}

std::string Translator::withClause() const
{
    // Without copies the statement gets no prefix at all, as an empty WITH is not valid SQL.
    if (copies_.empty())
        return {};
    std::string out = "WITH ";
    for (std::size_t i = 0; i < copies_.size(); ++i) {
        const Copy &c = copies_[i];
        // The row id is selected whether or not it is asked for, so the list is valid even when no
        // column was marked, as for a table that is only counted.
        std::string columns = "rowid AS \"jet$rowid\"";
        std::string canonical;
        // The flags in used go by position, so the catalog must give the same columns in the same
        // order as when source made the copy.
        const std::vector<Column> *all = catalog_.find(c.base, canonical);
        for (std::size_t k = 0; k < c.used.size(); ++k)
            if (c.used[k])
                columns += ", " + quoteIdentifier((*all)[k].name);
        // MATERIALIZED has SQLite compute the copy once and keep it as a table of its own, rather
        // than fold the SELECT into the query that reads it.
        out += (i ? ", " : "") + quoteIdentifier(c.name()) + " AS MATERIALIZED (SELECT " + columns + " FROM " +
               quoteIdentifier(c.base) + ")";
    }
    return out + " ";
}

} // namespace DatabaseAccess::accesssql
