// jetwriter's files read back through libmdb's C API: every value compared with what was written.
#include "tests/support/TestPaths.h"
#include "tests/tools/MdbRead.h"
#include "tests/tools/Samples.h"
#include "tools/jetwriter/JetWriter.h"
#include "tools/jetwriter/Text.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

using namespace jetwriter;
using samples::Sample;

namespace {

std::string scratch(const std::string &name)
{
    return testpaths::scratchDir() + "/" + name;
}

std::vector<std::uint8_t> fileBytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::uint32_t le32(const std::vector<std::uint8_t> &b, std::size_t at)
{
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}
std::uint16_t le16(const std::vector<std::uint8_t> &b, std::size_t at)
{
    return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

unsigned long definitionPage(mdbread::File &file, const std::string &table)
{
    for (const auto &entry : file.catalog())
        if (entry.name == table && entry.type == kObjectTable)
            return entry.page;
    ADD_FAILURE() << "no table " << table;
    return 0;
}

// Compares one cell read by libmdb with the value written.
void expectCell(const mdbread::Cell &cell, const Value &written, Type type, const std::string &where)
{
    SCOPED_TRACE(where);
    if (type == Type::Boolean) {
        const bool yes = std::holds_alternative<bool>(written) && std::get<bool>(written);
        EXPECT_EQ(cell.text, yes ? "1" : "0");
        return;
    }
    ASSERT_EQ(cell.isNull, std::holds_alternative<std::monostate>(written));
    if (cell.isNull)
        return;
    switch (type) {
    case Type::Byte:
    case Type::Integer:
    case Type::Long:
    case Type::AutoLong:
        EXPECT_EQ(mdbread::rawInt(cell), std::get<std::int64_t>(written));
        EXPECT_EQ(cell.text, std::to_string(std::get<std::int64_t>(written)));
        break;
    case Type::Single:
        EXPECT_EQ(mdbread::rawFloat(cell), static_cast<float>(std::get<double>(written)));
        break;
    case Type::Double:
        EXPECT_EQ(mdbread::rawDouble(cell), std::get<double>(written));
        break;
    case Type::Currency:
        EXPECT_EQ(mdbread::rawInt(cell), std::get<Currency>(written).scaled);
        EXPECT_EQ(cell.text, samples::exportText(written, type));
        break;
    case Type::DateTime:
        EXPECT_EQ(mdbread::rawDouble(cell), std::get<DateTime>(written).days);
        break;
    case Type::Text:
    case Type::Memo:
        EXPECT_EQ(cell.text, std::get<std::string>(written));
        break;
    case Type::Ole:
        EXPECT_EQ(cell.raw, std::get<Bytes>(written));
        break;
    case Type::Binary:
        EXPECT_EQ(cell.raw, std::get<Bytes>(written));
        break;
    case Type::BigInt:
        EXPECT_EQ(mdbread::rawInt(cell), std::get<std::int64_t>(written));
        break;
    case Type::Boolean:
        break;
    // ACE kinds the Jet 4 samples do not have (tst_mdbwrite reads them).
    case Type::DateTimeExtended:
    case Type::Attachment:
    case Type::MultiValue:
        ADD_FAILURE() << "no sample has this type";
        break;
    }
}

void expectSample(mdbread::File &file, const Sample &sample)
{
    SCOPED_TRACE(sample.table);
    const mdbread::Table table = file.read(sample.table);
    const auto rows = samples::withAutoNumbers(sample);
    ASSERT_EQ(table.columns.size(), sample.columns.size());
    ASSERT_EQ(table.rows.size(), rows.size());
    for (std::size_t r = 0; r < rows.size(); ++r)
        for (std::size_t c = 0; c < sample.columns.size(); ++c)
            expectCell(table.rows[r][c], rows[r][c], sample.columns[c].type,
                       "row " + std::to_string(r) + ", column " + sample.columns[c].name);
}

} // namespace

// ---- values ----

TEST(JetWriterReadBack, EveryTypeWithNullsAndRangeEdges)
{
    const std::string path = scratch("every-type.mdb");
    const Sample sample = samples::everyType();
    samples::write(path, {sample});
    mdbread::File file(path);
    expectSample(file, sample);
}

TEST(JetWriterReadBack, ColumnDefinitions)
{
    const std::string path = scratch("columns.mdb");
    const Sample sample = samples::everyType();
    samples::write(path, {sample});
    mdbread::File file(path);
    const auto columns = file.read(sample.table).columns;
    struct Expected {
        const char *name;
        int type;
        int size;
        bool autoLong;
    };
    const Expected expected[] = {
        {"ID", 0x04, 4, true},       {"Flag", 0x01, 0, false},    {"Small", 0x02, 1, false},
        {"Count", 0x03, 2, false},   {"Total", 0x04, 4, false},   {"Ratio", 0x06, 4, false},
        {"Amount", 0x07, 8, false},  {"Price", 0x05, 8, false},   {"Stamp", 0x08, 8, false},
        {"Name", 0x0A, 80, false},   {"Notes", 0x0C, 0, false},   {"Picture", 0x0B, 0, false},
        {"Raw", 0x09, 16, false}};
    ASSERT_EQ(columns.size(), std::size(expected));
    for (std::size_t i = 0; i < columns.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(columns[i].name, expected[i].name);
        EXPECT_EQ(columns[i].type, expected[i].type);
        EXPECT_EQ(columns[i].size, expected[i].size);
        EXPECT_EQ(columns[i].autoLong, expected[i].autoLong);
    }
}

TEST(JetWriterReadBack, AutoIncrementNumbersAndTheLastOneInTheDefinition)
{
    const std::string path = scratch("auto.mdb");
    Database db(path);
    const int t = db.addTable("Keys", {{"ID", Type::AutoLong}, {"Tag", Type::Text}});
    for (const Value &id : {Value{}, Value{}, Value{std::int64_t{10}}, Value{}, Value{std::int64_t{5}}, Value{}})
        db.addRow(t, {id, std::string("x")});
    db.finish();

    mdbread::File file(path);
    const auto table = file.read("Keys");
    std::vector<std::int64_t> ids;
    for (const auto &row : table.rows)
        ids.push_back(mdbread::rawInt(row[0]));
    EXPECT_EQ(ids, (std::vector<std::int64_t>{1, 2, 10, 11, 5, 12}));
    // The definition keeps the last number given, so the next row Access adds gets 13.
    const auto bytes = fileBytes(path);
    EXPECT_EQ(le32(bytes, definitionPage(file, "Keys") * 4096 + 20), 12u);
}

TEST(JetWriterReadBack, RowsSpreadOverManyPagesInOrder)
{
    for (int rows : {1, 254, 255, 256, 1000, 5000}) {
        SCOPED_TRACE(rows);
        const std::string path = scratch("rows-" + std::to_string(rows) + ".mdb");
        const Sample sample = samples::manyRows("Rows", rows);
        samples::write(path, {sample});
        mdbread::File file(path);
        expectSample(file, sample);
    }
}

// Small rows: a page could take more than 255 of them, but a row pointer has one byte for the row.
TEST(JetWriterReadBack, NoPageHoldsMoreThan255Rows)
{
    const std::string path = scratch("tiny-rows.mdb");
    Database db(path);
    const int t = db.addTable("Tiny", {{"B", Type::Byte}});
    for (int i = 0; i < 1000; ++i)
        db.addRow(t, {std::int64_t{i % 256}});
    db.finish();

    mdbread::File file(path);
    const auto table = file.read("Tiny");
    ASSERT_EQ(table.rows.size(), 1000u);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(mdbread::rawInt(table.rows[static_cast<std::size_t>(i)][0]) & 0xFF, i % 256);
    const auto bytes = fileBytes(path);
    const unsigned long owner = definitionPage(file, "Tiny");
    int dataPages = 0;
    for (std::size_t p = 1; p < bytes.size() / 4096; ++p)
        if (bytes[p * 4096] == 0x01 && le32(bytes, p * 4096 + 4) == owner) {
            ++dataPages;
            EXPECT_LE(le16(bytes, p * 4096 + 12), 255);
        }
    EXPECT_EQ(dataPages, 4);
}

// A table over more than 512 pages no longer fits the map kept in the row (type 0); the map
// then points to map pages (type 1), which libmdb follows.
TEST(JetWriterReadBack, LargeTablesUseTheIndirectUsageMap)
{
    const std::string path = scratch("wide-rows.mdb");
    Sample sample;
    sample.table = "Wide";
    sample.columns = {{"N", Type::Long}, {"A", Type::Text, 255}, {"B", Type::Text, 255},
                      {"C", Type::Text, 255}, {"D", Type::Text, 255}};
    for (int i = 0; i < 1300; ++i) {
        std::string text;
        while (text.size() < 2 * 250) // 250 Greek letters: UTF-16, 500 bytes each
            text += "Ω";
        sample.rows.push_back({std::int64_t{i}, text, text, std::to_string(i), text});
    }
    samples::write(path, {sample});

    mdbread::File file(path);
    expectSample(file, sample);
    const auto bytes = fileBytes(path);
    const std::size_t tdef = definitionPage(file, "Wide") * 4096;
    const std::uint32_t used = le32(bytes, tdef + 55);
    const std::size_t mapPage = (used >> 8) * 4096;
    const std::size_t rowStart = le16(bytes, mapPage + 14 + 2 * (used & 0xFF)) & 0x1FFF;
    EXPECT_EQ(bytes[mapPage + rowStart], 0x01) << "usage map type";
}

// 255 columns: the definition no longer fits its page and continues on chained pages.
TEST(JetWriterReadBack, DefinitionOverSeveralPages)
{
    const std::string path = scratch("many-columns.mdb");
    Sample sample;
    sample.table = "Many Columns";
    std::vector<Value> row;
    for (int i = 0; i < 255; ++i) {
        const Type type = i % 3 == 0 ? Type::Memo : i % 3 == 1 ? Type::Long : Type::Text;
        sample.columns.push_back({"Column with a long name number " + std::to_string(i), type, 10});
        row.push_back(type == Type::Long ? Value{std::int64_t{i}}
                                         : Value{std::to_string(i) + (type == Type::Memo ? "m" : "t")});
    }
    sample.rows = {row, std::vector<Value>(255)};
    samples::write(path, {sample});
    mdbread::File file(path);
    expectSample(file, sample);
    const auto bytes = fileBytes(path);
    EXPECT_NE(le32(bytes, definitionPage(file, sample.table) * 4096 + 4), 0u) << "a next page";
}

TEST(JetWriterReadBack, LongValuesAtEveryStorageSize)
{
    const std::string path = scratch("long-values.mdb");
    const Sample sample = samples::longValues(200000);
    samples::write(path, {sample});
    mdbread::File file(path, 1 << 20);
    expectSample(file, sample);
}

TEST(JetWriterReadBack, UnicodeTextInBothStoredForms)
{
    const std::string path = scratch("unicode.mdb");
    const Sample sample = samples::unicodeText();
    samples::write(path, {sample});
    mdbread::File file(path);
    expectSample(file, sample);
    EXPECT_EQ(file.read(sample.table).columns[1].name, "Wert ß");
}

TEST(JetWriterReadBack, TableNamesReadersMustCopeWith)
{
    const std::vector<std::string> names = {"With Blanks", " padded ", "quote \" and 'apostrophe'",
                                            "[brackets]", "semi;colon,comma", "Ünïcödé 日本",
                                            ".", "..", "a/b", "back\\slash"};
    const std::string path = scratch("odd-names.mdb");
    Database db(path);
    for (const std::string &name : names) {
        const int t = db.addTable(name, {{"Name", Type::Text}});
        db.addRow(t, {name});
    }
    db.finish();

    mdbread::File file(path);
    EXPECT_EQ(file.userTables(), names);
    for (const std::string &name : names) {
        const auto table = file.read(name);
        ASSERT_EQ(table.rows.size(), 1u) << name;
        EXPECT_EQ(table.rows[0][0].text, name);
    }
}

TEST(JetWriterReadBack, FileWithOnlySystemTables)
{
    const std::string path = scratch("no-tables.mdb");
    Database(path).finish();
    mdbread::File file(path);
    EXPECT_TRUE(file.userTables().empty());
    std::vector<std::string> tables;
    for (const auto &entry : file.catalog())
        if (entry.type == kObjectTable) {
            tables.push_back(entry.name);
            EXPECT_NE(entry.flags & static_cast<int>(0x80000002), 0) << entry.name;
        }
    EXPECT_EQ(tables, (std::vector<std::string>{"MSysObjects", "MSysACEs", "MSysQueries",
                                                "MSysRelationships"}));
    EXPECT_TRUE(file.read("MSysQueries").rows.empty());
}

// Saved queries are catalog rows of type 5 with their rows in MSysQueries.
TEST(JetWriterReadBack, CatalogEntriesAndSystemTableRows)
{
    const std::string path = scratch("queries.mdb");
    Database db(path);
    db.addTable("Books", {{"Title", Type::Text}});
    const std::int32_t id = db.addCatalogEntry({"Cheap Books", kObjectQuery, 0, kTablesContainerId, {}, {}});
    const std::int32_t union_ = db.addCatalogEntry({"All Names", kObjectQuery, 128, kTablesContainerId, {}, {}});
    EXPECT_NE(id, union_);
    EXPECT_LT(id, 0) << "Jet numbers objects that are not tables from 0x80000000";
    const int queries = db.systemTable("MSysQueries");
    db.addRow(queries, {std::int64_t{id}, std::int64_t{0}, Value{}, Value{}, Value{}, Value{},
                        std::int64_t{0}, Value{}});
    db.addRow(queries, {std::int64_t{id}, std::int64_t{5}, Value{}, std::string("Books"), Value{},
                        Value{}, Value{}, Value{}});
    const int extra = db.addSystemTable("MSysExtra", {{"Key", Type::Text}});
    db.addRow(extra, {std::string("k")});
    db.finish();

    mdbread::File file(path);
    bool sawQuery = false, sawUnion = false;
    for (const auto &entry : file.catalog()) {
        if (entry.name == "Cheap Books") {
            sawQuery = true;
            EXPECT_EQ(entry.type, kObjectQuery);
            EXPECT_EQ(entry.flags, 0);
        }
        if (entry.name == "All Names") {
            sawUnion = true;
            EXPECT_EQ(entry.flags, 128);
        }
    }
    EXPECT_TRUE(sawQuery);
    EXPECT_TRUE(sawUnion);
    EXPECT_EQ(file.userTables(), std::vector<std::string>{"Books"});
    const auto rows = file.read("MSysQueries").rows;
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(mdbread::rawInt(rows[1][0]), id);
    EXPECT_EQ(rows[1][3].text, "Books");
    EXPECT_EQ(file.read("MSysExtra").rows.size(), 1u);
}

// ---- the header ----


// The decoding above, checked on a file Access wrote, is then applied to the writer's files.
TEST(JetWriterHeader, TheDecodingMatchesAFileAccessProtected)
{
    const std::string real = testpaths::sharedFile("jet4-password.mdb");
    if (real.empty())
        GTEST_SKIP() << "the shared test data folder is absent";
    EXPECT_EQ(mdbread::storedPassword(real), u"password");
    EXPECT_EQ(mdbread::storedPassword(testpaths::sharedFile("jet4-no-password.mdb")), u"");
}

TEST(JetWriterHeader, PasswordStoredAsJet4StoresIt)
{
    const struct {
        std::string utf8;
        std::u16string utf16;
    } cases[] = {{"", u""},
                 {"password", u"password"},
                 {"pässwörd ☃", u"pässwörd ☃"},
                 {"twenty characters!!!", u"twenty characters!!!"}};
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.utf8);
        for (const double created : {dateTime(2003, 10, 30).days, dateTime(2024, 6, 1, 23, 59, 59).days}) {
            const std::string path = scratch("password-" + std::to_string(n++) + ".mdb");
            Options options;
            options.password = c.utf8;
            options.created = DateTime{created};
            samples::write(path, {samples::manyRows("T", 3)}, options);
            EXPECT_EQ(mdbread::storedPassword(path), c.utf16);
            mdbread::File file(path); // the password hides nothing from a reader that skips it
            EXPECT_EQ(file.read("T").rows.size(), 3u);
        }
    }
}

