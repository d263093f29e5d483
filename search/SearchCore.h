// SearchCore: finds a text in every field of one table or of every table of the open database.
//
// No window in here: the search window and the command line both run this, so that both list
// the same hits in the same order with the same texts. Hits come table by table, within a table
// field by field in field order, within a field in the engine's row order; hit numbers run on
// across tables. Whoever runs the search is told of each field as it is searched, of each hit,
// and is asked once per field whether to stop.
#pragma once

#include "db/DatabaseAccess.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <vector>

namespace search {

struct Hit {
    std::int64_t number = 0;         // 1 for the first hit of a search
    std::string table;
    std::string keyField;            // first auto-increment field, else the first field
    std::string keyText;             // FieldText of the key field in the hit's row
    DatabaseAccess::TValue keyValue; // the same key in its own type, to look the row up again
    std::string field;               // the field that holds the text
    std::string text;                // that field's whole value
};

// "Index Value" of the hit list: the key field, "=" and the key value.
std::string indexValue(const Hit &hit);

// The field being searched, for the status text.
struct FieldStatus {
    bool wholeDatabase = false;
    std::string field;
    int fieldNo = 0; // from 1
    int fieldCount = 0;
    std::string table;
    int tableNo = 0; // from 1
    int tableCount = 0;
};

// The status text shown while a field is searched; the two modes word it differently.
std::string statusText(const FieldStatus &status);

enum class End { Finished, Stopped, Failed };

struct Outcome {
    End end = End::Finished;
    std::int64_t hits = 0;
    std::string error; // the engine's message when the search failed
    std::exception_ptr failure; // the error itself, when one was thrown: its kind and reason
};

struct Callbacks {
    // A field is about to be searched. An exception thrown here fails the search as an error of
    // that field's query would.
    std::function<void(const FieldStatus &)> fieldStarted;
    std::function<void(const Hit &)> hit;
    // Asked at least once per field, after its rows have been found and before any is listed.
    // Once it has answered true it must keep doing so until the search ends.
    std::function<bool()> stopRequested;
    // Called between steps and between rows, so that a GUI can process pending events.
    std::function<void()> pump;
};

// Searches text in every field of tables, in order, through qry (which must not be used by
// anyone else meanwhile). In whole-database mode tables are all the tables of the database, and
// the status text counts them. Errors of the engine end the search as End::Failed; the hits
// reported before stay reported. qry is closed when this returns.
Outcome run(DatabaseAccess::TADOQuery &qry, const std::string &text, const std::vector<std::string> &tables,
            bool wholeDatabase, const Callbacks &callbacks);

// The key field of a table with these fields: its first auto-increment field, else its first
// field (-1 when there is none).
int keyFieldIndex(const std::vector<DatabaseAccess::TField> &fields);

} // namespace search
