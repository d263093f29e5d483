// JetTable: one table of a Jet file - its definition, where its rows lie, and their fields.
//
// Every structure is read with bounds checks against the page it lies on; chains of pages
// (table definitions, long values) are followed with cycle checks. Damage is an EDatabaseError
// naming the file.
#pragma once

#include "db/JetFile.h"

#include <cstdint>
#include <string>
#include <vector>

namespace DatabaseAccess::jet {

// Jet column types.
enum ColumnType : std::uint8_t {
    ctBool = 0x01,
    ctByte = 0x02,
    ctInt = 0x03,
    ctLong = 0x04,
    ctMoney = 0x05,
    ctFloat = 0x06,
    ctDouble = 0x07,
    ctDateTime = 0x08,
    ctBinary = 0x09,
    ctText = 0x0a,
    ctOle = 0x0b,
    ctMemo = 0x0c,
    ctRepId = 0x0f,
    ctNumeric = 0x10,
};

struct Column {
    std::string name;
    std::uint8_t type = 0;
    std::uint16_t rowIndex = 0;    // bit in the row's null mask (counts deleted columns too)
    std::uint16_t varIndex = 0;    // entry in the row's variable-offset table
    std::uint16_t fixedOffset = 0; // offset of a fixed column after the column count
    std::uint16_t size = 0;
    std::uint8_t flags = 0;
    std::uint8_t precision = 0;
    std::uint8_t scale = 0;

    bool fixed() const { return flags & 0x01; }
    bool autoIncrement() const { return flags & 0x04; }
};

// Where one row's bytes lie: a page and a range inside it.
struct RowRef {
    std::uint32_t page;
    std::uint16_t start;
    std::uint16_t length;
};

// One field of a cracked row: null, or a range of the row's page (a boolean's value is its
// null bit, so it is never null).
struct FieldSpan {
    bool null = true;
    bool boolValue = false;
    std::uint16_t start = 0;
    std::uint16_t length = 0;
};

class JetTable {
public:
    // Reads the table definition that starts on page tdefPage.
    JetTable(const JetFile &file, std::uint32_t tdefPage, std::string name);

    const std::string &name() const { return name_; }
    const std::vector<Column> &columns() const { return columns_; }
    int columnIndex(const std::string &name) const; // exact name, or -1

    // Calls fn(RowRef) for each live row, in storage order; a row moved to another page is
    // reported where its data lies. progress() is called now and then.
    template <class Fn, class Progress> void forEachRow(Fn &&fn, Progress &&progress) const
    {
        const std::vector<std::uint32_t> pages = dataPages();
        std::size_t n = 0;
        for (std::uint32_t pg : pages) {
            rowsOnPage(pg, [&](const RowRef &r) { fn(r); });
            if ((++n & 63) == 0)
                progress();
        }
    }

    // The fields of one row, in columns() order.
    void crack(const RowRef &row, std::vector<FieldSpan> &fields) const;
    const std::uint8_t *rowData(const RowRef &row) const { return file_.page(row.page) + row.start; }

    // The whole value of a memo or OLE field (its 12-byte header and what it points to).
    std::string longValue(const std::uint8_t *field, std::size_t size) const;
    // The length an OLE/memo field says it has, without reading it.
    static std::uint32_t longValueLength(const std::uint8_t *field, std::size_t size);

    const JetFile &file() const { return file_; }

private:
    void readDefinition(std::uint32_t tdefPage);
    std::vector<std::uint32_t> dataPages() const;
    std::vector<std::uint32_t> usageMapPages(const std::uint8_t *map, std::size_t len) const;
    template <class Fn> void rowsOnPage(std::uint32_t pg, Fn &&fn) const;
    // The range of row `row` on a page, or false when it is deleted (unless it is reached by
    // following a pointer); throws on damage.
    bool rowRange(const std::uint8_t *page, std::uint32_t pg, unsigned row, RowRef &out, bool &overflow,
                  bool followed = false) const;
    RowRef locate(std::uint32_t pageRow, const char *what) const;

    const JetFile &file_;
    std::string name_;
    std::uint32_t tdefPage_ = 0;
    std::vector<Column> columns_;
    unsigned varColumnCount_ = 0;
    std::uint32_t usageMap_ = 0; // page/row of the table's page usage map
};

template <class Fn> void JetTable::rowsOnPage(std::uint32_t pg, Fn &&fn) const
{
    const std::uint8_t *page = file_.page(pg);
    // A page the map names that is not one of this table's data pages holds none of its rows.
    if (page[0] != pgData || u32(page + 4) != tdefPage_)
        return;
    const unsigned countOffset = file_.jet4() ? 12 : 8;
    const unsigned count = u16(page + countOffset);
    for (unsigned i = 0; i < count; ++i) {
        RowRef r {};
        bool overflow = false;
        if (!rowRange(page, pg, i, r, overflow))
            continue;
        if (overflow) {
            if (r.length < 4)
                file_.damaged("a moved row on page " + std::to_string(pg) + " is cut short");
            r = locate(u32(file_.page(r.page) + r.start), "moved row");
        }
        fn(r);
    }
}

} // namespace DatabaseAccess::jet
