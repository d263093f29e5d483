// mdbwrite, the JSON front end: descriptions in, files read back through libmdb; bad
// descriptions refused with the place named and no file written.
#include "tests/support/TestPaths.h"
#include "tests/tools/Commands.h"
#include "tests/tools/MdbRead.h"
#include "tools/jetwriter/JetWriter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using commands::run;

namespace {

// Runs the mdbwrite program and checks what it leaves behind: its exit code, its messages and the
// database, which is read back through mdbread. A typical test gives a JSON text to describe(),
// which saves it in the scratch directory, passes that path and an output path to mdbwrite(), and
// asserts exit code 0 before opening the result. Refused input must give exit code 1, and several
// tests then check that the output file was not created or changed. All tests share one scratch
// directory, so a new test needs file names of its own.
std::string scratch(const std::string &name)
{
    return testpaths::scratchDir() + "/" + name;
}

// The temporary stream is destroyed at the end of its statement, which flushes and closes the
// file, so the JSON is complete on disk before mdbwrite is started with the returned path.
std::string describe(const std::string &name, const std::string &json)
{
    const std::string path = scratch(name);
    std::ofstream(path) << json;
    return path;
}

// Puts the program's path in front of the arguments, so callers pass only what follows it; an
// empty list runs the program bare.
commands::Result mdbwrite(const std::vector<std::string> &args)
{
    std::vector<std::string> argv{MDBWRITE_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv);
}

} // namespace

