/*
 * Turns values into stored rows and, at the end, writes the table's definition. The constructor
 * fixes a layout per column, and addRow() follows it in a set order: encode() checks and encodes
 * the values, storeDeferred() moves large ones to pages of their own, layOut() joins the parts,
 * and data_ takes the row. Since encode() writes nothing, a refused row leaves no bytes in the
 * file. finish() flushes the row pages, puts their usage maps into the caller's sink, which it
 * does not flush, and writes the definition last, because that holds the row count, the last
 * auto-increment number and the map pointers.
 */
#include "tools/jetwriter/TableWriter.h"

#include "tools/jetwriter/Properties.h"
#include "tools/jetwriter/Text.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace jetwriter {

using namespace format;

namespace {

constexpr int kMaxColumns = 255;   // Jet's limit per table
constexpr int kMaxNameLength = 64; // Jet's limit for table and column names

struct TypeFacts {
    std::uint8_t code;
    int fixedSize; // bytes in the fixed area; -1 for variable-length types
    const char *name;
};

// A yes/no has size 0, not -1: it counts as a fixed column but takes no room in the fixed area,
// since its value is a bit of the null mask. Attachments and multi-values take 4 bytes, the key of
// their rows in the hidden table.
TypeFacts facts(Type type)
{
    switch (type) {
    case Type::Boolean: return {kBool, 0, "yes/no"};
    case Type::Byte: return {kByte, 1, "byte"};
    case Type::Integer: return {kInt, 2, "integer"};
    case Type::Long: return {kLong, 4, "long integer"};
    case Type::AutoLong: return {kLong, 4, "auto-increment"};
    case Type::Single: return {kFloat, 4, "single"};
    case Type::Double: return {kDouble, 8, "double"};
    case Type::Currency: return {kMoney, 8, "currency"};
    case Type::DateTime: return {kDateTime, 8, "date/time"};
    case Type::Text: return {kText, -1, "text"};
    case Type::Memo: return {kMemo, -1, "memo"};
    case Type::Ole: return {kOle, -1, "OLE object"};
    case Type::Binary: return {kBinary, -1, "binary"};
    case Type::BigInt: return {kBigInt, 8, "large number"};
    case Type::DateTimeExtended: return {kDateTimeExtended, kDateTimeExtendedSize, "extended date/time"};
    case Type::Attachment: return {kComplex, 4, "attachment"};
    case Type::MultiValue: return {kComplex, 4, "multi-value"};
    }
    throw std::invalid_argument("unknown column type");
}

// A table or column name: present, not too long, valid UTF-8. Jet itself refuses names with
// ".", "!", "`" or brackets, but readers must cope with files that have them, so they pass.
std::u16string checkedName(const std::string &name, const std::string &what)
{
    if (name.empty())
        throw std::invalid_argument(what + " has no name");
    std::u16string name16 = text::fromUtf8(name, what + " name");
    // The length is counted in UTF-16 units, so a character outside the basic plane counts as two.
    if (name16.size() > static_cast<std::size_t>(kMaxNameLength))
        throw std::invalid_argument(what + " name \"" + name + "\" is longer than 64 characters");
    return name16;
}

} // namespace

