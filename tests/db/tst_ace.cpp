// The field kinds of ACE files (Access 2007 and later) on a writer-made file, kinds.accdb: each
// value as it was written, in its text form, ordered and found by it.
#include "tests/db/EngineFixtures.h"
#include "db/JetComplex.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <zlib.h>

using namespace DatabaseAccess;
using namespace enginetest;

namespace {

using Rows = std::vector<std::vector<std::string>>;

std::vector<std::string> ids(TADOQuery &q)
{
    std::vector<std::string> out;
    for (const auto &row : readAll(q))
        out.push_back(row.at(0));
    return out;
}

const std::string kDay = "1700-05-06 07:08:09";

} // namespace

TEST(AceKinds, EveryValueInItsTextFormAndType)
{
    TADOConnection c;
    openDb(c, aceDb());
    TADOQuery q(c);
    q.SQL = SelectAll("Kinds");
    q.Open();
    std::vector<std::string> names;
    std::vector<TFieldType> types;
    for (int i = 0; i < q.FieldCount(); ++i) {
        names.push_back(q.Fields(i).FieldName);
        types.push_back(q.Fields(i).DataType);
    }
    EXPECT_EQ(names, (std::vector<std::string> {"ID", "Big", "Stamp", "Price", "Twice", "Label", "Rich", "Notes", "Ratio",
                                                "Day", "BigCalc", "Files", "Tags", "Nums"}));
    // A calculated field is of its result type.
    EXPECT_EQ(types, (std::vector<TFieldType> {ftAutoInc, ftLargeint, ftTimeStamp, ftCurrency, ftCurrency, ftString,
                                               ftBoolean, ftMemo, ftFloat, ftDateTime, ftLargeint, ftAttachment,
                                               ftMultiValue, ftMultiValue}));
    const Rows expected = {
        {"1", "9007199254740993", "2021-06-14 22:45:12.3456789", "12.34", "24.68", "1!", "True", std::string(100, 'm'), "0.5",
         kDay, "9007199254740993", "notes.txt; photo.jpg; empty.dat", "red; gr\xc3\xbcn \xf0\x9f\x98\x80", "3; -1"},
        {"2", "", "", "", "", "2!", "False", std::string(200, 'm'), "", kDay, "", "", "", ""},
        {"3", "-9223372036854775808", "0001-01-01", "-0.0001", "-0.0002", "3!", "False", std::string(300, 'm'), "0.5", kDay,
         "-9223372036854775808", "one.txt", "", "2147483647"},
        {"4", "9007199254740992", "9999-12-31 23:59:59.9999999", "0", "0", "4!", "False", std::string(400, 'm'), "", kDay,
         "9007199254740992", "", "blue", ""},
    };
    EXPECT_EQ(readAll(q), expected);
}

TEST(AceKinds, OrderedByValueAndComplexFieldsByTheirText)
{
    TADOConnection c;
    openDb(c, aceDb());
    TADOQuery q(c);
    struct Case {
        const char *field;
        bool descending;
        std::vector<std::string> ids;
    };
    const Case cases[] = {
        // Large numbers exactly: rows 4 and 1 differ by one past what a double holds.
        {"Big", false, {"2", "3", "4", "1"}},
        {"Big", true, {"1", "4", "3", "2"}},
        {"BigCalc", false, {"2", "3", "4", "1"}},
        {"Stamp", false, {"2", "3", "1", "4"}},
        {"Stamp", true, {"4", "1", "3", "2"}},
        {"Twice", false, {"2", "3", "4", "1"}},
        {"Rich", false, {"1", "2", "3", "4"}}, // yes before no
        // No files and no values are null; the rest by their text.
        {"Files", false, {"2", "4", "1", "3"}},
        {"Tags", false, {"2", "3", "4", "1"}},
        {"Nums", true, {"1", "3", "2", "4"}},
    };
    for (const Case &k : cases) {
        q.SQL = SelectOrdered("Kinds", k.field, k.descending);
        q.Open();
        EXPECT_EQ(ids(q), k.ids) << k.field << (k.descending ? " descending" : "");
    }
}

TEST(AceKinds, FoundByTheirTextForms)
{
    TADOConnection c;
    openDb(c, aceDb());
    TADOQuery q(c);
    struct Case {
        const char *field;
        std::string text;
        std::vector<std::string> ids;
    };
    const std::vector<Case> containing = {
        {"Big", "740993", {"1"}},
        {"Stamp", "23:59:59.9999999", {"4"}},
        {"Stamp", "0001-01-01", {"3"}},
        {"Twice", "-0.0002", {"3"}},
        {"Rich", "true", {"1"}},
        {"Day", "1700-05-06", {"1", "2", "3", "4"}},
        {"Files", "PHOTO", {"1"}},
        {"Files", "; ", {"1"}},
        {"Tags", "GR\xc3\x9cN", {"1"}},
        {"Nums", "-1", {"1"}},
    };
    for (const Case &k : containing) {
        q.SQL = SelectContaining("Kinds", k.field);
        q.Parameters = {k.text};
        q.Open();
        EXPECT_EQ(ids(q), k.ids) << k.field << " containing " << k.text;
    }
    // Equal: a large number exactly, not as the double both neighbours share.
    const std::vector<Case> equal = {
        {"Big", "9007199254740992", {"4"}},
        {"Big", "9007199254740993", {"1"}},
        {"Stamp", "0001-01-01", {"3"}},
        {"Files", "one.txt", {"3"}},
        {"Tags", "blue", {"4"}},
    };
    for (const Case &k : equal) {
        q.SQL = SelectEqual("Kinds", k.field);
        q.Parameters = {k.text};
        q.Open();
        EXPECT_EQ(ids(q), k.ids) << k.field << " = " << k.text;
    }
    q.SQL = SelectEqual("Kinds", "Big");
    q.Parameters = {std::int64_t(9007199254740993)};
    q.Open();
    EXPECT_EQ(ids(q), (std::vector<std::string> {"1"}));
}

