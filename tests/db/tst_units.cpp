// The engine's small parts on their own: text forms, the dialect translator, connection-string
// reading, Jet's text comparison and InStr, the rows decoded on a second thread.
#include "db/ConnectionString.h"
#include "db/JetFile.h"
#include "db/JetText.h"
#include "db/JetValue.h"
#include "db/RowPrefetch.h"
#include "db/SqlDialect.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <stdexcept>
#include <thread>

using namespace DatabaseAccess;
using namespace DatabaseAccess::jet;

TEST(TextForms, DatesFromStoredDayNumbers)
{
    struct Case {
        double stored; // as Jet keeps it
        const char *text;
    };
    const Case cases[] = {
        {0.0, "00:00:00"},
        {0.5, "12:00:00"},
        {1.0, "1899-12-31"},
        {-1.25, "1899-12-29 06:00:00"}, // before day 0 the time still counts forward
        {-1.0, "1899-12-29"},
        {-36522.0, "1800-01-01"},
        {-657434.0, "0100-01-01"},
        {36526.5, "2000-01-01 12:00:00"},
        {36585.0, "2000-02-29"},
        {91312.999988425923, "2149-12-31 23:59:59"},
        {2958465.0, "9999-12-31"},
        {1.9999999999, "1900-01-01"}, // rounds to the next midnight
    };
    for (const Case &c : cases)
        EXPECT_EQ(formatDate(chronoFromJet(c.stored)), c.text) << c.stored;
    EXPECT_LT(chronoFromJet(-1.25), chronoFromJet(-1.0) + 1); // chronological
    EXPECT_LT(chronoFromJet(-2.75), chronoFromJet(-1.25));
    EXPECT_EQ(formatDate(1e12), "1e+12"); // no calendar date: the number itself
}

// One calendar serves the text forms and the date functions: dates before 1900, across the
// Gregorian reform (counted proleptically, as Access does) and after 2100.
TEST(Calendar, DaysAndDatesBothWays)
{
    struct Case {
        std::int64_t year;
        int month, day;
        double chrono;
        int weekday; // 1 Sunday (the values worked out with Python's proleptic datetime.date)
    };
    const Case cases[] = {
        {100, 1, 1, -657434, 6},      {1582, 10, 4, -115869, 2}, {1582, 10, 15, -115858, 6},
        {1899, 12, 30, 0, 7},         {1900, 2, 28, 60, 4},      {1900, 3, 1, 61, 5},
        {2000, 2, 29, 36585, 3},      {2100, 3, 1, 73110, 2},    {9999, 12, 31, 2958465, 6},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.year);
        EXPECT_EQ(chronoOf(c.year, c.month, c.day), c.chrono);
        const std::optional<Civil> civil = civilOf(c.chrono + 0.75);
        ASSERT_TRUE(civil.has_value());
        EXPECT_EQ(civil->year, c.year);
        EXPECT_EQ(civil->month, c.month);
        EXPECT_EQ(civil->day, c.day);
        EXPECT_EQ(civil->hour, 18);
        EXPECT_EQ(weekday(civil->dayNumber, 1), c.weekday);
        EXPECT_EQ(weekday(civil->dayNumber, 2), (c.weekday + 5) % 7 + 1);
    }
    EXPECT_EQ(daysInMonth(1900, 2), 28);
    EXPECT_EQ(daysInMonth(2000, 2), 29);
    EXPECT_EQ(dayOfYear(*civilOf(chronoOf(2000, 12, 31))), 366);
    EXPECT_EQ(chronoOf(1995, 13 - 12, 31 + 1), chronoOf(1995, 2, 1)); // a day past the month runs on
    // Every 13th day of Access's years reads back to itself.
    for (double day = -657434; day < 2958466; day += 13) {
        const std::optional<Civil> c = civilOf(day);
        ASSERT_TRUE(c.has_value()) << day;
        ASSERT_EQ(chronoOf(c->year, c->month, c->day), day);
    }
    // Outside Access's years, and years past what a calendar date holds, there is no date.
    EXPECT_FALSE(civilOf(-657434.5).has_value());
    EXPECT_FALSE(civilOf(2958466).has_value());
    EXPECT_FALSE(civilOf(std::nan("")).has_value());
    EXPECT_FALSE(civilOf(chronoOf(40000, 1, 1)).has_value());
    EXPECT_FALSE(civilOf(chronoOf(-40000, 1, 1)).has_value());
}

