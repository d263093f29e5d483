// Saved queries for writer-made test databases, stored as Access stores them: a catalog entry
// (MSysObjects, type 5) and one MSysQueries row per part of the query.
#pragma once

#include "tools/jetwriter/JetWriter.h"

#include <string>
#include <utility>
#include <vector>

namespace viewtest {

struct Join {
    std::string left, right; // the tables' names or aliases
    std::string on;
    int kind = 1; // 1 INNER, 2 LEFT, 3 RIGHT
};

// One saved query in the terms of its MSysQueries rows.
struct QueryDef {
    std::string name;
    int type = 1;                 // the type row: 1 select, 9 union, 6 crosstab, 4 update, ...
    std::int32_t objectFlags = 0; // MSysObjects.Flags: 0 select, 128 union, 16 crosstab, 48 update, ...
    int selectFlags = 0;          // the flags row: 1 all fields, 2 DISTINCT, 8 DISTINCTROW, 16 TOP, 32 PERCENT
    std::string top;              // the number of TOP
    std::vector<std::pair<std::string, std::string>> tables;  // name and alias ("" for none)
    std::vector<std::pair<std::string, std::string>> columns; // expression and alias
    std::vector<Join> joins;
    std::string where, having;
    std::vector<std::string> groupBy;
    std::vector<std::pair<std::string, bool>> orderBy; // expression, descending
    std::vector<std::string> parameters;
    std::vector<std::string> unionParts; // a union's two statements
    std::string remoteDatabase;          // the other database its tables are in (IN '...')
};

// SELECT <columns> FROM <tables>, the rest to be filled in.
QueryDef selectQuery(const std::string &name, std::vector<std::pair<std::string, std::string>> tables,
                     std::vector<std::pair<std::string, std::string>> columns);

// A select of one expression from one table: SELECT <expression> AS [V] FROM [table].
QueryDef expressionQuery(const std::string &name, const std::string &expression, const std::string &table);

// Writes the catalog entry and the MSysQueries rows of q.
void addQuery(jetwriter::Database &db, const QueryDef &q);

// "The shop", written once per test process: Customers (5, one in "BERLIN" besides one in
// "Berlin"), Orders (10 to 14; 13's customer does not exist), Prices (A 10, B 20, C 20, D 30,
// E 5), views of every shape over them, and queries that are left out (see tst_views.cpp).
std::string shopDb();

} // namespace viewtest
