/*
 * Walks a table's rows through a reader of its own, over the row list its entry already holds or
 * over pages listed as the position reaches them. Moving changes only the position and marks the
 * current row as not yet split into fields; value() and holds() split it when first needed, once
 * per row.
 */
#include "db/TableCursor.h"

#include "db/JetTable.h"
#include "db/JetText.h"
#include "db/JetValue.h"
#include "db/JetVirtualTable.h"

namespace DatabaseAccess::jet {

TableCursor::TableCursor(JetDatabase &database, TableEntry &entry) : database_(database)
{
    JetTable &table = database.table(entry);
    table.file().checkUnchanged(true);
    reader_ = table.newReader();
    columns_ = statementColumns(*reader_);
    if (entry.rowsRead) {
        // The list is pointed to, not copied, so the entry must outlive the cursor.
        rows_ = &entry.rows;
        complete_ = true;
    } else {
        rows_ = &listed_;
    }
}

TableCursor::~TableCursor() = default;

// The next page's rows replace the page's before, which the cursor has passed.
bool TableCursor::listPage()
{
    if (complete_)
        return false;
    // Positions count from the table's first row: after a first page of 40 rows, the next page
    // starts at position 40.
    first_ += listed_.size();
    listed_.clear();
    lastPage_ = reader_->liveRowsAfter(lastPage_, listed_);
    complete_ = lastPage_ == 0;
    database_.progress.tick(); // a skip may list many pages
    return !complete_;
}

void TableCursor::next()
{
    if (atEnd())
        return;
    ++pos_;
    cracked_ = false;
    database_.progress.tick();
}

void TableCursor::skip(std::int64_t n)
{
    if (n <= 0)
        return;
    pos_ += std::size_t(n);
    cracked_ = false;
    // Past the end, the position comes back to just after the last row: in a table of 10 rows, 8
    // plus 5 gives 13, then 10.
    if (!reach(pos_))
        pos_ = first_ + rows_->size();
}

void TableCursor::crack()
{
    if (!cracked_) {
        reader_->crack(row(), fields_);
        cracked_ = true;
    }
}

Value TableCursor::value(std::size_t i)
{
    crack();
    const std::size_t column = columns_.at(i);
    return statementValue(decodeField(*reader_, reader_->columns()[column], reader_->rowData(row()), fields_[column]));
}

bool TableCursor::holds(std::size_t i, std::string_view needle, const NeedleReach &reach)
{
    const TypeInfo &t = type(i);
    const bool text = t.decode == decode::text, memo = t.decode == decode::memo;
    if (reach.ascii && reader_->file().jet4() && (text || memo)) {
        crack();
        const FieldSpan &f = fields_[columns_.at(i)];
        if (f.null)
            return false;
        const std::uint8_t *field = reader_->rowData(row()) + f.start;
        bool ascii = false;
        if (text) {
            ascii = decodeJet4Ascii(field, f.length, ascii_);
        } else {
            const std::string stored = reader_->longValue(field, f.length);
            ascii = decodeJet4Ascii(reinterpret_cast<const std::uint8_t *>(stored.data()), stored.size(), ascii_);
        }
        if (ascii)
            return asciiHolds(ascii_, reach.lower);
    }
    return valueHolds(t, value(i), needle, reach);
}

} // namespace DatabaseAccess::jet
