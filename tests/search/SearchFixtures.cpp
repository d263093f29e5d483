/*
 * Builds the small Jet databases that the search tests open, each written to the path it is given,
 * which is also what the builder returns. A builder opens a jetwriter::Database, adds tables and
 * rows, and calls finish() before it hands the path back. The plain and the password-protected
 * database share one routine for their tables, so the same searches find the same hits in both.
 * The damaged database is first written whole, and then one byte of the finished file is
 * overwritten, so its writer has to be finished and destroyed before that step.
 */
#include "tests/search/SearchFixtures.h"

#include "tools/jetwriter/JetWriter.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace searchfixtures {

namespace {

using jetwriter::Type;
using jetwriter::Value;

// An empty value in a row. The ID columns get it too, and the tests then expect IDs counting up
// from 1 in the order the rows are added.
constexpr std::monostate null{};

Value text(const char *s)
{
    return std::string(s);
}

Value number(std::int64_t n)
{
    return n;
}

// The window tests compare whole hit lists, status texts and counts with these tables, so a new
// row, another field or a changed order here changes what they must expect.
void writeSearchTables(jetwriter::Database &db)
{
    const int alpha = db.addTable("Alpha", {{"ID", Type::AutoLong},
                                            {"Name", Type::Text, 50},
                                            {"City", Type::Text, 50},
                                            {"Notes", Type::Memo},
                                            {"Photo", Type::Ole},
                                            {"Amount", Type::Long}});
    // Holds "rome" in two letter cases, so a search that read OLE bytes as text would list hits in
    // Photo and break the expected list.
    const jetwriter::Bytes romeBytes{'r', 'o', 'm', 'e', ' ', 'R', 'O', 'M', 'E'};
    db.addRow(alpha, {null, text("Bob"), text("Rome"), text("Bob was born in ROME.\r\nHe left."), romeBytes, number(10)});
    db.addRow(alpha, {null, text("Ann"), text("Paris"), null, romeBytes, number(20)});
    // The null Name and the null City in the next row show that a missing value is passed over
    // without ending the search.
    db.addRow(alpha, {null, null, text("Romeo Street"), text("nothing"), null, number(30)});
    db.addRow(alpha, {null, text("Ugo"), null, text("rome\tagain \\ end"), null, null});

    const int beta = db.addTable("Beta", {{"Code", Type::Text, 10}, {"Place", Type::Text, 60}, {"Rank", Type::Integer}});
    db.addRow(beta, {text("K1"), text("Paris"), number(1)});
    // Shares the key K1 with the row before it, so looking this hit up by its first field finds
    // the Paris row instead.
    db.addRow(beta, {text("K1"), text("Rome"), number(2)});
    db.addRow(beta, {text("K2"), null, number(3)});
    // Quotes, brackets, percent sign and underscore mean something in SQL text or patterns; here
    // they must match as plain characters.
    db.addRow(beta, {text("K3"), text("rome's \"quoted\" [br] 50% _x"), number(4)});

    // A lone LF and a lone CR; with the CR LF in Alpha's Notes, all three kinds of line break
    // occur.
    const int gamma = db.addTable("Gamma", {{"ID", Type::AutoLong}, {"Word", Type::Text, 50}});
    db.addRow(gamma, {null, text("brk\nLF")});
    db.addRow(gamma, {null, text("brk\rCR")});
    db.addRow(gamma, {null, text("plain")});

    std::vector<jetwriter::Column> wideColumns{{"ID", Type::AutoLong}};
    std::vector<Value> wideRow{null};
    for (int i = 1; i <= 10; ++i) {
        // Column and value are added in the same step, because a row's values are matched to the
        // columns by position. Column C5 gets the needle, the others "v1" to "v10".
        wideColumns.push_back({"C" + std::to_string(i), Type::Text, 20});
        wideRow.push_back(i == 5 ? std::string("a needle here") : "v" + std::to_string(i));
    }
    wideColumns.push_back({"Nothing", Type::Text, 20});
    wideRow.push_back(null);
    const int wide = db.addTable("Wide", wideColumns);
    db.addRow(wide, wideRow);
}

// Makes the page that holds marker (as UTF-16) something other than a data page, so that the
// engine refuses to read what is stored there.
void damagePageHolding(const std::string &path, const std::string &marker)
{
    // Reads the file in a scope of its own, so that it is closed before it is opened again for
    // writing.
    std::string bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    std::string utf16;
    // Puts a zero byte after each character, low byte first: "DA" becomes 44 00 41 00. This holds
    // for ASCII markers alone.
    for (char c : marker) {
        utf16 += c;
        utf16 += '\0';
    }
    const size_t at = bytes.find(utf16);
    if (at == std::string::npos)
        throw std::runtime_error("fixture: the long value to damage is not in " + path);
    constexpr size_t kPageSize = 4096;
    // Integer division gives the page: an offset of 10000 is on page 2, which starts at byte 8192.
    const size_t page = at / kPageSize;
    std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
    file.seekp(std::streamoff(page * kPageSize));
    // Overwrites the first byte of the page and leaves the marker and the rest of the text as they
    // were.
    file.put('\x05');
    if (!file)
        throw std::runtime_error("fixture: cannot damage " + path);
}

} // namespace