// ---- what the writer refuses ----

TEST(JetWriterErrors, ValuesJetCannotStore)
{
    const struct {
        Column column;
        Value value;
        const char *message;
    } cases[] = {
        {{"B", Type::Byte}, std::int64_t{256}, "out of range"},
        {{"B", Type::Byte}, std::int64_t{-1}, "out of range"},
        {{"I", Type::Integer}, std::int64_t{32768}, "out of range"},
        {{"L", Type::Long}, std::int64_t{INT32_MIN} - 1, "out of range"},
        {{"A", Type::AutoLong}, std::int64_t{1} << 31, "out of range"},
        {{"L", Type::Long}, std::string("12"), "expected an integer"},
        {{"S", Type::Single}, 1e39, "out of range"},
        {{"D", Type::Double}, std::nan(""), "NaN"},
        {{"D", Type::Double}, std::string("1.5"), "expected a number"},
        {{"C", Type::Currency}, 1.5, "expected a currency"},
        {{"T", Type::DateTime}, std::string("2001-01-01"), "expected a date"},
        {{"X", Type::Text, 3}, std::string("four"), "holds 3"},
        {{"X", Type::Text, 3}, std::string("\xC3\x28"), "malformed UTF-8"},
        {{"X", Type::Text, 3}, std::int64_t{1}, "expected text"},
        {{"M", Type::Memo}, Bytes{1}, "expected text"},
        {{"O", Type::Ole}, std::string("x"), "expected bytes"},
        {{"R", Type::Binary, 2}, Bytes{1, 2, 3}, "holds 2"},
        {{"F", Type::Boolean}, std::int64_t{1}, "true or false"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        Database db(scratch("refused.mdb"));
        const int t = db.addTable("T", {c.column});
        try {
            db.addRow(t, {c.value});
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument &e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("column \"" + c.column.name + "\""), std::string::npos) << e.what();
        }
        EXPECT_EQ(db.rowCount(t), 0);
        db.discard();
    }
}