TEST(MdbWrite, EveryTypeFromJson)
{
    // The raw string keeps its backslashes, so \" and \n reach the JSON parser as escapes. The
    // rows hold, in turn, limits and awkward values, null in every column, empty or zero values,
    // and small values beside non-ASCII text. The checks address cells as r[row][column], so
    // reordering either breaks them.
    const std::string json = R"({
      "password": "sesam",
      "created": "2003-10-30 13:19:46",
      "tables": [{
        "name": "All Types",
        "columns": [
          {"name": "ID", "type": "autoincrement"}, {"name": "Yes", "type": "boolean"},
          {"name": "B", "type": "byte"}, {"name": "I", "type": "integer"},
          {"name": "L", "type": "long"}, {"name": "S", "type": "single"},
          {"name": "D", "type": "double"}, {"name": "C", "type": "currency"},
          {"name": "When", "type": "datetime"}, {"name": "T", "type": "text", "length": 12},
          {"name": "M", "type": "memo"}, {"name": "O", "type": "ole"},
          {"name": "R", "type": "binary", "length": 4}
        ],
        "rows": [
          [null, true, 255, -32768, 2147483647, 0.5, -1.25, "-12.3456", "1850-03-04 05:06:07",
           "a, \"b\"\nc", {"repeat": "xyz", "count": 5000}, "AAEC/w==", "3q2+7w=="],
          [null, null, null, null, null, null, null, null, null, null, null, null, null],
          [7, false, 0, 0, 0, 0, 0, 12.5, "2024-02-29", "", "", {"size": 300}, ""],
          [null, false, 1, 1, 1, 1, 1, "0.5", 36526.75, "日本語", "☃", {"size": 0}, null]
        ]
      }]
    })";
    const std::string out = scratch("described.mdb");
    const auto result = mdbwrite({describe("described.json", json), out});
    ASSERT_EQ(result.exitCode, 0) << result.err;

    EXPECT_EQ(mdbread::storedPassword(out), u"sesam");
    mdbread::File file(out);
    const auto table = file.read("All Types");
    // Asserted, not expected, because the checks below index up to r[3].
    ASSERT_EQ(table.rows.size(), 4u);
    const auto &r = table.rows;
    using mdbread::rawDouble, mdbread::rawInt, mdbread::rawFloat;
    // Null in the autoincrement column asks for the next number: the first two rows get 1 and 2,
    // the third brings its own 7, and the fourth continues from there with 8.
    EXPECT_EQ(rawInt(r[0][0]), 1);
    EXPECT_EQ(r[0][1].text, "1");
    // The mask keeps the low byte, so the check holds whether or not rawInt extends the sign of
    // 255.
    EXPECT_EQ(rawInt(r[0][2]) & 0xFF, 255);
    EXPECT_EQ(rawInt(r[0][3]), -32768);
    EXPECT_EQ(rawInt(r[0][4]), 2147483647);
    EXPECT_EQ(rawFloat(r[0][5]), 0.5f);
    EXPECT_EQ(rawDouble(r[0][6]), -1.25);
    // Currency is stored as a whole number of ten-thousandths: -12.3456 becomes -123456, and
    // further down 12.5 becomes 125000 and 0.5 becomes 5000.
    EXPECT_EQ(rawInt(r[0][7]), -123456);
    // A date before the day count's zero in 1899, so its number of days is negative while it still
    // carries a time of day.
    EXPECT_EQ(rawDouble(r[0][8]), jetwriter::dateTime(1850, 3, 4, 5, 6, 7).days);
    EXPECT_EQ(r[0][9].text, "a, \"b\"\nc");
    // The repeat object stands for "xyz" written 5000 times, 15000 characters, which spares the
    // description a long literal.
    std::string repeated;
    for (int i = 0; i < 5000; ++i)
        repeated += "xyz";
    EXPECT_EQ(r[0][10].text, repeated);
    // The JSON carries bytes as base64: "AAEC/w==" is 00 01 02 FF, and "3q2+7w==" in the next
    // column is DE AD BE EF.
    EXPECT_EQ(r[0][11].raw, (std::vector<std::uint8_t>{0, 1, 2, 0xFF}));
    EXPECT_EQ(r[0][12].raw, (std::vector<std::uint8_t>{0xDE, 0xAD, 0xBE, 0xEF}));

    EXPECT_EQ(rawInt(r[1][0]), 2);
    // A boolean has no null when read back: null in the description comes out as "0". The loop for
    // nulls therefore starts at column 2, after the autoincrement and boolean columns.
    EXPECT_EQ(r[1][1].text, "0");
    for (std::size_t c = 2; c < 13; ++c)
        EXPECT_TRUE(r[1][c].isNull) << "column " << c;

    EXPECT_EQ(rawInt(r[2][0]), 7);
    EXPECT_EQ(rawInt(r[2][7]), 125000);
    EXPECT_EQ(rawDouble(r[2][8]), jetwriter::dateTime(2024, 2, 29).days);
    // An empty string must stay distinct from null, so both the flag and the text are checked.
    EXPECT_FALSE(r[2][9].isNull);
    EXPECT_EQ(r[2][9].text, "");
    // The size object asks for that many generated bytes. The last one, at index 299, is 299 % 256
    // = 43; the size is asserted first so that this index exists.
    ASSERT_EQ(r[2][11].raw.size(), 300u);
    EXPECT_EQ(r[2][11].raw[299], 299 % 256);

    EXPECT_EQ(rawInt(r[3][0]), 8);
    EXPECT_EQ(rawInt(r[3][7]), 5000);
    // A datetime may also be given as a plain day number, which is stored unchanged; .75 is 18:00.
    EXPECT_EQ(rawDouble(r[3][8]), 36526.75);
    EXPECT_EQ(r[3][9].text, "日本語");
    EXPECT_EQ(r[3][10].text, "☃");
    // Size 0 gives a value without bytes, which is not the same as null.
    EXPECT_TRUE(r[3][11].raw.empty());
    EXPECT_FALSE(r[3][11].isNull);
}

TEST(MdbWrite, TablesWithoutRowsAndNoTables)
{
    const std::string out = scratch("no-rows.mdb");
    // The table has no "rows" key at all, so this also shows that the key may be left out.
    ASSERT_EQ(mdbwrite({describe("no-rows.json", R"({"tables": [{"name": "Empty", "columns": [{"name": "X", "type": "long"}]}]})"), out}).exitCode, 0);
    mdbread::File file(out);
    EXPECT_EQ(file.userTables(), std::vector<std::string>{"Empty"});
    EXPECT_TRUE(file.read("Empty").rows.empty());

    const std::string none = scratch("none.mdb");
    // An empty object is a valid description and gives a database without user tables.
    ASSERT_EQ(mdbwrite({describe("none.json", "{}"), none}).exitCode, 0);
    EXPECT_TRUE(mdbread::File(none).userTables().empty());
}

