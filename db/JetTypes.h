// JetTypes: the types a value can have in the engine, in one table. A row says what follows from
// one type: the code of a column of that type in the file and how its bytes decode, the declared
// type its columns get in SQLite (by which views, the field types and FieldText know the column's
// type again), the collation it compares with, the field type callers see, how SQLite holds its
// values, the letter that carries the type into functions, and the text form of its numbers.
//
// A new column type is one row, with a decoder for its bytes (and a text form, if none of those
// below serves). Where a type sits in Access's arithmetic (which of two numeric types a sum takes)
// is the translator's business (AccessSql), not this table's.
#pragma once

#include "db/DatabaseAccess.h"
#include "db/JetTable.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace DatabaseAccess::jet {

// A value's type as Jet sees it: it decides the value's text form, its order, and what the
// operators of a saved query do with it. AutoLong is a Long read straight from an auto-increment
// field; Null is the type of the literal Null, Variant one not known before a statement runs.
// The order is the table's (kTypes).
enum class JetType : std::uint8_t {
    Null,
    Boolean,
    Byte,
    Integer,
    Long,
    AutoLong,
    Currency,
    Single,
    Double,
    DateTime,
    Text,
    Memo,
    OleObject,
    Binary,
    Guid,
    Decimal,
    Variant,
};

// A value as the engine hands it to SQLite: an integer (yes/no as -1/0), a real (dates as
// chronological day numbers, see JetCalendar.h), a text (UTF-8; a decimal as exact digits), or
// binary data, of which only the length is kept. An amount of money is its exact count of
// ten-thousandths: SQLite gets it as a real where a real holds it exactly, else as its exact
// text (see JetVirtualTable).
struct Value {
    enum Kind { Null, Integer, Real, Text, Blob, Money } kind = Null;
    std::int64_t i = 0; // Integer; Money: ten-thousandths; Blob: its length in bytes
    double r = 0;
    std::string s;
};

// A field's bytes in its row (where the table cracked it) to its value.
using Decoder = Value (*)(const JetTable &table, const Column &column, const std::uint8_t *row, const FieldSpan &field);
// The text form of a value of the type that SQLite holds as a number (i or r, by kind).
using NumberText = std::string (*)(Value::Kind kind, std::int64_t i, double r);

struct TypeInfo {
    JetType type;
    std::uint8_t column;   // the code of a column of this type in a table definition; 0: none
    bool counter;          // the row for such a column with the auto-increment flag
    const char *declared;  // the declared type of its columns in SQLite; "" when not known
    const char *collation; // "JETTEXT" (Jet's text order), "JETDECIMAL" (by value) or "BINARY"
    TFieldType field;
    Value::Kind stored;    // how SQLite holds its values; Null when not known
    char code;             // passed with a value to the Jet functions, and carried as its subtype
    NumberText number;
    Decoder decode;        // null when no column has this type (column 0)
};

// The decoders of the field bytes (JetValue.cpp).
namespace decode {
Value boolean(const JetTable &, const Column &, const std::uint8_t *row, const FieldSpan &);
Value byte(const JetTable &, const Column &, const std::uint8_t *row, const FieldSpan &);
Value integer(const JetTable &, const Column &, const std::uint8_t *row, const FieldSpan &);
Value longInteger(const JetTable &, const Column &, const std::uint8_t *row, const FieldSpan &);
Value currency(const JetTable &, const Column &, const std::uint8_t *row, const FieldSpan &);
Value single(const JetTable &, const Column &, const std::uint8_t *row, const FieldSpan &);
Value real(const JetTable &, const Column &, const std::uint8_t *row, const FieldSpan &);
Value dateTime(const JetTable &, const Column &, const std::uint8_t *row, const FieldSpan &);
Value text(const JetTable &, const Column &, const std::uint8_t *row, const FieldSpan &);
Value memo(const JetTable &, const Column &, const std::uint8_t *row, const FieldSpan &);
Value oleObject(const JetTable &, const Column &, const std::uint8_t *row, const FieldSpan &);
Value bytes(const JetTable &, const Column &, const std::uint8_t *row, const FieldSpan &);
Value guid(const JetTable &, const Column &, const std::uint8_t *row, const FieldSpan &);
Value decimal(const JetTable &, const Column &, const std::uint8_t *row, const FieldSpan &);
} // namespace decode

// The text forms of numbers (JetValue.cpp): decimal or shortest, True/False, a single's shortest,
// an amount's exact decimals, a date.
std::string plainNumber(Value::Kind kind, std::int64_t i, double r);
std::string yesNoText(Value::Kind kind, std::int64_t i, double r);
std::string singleText(Value::Kind kind, std::int64_t i, double r);
std::string currencyText(Value::Kind kind, std::int64_t i, double r);
std::string dateText(Value::Kind kind, std::int64_t i, double r);

