// jetwriter's files read by the mdbtools commands (mdb-tables, mdb-count, mdb-export, mdb-schema,
// mdb-ver, mdb-prop), every value compared with the description.
//
// mdb-export cannot show some values correctly, whatever file it reads: dates before 1900 or
// after about 2700, binary (not OLE) values past their first zero byte, texts longer than its
// 200,000-byte buffer, and an empty text, which it prints like a null. Those values are left out
// here and compared through libmdb's C API in tst_jetwriter.
#include "tests/support/TestPaths.h"
#include "tests/tools/Commands.h"
#include "tests/tools/Samples.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace jetwriter;
using commands::run;
using samples::Sample;

namespace {

// Handed to mdb-export through -T, so that its dates come out in the same form as the text
// samples::exportText gives for a DateTime.
const char *const kDateFormat = "%Y-%m-%d %H:%M:%S";

std::string scratch(const std::string &name)
{
    return testpaths::scratchDir() + "/" + name;
}

// Splits at each newline. A final newline adds no empty entry, so "a\nb\n" gives {a, b}, while
// "a\n\nb" keeps the blank line in the middle. Empty text gives an empty vector, which
// FileWithOnlySystemTables relies on.
std::vector<std::string> lines(const std::string &text)
{
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        out.push_back(text.substr(start, end - start));
    if (start < text.size())
        out.push_back(text.substr(start));
    return out;
}

// Puts hex digits in one case before they are compared. The lambda takes unsigned char because
// std::toupper is undefined for negative char values.
std::string upper(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::toupper(c); });
    return s;
}

// Compares one field of mdb-export's CSV with the value written.
void expectField(const commands::Field &field, const Value &written, Type type, const std::string &where)
{
    SCOPED_TRACE(where);
    const bool isNull = std::holds_alternative<std::monostate>(written);
    switch (type) {
    case Type::Single:
    case Type::Double: {
        if (isNull) {
            EXPECT_EQ(field.text, "");
            break;
        }
        // A Single is held as a double in Value too, so both types are read the same way and
        // differ only in tolerance.
        const long double expected = std::get<double>(written);
        const long double shown = std::strtold(field.text.c_str(), nullptr);
        // The tolerance is relative: for an expected 1000, a Single may be off by 1e-4 and a
        // Double by 1e-12. An expected 0 leaves no room and must be shown as exactly 0.
        const long double tolerance = type == Type::Single ? 1e-7L : 1e-15L;
        EXPECT_LE(std::fabs(shown - expected), tolerance * std::fabs(expected)) << field.text;
        break;
    }
    case Type::DateTime:
        // A null skips this range test and is still compared below. The isNull check has to come
        // first, as std::get throws on a variant that holds monostate.
        if (!isNull && (std::get<DateTime>(written).days < 0 || std::get<DateTime>(written).days > 1e6))
            break; // mdb-export's own limits
        EXPECT_EQ(field.text, samples::exportText(written, type));
        break;
    case Type::Binary: {
        if (isNull) {
            EXPECT_EQ(field.text, "");
            break;
        }
        Bytes shown = std::get<Bytes>(written); // mdb-export stops at the first zero byte
        // Bytes 01 02 00 03 become 01 02, so "0102" is expected. Without a zero byte, find returns
        // end() and nothing is erased.
        shown.erase(std::find(shown.begin(), shown.end(), 0), shown.end());
        EXPECT_EQ(upper(field.text), samples::exportText(shown, type));
        break;
    }
    case Type::Ole:
        EXPECT_EQ(upper(field.text), samples::exportText(written, type));
        EXPECT_EQ(field.quoted, !isNull) << "a null OLE value is an empty field, an empty one \"\"";
        break;
    case Type::Text:
    case Type::Memo:
        EXPECT_EQ(field.text, samples::exportText(written, type));
        // Quotes are expected only around non-empty text; a null and an empty string both come out
        // bare. The short circuit keeps std::get away from a null.
        EXPECT_EQ(field.quoted, !isNull && !std::get<std::string>(written).empty());
        break;
    default:
        EXPECT_EQ(field.text, samples::exportText(written, type));
        EXPECT_FALSE(field.quoted);
        break;
    }
}

