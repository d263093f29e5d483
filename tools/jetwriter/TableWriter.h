// One table of the database being written: its layout, its rows, its long values and, at the
// end, its definition (TDEF) pages.
#pragma once

#include "tools/jetwriter/JetWriter.h"
#include "tools/jetwriter/Pages.h"

#include <cstdint>
#include <string>
#include <vector>

namespace jetwriter {

struct ColumnLayout {
    Column column;
    std::uint8_t typeCode = 0;
    int number = 0;          // the column number, also its bit in the null mask
    bool fixed = false;
    int fixedOffset = 0;     // where its bytes start in the row's fixed area
    int fixedSize = 0;       // 0 for yes/no, which lives in the null mask
    int varIndex = 0;        // how many variable-length columns come before it
    bool compressed = false; // text kept in the compressed form where that is shorter
    bool longValue = false;  // memo or OLE
    bool calculated = false; // ACE: the value wrapped, in the variable-length area
    std::uint32_t complexId = 0; // an attachment or multi-value field: its MSysComplexColumns id
};

class TableWriter {
public:
    // `system`: a system table, whose columns Jet writes uncompressed and flagged as such.
    TableWriter(PageFile &file, std::string name, std::vector<Column> columns, bool system);

    const std::string &name() const { return name_; }
    std::uint32_t definitionPage() const { return definitionPage_; }
    std::int64_t rowCount() const { return rows_; }
    const std::vector<ColumnLayout> &columns() const { return columns_; }
    void setComplexId(std::size_t column, std::uint32_t id) { columns_.at(column).complexId = id; }
    // The table's property block (calculated fields' expressions and result types); empty when
    // it has none.
    std::vector<std::uint8_t> properties() const;

    // One value per column; an attachment or multi-value field's value is its key (an integer).
    void addRow(const std::vector<Value> &row);

    // Writes the pages still being filled, the usage maps (as rows on `maps`) and the
    // definition. Nothing can be added afterwards.
    void finish(RowSink &maps);

private:
    struct LongValueStore {
        explicit LongValueStore(PageFile &file) : rows(file, format::kLongValueOwner) {}
        RowSink rows;                     // values that fit in one long-value row
        std::vector<std::uint32_t> chains; // pages of longer values, one row each
    };

    struct EncodedRow;
    EncodedRow encode(const std::vector<Value> &row);
    void storeDeferred(EncodedRow &row);
    const std::vector<std::uint8_t> &layOut(const EncodedRow &row);
    [[noreturn]] void badValue(const ColumnLayout &column, const std::string &problem) const;
    void encodeFixed(const ColumnLayout &column, const Value &value, std::uint8_t *at);
    std::vector<std::uint8_t> calculatedBytes(const ColumnLayout &column, const Value &value);
    std::vector<std::uint8_t> variableBytes(const ColumnLayout &column, const Value &value) const;
    std::uint32_t storeLongValue(LongValueStore &store, const std::vector<std::uint8_t> &bytes);
    std::vector<std::uint8_t> definition(std::uint32_t usedMap, std::uint32_t freeMap,
                                         const std::vector<std::uint32_t> &longValueMaps) const;
    void writeDefinition(const std::vector<std::uint8_t> &definition);

    PageFile &file_;
    std::string name_;
    bool system_;
    std::vector<ColumnLayout> columns_;
    int fixedAreaSize_ = 0;
    int variableCount_ = 0;
    std::uint32_t definitionPage_;
    RowSink data_;
    std::vector<LongValueStore> longValues_; // one per column; used only by memo and OLE ones
    std::int64_t rows_ = 0;
    std::int64_t lastAutoNumber_ = 0;
    bool finished_ = false;
    std::vector<std::uint8_t> row_; // reused for every row
};

} // namespace jetwriter