// The definition page is allocated before the table has any other page, because data_ stamps its
// number on the data pages as their owner. The columns are taken in the order given, and that
// order settles their numbers, their offsets in the fixed area and their variable indexes.
TableWriter::TableWriter(PageFile &file, std::string name, std::vector<Column> columns, bool system)
    : file_(file), name_(std::move(name)), system_(system), definitionPage_(file.allocate()),
      data_(file, definitionPage_)
{
    checkedName(name_, "a table");
    if (columns.empty())
        throw std::invalid_argument("table \"" + name_ + "\" has no columns");
    if (columns.size() > static_cast<std::size_t>(kMaxColumns))
        throw std::invalid_argument("table \"" + name_ + "\" has more than 255 columns");

    std::vector<std::string> seen;
    for (Column &column : columns) {
        checkedName(column.name, "a column of table \"" + name_ + "\"");
        const std::string key = text::foldCase(column.name);
        if (std::find(seen.begin(), seen.end(), key) != seen.end())
            throw std::invalid_argument("table \"" + name_ + "\" has two columns named \"" +
                                        column.name + "\"");
        seen.push_back(key);
        if ((column.type == Type::Text || column.type == Type::Binary) &&
            (column.textLength < 1 || column.textLength > 255))
            throw std::invalid_argument("column \"" + column.name + "\" of table \"" + name_ +
                                        "\": a text or binary length is 1 to 255");

        // The facts are read before the column is moved into the layout; after the move below,
        // `column` must not be used any more.
        const TypeFacts type = facts(column.type);
        ColumnLayout layout;
        layout.calculated = !column.expression.empty();
        if (layout.calculated && (column.type == Type::AutoLong || column.type == Type::Ole || column.type == Type::Binary ||
                                  column.type == Type::DateTimeExtended || type.code == kComplex))
            throw std::invalid_argument("column \"" + column.name + "\" of table \"" + name_ + "\": a " + type.name +
                                        " field cannot be calculated");
        layout.column = std::move(column);
        layout.typeCode = type.code;
        // The number is also the index into columns_, longValues_ and the row passed to addRow();
        // the other methods rely on that.
        layout.number = static_cast<int>(columns_.size());
        // A calculated field keeps even a number in the variable-length area, wrapped.
        layout.fixed = type.fixedSize >= 0 && !layout.calculated;
        // For a fixed column this is just the number of variable columns before it. The columns
        // Long, Text, Long, Memo get the indexes 0, 0, 1, 1, and the two Longs the fixed offsets 0
        // and 4; only the indexes of Text and Memo lead to a slot in EncodedRow::variable.
        layout.varIndex = variableCount_;
        layout.longValue = type.code == kMemo || type.code == kOle;
        layout.compressed = !system && (type.code == kText || type.code == kMemo);
        if (layout.fixed) {
            layout.fixedSize = type.fixedSize;
            layout.fixedOffset = type.code == kBool ? 0 : fixedAreaSize_;
            fixedAreaSize_ += type.fixedSize;
        } else {
            ++variableCount_;
        }
        columns_.push_back(std::move(layout));
    }
    // Even columns without long values get a store, so that a column's number can serve as the
    // index.
    for (std::size_t i = 0; i < columns_.size(); ++i)
        longValues_.emplace_back(file_);
}

// Does not return: the callers go on to read the value as if it had the right type. rows_ counts
// the rows already stored, so the row at fault is one more, counted from 1.
void TableWriter::badValue(const ColumnLayout &column, const std::string &problem) const
{
    throw std::invalid_argument("table \"" + name_ + "\", row " + std::to_string(rows_ + 1) +
                                ", column \"" + column.column.name + "\": " + problem);
}