// Exports one table and checks the header, then every field. A failed ASSERT leaves only this
// function, so a caller looping over samples goes on to the next table.
void expectExport(const std::string &path, const Sample &sample)
{
    SCOPED_TRACE(sample.table);
    // With -b hex, binary and OLE values are printed as hex digits, the form expectField compares.
    const auto result = run({"mdb-export", "-b", "hex", "-T", kDateFormat, path, sample.table});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const auto csv = commands::parseCsv(result.out);
    const auto rows = samples::withAutoNumbers(sample);
    // The extra record is the header: 1000 rows need 1001 records. This check and the width checks
    // also guard the indexing below, where data row r is csv[r + 1].
    ASSERT_EQ(csv.size(), rows.size() + 1);
    ASSERT_EQ(csv[0].size(), sample.columns.size());
    for (std::size_t c = 0; c < sample.columns.size(); ++c)
        EXPECT_EQ(csv[0][c].text, sample.columns[c].name);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        ASSERT_EQ(csv[r + 1].size(), sample.columns.size()) << "row " << r;
        for (std::size_t c = 0; c < sample.columns.size(); ++c)
            expectField(csv[r + 1][c], rows[r][c], sample.columns[c].type,
                        "row " + std::to_string(r) + ", column " + sample.columns[c].name);
    }
}

// The order matters: TablesAndCounts expects mdb-tables to list the tables in the order of this
// vector.
std::vector<Sample> content()
{
    return {samples::everyType(), samples::manyRows("Thousand Rows", 1000),
            samples::longValues(150000), samples::unicodeText()};
}

} // namespace

TEST(MdbToolsReadBack, ExportShowsEveryValue)
{
    const std::string path = scratch("export.mdb");
    const auto samples = content();
    // All samples go into one file, so each export also has to pick its table from among the
    // others.
    samples::write(path, samples);
    for (const Sample &sample : samples)
        expectExport(path, sample);
}

// mdbtools does not check database passwords: a protected file must read the same.
TEST(MdbToolsReadBack, PasswordProtectedFileExportsTheSame)
{
    const std::string path = scratch("protected.mdb");
    Options options;
    options.password = "Geheim ß";
    const Sample sample = samples::everyType();
    samples::write(path, {sample}, options);
    // mdb-export gets the same arguments as for an open file; no password is passed to it.
    expectExport(path, sample);
}

TEST(MdbToolsReadBack, TablesAndCounts)
{
    const std::string path = scratch("tables.mdb");
    const auto samples = content();
    samples::write(path, samples);

    // The -1 option prints one name per line, which keeps names with spaces whole when lines()
    // splits the output.
    const auto tables = run({"mdb-tables", "-1", path});
    ASSERT_EQ(tables.exitCode, 0) << tables.err;
    std::vector<std::string> expected;
    for (const Sample &s : samples)
        expected.push_back(s.table);
    EXPECT_EQ(lines(tables.out), expected);

    const auto withSystem = run({"mdb-tables", "-1", "-S", path});
    auto all = expected;
    // With -S the system tables are listed as well. They are expected first and in exactly this
    // order, ahead of the user tables.
    all.insert(all.begin(), {"MSysObjects", "MSysACEs", "MSysQueries", "MSysRelationships"});
    EXPECT_EQ(lines(withSystem.out), all);

    for (const Sample &s : samples) {
        const auto count = run({"mdb-count", path, s.table});
        EXPECT_EQ(count.exitCode, 0) << count.err;
        EXPECT_EQ(count.out, std::to_string(s.rows.size()) + "\n") << s.table;
    }
}

