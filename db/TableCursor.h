// TableCursor: a whole table in storage order, read without a statement - what
// "SELECT * FROM [T]" gives through the virtual table (JetVirtualTable), value for value, without
// SQLite's steps and the copies of every value into its cells. The exports and the table window
// read most of their rows this way (TADOQuery uses it for SelectAll of a table).
#pragma once

#include "db/JetDatabase.h"
#include "db/JetTable.h"
#include "db/JetTypes.h"
#include "db/JetVirtualTable.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace DatabaseAccess::jet {

class TableCursor {
public:
    // Stands on the first row. Throws when the table's definition or rows cannot be read. Unless
    // the table's rows were listed before (JetDatabase::rows()), they are listed a page at a time
    // as the cursor reaches them: the first row is read without listing every row first, and a
    // page is listed while its bytes are still at hand.
    TableCursor(JetDatabase &database, TableEntry &entry);
    ~TableCursor();

    bool atEnd() { return !reach(pos_); }
    void next();
    // n rows on, stopping at the end.
    void skip(std::int64_t n);
    // The value of the statement's column i (statementColumns()) as SQLite would hold it
    // (statementValue()).
    Value value(std::size_t i);
    // valueHolds() of the statement's column i: an ASCII search text is looked for in a text
    // or memo of a Jet 4 file on its stored form where all of that is ASCII, without a UTF-8
    // copy.
    bool holds(std::size_t i, std::string_view needle, const NeedleReach &reach);
    // The type of the statement's column i.
    const TypeInfo &type(std::size_t i) const { return typeOfColumn(reader_->columns()[columns_.at(i)]); }

private:
    // Whether row pos exists, listing pages until it is listed or the table ends.
    bool reach(std::size_t pos)
    {
        while (pos - first_ >= rows_->size())
            if (!listPage())
                return false;
        return true;
    }
    bool listPage();
    const RowRef &row() const { return (*rows_)[pos_ - first_]; }
    void crack();

    JetDatabase &database_;
    std::unique_ptr<JetTable> reader_; // a libmdb handle of its own, as every cursor has
    // The rows at hand: the table's whole list, or those of the page last listed.
    const std::vector<RowRef> *rows_ = nullptr;
    std::vector<RowRef> listed_;
    std::size_t first_ = 0;         // the position of (*rows_)[0]
    std::uint32_t lastPage_ = 0;    // the page last listed
    bool complete_ = false;         // every row is in the list or was passed
    std::vector<std::size_t> columns_;
    std::size_t pos_ = 0;
    bool cracked_ = false;
    std::vector<FieldSpan> fields_;
    std::string ascii_; // the last text holds() read as ASCII
};

} // namespace DatabaseAccess::jet
