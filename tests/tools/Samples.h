// Databases described in code, written with jetwriter and compared value by value with what the
// readers return.
#pragma once

#include "tools/jetwriter/JetWriter.h"

#include <string>
#include <vector>

namespace samples {

struct Sample {
    std::string table;
    std::vector<jetwriter::Column> columns;
    std::vector<std::vector<jetwriter::Value>> rows;
};

// Every column type, a null in every column, the edges of each range, dates before 1900 and
// after 2100, text with commas, quotes and line breaks, and auto-increment keys set and taken.
Sample everyType();
// `rows` rows over many pages: a key, a text and a memo that differ in every row.
Sample manyRows(const std::string &table, int rows);
// Memos and OLE values at the sizes where their storage changes: inline (64 bytes), one
// long-value row (4,076 bytes), chained pages; up to `longest` characters.
Sample longValues(std::size_t longest);
// Text in both Jet 4 forms: compressed (one byte per character), plain UTF-16 and mixed.
Sample unicodeText();

// Writes the samples as tables of one database.
void write(const std::string &path, const std::vector<Sample> &samples,
           const jetwriter::Options &options = {});

// The auto-increment numbers the writer gives the sample's rows, by column (other cells as given).
std::vector<std::vector<jetwriter::Value>> withAutoNumbers(const Sample &sample);

// What mdb-export prints for a value (dates as -T '%Y-%m-%d %H:%M:%S', yes/no as 1 and 0, OLE
// and binary as -b hex), or "" for a null. Numbers are compared by value, not by this text.
std::string exportText(const jetwriter::Value &value, jetwriter::Type type);

// "YYYY-MM-DD HH:MM:SS" of a Jet day number.
std::string dateText(double days);

} // namespace samples