TEST(MdbToolsReadBack, TableNamesExportersMeet)
{
    const std::vector<std::string> names = {"Order Items", "quote \" and 'apostrophe'", "[brackets]",
                                            "Ünïcödé 日本", ".", "..", "a/b"};
    const std::string path = scratch("names.mdb");
    Database db(path);
    for (const std::string &name : names) {
        const int t = db.addTable(name, {{"Name", Type::Text}, {"N", Type::Long}});
        // Each table stores its own name in its single row, so the export below shows that the
        // right table was opened and that the name survives CSV quoting.
        db.addRow(t, {name, std::int64_t{1}});
    }
    // The file has to be finished before the commands open it, since db itself lives until the end
    // of the test.
    db.finish();

    EXPECT_EQ(lines(run({"mdb-tables", "-1", path}).out), names);
    for (const std::string &name : names) {
        const auto result = run({"mdb-export", path, name});
        EXPECT_EQ(result.exitCode, 0) << name << result.err;
        const auto csv = commands::parseCsv(result.out);
        // One header and one data row. The check comes before csv[1] is indexed, and a failure
        // here ends the whole test, leaving later names untried.
        ASSERT_EQ(csv.size(), 2u) << name;
        EXPECT_EQ(csv[1][0].text, name);
        EXPECT_EQ(run({"mdb-count", path, name}).out, "1\n") << name;
    }
}

TEST(MdbToolsReadBack, FileWithOnlySystemTables)
{
    const std::string path = scratch("empty.mdb");
    // No table is added before finish(), so the plain listing must be empty and only -S shows
    // names.
    Database(path).finish();
    const auto tables = run({"mdb-tables", "-1", path});
    EXPECT_EQ(tables.exitCode, 0) << tables.err;
    EXPECT_TRUE(lines(tables.out).empty()) << tables.out;
    EXPECT_EQ(lines(run({"mdb-tables", "-1", "-S", path}).out),
              (std::vector<std::string>{"MSysObjects", "MSysACEs", "MSysQueries", "MSysRelationships"}));
}

TEST(MdbToolsReadBack, SchemaVersionAndProperties)
{
    const std::string path = scratch("schema.mdb");
    const Sample sample = samples::everyType();
    samples::write(path, {sample});

    const auto schema = run({"mdb-schema", path});
    ASSERT_EQ(schema.exitCode, 0) << schema.err;
    const std::pair<const char *, const char *> columns[] = {
        {"[Flag]", "Boolean"},        {"[Small]", "Byte"},      {"[Count]", "Integer"},
        {"[Total]", "Long Integer"},  {"[Ratio]", "Single"},    {"[Amount]", "Double"},
        {"[Price]", "Currency"},      {"[Stamp]", "DateTime"},  {"[Name]", "Text (40)"},
        {"[Notes]", "Memo/Hyperlink"}, {"[Picture]", "OLE"},    {"[Raw]", "Binary"}};
    for (const auto &[name, type] : columns) {
        // The tabs on both sides make the whole bracketed name match, so "[Name]" cannot be found
        // inside a longer word.
        const auto at = schema.out.find(std::string("\t") + name + "\t");
        ASSERT_NE(at, std::string::npos) << name;
        // Cuts from the leading tab to the end of that line, so a type on another column's line
        // cannot satisfy the check below.
        const std::string line = schema.out.substr(at, schema.out.find('\n', at) - at);
        // A substring is enough because the line also holds the column name and may carry
        // punctuation. For [Name], "Text (40)" checks the declared length along with the type.
        EXPECT_NE(line.find(type), std::string::npos) << line;
    }

    EXPECT_EQ(run({"mdb-ver", path}).out, "JET4\n");
    const auto props = run({"mdb-prop", path, "MSysDb"});
    EXPECT_NE(props.out.find("AccessVersion: 08.50"), std::string::npos) << props.out << props.err;
}