TEST(MdbWrite, BadDescriptionsNameThePlaceAndWriteNothing)
{
    // Wraps columns and rows, both given as JSON arrays in text form, into a description of one
    // table "T", so that a case spells out only the part that is wrong.
    const auto table = [](const std::string &columns, const std::string &rows) {
        return R"({"tables": [{"name": "T", "columns": )" + columns + R"(, "rows": )" + rows + "}]}";
    };
    const std::string longColumn = R"([{"name": "L", "type": "long"}])";
    // The message is a fragment to be found in the error output. Places in brackets count from 0,
    // while the range message counts rows from 1: 3000000000 passes as a whole number and is
    // refused as too large for a long in "row 1". Table names are compared without regard to case,
    // so "a" collides with "A" and the second entry is named. The long password has 21 characters,
    // one over the limit.
    const struct {
        const char *name;
        std::string json;
        const char *message;
    } cases[] = {
        {"not_json", "{\"tables\": [", "not valid JSON"},
        {"not_an_object", "[]", "must be a JSON object"},
        {"unknown_type", table(R"([{"name": "F", "type": "float"}])", "[]"), "tables[0].columns[0]: unknown column type \"float\""},
        {"column_without_name", table(R"([{"type": "long"}])", "[]"), "tables[0].columns[0]: a column needs a \"name\""},
        {"short_row", table(longColumn, "[[1, 2]]"), "tables[0].rows[0]: expected a list of 1 values"},
        {"fraction_in_long", table(longColumn, "[[1.5]]"), "tables[0].rows[0][0]: expected a whole number"},
        {"out_of_range", table(longColumn, "[[3000000000]]"), "tables[0].rows[0]: table \"T\", row 1, column \"L\": 3000000000 is out of range"},
        {"currency_digits", table(R"([{"name": "C", "type": "currency"}])", R"([["1.23456"]])"), "tables[0].rows[0][0]: expected a currency amount"},
        {"impossible_date", table(R"([{"name": "D", "type": "datetime"}])", R"([["2023-02-29"]])"), "tables[0].rows[0][0]: not a date Jet can store"},
        {"date_format", table(R"([{"name": "D", "type": "datetime"}])", R"([["29.02.2024"]])"), "expected a date as \"YYYY-MM-DD\""},
        {"bad_base64", table(R"([{"name": "O", "type": "ole"}])", R"([["@@@"]])"), "tables[0].rows[0][0]: expected base64 data"},
        {"text_too_long", table(R"([{"name": "T", "type": "text", "length": 2}])", R"([["abc"]])"), "the column holds 2"},
        {"duplicate_table", R"({"tables": [{"name": "A", "columns": [{"name": "X", "type": "long"}]},
                                           {"name": "a", "columns": [{"name": "X", "type": "long"}]}]})",
         "tables[1]: the database already has a table named \"a\""},
        {"long_password", R"({"password": "123456789012345678901"})", "at most 20 characters"},
        {"unknown_encryption", R"({"encryption": "rot13"})", "encryption: expected one of"},
        {"ace_password_plain", R"({"format": "ace14", "password": "x"})", "give an Office kind"},
        {"office_without_password", R"({"format": "ace14", "encryption": "agile"})", "ACE files with a password"},
        {"office_in_jet4", R"({"password": "x", "encryption": "standard"})", "ACE files with a password"},
        {"jet_encoding_in_ace", R"({"format": "ace12", "encryption": "jet-rc4"})", "Jet's RC4 encoding is for Jet 4"},
    };
    for (const auto &c : cases) {
        // Names the case in any failure below, since all cases share the same lines. The name also
        // forms both file names, so it must be unique and usable in a path.
        SCOPED_TRACE(c.name);
        const std::string out = scratch(std::string(c.name) + ".mdb");
        const auto result = mdbwrite({describe(std::string(c.name) + ".json", c.json), out});
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        // Meaningful only if no file of this name was there before the run.
        EXPECT_FALSE(std::filesystem::exists(out));
    }
}

TEST(MdbWrite, FailureKeepsAnExistingFile)
{
    // The old content is plain text and not a database, so any write to the file shows. The
    // description is refused for its empty list of columns.
    const std::string out = scratch("kept.mdb");
    std::ofstream(out) << "previous content";
    const auto result = mdbwrite({describe("bad.json", R"({"tables": [{"name": "T", "columns": []}]})"), out});
    EXPECT_EQ(result.exitCode, 1);
    std::ifstream in(out);
    // The empty braces are the end-of-stream iterator, so the whole file is read and compared.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "previous content");
}

TEST(MdbWrite, UsageErrors)
{
    EXPECT_EQ(mdbwrite({}).exitCode, 1);
    // The description is never written, so reading it must fail. The output name is shared with
    // the next call, and the single check at the end covers both.
    const auto missing = mdbwrite({scratch("missing.json"), scratch("x.mdb")});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.err.find("cannot read"), std::string::npos) << missing.err;
    EXPECT_EQ(mdbwrite({"--generate-benchmark", "many", scratch("x.mdb")}).exitCode, 1);
    EXPECT_FALSE(std::filesystem::exists(scratch("x.mdb")));
}

