// Currency as Jet stores it: a 64-bit count of ten-thousandths, shown exactly. A double holds
// such a count exactly only up to 2^53 (900,719,925,474.0992); beyond that the text of
// units / 10000 was off by a unit or more (900719925474.0993 showed as 900719925474.0992,
// 1000000000000.0001 as 1e+12). The amounts below are written with the project's writer.
#include "tests/db/EngineFixtures.h"
#include "tests/support/TestPaths.h"
#include "tools/jetwriter/JetWriter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

using namespace DatabaseAccess;
using namespace enginetest;
namespace jw = jetwriter;

namespace {

struct Amount {
    int id;
    std::optional<std::int64_t> units; // ten-thousandths; none: null
    const char *text;                  // as FieldText shows it
};

const Amount kAmounts[] = {
    {1, 144500, "14.45"},
    {2, 9007199254740993LL, "900719925474.0993"}, // 2^53 + 1
    {3, 10000000000000001LL, "1000000000000.0001"},
    {4, 10000000000000000LL, "1000000000000"},
    {5, INT64_MAX, "922337203685477.5807"},
    {6, INT64_MIN, "-922337203685477.5808"},
    {7, 2251799813685248LL, "225179981368.5248"}, // 2^51: the last the engine hands SQLite as a real
    {8, 2251799813685249LL, "225179981368.5249"},
    {9, std::nullopt, ""},
    {10, -9007199254740993LL, "-900719925474.0993"},
    {11, 9007199254740992LL, "900719925474.0992"}, // 2^53: the same double as 2^53 + 1
};

std::string moneyDb()
{
    static const std::string path = [] {
        const std::string p = testpaths::scratchDir() + "/large-money.mdb";
        jw::Database db(p);
        const int t = db.addTable("Money", {{"ID", jw::Type::AutoLong}, {"Amount", jw::Type::Currency}});
        for (const Amount &a : kAmounts)
            db.addRow(t, {jw::Value(), a.units ? jw::Value(jw::Currency {*a.units}) : jw::Value()});
        db.finish();
        return p;
    }();
    return path;
}

class LargeCurrency : public ::testing::Test {
protected:
    void SetUp() override { openDb(connection_, moneyDb()); }
    std::vector<std::vector<std::string>> run(const std::string &sql, std::vector<TValue> parameters = {})
    {
        query_.SQL = sql;
        query_.Parameters = std::move(parameters);
        query_.Open();
        return readAll(query_);
    }
    std::vector<std::string> ids(const std::string &sql, std::vector<TValue> parameters = {})
    {
        std::vector<std::string> out;
        for (const auto &row : run(sql, std::move(parameters)))
            out.push_back(row[0]);
        return out;
    }
    TADOConnection connection_;
    TADOQuery query_ {connection_};
};

TEST_F(LargeCurrency, EveryAmountShowsItsExactDecimals)
{
    const auto rows = run(SelectAll("Money"));
    ASSERT_EQ(rows.size(), std::size(kAmounts));
    for (const Amount &a : kAmounts)
        EXPECT_EQ(rows[std::size_t(a.id - 1)], (std::vector<std::string> {std::to_string(a.id), a.text}));
    EXPECT_EQ(query_.Fields(1).DataType, ftCurrency);
}

TEST_F(LargeCurrency, OrderedByTheirExactValue)
{
    using Ids = std::vector<std::string>;
    EXPECT_EQ(ids(SelectOrdered("Money", "Amount", false)), (Ids {"9", "6", "10", "1", "7", "8", "11", "2", "4", "3", "5"}));
    EXPECT_EQ(ids(SelectOrdered("Money", "Amount", true)), (Ids {"5", "3", "4", "2", "11", "8", "7", "1", "10", "6", "9"}));
}

TEST_F(LargeCurrency, FoundAgainByTheirTextOrTheirValue)
{
    using Ids = std::vector<std::string>;
    // By the text FieldText shows: the one row, though its neighbour has the same double.
    EXPECT_EQ(ids(SelectEqual("Money", "Amount"), {std::string("900719925474.0993")}), Ids {"2"});
    EXPECT_EQ(ids(SelectEqual("Money", "Amount"), {std::string("900719925474.0992")}), Ids {"11"});
    EXPECT_EQ(ids(SelectEqual("Money", "Amount"), {std::string("1000000000000.0001")}), Ids {"3"});
    EXPECT_EQ(ids(SelectEqual("Money", "Amount"), {std::string("-922337203685477.5808")}), Ids {"6"});
    // By the value FieldValue gives, as the search finds a record again.
    for (const Amount &a : kAmounts) {
        if (!a.units)
            continue;
        SCOPED_TRACE(a.text);
        query_.SQL = SelectEqual("Money", "ID");
        query_.Parameters = {std::int64_t(a.id)};
        query_.Open();
        const TValue value = query_.FieldValue(1);
        const Ids found = ids(SelectEqual("Money", "Amount"), {value});
        EXPECT_NE(std::find(found.begin(), found.end(), std::to_string(a.id)), found.end());
        for (const std::string &id : found)
            EXPECT_EQ(run(SelectEqual("Money", "ID"), {std::int64_t(std::stoi(id))})[0][1], a.text);
    }
}

// SQLite compares the amounts it is given as exact text as numbers too (the column's numeric
// affinity), orders them among themselves by value (JETDECIMAL) after the amounts it holds as
// reals, and searching finds them by their text.
TEST_F(LargeCurrency, ComparedAsNumbersAndSearchedAsText)
{
    using Ids = std::vector<std::string>;
    EXPECT_EQ(ids("SELECT [ID] FROM [Money] WHERE [Amount] > 0 ORDER BY [Amount], [ID]"),
              (Ids {"1", "7", "8", "11", "2", "4", "3", "5"}));
    EXPECT_EQ(ids("SELECT max([Amount]) FROM [Money]"), Ids {"922337203685477.5807"});
    EXPECT_EQ(ids("SELECT [ID] FROM [Money] WHERE [Amount] > 900719925474 ORDER BY [ID]"), (Ids {"2", "3", "4", "5", "11"}));
    EXPECT_EQ(ids("SELECT [ID] FROM [Money] WHERE [Amount] < -1 ORDER BY [ID]"), (Ids {"6", "10"}));
    EXPECT_EQ(ids(SelectContaining("Money", "Amount"), {std::string("0000.0001")}), Ids {"3"});
    EXPECT_EQ(ids(SelectContaining("Money", "Amount"), {std::string(".0993")}), (Ids {"2", "10"}));
}

} // namespace
