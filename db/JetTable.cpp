#include "db/JetTable.h"

#include "db/JetTypes.h"

#include <glib.h> // before mdbtools.h, which includes it inside extern "C"
#include <mdbtools.h>

#include <algorithm>
#include <cstring>
#include <unordered_set>

namespace DatabaseAccess::jet {

namespace {

// A yes/no column keeps its value in the row's null mask; a decimal column has a scale.
constexpr std::uint8_t kBooleanColumn = typeInfo(JetType::Boolean).column;
constexpr std::uint8_t kDecimalColumn = typeInfo(JetType::Decimal).column;

// Where the fields of a table definition lie, by version.
struct TdefLayout {
    unsigned varColumnCount, columnCount, realIndexCount, usageMap, freeMap, realIndexStart, realIndexSize;
    unsigned columnSize, colType, colRowIndex, colVarIndex, colPrecision, colScale, colFlags, colFixedOffset,
        colLength, nameLengthSize;
};
constexpr TdefLayout kJet3 {23, 25, 31, 35, 39, 43, 8, 18, 0, 1, 3, 9, 10, 13, 14, 16, 1};
constexpr TdefLayout kJet4 {43, 45, 51, 55, 59, 63, 12, 25, 0, 5, 7, 11, 12, 15, 21, 23, 2};

// More index entries or columns than this is no table Access can make: the definition is damaged.
constexpr std::uint32_t kMaxRealIndexes = 1000;
constexpr unsigned kMaxColumns = 4096;
// Access numbers at most 255 fields, deleted ones included; libmdb keeps the number in a byte.
constexpr unsigned kMaxColumnNumber = 255;
// The catalog of objects (MSysObjects) starts on this page.
constexpr std::uint32_t kCatalogPage = 2;
// mdb_find_row() finds no row past this one; no real page holds that many.
constexpr unsigned kMaxRowsOnPage = 1000;

// The flags of a row-offset entry, and the long-value kinds.
constexpr unsigned kDeletedRow = 0x8000, kMovedRow = 0x4000, kOffsetMask = 0x1fff;
constexpr std::uint32_t kInRow = 0x80000000, kOnePage = 0x40000000, kLengthMask = 0x3fffffff;
// A long value on a chain of pages: libmdb follows it only when these bits are clear.
constexpr std::uint32_t kChainRefused = 0x30000000;

MdbHandle *mdb(LibmdbHandle *h) { return mdbHandle<MdbHandle>(h); }

unsigned rowCountOffset(const JetFile &file) { return file.jet4() ? 12 : 8; }

struct CheckedDefinition {
    std::vector<Column> columns; // in definition order; names as the engine decodes them
    unsigned varColumnCount = 0;
    std::uint32_t usageMap = 0, freeMap = 0;
};

// The definition as it is stored, every part checked to lie inside its chain of pages - the bytes
// mdb_read_columns() will walk through.
CheckedDefinition checkDefinition(const JetFile &file, std::uint32_t tdefPage, const std::string &name)
{
    std::vector<std::uint8_t> def = DefinitionBytes(file, tdefPage, name);

    const TdefLayout &L = file.jet4() ? kJet4 : kJet3;
    auto bad = [&](const char *what) { file.damaged("the definition of table \"" + name + "\" " + what); };
    auto need = [&](std::size_t off, std::size_t n) {
        if (off > def.size() || n > def.size() - off)
            bad("is cut short");
    };
    need(0, L.realIndexStart);
    CheckedDefinition d;
    d.varColumnCount = u16(&def[L.varColumnCount]);
    const unsigned columnCount = u16(&def[L.columnCount]);
    const std::uint32_t realIndexes = u32(&def[L.realIndexCount]);
    d.usageMap = u32(&def[L.usageMap]);
    d.freeMap = u32(&def[L.freeMap]);
    if (columnCount > kMaxColumns || realIndexes > kMaxRealIndexes)
        bad("holds impossible counts");

    std::size_t pos = L.realIndexStart + std::size_t(realIndexes) * L.realIndexSize;
    std::size_t namePos = pos + std::size_t(columnCount) * L.columnSize;
    need(pos, namePos - pos);
    d.columns.resize(columnCount);
    for (unsigned i = 0; i < columnCount; ++i, pos += L.columnSize) {
        Column &c = d.columns[i];
        const std::uint8_t *e = &def[pos];
        c.type = e[L.colType];
        c.rowIndex = u16(e + L.colRowIndex);
        c.varIndex = u16(e + L.colVarIndex);
        c.precision = e[L.colPrecision];
        c.scale = e[L.colScale];
        c.flags = e[L.colFlags];
        if (file.jet4()) {
            c.extFlags = e[L.colFlags + 1];
            // ACE keeps a complex field's id where other columns keep a precision or a sort order.
            if (file.ace())
                c.complexId = u32(e + L.colPrecision);
        }
        c.fixedOffset = u16(e + L.colFixedOffset);
        c.size = u16(e + L.colLength);
        if (c.rowIndex > kMaxColumnNumber)
            bad("holds impossible counts");

        need(namePos, L.nameLengthSize);
        const std::size_t nameLength = L.nameLengthSize == 2 ? u16(&def[namePos]) : def[namePos];
        namePos += L.nameLengthSize;
        need(namePos, nameLength);
        c.name = file.decodeText(&def[namePos], nameLength);
        namePos += nameLength;
    }
    return d;
}

// What a row must be for mdb_crack_row() to find its fields inside it: the column count, the
// null mask and the table of variable-field offsets (with Jet 3's jump table) all lie inside
// the row. Returns where the fields' data may lie.
struct RowLayout {
    long countSize = 0;
    long dataEnd = 0; // the null mask starts here
};

template <class Bad> RowLayout checkRow(const std::uint8_t *r, long len, bool jet4, unsigned varColumnCount, Bad &&bad)
{
    RowLayout layout;
    layout.countSize = jet4 ? 2 : 1;
    if (len < layout.countSize)
        bad();
    const unsigned rowColumns = jet4 ? u16(r) : r[0];
    const long nullSize = (rowColumns + 7) / 8;
    if (len < layout.countSize + nullSize)
        bad();
    unsigned rowVarColumns = 0;
    if (varColumnCount > 0) {
        if (jet4) {
            // Offsets of two bytes, stored backwards before the count of variable fields.
            if (len < layout.countSize + nullSize + 2)
                bad();
            rowVarColumns = u16(r + len - nullSize - 2);
            if (len - nullSize - 4 - 2 * long(rowVarColumns) < layout.countSize)
                bad();
        } else {
            // Offsets of one byte; a jump table before the count says where they pass each 256.
            if (len < layout.countSize + nullSize + 1)
                bad();
            rowVarColumns = r[len - nullSize - 1];
            const long jumps = (len - 1) / 256;
            const long colPtr = len - 1 - nullSize - jumps - 1;
            if (colPtr - long(rowVarColumns) < layout.countSize)
                bad();
        }
    }
    if (rowVarColumns > rowColumns)
        bad();
    layout.dataEnd = len - nullSize;
    return layout;
}

// Checks a page usage map before mdb_map_find_next() walks it.
void checkUsageMap(const JetFile &file, const std::uint8_t *map, std::size_t len, const std::string &table)
{
    auto bad = [&](const char *what) { file.damaged("the page map of table \"" + table + "\" " + what); };
    if (len < 1)
        bad("is empty");
    if (map[0] == 0) {
        // A bitmap of pages from a first page on. Past 2^32 the page numbers would wrap, and
        // libmdb would then return the same page for ever.
        if (len < 5)
            bad("is cut short");
        std::size_t last = len;
        while (last > 5 && map[last - 1] == 0)
            --last;
        if (last > 5 && std::uint64_t(u32(map + 1)) + std::uint64_t(last - 5) * 8 > 0x100000000ull)
            bad("is malformed");
    } else if (map[0] == 1) {
        // Pointers to pages that each hold one stretch of the bitmap: libmdb gives up the map at
        // one outside the file.
        for (std::size_t k = 0; 1 + 4 * k + 4 <= len; ++k)
            if (const std::uint32_t mapPage = u32(map + 1 + 4 * k))
                file.page(mapPage, pgUsageMap, "page map");
    } else {
        bad("is of an unknown kind");
    }
}

} // namespace

std::vector<std::uint8_t> DefinitionBytes(const JetFile &file, std::uint32_t tdefPage, const std::string &name)
{
    std::vector<std::uint8_t> def;
    std::unordered_set<std::uint32_t> seen;
    for (std::uint32_t pg = tdefPage; pg != 0;) {
        if (!seen.insert(pg).second)
            file.damaged("the definition of table \"" + name + "\" runs in a circle");
        const std::uint8_t *p = file.page(pg, pgTableDef, ("table definition of \"" + name + "\",").c_str());
        def.insert(def.end(), p + (def.empty() ? 0 : 8), p + file.pageSize());
        pg = u32(p + 4);
    }
    return def;
}

// libmdb's side of a table: a handle of its own, the definition as libmdb read it, and the
// buffers its calls fill.
struct JetTable::Libmdb {
    LibmdbPtr handle;
    LibmdbPtr longValues; // made when the first long value is read
    MdbCatalogEntry entry {};
    MdbTableDef *table = nullptr;
    MdbColumn longValueReader {}; // mdb_ole_read() keeps its place in a chain here (the catalog check)
    std::vector<MdbField> fields;
    std::vector<std::uint8_t> chunk = std::vector<std::uint8_t>(MDB_PGSIZE);