// Writes a value as the column's fixed number of bytes at `at`, which points into the row's fixed
// area or, for a calculated field, into a buffer of its own. The callers deal with nulls first,
// except for AutoLong, where a null has a meaning here.
void TableWriter::encodeFixed(const ColumnLayout &column, const Value &value, std::uint8_t *at)
{
    const Type type = column.column.type;
    const auto integer = [&](std::int64_t least, std::int64_t most) {
        if (!std::holds_alternative<std::int64_t>(value))
            badValue(column, std::string("expected an integer for a ") + facts(type).name + " column");
        // The range is tested before the callers narrow the number: 300 for a byte column is
        // refused, where a bare cast would store 44.
        const std::int64_t v = std::get<std::int64_t>(value);
        if (v < least || v > most)
            badValue(column, std::to_string(v) + " is out of range for a " + facts(type).name +
                                 " column (" + std::to_string(least) + " to " +
                                 std::to_string(most) + ")");
        return v;
    };
    const auto real = [&]() {
        double v;
        if (std::holds_alternative<double>(value))
            v = std::get<double>(value);
        else if (std::holds_alternative<std::int64_t>(value))
            v = static_cast<double>(std::get<std::int64_t>(value));
        else
            badValue(column, "expected a number");
        if (!std::isfinite(v))
            badValue(column, "Jet stores no infinite or NaN numbers");
        return v;
    };

    switch (type) {
    case Type::Byte:
        at[0] = static_cast<std::uint8_t>(integer(0, 255));
        break;
    case Type::Integer:
        put16(at, static_cast<std::uint16_t>(integer(INT16_MIN, INT16_MAX)));
        break;
    case Type::Long:
        put32(at, static_cast<std::uint32_t>(integer(INT32_MIN, INT32_MAX)));
        break;
    case Type::AutoLong: {
        std::int64_t v;
        if (std::holds_alternative<std::monostate>(value)) {
            if (lastAutoNumber_ >= INT32_MAX)
                badValue(column, "the auto-increment numbers are used up");
            v = lastAutoNumber_ + 1;
        } else {
            v = integer(INT32_MIN, INT32_MAX);
        }
        // A lower number given by hand does not pull the counter back: after 10, an explicit 5
        // still leaves 11 as the next number, while an explicit 20 makes it 21. encode() can have
        // moved the counter before a later column is refused, which is why addRow() saves it.
        lastAutoNumber_ = std::max(lastAutoNumber_, v);
        put32(at, static_cast<std::uint32_t>(v));
        break;
    }
    case Type::Single: {
        const double v = real();
        // The test runs on the double, since a number such as 1e39 has no finite float to become.
        if (std::fabs(v) > FLT_MAX)
            badValue(column, "the number is out of range for a single column");
        putFloat(at, static_cast<float>(v));
        break;
    }
    case Type::Double:
        putDouble(at, real());
        break;
    case Type::Currency:
        if (!std::holds_alternative<Currency>(value))
            badValue(column, "expected a currency value");
        // The value arrives already scaled, so 2.50 is stored as the integer 25000.
        put64(at, static_cast<std::uint64_t>(std::get<Currency>(value).scaled));
        break;
    case Type::DateTime:
        if (!std::holds_alternative<DateTime>(value) || !std::isfinite(std::get<DateTime>(value).days))
            badValue(column, "expected a date/time value");
        putDouble(at, std::get<DateTime>(value).days);
        break;
    case Type::BigInt:
        if (!std::holds_alternative<std::int64_t>(value))
            badValue(column, "expected an integer for a large number column");
        put64(at, static_cast<std::uint64_t>(std::get<std::int64_t>(value)));
        break;
    case Type::DateTimeExtended: {
        if (!std::holds_alternative<ExtendedDateTime>(value))
            badValue(column, "expected an extended date/time value");
        const ExtendedDateTime v = std::get<ExtendedDateTime>(value);
        // A day has 24 * 60 * 60 * 10,000,000 = 864,000,000,000 ticks, so the last valid tick is
        // one less.
        if (v.day < 0 || v.day > 3652058 || v.ticks < 0 || v.ticks >= 864000000000)
            badValue(column, "the extended date/time is out of range (0001-01-01 to 9999-12-31)");
        char text[kDateTimeExtendedSize + 1];
        // The value is stored as text. Zero padding to 19 digits gives it the same length for any
        // date: 19 + 1 + 19 + 1 + 1 = 41 characters, then the NUL.
        std::snprintf(text, sizeof text, "%019lld:%019lld:7", static_cast<long long>(v.day),
                      static_cast<long long>(v.ticks));
        std::memcpy(at, text, kDateTimeExtendedSize); // the NUL included
        break;
    }
    case Type::Attachment:
    case Type::MultiValue:
        // The key of the field's rows in its hidden table, which the database gives.
        put32(at, static_cast<std::uint32_t>(integer(1, INT32_MAX)));
        break;
    // Yes/no has no case above either; encode() and calculatedBytes() handle it before they would
    // come here.
    default:
        throw std::logic_error("not a fixed-length column");
    }
}

// The bytes a variable-length value takes in its row, long values not yet stored.
std::vector<std::uint8_t> TableWriter::variableBytes(const ColumnLayout &column, const Value &value) const
{
    // Nulls do not come here, as encode() leaves their slot empty. The type check is strict: a
    // number is not turned into text, nor text into bytes.
    switch (column.column.type) {
    case Type::Text:
    case Type::Memo: {
        if (!std::holds_alternative<std::string>(value))
            badValue(column, "expected text");
        const std::u16string text = text::fromUtf8(std::get<std::string>(value),
                                                   "column \"" + column.column.name + "\"");
        if (column.column.type == Type::Text) {
            // Like the names, the text is measured in UTF-16 units, not in UTF-8 bytes: "é" takes
            // two bytes in the input but counts as one character.
            if (text.size() > static_cast<std::size_t>(column.column.textLength))
                badValue(column, "the text has " + std::to_string(text.size()) +
                                     " characters, the column holds " +
                                     std::to_string(column.column.textLength));
            return text::jetBytes(text, column.compressed);
        }
        // Compression is asked for only up to kMaxCompressedMemoChars; a longer memo is stored
        // without it even if its column allows it.
        return text::jetBytes(text, column.compressed && text.size() <= kMaxCompressedMemoChars);
    }
    case Type::Ole:
    case Type::Binary: {
        if (!std::holds_alternative<Bytes>(value))
            badValue(column, "expected bytes");
        const Bytes &bytes = std::get<Bytes>(value);
        // Only Binary has a length of its own to keep to; the size of an OLE value is checked in
        // encode().
        if (column.column.type == Type::Binary &&
            bytes.size() > static_cast<std::size_t>(column.column.textLength))
            badValue(column, "the value has " + std::to_string(bytes.size()) +
                                 " bytes, the column holds " +
                                 std::to_string(column.column.textLength));
        return bytes;
    }
    default:
        throw std::logic_error("not a variable-length column");
    }
}

