// The statement tree of Access (Jet) SQL, as AccessSqlParser reads it and AccessSql translates it.
//
// Only what a saved select or union query can hold: SELECT with DISTINCT / DISTINCTROW / TOP,
// FROM with nested joins and subqueries, WHERE, GROUP BY, HAVING, ORDER BY, UNION [ALL], the
// PARAMETERS declaration, and VBA-style expressions.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace DatabaseAccess::accesssql {

struct Query;

struct Expr {
    enum Kind {
        Null,
        Number,   // text: the digits as written
        Text,     // text: the value
        Date,     // text: what stands between the # signs
        Boolean,  // truth
        Name,     // parts: [a].[b] or [a]![b]; bang when written with "!"
        Star,     // the * of Count(*)
        Call,     // text: the function's name; args
        Unary,    // text: "-", "+" or "NOT"; args[0]
        Binary,   // text: the operator in upper case ("+", "&", "MOD", "AND", "<>"...); args[0], args[1]
        Like,     // args[0] LIKE args[1]; negated for NOT LIKE
        Between,  // args[0] BETWEEN args[1] AND args[2]; negated
        In,       // args[0] IN (args[1..]) or IN (query); negated
        IsNull,   // args[0] IS NULL; negated for IS NOT NULL
        Subquery, // (query) as a value
        Exists,   // EXISTS (query)
    } kind;
    std::string text;
    bool truth = false;
    bool negated = false;
    bool bang = false;
    int height = 1; // of the tree below and including this node
    std::vector<std::string> parts;
    std::vector<std::unique_ptr<Expr>> args;
    std::unique_ptr<Query> query;

    explicit Expr(Kind k) : kind(k) {}
};
using ExprPtr = std::unique_ptr<Expr>;

// A FROM item: a table or query by name, a subquery, or a join of two items.
struct Source {
    enum Kind { Named, Subquery, Join } kind;
    std::string name;     // Named
    std::string alias;    // Named, Subquery
    std::string database; // Named: the other database of "IN '...'" or "[db].[table]"
    std::unique_ptr<Query> query;
    std::unique_ptr<Source> left, right;
    std::string joinType; // "INNER", "LEFT", "RIGHT"
    ExprPtr on;

    explicit Source(Kind k) : kind(k) {}
};
using SourcePtr = std::unique_ptr<Source>;

struct SelectItem {
    ExprPtr expr;          // null for * and table.*
    std::string alias;
    bool star = false;
    std::string starOf;    // the table of table.*; empty for a plain *
};

struct OrderItem {
    ExprPtr expr;
    bool descending = false;
};

struct Select {
    enum Distinct { All, Distinct, DistinctRow } distinct = All;
    bool top = false;
    double topCount = 0;
    bool topPercent = false;
    std::vector<SelectItem> items;
    std::vector<SourcePtr> from;
    std::string intoTable; // SELECT ... INTO makes a table: not a select
    ExprPtr where;
    std::vector<ExprPtr> groupBy;
    ExprPtr having;
    std::vector<OrderItem> orderBy;
};

struct Query {
    std::vector<std::string> parameters; // PARAMETERS [a] Type, ...
    std::vector<Select> parts;           // more than one: a union
    std::vector<bool> unionAll;          // between parts[i] and parts[i + 1]
    std::vector<OrderItem> orderBy;      // of the union as a whole
    bool transform = false;              // TRANSFORM: a crosstab
};

// Reads one statement of Access SQL (a final ";" allowed). Throws accesssql::Unsupported with
// the place and what was expected when the text is not a statement it knows.
std::unique_ptr<Query> parse(std::string_view sql);

// Access SQL text of a name or an expression again, for messages ("[Forms]![Orders]![ID]").
std::string describe(const Expr &e);

} // namespace DatabaseAccess::accesssql
