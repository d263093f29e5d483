// Databases the engine tests read: written with the project's Jet 4 writer into the scratch
// folder (once per test process), and the real Access files of ../shared/testdata.
#pragma once

#include "db/DatabaseAccess.h"
#include "tests/support/ProgramRun.h"
#include "tools/jetwriter/JetWriter.h"

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace enginetest {

// "Types": one field of every type the writer makes; rows typesRows() describes.
std::string typesDb();
// "Texts" (ID, Word, Memo) with the words of textWords(); "Odd]Name \"q\"" with a field "Fi]eld".
std::string textsDb();
const std::vector<std::string> &textWords();
// "Numbers" with n rows: ID 1..n (auto-increment), Value = (ID * 7919) % n, Label "Row <ID>".
std::string numbersDb(int rows);
// One table "Secret" (3 rows), protected by the password kPassword.
std::string passwordDb();
inline const std::string kPassword = "pa;ss\"wo'rd \xc3\xa9";
// Only the system tables.
std::string emptyDb();
// "Secret" (ID, Data, Notes: a memo, row 7's on a chain of long-value pages) with cryptRows(),
// in a file whose pages are stored as kind says: a Jet 4 file for JetRc4 (no password), an ACE
// 14 file under kCryptPassword for the Office kinds.
std::string encryptedDb(jetwriter::Encryption kind);
const std::vector<std::vector<std::string>> &cryptRows();
inline const std::string kCryptPassword = "S\xc3\xa9same 0uvre-toi";
// An ACE 17 file (kinds.accdb) with one table "Kinds" of aceColumns(): large numbers, extended
// dates, calculated fields of several result types, attachments, multi-value fields; 4 rows.
std::string aceDb();
std::vector<jetwriter::Column> aceColumns();

// A real Access file from ../shared/testdata, or "" (the caller skips) when it is absent.
std::string shared(const std::string &name);

// Every row of a statement's result as FieldText values.
std::vector<std::vector<std::string>> readAll(DatabaseAccess::TADOQuery &query);
// Opens a connection on path with the password.
void openDb(DatabaseAccess::TADOConnection &connection, const std::string &path, const std::string &password = {});
// A copy of a file in the scratch folder under a new name.
std::string copyToScratch(const std::string &from, const std::string &name);

// Opens, lists and reads everything: all rows of every table, counted, and one ordering; and how
// the database is built (JetSchema).
void readEverything(const std::string &path, const std::string &password);

// How a child process ended.
struct ChildEnd {
    bool hung = false; // killed at the time limit
    int signal = 0;    // the signal that ended it, or 0
    int exitCode = 0;
};
// Runs fn in a child process with a time limit and returns how it ended, so that a crash, a hang
// or an exit inside the code under test is reported instead of suffered. fn's result is the exit
// code; the child's standard output goes to /dev/null.
ChildEnd runInChild(const std::function<int()> &fn, std::chrono::seconds limit);

// The built program as a subprocess (tests/support/ProgramRun.h).
using testprogram::ProgramRun;
using testprogram::runLumetra;
using testprogram::runLumetraOnTerminal;
using testprogram::TerminalRun;

// A whole file's bytes; empty when it cannot be read.
std::string readFile(const std::string &path);

} // namespace enginetest

#define SKIP_WITHOUT_SHARED(path)                                                                  \
    if ((path).empty())                                                                            \
    GTEST_SKIP() << "../shared/testdata is absent: this real-file test is skipped"