// A calculated field's value, wrapped: 16 bytes of zeros, the value's length (4), the value, 3
// bytes of zeros. A yes/no result is one byte (0xFF or 0), not a bit of the null mask.
std::vector<std::uint8_t> TableWriter::calculatedBytes(const ColumnLayout &column, const Value &value)
{
    std::vector<std::uint8_t> inner;
    const Type type = column.column.type;
    if (type == Type::Boolean) {
        if (!std::holds_alternative<bool>(value))
            badValue(column, "expected true or false");
        inner.push_back(std::get<bool>(value) ? 0xFF : 0x00);
    } else if (type == Type::Text || type == Type::Memo) {
        // Text and memo results are encoded like plain ones, so the column's textLength holds for
        // them as well.
        inner = variableBytes(column, value);
    } else {
        // The size comes from facts() because the constructor sets the layout's fixedSize only for
        // columns in the fixed area, and a calculated one is not there.
        inner.assign(static_cast<std::size_t>(facts(type).fixedSize), 0);
        encodeFixed(column, value, inner.data());
    }
    // A calculated Long takes 16 + 4 + 4 + 3 = 27 bytes, and a Double 31.
    std::vector<std::uint8_t> out(kCalculatedHeader, 0);
    put32(&out[16], static_cast<std::uint32_t>(inner.size()));
    out.insert(out.end(), inner.begin(), inner.end());
    out.insert(out.end(), kCalculatedTrailer, 0);
    return out;
}

// Stores a long value on long-value pages; returns the pointer for its row.
std::uint32_t TableWriter::storeLongValue(LongValueStore &store, const std::vector<std::uint8_t> &bytes)
{
    // A value that fits in one row shares pages with the column's other values; a longer one gets
    // pages of its own. storeDeferred() makes the same comparison to set the flag, so the two
    // tests must stay alike.
    if (bytes.size() <= kMaxLongValueChunk)
        return store.rows.add(bytes.data(), bytes.size());
    // A chain: each page holds one row, the pointer to the next row and then its part.
    const std::size_t count = (bytes.size() + kMaxLongValueChunk - 1) / kMaxLongValueChunk;
    // The pages are taken as one run, so part k can point to part k + 1 before that page is
    // written.
    const std::uint32_t first = file_.allocate(static_cast<std::uint32_t>(count));
    std::vector<std::uint8_t> row;
    for (std::size_t k = 0; k < count; ++k) {
        const std::size_t from = k * kMaxLongValueChunk;
        const std::size_t size = std::min(kMaxLongValueChunk, bytes.size() - from);
        row.assign(4, 0);
        // The last part keeps a pointer of 0, which ends the chain.
        if (k + 1 < count)
            put32(row.data(), rowPointer(first + static_cast<std::uint32_t>(k) + 1, 0));
        row.insert(row.end(), bytes.begin() + static_cast<std::ptrdiff_t>(from),
                   bytes.begin() + static_cast<std::ptrdiff_t>(from + size));
        RowPage page(kLongValueOwner);
        page.add(row.data(), row.size());
        file_.write(first + static_cast<std::uint32_t>(k), page.bytes());
        // Remembered for finish(), which has to list the chain's pages in the column's used map;
        // store.rows knows nothing of them.
        store.chains.push_back(first + static_cast<std::uint32_t>(k));
    }
    return rowPointer(first, 0);
}

// A row's parts before they are laid out.
struct TableWriter::EncodedRow {
    std::vector<std::uint8_t> fixedArea;
    std::vector<std::uint8_t> mask;                  // bit set: not null (yes/no: Yes)
    std::vector<std::vector<std::uint8_t>> variable; // by variable index; long values as if inline
    std::vector<std::size_t> deferred;               // long values bound for long-value pages

