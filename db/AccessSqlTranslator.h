// The translator of Access SQL into SQLite's (AccessSql.h), in parts by clause: the names and the
// FROM clause (AccessSqlFrom.cpp), the select and union (AccessSqlSelect.cpp), expressions and the
// types of their results (AccessSqlExpressions.cpp), function calls after the function table
// (AccessSqlFunctions.cpp), and the driver (AccessSql.cpp). It works on the tree AccessSqlParser
// reads (AccessSqlAst.h). Internal to db/.
#pragma once

#include "db/AccessSql.h"
#include "db/AccessSqlAst.h"
#include "db/JetFunctions.h"
#include "db/JetText.h"

#include <deque>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace DatabaseAccess::accesssql {

// Added to an expression of text, so that SQLite compares it as Jet does.
inline constexpr const char *kJetText = " COLLATE \"JETTEXT\"";

inline bool isText(JetType t) { return t == JetType::Text || t == JetType::Memo || t == JetType::Guid; }
inline bool sameName(std::string_view a, std::string_view b) { return jet::compareText(a, b) == 0; }
inline std::string bracketed(const std::string &name) { return "[" + name + "]"; }

// The result type of a numeric operator (VBA's rules; AccessSqlExpressions.cpp).
JetType numericResult(JetType a, JetType b, bool multiplicative);
// The type of a value that may come from either of two expressions (IIf, Nz, a union's column).
JetType unify(JetType a, JetType b);
// The tables and subqueries a FROM item joins.
int leaves(const Source &s);

// An expression translated: its SQLite SQL and its type as Jet sees it.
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
    std::string name() const { return "jet$" + base; }
};

struct Scope {
    Scope *outer = nullptr;
    std::vector<Bound *> sources;
    // Output aliases of the select, which its other expressions may use as names.
    std::vector<std::pair<std::string, const Expr *>> aliases;
    std::vector<const Expr *> expanding;
};

// Translates one statement and the subqueries in it; each member is defined in the file of its
// clause (see the top of this file).
class Translator {
public:
    Translator(const Catalog &catalog, bool plain) : catalog_(catalog), plain_(plain) {}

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
    Emitted toValue(Emitted e) const;
    static std::string toCondition(const Emitted &e);
    std::string textOf(const Emitted &e) const;
    // What makes texts compare as Jet compares them: the engine's collation, or plain SQLite's
    // case-insensitive one.
    const char *textCollation() const { return plain_ ? " COLLATE NOCASE" : kJetText; }
    // A date as the SQL for the engine or for the copy holds it.
    std::string dateValue(double chrono) const;
    // Currency's rounding to four decimals, halves to the even neighbour, in plain SQLite. The
    // value is named once (in a subquery), so that nested steps do not repeat their SQL.
    static std::string plainCurrency(const std::string &sql);
    // The same with the value written out each time: an aggregate cannot stand in a subquery.
    static std::string plainCurrencyOfAggregate(const std::string &sql);
    std::string plainLike(const std::string &text, const Expr &pattern) const;
    // The call of f in plain SQLite (JetFunction::plain); Unsupported when it has no such form.
    Emitted plainCall(const jet::JetFunction &f, const Expr &e, const std::vector<Emitted> &args) const;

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
    const bool plain_;
    std::deque<Bound> bounds_;
    std::vector<Copy> copies_;
    std::set<const Bound *> *touched_ = nullptr; // sources the output expressions read
    bool aggregate_ = false;                    // an aggregate seen in the current select
    bool inAggregate_ = false;                  // translating an aggregate's argument
};

} // namespace DatabaseAccess::accesssql
