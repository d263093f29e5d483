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
    // Stands on the first row. Throws when the table's definition or rows cannot be read.
    TableCursor(JetDatabase &database, TableEntry &entry);
    ~TableCursor();

    bool atEnd() const { return pos_ >= rows_->size(); }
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
    JetDatabase &database_;
    std::unique_ptr<JetTable> reader_; // a libmdb handle of its own, as every cursor has
    const std::vector<RowRef> *rows_ = nullptr;
    std::vector<std::size_t> columns_;
    std::size_t pos_ = 0;
    bool cracked_ = false;
    std::vector<FieldSpan> fields_;
    std::string ascii_; // the last text holds() read as ASCII
    void crack();
};

} // namespace DatabaseAccess::jet