TEST(JetWriterErrors, DefinitionsJetCannotStore)
{
    const std::string path = scratch("bad-definitions.mdb");
    Database db(path);
    db.addTable("Books", {{"Title", Type::Text}});
    const auto refused = [&](const std::string &name, std::vector<Column> columns) {
        EXPECT_THROW(db.addTable(name, std::move(columns)), std::invalid_argument) << name;
    };
    refused("books", {{"X", Type::Long}});                        // names ignore case
    refused("", {{"X", Type::Long}});
    refused(std::string(65, 'n'), {{"X", Type::Long}});
    refused("No Columns", {});
    refused("Twice", {{"A", Type::Long}, {"a", Type::Text}});
    refused("Empty Column Name", {{"", Type::Long}});
    refused("Zero Length", {{"T", Type::Text, 0}});
    refused("Too Long Text", {{"T", Type::Text, 256}});
    refused("Too Many", std::vector<Column>(256, Column{"c", Type::Long}));
    EXPECT_THROW(db.addCatalogEntry({"BOOKS", kObjectQuery, 0, kTablesContainerId, {}, {}}),
                 std::invalid_argument);
    EXPECT_THROW(db.systemTable("MSysObjects"), std::invalid_argument);
    EXPECT_THROW(db.addRow(0, {}), std::invalid_argument); // the catalog is the writer's
    EXPECT_THROW(db.addRow(99, {}), std::invalid_argument);
    db.discard();

    Options tooLong;
    tooLong.password = std::string(21, 'p');
    EXPECT_THROW(Database(scratch("long-password.mdb"), tooLong), std::invalid_argument);
    EXPECT_FALSE(std::filesystem::exists(scratch("long-password.mdb")));
}