TEST(TextForms, NumbersExactlyAndShortest)
{
    EXPECT_EQ(formatCurrencyExact(0), "0");
    EXPECT_EQ(formatCurrencyExact(-50), "-0.005");
    EXPECT_EQ(formatCurrencyExact(123456), "12.3456");
    EXPECT_EQ(formatCurrencyExact(10000), "1");
    EXPECT_EQ(formatCurrencyExact(INT64_MIN), "-922337203685477.5808");
    EXPECT_EQ(formatCurrency(263.5), "263.5");
    EXPECT_EQ(formatCurrency(0.0001), "0.0001");
    // A computed amount past what a real holds to the ten-thousandth: its own value, no exponent.
    EXPECT_EQ(formatCurrency(1e12), "1000000000000");
    EXPECT_EQ(formatCurrency(-12345678901234.5), "-12345678901234.5");
    EXPECT_EQ(formatCurrency(225179981368.5248), "225179981368.5248");
    EXPECT_EQ(formatDouble(0.1), "0.1");
    EXPECT_EQ(formatDouble(1.0 / 3), "0.3333333333333333");
    EXPECT_EQ(formatSingle(0.1f), "0.1");
    EXPECT_EQ(formatSingle(444.555f), "444.555");
    EXPECT_EQ(blobText(21626), "(binary data, 21626 bytes)");
    EXPECT_EQ(textForm(typeInfo(JetType::Boolean), Value::Integer, -1, 0, {}), "True");
    EXPECT_EQ(textForm(typeInfo(JetType::Boolean), Value::Integer, 0, 0, {}), "False");
    EXPECT_EQ(textForm(typeInfo(JetType::Variant), Value::Null, 0, 0, {}), "");
}

// The one table of types: each type is found again by its declared SQLite type (how views and
// FieldText know it), by its code (how functions and subtypes know it) and by its column code.
TEST(Types, EachRowIsFoundAgainByWhatNamesIt)
{
    for (const TypeInfo &t : kTypes) {
        SCOPED_TRACE(t.declared);
        if (*t.declared)
            EXPECT_EQ(typeOfDeclared(t.declared).type, t.type);
        EXPECT_EQ(typeOfCode(unsigned(t.code)).number, t.number);
        EXPECT_EQ(typeOfCode(unsigned(t.code)).stored, t.stored);
        if (t.column) {
            Column c;
            c.type = t.column;
            switch (t.variant) {
            case ColumnVariant::Plain: c.complexKind = t.type == JetType::MultiValue ? ComplexKind::Values : ComplexKind::None; break;
            case ColumnVariant::Counter: c.flags = 0x04; break;
            case ColumnVariant::Attachments: c.complexKind = ComplexKind::Attachments; break;
            case ColumnVariant::VersionHistory: c.complexKind = ComplexKind::VersionHistory; break;
            }
            EXPECT_EQ(typeOfColumn(c).type, t.type);
            // A calculated field is of its result type, whatever code its definition gives.
            Column calculated;
            calculated.type = typeInfo(JetType::Integer).column;
            calculated.extFlags = 0xc0;
            calculated.resultType = t.column;
            if (t.variant == ColumnVariant::Plain && t.calculated)
                EXPECT_EQ(typeOfColumn(calculated).type, t.type);
        }
    }
    // A complex field carries the auto-increment flag; it is no counter. A memo's version history
    // is not listed: its row has no decoder.
    Column complex;
    complex.type = 0x12;
    complex.flags = 0x07;
    complex.complexKind = ComplexKind::Values;
    EXPECT_EQ(typeOfColumn(complex).type, JetType::MultiValue);
    complex.complexKind = ComplexKind::VersionHistory;
    EXPECT_EQ(typeOfColumn(complex).decode, nullptr);
    EXPECT_EQ(typeOfDeclared("").type, JetType::Variant);
    EXPECT_EQ(typeOfDeclared("INTEGER").type, JetType::Variant);
    EXPECT_EQ(typeOfCode(0).type, JetType::Variant);
    Column counter;
    counter.type = typeInfo(JetType::Long).column;
    counter.flags = 0x04;
    EXPECT_EQ(typeOfColumn(counter).field, ftAutoInc);
    Column unknown;
    unknown.type = 0x7f; // a code no row has: binary data of the field's length
    EXPECT_EQ(typeOfColumn(unknown).type, JetType::Binary);
    // Only the types whose numbers need their type to be shown carry it as a subtype.
    EXPECT_EQ(subtypeOf(typeInfo(JetType::DateTime)), unsigned('D'));
    EXPECT_EQ(subtypeOf(typeInfo(JetType::Long)), 0u);
}

