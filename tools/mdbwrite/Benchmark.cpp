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

} // namespace

void addBenchmarkTable(Database &db, const std::string &name, std::int64_t rows)
{
    const int table = db.addTable(name, {{"ID", Type::AutoLong},
                                         {"Quantity", Type::Long},
                                         {"Name", Type::Text, 50},
                                         {"Notes", Type::Memo},
                                         {"Ratio", Type::Double},
                                         {"Price", Type::Currency},
                                         {"Created", Type::DateTime},
                                         {"Active", Type::Boolean}});
    tools::Random random{20240601};
    const double firstDay = dateTime(2015, 1, 1).days;
    std::vector<Value> row(8);
    for (std::int64_t i = 0; i < rows; ++i) {
        row[0] = std::monostate{};
        row[1] = static_cast<std::int64_t>(random.below(100000));
        std::string name = "Customer " + std::to_string(random.below(1000000)) + " " +
                           words(random, 8 + random.below(30));
        name.resize(std::min<std::size_t>(name.size(), 50));
        row[2] = std::move(name);
        if (i % 17 == 0)
            row[3] = std::monostate{};
        else
            row[3] = words(random, 180 + random.below(41));
        if (i % 23 == 0)
            row[4] = std::monostate{};
        else
            row[4] = static_cast<double>(random.below(1000000)) / 997.0;
        row[5] = Currency{static_cast<std::int64_t>(random.below(100000000))};
        // Whole seconds over about ten years.
        row[6] = DateTime{firstDay + static_cast<double>(random.below(3650 * 86400)) / 86400.0};
        row[7] = random.below(3) != 0;
        db.addRow(table, row);
    }
}

} // namespace mdbwrite