    ~Libmdb() { mdb_free_tabledef(table); }
    MdbHandle *h() const { return mdb(handle.get()); }
};

// One entry of a data page's row-offset table, as mdb_find_row() finds it.
struct JetTable::PageRow {
    RowRef ref {};
    bool found = false; // libmdb finds a range of at least one byte
    bool deleted = false;
    bool moved = false;
};

JetTable::JetTable(const JetFile &file, std::uint32_t tdefPage, std::string name)
    : file_(file), name_(std::move(name)), tdefPage_(tdefPage)
{
    const CheckedDefinition def = checkDefinition(file_, tdefPage_, name_);
    varColumnCount_ = def.varColumnCount;
    const RowRef map = locate(def.usageMap, "page map");
    checkUsageMap(file_, file_.page(map.page) + map.start, map.length, name_);
    locate(def.freeMap, "free space map"); // mdb_read_table() reads it too, and fails without it
    openLibmdb();
    checkLibmdbColumns(def.columns);
    file_.checkUnchanged(); // the definition was read from the file as it was
}

JetTable::JetTable(const JetTable &other, int)
    : file_(other.file_), name_(other.name_), tdefPage_(other.tdefPage_), columns_(other.columns_),
      varColumnCount_(other.varColumnCount_)
{
    openLibmdb(); // what libmdb reads was checked for other
    if (mdb_->table->num_cols != columns_.size())
        file_.damaged("the definition of table \"" + name_ + "\" changed while it was read");
}

JetTable::~JetTable() = default;

std::unique_ptr<JetTable> JetTable::newReader() const
{
    return std::unique_ptr<JetTable>(new JetTable(*this, 0));
}

void JetTable::openLibmdb()
{
    mdb_ = std::make_unique<Libmdb>();
    Libmdb &m = *mdb_;
    m.handle = file_.cloneLibmdb();
    // A catalog entry of the reader's own, as libmdb makes one for MSysObjects.
    m.entry.mdb = m.h();
    m.entry.object_type = MDB_TABLE;
    m.entry.table_pg = tdefPage_;
    std::snprintf(m.entry.object_name, sizeof m.entry.object_name, "%s", name_.c_str());
    m.table = mdb_read_table(&m.entry);
    if (!m.table || !mdb_read_columns(m.table))
        file_.damaged("the definition of table \"" + name_ + "\" cannot be read");
    m.fields.resize(std::max<std::size_t>(1, m.table->num_cols));
}

// The columns as libmdb read them, which must be the ones checked.
void JetTable::checkLibmdbColumns(const std::vector<Column> &checked)
{
    // Both in the order of their place in the row, as Access shows them (g_ptr_array_sort() is
    // stable too).
    std::vector<Column> ours = checked;
    std::stable_sort(ours.begin(), ours.end(), [](const Column &a, const Column &b) { return a.rowIndex < b.rowIndex; });
    const MdbTableDef &t = *mdb_->table;
    auto differs = [&] { file_.damaged("the definition of table \"" + name_ + "\" is inconsistent"); };
    if (t.num_cols != ours.size() || t.num_var_cols != varColumnCount_)
        differs();
    columns_.clear();
    for (std::size_t i = 0; i < ours.size(); ++i) {
        const MdbColumn &mc = *static_cast<const MdbColumn *>(g_ptr_array_index(t.columns, i));
        const Column &o = ours[i];
        Column c;
        // libmdb turns a character outside the Basic Multilingual Plane into "??" (it converts
        // from UCS-2) and cuts a name at 256 bytes: then the stored name is the engine's decoding.
        c.name = mc.name == o.name ? std::string(mc.name) : o.name;
        c.type = std::uint8_t(mc.col_type);
        c.rowIndex = std::uint16_t(mc.col_num);
        c.varIndex = std::uint16_t(mc.var_col_num);
        c.fixedOffset = std::uint16_t(mc.fixed_offset);
        c.size = std::uint16_t(mc.col_size);
        c.flags = std::uint8_t((mc.is_fixed ? 0x01 : 0) | (mc.is_long_auto ? 0x04 : 0));
        // libmdb 1.0 keeps a decimal's scale in col_prec and its precision in col_scale (its
        // printer of decimals takes them in that order).
        c.precision = std::uint8_t(mc.col_scale);
        c.scale = std::uint8_t(mc.col_prec);
        c.extFlags = o.extFlags; // libmdb does not keep them
        c.complexId = o.complexId;
        if (c.type != o.type || c.rowIndex != o.rowIndex || c.fixed() != o.fixed() || c.autoIncrement() != o.autoIncrement() ||
            (c.fixed() ? c.fixedOffset != o.fixedOffset : c.varIndex != o.varIndex) ||
            (c.type != kBooleanColumn && c.size != o.size) || (c.type == kDecimalColumn && c.scale != o.scale))
            differs();
        columns_.push_back(std::move(c));
    }
}

void JetTable::complete(std::size_t i, const Column &learnt)
{
    Column &c = columns_.at(i);
    c.resultType = learnt.resultType;
    c.complexKind = learnt.complexKind;
    c.complex = learnt.complex;
}

int JetTable::columnIndex(const std::string &name) const
{
    for (std::size_t i = 0; i < columns_.size(); ++i)
        if (columns_[i].name == name)
            return int(i);
    return -1;
}

const std::uint8_t *JetTable::load(std::uint32_t pg) const
{
    MdbHandle *h = mdb_->h();
    if (pg == 0 || pg >= file_.pageCount())
        file_.damaged("page " + std::to_string(pg) + " lies outside the file");
    // libmdb keeps the page it read last; reading it again would only copy it anew.
    if (h->cur_pg != pg)
        fillPage(h, pg);
    file_.checkUnchanged(); // also every row: what was copied is used only from a file that stayed
    return h->pg_buf;
}

// What mdb_read_pg() does, without its way through the fmemopen() stream (a copy into the
// stream's buffer, then another into the page buffer): a plain file's page is copied straight
// from the map. An encoded file's pages go through the stream, which decodes them.
void JetTable::fillPage(void *handle, std::uint32_t pg) const
{
    MdbHandle *h = static_cast<MdbHandle *>(handle);
    if (file_.encoded()) {
        if (mdb_read_pg(h, pg) != ssize_t(file_.pageSize()))
            file_.damaged("page " + std::to_string(pg) + " cannot be read");
        return;
    }
    std::memcpy(h->pg_buf, file_.page(pg), file_.pageSize());
    h->cur_pg = pg;
    h->cur_pos = 0;
}

// A row that a page/row number points to (a usage map, a moved row, a link of a long value),
// checked on the mapped file: a data page inside the file, a row of its row-offset table, a
// range inside the page - what mdb_find_pg_row() will then find.
RowRef JetTable::locate(std::uint32_t pageRow, const char *what) const
{
    const std::uint32_t pg = pageRow >> 8;
    const unsigned row = pageRow & 0xff;
    const std::uint8_t *page = file_.page(pg, pgData, what);
    const unsigned size = file_.pageSize();
    const unsigned rco = rowCountOffset(file_);
    const unsigned count = u16(page + rco);
    const unsigned tableEnd = rco + 2 + 2 * count;
    if (tableEnd > size || row >= count)
        file_.damaged("the row table of page " + std::to_string(pg) + " is malformed");
    const unsigned start = u16(page + rco + 2 + 2 * row) & kOffsetMask;
    const unsigned end = row == 0 ? size : (u16(page + rco + 2 * row) & kOffsetMask);
    if (start < tableEnd || start >= end || end > size)
        file_.damaged("row " + std::to_string(row) + " of page " + std::to_string(pg) + " lies outside its page");
    return RowRef {pg, std::uint16_t(start), std::uint16_t(end - start)};
}

// The first page the table's page map names after page after, checked to be one of its data
// pages, and its bytes; 0 when there is none.
std::uint32_t JetTable::nextDataPage(std::uint32_t after, const std::uint8_t *&page) const
{
    const Libmdb &m = *mdb_;
    // Jet takes a page out of the map when it frees it (the page may keep this table in its
    // header), so every page the map names is one of the table's data pages: one that lies
    // beyond the file, or is of another kind or another table's, is damage (a page overwritten,
    // a file cut short), and skipping it would lose its rows without a word.
    const auto owner = [this] { return tdefPage_ == kCatalogPage ? "its catalog of objects" : "table \"" + name_ + "\""; };
    // The map was checked: it names pages in rising order, and 0 ends it.
    const std::uint32_t pg = mdb_map_find_next(m.h(), m.table->usage_map, unsigned(m.table->map_sz), after);
    if (pg == 0)
        return 0;
    if (pg >= file_.pageCount())
        file_.damaged("page " + std::to_string(pg) + ", which the page map of " + owner() +
                      " names, lies beyond the end of the file");
    // Only the row table is read here: a plain file's page is read where the map holds it rather
    // than copied whole into libmdb's buffer (the rows are cracked from there later).
    page = file_.encoded() ? load(pg) : file_.page(pg);
    if (page[0] != pgData || u32(page + 4) != tdefPage_)
        file_.damaged("page " + std::to_string(pg) + ", which the page map of " + owner() +
                      " names, is not one of its data pages");
    return pg;
}

// The rows of a page's row table, found as mdb_find_row() finds them.
void JetTable::rowsOfPage(std::uint32_t pg, const std::uint8_t *page, std::vector<PageRow> &rows) const
{
    const unsigned size = file_.pageSize();
    const unsigned rco = rowCountOffset(file_);
    const unsigned count = u16(page + rco);
    const unsigned tableEnd = rco + 2 + 2 * count;
    if (count > kMaxRowsOnPage || tableEnd > size)
        file_.damaged("the row table of page " + std::to_string(pg) + " is malformed");
    rows.resize(count);
    for (unsigned i = 0; i < count; ++i) {
        PageRow &r = rows[i];
        const unsigned start = u16(page + rco + 2 + 2 * i);
        const unsigned offset = start & kOffsetMask;
        const unsigned next = i == 0 ? size : (u16(page + rco + 2 * i) & kOffsetMask);
        r.found = offset < size && offset < next && next <= size;
        r.deleted = start & kDeletedRow;
        r.moved = start & kMovedRow;
        r.ref = RowRef {pg, std::uint16_t(offset), std::uint16_t(r.found ? next - offset : 0)};
        // A live row must be where its table says; libmdb would skip it quietly.
        if (!r.deleted && (!r.found || r.ref.start < tableEnd))
            file_.damaged("row " + std::to_string(i) + " of page " + std::to_string(pg) + " lies outside its page");
    }
}

void JetTable::forEachRow(const std::function<void(const RowRef &)> &fn, const std::function<void()> &progress) const
{
    std::vector<RowRef> live;
    std::size_t pages = 0;
    for (std::uint32_t pg = 0;;) {
        live.clear();
        pg = liveRowsAfter(pg, live);
        if (pg == 0)
            return;
        for (const RowRef &r : live)
            fn(r); // may read other pages
        if ((++pages & 63) == 0)
            progress();
    }
}

std::uint32_t JetTable::liveRowsAfter(std::uint32_t after, std::vector<RowRef> &live) const
{
    const std::uint8_t *page = nullptr;
    const std::uint32_t pg = nextDataPage(after, page);
    if (pg == 0)
        return 0;
    std::vector<PageRow> rows;
    rowsOfPage(pg, page, rows);
    for (const PageRow &r : rows) {
        // Deleted rows are skipped here, not by libmdb: libmdb 1.0 takes the deleted flag for
        // the moved-row flag, and reads deleted rows.
        if (r.deleted)
            continue;
        if (!r.moved) {
            live.push_back(r.ref);
            continue;
        }
        // A row moved to another page leaves the page/row of its data behind.
        if (r.ref.length < 4)
            file_.damaged("a moved row on page " + std::to_string(pg) + " is cut short");
        const std::uint32_t target = u32(page + r.ref.start);
        const RowRef checked = locate(target, "moved row");
        void *buf = nullptr;
        int start = 0;
        std::size_t len = 0;
        if (mdb_find_pg_row(mdb_->h(), int(target), &buf, &start, &len) != 0 || start != checked.start ||
            len != checked.length)
            file_.damaged("a moved row on page " + std::to_string(pg) + " cannot be found");
        file_.checkUnchanged();
        live.push_back(checked);
    }
    return pg;
}

void JetTable::forEachStoredRow(const std::function<void(const RowRef &, bool deleted)> &fn) const
{
    std::vector<PageRow> rows;
    const std::uint8_t *page = nullptr;
    for (std::uint32_t pg = 0; (pg = nextDataPage(pg, page)) != 0;) {
        rowsOfPage(pg, page, rows);
        for (const PageRow &r : rows)
            if (r.found && !r.moved)
                fn(r.ref, r.deleted);
    }
}

const std::uint8_t *JetTable::rowData(const RowRef &row) const { return load(row.page) + row.start; }

bool JetTable::crack(const RowRef &row, std::vector<FieldSpan> &fields, bool lenient) const
{
    Libmdb &m = *mdb_;
    const std::uint8_t *page = load(row.page);
    auto bad = [&] {
        file_.damaged("a row of table \"" + name_ + "\" on page " + std::to_string(row.page) + " is malformed");
    };
    if (row.length == 0 || std::size_t(row.start) + row.length > file_.pageSize())
        bad();
    RowLayout layout;
    if (lenient) {
        layout.countSize = file_.jet4() ? 2 : 1;
        layout.dataEnd = row.length;
    } else {
        layout = checkRow(page + row.start, row.length, file_.jet4(), varColumnCount_, bad);
    }
    const int rowColumns = mdb_crack_row(m.table, row.start, row.length, m.fields.data());
    if (rowColumns < 0) {
        if (lenient)
            return false; // libmdb skips such a row
        bad();
    }

    fields.assign(columns_.size(), FieldSpan {});
    for (std::size_t i = 0; i < columns_.size(); ++i) {
        const Column &c = columns_[i];
        const MdbField &f = m.fields[i];
        FieldSpan &span = fields[i];
        if (c.type == kBooleanColumn && !c.calculated()) {
            // A row written before the column was added has no bit for it: libmdb then reads a
            // bit past the row's null mask. Such a row says No.
            span.null = false;
            span.boolValue = c.rowIndex < unsigned(rowColumns) && !f.is_null;
            continue;
        }
        if (f.is_null)
            continue;
        const long start = long(f.start) - row.start;
        const long size = f.siz;
        if (size < 0 || start < layout.countSize || start + size > layout.dataEnd) {
            if (!lenient)
                bad();
            span.outsideRow = true;
            continue;
        }
        span.null = false;
        span.start = std::uint16_t(start);
        span.length = std::uint16_t(size);
    }
    return true;
}

std::uint32_t JetTable::longValueLength(const std::uint8_t *field, std::size_t size)
{
    return size < 12 ? 0 : (u32(field) & kLengthMask);
}

std::string JetTable::longValue(const std::uint8_t *field, std::size_t size) const
{
    auto bad = [&](const char *what) { file_.damaged("a long value of table \"" + name_ + "\" " + what); };
    if (size < MDB_MEMO_OVERHEAD)
        bad("is cut short");
    const std::uint32_t header = u32(field);
    const std::size_t length = header & kLengthMask;
    if (header & kInRow) { // the field libmdb located holds it
        if (length > size - MDB_MEMO_OVERHEAD)
            bad("is longer than its row");
        return std::string(reinterpret_cast<const char *>(field + MDB_MEMO_OVERHEAD), length);
    }
    const bool onePage = header & kOnePage;
    if (!onePage && (header & kChainRefused))
        bad("is of an unknown kind");

    // One row of a long-value page, or a chain of them, each starting with the page/row of the
    // next. Each link is checked before libmdb reads it; everything read comes from distinct rows
    // of the file, so the value can never grow past the file's size.
    std::string out;
    // Only a chain can run in a circle; a value on one page (most memos) needs no record of it.
    std::unordered_set<std::uint32_t> seen;
    for (std::uint32_t link = u32(field + 4);;) {
        if (!onePage && !seen.insert(link).second)
            bad("runs in a circle");
        const RowRef checked = locate(link, "long value");
        const char *row = reinterpret_cast<const char *>(longValueRow(link, checked));
        if (onePage) {
            out.append(row, std::min<std::size_t>(length, checked.length));
            break;
        }
        if (checked.length < 4)
            bad("is cut short");
        out.append(row + 4, std::min<std::size_t>(checked.length - 4, length - out.size()));
        link = u32(reinterpret_cast<const std::uint8_t *>(row));
        if (link == 0 || out.size() >= length)
            break;
    }
    return out;
}

// libmdb reads a long-value page into a handle kept for long values, where it stays for the next
// value, and finds the row on it. (mdb_ole_read() would go through mdb_find_pg_row(), which copies
// three page buffers for every row it finds.)
const std::uint8_t *JetTable::longValueRow(std::uint32_t link, const RowRef &checked) const
{
    Libmdb &m = *mdb_;
    if (!m.longValues)
        m.longValues = file_.cloneLibmdb();
    MdbHandle *h = mdb(m.longValues.get());
    int start = 0;
    std::size_t len = 0;
    if (h->cur_pg != checked.page)
        fillPage(h, checked.page);
    if (mdb_find_row(h, int(link & 0xff), &start, &len) != 0 || (start & kOffsetMask) != checked.start ||
        len != checked.length)
        file_.damaged("a long value of table \"" + name_ + "\" cannot be found");
    file_.checkUnchanged();
    return h->pg_buf + checked.start;
}

std::string JetTable::longValueAsLibmdbGathersIt(const std::uint8_t *field, std::size_t size) const
{
    auto bad = [&](const char *what) { file_.damaged("a long value of table \"" + name_ + "\" " + what); };
    if (size < MDB_MEMO_OVERHEAD)
        bad("is cut short");
    const std::uint32_t header = u32(field);
    if (header & kInRow) // libmdb takes the rest of the field, whatever length the header says
        return std::string(reinterpret_cast<const char *>(field + MDB_MEMO_OVERHEAD), size - MDB_MEMO_OVERHEAD);
    const bool onePage = header & kOnePage;
    // Of any other kind libmdb reads nothing first, then follows whatever chain it followed last.
    if (!onePage && (header & kChainRefused))
        bad("is of an unknown kind");

    Libmdb &m = *mdb_;
    MdbColumn &col = m.longValueReader;
    col.bind_ptr = m.chunk.data();
    std::uint8_t head[MDB_MEMO_OVERHEAD];
    std::memcpy(head, field, sizeof head);
    // A link past the file's end libmdb cannot read: it stops there (and says so on stderr).
    auto readable = [&](std::uint32_t pageRow) { return (pageRow >> 8) <= file_.pageCount(); };
    std::uint32_t link = u32(field + 4);
    std::unordered_set<std::uint32_t> seen {link};
    std::string out;
    std::size_t n = readable(link) ? mdb_ole_read(m.h(), &col, head, m.chunk.size()) : 0;
    while (n > 0) {
        out.append(reinterpret_cast<const char *>(m.chunk.data()), n);
        if (onePage || (link = col.cur_blob_pg_row) == 0 || !readable(link))
            break;
        if (!seen.insert(link).second) // libmdb would gather for ever
            bad("runs in a circle");
        n = mdb_ole_read_next(m.h(), &col, head);
    }
    col.bind_ptr = nullptr;
    file_.checkUnchanged();
    return out;
}

} // namespace DatabaseAccess::jet
