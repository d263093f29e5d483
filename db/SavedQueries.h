// SavedQueries: the database's saved queries, read from the catalog (MSysObjects, type 5) and
// the table of query definitions (MSysQueries), and their SQL rebuilt from its attribute rows.
//
// Access keeps no SQL text for a select query: it keeps one row per part (the type, each table
// with its alias, each join with its kind and expression, each output column, the WHERE, GROUP BY,
// HAVING and ORDER BY expressions, the parameters, and flags such as DISTINCTROW and TOP). The
// text is put back together here in Access's own dialect; AccessSql reads it from there.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace DatabaseAccess::jet {
class JetDatabase;
}

namespace DatabaseAccess::queries {

// One MSysQueries row. Absent values are empty texts and zero numbers.
struct QueryRow {
    int attribute = 0;
    std::string name1, name2, expression;
    int flag = 0;
    std::int32_t extra = 0;
};

struct SavedQuery {
    std::string name;
    std::int32_t objectId = 0;
    std::uint32_t objectFlags = 0; // MSysObjects.Flags: the query kind lives in bits 4-7
    std::vector<QueryRow> rows;    // in storage order, which is the order of the parts
};

enum class QueryKind { Select, Union, Crosstab, MakeTable, Append, Update, Delete, DataDefinition, PassThrough, Unknown };

QueryKind kindOf(const SavedQuery &query);
// "a crosstab query", "an update query"...: for the reason a query is not a view.
std::string describe(QueryKind kind);

// The Access SQL of a select or union query, e.g. "SELECT DISTINCTROW TOP 10 [Products].[Name]
// FROM ...". Throws EDatabaseError when the rows do not make a statement (a join that
// contradicts another, a union without its parts, another kind of query).
std::string rebuildSql(const SavedQuery &query);

// The saved queries of the file, in catalog order. A file without MSysQueries has none; a
// damaged one throws EDatabaseError.
std::vector<SavedQuery> readSavedQueries(jet::JetDatabase &database);

} // namespace DatabaseAccess::queries
