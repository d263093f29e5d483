/*
 * Writes small databases through jetwriter and damages one of them on purpose. A builder opens a
 * Database on the path, adds its tables and their rows, calls finish() and hands the path back.
 * Rows go in by the handle addTable() returned, with their values in the order of its columns.
 * withOverwrittenPage() starts from a finished numberedTables() file and changes its bytes
 * directly; overwrittenPageError() words the error for the page it reports.
 */
#include "tests/support/Fixtures.h"

#include "tools/jetwriter/JetWriter.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>

using namespace jetwriter;

namespace fixtures {

std::string numberedTables(const std::string &path, const std::vector<NumberedTable> &tables,
                           const std::string &password, Format format, jetwriter::Encryption encryption)
{
    Options options;
    options.password = password;
    options.format = format;
    options.encryption = encryption;
    options.spinCount = 1000;
    Database db(path, options);
    for (const NumberedTable &table : tables) {
        const int handle = db.addTable(table.name, {{"ID", Type::AutoLong},
                                                    {"Name", Type::Text, 50},
                                                    {"Amount", Type::Long},
                                                    {"Note", Type::Text, 100}});
        for (int i = 1; i <= table.rows; ++i) {
            // Records 3, 6, 9 and so on get an empty Value, a null; record 4 gets "note 4". The
            // empty Value in the ID place of the row leaves the number to the AutoLong column.
            Value note = i % 3 == 0 ? Value() : Value(std::string("note ") + std::to_string(i));
            db.addRow(handle, {Value(), std::string("Name ") + std::to_string(i), std::int64_t(i) * 10, note});
        }
    }
    db.finish();
    return path;
}

std::string noTables(const std::string &path)
{
    Database db(path);
    db.finish();
    return path;
}

std::string withPictures(const std::string &path)
{
    Database db(path);
    const int handle = db.addTable("Pictures", {{"ID", Type::Long}, {"Caption", Type::Text, 50}, {"Photo", Type::Ole}});
    // Photo of record i is 100 * i bytes, each of value i: record 2 holds 200 bytes of 2. Size and
    // content both tell the records apart.
    for (int i = 1; i <= 3; ++i)
        db.addRow(handle, {std::int64_t(i), std::string("Picture ") + std::to_string(i), Bytes(100 * i, std::uint8_t(i))});
    db.finish();
    return path;
}

std::string withLineBreaks(const std::string &path)
{
    Database db(path);
    const int handle = db.addTable("Notes", {{"ID", Type::Long}, {"Body", Type::Memo}});
    const char *bodies[] = {"one\r\ntwo", "plain", "a\rb\nc"};
    for (int i = 0; i < 3; ++i)
        db.addRow(handle, {std::int64_t(i + 1), std::string(bodies[i])});
    db.finish();
    return path;
}

std::string withAttachments(const std::string &path, const std::vector<Attachment> &files)
{
    Options options;
    // Attachment fields came with the ACE format; a Jet 4 file cannot hold them.
    options.format = Format::Ace12;
    Database db(path, options);
    const int handle =
        db.addTable("Documents", {{"ID", Type::Long}, {"Title", Type::Text, 50}, {"Files", Type::Attachment}});
    db.addRow(handle, {std::int64_t(1), std::string("with files"), Attachments {files}});
    db.addRow(handle, {std::int64_t(2), std::string("without"), Attachments {}});
    db.addRow(handle, {std::int64_t(3), std::string("one other"), Attachments {{{"other.txt", Bytes {'o', 't', 'h', 'e', 'r'}}}}});
    db.finish();
    return path;
}

std::string withOverwrittenPage(const std::string &path, int *page)
{
    numberedTables(path, {{"A", 3}, {"Numbers", 600}});
    std::string bytes;
    {
        // The inner block closes the input stream before the same path is opened again for
        // writing.
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    // The data pages (kind 1) by the table that owns them (bytes 4 to 7): Numbers owns most.
    constexpr std::size_t kPageSize = 4096;
    std::map<std::uint32_t, std::vector<std::size_t>> owned;
    // Page 0 is the file's header, so the search starts at page 1. Going upwards leaves each
    // table's list in ascending page order.
    for (std::size_t p = 1; p < bytes.size() / kPageSize; ++p) {
        const auto *at = reinterpret_cast<const unsigned char *>(bytes.data() + p * kPageSize);
        // The owner is a little-endian number: bytes 2C 01 00 00 give 300. The cast on the top
        // byte keeps the shift by 24 out of the sign bit of an int.
        if (at[0] == 1)
            owned[at[4] | at[5] << 8 | at[6] << 16 | std::uint32_t(at[7]) << 24].push_back(p);
    }
    const auto most = std::max_element(owned.begin(), owned.end(), [](const auto &a, const auto &b) {
        return a.second.size() < b.second.size();
    });
    // With at least three pages, the overwritten one has an intact page of the table before and
    // after it.
    if (most == owned.end() || most->second.size() < 3)
        throw std::runtime_error("fixture: Numbers has too few pages in " + path);
    const std::size_t overwritten = most->second[1];
    // The page's first byte is now 0xFF and no longer 1, so it does not pass as a data page. The
    // file keeps its length, and the other pages keep their places.
    std::fill_n(bytes.begin() + std::ptrdiff_t(overwritten * kPageSize), kPageSize, '\xff');
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    if (!out)
        throw std::runtime_error("fixture: cannot damage " + path);
    if (page)
        *page = int(overwritten);
    return path;
}

std::string overwrittenPageError(int page)
{
    // The page number counts from 0 at the start of the file, as withOverwrittenPage() stores it
    // in *page.
    return "page " + std::to_string(page) + ", which the page map of table \"Numbers\" names, is not one of its data pages.";
}

} // namespace fixtures
