// The search as the command line runs it: `lumetra --search TEXT [--table NAME] FILE.mdb`.
//
// Runs the search window's search without a window and prints one hit per line, the five
// columns of the hit list separated by tabs, in the order the window lists them. The program's
// command line opens the database, picks the tables and reports how the search ended.
#pragma once

#include "search/SearchCore.h"

#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace search {

// A value as one column of a line: a backslash is written \\, a tab \t, and each line break
// (CR LF, LF or CR) \n.
std::string escapeColumn(const std::string &value);

// The table of that name among tables, spelt as the database spells it: an exact match, else the
// first that is the same name to the engine (DatabaseAccess::SameName); nullopt when none is.
std::optional<std::string> findTable(const std::vector<std::string> &tables, const std::string &name);

// Searches text in tables of the open connection (every table of the database when
// wholeDatabase) and writes each hit to out as one line. stopRequested, when set, can end the
// search between rows (End::Stopped); so does out once it fails.
Outcome printHits(DatabaseAccess::TADOConnection &connection, const std::string &text,
                  const std::vector<std::string> &tables, bool wholeDatabase, std::ostream &out,
                  const std::function<bool()> &stopRequested = {});

} // namespace search
