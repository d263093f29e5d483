// The engine through its API, on databases the project's writer makes.
#include "db/ConnectionParts.h"
#include "db/JetDatabase.h"
#include "db/JetText.h"
#include "tests/db/EngineFixtures.h"
#include "tests/support/TestPaths.h"
#include "tools/jetwriter/JetWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <sys/stat.h>

namespace fs = std::filesystem;
using namespace DatabaseAccess;
using namespace enginetest;

namespace {

// A connection and the one query the tests run on it. The order of the members matters: the query
// is built from the connection, so the connection has to come first, and it is destroyed last.
// Since run and column share the query, a new call replaces the result of the one before.
struct Opened {
    TADOConnection connection;
    TADOQuery query {connection};
    explicit Opened(const std::string &path, const std::string &password = {}) { openDb(connection, path, password); }
    std::vector<std::vector<std::string>> run(const std::string &sql, std::vector<TValue> parameters = {})
    {
        query.SQL = sql;
        // Replaced even when no parameters are given, so values set for an earlier statement can't
        // reach this one.
        query.Parameters = std::move(parameters);
        query.Open();
        return readAll(query);
    }
    // index counts from 0 and isn't checked against the row's length, so it must name a column the
    // statement returns.
    std::vector<std::string> column(const std::string &sql, int index, std::vector<TValue> parameters = {})
    {
        std::vector<std::string> out;
        for (auto &row : run(sql, std::move(parameters)))
            out.push_back(row[std::size_t(index)]);
        return out;
    }
};

} // namespace

// ---- values ----------------------------------------------------------------------------------

TEST(Values, EveryTypeInItsTextForm)
{
    Opened db(typesDb());
    const auto rows = db.run(SelectAll("Types"));
    // The test has to stop here if a row is missing, because the lines below index rows directly.
    ASSERT_EQ(rows.size(), 7u);
    const std::vector<std::string> first = {"1",     "True",          "200",   "-1234", "2000000000",
                                            "3.25",  "0.1",           "12.3456", "1998-07-14 13:45:30",
                                            "Hello", "short memo", "(binary data, 5000 bytes)",
                                            "(binary data, 4 bytes)"};
    EXPECT_EQ(rows[0], first);
    // In the row of nulls the yes/no field shows False, while the other fields after the ID show
    // an empty text.
    const std::vector<std::string> nulls = {"2", "False", "", "", "", "", "", "", "", "", "", "", ""};
    EXPECT_EQ(rows[1], nulls);
    EXPECT_EQ(rows[2][4], "-2147483648");
    EXPECT_EQ(rows[2][5], "-1.5e-07");
    EXPECT_EQ(rows[2][6], "1e+300");
    // Amounts show up to four decimals, without trailing zeros.
    EXPECT_EQ(rows[2][7], "-0.005");
    EXPECT_EQ(rows[2][8], "1800-01-01 06:00:00");
    EXPECT_EQ(rows[2][9], "\xc3\x84rger \xce\xa9mega \xe6\x97\xa5\xe6\x9c\xac");
    EXPECT_EQ(rows[2][11], "(binary data, 1 bytes)");
    // A date on day zero, 1899-12-30, shows just its time, and one at midnight shows just its day
    // (2000-02-29 below). Noon one day before day zero keeps both parts: 1899-12-29 12:00:00.
    EXPECT_EQ(rows[3][8], "12:00:00");
    EXPECT_EQ(rows[3][9], "");
    EXPECT_EQ(rows[4][7], "92233720368.5477");
    EXPECT_EQ(rows[4][8], "2150-06-30 23:59:59");
    EXPECT_EQ(rows[5][8], "2000-02-29");
    EXPECT_EQ(rows[6][8], "1899-12-29 12:00:00");
}

TEST(Values, MemoOfAnyLengthIsReadWhole)
{
    Opened db(typesDb());
    db.query.SQL = SelectAll("Types");
    db.query.Open();
    // Two rows on from the first, so the long memo is that of the third row.
    db.query.SkipRows(2);
    const std::string memo = db.query.FieldText("Notes");
    EXPECT_GE(memo.size(), 100000u);
    // 20 bytes, not 20 characters: the three accented letters take two bytes each, so the piece
    // ends with the 1 of the second line.
    EXPECT_EQ(memo.substr(0, 20), "line 0 \xc3\xa4\xc3\xb6\xc3\xbc\nline 1");
    // A line this far in shows that the later part of the memo is its real text; the size alone
    // would not tell.
    EXPECT_NE(memo.find("\nline 5000 "), std::string::npos);
}

