// The engine between libmdb and damaged or unusual files: each structure libmdb 1.0 would
// misread is checked first (a circle it would follow for ever, a page map it would walk for ever
// or give up, a property block it would loop on or dump on standard output), and the faults it
// has on valid files are kept away (deleted rows read as live ones, names outside the Basic
// Multilingual Plane). The damaged cases run in a child process: a regression there hangs or
// crashes that child, not the test run.
#include "tests/db/EngineFixtures.h"
#include "tests/support/TestPaths.h"

#include "db/JetDatabase.h"
#include "db/JetTable.h"
#include "db/JetValue.h"
#include "tools/jetwriter/JetWriter.h"
#include "tools/jetwriter/Properties.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include <fcntl.h>
#include <unistd.h>

using namespace DatabaseAccess;
using namespace enginetest;
using jetwriter::Bytes;

namespace {

constexpr std::uint32_t kPage = 4096; // the writer makes Jet 4 files
constexpr unsigned kRowCountOffset = 12;

// ---- bytes of a file --------------------------------------------------------------------------

void writeFile(const std::string &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

std::uint32_t get16(const std::string &b, std::size_t at) { return std::uint8_t(b[at]) | std::uint8_t(b[at + 1]) << 8; }
std::uint32_t get32(const std::string &b, std::size_t at) { return get16(b, at) | get16(b, at + 2) << 16; }
void put16(std::string &b, std::size_t at, std::uint32_t v)
{
    b[at] = char(v);
    b[at + 1] = char(v >> 8);
}
void put32(std::string &b, std::size_t at, std::uint32_t v)
{
    put16(b, at, v);
    put16(b, at + 2, v >> 16);
}

// Where row `row` of page `page` starts in the file.
std::size_t rowOffset(const std::string &file, std::uint32_t page, unsigned row, std::uint32_t pageSize = kPage,
                      unsigned rco = kRowCountOffset)
{
    return std::size_t(page) * pageSize + (get16(file, std::size_t(page) * pageSize + rco + 2 + 2 * row) & 0x1fff);
}

// The page of a table's definition, as the engine's catalog has it.
std::uint32_t definitionPage(const std::string &path, const std::string &table)
{
    jet::JetDatabase db(path, {});
    for (const jet::TableEntry &t : db.tables())
        if (t.name == table)
            return t.tdefPage;
    ADD_FAILURE() << "no table " << table;
    return 0;
}

// The data pages of the table whose definition starts on tdef.
std::vector<std::uint32_t> dataPages(const std::string &file, std::uint32_t tdef, std::uint32_t pageSize = kPage)
{
    std::vector<std::uint32_t> pages;
    for (std::uint32_t p = 1; p < file.size() / pageSize; ++p)
        if (file[std::size_t(p) * pageSize] == 1 && get32(file, std::size_t(p) * pageSize + 4) == tdef)
            pages.push_back(p);
    return pages;
}

// Where the usage map of the table whose definition starts on tdef lies in the file.
std::size_t usageMapOffset(const std::string &file, std::uint32_t tdef)
{
    const std::uint32_t pageRow = get32(file, std::size_t(tdef) * kPage + 55);
    return rowOffset(file, pageRow >> 8, pageRow & 0xff);
}

// Calls fn(file offset of the field, its length) for the field `field` of each row of `table`
// for which match(row's values) holds.
template <class Match, class Fn>
void withField(const std::string &path, std::uint32_t tdefPage, const std::string &table, const char *field,
               Match &&match, Fn &&fn)
{
    jet::JetFile jf(path);
    const jet::JetTable t(jf, tdefPage, table);
    const int column = t.columnIndex(field);
    ASSERT_GE(column, 0) << field;
    std::vector<jet::FieldSpan> fields;
    t.forEachRow(
        [&](const jet::RowRef &r) {
            t.crack(r, fields);
            if (match(t, fields, t.rowData(r)))
                fn(std::size_t(r.page) * kPage + r.start + fields[std::size_t(column)].start,
                   fields[std::size_t(column)].length);
        },
        [] {});
}

// The links of the long value whose 12-byte header lies at `header`: file offsets of their rows.
std::vector<std::size_t> chainOf(const std::string &file, std::size_t header)
{
    std::vector<std::size_t> links;
    for (std::uint32_t link = get32(file, header + 4); link != 0 && links.size() < 100;) {
        links.push_back(rowOffset(file, link >> 8, link & 0xff));
        link = get32(file, links.back());
    }
    return links;
}

// ---- running a damaged case -------------------------------------------------------------------

constexpr int kRefusedAsExpected = 10, kRefusedOtherwise = 11, kReadInFull = 12, kOtherError = 13;

// Reads everything in a child process; the case passes when it is refused with an error that
// names the damage.
void expectRefused(const std::string &path, const std::string &words)
{
    const ChildEnd end = runInChild(
        [&] {
            try {
                readEverything(path, {});
                return kReadInFull;
            } catch (const EDatabaseError &e) {
                std::fprintf(stderr, "%s\n", e.what());
                // Damaged, also when the damage is met inside a statement and SQLite passes it on.
                const bool named = std::string(e.what()).find(words) != std::string::npos;
                return named && e.reason() == EDatabaseError::Reason::Damaged ? kRefusedAsExpected : kRefusedOtherwise;
            } catch (...) {
                return kOtherError;
            }
        },
        std::chrono::seconds(60));
    EXPECT_FALSE(end.hung) << path << " hung";
    EXPECT_EQ(end.signal, 0) << path << " crashed";
    EXPECT_EQ(end.exitCode, kRefusedAsExpected)
        << path << ": expected an error of a damaged file naming \"" << words << "\"";
}

std::string scratch(const std::string &name) { return testpaths::scratchDir() + "/" + name; }

// A file with one memo long enough for a chain of pages.
std::string memoChainDb(const std::string &name)
{
    const std::string path = scratch(name);
    jetwriter::Database db(path);
    const int t = db.addTable("Notes", {{"ID", jetwriter::Type::AutoLong}, {"Memo", jetwriter::Type::Memo}});
    db.addRow(t, {jetwriter::Value(), std::string(20000, 'x')});
    db.finish();
    return path;
}

// Calls fn(file offset of the field, its length) for a field of the catalog row named `name`.
template <class Fn> void withCatalogField(const std::string &path, const std::string &name, const char *field, Fn &&fn)
{
    withField(
        path, 2, "MSysObjects", field,
        [&](const jet::JetTable &t, const std::vector<jet::FieldSpan> &fields, const std::uint8_t *row) {
            const int n = t.columnIndex("Name");
            return jet::decodeField(t, t.columns()[std::size_t(n)], row, fields[std::size_t(n)]).s == name;
        },
        fn);
}

// A file whose catalog holds a table entry (a system one, so never listed) with this property
// block: libmdb gathers and parses the block of every table entry when it reads the catalog.
// (The writer makes a query's entry, which then becomes a table's.)
std::string propertiesDb(const std::string &name, const Bytes &block)
{
    const std::string path = scratch(name);
    {
        jetwriter::Database db(path);
        const int t = db.addTable("T", {{"ID", jetwriter::Type::AutoLong}});
        db.addRow(t, {jetwriter::Value()});
        jetwriter::CatalogEntry e;
        e.name = "Props";
        e.type = jetwriter::kObjectQuery;
        e.flags = jetwriter::kSystemObjectFlags;
        e.lvProp = block;
        db.addCatalogEntry(e);
        db.finish();
    }
    std::string file = readFile(path);
    withCatalogField(path, "Props", "Type", [&](std::size_t at, std::size_t) { put16(file, at, jetwriter::kObjectTable); });
    writeFile(path, file);
    return path;
}

// ---- property blocks as mdb_kkd_to_props() reads them ------------------------------------------

void append16(Bytes &b, std::uint32_t v)
{
    b.push_back(std::uint8_t(v));
    b.push_back(std::uint8_t(v >> 8));
}
void append32(Bytes &b, std::uint32_t v)
{
    append16(b, v);
    append16(b, v >> 16);
}
Bytes operator+(Bytes a, const Bytes &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
Bytes block(const char *format, const std::vector<Bytes> &records)
{
    Bytes b(format, format + 4);
    for (const Bytes &r : records)
        b = b + r;
    return b;
}
// A length of -1 is the right one.
Bytes record(std::uint32_t type, const Bytes &body, long length = -1)
{
    Bytes r;
    append32(r, length >= 0 ? std::uint32_t(length) : std::uint32_t(6 + body.size()));
    append16(r, type);
    return r + body;
}
Bytes names(const std::vector<std::string> &list, long claimed = -1)
{
    Bytes b;
    for (const std::string &n : list) {
        append16(b, claimed >= 0 ? std::uint32_t(claimed) : std::uint32_t(2 * n.size()));
        for (char c : n)
            append16(b, std::uint8_t(c));
    }
    return b;
}
Bytes value(std::uint8_t type, const Bytes &v, long recordLength = -1)
{
    Bytes b;
    append16(b, recordLength >= 0 ? std::uint32_t(recordLength) : std::uint32_t(8 + v.size()));
    b.push_back(0);
    b.push_back(type);
    append16(b, 0); // the first name
    append16(b, std::uint32_t(v.size()));
    return b + v;
}
Bytes values(const std::vector<Bytes> &list)
{
    Bytes b;
    append16(b, 0);
    append16(b, 0);
    append16(b, 0); // no name of its own
    for (const Bytes &v : list)
        b = b + v;
    return b;
}

} // namespace

// ---- damaged structures libmdb would misread --------------------------------------------------

TEST(LibmdbHazards, LongValueChainRunningInACircleIsRefused)
{
    // libmdb's chain readers follow the next link until it is 0.
    const std::string path = memoChainDb("circle-memo.mdb");
    std::string file = readFile(path);
    withField(
        path, definitionPage(path, "Notes"), "Notes", "Memo", [](auto &&...) { return true; },
        [&](std::size_t at, std::size_t) {
            const std::vector<std::size_t> links = chainOf(file, at);
            ASSERT_GT(links.size(), 2u);
            put32(file, links[1], get32(file, at + 4)); // the second link leads back to the first
        });
    writeFile(path, file);
    expectRefused(path, "runs in a circle");
}

TEST(LibmdbHazards, CatalogPropertiesRunningInACircleAreRefused)
{
    // mdb_read_catalog() gathers the property block of each table with mdb_ole_read_full(), which
    // grows its buffer for as long as the chain goes on.
    const std::string path = propertiesDb("circle-props.mdb", block("MR2", {record(0x80, names({"A"}))}) + Bytes(9000, 0));
    std::string file = readFile(path);
    withCatalogField(path, "Props", "LvProp", [&](std::size_t at, std::size_t) {
        const std::vector<std::size_t> links = chainOf(file, at);
        ASSERT_GT(links.size(), 1u);
        put32(file, links.back(), get32(file, at + 4)); // the last link leads back to the first
    });
    writeFile(path, file);
    expectRefused(path, "runs in a circle");
}

TEST(LibmdbHazards, PropertyBlocksLibmdbWouldMisreadAreRefused)
{
    struct Case {
        const char *name;
        Bytes block;
    };
    const Bytes good = record(0x80, names({"A"}));
    const Case cases[] = {
        // mdb_kkd_to_props() dumps a block of another format on standard output.
        {"format", block("XYZ", {good})},
        // A record of length 0 and a value record of length 0: it would loop for ever.
        {"zero-record", block("MR2", {record(0x80, names({"A"}), 0)})},
        {"zero-value", block("MR2", {good, record(0, values({value(10, {'a', 0}, 0)}))})},
        // A name running past its block: read past the buffer.
        {"long-name", block("MR2", {record(0x80, names({"A"}, 200))})},
        // A number shorter than its type: read past the block.
        {"short-number", block("MR2", {good, record(0, values({value(7, {1, 2})}))})},
        // Money is read from the page buffer at the value's offset in its block, here past it.
        {"money-offset", block("MR2", {good, record(0, values({value(9, Bytes(4100, 1)), value(5, Bytes(8, 1))}))})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        expectRefused(propertiesDb(std::string("props-") + c.name + ".mdb", c.block), "properties");
    }
}

TEST(LibmdbHazards, WellFormedPropertyBlocksAreRead)
{
    jetwriter::PropertyBlock props;
    props.add("Description", std::string("a table"));
    props.add("RowHeight", std::int32_t(240));
    props.add("OrderByOn", false);
    TADOConnection c;
    openDb(c, propertiesDb("props-good.mdb", props.bytes()));
    std::vector<std::string> names;
    c.ListTables(names);
    EXPECT_EQ(names, std::vector<std::string> {"T"});
}

TEST(LibmdbHazards, MapPageOutsideTheFileIsRefused)
{
    // mdb_map_find_next() gives up an indirect map whose page cannot be read: the table would
    // seem to end there.
    const std::string path = copyToScratch(numbersDb(50), "map-outside.mdb");
    std::string file = readFile(path);
    const std::size_t map = usageMapOffset(file, definitionPage(path, "Numbers"));
    file[map] = 1;
    put32(file, map + 1, 0x00fffff0);
    writeFile(path, file);
    expectRefused(path, "lies outside the file");
}

TEST(LibmdbHazards, MapWhosePageNumbersWrapIsRefused)
{
    // Past 2^32 the page numbers wrap: mdb_map_find_next() would return page 1 for ever.
    const std::string path = copyToScratch(numbersDb(50), "map-wrap.mdb");
    std::string file = readFile(path);
    const std::size_t map = usageMapOffset(file, definitionPage(path, "Numbers"));
    put32(file, map + 1, 0xfffffff8);
    for (std::size_t i = 5; i < 5 + 16; ++i)
        file[map + i] = 0;
    file[map + 5 + 1] = 0x02; // bit 9: page 0xfffffff8 + 9, which is 1
    writeFile(path, file);
    expectRefused(path, "page map");
}

// ---- pages a page map names ---------------------------------------------------------------------

// Jet takes a freed page out of its table's map, so every page a map names holds some of the
// table's rows. A page that is not the table's data page, or lies beyond the end of the file, is
// damage: reading fails naming the table and the page, and no row is dropped without a word.
TEST(LostRows, APageTheMapNamesThatIsNotTheTablesDataPageIsDamage)
{
    const std::string good = readFile(numbersDb(600));
    const std::uint32_t tdef = definitionPage(numbersDb(600), "Numbers");
    const std::vector<std::uint32_t> pages = dataPages(good, tdef);
    ASSERT_GE(pages.size(), 3u);
    const std::uint32_t page = pages[1];
    const std::size_t at = std::size_t(page) * kPage;
    // The map is a bitmap from a first page on (the writer's kind): pages[0] is its first bit set.
    const std::size_t map = usageMapOffset(good, tdef);
    ASSERT_EQ(good[map], 0);
    const std::uint32_t firstMapped = pages.front() - get32(good, map + 1);
    const std::string notOurs = "page " + std::to_string(page) + ", which the page map of table \"Numbers\" names, is not one of its data pages";
    const struct {
        const char *name;
        std::function<void(std::string &)> damage;
        std::string words;
    } cases[] = {
        {"filled with 0xFF", [&](std::string &f) { std::fill_n(f.begin() + std::ptrdiff_t(at), kPage, '\xff'); }, notOurs},
        {"zero-filled", [&](std::string &f) { std::fill_n(f.begin() + std::ptrdiff_t(at), kPage, '\0'); }, notOurs},
        {"another table's data page", [&](std::string &f) { put32(f, at + 4, 2); }, notOurs},
        {"a page of another kind", [&](std::string &f) { f[at] = 0x04; }, notOurs},
        {"beyond the end of the file",
         [&](std::string &f) {
             // The map's pages moved past the end: its first page is then the file's page count.
             put32(f, usageMapOffset(f, tdef) + 1, std::uint32_t(f.size() / kPage) - firstMapped);
         },
         "page " + std::to_string(good.size() / kPage) + ", which the page map of table \"Numbers\" names, lies beyond the end of the file"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string file = good;
        c.damage(file);
        const std::string path = scratch(std::string("lost-rows-") + c.name + ".mdb");
        writeFile(path, file);
        expectRefused(path, c.words);
    }
}

// A file cut short (the commonest damage of all: a download that stopped) or with its catalog's
// page blanked is damaged, never a database without tables nor one with fewer rows: cut at every
// page, it lists and reads nothing in silence.
TEST(LostRows, AFileCutShortIsDamagedNeverAnEmptyDatabase)
{
    const std::string good = readFile(numbersDb(300));
    // What the engine has to say is in its errors: libmdb, which prints its own complaints,
    // must never get to a page it would complain about. Standard error is kept meanwhile.
    std::fflush(stderr);
    const std::string errPath = scratch("cut-stderr.txt");
    const int savedErr = ::dup(2);
    const int errFile = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(errFile, 0);
    ::dup2(errFile, 2);
    ::close(errFile);
    // (Under three pages there is no catalog at all, which the header check says.)
    for (std::size_t pages = 3; pages < good.size() / kPage; ++pages) {
        SCOPED_TRACE("cut after " + std::to_string(pages) + " pages");
        const std::string path = scratch("cut.mdb");
        writeFile(path, good.substr(0, pages * kPage));
        try {
            TADOConnection connection;
            openDb(connection, path);
            std::vector<std::string> names;
            connection.ListTables(names);
            ASSERT_EQ(names, std::vector<std::string> {"Numbers"});
            TADOQuery query(connection);
            query.SQL = SelectAll("Numbers");
            query.Open();
            ADD_FAILURE() << "read " << readAll(query).size() << " of 300 records";
        } catch (const EDatabaseError &e) {
            EXPECT_EQ(e.reason(), EDatabaseError::Reason::Damaged) << e.what();
            EXPECT_TRUE(std::string(e.what()).find("page") != std::string::npos) << e.what();
        }
    }
    std::fflush(stderr);
    ::dup2(savedErr, 2);
    ::close(savedErr);
    EXPECT_EQ(readFile(errPath), "");

    // The catalog's page blanked, and a real file cut before its catalog's page.
    std::string blanked = good;
    const std::uint32_t catalogPage = dataPages(good, 2).front();
    std::fill_n(blanked.begin() + std::ptrdiff_t(std::size_t(catalogPage) * kPage), kPage, '\0');
    writeFile(scratch("catalog-blanked.mdb"), blanked);
    const std::string northwind = shared("northwind.mdb");
    if (!northwind.empty())
        writeFile(scratch("northwind-cut.mdb"), readFile(northwind).substr(0, 14 * kPage));
    const struct {
        std::string path, words;
    } cases[] = {
        {scratch("catalog-blanked.mdb"), "page " + std::to_string(catalogPage) +
                                             ", which the page map of its catalog of objects names, is not one of its data pages"},
        {northwind.empty() ? "" : scratch("northwind-cut.mdb"),
         "page 14, which the page map of its catalog of objects names, lies beyond the end of the file"},
    };
    for (const auto &c : cases) {
        if (c.path.empty())
            continue; // ../shared/testdata is absent
        try {
            TADOConnection connection;
            openDb(connection, c.path);
            std::vector<std::string> names;
            connection.ListTables(names);
            ADD_FAILURE() << c.path << ": listed " << names.size() << " tables";
        } catch (const EDatabaseError &e) {
            EXPECT_EQ(e.reason(), EDatabaseError::Reason::Damaged);
            EXPECT_NE(std::string(e.what()).find(c.words), std::string::npos) << e.what();
        }
    }
}

// The same on real files: one of Northwind's Orders pages overwritten with 0xFF (28 of its 830
// records lie there), and the one data page of jet4-numeric.mdb zeroed.
TEST(LostRows, RealFilesWithAnOverwrittenPageAreDamaged)
{
    const std::string northwind = shared("northwind.mdb");
    SKIP_WITHOUT_SHARED(northwind);
    const struct {
        const char *file, *table;
        std::size_t which; // among the table's data pages
        char fill;
    } cases[] = {{"northwind.mdb", "Orders", 5, '\xff'}, {"jet4-numeric.mdb", "test", 0, '\0'}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        const std::string original = shared(c.file);
        std::string file = readFile(original);
        const std::vector<std::uint32_t> pages = dataPages(file, definitionPage(original, c.table));
        ASSERT_GT(pages.size(), c.which);
        const std::uint32_t page = pages[c.which];
        std::fill_n(file.begin() + std::ptrdiff_t(std::size_t(page) * kPage), kPage, c.fill);
        const std::string path = scratch(std::string("overwritten-") + c.file);
        writeFile(path, file);
        try {
            TADOConnection connection;
            openDb(connection, path);
            TADOQuery query(connection);
            query.SQL = SelectAll(c.table);
            query.Open();
            ADD_FAILURE() << "read " << readAll(query).size() << " records";
        } catch (const EDatabaseError &e) {
            EXPECT_EQ(e.reason(), EDatabaseError::Reason::Damaged);
            EXPECT_NE(std::string(e.what()).find("page " + std::to_string(page) + ", which the page map of table \"" +
                                                 c.table + "\" names, is not one of its data pages"),
                      std::string::npos)
                << e.what();
        }
    }
}

// ---- libmdb's faults on valid files -------------------------------------------------------------

TEST(LibmdbFaults, DeletedRowsAreNotRead)
{
    // libmdb 1.0 takes the deleted flag of the row-offset table for the moved-row flag and reads
    // deleted rows as live ones.
    struct Case {
        std::string original, table;
        std::uint32_t pageSize;
        unsigned rowCountOffset, deleted;
        std::vector<std::string> left; // the first field of the rows left
    };
    const Case cases[] = {
        {numbersDb(10), "Numbers", kPage, kRowCountOffset, 3, {"1", "2", "3", "5", "6", "7", "8", "9", "10"}},
        {shared("jet3-types.mdb"), "Table1", 2048, 8, 0, {"abcdefg"}},
    };
    for (const Case &c : cases) {
        if (c.original.empty())
            continue; // the real file is absent
        SCOPED_TRACE(c.original);
        const std::string path = copyToScratch(c.original, "deleted-row.mdb");
        std::string file = readFile(path);
        const std::vector<std::uint32_t> pages = dataPages(file, definitionPage(path, c.table), c.pageSize);
        ASSERT_EQ(pages.size(), 1u);
        const std::size_t entry = std::size_t(pages[0]) * c.pageSize + c.rowCountOffset + 2 + 2 * c.deleted;
        put16(file, entry, get16(file, entry) | 0x8000);
        writeFile(path, file);

        TADOConnection connection;
        openDb(connection, path);
        TADOQuery q(connection);
        q.SQL = SelectAll(c.table);
        q.Open();
        EXPECT_EQ(q.RecordCount(), std::int64_t(c.left.size()));
        std::vector<std::string> first;
        for (const auto &row : readAll(q))
            first.push_back(row[0]);
        EXPECT_EQ(first, c.left);
    }
}

TEST(LibmdbFaults, DeletedTablesAreNotListed)
{
    // The same fault in the catalog: libmdb lists the tables of deleted catalog rows. A deleted
    // row may hold anything; libmdb skips one it cannot make sense of, and so may the engine.
    for (const bool garbled : {false, true}) {
        SCOPED_TRACE(garbled ? "garbled" : "intact");
        const std::string path = copyToScratch(textsDb(), "deleted-table.mdb");
        std::string file = readFile(path);
        withField(
            path, 2, "MSysObjects", "Name",
            [](const jet::JetTable &t, const std::vector<jet::FieldSpan> &fields, const std::uint8_t *row) {
                const int n = t.columnIndex("Name");
                return jet::decodeField(t, t.columns()[std::size_t(n)], row, fields[std::size_t(n)]).s == "Texts";
            },
            [&](std::size_t at, std::size_t) {
                const std::size_t page = at / kPage * kPage;
                for (unsigned i = 0; i < get16(file, page + kRowCountOffset); ++i) {
                    const std::size_t entry = page + kRowCountOffset + 2 + 2 * i;
                    const std::size_t start = page + (get16(file, entry) & 0x1fff);
                    const std::size_t end = i == 0 ? page + kPage : page + (get16(file, entry - 2) & 0x1fff);
                    if (start > at || end <= at)
                        continue;
                    put16(file, entry, get16(file, entry) | 0x8000);
                    if (garbled) // 65535 variable fields, more than the row can hold
                        put16(file, end - 2 - (get16(file, start) + 7) / 8, 0xffff);
                }
            });
        writeFile(path, file);

        TADOConnection c;
        openDb(c, path);
        std::vector<std::string> names;
        c.ListTables(names);
        EXPECT_EQ(names, std::vector<std::string> {"Odd]Name \"q\""});
    }
}

TEST(LibmdbFaults, NamesOutsideTheBasicPlaneAreRead)
{
    // libmdb converts names from UCS-2, so a surrogate pair becomes "??".
    const std::string table = "Smile \xf0\x9f\x98\x80", field = "\xf0\x9d\x84\x9e clef";
    const std::string path = scratch("astral.mdb");
    {
        jetwriter::Database db(path);
        const int t = db.addTable(table, {{field, jetwriter::Type::Text, 20}});
        db.addRow(t, {std::string("\xf0\x9f\x8e\xb5 note")});
        db.finish();
    }
    TADOConnection c;
    openDb(c, path);
    std::vector<std::string> names;
    c.ListTables(names);
    EXPECT_EQ(names, std::vector<std::string> {table});
    TADOQuery q(c);
    q.SQL = SelectAll(table);
    q.Open();
    ASSERT_EQ(q.FieldCount(), 1);
    EXPECT_EQ(q.Fields(0).FieldName, field);
    EXPECT_EQ(q.FieldText(field), "\xf0\x9f\x8e\xb5 note");
}
