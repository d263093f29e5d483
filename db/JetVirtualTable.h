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

#include <sqlite3.h>

namespace DatabaseAccess::jet {

// Registers the module "jet", the collations JETTEXT and JETDECIMAL and the function InStr on
// db; database must outlive db.
void registerEngine(sqlite3 *db, JetDatabase &database);

// Creates the virtual table of every user table (named as in the file); a table whose name
// SQLite refuses is left out and named in the returned message (empty when none was).
std::string createTables(sqlite3 *db, JetDatabase &database);

} // namespace DatabaseAccess::jet