    // The bytes of the row once the deferred values have left only their 12-byte headers.
    std::size_t size() const
    {
        // The first 2 bytes are the column count; a table with variable columns adds the end of
        // the values and their count (4) and an offset per value. A row with one Long and one
        // 5-byte Text takes 2 + 4 + 1 + 4 + 2 + 5 = 18 bytes. The sum must match what layOut()
        // writes.
        std::size_t n = 2 + fixedArea.size() + mask.size();
        if (!variable.empty())
            n += 4 + 2 * variable.size();
        for (const auto &v : variable)
            n += v.size();
        return n;
    }
};

void TableWriter::addRow(const std::vector<Value> &row)
{
    if (finished_)
        throw std::logic_error("table \"" + name_ + "\": rows added after finish()");
    if (row.size() != columns_.size())
        throw std::invalid_argument("table \"" + name_ + "\", row " + std::to_string(rows_ + 1) +
                                    ": " + std::to_string(row.size()) + " values for " +
                                    std::to_string(columns_.size()) + " columns");
    // An AutoLong column may take its number before a later column of the same row turns out to be
    // bad, so the counter is kept to be put back.
    const std::int64_t lastAutoBefore = lastAutoNumber_;
    EncodedRow encoded;
    try {
        encoded = encode(row);
    } catch (...) {
        lastAutoNumber_ = lastAutoBefore; // a refused row takes no number
        throw;
    }
    // This has to come before layOut(): encode() approved the row's size on the assumption that
    // the deferred values shrink to their headers.
    storeDeferred(encoded);
    const std::vector<std::uint8_t> &bytes = layOut(encoded);
    data_.add(bytes.data(), bytes.size());
    ++rows_;
}

// Checks and encodes every value; throws std::invalid_argument for a value or a row Jet cannot
// store, before anything is written.
TableWriter::EncodedRow TableWriter::encode(const std::vector<Value> &row)
{
    EncodedRow e;
    e.fixedArea.assign(static_cast<std::size_t>(fixedAreaSize_), 0);
    // One bit per column, rounded up to whole bytes: 8 columns take 1 byte, 9 take 2.
    e.mask.assign((columns_.size() + 7) / 8, 0);
    e.variable.resize(static_cast<std::size_t>(variableCount_));
    for (const ColumnLayout &column : columns_) {
        const Value &value = row[static_cast<std::size_t>(column.number)];
        const bool isNull = std::holds_alternative<std::monostate>(value);
        bool bit = !isNull;
        // Tested first, because a calculated yes/no keeps its value among the variable ones and
        // its mask bit means "not null", whereas the bit of a plain yes/no is the value itself.
        if (column.calculated) {
            if (!isNull) {
                std::vector<std::uint8_t> bytes = calculatedBytes(column, value);
                if (column.longValue) {
                    // The size compared is that of the wrapped value, header and trailer included,
                    // since those bytes are stored too.
                    if (bytes.size() > kMaxInlineLongValue)
                        e.deferred.push_back(static_cast<std::size_t>(column.number));
                    std::vector<std::uint8_t> slot(kLongValueHeaderSize, 0);
                    put32(slot.data(), static_cast<std::uint32_t>(bytes.size()) | kLongValueInline);
                    slot.insert(slot.end(), bytes.begin(), bytes.end());
                    bytes.swap(slot);
                }
                e.variable[static_cast<std::size_t>(column.varIndex)] = std::move(bytes);
            }
        } else if (column.column.type == Type::Boolean) {
            if (!isNull && !std::holds_alternative<bool>(value))
                badValue(column, "expected true or false");
            // A null yes/no ends up the same as No, as there is no other bit to tell them apart.
            bit = !isNull && std::get<bool>(value);
        } else if (column.column.type == Type::AutoLong) {
            encodeFixed(column, value, &e.fixedArea[static_cast<std::size_t>(column.fixedOffset)]);
            bit = true; // a null takes the next number
        } else if (isNull) {
            // A null fixed value keeps zeros, a null variable one takes no bytes.
        } else if (column.fixed) {
            encodeFixed(column, value, &e.fixedArea[static_cast<std::size_t>(column.fixedOffset)]);
        } else {
            std::vector<std::uint8_t> bytes = variableBytes(column, value);
            if (column.longValue) {
                // The length shares its 4 bytes with the flag set below, so it has to stay clear
                // of the flag's bits.
                if (bytes.size() > kMaxLongValueLength)
                    badValue(column, "the value is longer than 1 GB");
                if (bytes.size() > kMaxInlineLongValue)
                    e.deferred.push_back(static_cast<std::size_t>(column.number));
                std::vector<std::uint8_t> slot(kLongValueHeaderSize, 0);
                // A long value is first written as if it stayed in the row; for a deferred one
                // storeDeferred() replaces this header.
                put32(slot.data(), static_cast<std::uint32_t>(bytes.size()) | kLongValueInline);
                slot.insert(slot.end(), bytes.begin(), bytes.end());
                bytes.swap(slot);
            }
            e.variable[static_cast<std::size_t>(column.varIndex)] = std::move(bytes);
        }
        // Column 10 is bit 2 of byte 1, counted from the lowest bit.
        if (bit)
            e.mask[static_cast<std::size_t>(column.number) / 8] |=
                static_cast<std::uint8_t>(1u << (column.number % 8));
    }

    // The size is worked out as it will be after storeDeferred(): a memo of 50,000 bytes counts
    // only as its 12-byte header. Checking here, before anything is stored, keeps a row that is
    // too long from leaving orphaned long-value pages.
    std::size_t size = e.size();
    for (std::size_t number : e.deferred)
        size -= e.variable[static_cast<std::size_t>(columns_[number].varIndex)].size() -
                kLongValueHeaderSize;
    if (size > static_cast<std::size_t>(kMaxRowSize))
        throw std::invalid_argument("table \"" + name_ + "\", row " + std::to_string(rows_ + 1) +
                                    ": the row takes " + std::to_string(size) +
                                    " bytes; a Jet 4 row holds at most " + std::to_string(kMaxRowSize));
    return e;
}