// InStr on a number, a date, an amount or a yes/no skips forming its text when the search text
// cannot be in it: every field of every row, against the text the field shows, with search texts
// that can (signs, exponents, "inf", parts of "True" and "False", a long s that folds to "s")
// and cannot (letters, accents) be found in such forms.
TEST(Values, InStrFindsInEveryTypeWhatItsTextFormHolds)
{
    const char *needles[] = {"1",  "-",  "e+", "E-0", ".",     ":",  "0 0", "rue", "TRUE", "als",
                             "e",  "a",  "\xc5\xbf" "e", "inf", "nan", "x",  "quokka", "\xc3\xa9", "12x", "f"};
    for (const auto &[path, table] : {std::pair(typesDb(), "Types"), std::pair(aceDb(), "Kinds")}) {
        Opened db(path);
        db.query.SQL = SelectAll(table);
        db.query.Open();
        // Entry f holds the table's field number for the f-th searched field; the two numberings
        // part once a blob has been left out.
        std::vector<std::size_t> positions;
        std::string sql = "SELECT ";
        for (int i = 0; i < db.query.FieldCount(); ++i) {
            // A blob's shown text is a description such as "(binary data, 4 bytes)", which InStr
            // does not search, so the two could not agree.
            if (db.query.Fields(i).DataType == ftBlob)
                continue;
            const std::string name = QuoteName(db.query.Fields(i).FieldName);
            // Two columns per field: the search from the first character and the one from the
            // second. The comma depends on positions being empty, so the push_back has to come
            // after this line.
            sql += (positions.empty() ? "" : ", ") + ("InStr(" + name + ", ?), InStr(2, " + name + ", ?)");
            positions.push_back(std::size_t(i));
        }
        sql += " FROM " + QuoteName(table);
        // Read before the searches start, since db.run below puts its own statement into the same
        // query.
        const auto shown = readAll(db.query);
        for (const char *needle : needles) {
            // One copy of the needle for each question mark, which makes two per searched field.
            const auto found = db.run(sql, std::vector<TValue>(2 * positions.size(), std::string(needle)));
            ASSERT_EQ(found.size(), shown.size());
            for (std::size_t r = 0; r < shown.size(); ++r)
                for (std::size_t f = 0; f < positions.size(); ++f) {
                    const std::string &value = shown[r][positions[f]];
                    for (long start : {1L, 2L}) {
                        // Start 1 is at 2 * f and start 2 right after it: the field with f = 3
                        // from start 2 is column 7.
                        const std::string &got = found[r][2 * f + std::size_t(start - 1)];
                        // InStr on a null gives a null, which reads as an empty text. If just the
                        // value is empty, got holds a number and is still compared.
                        if (value.empty() && got.empty())
                            continue; // null
                        // The expected position comes from searching the shown text itself, so a
                        // search skipped wrongly shows up as 0 against a real position.
                        EXPECT_EQ(got, std::to_string(jet::inStr(value, needle, start)))
                            << table << " row " << r << " field " << positions[f] << " \"" << value << "\" / \""
                            << needle << "\" from " << start;
                    }
                }
        }
    }
}

TEST(Values, FieldsNameTheirTypes)
{
    Opened db(typesDb());
    db.query.SQL = SelectAll("Types");
    db.query.Open();
    const std::vector<TFieldType> expected = {ftAutoInc, ftBoolean, ftByte,     ftSmallint, ftInteger,
                                              ftSingle,  ftFloat,   ftCurrency, ftDateTime, ftString,
                                              ftMemo,    ftBlob,    ftBlob};
    // Must stop here on a mismatch: the loop uses the field number as an index into expected.
    ASSERT_EQ(db.query.FieldCount(), int(expected.size()));
    for (int i = 0; i < db.query.FieldCount(); ++i)
        EXPECT_EQ(db.query.Fields(i).DataType, expected[std::size_t(i)]) << db.query.Fields(i).FieldName;
    EXPECT_EQ(db.query.Fields(8).FieldName, "When");
    // Field names are found without regard to case, while an unknown name makes FieldText throw.
    EXPECT_EQ(db.query.FieldIndex("when"), 8);
    EXPECT_THROW(db.query.FieldText("NoSuchField"), EDatabaseError);
}

// ---- listing ---------------------------------------------------------------------------------

TEST(Listing, UserTablesSortedWithoutRegardToCase)
{
    TADOConnection c;
    c.ConnectionString = BuildConnectionString(textsDb());
    // ListTables has to replace what the vector held, not add to it; a kept entry would show in
    // the comparison below.
    std::vector<std::string> names = {"stale entry"};
    c.ListTables(names); // opens the closed connection itself
    EXPECT_TRUE(c.Connected());
    EXPECT_EQ(names, (std::vector<std::string> {"Odd]Name \"q\"", "Texts"}));
}

TEST(Listing, OnlySystemTablesListsNothing)
{
    TADOConnection c;
    openDb(c, emptyDb());
    std::vector<std::string> names;
    c.ListTables(names);
    EXPECT_TRUE(names.empty());
}

// ---- statements ------------------------------------------------------------------------------

TEST(Statements, OrderingTextIsCaseInsensitiveWithNullsFirst)
{
    Opened db(textsDb());
    const auto asc = db.column(SelectOrdered("Texts", "Word", false), 1);
    // Accents weigh less than letters: the word with the capital A umlaut sorts like "apfel" and
    // so comes before "Apple", f being before p. The null comes first, then punctuation and
    // digits, then letters.
    const std::vector<std::string> expected = {
        "",         "'; DROP TABLE x; --", "100 apples", "a \"]\" inside", "\xc3\x84pfel", "Apple", "apple pie",
        "b",        "banana",              "Ch\xc3\xa9rie", "cherry",      "zebra", "Zulu"};
    EXPECT_EQ(asc, expected);
    auto desc = db.column(SelectOrdered("Texts", "Word", true), 1);
    // An exact reversal can be expected because no two of these words compare equal; the null
    // moves to the end.
    std::vector<std::string> reversed(expected.rbegin(), expected.rend());
    EXPECT_EQ(desc, reversed);
}

