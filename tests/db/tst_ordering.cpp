// Orderings the engine makes for ORDER BY one field: ties keep their storage order in both
// directions, nulls come first ascending and last descending, texts follow Jet's collation.
#include "db/JetOrdering.h"
#include "db/JetText.h"
#include "db/JetValue.h"
#include "tests/db/EngineFixtures.h"
#include "tests/support/TestPaths.h"
#include "tools/jetwriter/JetWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <optional>
#include <random>
#include <thread>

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

// ---- the sort itself, on generated values ------------------------------------------------------

namespace {

jet::Value text(std::string s)
{
    jet::Value v;
    v.kind = jet::Value::Text;
    v.s = std::move(s);
    return v;
}

jet::Value whole(std::int64_t i, jet::Value::Kind kind = jet::Value::Integer)
{
    jet::Value v;
    v.kind = kind;
    v.i = i;
    return v;
}

jet::Value real(double r)
{
    jet::Value v;
    v.kind = jet::Value::Real;
    v.r = r;
    return v;
}

// Texts from few words, so that many are equal or equal but for case or accents, most beginning
// alike for longer than the eight key bytes an entry carries; every tenth a null.
std::vector<jet::Value> texts(std::size_t n, std::uint32_t seed)
{
    const char *begins[] = {"", "Customer ", "Customer 1", "Customer 12 order, delivery", "customer 12 ORDER, delivery "};
    const char *words[] = {"pear", "Pear", "p\xc3\xa9" "ar", "P\xc3\x89" "AR", "plum", "", "-", " ", "fig tree", "fig-tree",
                           "\xc3\x9f", "ss", "\xe6\x97\xa5\xe6\x9c\xac", "\xf0\x9f\x98\x80", "zebra", "a\tb", "12", "9"};
    std::mt19937 rng(seed);
    std::vector<jet::Value> values;
    for (std::size_t i = 0; i < n; ++i) {
        if (rng() % 10 == 0) {
            values.emplace_back();
            continue;
        }
        std::string s = begins[rng() % std::size(begins)];
        for (std::uint32_t k = rng() % 4; k > 0; --k)
            s += words[rng() % std::size(words)];
        values.push_back(text(s));
    }
    return values;
}

// Whole numbers (neighbours past 2^53 that share a double), reals and amounts, some equal, some null.
std::vector<jet::Value> numbers(std::size_t n, std::uint32_t seed)
{
    std::mt19937 rng(seed);
    std::vector<jet::Value> values;
    for (std::size_t i = 0; i < n; ++i) {
        switch (rng() % 5) {
        case 0: values.emplace_back(); break;
        case 1: values.push_back(whole((std::int64_t(1) << 53) + std::int64_t(rng() % 4))); break;
        case 2: values.push_back(whole(std::int64_t(rng() % 7) - 3)); break;
        case 3: values.push_back(real(double(int(rng() % 9) - 4) / 2)); break;
        default: values.push_back(whole(std::int64_t(rng() % 5) * 5000, jet::Value::Money)); break;
        }
    }
    return values;
}

std::vector<jet::Value> decimals(std::size_t n, std::uint32_t seed)
{
    const char *digits[] = {"0", "-0.5", "1.25", "-12", "12.000001", "100", "99.99", "-100", "1.250001"};
    std::mt19937 rng(seed);
    std::vector<jet::Value> values;
    for (std::size_t i = 0; i < n; ++i) {
        if (rng() % 8 == 0)
            values.emplace_back();
        else
            values.push_back(text(digits[rng() % std::size(digits)]));
    }
    return values;
}

// The order a plain stable sort gives, by the collation itself (not by sort keys): nulls, then
// numbers, then texts.
std::vector<std::uint32_t> stableOrder(const std::vector<jet::Value> &values, bool decimal, bool descending)
{
    auto rank = [](const jet::Value &v) { return v.kind == jet::Value::Null ? 0 : v.kind == jet::Value::Text ? 2 : 1; };
    auto less = [&](std::uint32_t a, std::uint32_t b) {
        const jet::Value &x = values[a], &y = values[b];
        if (rank(x) != rank(y))
            return rank(x) < rank(y);
        if (rank(x) == 2)
            return decimal ? jet::compareDecimal(x.s, y.s) < 0 : jet::compareText(x.s, y.s) < 0;
        if (rank(x) == 1) {
            const double nx = x.kind == jet::Value::Real ? x.r : double(x.i), ny = y.kind == jet::Value::Real ? y.r : double(y.i);
            const std::int64_t wx = x.kind == jet::Value::Real ? 0 : x.i, wy = y.kind == jet::Value::Real ? 0 : y.i;
            return nx < ny || (nx == ny && wx < wy);
        }
        return false;
    };
    std::vector<std::uint32_t> order(values.size());
    std::iota(order.begin(), order.end(), 0u);
    if (descending)
        std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return less(b, a); });
    else
        std::stable_sort(order.begin(), order.end(), less);
    return order;
}