// Moves the deferred long values to long-value pages; their headers then point there.
void TableWriter::storeDeferred(EncodedRow &e)
{
    for (std::size_t number : e.deferred) {
        std::vector<std::uint8_t> &slot = e.variable[static_cast<std::size_t>(columns_[number].varIndex)];
        // The value is copied out before the slot is cut down to its header.
        const std::vector<std::uint8_t> bytes(slot.begin() + kLongValueHeaderSize, slot.end());
        slot.resize(kLongValueHeaderSize);
        const std::uint32_t pointer = storeLongValue(longValues_[number], bytes);
        std::uint32_t lengthAndFlags = static_cast<std::uint32_t>(bytes.size());
        // The flag tells a value held in one row from a chain, whose rows begin with a pointer; a
        // chain has neither this flag nor the inline one.
        if (bytes.size() <= kMaxLongValueChunk)
            lengthAndFlags |= kLongValueOnePage;
        put32(slot.data(), lengthAndFlags);
        put32(slot.data() + 4, pointer);
    }
}

// A Jet 4 row: column count (2), the fixed area, the variable-length values, then - when the
// table has variable-length columns - the end of the values (2), their start offsets in reverse
// order (2 each) and their count (2); last the null mask, one bit per column.
const std::vector<std::uint8_t> &TableWriter::layOut(const EncodedRow &e)
{
    // row_ is reused to save an allocation per row, so the returned reference holds only until the
    // next call.
    row_.clear();
    append16(row_, static_cast<std::uint16_t>(columns_.size()));
    row_.insert(row_.end(), e.fixedArea.begin(), e.fixedArea.end());
    std::vector<std::uint16_t> starts;
    for (const auto &bytes : e.variable) {
        // Offsets count from the start of the row, column count included. With a 4-byte fixed
        // area, a 5-byte text and a null memo, the starts are 6 and 11 and the end is 11, so the
        // tail reads 11, 11, 6, 2. A null has the same start as whatever follows it; only the mask
        // tells it from an empty value. The row size limit checked in encode() keeps the offsets
        // within 16 bits.
        starts.push_back(static_cast<std::uint16_t>(row_.size()));
        row_.insert(row_.end(), bytes.begin(), bytes.end());
    }
    if (!e.variable.empty()) {
        // The size is taken before the two bytes are appended, so it marks the end of the values
        // and not of this field.
        append16(row_, static_cast<std::uint16_t>(row_.size())); // where the values end
        for (auto it = starts.rbegin(); it != starts.rend(); ++it)
            append16(row_, *it);
        append16(row_, static_cast<std::uint16_t>(e.variable.size()));
    }
    row_.insert(row_.end(), e.mask.begin(), e.mask.end());
    return row_;
}