TEST(MdbWrite, BenchmarkTable)
{
    const std::string out = scratch("bench.mdb");
    const auto result = mdbwrite({"--generate-benchmark", "3000", "--table", "Records", out});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find("wrote 3000 rows"), std::string::npos) << result.out;

    mdbread::File file(out);
    const auto table = file.read("Records");
    // Compared by position with the generated table, as names and type codes; the row checks below
    // rely on the same order, with Name at 4, Notes at 5 and Active at 9.
    const std::vector<std::pair<std::string, int>> columns = {
        {"ID", 0x04},    {"Quantity", 0x04}, {"Stock", 0x03}, {"Code", 0x0A},    {"Name", 0x0A},
        {"Notes", 0x0C}, {"Ratio", 0x07},    {"Price", 0x05}, {"Created", 0x08}, {"Active", 0x01}};
    ASSERT_EQ(table.columns.size(), columns.size());
    for (std::size_t c = 0; c < columns.size(); ++c) {
        EXPECT_EQ(table.columns[c].name, columns[c].first);
        EXPECT_EQ(table.columns[c].type, columns[c].second);
    }
    EXPECT_TRUE(table.columns[0].autoLong);
    ASSERT_EQ(table.rows.size(), 3000u);
    int nullNotes = 0, yes = 0;
    for (std::size_t i = 0; i < table.rows.size(); ++i) {
        const auto &row = table.rows[i];
        // IDs run from 1 without gaps. The checks in this loop are assertions, so a fault stops at
        // its first row instead of being reported up to 3000 times.
        ASSERT_EQ(mdbread::rawInt(row[0]), static_cast<std::int64_t>(i + 1));
        ASSERT_LE(row[4].text.size(), 50u);
        // The search benchmark's common word is in the Name of every 100th row and nowhere else.
        const bool planted = (i + 1) % 100 == 0;
        // Searches the text of every column, so a stray word elsewhere fails as surely as a
        // missing one in Name. Rows 100, 200 and so on up to 3000 hold it, 30 in all.
        for (std::size_t c = 0; c < row.size(); ++c)
            ASSERT_EQ(row[c].text.find("quokka") != std::string::npos, planted && c == 4) << "row " << i + 1;
        if (row[5].isNull)
            ++nullNotes;
        else
            ASSERT_GE(row[5].text.size(), 180u);
        yes += row[9].text == "1";
    }
    // 3000 / 17 rounded up: 3016 / 17 gives 177 in whole numbers, one null in 17 rows counting
    // from the first.
    EXPECT_EQ(nullNotes, (3000 + 16) / 17);
    // Only the rough share of true values is fixed: more than half and less than five sixths of
    // the rows.
    EXPECT_GT(yes, 1500);
    EXPECT_LT(yes, 2500);
}

TEST(MdbWrite, BenchmarkTablesAndMemoLength)
{
    const std::string out = scratch("bench-tables.mdb");
    const auto result = mdbwrite({"--generate-benchmark", "40", "--tables", "12", "--memo-length", "3000", out});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // The row count is per table, so 40 rows in 12 tables are reported as 480.
    EXPECT_NE(result.out.find("wrote 480 rows of 12 tables"), std::string::npos) << result.out;

    mdbread::File file(out);
    const auto names = file.userTables();
    ASSERT_EQ(names.size(), 12u);
    EXPECT_EQ(names.front(), "Benchmark01");
    EXPECT_EQ(names.back(), "Benchmark12");
    const auto first = file.read("Benchmark01");
    const auto second = file.read("Benchmark02");
    ASSERT_EQ(first.rows.size(), 40u);
    // Compares the Name of the second row in two tables.
    EXPECT_NE(first.rows[1][4].text, second.rows[1][4].text) << "each table has rows of its own";
    // A memo is either null or exactly as long as asked for, not merely at least that long.
    for (const auto &row : first.rows)
        EXPECT_TRUE(row[5].isNull || row[5].text.size() == 3000u) << row[5].text.size();

    // The first element spells out its type because the loop deduces the list's element type from
    // it; bare braces alone would give none.
    for (const std::vector<std::string> &bad : {std::vector<std::string>{"--tables", "0"}, {"--memo-length", "-5"}}) {
        std::vector<std::string> args{"--generate-benchmark", "5"};
        args.insert(args.end(), bad.begin(), bad.end());
        args.push_back(scratch("bad.mdb"));
        EXPECT_EQ(mdbwrite(args).exitCode, 1) << bad[0];
        EXPECT_FALSE(std::filesystem::exists(scratch("bad.mdb"))) << bad[0];
    }
}