// Date/Time Extended: days from 0001-01-01, ticks of 100 ns; the date alone at midnight, as
// for dates, and the fraction without its trailing zeros.
TEST(TextForms, ExtendedDates)
{
    struct Case {
        std::int64_t day, ticks;
        const char *text;
    };
    const Case cases[] = {
        {0, 0, "0001-01-01"},
        {kLastExtendedDay, kTicksPerDay - 1, "9999-12-31 23:59:59.9999999"},
        {737954, 819123456789, "2021-06-14 22:45:12.3456789"}, // ace17-extdate's row 6
        {737954, 10'000'000, "2021-06-14 00:00:01"},
        {737954, 1000, "2021-06-14 00:00:00.0001"},
        {693595, 0, "1900-01-01"},
        {577735, 12 * 36'000'000'000, "1582-10-15 12:00:00"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(formatDateTimeExtended(c.day, c.ticks), c.text);
}

TEST(TextForms, ReplicationIdsAndDecimalsFromTheirBytes)
{
    const std::uint8_t guid[16] = {0x78, 0x56, 0x34, 0x12, 0xbc, 0x9a, 0xf0, 0xde,
                                   0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};
    EXPECT_EQ(formatGuid(guid), "{12345678-9ABC-DEF0-0123-456789ABCDEF}");
    struct Case {
        std::uint8_t bytes[17];
        unsigned scale;
        const char *text;
    };
    const Case cases[] = {
        {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x39, 0x30, 0, 0}, 2, "123.45"}, // 12345, low word last
        {{0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x32, 0, 0, 0}, 3, "-0.05"},
        {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 4, "0"},
        {{0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0, "0"},
        // 2^96 + 1: every word counts
        {{0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0}, 0, "79228162514264337593543950337"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(formatNumeric(c.bytes, c.scale), c.text);
}

TEST(TextForms, DecimalsCompareByValue)
{
    struct Case {
        const char *a, *b;
        int sign;
    };
    const Case cases[] = {
        {"9", "10", -1},     {"-12.5", "3", -1},   {"0.50", "0.5", 0}, {"-0", "0", 0},   {"1.05", "1.5", -1},
        {"-1.5", "-1.05", -1}, {"007", "7", 0},    {"12345678901234567890.1", "12345678901234567890.01", 1},
    };
    for (const Case &c : cases) {
        const int r = compareDecimal(c.a, c.b);
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
    }
}

TEST(TextForms, StoredTextDecoded)
{
    auto bytes = [](std::initializer_list<int> list) {
        std::vector<std::uint8_t> v;
        for (int b : list)
            v.push_back(std::uint8_t(b));
        return v;
    };
    struct Case {
        std::vector<std::uint8_t> stored;
        const char *text;
    };
    const Case jet4[] = {
        {bytes({'H', 0, 'i', 0}), "Hi"},
        {bytes({0xff, 0xfe, 'H', 'i'}), "Hi"},                                      // compressed
        {bytes({0xff, 0xfe, 'a', 0, 0xa9, 0x03, 0, 'b'}), "a\xce\xa9" "b"},             // a run of UCS-2 inside
        {bytes({0x3d, 0xd8, 0x00, 0xde}), "\xf0\x9f\x98\x80"},                     // a surrogate pair
        {bytes({0x00, 0xd8, 'x', 0}), "\xef\xbf\xbd" "x"},                            // a lone surrogate
    };
    for (const Case &c : jet4)
        EXPECT_EQ(decodeJet4Text(c.stored.data(), c.stored.size()), c.text);
    const std::vector<std::uint8_t> high = bytes({0x80, 0xc0, 'a'});
    EXPECT_EQ(decodeCodePage(1252, high.data(), high.size()), "\xe2\x82\xac\xc3\x80" "a");
    EXPECT_EQ(decodeCodePage(1251, high.data(), high.size()), "\xd0\x82\xd0\x90" "a");
    EXPECT_EQ(decodeCodePage(9999, high.data(), high.size()), "\xe2\x82\xac\xc3\x80" "a"); // unknown: Western
}

TEST(Dialect, TranslatesJetNamesAndTexts)
{
    struct Case {
        const char *jet, *sqlite;
    };
    const Case cases[] = {
        {"SELECT * FROM [Order Details]", "SELECT * FROM \"Order Details\""},
        {"SELECT * FROM [a]]b]", "SELECT * FROM \"a]b\""},
        {"SELECT * FROM [x\"y]", "SELECT * FROM \"x\"\"y\""},
        {"SELECT * FROM [T] WHERE InStr([T].[F], ?) > 0", "SELECT * FROM \"T\" WHERE InStr(\"T\".\"F\", ?) > 0"},
        {"SELECT 'it''s', \"say \"\"hi\"\"\"", "SELECT 'it''s', 'say \"hi\"'"},
        {"SELECT 'a;b' FROM [c;d];", "SELECT 'a;b' FROM \"c;d\""},
        {"SELECT 1--1", "SELECT 1- -1"},
        {"SELECT 2/*3*/", "SELECT 2/ *3*/"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(sql::translate(c.jet), c.sqlite) << c.jet;
    for (const char *bad : {"SELECT 1; SELECT 2", "SELECT * FROM [open", "SELECT 'open"})
        EXPECT_THROW(sql::translate(bad), EDatabaseError) << bad;
}

TEST(Dialect, CountLeavesOutAFinalOrdering)
{
    EXPECT_EQ(sql::countStatement("SELECT * FROM [T] ORDER BY [F] DESC"), "SELECT count(*) FROM (SELECT * FROM \"T\" )");
    EXPECT_EQ(sql::countStatement("SELECT * FROM (SELECT * FROM [T] ORDER BY [F])"),
              "SELECT count(*) FROM (SELECT * FROM (SELECT * FROM \"T\" ORDER BY \"F\"))");
    EXPECT_EQ(sql::countStatement("SELECT * FROM [T] WHERE [F] = 'ORDER'"),
              "SELECT count(*) FROM (SELECT * FROM \"T\" WHERE \"F\" = 'ORDER')");
}

TEST(ConnectionStrings, ReadByTheRules)
{
    const auto s = ParseConnectionString(
        " Provider = Microsoft.Jet.OLEDB.4.0 ; Data Source=\"/a;b/\"\"c\"\".mdb\";"
        "Jet OLEDB:Database Password='it''s;x' ;Key==Name=v; empty=");
    EXPECT_EQ(s.at("provider"), "Microsoft.Jet.OLEDB.4.0");
    EXPECT_EQ(s.at("data source"), "/a;b/\"c\".mdb");
    EXPECT_EQ(s.at("jet oledb:database password"), "it's;x");
    EXPECT_EQ(s.at("key=name"), "v");
    EXPECT_EQ(s.at("empty"), "");
    for (const char *bad : {"Provider", "Data Source=\"open", "Data Source=\"a\"b"})
        EXPECT_THROW(ParseConnectionString(bad), EDatabaseError) << bad;
    // Whatever a path holds, the built string reads back to it and adds no setting.
    for (const std::string path : {"/x/a;Jet OLEDB:Database Password=p.mdb", "/q\"uo'te.mdb", " /sp ", "/plain.mdb"}) {
        const ConnectionSettings c = ReadConnectionString(BuildConnectionString(path, "pw;\"'"));
        EXPECT_EQ(c.dataSource, path);
        EXPECT_EQ(c.password, "pw;\"'");
    }
}

TEST(JetText, CaseInsensitiveOrderAndSearch)
{
    EXPECT_EQ(compareText("apple", "APPLE"), 0);
    EXPECT_LT(compareText("apple", "Banana"), 0);
    EXPECT_LT(compareText("\xc3\x84pfel", "Apple"), 0); // accents weigh less than letters
    EXPECT_LT(compareText("", "a"), 0);
    EXPECT_LT(sortKey("apple"), sortKey("Banana"));
    EXPECT_EQ(sortKey("apple"), sortKey("APPLE"));

    struct Case {
        const char *hay, *needle;
        long start, position;
    };
    const Case cases[] = {
        {"Hello", "LL", 1, 3},        {"Hello", "x", 1, 0},      {"Hello", "", 1, 1},
        {"abcabc", "BC", 3, 5},       {"abc", "c", 4, 0},        {"\xc3\x84rger \xc3\xa4rger", "\xc3\xa4R", 1, 1},
        {"\xe6\x97\xa5\xe6\x9c\xac", "\xe6\x9c\xac", 1, 2},
    };
    for (const Case &c : cases)
        EXPECT_EQ(inStr(c.hay, c.needle, c.start), c.position) << c.hay << " / " << c.needle;
}

// ---- RowPrefetch ------------------------------------------------------------------------------

namespace {

// Each row's cells hold the row's number and its column: rows out of order or mixed show.
void fillRow(std::size_t r, RowPrefetch::Cell *cells, std::size_t columns)
{
    for (std::size_t c = 0; c < columns; ++c) {
        cells[c].value.kind = Value::Integer;
        cells[c].value.i = std::int64_t(r * 100 + c);
        cells[c].blob = c == 1;
        cells[c].bytes = c == 1 ? std::string(r % 7, 'x') : std::string();
    }
}

} // namespace

TEST(RowPrefetch, EveryRowInOrderAcrossBatchBoundaries)
{
    for (const std::size_t rows : {0u, 1u, 255u, 256u, 257u, 1025u, 5000u}) {
        const std::size_t columns = 3;
        RowPrefetch prefetch(rows, columns, [&](std::size_t r, RowPrefetch::Cell *cells) { fillRow(r, cells, columns); });
        for (std::size_t r = 0; r < rows; ++r) {
            const RowPrefetch::Cell *cells = prefetch.next();
            ASSERT_NE(cells, nullptr) << rows << " rows, row " << r;
            for (std::size_t c = 0; c < columns; ++c)
                ASSERT_EQ(cells[c].value.i, std::int64_t(r * 100 + c)) << rows << " rows, row " << r;
            ASSERT_EQ(cells[1].bytes.size(), r % 7);
        }
        EXPECT_EQ(prefetch.next(), nullptr) << rows;
        EXPECT_EQ(prefetch.next(), nullptr) << rows << ": the end stays the end";
    }
}

TEST(RowPrefetch, AnErrorComesWhereItsRowWouldHave)
{
    for (const std::size_t bad : {0u, 5u, 256u, 700u}) {
        RowPrefetch prefetch(1000, 2, [&](std::size_t r, RowPrefetch::Cell *cells) {
            if (r == bad)
                throw std::runtime_error("row " + std::to_string(r) + " is damaged");
            fillRow(r, cells, 2);
        });
        for (std::size_t r = 0; r < bad; ++r)
            ASSERT_EQ(prefetch.next()[0].value.i, std::int64_t(r * 100)) << "before the error at " << bad;
        try {
            prefetch.next();
            ADD_FAILURE() << "no error at row " << bad;
        } catch (const std::runtime_error &e) {
            EXPECT_EQ(std::string(e.what()), "row " + std::to_string(bad) + " is damaged");
        }
    }
}

TEST(RowPrefetch, StopsEarlyDecodesBoundedAndNeverBesideTheEngineHolder)
{
    std::atomic<std::size_t> decoded {0};
    std::atomic<bool> holding {false}, overlapped {false};
    {
        RowPrefetch prefetch(1000000, 1, [&](std::size_t r, RowPrefetch::Cell *cells) {
            if (holding)
                overlapped = true;
            ++decoded;
            fillRow(r, cells, 1);
        });
        for (int k = 0; k < 20; ++k) {
            ASSERT_NE(prefetch.next(), nullptr);
            const std::lock_guard engine(prefetch.engine());
            holding = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            holding = false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50)); // the decoder runs ahead, up to its batches
    } // a million rows not read: the decoder stops
    EXPECT_FALSE(overlapped) << "a row was decoded while the engine was held";
    EXPECT_LE(decoded.load(), std::size_t(6 * 256)) << "the decoder ran ahead beyond its batches";
}