// The definition as one stream; writeDefinition() spreads it over pages.
//   0  page type, 0x01, free space (2), next definition page (4)
//   8  length (4), 1625 (4), row count (4), last auto-increment number (4), 0x01, 15 unknown
//  40  table type (1), column counts: highest (2), variable-length (2), all (2)
//  47  index counts: logical (4), real (4); used pages map (4), free pages map (4)
//  63  a 25-byte entry per column, then the names (length in bytes and UTF-16), then per memo or
//      OLE column its number and the usage maps of its long-value pages, ended by 0xFFFF.
std::vector<std::uint8_t> TableWriter::definition(std::uint32_t usedMap, std::uint32_t freeMap,
                                                  const std::vector<std::uint32_t> &longValueMaps) const
{
    std::vector<std::uint8_t> d(kTableDefinitionHeaderSize, 0);
    d[0] = kPageTableDefinition;
    d[1] = 0x01;
    put32(&d[12], kTableNumberMagic);
    put32(&d[16], static_cast<std::uint32_t>(rows_));
    put32(&d[20], static_cast<std::uint32_t>(lastAutoNumber_));
    d[24] = 0x01;
    d[40] = system_ ? kSystemTable : kUserTable;
    // The numbers run from 0 without gaps, so the highest count and the count of all columns are
    // the same.
    put16(&d[41], static_cast<std::uint16_t>(columns_.size()));
    put16(&d[43], static_cast<std::uint16_t>(variableCount_));
    put16(&d[45], static_cast<std::uint16_t>(columns_.size()));
    put32(&d[55], usedMap);
    put32(&d[59], freeMap);

    for (const ColumnLayout &c : columns_) {
        std::uint8_t e[kColumnEntrySize] = {};
        // Access keeps a calculated yes/no under the integer's code; its ResultType property says
        // what it is.
        e[0] = c.calculated && c.typeCode == kBool ? std::uint8_t{kInt} : c.typeCode;
        put32(&e[1], kTableNumberMagic);
        put16(&e[5], static_cast<std::uint16_t>(c.number));
        put16(&e[7], static_cast<std::uint16_t>(c.varIndex));
        put16(&e[9], static_cast<std::uint16_t>(c.number));
        // The id takes 4 bytes, the sort order only 2, so bytes 13 and 14 are in use for a complex
        // column and zero for the others.
        if (c.typeCode == kComplex)
            put32(&e[11], c.complexId); // in place of the sort order
        else
            put16(&e[11], kGeneralSortOrder);
        e[15] = static_cast<std::uint8_t>(kColumnUpdatable | (c.fixed ? kColumnFixed : 0) |
                                          (c.column.type == Type::AutoLong ? kColumnAutoLong : 0) |
                                          (system_ ? kColumnSystem : 0));
        // Replaces the flags put together above instead of adding to them.
        if (c.typeCode == kComplex)
            e[15] = kComplexColumnFlags;
        e[16] = c.calculated ? kColumnCalculated : c.compressed ? kColumnCompressedText : 0;
        put16(&e[21], static_cast<std::uint16_t>(c.fixedOffset));
        // Lengths are in bytes, so a Text of 100 characters gives 200, calculated or not. A plain
        // yes/no states 1 although it takes nothing in the fixed area. Memo and OLE columns keep
        // 0, and the other calculated types share one constant.
        std::uint16_t length = 0;
        if (c.fixed)
            length = static_cast<std::uint16_t>(c.typeCode == kBool ? 1 : c.fixedSize);
        else if (c.typeCode == kText)
            length = static_cast<std::uint16_t>(2 * c.column.textLength);
        else if (c.typeCode == kBinary)
            length = static_cast<std::uint16_t>(c.column.textLength);
        else if (c.calculated && c.typeCode != kMemo)
            length = kCalculatedFixedLength;
        put16(&e[23], length);
        d.insert(d.end(), e, e + kColumnEntrySize);
    }
    for (const ColumnLayout &c : columns_) {
        const auto name = text::utf16Bytes(text::fromUtf8(c.column.name, "a column name"));
        append16(d, static_cast<std::uint16_t>(name.size()));
        d.insert(d.end(), name.begin(), name.end());
    }
    // The maps come in pairs, used then free, in column order; finish() collects them in just that
    // order, and the two loops must keep skipping the same columns.
    std::size_t m = 0;
    for (const ColumnLayout &c : columns_) {
        if (!c.longValue)
            continue;
        append16(d, static_cast<std::uint16_t>(c.number));
        append32(d, longValueMaps[m++]);
        append32(d, longValueMaps[m++]);
    }
    append16(d, 0xFFFF);
    // Known only now that the stream is complete. The 8 bytes of the page header are not counted,
    // but the length field itself is.
    put32(&d[8], static_cast<std::uint32_t>(d.size() - 8));
    return d;
}