// ACE: the format, and the kinds of field only ACE has, from JSON; read back through libmdb: the
// stored bytes of each kind, and the hidden tables of the complex fields.
TEST(MdbWrite, AceKindsFromJson)
{
    // The bigint is -(2^53 + 1), which a double cannot hold, so it is written as a string and
    // would come back changed if it passed through floating point. The row gives "Twice" the value
    // 3, in step with its expression for a price of 1.5.
    const std::string json = R"({
      "format": "ace17",
      "tables": [{
        "name": "Kinds",
        "columns": [
          {"name": "Big", "type": "bigint"}, {"name": "When", "type": "datetime-extended"},
          {"name": "Price", "type": "currency"},
          {"name": "Twice", "type": "currency", "expression": "[Price]*2"},
          {"name": "Files", "type": "attachment"},
          {"name": "Tags", "type": "multivalue", "values": "text"}
        ],
        "rows": [
          ["-9007199254740993", "2021-06-14 22:45:12.3456789", "1.5", "3",
           [{"name": "a.txt", "data": "aGk="}], ["red", "blue"]],
          [null, null, null, null, null, null]
        ]
      }]
    })";
    const std::string out = scratch("ace-kinds.accdb");
    const auto result = mdbwrite({describe("ace-kinds.json", json), out});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(run({"mdb-ver", out}).out, "ACE17\n");

    mdbread::File file(out);
    // The hidden tables of the complex fields must not appear among the user tables.
    EXPECT_EQ(file.userTables(), std::vector<std::string>{"Kinds"});
    const auto table = file.read("Kinds");
    ASSERT_EQ(table.rows.size(), 2u);
    const auto &r = table.rows[0];
    EXPECT_EQ(table.columns[0].type, 0x13);
    std::int64_t big = 0;
    ASSERT_EQ(r[0].raw.size(), 8u);
    // The bytes are stored lowest first, so they are joined from index 7 down to 0.
    for (int i = 7; i >= 0; --i)
        big = big << 8 | r[0].raw[std::size_t(i)];
    EXPECT_EQ(big, -9007199254740993);
    // Days from 0001-01-01 and ticks of 100 ns as text.
    EXPECT_EQ(std::string(r[1].raw.begin(), r[1].raw.end()),
              std::string("0000000000000737954:0000000819123456789:7\0", 42));
    // A calculated field: the value wrapped after 16 bytes and its length.
    std::vector<std::uint8_t> twice(r[3].raw.begin(), r[3].raw.end());
    // The size is asserted before the fixed offsets are read: the length sits at 16 to 19 and its
    // 8 bytes of value at 20 to 27.
    ASSERT_EQ(twice.size(), 31u) << r[3].text;
    EXPECT_EQ(twice[16], 8);
    // The eight bytes are wrapped as a value of their own so that rawInt can read them; 3 in
    // ten-thousandths is 30000.
    EXPECT_EQ(mdbread::rawInt({false, {}, std::vector<std::uint8_t>(twice.begin() + 20, twice.begin() + 28)}), 30000);
    // Complex fields hold the key of their rows in their hidden tables.
    EXPECT_EQ(mdbread::rawInt(r[4]), 1);
    // The second row gave null for its complex fields and still holds a key, 2.
    EXPECT_EQ(mdbread::rawInt(table.rows[1][4]), 2);
    const auto complexColumns = file.read("MSysComplexColumns");
    ASSERT_EQ(complexColumns.rows.size(), 2u);
    EXPECT_EQ(complexColumns.rows[0][0].text, "Files");
    EXPECT_EQ(complexColumns.rows[1][0].text, "Tags");

    // The same column type is accepted under ace17 above, so the refusal comes from the format
    // alone.
    const std::string bad = R"({"format": "ace12", "tables": [{"name": "T", "columns": [{"name": "B", "type": "bigint"}]}]})";
    const auto refused = mdbwrite({describe("ace-too-early.json", bad), scratch("ace-too-early.accdb")});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("later format"), std::string::npos) << refused.err;
}