TEST(JetWriterErrors, RowTooLongForAPage)
{
    Database db(scratch("long-row.mdb"));
    std::vector<Column> columns;
    for (int i = 0; i < 9; ++i)
        columns.push_back({"T" + std::to_string(i), Type::Text, 255});
    const int t = db.addTable("Wide", columns);
    db.addRow(t, std::vector<Value>(9, std::string(255, 'x'))); // compressed: 9 x 257 bytes
    std::string greek;
    for (int k = 0; k < 255; ++k)
        greek += "Ω"; // stored as UTF-16: 9 x 510 bytes
    try {
        db.addRow(t, std::vector<Value>(9, greek));
        ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument &e) {
        EXPECT_NE(std::string(e.what()).find("at most 4080"), std::string::npos) << e.what();
    }
    EXPECT_EQ(db.rowCount(t), 1);
    db.discard();
}

// A refused row takes no auto-increment number and leaves nothing behind.
TEST(JetWriterErrors, RefusedRowLeavesTheTableAsItWas)
{
    const std::string path = scratch("refused-row.mdb");
    Database db(path);
    const int t = db.addTable("T", {{"ID", Type::AutoLong}, {"N", Type::Byte}, {"Memo", Type::Memo}});
    db.addRow(t, {Value{}, std::int64_t{1}, std::string(5000, 'a')});
    EXPECT_THROW(db.addRow(t, {Value{}, std::int64_t{300}, std::string(5000, 'b')}), std::invalid_argument);
    EXPECT_THROW(db.addRow(t, {Value{}, std::int64_t{1}}), std::invalid_argument);
    db.addRow(t, {Value{}, std::int64_t{2}, std::string(5000, 'c')});
    db.finish();

    mdbread::File file(path);
    const auto rows = file.read("T").rows;
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(mdbread::rawInt(rows[1][0]), 2);
    EXPECT_EQ(rows[1][2].text, std::string(5000, 'c'));
}