// Every format code ACE has opens; an ACE file's header is Jet 4's but for its signature and code.
TEST(AceKinds, EveryAceVersionOpens)
{
    using jetwriter::Format;
    for (Format format : {Format::Ace12, Format::Ace14, Format::Ace15, Format::Ace16, Format::Ace17}) {
        const std::string path = testpaths::scratchDir() + "/version-" + std::to_string(int(format)) + ".accdb";
        {
            jetwriter::Options options;
            options.format = format;
            jetwriter::Database db(path, options);
            const int t = db.addTable("T", {{"ID", jetwriter::Type::AutoLong}, {"Name", jetwriter::Type::Text, 10}});
            db.addRow(t, {jetwriter::Value(), std::string("one")});
            db.finish();
        }
        TADOConnection c;
        openDb(c, path);
        std::vector<std::string> names;
        c.ListTables(names);
        EXPECT_EQ(names, (std::vector<std::string> {"T"})) << path;
        TADOQuery q(c);
        q.SQL = SelectAll("T");
        q.Open();
        EXPECT_EQ(readAll(q), (Rows {{"1", "one"}})) << path;
    }
}

// The files of an attachment field in the current row of each statement shape that reads a
// table: as written, a deflated text, a stored JPEG and an empty file.
TEST(AceKinds, AttachmentFilesOfTheCurrentRow)
{
    using Files = std::vector<std::pair<std::string, std::string>>;
    const Files row1 = {{"notes.txt", "hello\n"}, {"photo.jpg", std::string(3000, '\xab')}, {"empty.dat", ""}};
    const Files row3 = {{"one.txt", "1"}};
    TADOConnection c;
    openDb(c, aceDb());
    TADOQuery q(c);
    auto files = [&] {
        Files out;
        for (const TAttachment &f : q.FieldAttachments(q.FieldIndex("Files")))
            out.emplace_back(f.FileName, f.Data);
        return out;
    };
    q.SQL = SelectAll("Kinds");
    q.Open();
    EXPECT_EQ(files(), row1);
    q.NextRow();
    EXPECT_EQ(files(), Files {});
    q.NextRow();
    EXPECT_EQ(files(), row3);
    // Big descending: rows 1, 4, 3, 2.
    q.SQL = SelectOrdered("Kinds", "Big", true);
    q.Open();
    EXPECT_EQ(files(), row1);
    q.SkipRows(2);
    ASSERT_EQ(q.FieldText(0), "3");
    EXPECT_EQ(files(), row3);
    q.SQL = SelectEqual("Kinds", "Label");
    q.Parameters = {std::string("3!")};
    q.Open();
    EXPECT_EQ(files(), row3);
    q.SQL = SelectContaining("Kinds", "Files");
    q.Parameters = {std::string("PHOTO")};
    q.Open();
    EXPECT_EQ(files(), row1);
    // Not an attachment field; a statement that is no table's rows.
    EXPECT_THROW(q.FieldAttachments(q.FieldIndex("Tags")), EDatabaseError);
    q.SQL = "SELECT [Files], [ID] FROM [Kinds]";
    q.Parameters.clear();
    q.Open();
    EXPECT_THROW(q.FieldAttachments(0), EDatabaseError);
}

// An attachment's stored data that is not what it says is damage, never more bytes than stated.
TEST(AceKinds, MalformedAttachmentDataIsRefused)
{
    const DatabaseAccess::jet::JetFile file(aceDb());
    auto le32 = [](std::uint32_t v) {
        return std::string {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
    };
    // The content: a header of 12 bytes (its length, then a 1 and an empty type), then "abc".
    const std::string content = le32(12) + le32(1) + le32(0) + "abc";
    EXPECT_EQ(DatabaseAccess::jet::attachedFile(file, le32(0) + le32(15) + content, "a"), "abc");
    std::string packed(compressBound(uLong(content.size())), '\0');
    uLongf size = uLongf(packed.size());
    ASSERT_EQ(compress(reinterpret_cast<Bytef *>(packed.data()), &size, reinterpret_cast<const Bytef *>(content.data()),
                       uLong(content.size())),
              Z_OK);
    packed.resize(size);
    EXPECT_EQ(DatabaseAccess::jet::attachedFile(file, le32(1) + le32(15) + packed, "a"), "abc");
    const std::string bad[] = {
        "",                                      // no header at all
        le32(2) + le32(15) + content,            // an unknown flag
        le32(0) + le32(99) + content,            // longer than what is stored
        le32(1) + le32(10) + packed,             // inflates past its stated length
        le32(1) + le32(15) + packed.substr(0, 6), // a deflated stream cut short
        le32(1) + le32(15) + "not deflated at all",
        le32(0) + le32(15) + le32(40) + content.substr(4), // a header longer than the content
        le32(1) + le32(0x7fffffff) + packed,     // a length no attachment has
    };
    for (const std::string &stored : bad)
        EXPECT_THROW(DatabaseAccess::jet::attachedFile(file, stored, "a"), EDatabaseError) << stored.size();
}