// helpFrom: the rows from which a worker thread builds keys and sorts half.
std::vector<std::uint32_t> engineOrder(const std::vector<jet::Value> &values, bool decimal, bool descending,
                                       std::size_t helpFrom, jet::Progress &progress)
{
    jet::OrderingKeys keys(values.size(), decimal, helpFrom);
    for (jet::Value v : values)
        keys.add(std::move(v));
    const jet::LargeArray<std::uint32_t> order = keys.order(descending, progress, helpFrom);
    return {order.begin(), order.end()};
}

} // namespace

TEST(Ordering, SortAgreesWithAStableSortByTheCollation)
{
    struct Case {
        const char *what;
        std::vector<jet::Value> values;
        bool decimal;
    };
    const Case cases[] = {
        {"no rows", {}, false},
        {"one row", {text("x")}, false},
        {"two equal texts", {text("Pear"), text("pear")}, false},
        {"a null and a text", {text("a"), jet::Value()}, false},
        {"texts, short", texts(40, 1), false},
        {"texts", texts(3000, 2), false},
        {"numbers", numbers(3000, 3), false},
        {"decimals", decimals(3000, 4), true},
        {"texts, long", texts(70000, 5), false}, // past the size from which a worker helps
    };
    jet::Progress progress;
    for (const Case &c : cases)
        for (bool descending : {false, true}) {
            const std::vector<std::uint32_t> expected = stableOrder(c.values, c.decimal, descending);
            // Built and sorted by one thread, and by two (keys built while the values are added,
            // the sort in two halves).
            for (std::size_t helpFrom : {jet::OrderingKeys::kHelpFrom, std::size_t(2)}) {
                SCOPED_TRACE(std::string(c.what) + (descending ? ", descending" : ", ascending") +
                             (helpFrom == 2 ? ", two threads" : ""));
                EXPECT_EQ(engineOrder(c.values, c.decimal, descending, helpFrom, progress), expected);
            }
        }
}

TEST(Ordering, AStopEndsTheWorkOfBothThreads)
{
    // The handler runs on the calling thread only, and a stop it asks for ends the work of both
    // threads with the stop's error: during the sort, or while the keys are still being built.
    const std::vector<jet::Value> values = texts(100000, 6);
    struct Case {
        const char *what;
        std::size_t buildHelpFrom, sortHelpFrom;
    };
    const Case cases[] = {
        {"a stop in the sort", SIZE_MAX, 2},
        {"a stop while the keys are built, or in the sort", 2, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        jet::OrderingKeys keys(values.size(), false, c.buildHelpFrom);
        for (jet::Value v : values)
            keys.add(std::move(v));
        std::vector<std::thread::id> callers;
        jet::Progress progress;
        const std::function<void()> handler = [&] {
            callers.push_back(std::this_thread::get_id());
            progress.requestStop();
        };
        progress.setHandler(&handler);
        try {
            keys.order(false, progress, c.sortHelpFrom);
            ADD_FAILURE() << "the ordering did not stop";
        } catch (const EDatabaseError &e) {
            EXPECT_STREQ(e.what(), jet::Progress::kStoppedMessage);
        }
        ASSERT_FALSE(callers.empty());
        for (const std::thread::id &id : callers)
            EXPECT_EQ(id, std::this_thread::get_id());
    }
    // Unstopped, the same values in the same order as a stable sort.
    jet::Progress progress;
    EXPECT_EQ(engineOrder(values, false, false, 2, progress), stableOrder(values, false, false));
}

TEST(Ordering, InterruptStopsTheFirstOrderingAndTheNextRunsWhole)
{
    // A table large enough for the worker thread. Its rows are listed first, so that the ordering
    // is the long work the stop asked for from OnProgress lands in; the same statement then runs
    // to the end and gives the whole order. OnProgress is called from this thread only.
    const int rows = 60000;
    TADOConnection c;
    bool interrupt = false;
    std::vector<std::thread::id> callers;
    c.OnProgress = [&] {
        callers.push_back(std::this_thread::get_id());
        if (interrupt)
            c.Interrupt();
    };
    openDb(c, numbersDb(rows));
    TADOQuery q(c);
    q.SQL = SelectAll("Numbers");
    q.Open();
    ASSERT_EQ(q.RecordCount(), rows);
    q.Close();

    q.SQL = SelectOrdered("Numbers", "Label", true);
    interrupt = true;
    callers.clear();
    EXPECT_THROW(q.Open(), EDatabaseError);
    EXPECT_FALSE(callers.empty());

    interrupt = false;
    q.Open();
    EXPECT_EQ(q.RecordCount(), rows);
    std::vector<std::string> labels;
    for (int i = 1; i <= rows; ++i)
        labels.push_back("Row " + std::to_string(i));
    std::vector<int> expected(static_cast<std::size_t>(rows));
    std::iota(expected.begin(), expected.end(), 1);
    std::stable_sort(expected.begin(), expected.end(), [&](int a, int b) {
        return jet::compareText(labels[std::size_t(b - 1)], labels[std::size_t(a - 1)]) < 0;
    });
    for (int i = 0; i < 300 && !q.AtEnd(); ++i, q.NextRow())
        ASSERT_EQ(q.FieldText("ID"), std::to_string(expected[std::size_t(i)])) << "row " << i;
    for (const std::thread::id &id : callers)
        EXPECT_EQ(id, std::this_thread::get_id());
}