// ---- the file ----

TEST(JetWriterFile, WrittenOnlyWhenFinished)
{
    namespace fs = std::filesystem;
    const std::string path = scratch("replace.mdb");
    samples::write(path, {samples::manyRows("Old", 2)});
    const auto before = fileBytes(path);

    {
        Database db(path);
        db.addTable("New", {{"X", Type::Long}});
        db.discard();
    }
    EXPECT_EQ(fileBytes(path), before) << "a discarded database replaced the file";
    {
        Database db(path);
        db.addTable("New", {{"X", Type::Long}});
        EXPECT_EQ(fileBytes(path), before) << "the file changed before finish()";
    } // the destructor finishes
    mdbread::File file(path);
    EXPECT_EQ(file.userTables(), std::vector<std::string>{"New"});

    for (const auto &entry : fs::directory_iterator(testpaths::scratchDir()))
        EXPECT_EQ(entry.path().string().find(".tmp-"), std::string::npos)
            << "temporary file left: " << entry.path();
}

TEST(JetWriterFile, FinishedDatabaseTakesNoMore)
{
    Database db(scratch("finished.mdb"));
    const int t = db.addTable("T", {{"X", Type::Long}});
    db.finish();
    EXPECT_THROW(db.addRow(t, {std::int64_t{1}}), std::logic_error);
    EXPECT_THROW(db.addTable("U", {{"X", Type::Long}}), std::logic_error);
    EXPECT_THROW(db.finish(), std::logic_error);
    EXPECT_EQ(db.rowCount(t), 0);

    Database dropped(scratch("dropped.mdb"));
    dropped.discard();
    EXPECT_THROW(dropped.systemTable("MSysQueries"), std::logic_error);
    EXPECT_THROW(dropped.addRow(1, {}), std::logic_error);
    EXPECT_THROW(dropped.addCatalogEntry({"Q", kObjectQuery, 0, kTablesContainerId, {}, {}}), std::logic_error);
    EXPECT_FALSE(std::filesystem::exists(scratch("dropped.mdb")));
}