// clang-format off
inline constexpr TypeInfo kTypes[] = {
//   type                 file  counter declared              collation     field       stored        code  number        decoder
    {JetType::Null,      0x00, false, "",                   "JETTEXT",    ftUnknown,  Value::Null,    '0', plainNumber,  nullptr},
    {JetType::Boolean,   0x01, false, "JET_BOOLEAN",        "BINARY",     ftBoolean,  Value::Integer, 'B', yesNoText,    decode::boolean},
    {JetType::Byte,      0x02, false, "JET_BYTE",           "BINARY",     ftByte,     Value::Integer, 'Y', plainNumber,  decode::byte},
    {JetType::Integer,   0x03, false, "JET_INTEGER",        "BINARY",     ftSmallint, Value::Integer, 'I', plainNumber,  decode::integer},
    {JetType::Long,      0x04, false, "JET_LONG",           "BINARY",     ftInteger,  Value::Integer, 'L', plainNumber,  decode::longInteger},
    {JetType::AutoLong,  0x04, true,  "JET_AUTOINCREMENT",  "BINARY",     ftAutoInc,  Value::Integer, 'L', plainNumber,  decode::longInteger},
    // Reals, and past what a real holds exactly the exact text, which JETDECIMAL orders by value.
    {JetType::Currency,  0x05, false, "JET_CURRENCY",       "JETDECIMAL", ftCurrency, Value::Real,    'C', currencyText, decode::currency},
    {JetType::Single,    0x06, false, "JET_SINGLE",         "BINARY",     ftSingle,   Value::Real,    'S', singleText,   decode::single},
    {JetType::Double,    0x07, false, "JET_DOUBLE",         "BINARY",     ftFloat,    Value::Real,    'F', plainNumber,  decode::real},
    {JetType::DateTime,  0x08, false, "JET_DATETIME",       "BINARY",     ftDateTime, Value::Real,    'D', dateText,     decode::dateTime},
    {JetType::Text,      0x0a, false, "JET_TEXT",           "JETTEXT",    ftString,   Value::Text,    'T', plainNumber,  decode::text},
    {JetType::Memo,      0x0c, false, "JET_MEMO_TEXT",      "JETTEXT",    ftMemo,     Value::Text,    'T', plainNumber,  decode::memo},
    {JetType::OleObject, 0x0b, false, "JET_OLE_BLOB",       "BINARY",     ftBlob,     Value::Blob,    'O', plainNumber,  decode::oleObject},
    {JetType::Binary,    0x09, false, "JET_BINARY_BLOB",    "BINARY",     ftBlob,     Value::Blob,    'O', plainNumber,  decode::bytes},
    {JetType::Guid,      0x0f, false, "JET_GUID_TEXT",      "JETTEXT",    ftGuid,     Value::Text,    'G', plainNumber,  decode::guid},
    // TEXT affinity: a number compared with a decimal becomes text, which JETDECIMAL compares exactly.
    {JetType::Decimal,   0x10, false, "JET_DECIMAL_TEXT",   "JETDECIMAL", ftBCD,      Value::Text,    'N', plainNumber,  decode::decimal},
    {JetType::Variant,   0x00, false, "",                   "JETTEXT",    ftUnknown,  Value::Null,    'V', plainNumber,  nullptr},
};
// clang-format on

namespace detail {

constexpr bool inTypeOrder()
{
    for (std::size_t i = 0; i < std::size(kTypes); ++i)
        if (std::size_t(kTypes[i].type) != i)
            return false;
    return true;
}
static_assert(inTypeOrder(), "kTypes lists the types in JetType's order");

// Row by a column's code and auto-increment flag (code | 0x100); a code no row has is read as
// binary data of the field's length.
constexpr std::array<std::uint8_t, 512> rowsByColumn()
{
    std::array<std::uint8_t, 512> rows {};
    rows.fill(std::uint8_t(JetType::Binary));
    for (const TypeInfo &t : kTypes)
        if (t.column && !t.counter)
            rows[t.column] = rows[t.column | 0x100] = std::uint8_t(t.type);
    for (const TypeInfo &t : kTypes)
        if (t.column && t.counter)
            rows[t.column | 0x100] = std::uint8_t(t.type);
    return rows;
}
inline constexpr std::array<std::uint8_t, 512> kRowsByColumn = rowsByColumn();

// Row by code: the first row with that code (rows that share one share their text form too).
constexpr std::array<std::uint8_t, 128> rowsByCode()
{
    std::array<std::uint8_t, 128> rows {};
    rows.fill(std::uint8_t(JetType::Variant));
    for (std::size_t i = std::size(kTypes); i-- > 0;)
        rows[std::size_t(kTypes[i].code) & 0x7f] = std::uint8_t(i);
    return rows;
}
inline constexpr std::array<std::uint8_t, 128> kRowsByCode = rowsByCode();

} // namespace detail

constexpr const TypeInfo &typeInfo(JetType type) { return kTypes[std::size_t(type)]; }

// The type of a column of a table.
inline const TypeInfo &typeOfColumn(const Column &c)
{
    return kTypes[detail::kRowsByColumn[c.type | (c.autoIncrement() ? 0x100u : 0u)]];
}

// The type a function was given a value's code for, or a value's subtype names; Variant for none.
inline const TypeInfo &typeOfCode(unsigned code) { return kTypes[detail::kRowsByCode[code & 0x7f]]; }

// The type a declared SQLite type stands for (one of the table's, or Variant).
const TypeInfo &typeOfDeclared(std::string_view declared);

// The subtype a value of the type carries into functions, so that InStr and the Jet functions find
// its text form: the code of a type whose numbers need it (a date, an amount, yes/no, a single);
// 0 for the rest, whose values show it themselves.
inline unsigned subtypeOf(const TypeInfo &t) { return t.number == plainNumber ? 0u : unsigned(t.code); }

// The text form of a value of the type, as SQLite holds it: kind and payload as in Value. A whole
// number SQLite keeps of a type it holds as reals (a date at midnight) is that real.
std::string textForm(const TypeInfo &type, Value::Kind kind, std::int64_t i, double r, std::string_view s);

} // namespace DatabaseAccess::jet
