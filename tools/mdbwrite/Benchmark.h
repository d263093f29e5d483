// The benchmark table: the column mix the benchmarks time - an auto-increment key, a long
// integer, a text of up to 50 characters, a memo of about 200, a double, a currency amount, a
// date/time and a yes/no - with a few nulls, the same on every run.
#pragma once

#include "tools/jetwriter/JetWriter.h"

#include <cstdint>
#include <string>

namespace mdbwrite {

// Adds the table `name` with `rows` rows to `db`.
void addBenchmarkTable(jetwriter::Database &db, const std::string &name, std::int64_t rows);

} // namespace mdbwrite
