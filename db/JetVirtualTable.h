// The SQLite side of the engine: a virtual-table module that serves each user table of a Jet
// file, with Jet's text collation, a numeric collation for decimals and Jet's InStr.
//
// Any SQLite statement can read the tables. A scan is cheap to step (rows are cracked only
// when a column is asked for); an ORDER BY on one field is served from an ordering made once per
// field and direction and kept for the connection; "field = value" is matched by the field's
// text form as well as by its value, so the text FieldText gave finds its row again. Each cursor
// reads through a JetTable reader of its own (its own libmdb handle), so that statements open at
// once keep their places.
#pragma once

#include "db/JetDatabase.h"
#include "db/JetTypes.h"

#include <sqlite3.h>

#include <string>
#include <string_view>
#include <vector>

namespace DatabaseAccess::jet {

// The table's columns a statement sees, in order: those the engine decodes (a memo's version
// history it does not list).
std::vector<std::size_t> statementColumns(const JetTable &table);
// A value as the module hands it to SQLite: currency as a real where the real holds the amount
// exactly, else as its exact text; any other as decoded.
Value statementValue(Value v);

// Where a search text can be found among the text forms of numbers, worked out once per search
// text: a number, a date or an amount is then turned into text only when its form could hold it.
struct NeedleReach {
    bool yes = true, no = true; // "True", "False"
    bool numbers = true;        // every other form of a number
    // An ASCII search text in small letters, which an ASCII text holds by a plain comparison;
    // empty when the text is not ASCII.
    bool ascii = false;
    std::string lower;
};
NeedleReach reachOf(std::string_view needle);
// Whether InStr must form the text of a number of this type to search it: false when the
// search text cannot be in it.
bool mayHold(const TypeInfo &type, const NeedleReach &reach, bool nonZero);
// InStr(value, needle) > 0, for a value as the module hands it to SQLite (statementValue()) of
// a column of the given type: what the engine's InStr finds in it. A null or binary value holds
// nothing.
bool valueHolds(const TypeInfo &type, const Value &v, std::string_view needle, const NeedleReach &reach);

// Registers the module "jet", the collations JETTEXT and JETDECIMAL and the function InStr on
// db; database must outlive db.
void registerEngine(sqlite3 *db, JetDatabase &database);

// Creates the virtual table of every user table (named as in the file); a table whose name
// SQLite refuses is left out and named in the returned message (empty when none was).
std::string createTables(sqlite3 *db, JetDatabase &database);

} // namespace DatabaseAccess::jet