TEST(Statements, OrderingNumbersDatesAndYesNoByValue)
{
    Opened db(typesDb());
    // As text, -1234 would come before -32768, so this order shows that numbers are compared.
    EXPECT_EQ(db.column(SelectOrdered("Types", "Int", false), 3),
              (std::vector<std::string> {"", "-32768", "-1234", "1", "2", "3", "4"}));
    // 12:00:00 is noon on 1899-12-30, so it stands between the day before it and 1998.
    EXPECT_EQ(db.column(SelectOrdered("Types", "When", false), 8),
              (std::vector<std::string> {"", "1800-01-01 06:00:00", "1899-12-29 12:00:00", "12:00:00",
                                         "1998-07-14 13:45:30", "2000-02-29", "2150-06-30 23:59:59"}));
    // Descending order puts the null last.
    EXPECT_EQ(db.column(SelectOrdered("Types", "Money", true), 7),
              (std::vector<std::string> {"92233720368.5477", "12.3456", "1.0001", "1", "0", "-0.005", ""}));
    // Jet stores yes as -1: yes comes first ascending.
    EXPECT_EQ(db.column(SelectOrdered("Types", "Flag", false), 1),
              (std::vector<std::string> {"True", "True", "True", "False", "False", "False", "False"}));
}

TEST(Statements, OrderingByBinaryFieldFailsNamingIt)
{
    Opened db(typesDb());
    for (const char *field : {"Pic", "Raw"}) {
        db.query.SQL = SelectOrdered("Types", field, false);
        try {
            // The failure has to come from Open itself; getting past this call is reported as an
            // error.
            db.query.Open();
            ADD_FAILURE() << "ordering by " << field << " did not fail";
        } catch (const EDatabaseError &e) {
            // The message must hold the field's name in quotes, so a user can tell which field was
            // refused.
            EXPECT_NE(std::string(e.what()).find(std::string("\"") + field + "\""), std::string::npos) << e.what();
        }
    }
}

TEST(Statements, InStrFindsTextWithoutRegardToCase)
{
    Opened db(textsDb());
    struct Case {
        std::string search;
        std::vector<std::string> words;
    };
    // The searches hold quotes, a semicolon and a closing bracket, which would end a string or a
    // name if they were pasted into the SQL. They go in as parameters and must match as plain
    // text.
    const std::vector<Case> cases = {
        {"APPLE", {"Apple", "apple pie", "100 apples"}},
        {"'; DROP TABLE x; --", {"'; DROP TABLE x; --"}},
        {"\"]", {"a \"]\" inside"}},
        {"\xc3\xa9", {"Ch\xc3\xa9rie"}},
        {"no such thing", {}},
    };
    for (const Case &c : cases) {
        auto found = db.column(SelectContaining("Texts", "Word"), 1, {c.search});
        // The order of the matches isn't tested here, so both lists are sorted before they are
        // compared.
        std::sort(found.begin(), found.end());
        auto expected = c.words;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(found, expected) << c.search;
    }
    // The table still has all its rows after the "DROP TABLE" text went through as a value.
    db.query.SQL = SelectAll("Texts");
    // The last search left its parameter in the query, and this statement takes none.
    db.query.Parameters.clear();
    db.query.Open();
    EXPECT_EQ(db.query.RecordCount(), 13);
}

// A text with a NUL inside is searched whole, as the grid and the exports show it (it was
// searched only up to the NUL).
TEST(Statements, InStrSearchesATextPastANulInside)
{
    using namespace std::string_literals;
    const std::string path = testpaths::scratchDir() + "/nul-inside.mdb";
    {
        // The writer lives in its own block, so the file is finished and the writer gone before
        // the engine opens it.
        jetwriter::Database writer(path);
        const int t = writer.addTable("T", {{"ID", jetwriter::Type::AutoLong},
                                            {"Word", jetwriter::Type::Text, 30},
                                            {"Body", jetwriter::Type::Memo}});
        // The s suffix makes a std::string of the full length; a conversion from a plain literal
        // would stop at the NUL. The empty Value leaves the ID to the writer, and this row is
        // found below as 1.
        writer.addRow(t, {jetwriter::Value(), "a\0b NUL inside"s, "memo\0tail"s});
        writer.addRow(t, {jetwriter::Value(), "plain"s, "plain"s});
        writer.finish();
    }
    Opened db(path);
    EXPECT_EQ(db.column(SelectAll("T"), 1), (std::vector<std::string> {"a\0b NUL inside"s, "plain"}));
    EXPECT_EQ(db.column(SelectContaining("T", "Word"), 1, {"inside"s}), (std::vector<std::string> {"a\0b NUL inside"s}));
    // The searched word stands behind the NUL in the memo, so it is found only if the search goes
    // on past it. Column 0 is the ID.
    EXPECT_EQ(db.column(SelectContaining("T", "Body"), 0, {"tail"s}), (std::vector<std::string> {"1"}));
    // The NUL is one character of the position InStr gives.
    EXPECT_EQ(db.column("SELECT InStr([Word], 'b') FROM [T] WHERE [ID] = 1", 0), (std::vector<std::string> {"3"}));
}

