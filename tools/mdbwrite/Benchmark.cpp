/*
 * Fills a benchmark table with rows drawn from one seeded generator, so the same seed and options
 * ask for the same values. addBenchmarkTable declares the columns, then builds each row in one
 * reused vector and hands it to the database. The helpers draw from that same generator, so
 * adding, dropping or reordering a draw shifts the values drawn after it.
 */
#include "tools/mdbwrite/Benchmark.h"

#include "tools/common/Random.h"

#include <algorithm>

namespace mdbwrite {

using namespace jetwriter;

namespace {

constexpr const char *kWords[] = {
    "order",  "delivery", "customer", "invoice", "payment", "returned", "urgent", "paper",
    "books",  "shelf",    "window",   "north",   "south",   "account",  "credit", "review",
    "summer", "winter",   "packed",   "signed",  "copy",    "edition",  "cover",  "letter"};

// Adds whole words until `length` is reached, then cuts to exactly `length`, so the last word may
// end early. A length of 0 gives an empty text and draws nothing.
std::string words(tools::Random &random, std::size_t length)
{
    std::string out;
    while (out.size() < length) {
        if (!out.empty())
            out += random.below(9) == 0 ? ", " : " ";
        out += kWords[random.below(std::size(kWords))];
    }
    out.resize(length);
    return out;
}

// The planted word of the row with this ID, or nullptr.
const char *plantedWord(std::int64_t id)
{
    if (id % 100000 == 31337)
        return kRareWord;
    if (id % 100 == 0)
        return kCommonWord;
    return nullptr;
}

// "Customer N", the planted word if any, then words; at most 50 characters, so the word stays.
std::string customerName(tools::Random &random, std::int64_t id)
{
    // The start takes at most 16 characters and the longer planted word with its blank 10, so the
    // word ends well before the cut at 50.
    std::string name = "Customer " + std::to_string(random.below(1000000)) + " ";
    if (const char *word = plantedWord(id))
        name = name + word + " ";
    name += words(random, 8 + random.below(30));
    name.resize(std::min<std::size_t>(name.size(), 50));
    return name;
}

} // namespace

void addBenchmarkTable(Database &db, const std::string &name, std::int64_t rows, const BenchmarkOptions &options)
{
    const int table = db.addTable(name, {{"ID", Type::AutoLong},
                                         {"Quantity", Type::Long},
                                         {"Stock", Type::Integer},
                                         {"Code", Type::Text, 10},
                                         {"Name", Type::Text, 50},
                                         {"Notes", Type::Memo},
                                         {"Ratio", Type::Double},
                                         {"Price", Type::Currency},
                                         {"Created", Type::DateTime},
                                         {"Active", Type::Boolean}});
    tools::Random random{options.seed};
    const double firstDay = dateTime(2015, 1, 1).days;
    std::vector<Value> row(10);
    for (std::int64_t i = 0; i < rows; ++i) {
        // The ID is left to the writer; the planted words are placed by i + 1, which relies on
        // numbering from 1.
        row[0] = std::monostate{};
        row[1] = static_cast<std::int64_t>(random.below(100000));
        row[2] = static_cast<std::int64_t>(random.below(65536)) - 32768;
        row[3] = "P-" + std::to_string(100000 + random.below(900000));
        row[4] = customerName(random, i + 1);
        // Null cells draw nothing; i = 0 and i = 391 (17 * 23) have both Notes and Ratio null.
        if (i % 17 == 0)
            row[5] = std::monostate{};
        else
            row[5] = words(random, options.memoLength > 0 ? std::size_t(options.memoLength) : 180 + random.below(41));
        if (i % 23 == 0)
            row[6] = std::monostate{};
        else
            row[6] = static_cast<double>(random.below(1000000)) / 997.0;
        // Counted in ten-thousandths, so at most 9,999.9999.
        row[7] = Currency{static_cast<std::int64_t>(random.below(100000000))};
        // Whole seconds over about ten years.
        row[8] = DateTime{firstDay + static_cast<double>(random.below(3650 * 86400)) / 86400.0};
        row[9] = random.below(3) != 0;
        db.addRow(table, row);
    }
}

} // namespace mdbwrite
