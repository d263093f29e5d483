// The benchmark table: the column mix the benchmarks time - an auto-increment key, a long
// integer, an integer, two texts, a memo of about 200 characters, a double, a currency amount, a
// date/time and a yes/no - with a few nulls and two planted search words, the same on every run.
#pragma once

#include "tools/jetwriter/JetWriter.h"

#include <cstdint>
#include <string>

namespace mdbwrite {

// Words planted in `Name`, found nowhere else in the table: the rare one in the rows whose ID is
// 31,337 more than a multiple of 100,000 (ten rows of a million), the common one in every row
// whose ID is a multiple of 100.
inline constexpr const char *kRareWord = "xylophone";
inline constexpr const char *kCommonWord = "quokka";

struct BenchmarkOptions {
    // The memo `Notes`: 180 to 220 characters when 0, else exactly this many.
    int memoLength = 0;
    // Seeds the table's random values; tables with different seeds hold different rows.
    std::uint64_t seed = 20240601;
};

// Adds the table `name` with `rows` rows to `db`.
void addBenchmarkTable(jetwriter::Database &db, const std::string &name, std::int64_t rows,
                       const BenchmarkOptions &options = {});

} // namespace mdbwrite