TEST(Statements, InStrSeesDatesMoneyAndYesNoAsTheirText)
{
    Opened db(typesDb());
    // Part of the shown text is enough: 1998-07 is found in 1998-07-14 13:45:30.
    EXPECT_EQ(db.column(SelectContaining("Types", "When"), 0, {std::string("1998-07")}),
              (std::vector<std::string> {"1"}));
    EXPECT_EQ(db.column(SelectContaining("Types", "Money"), 0, {std::string("12.345")}),
              (std::vector<std::string> {"1"}));
    // The field shows True or False, so "tru" finds the three yes rows whatever the case.
    EXPECT_EQ(db.column(SelectContaining("Types", "Flag"), 0, {std::string("tru")}).size(), 3u);
    // Binary values never match, whatever is searched.
    EXPECT_TRUE(db.column(SelectContaining("Types", "Pic"), 0, {std::string("binary")}).empty());
}

TEST(Statements, EqualFindsTheRowByTheTextFieldTextGave)
{
    Opened db(typesDb());
    struct Case {
        const char *field;
        std::string value;
        std::vector<std::string> ids;
    };
    // The values are texts as the fields show them, and case is left out as it is in ordering:
    // HELLO finds Hello. An empty text finds nothing in Big, although the second row shows empty
    // there, because a null equals no value.
    const std::vector<Case> cases = {
        {"ID", "3", {"3"}},
        {"When", "1800-01-01 06:00:00", {"3"}},
        {"When", "12:00:00", {"4"}},
        {"Money", "12.3456", {"1"}},
        {"Name", "HELLO", {"1"}},
        {"Flag", "True", {"1", "4", "5"}},
        {"Big", "", {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(db.column(SelectEqual("Types", c.field), 0, {c.value}), c.ids) << c.field << " = " << c.value;
    // A value handed back in its own type finds its row too.
    db.query.SQL = SelectAll("Types");
    db.query.Parameters.clear();
    db.query.Open();
    // Taken as a copy before column runs, since column puts a new statement into the query this
    // value comes from.
    const TValue when = db.query.FieldValue(8);
    EXPECT_EQ(db.column(SelectEqual("Types", "When"), 0, {when}), (std::vector<std::string> {"1"}));
    EXPECT_EQ(db.column(SelectEqual("Types", "ID"), 0, {std::int64_t(5)}), (std::vector<std::string> {"5"}));
}

TEST(Statements, BracketedNamesWithClosingBrackets)
{
    Opened db(textsDb());
    // The names are passed raw, with the closing bracket inside. The helpers have to quote it, or
    // the name would end at that bracket.
    EXPECT_EQ(db.column(SelectOrdered("Odd]Name \"q\"", "Fi]eld", true), 0),
              (std::vector<std::string> {"v2", "v1"}));
    EXPECT_EQ(db.column(SelectEqual("Odd]Name \"q\"", "Fi]eld"), 1, {std::string("v1")}),
              (std::vector<std::string> {"1"}));
}

TEST(Statements, WrongStatementsFailWithAMessage)
{
    Opened db(textsDb());
    // A missing table, an unclosed bracket, two statements in one, a parameter without a value,
    // and statements that do something other than select rows. None of them may open.
    const std::vector<std::pair<std::string, std::vector<TValue>>> cases = {
        {"SELECT * FROM [NoSuchTable]", {}},
        {"SELECT * FROM [Texts", {}},
        {"SELECT * FROM [Texts]; SELECT * FROM [Texts]", {}},
        {SelectEqual("Texts", "Word"), {}},
        {"DELETE FROM [Texts]", {}},
        {"ATTACH 'attached.db' AS x", {}},
        {"PRAGMA table_info([Texts])", {}},
        {"CREATE TABLE [t] (a)", {}},
    };
    for (const auto &[sql, params] : cases) {
        db.query.SQL = sql;
        // Assigned for each case, so no parameter is left over from the one before.
        db.query.Parameters = params;
        try {
            db.query.Open();
            ADD_FAILURE() << sql << " did not fail";
        } catch (const EDatabaseError &e) {
            EXPECT_FALSE(std::string(e.what()).empty()) << sql;
        }
        // A failed Open leaves the query closed, and the next case uses the same query again.
        EXPECT_FALSE(db.query.Active());
    }
}

// ---- walking a result ------------------------------------------------------------------------

TEST(Walking, RecordCountAtEndAndSkipRows)
{
    const int n = 2500;
    Opened db(numbersDb(n));
    db.query.SQL = SelectAll("Numbers");
    db.query.Open();
    EXPECT_EQ(db.query.RecordCount(), n);
    // Zero and negative counts leave the position alone; skipping does not go backwards.
    db.query.SkipRows(0);
    db.query.SkipRows(-5);
    EXPECT_EQ(db.query.FieldText("ID"), "1");
    // From row 1, three on is 4; a thousand more is 1004, and NextRow then gives 1005.
    db.query.SkipRows(3);
    EXPECT_EQ(db.query.FieldText("ID"), "4");
    db.query.SkipRows(1000); // far enough to run again from the target row
    EXPECT_EQ(db.query.FieldText("ID"), "1004");
    db.query.NextRow();
    EXPECT_EQ(db.query.FieldText("Label"), "Row 1005");
    // From row 1005 this asks for a row far beyond 2500, and it stops at the end instead of
    // failing.
    db.query.SkipRows(n);
    EXPECT_TRUE(db.query.AtEnd());
    db.query.NextRow(); // past the end stays at the end
    EXPECT_TRUE(db.query.AtEnd());
    EXPECT_EQ(db.query.RecordCount(), n);
    // Past the end there is no current row, so reading a field throws, while RecordCount still
    // answers.
    EXPECT_THROW(db.query.FieldText(0), EDatabaseError);
}

// A table read whole is listed a page at a time as the reading reaches it: its first row is read
// without listing the rest, and steps, skips across pages (short and long ones) and the end are
// those of the same table read through a statement, in a plain and in an encoded file.
TEST(Walking, AWholeTableIsListedAsItIsRead)
{
    struct Case {
        std::string path, table;
    };
    const Case cases[] = {{numbersDb(2500), "Numbers"}, {encryptedDb(jetwriter::Encryption::JetRc4), "Secret"}};
    // The skips made before stepping row by row: none, short ones with one of 300 among them, two
    // long ones that add up to 2499, one straight to index 2499 (the last of 2500 rows), and one
    // beyond the end.
    const std::vector<std::vector<std::int64_t>> walks = {{}, {1, 9, 300, 1, 7}, {1200, 1299}, {2499}, {3000}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.table);
        // WHERE 1 keeps the same rows but makes this more than a plain read of the whole table, so
        // it runs as a statement and serves as the yardstick.
        const std::vector<std::string> expected = Opened(c.path).column(SelectAll(c.table) + " WHERE 1", 0);
        ASSERT_FALSE(expected.empty());
        for (const std::vector<std::int64_t> &skips : walks) {
            SCOPED_TRACE(::testing::PrintToString(skips));
            // Each walk gets a fresh connection, because the listing is kept in the connection's
            // table entries and an earlier walk would have left it complete.
            Opened db(c.path);
            db.query.SQL = SelectAll(c.table);
            db.query.Open();
            ASSERT_TRUE(db.query.ReadsWholeTable());
            ASSERT_EQ(db.query.FieldText(0), expected[0]);
            const auto &tables = detail::engineOf(db.connection).tables();
            const auto entry = std::find_if(tables.begin(), tables.end(), [&](const auto &t) { return t.name == c.table; });
            // Checked before entry is used below. The lookup compares names exactly, case
            // included.
            ASSERT_NE(entry, tables.end());
            EXPECT_FALSE(entry->rowsRead) << "the table was listed before its first row was read";

            // The 0-based number of the row the query should stand on.
            std::size_t at = 0;
            for (std::int64_t n : skips) {
                db.query.SkipRows(n);
                at += std::size_t(n);
                // The skip went past the last row. The stepping loop below then does nothing, and
                // the checks after it look at the end state.
                if (at >= expected.size())
                    break;
                ASSERT_FALSE(db.query.AtEnd()) << "at " << at;
                EXPECT_EQ(db.query.FieldText(0), expected[at]) << "at " << at;
            }
            // Steps through the rest from wherever the skips stopped, so rows lost or repeated
            // after a skip are found too.
            for (; at < expected.size(); ++at, db.query.NextRow()) {
                ASSERT_FALSE(db.query.AtEnd()) << "at " << at;
                ASSERT_EQ(db.query.FieldText(0), expected[at]) << "at " << at;
            }
            EXPECT_TRUE(db.query.AtEnd());
            db.query.NextRow();
            EXPECT_TRUE(db.query.AtEnd());
            EXPECT_EQ(db.query.RecordCount(), std::int64_t(expected.size()));
        }
    }
}

TEST(Walking, PagesOfAnOrderingAreItsSlices)
{
    const int n = 2500;
    Opened db(numbersDb(n));
    // The whole ordering, read once, is what the pages are compared with.
    const auto all = db.column(SelectOrdered("Numbers", "Value", true), 0);
    ASSERT_EQ(all.size(), std::size_t(n));
    // Pages have 200 rows: page 3 starts at index 600, and page 12 at 2400 has just the last 100,
    // so the loop below also has to stop at AtEnd.
    for (int page : {0, 3, 12}) {
        db.query.SQL = SelectOrdered("Numbers", "Value", true);
        db.query.Open();
        db.query.SkipRows(page * 200);
        for (int i = 0; i < 200 && !db.query.AtEnd(); ++i, db.query.NextRow())
            ASSERT_EQ(db.query.FieldText(0), all[std::size_t(page * 200 + i)]) << "page " << page << " row " << i;
    }
}

TEST(Walking, EmptyResultIsAtEndAtOnce)
{
    Opened db(textsDb());
    db.query.SQL = SelectContaining("Texts", "Word");
    db.query.Parameters = {std::string("nothing like it")};
    db.query.Open();
    EXPECT_TRUE(db.query.AtEnd());
    EXPECT_EQ(db.query.RecordCount(), 0);
    // Skipping in an empty result must neither fail nor move it off its end.
    db.query.SkipRows(5);
    EXPECT_TRUE(db.query.AtEnd());
}

TEST(Walking, SeveralQueriesKeepTheirOwnPositions)
{
    TADOConnection c;
    openDb(c, numbersDb(2500));
    // Three results are open at once on one connection and are moved in turn below; a step in one
    // must not shift another.
    TADOQuery a(c), b(c), s(c);
    a.SQL = SelectAll("Numbers");
    b.SQL = SelectOrdered("Numbers", "ID", true);
    s.SQL = SelectContaining("Numbers", "Label");
    // With the word in front, this matches numbers that begin with 12, but not 112 or 1012.
    s.Parameters = {std::string("Row 12")};
    a.Open();
    b.Open();
    s.Open();
    a.SkipRows(10);
    b.NextRow();
    EXPECT_EQ(a.FieldText("ID"), "11");
    // This query began at 2500, the highest ID, and has moved on by one.
    EXPECT_EQ(b.FieldText("ID"), "2499");
    EXPECT_EQ(s.FieldText("Label"), "Row 12");
    s.NextRow();
    EXPECT_EQ(s.FieldText("Label"), "Row 120");
    a.NextRow();
    EXPECT_EQ(a.FieldText("ID"), "12");
    EXPECT_EQ(b.FieldText("ID"), "2499");
    EXPECT_EQ(s.RecordCount(), 111); // 12, 120-129, 1200-1299
}

TEST(Walking, ClosingTheConnectionClosesItsQueries)
{
    // Held by pointer so that the connection can be destroyed while the query, a local declared
    // after it, is still alive.
    auto c = std::make_unique<TADOConnection>();
    openDb(*c, textsDb());
    TADOQuery q(*c);
    q.SQL = SelectAll("Texts");
    q.Open();
    // Closing takes the open result away: the query becomes inactive and reports that it is at its
    // end.
    c->Close();
    c->Close(); // closing a closed connection does nothing
    EXPECT_FALSE(c->Connected());
    EXPECT_FALSE(q.Active());
    EXPECT_TRUE(q.AtEnd());
    c.reset(); // the query outlives its connection without harm
    // With the connection gone, Open has to report an error instead of using it.
    EXPECT_THROW(q.Open(), EDatabaseError);
}

TEST(Walking, ProgressIsReportedDuringLongWork)
{
    TADOConnection c;
    int calls = 0;
    // Set before the file is opened, so the calls made while opening are counted as well.
    c.OnProgress = [&] { ++calls; };
    openDb(c, numbersDb(60000));
    TADOQuery q(c);
    const auto start = std::chrono::steady_clock::now();
    // Ordering 60000 rows by a text is long enough work for progress to be reported.
    q.SQL = SelectOrdered("Numbers", "Label", false);
    q.Open();
    EXPECT_EQ(q.RecordCount(), 60000);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    EXPECT_GT(calls, 0);
    // Throttled: about one call per 20 ms, not one per row.
    EXPECT_LE(calls, ms.count() / 20 + 2);
}

// Opening reads every table's definition, which reports progress: the windows are painted
// meanwhile.
TEST(Walking, ProgressIsReportedWhileAFileOpens)
{
    TADOConnection c;
    int calls = 0;
    c.OnProgress = [&] { ++calls; };
    openDb(c, numbersDb(10));
    // Checked before a query exists, so the calls counted so far come from opening alone.
    EXPECT_GT(calls, 0);
    TADOQuery q(c);
    q.SQL = SelectAll("Numbers");
    q.Open();
    EXPECT_EQ(q.RecordCount(), 10);
}

// ---- passwords -------------------------------------------------------------------------------

TEST(Password, OpensOnlyWithTheRightOne)
{
    const std::string path = passwordDb();
    // No password at all, one with a semicolon, both kinds of quotes and an accent, and a short
    // plain one. The second goes through the quoting of the connection string and must still be
    // refused as a wrong password, not as a broken string.
    for (const std::string &wrong : {std::string(), std::string("PA;SS\"WO'RD \xc3\xa9"), std::string("x")}) {
        TADOConnection c;
        c.ConnectionString = BuildConnectionString(path, wrong);
        try {
            c.Open();
            ADD_FAILURE() << "opened with a wrong password";
        } catch (const EDatabaseError &e) {
            const std::string message = e.what();
            EXPECT_FALSE(message.empty());
            // The right password must not appear in an error text, which may be shown or logged.
            EXPECT_EQ(message.find(kPassword), std::string::npos);
            // Callers ask for a password only when none was given.
            EXPECT_EQ(e.reason(), wrong.empty() ? EDatabaseError::Reason::PasswordNeeded
                                                : EDatabaseError::Reason::WrongPassword);
            // The empty password is left out, because a search for an empty text succeeds at 0 and
            // the check would fail.
            if (!wrong.empty())
                EXPECT_EQ(message.find(wrong), std::string::npos) << message;
        }
        // A refused password has to leave the connection closed.
        EXPECT_FALSE(c.Connected());
    }
    Opened db(path, kPassword);
    EXPECT_EQ(db.column(SelectAll("Secret"), 1), (std::vector<std::string> {"one", "two", "three"}));
}

TEST(Password, UnprotectedFileOpensWithOrWithout)
{
    for (const std::string &password : {std::string(), std::string("anything")}) {
        TADOConnection c;
        // A password given for a file that has none is ignored rather than refused.
        EXPECT_NO_THROW(openDb(c, textsDb(), password));
        EXPECT_TRUE(c.Connected());
    }
}

// ---- connection strings ----------------------------------------------------------------------

TEST(ConnectionString, BuiltStringsReadBackTheirValues)
{
    EXPECT_EQ(BuildConnectionString("/data/a.mdb"),
              "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/data/a.mdb;Persist Security Info=False");
    // With a password, its setting takes the place of Persist Security Info. Values without
    // special characters stand unquoted.
    EXPECT_EQ(BuildConnectionString("/data/a.mdb", "pw"),
              "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/data/a.mdb;Jet OLEDB:Database Password=pw");
}

TEST(ConnectionString, PathsWithSemicolonsAndQuotesOpenTheRightFile)
{
    const std::string dir = testpaths::scratchDir() + "/odd;dir";
    fs::create_directories(dir);
    // A name that would add a setting if it were pasted into the string unquoted.
    for (const std::string name : {"a;Jet OLEDB:Database Password=x.mdb", "b\"q'.mdb", " lead.mdb"}) {
        const std::string path = dir + "/" + name;
        // overwrite_existing lets the test run again in a directory that still holds the copy.
        fs::copy_file(textsDb(), path, fs::copy_options::overwrite_existing);
        TADOConnection c;
        c.ConnectionString = BuildConnectionString(path);
        std::vector<std::string> names;
        c.ListTables(names);
        // The two tables of the texts database show that the path was read back whole. Cut at a
        // semicolon it would name something else.
        EXPECT_EQ(names.size(), 2u) << path;
    }
    TADOConnection p;
    const std::string protectedPath = dir + "/p;w.mdb";
    fs::copy_file(passwordDb(), protectedPath, fs::copy_options::overwrite_existing);
    // Both the path and the password have to come back from the string unchanged for this to open.
    EXPECT_NO_THROW(openDb(p, protectedPath, kPassword));
}

TEST(ConnectionString, ProviderAndSourceAreRequired)
{
    const std::string path = textsDb();
    // No provider, a foreign provider, no source, a quote that is never closed, and a path that
    // names no file.
    const std::vector<std::string> bad = {
        "Data Source=" + path,
        "Provider=SQLOLEDB;Data Source=" + path,
        "Provider=Microsoft.Jet.OLEDB.4.0",
        "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=\"" + path,
        "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + path + ".missing",
    };
    for (const std::string &s : bad) {
        TADOConnection c;
        c.ConnectionString = s;
        EXPECT_THROW(c.Open(), EDatabaseError) << s;
        EXPECT_FALSE(c.Connected());
    }
    TADOConnection c;
    // Setting names and the provider match without regard to case, blanks around the equals signs
    // and semicolons are dropped, single quotes work, and the further setting Mode does not make
    // Open fail.
    c.ConnectionString = " provider = microsoft.jet.oledb.4.0 ; DATA SOURCE = '" + path + "' ; Mode=Read";
    EXPECT_NO_THROW(c.Open());
}

// ---- read-only -------------------------------------------------------------------------------

TEST(ReadOnly, FileUnchangedNoLockFileAndReadOnlyFilesOpen)
{
    struct Case {
        std::string from, name, table, order;
        std::size_t rows;
    };
    // An ACE file too, its attachments inflated and its complex fields' hidden tables read.
    const Case cases[] = {{typesDb(), "ro.mdb", "Types", "Name", 7}, {aceDb(), "ro.accdb", "Kinds", "Big", 4}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // One directory per case, holding just the database, so the listing at the end can be
        // compared with a single name.
        const std::string dir = testpaths::scratchDir() + "/readonly-" + c.name;
        fs::create_directories(dir);
        const std::string path = dir + "/" + c.name;
        fs::copy_file(c.from, path, fs::copy_options::overwrite_existing);
        // Read before the engine touches the file, to be compared byte for byte afterwards.
        const std::string content = readFile(path);
        fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        // Write permission goes only after the copy has been made, which needs it. For an ordinary
        // user, creating a lock file here would now fail.
        fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
        struct stat before {};
        ASSERT_EQ(stat(path.c_str(), &before), 0);
        {
            // The block closes the connection before the file is looked at again, so anything done
            // on closing is covered too.
            Opened db(path);
            EXPECT_EQ(db.run(SelectOrdered(c.table, c.order, false)).size(), c.rows);
            TADOQuery q(db.connection);
            q.SQL = SelectAll(c.table);
            q.Open();
            // Walks the rows for the sake of reading the attachments; what they return isn't
            // looked at.
            for (; !q.AtEnd(); q.NextRow())
                for (int i = 0; i < q.FieldCount(); ++i)
                    if (q.Fields(i).DataType == ftAttachment)
                        q.FieldAttachments(i);
        }
        struct stat after {};
        ASSERT_EQ(stat(path.c_str(), &after), 0);
        // Seconds and nanoseconds are both compared, so a write within the same second is noticed.
        EXPECT_EQ(before.st_mtim.tv_sec, after.st_mtim.tv_sec);
        EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
        EXPECT_EQ(before.st_size, after.st_size);
        // With EXPECT_TRUE around the comparison, a mismatch does not print the bytes of both
        // files.
        EXPECT_TRUE(readFile(path) == content);
        std::vector<std::string> entries;
        for (const auto &e : fs::directory_iterator(dir))
            entries.push_back(e.path().filename().string());
        // A lock or temporary file left behind would be a second entry.
        EXPECT_EQ(entries, (std::vector<std::string> {c.name}));
        // Gives the owner write access back, so the directory can be cleaned up or filled again.
        fs::permissions(dir, fs::perms::owner_all);
    }
}

// ---- bad files -------------------------------------------------------------------------------

TEST(BadFiles, EachGivesAClearError)
{
    const std::string dir = testpaths::scratchDir() + "/bad";
    fs::create_directories(dir);
    // Returns the path, so a case can create its file right inside the table below.
    auto write = [&](const std::string &name, const std::string &bytes) {
        const std::string path = dir + "/" + name;
        FILE *f = std::fopen(path.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        return path;
    };
    std::string valid;
    {
        FILE *f = std::fopen(textsDb().c_str(), "rb");
        char buf[65536];
        // fread gives 0 at the end of the file, which ends the loop. Just n bytes are appended,
        // since the last block may be shorter than the buffer.
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
            valid.append(buf, n);
        std::fclose(f);
    }
    using Reason = EDatabaseError::Reason;
    struct Case {
        std::string path;
        std::string expected; // a part of the message
        Reason reason;
    };
    // ACE's signature with Jet 4's format code, Jet's with ACE's, and a code past every known one.
    std::string accdb = valid;
    // The new signature is 15 bytes long, as is the piece it replaces, so later offsets stay put
    // and byte 0x14 still holds the format code.
    accdb.replace(4, 15, "Standard ACE DB");
    std::string jetAsAce = valid;
    // The code at 0x14 is judged together with the signature: 3 is refused under Jet's, and 1 is
    // refused under ACE's.
    jetAsAce[0x14] = 3;
    std::string future = accdb;
    future[0x14] = 7;
    // A file with a good header but missing pages counts as Damaged, one without a header the
    // engine knows as NotADatabase, and a path that is absent or no regular file as CannotOpen.
    const std::vector<Case> cases = {
        {dir + "/missing.mdb", "Cannot open", Reason::CannotOpen},
        {dir, "not a regular file", Reason::CannotOpen},
        {write("empty.mdb", ""), "not an Access database", Reason::NotADatabase},
        {write("text.mdb", std::string(5000, 'x')), "not an Access database", Reason::NotADatabase},
        {write("cut.mdb", valid.substr(0, valid.size() - 100)), "damaged", Reason::Damaged},
        {write("header-only.mdb", valid.substr(0, 4096)), "damaged", Reason::Damaged},
        {write("accdb.mdb", accdb), "an Access format this program does not know (code 1)", Reason::NotADatabase},
        {write("jet-as-ace.mdb", jetAsAce), "an Access format this program does not know (code 3)", Reason::NotADatabase},
        {write("future.accdb", future), "an Access format this program does not know (code 7)", Reason::NotADatabase},
    };
    for (const Case &c : cases) {
        TADOConnection conn;
        conn.ConnectionString = BuildConnectionString(c.path);
        try {
            std::vector<std::string> names;
            // ListTables opens the connection itself, so errors from opening and from reading the
            // tables both land in the catch below.
            conn.ListTables(names);
            ADD_FAILURE() << c.path << " opened";
        } catch (const EDatabaseError &e) {
            EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << e.what();
            // Compared as numbers, so a mismatch prints readable values.
            EXPECT_EQ(int(e.reason()), int(c.reason)) << e.what();
            // The engine names the file by its name; a caller can name it by its whole path.
            const std::string name = fs::path(c.path).filename().string();
            EXPECT_EQ(e.file(), name);
            std::string whole = e.what();
            // Builds the expected text by putting the quoted path in place of the quoted name; the
            // 2 counts the quotes. If the message lacked the name, find would give npos, replace
            // would throw, and the test would fail.
            whole.replace(whole.find("\"" + name + "\""), name.size() + 2, "\"" + c.path + "\"");
            EXPECT_EQ(e.messageNaming(c.path), whole);
        }
    }
}

// Names are matched as Jet matches them: without regard to the case of any letter, accents
// counted - never by ASCII rules alone.
TEST(Names, FieldsAreFoundWithoutRegardToTheCaseOfAnyLetter)
{
    const std::string path = testpaths::scratchDir() + "/names.mdb";
    {
        jetwriter::Database db(path);
        // The literal is split before the e because the hex escape would otherwise take it in as
        // another digit.
        const int t = db.addTable("\xc3\x84rger", {{"Gr\xc3\xb6\xc3\x9f" "e", jetwriter::Type::Text, 20},
                                                   {"\xc3\x89mile", jetwriter::Type::Long}});
        db.addRow(t, {std::string("big"), std::int64_t(7)});
        // A second table whose name differs just in the accent. A lookup that dropped accents
        // could open this one, which has no rows and none of the fields asked for below.
        db.addTable("Arger", {{"N", jetwriter::Type::Long}});
        db.finish();
    }
    EXPECT_TRUE(SameName("\xc3\x84rger", "\xc3\xa4RGER"));   // Ärger, äRGER
    EXPECT_TRUE(SameName("\xc3\x84rger", "\xc3\x84RGER"));   // Ärger, ÄRGER
    EXPECT_FALSE(SameName("\xc3\x84rger", "Arger"));           // the accent counts
    EXPECT_FALSE(SameName("Texts", "Text"));

    Opened db(path);
    db.query.SQL = SelectAll("\xc3\x84rger");
    db.query.Open();
    // The table without the accent is empty, so a row here shows that the right one was opened.
    ASSERT_FALSE(db.query.AtEnd());
    EXPECT_EQ(db.query.FieldIndex("GR\xc3\x96\xc3\x9f" "E"), 0); // GRÖßE
    EXPECT_EQ(db.query.FieldIndex("\xc3\xa9MILE"), 1);              // éMILE
    // FieldIndex answers -1 for an unknown name, where FieldText throws.
    EXPECT_EQ(db.query.FieldIndex("EMILE"), -1);
    EXPECT_EQ(db.query.FieldText("\xc3\xa9mile"), "7");
    EXPECT_THROW(db.query.FieldText("emile"), EDatabaseError);
}