// The first page was reserved when the table was added; a definition too long for it continues
// on pages chained through the "next" field, each with the same 8-byte page header.
void TableWriter::writeDefinition(const std::vector<std::uint8_t> &definition)
{
    constexpr std::size_t kHeader = 8;
    constexpr std::size_t kRoom = kPageSize - kHeader;
    // The first 8 bytes of the stream only hold the place of a page header; they are skipped, and
    // the loop below writes a header for each page. A stream of kRoom + 9 bytes leaves kRoom + 1,
    // which takes two pages.
    const std::size_t rest = definition.size() > kHeader ? definition.size() - kHeader : 0;
    const std::size_t pageCount = std::max<std::size_t>(1, (rest + kRoom - 1) / kRoom);
    std::vector<std::uint32_t> pages{definitionPage_};
    if (pageCount > 1) {
        // The further pages follow one another, but not the first one, which was allocated before
        // the table's rows.
        const std::uint32_t more = file_.allocate(static_cast<std::uint32_t>(pageCount - 1));
        for (std::uint32_t k = 0; k + 1 < pageCount; ++k)
            pages.push_back(more + k);
    }
    for (std::size_t k = 0; k < pageCount; ++k) {
        Page page{};
        page[0] = kPageTableDefinition;
        page[1] = 0x01;
        const std::size_t from = kHeader + k * kRoom;
        const std::size_t size = std::min(kRoom, definition.size() - from);
        std::copy_n(definition.begin() + static_cast<std::ptrdiff_t>(from), size, page.begin() + kHeader);
        // Free space is 0 on a full page; only the last page can have some left.
        put16(&page[2], static_cast<std::uint16_t>(kRoom - size));
        // A next page of 0 ends the chain.
        put32(&page[4], k + 1 < pageCount ? pages[k + 1] : 0);
        file_.write(pages[k], page);
    }
}

std::vector<std::uint8_t> TableWriter::properties() const
{
    // Only calculated columns have properties here. ResultType carries the real type code, which
    // matters for a yes/no, since definition() gives that column the integer's code.
    PropertyBlock block;
    for (const ColumnLayout &c : columns_) {
        if (!c.calculated)
            continue;
        block.field(c.column.name);
        block.add("Expression", c.column.expression);
        block.addByte("ResultType", c.typeCode);
    }
    // With no calculated column the result is empty; bytes() would still produce a signature and
    // two chunks without content.
    return block.empty() ? std::vector<std::uint8_t>{} : block.bytes();
}

void TableWriter::finish(RowSink &maps)
{
    if (finished_)
        return;
    // Set before any writing, so addRow() is refused from here on and a second call returns at
    // once, even if this one fails halfway.
    finished_ = true;
    // The flush has to come before the maps are made: it writes the last page and records whether
    // that page has room, which pagesWithRoom() reports.
    data_.flush();
    const auto usedRow = usageMap(data_.pages(), file_);
    const std::uint32_t used = maps.add(usedRow.data(), usedRow.size());
    const auto freeRow = usageMap(data_.pagesWithRoom(), file_);
    const std::uint32_t free = maps.add(freeRow.data(), freeRow.size());

    std::vector<std::uint32_t> longValueMaps;
    for (const ColumnLayout &c : columns_) {
        if (!c.longValue)
            continue;
        LongValueStore &store = longValues_[static_cast<std::size_t>(c.number)];
        store.rows.flush();
        std::vector<std::uint32_t> pages = store.rows.pages();
        // Rows and chains come from separate lists and may interleave in the file; usageMap()
        // sorts them. Only the last page of store.rows can show up in the free map, as the chain
        // pages are not offered for more rows.
        pages.insert(pages.end(), store.chains.begin(), store.chains.end());
        const auto usedLv = usageMap(pages, file_);
        longValueMaps.push_back(maps.add(usedLv.data(), usedLv.size()));
        const auto freeLv = usageMap(store.rows.pagesWithRoom(), file_);
        longValueMaps.push_back(maps.add(freeLv.data(), freeLv.size()));
    }
    writeDefinition(definition(used, free, longValueMaps));
}

} // namespace jetwriter
