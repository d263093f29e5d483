// SqliteCopy: the open database written into an SQLite database, as losslessly as SQLite holds
// it, for programs that read SQLite (the sqlite3 shell, DB Browser for SQLite).
//
// Each table becomes a table of the same name with its primary key, then its indexes and the
// foreign keys of its enforced relationships; each complex field a child table; each view a
// view in SQLite's own SQL, or a table of its rows when its SQL cannot be said in plain SQLite.
// How each type is written:
//   yes/no                    INTEGER 1 (yes) or 0
//   byte, integer, long, large number, auto-increment   INTEGER
//   single, double            REAL (a single as the double nearest its shortest decimal text)
//   currency, decimal         no declared type, so that SQLite keeps each value as it is given:
//                             INTEGER when whole, REAL when a double holds the exact decimal,
//                             else TEXT with every digit
//   date/time (and extended)  TEXT "YYYY-MM-DD HH:MM:SS" (with ".fffffff" for an extended date's
//                             fraction), the form SQLite's date functions read
//   text, memo, replication id   TEXT
//   OLE object, binary        BLOB of the stored bytes
//   multi-value, attachment   TEXT as the table windows show it (the values, or the file names,
//                             joined by "; "), and every value or file in the child table
//                             "<table>_<field>" (row: the rowid of its row; value, or
//                             FileName and FileData)
// Rows are written in storage order; a table with a one-field whole-number primary key keeps it
// as its rowid. What could not be carried over is listed in the report, never dropped silently.
#pragma once

#include "db/DatabaseAccess.h"

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace DatabaseAccess::sqlitecopy {

struct Events {
    // Where the copy stands: the object being written, its place among count, rows done of total.
    std::function<void(const std::string &object, int index, int count, std::int64_t done, std::int64_t total)> progress;
    // Asked between rows; true ends the copy with Stopped.
    std::function<bool()> stopRequested;
};

class Stopped : public std::runtime_error {
public:
    Stopped() : std::runtime_error("The export was stopped.") {}
};

// Writing into the SQLite database failed (a full disk): what() says why.
class WriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Report {
    int tables = 0;
    int views = 0;        // written as views
    int viewsAsTables = 0;
    // What was not carried over as it stands in the file, one sentence each.
    std::vector<std::string> notes;
};

// Writes the database of connection (opened first when closed) into out, an empty SQLite
// database. Throws EDatabaseError when the file cannot be read, WriteError, Stopped.
Report copyDatabase(TADOConnection &connection, sqlite3 *out, const Events &events);

// The SQLite text of a date as the copy writes it ("1899-12-30 10:30:00" for a time alone).
std::string isoDateTime(double chrono);

} // namespace DatabaseAccess::sqlitecopy
