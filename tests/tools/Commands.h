// Runs a program and reads what it prints; splits CSV as mdb-export writes it.
#pragma once

#include <string>
#include <vector>

namespace commands {

struct Result {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs `argv` (argv[0] looked up on PATH) without a shell, so names with blanks, quotes or
// brackets pass unchanged.
Result run(const std::vector<std::string> &argv);

// Rows of RFC 4180 CSV: fields may be quoted, with "" for a quote, and hold commas and line
// breaks. A quoted field is reported with quoted = true, so that "" (an empty text) and an
// unquoted empty field (mdb-export's null) can be told apart.
struct Field {
    std::string text;
    bool quoted = false;
};
std::vector<std::vector<Field>> parseCsv(const std::string &csv);

} // namespace commands