TEST(JetWriterFile, UnwritableFolderIsAClearError)
{
    try {
        Database db(scratch("missing-folder/x.mdb"));
        ADD_FAILURE() << "opened";
    } catch (const std::runtime_error &e) {
        EXPECT_NE(std::string(e.what()).find("missing-folder"), std::string::npos) << e.what();
    }
}

TEST(JetWriterFile, SameDescriptionSameBytes)
{
    Options options;
    options.created = dateTime(2020, 2, 29, 12, 0, 0);
    options.password = "secret";
    const std::vector<Sample> content = {samples::everyType(), samples::longValues(20000)};
    samples::write(scratch("same-1.mdb"), content, options);
    samples::write(scratch("same-2.mdb"), content, options);
    EXPECT_EQ(fileBytes(scratch("same-1.mdb")), fileBytes(scratch("same-2.mdb")));
}

// ---- building blocks ----

TEST(JetWriterText, StoredForms)
{
    const struct {
        std::u16string text;
        bool compress;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {u"", true, {}},
        {u"abc", true, {0xFF, 0xFE, 'a', 'b', 'c'}},
        {u"abc", false, {'a', 0, 'b', 0, 'c', 0}},
        {u"ab", true, {'a', 0, 'b', 0}}, // "FF FE a b" would not be shorter
        {u"é", true, {0xE9, 0}},
        {u"abcde☃", true, {0xFF, 0xFE, 'a', 'b', 'c', 'd', 'e', 0, 0x03, 0x26}},
        {u"☃abcdef", true, {0xFF, 0xFE, 0, 0x03, 0x26, 0, 'a', 'b', 'c', 'd', 'e', 'f'}},
        {u"☃☃a☃☃☃", true, {0x03, 0x26, 0x03, 0x26, 'a', 0, 0x03, 0x26, 0x03, 0x26, 0x03, 0x26}},
        {u"☃abcdefgh☃", true, {0xFF, 0xFE, 0, 0x03, 0x26, 0, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h',
                              0, 0x03, 0x26}},
        {u"aĀbcdef", true, {'a', 0, 0x00, 0x01, 'b', 0, 'c', 0, 'd', 0, 'e', 0, 'f', 0}}, // U+0100
        {u"x\U0001F600", true, {'x', 0, 0x3D, 0xD8, 0x00, 0xDE}}, // a surrogate pair ends in 00
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
        EXPECT_EQ(text::jetBytes(c.text, c.compress), c.bytes);
    }
}

