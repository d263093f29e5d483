// AccessSql: the SQL of a saved Access query, translated into SQLite's dialect so that it runs
// over the engine's virtual tables.
//
// Access SQL differs from SQLite's in more than its spelling: names resolve without regard to
// case and may name an output alias; "&" joins texts and treats null as empty; Like uses * ? #;
// True is -1; DISTINCTROW removes duplicate rows of the tables that supply the output; TOP n keeps
// the rows tied with the n-th; "/" never divides integers; currency arithmetic rounds to four
// decimals. Each is translated here into plain SQLite SQL and the functions JetFunctions
// registers. Every name is resolved before SQLite sees the statement, so a name that is neither
// a field nor an alias (a parameter, a form's control) is found here, with the reason the query
// cannot be a view.
//
// The types of the result's columns are worked out along the way (a date computed by an
// expression is a date, a sum of currency is currency): the view gives them to FieldText.
#pragma once

#include "db/DatabaseAccess.h"
#include "db/JetTypes.h"

#include <string>
#include <string_view>
#include <vector>

namespace DatabaseAccess::accesssql {

// Why a statement cannot run as a view, in words for a user: "it asks for the parameter
// [Beginning Date]", "the function DLookup is not supported".
class Unsupported : public EDatabaseError {
public:
    using EDatabaseError::EDatabaseError;
};

// A value's type as Jet sees it (see JetTypes.h).
using jet::JetType;

struct Column {
    std::string name;
    JetType type = JetType::Variant;
};

// The tables and views a statement may read.
class Catalog {
public:
    virtual ~Catalog() = default;
    // The columns of the table or view of that name (compared without regard to case), with the
    // name as stored put in canonical; null when there is none.
    virtual const std::vector<Column> *find(const std::string &name, std::string &canonical) const = 0;
};

struct Translation {
    std::string sql;             // SQLite SQL over the engine's tables and views
    std::vector<Column> columns; // the result's columns: Access's names and types
};

// Whom the SQL is for: the engine (its jet_* functions, its collations, dates as day numbers,
// yes as -1), or a plain SQLite on the engine's SQLite copy (SqliteCopy: SQLite's own functions,
// dates as ISO text, yes as 1), where what has no plain form is Unsupported.
enum class Dialect { Engine, PlainSqlite };

// Translates one select or union statement. Throws Unsupported when it takes parameters, names
// something that does not exist, or uses what the engine cannot run.
Translation translate(std::string_view accessSql, const Catalog &catalog, Dialect dialect = Dialect::Engine);

// The tables and queries a statement reads by name (in FROM, also of its subqueries), so that
// the views it builds on can be made first. Throws Unsupported when it cannot be read.
std::vector<std::string> sourcesOf(std::string_view accessSql);

} // namespace DatabaseAccess::accesssql