std::string searchDatabase(const std::string &path)
{
    jetwriter::Database db(path);
    writeSearchTables(db);
    db.finish();
    return path;
}

std::string otherDatabase(const std::string &path)
{
    jetwriter::Database db(path);
    const int one = db.addTable("One", {{"ID", Type::AutoLong}, {"Word", Type::Text, 20}});
    db.addRow(one, {null, text("rome")});
    const int two = db.addTable("Two", {{"Word", Type::Text, 20}});
    db.addRow(two, {text("other")});
    db.finish();
    return path;
}

std::string damagedDatabase(const std::string &path)
{
    const std::string marker = "DAMAGEDMARKER";
    {
        jetwriter::Database db(path);
        const int first = db.addTable("A_First", {{"ID", Type::AutoLong}, {"City", Type::Text, 20}});
        db.addRow(first, {null, text("Rome")});
        const int broken = db.addTable("B_Broken", {{"ID", Type::AutoLong},
                                                    {"Name", Type::Text, 20},
                                                    {"Notes", Type::Memo},
                                                    {"Extra", Type::Text, 20}});
        // Extra holds "Rome" as well, so a search that went on after the damaged Notes field would
        // show a hit too many.
        db.addRow(broken, {null, text("Rome"), text("short"), text("Rome")});
        // The table window shows the first 200 records; the damaged one lies beyond them.
        for (int i = 0; i < 250; ++i)
            db.addRow(broken, {null, text("filler"), text("short"), text("filler")});
        // Longer than fits in a row, and too long to be stored compressed: its own pages, UTF-16.
        db.addRow(broken, {null, text("Paris"), marker + std::string(3000, 'x'), text("x")});
        const int third = db.addTable("C_Third", {{"ID", Type::AutoLong}, {"City", Type::Text, 20}});
        db.addRow(third, {null, text("Rome")});
        db.finish();
    }
    damagePageHolding(path, marker);
    return path;
}

std::string namesDatabase(const std::string &path)
{
    jetwriter::Database db(path);
    // The name is "Ärger" in UTF-8. The hex escape ends before the r, which is not a hex digit.
    const int umlaut = db.addTable("\xc3\x84rger", {{"ID", Type::AutoLong}, {"Word", Type::Text, 20}});
    db.addRow(umlaut, {null, text("Rome")});
    const int plain = db.addTable("Arger", {{"ID", Type::AutoLong}, {"Word", Type::Text, 20}});
    db.addRow(plain, {null, text("rome too")});
    db.finish();
    return path;
}

std::string passwordDatabase(const std::string &path, const std::string &password)
{
    jetwriter::Options options;
    options.password = password;
    jetwriter::Database db(path, options);
    writeSearchTables(db);
    db.finish();
    return path;
}

} // namespace searchfixtures