TEST(JetWriterText, Utf8Decoding)
{
    EXPECT_EQ(text::fromUtf8("a\xC3\xA9\xE2\x98\x83\xF0\x9F\x98\x80", "t"), u"aé☃\U0001F600");
    for (const char *bad : {"\x80", "\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "a\xE2\x98"})
        EXPECT_THROW(text::fromUtf8(bad, "t"), std::invalid_argument) << bad;
}

TEST(JetWriterDates, DayNumbers)
{
    const struct {
        int y, mo, d, h, mi, s;
        double days;
    } cases[] = {
        {1899, 12, 30, 0, 0, 0, 0.0},         {1899, 12, 31, 0, 0, 0, 1.0},
        {1900, 1, 1, 0, 0, 0, 2.0},           {1900, 3, 1, 0, 0, 0, 61.0},
        {2000, 1, 1, 0, 0, 0, 36526.0},       {2000, 1, 1, 18, 0, 0, 36526.75},
        {1899, 12, 30, 6, 0, 0, 0.25},        {1899, 12, 29, 6, 0, 0, -1.25},
        {1899, 12, 29, 0, 0, 0, -1.0},        {1800, 1, 1, 12, 0, 0, -36522.5},
        {100, 1, 1, 0, 0, 0, -657434.0},      {9999, 12, 31, 0, 0, 0, 2958465.0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(dateTime(c.y, c.mo, c.d, c.h, c.mi, c.s).days, c.days)
            << c.y << "-" << c.mo << "-" << c.d << " " << c.h << ":" << c.mi;
    EXPECT_EQ(samples::dateText(-1.25), "1899-12-29 06:00:00");
    EXPECT_EQ(samples::dateText(dateTime(1850, 3, 4, 5, 6, 7).days), "1850-03-04 05:06:07");
    for (const auto &bad : {std::array{2023, 2, 29}, std::array{2000, 13, 1}, std::array{99, 1, 1},
                            std::array{2000, 4, 31}, std::array{10000, 1, 1}})
        EXPECT_THROW(dateTime(bad[0], bad[1], bad[2]), std::invalid_argument);
    EXPECT_THROW(dateTime(2000, 1, 1, 24, 0, 0), std::invalid_argument);
    EXPECT_NO_THROW(dateTime(2000, 2, 29));
}
