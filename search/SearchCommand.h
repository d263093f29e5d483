// The search from the command line: `lumetra --search TEXT [--table NAME] FILE.mdb`.
//
// Runs the search window's search without a window and prints one hit per line, the five
// columns of the hit list separated by tabs, in the order the window lists them. Exits like
// grep: 0 when something was found, 1 when nothing was, 2 with one line on standard error when
// the search could not be run or failed.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>

namespace search {

// A value as one column of a line: a backslash is written \\, a tab \t, and each line break
// (CR LF, LF or CR) \n.
std::string escapeColumn(const std::string &value);

// Searches text in every table of file, or in the one table named (its name compared without
// regard to case, as Jet does). Hits go to out, the error line to err.
int runSearchCommand(const std::string &file, const std::string &password, const std::string &text,
                     const std::optional<std::string> &table, std::ostream &out, std::ostream &err);

// The same on standard output and standard error.
int runSearchCommand(const std::string &file, const std::string &password, const std::string &text,
                     const std::optional<std::string> &table);

} // namespace search
