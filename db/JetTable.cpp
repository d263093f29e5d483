#include "db/JetTable.h"

#include <algorithm>
#include <unordered_set>

namespace DatabaseAccess::jet {

namespace {

// Where the fields of a table definition lie, by version.
struct TdefLayout {
    unsigned varColumnCount, columnCount, realIndexCount, usageMap, realIndexStart, realIndexSize;
    unsigned columnSize, colType, colRowIndex, colVarIndex, colPrecision, colScale, colFlags, colFixedOffset,
        colLength, nameLengthSize;
};
constexpr TdefLayout kJet3 {23, 25, 31, 35, 43, 8, 18, 0, 1, 3, 9, 10, 13, 14, 16, 1};
constexpr TdefLayout kJet4 {43, 45, 51, 55, 63, 12, 25, 0, 5, 7, 11, 12, 15, 21, 23, 2};

// More index entries or columns than this is no table Access can make: the definition is damaged.
constexpr std::uint32_t kMaxRealIndexes = 1000;
constexpr unsigned kMaxColumns = 4096;

} // namespace

JetTable::JetTable(const JetFile &file, std::uint32_t tdefPage, std::string name)
    : file_(file), name_(std::move(name)), tdefPage_(tdefPage)
{
    readDefinition(tdefPage);
}

int JetTable::columnIndex(const std::string &name) const
{
    for (std::size_t i = 0; i < columns_.size(); ++i)
        if (columns_[i].name == name)
            return int(i);
    return -1;
}

void JetTable::readDefinition(std::uint32_t tdefPage)
{
    // A definition longer than one page continues on the pages its header chains to; each
    // continuation page brings its bytes after its own 8-byte header.
    std::vector<std::uint8_t> def;
    std::unordered_set<std::uint32_t> seen;
    for (std::uint32_t pg = tdefPage; pg != 0;) {
        if (!seen.insert(pg).second)
            file_.damaged("the definition of table \"" + name_ + "\" runs in a circle");
        const std::uint8_t *p = file_.page(pg, pgTableDef, ("table definition of \"" + name_ + "\",").c_str());
        def.insert(def.end(), p + (def.empty() ? 0 : 8), p + file_.pageSize());
        pg = u32(p + 4);
    }

    const TdefLayout &L = file_.jet4() ? kJet4 : kJet3;
    auto bad = [&](const char *what) {
        file_.damaged("the definition of table \"" + name_ + "\" " + what);
    };
    auto need = [&](std::size_t off, std::size_t n) {
        if (off > def.size() || n > def.size() - off)
            bad("is cut short");
    };
    need(0, L.realIndexStart);
    varColumnCount_ = u16(&def[L.varColumnCount]);
    const unsigned columnCount = u16(&def[L.columnCount]);
    const std::uint32_t realIndexes = u32(&def[L.realIndexCount]);
    usageMap_ = u32(&def[L.usageMap]);
    if (columnCount > kMaxColumns || realIndexes > kMaxRealIndexes)
        bad("holds impossible counts");

    std::size_t pos = L.realIndexStart + std::size_t(realIndexes) * L.realIndexSize;
    std::size_t namePos = pos + std::size_t(columnCount) * L.columnSize;
    need(pos, namePos - pos);
    columns_.resize(columnCount);
    for (unsigned i = 0; i < columnCount; ++i, pos += L.columnSize) {
        Column &c = columns_[i];
        const std::uint8_t *e = &def[pos];
        c.type = e[L.colType];
        c.rowIndex = u16(e + L.colRowIndex);
        c.varIndex = u16(e + L.colVarIndex);
        c.precision = e[L.colPrecision];
        c.scale = e[L.colScale];
        c.flags = e[L.colFlags];
        c.fixedOffset = u16(e + L.colFixedOffset);
        c.size = u16(e + L.colLength);

        need(namePos, L.nameLengthSize);
        const std::size_t nameLength = L.nameLengthSize == 2 ? u16(&def[namePos]) : def[namePos];
        namePos += L.nameLengthSize;
        need(namePos, nameLength);
        c.name = file_.decodeText(&def[namePos], nameLength);
        namePos += nameLength;
    }
    // Columns come in the order of their place in the row, as Access shows them.
    std::stable_sort(columns_.begin(), columns_.end(),
                     [](const Column &a, const Column &b) { return a.rowIndex < b.rowIndex; });
}

bool JetTable::rowRange(const std::uint8_t *page, std::uint32_t pg, unsigned row, RowRef &out, bool &overflow,
                        bool followed) const
{
    const unsigned size = file_.pageSize();
    const unsigned countOffset = file_.jet4() ? 12 : 8;
    const unsigned count = u16(page + countOffset);
    const unsigned tableEnd = countOffset + 2 + 2 * count;
    if (tableEnd > size || row >= count)
        file_.damaged("the row table of page " + std::to_string(pg) + " is malformed");
    const unsigned entry = u16(page + countOffset + 2 + 2 * row);
    // A row another row was moved to is flagged deleted: it is read through the moved row.
    if ((entry & 0x8000) && !followed)
        return false;
    overflow = entry & 0x4000;
    const unsigned start = entry & 0x1fff;
    const unsigned end = row == 0 ? size : (u16(page + countOffset + 2 * row) & 0x1fff);
    if (start < tableEnd || start >= end || end > size)
        file_.damaged("row " + std::to_string(row) + " of page " + std::to_string(pg) + " lies outside its page");
    out = RowRef {pg, std::uint16_t(start), std::uint16_t(end - start)};
    return true;
}

RowRef JetTable::locate(std::uint32_t pageRow, const char *what) const
{
    const std::uint32_t pg = pageRow >> 8;
    const std::uint8_t *page = file_.page(pg, pgData, what);
    RowRef r {};
    bool overflow = false;
    rowRange(page, pg, pageRow & 0xff, r, overflow, true);
    return r;
}

std::vector<std::uint32_t> JetTable::usageMapPages(const std::uint8_t *map, std::size_t len) const
{
    std::vector<std::uint32_t> pages;
    const std::uint32_t pageCount = file_.pageCount();
    auto addBits = [&](const std::uint8_t *bits, std::size_t n, std::uint64_t base) {
        for (std::size_t i = 0; i < n; ++i) {
            if (!bits[i])
                continue;
            for (int b = 0; b < 8; ++b) {
                const std::uint64_t pg = base + i * 8 + b;
                if ((bits[i] >> b) & 1 && pg < pageCount && pg != 0)
                    pages.push_back(std::uint32_t(pg));
            }
        }
    };
    if (len < 1)
        file_.damaged("the page map of table \"" + name_ + "\" is empty");
    if (map[0] == 0) {
        if (len < 5)
            file_.damaged("the page map of table \"" + name_ + "\" is cut short");
        addBits(map + 5, len - 5, u32(map + 1));
    } else if (map[0] == 1) {
        // An indirect map: pointers to pages that each hold one stretch of the bitmap.
        const std::size_t perPage = std::size_t(file_.pageSize() - 4) * 8;
        for (std::size_t k = 0; 1 + 4 * k + 4 <= len; ++k) {
            const std::uint32_t mapPage = u32(map + 1 + 4 * k);
            if (mapPage == 0)
                continue;
            const std::uint8_t *p = file_.page(mapPage, pgUsageMap, "page map");
            addBits(p + 4, file_.pageSize() - 4, std::uint64_t(k) * perPage);
        }
    } else {
        file_.damaged("the page map of table \"" + name_ + "\" is of an unknown kind");
    }
    return pages;
}

std::vector<std::uint32_t> JetTable::dataPages() const
{
    const RowRef map = locate(usageMap_, "page map");
    return usageMapPages(rowData(map), map.length);
}

void JetTable::crack(const RowRef &row, std::vector<FieldSpan> &fields) const
{
    const std::uint8_t *r = rowData(row);
    const long len = row.length;
    const bool jet4 = file_.jet4();
    const long countSize = jet4 ? 2 : 1;
    auto bad = [&] {
        file_.damaged("a row of table \"" + name_ + "\" on page " + std::to_string(row.page) + " is malformed");
    };
    if (len < countSize)
        bad();
    const unsigned rowColumns = jet4 ? u16(r) : r[0];
    const long nullSize = (rowColumns + 7) / 8;
    if (len < countSize + nullSize)
        bad();
    const std::uint8_t *nullMask = r + len - nullSize;

    // The offsets of the variable-length fields, stored backwards before the null mask; one
    // more entry than fields marks where the last one ends.
    thread_local std::vector<unsigned> var;
    var.clear();
    unsigned rowVarColumns = 0;
    if (varColumnCount_ > 0) {
        if (jet4) {
            if (len < countSize + nullSize + 2)
                bad();
            rowVarColumns = u16(r + len - nullSize - 2);
            if (len - nullSize - 4 - 2 * long(rowVarColumns) < countSize)
                bad();
            for (unsigned i = 0; i <= rowVarColumns; ++i)
                var.push_back(u16(r + len - nullSize - 4 - 2 * i));
        } else {
            // Jet 3 offsets are single bytes; a jump table says where they pass each 256.
            if (len < countSize + nullSize + 1)
                bad();
            rowVarColumns = r[len - nullSize - 1];
            const long rowEnd = len - 1;
            long jumps = rowEnd / 256;
            const long colPtr = rowEnd - nullSize - jumps - 1;
            if (colPtr - long(rowVarColumns) < countSize)
                bad();
            if ((colPtr - long(rowVarColumns)) / 256 < jumps)
                --jumps; // the last jump entry is a filler
            long used = 0;
            for (unsigned i = 0; i <= rowVarColumns; ++i) {
                while (used < jumps && i == r[rowEnd - nullSize - used - 1])
                    ++used;
                var.push_back(r[colPtr - i] + unsigned(used) * 256);
            }
        }
    }
    if (rowVarColumns > rowColumns)
        bad();
    const unsigned rowFixedColumns = rowColumns - rowVarColumns;
    const long dataEnd = len - nullSize;

    fields.assign(columns_.size(), FieldSpan {});
    unsigned fixedFound = 0;
    for (std::size_t i = 0; i < columns_.size(); ++i) {
        const Column &c = columns_[i];
        FieldSpan &f = fields[i];
        const bool bit = c.rowIndex < rowColumns && ((nullMask[c.rowIndex / 8] >> (c.rowIndex % 8)) & 1);
        long start = 0, size = 0;
        bool present = false;
        if (c.fixed() && fixedFound < rowFixedColumns) {
            ++fixedFound;
            start = countSize + c.fixedOffset;
            size = c.type == ctBool ? 0 : c.size;
            present = true;
        } else if (!c.fixed() && c.varIndex < rowVarColumns) {
            start = var[c.varIndex];
            size = long(var[c.varIndex + 1]) - start;
            present = true;
        }
        if (c.type == ctBool) {
            f.null = false;
            f.boolValue = bit;
            continue;
        }
        if (!present || !bit)
            continue;
        if (size < 0 || start < countSize || start + size > dataEnd)
            bad();
        f.null = false;
        f.start = std::uint16_t(start);
        f.length = std::uint16_t(size);
    }
}

std::uint32_t JetTable::longValueLength(const std::uint8_t *field, std::size_t size)
{
    return size < 12 ? 0 : (u32(field) & 0x3fffffff);
}

std::string JetTable::longValue(const std::uint8_t *field, std::size_t size) const
{
    if (size < 12)
        file_.damaged("a long value of table \"" + name_ + "\" is cut short");
    const std::uint32_t header = u32(field);
    const std::size_t length = header & 0x3fffffff;
    if (header & 0x80000000) { // stored in the row itself
        if (length > size - 12)
            file_.damaged("a long value of table \"" + name_ + "\" is longer than its row");
        return std::string(reinterpret_cast<const char *>(field + 12), length);
    }
    if (header & 0x40000000) { // one row of a long-value page
        const RowRef r = locate(u32(field + 4), "long value");
        return std::string(reinterpret_cast<const char *>(rowData(r)), std::min<std::size_t>(length, r.length));
    }
    // A chain of rows, each starting with the page/row of the next. Everything read comes
    // from distinct rows of the file, so the value can never grow past the file's size.
    std::string out;
    std::unordered_set<std::uint32_t> seen;
    for (std::uint32_t pr = u32(field + 4); pr != 0 && out.size() < length;) {
        if (!seen.insert(pr).second)
            file_.damaged("a long value of table \"" + name_ + "\" runs in a circle");
        const RowRef r = locate(pr, "long value");
        if (r.length < 4)
            file_.damaged("a long value of table \"" + name_ + "\" is cut short");
        const std::uint8_t *d = rowData(r);
        pr = u32(d);
        out.append(reinterpret_cast<const char *>(d + 4), std::min<std::size_t>(r.length - 4, length - out.size()));
    }
    return out;
}

} // namespace DatabaseAccess::jet
