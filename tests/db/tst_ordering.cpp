// Orderings the engine makes for ORDER BY one field: ties keep their storage order in both
// directions, nulls come first ascending and last descending, texts follow Jet's collation.
#include "db/JetText.h"
#include "tests/db/EngineFixtures.h"
#include "tests/support/TestPaths.h"
#include "tools/jetwriter/JetWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <optional>
#include <random>

using namespace DatabaseAccess;
using namespace enginetest;
namespace jw = jetwriter;

namespace {

// "Ties": ID, Word, Amount. The ten rows below, then `extra` rows of few distinct values.
struct TieRow {
    std::optional<std::string> word;
    std::optional<double> amount;
};

const std::vector<TieRow> &smallRows()
{
    static const std::vector<TieRow> rows = {
        {"apple", 2.5},        {"APPLE", -1},   {std::nullopt, std::nullopt}, {"Banana", 2.5},
        {"Apple", 0},          {"", 1e300},     {std::nullopt, -1},           {"\xc3\xa4pple", std::nullopt},
        {"banana", 0},         {"\xc3\x84pple", 2.5},
    };
    return rows;
}

std::vector<TieRow> manyRows(int n)
{
    // Some alike for longer than the first bytes of their sort keys, which decide most comparisons.
    const char *words[] = {"pear", "Pear", "PEAR", "p\xc3\xa9" "ar", "plum", "Plum", "fig", "", "Fig tree",
                           "pomegranate seed", "Pomegranate seeds", "pomegranate-seed", "pomegranate s\xc3\xa9" "ed",
                           "pomegranates", "pomegranate seeD"};
    std::mt19937 rng(7);
    std::vector<TieRow> rows;
    for (int i = 0; i < n; ++i) {
        TieRow r;
        if (rng() % 10)
            r.word = words[rng() % std::size(words)];
        if (rng() % 10)
            r.amount = double(int(rng() % 13) - 6) / 2;
        rows.push_back(r);
    }
    return rows;
}

std::string tiesDb(const std::string &name, const std::vector<TieRow> &rows)
{
    const std::string path = testpaths::scratchDir() + "/" + name;
    jw::Database db(path);
    const int t = db.addTable("Ties", {{"ID", jw::Type::AutoLong}, {"Word", jw::Type::Text, 60}, {"Amount", jw::Type::Double}});
    for (const TieRow &r : rows)
        db.addRow(t, {jw::Value(), r.word ? jw::Value(*r.word) : jw::Value(), r.amount ? jw::Value(*r.amount) : jw::Value()});
    db.finish();
    return path;
}

std::vector<int> orderedIds(const std::string &path, const std::string &field, bool descending)
{
    TADOConnection c;
    openDb(c, path);
    TADOQuery q(c);
    q.SQL = SelectOrdered("Ties", field, descending);
    q.Open();
    std::vector<int> ids;
    for (; !q.AtEnd(); q.NextRow())
        ids.push_back(std::stoi(q.FieldText("ID")));
    return ids;
}

// The order worked out in the test: stable, by ICU's comparison of the texts rather than by
// the sort keys the engine builds, nulls below everything.
std::vector<int> expectedIds(const std::vector<TieRow> &rows, bool byWord, bool descending)
{
    auto less = [&](int a, int b) {
        const TieRow &x = rows[std::size_t(a - 1)], &y = rows[std::size_t(b - 1)];
        if (byWord) {
            if (!x.word || !y.word)
                return !x.word && y.word;
            return jet::compareText(*x.word, *y.word) < 0;
        }
        if (!x.amount || !y.amount)
            return !x.amount && y.amount.has_value();
        return *x.amount < *y.amount;
    };
    std::vector<int> ids(rows.size());
    std::iota(ids.begin(), ids.end(), 1);
    if (descending)
        std::stable_sort(ids.begin(), ids.end(), [&](int a, int b) { return less(b, a); });
    else
        std::stable_sort(ids.begin(), ids.end(), less);
    return ids;
}

} // namespace

TEST(Ordering, TiesKeepStorageOrderAndNullsGoFirstAscending)
{
    const std::string path = tiesDb("ties-small.mdb", smallRows());
    struct Case {
        const char *field;
        bool descending;
        std::vector<int> ids;
    };
    const Case cases[] = {
        // nulls; ""; apple = APPLE = Apple; äpple = Äpple (accents count, case does not); Banana = banana
        {"Word", false, {3, 7, 6, 1, 2, 5, 8, 10, 4, 9}},
        {"Word", true, {4, 9, 8, 10, 1, 2, 5, 6, 3, 7}},
        // nulls; -1 twice; 0 twice; 2.5 three times; 1e300
        {"Amount", false, {3, 8, 2, 7, 5, 9, 1, 4, 10, 6}},
        {"Amount", true, {6, 1, 4, 10, 5, 9, 2, 7, 3, 8}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.field) + (c.descending ? " descending" : " ascending"));
        EXPECT_EQ(orderedIds(path, c.field, c.descending), c.ids);
        EXPECT_EQ(expectedIds(smallRows(), std::string(c.field) == "Word", c.descending), c.ids);
    }
}

TEST(Ordering, ManyTiesOrderedAsWorkedOutIndependently)
{
    // Also with every text beginning alike, as generated names do ("Name 1", "Name 2").
    for (const std::string begin : {"", "Common beginning "}) {
        std::vector<TieRow> rows = manyRows(5000);
        for (TieRow &r : rows)
            if (r.word)
                r.word = begin + *r.word;
        const std::string path = tiesDb(begin.empty() ? "ties-many.mdb" : "ties-many-alike.mdb", rows);
        for (const char *field : {"Word", "Amount"})
            for (bool descending : {false, true}) {
                SCOPED_TRACE(begin + field + (descending ? " descending" : " ascending"));
                EXPECT_EQ(orderedIds(path, field, descending), expectedIds(rows, std::string(field) == "Word", descending));
            }
    }
}
