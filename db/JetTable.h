// JetTable: one table of a Jet file as libmdb reads it - its definition, where its rows lie and
// where their fields lie - each structure checked by the engine before libmdb reads it.
//
// libmdb 1.0 trusts much of what it reads, so first the engine checks, on the mapped file:
//  - the definition: its chain of pages lies inside the file and does not run in a circle, and
//    every column entry and name lies inside it (mdb_read_columns() follows the chain as far as
//    the counts say, however far that is);
//  - the page usage map: its kind, its size and the pages it names (with a base page number that
//    wraps past 2^32, mdb_map_find_next() returns the same page for ever; a map page outside the
//    file makes it give up the map, and the table would seem to end there), and then each page
//    it names, which must be one of the table's data pages inside the file;
//  - each data page's row-offset table, and each row before mdb_crack_row() reads it (libmdb's
//    own checks keep it inside its page buffer, not a field inside its row): a damaged row is an
//    error, never garbage;
//  - each link of a long value's chain before libmdb reads it: no circles, pages inside the file.
// Then libmdb reads: mdb_read_table() and mdb_read_columns() the definition (names, types, sizes,
// places in the row, auto-increment, scale), mdb_map_find_next() and mdb_read_pg() the data
// pages, mdb_find_row() and mdb_find_pg_row() where rows lie, mdb_crack_row() where each field
// lies, and again mdb_read_pg() and mdb_find_row() the rows of long values. JetValue decodes the
// field bytes.
//
// Two faults of libmdb 1.0 on valid files are kept away: it reads deleted rows as live ones (it
// takes the deleted flag of the row-offset table for the moved-row flag), so the engine decides
// which rows are live; and it turns a character outside the Basic Multilingual Plane into "??",
// so such a name is the engine's own decoding of it.
//
// A JetTable has one libmdb handle (one page buffer): rowData() stays valid until it reads
// another page. newReader() gives another reader of the same table with a handle of its own.
// Damage is an EDatabaseError naming the file.
#pragma once

#include "db/JetFile.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace DatabaseAccess::jet {

class ComplexField;

// What a complex field (ACE, code 0x12) holds; its values lie in a hidden table of their own.
// Values: a multi-value field (or any other list of values); VersionHistory: the earlier texts of
// an append-only memo, which Access does not list as a field.
enum class ComplexKind : std::uint8_t { None, Values, Attachments, VersionHistory };

struct Column {
    std::string name;
    std::uint8_t type = 0;         // its code in the file (the types are JetTypes.h's)
    std::uint16_t rowIndex = 0;    // bit in the row's null mask (counts deleted columns too)
    std::uint16_t varIndex = 0;    // entry in the row's variable-offset table
    std::uint16_t fixedOffset = 0; // offset of a fixed column after the column count
    std::uint16_t size = 0;
    std::uint8_t flags = 0;
    std::uint8_t extFlags = 0;     // Jet 4 and ACE: the second flags byte (0xc0: calculated)
    std::uint8_t precision = 0;
    std::uint8_t scale = 0;
    std::uint32_t complexId = 0;   // a complex field: its row of MSysComplexColumns

    // Learnt from the catalog (JetDatabase), not from the definition: a calculated field's result
    // type (the code of its ResultType property; 0 when it has none), and a complex field's kind
    // and values.
    std::uint8_t resultType = 0;
    ComplexKind complexKind = ComplexKind::None;
    std::shared_ptr<const ComplexField> complex;

    bool fixed() const { return flags & 0x01; }
    // A complex field carries this flag too; it is no counter.
    bool autoIncrement() const { return flags & 0x04; }
    // ACE: the file stores the value the field's expression computed, wrapped (JetValue).
    bool calculated() const { return extFlags & 0xc0; }
};

// Where one row's bytes lie: a page and a range inside it.
struct RowRef {
    std::uint32_t page;
    std::uint16_t start;
    std::uint16_t length;
};

// One field of a cracked row: null, or a range of the row (a boolean's value is its null bit,
// so it is never null).
struct FieldSpan {
    bool null = true;
    bool boolValue = false;
    bool outsideRow = false; // only from a lenient crack: libmdb located it past the row's data
    std::uint16_t start = 0;
    std::uint16_t length = 0;
};

class JetTable {
public:
    // Checks the table definition that starts on page tdefPage, then has libmdb read it.
    JetTable(const JetFile &file, std::uint32_t tdefPage, std::string name);
    ~JetTable();
    JetTable(const JetTable &) = delete;
    JetTable &operator=(const JetTable &) = delete;

    // Another reader of this table, with a libmdb handle (a page buffer) of its own.
    std::unique_ptr<JetTable> newReader() const;

    const std::string &name() const { return name_; }
    std::uint32_t definitionPage() const { return tdefPage_; }
    const std::vector<Column> &columns() const { return columns_; }
    // Completes column i with what the catalog says of it (the fields after Column::complexId);
    // readers made afterwards (newReader) share it.
    void complete(std::size_t i, const Column &learnt);
    int columnIndex(const std::string &name) const; // exact name, or -1

    // Calls fn(RowRef) for each live row, in storage order; a row moved to another page is
    // reported where its data lies. progress() is called now and then.
    void forEachRow(const std::function<void(const RowRef &)> &fn, const std::function<void()> &progress) const;
    // The same a page at a time: appends the live rows of the first data page after page after
    // (0: from the start) to rows and returns that page, or 0 when there is none.
    std::uint32_t liveRowsAfter(std::uint32_t after, std::vector<RowRef> &rows) const;
    // Calls fn(RowRef, deleted) for each row mdb_fetch_row() reads: every row stored on the
    // table's pages, deleted ones too, moved rows where their data lies (not where they were).
    void forEachStoredRow(const std::function<void(const RowRef &, bool deleted)> &fn) const;

    // The fields of one row, in columns() order. lenient is for a row libmdb reads although it
    // is deleted: the row is libmdb's to judge (false says libmdb skips it), and a field libmdb
    // located outside the row's data is marked, not refused.
    bool crack(const RowRef &row, std::vector<FieldSpan> &fields, bool lenient = false) const;
    // The row's bytes: valid until this table reads another page.
    const std::uint8_t *rowData(const RowRef &row) const;

    // The whole value of a memo or OLE field (its 12-byte header and what it points to).
    std::string longValue(const std::uint8_t *field, std::size_t size) const;
    // The bytes mdb_ole_read_full() gathers for such a field (no length limit, a broken link ends
    // it quietly); throws only where libmdb would loop or misread.
    std::string longValueAsLibmdbGathersIt(const std::uint8_t *field, std::size_t size) const;
    // The length an OLE/memo field says it has, without reading it.
    static std::uint32_t longValueLength(const std::uint8_t *field, std::size_t size);

    const JetFile &file() const { return file_; }

private:
    struct Libmdb;
    struct PageRow;
    JetTable(const JetTable &other, int); // newReader()

    void openLibmdb();
    void checkLibmdbColumns(const std::vector<Column> &checked);
    const std::uint8_t *load(std::uint32_t page) const;
    void fillPage(void *mdbHandle, std::uint32_t page) const;
    void rowsOfPage(std::uint32_t pg, const std::uint8_t *page, std::vector<PageRow> &rows) const;
    std::uint32_t nextDataPage(std::uint32_t after, const std::uint8_t *&page) const;
    RowRef locate(std::uint32_t pageRow, const char *what) const;
    const std::uint8_t *longValueRow(std::uint32_t link, const RowRef &checked) const;

    const JetFile &file_;
    std::string name_;
    std::uint32_t tdefPage_ = 0;
    std::vector<Column> columns_;
    unsigned varColumnCount_ = 0;
    std::unique_ptr<Libmdb> mdb_;
};

// A table definition's bytes as stored from tdefPage on: the continuation pages its header chains
// to bring their bytes after their own 8-byte headers. A chain that loops is damage.
std::vector<std::uint8_t> DefinitionBytes(const JetFile &file, std::uint32_t tdefPage, const std::string &name);

} // namespace DatabaseAccess::jet
