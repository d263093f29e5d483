// JetTypes: the types a value can have in the engine, in one table. A row says what follows from
// one type: the code of a column of that type in the file (and which columns of that code it is
// for) and how its bytes decode, the declared type its columns get in SQLite (by which views, the
// field types and FieldText know the column's type again), the collation it compares with, the
// field type callers see, how SQLite holds its values, the letter that carries the type into
// functions, the text form of its numbers, and how a calculated field (ACE) stores its values.
//
// A new column type is one row, with a decoder for its bytes (and a text form, if none of those
// below serves). A calculated field has no type of its own: its values are of its result type,
// whose row says how the field stores them. Where a type sits in Access's arithmetic (which of two
// numeric types a sum takes) is the translator's business (AccessSql), not this table's.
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
    LargeNumber,
    DateTimeExtended,
    MultiValue,
    Attachment,
    VersionHistory,
    Variant,
};

// A value as the engine hands it to SQLite: an integer (yes/no as -1/0), a real (dates as
// chronological day numbers, see JetCalendar.h), a text (UTF-8; a decimal as exact digits; an
// extended date as its text form, which orders as the dates do; a complex field's values as one
// text), or binary data, of which only the length is kept. An amount of money is its exact count of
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

// Which columns of a code a row is for: a long integer has a row of its own for auto-increment
// columns, a complex field one for each kind of data it holds (ComplexKind).
enum class ColumnVariant : std::uint8_t { Plain, Counter, Attachments, VersionHistory };

struct TypeInfo {
    JetType type;
    std::uint8_t column;   // the code of a column of this type in a table definition; 0: none
    ColumnVariant variant;
    const char *declared;  // the declared type of its columns in SQLite; "" when not known
    const char *collation; // "JETTEXT" (Jet's text order), "JETDECIMAL" (by value) or "BINARY"
    TFieldType field;
    Value::Kind stored;    // how SQLite holds its values; Null when not known
    char code;             // passed with a value to the Jet functions, and carried as its subtype
    NumberText number;
    // Null when no column shows this type: no column has it (column 0), or Access does not list
    // such a column (a memo's version history), and so neither does the engine.
    Decoder decode;
    // The value as a calculated field of this result type stores it; null: no such field exists.
    Decoder calculated;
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
Value largeNumber(const JetTable &, const Column &, const std::uint8_t *row, const FieldSpan &);
Value dateTimeExtended(const JetTable &, const Column &, const std::uint8_t *row, const FieldSpan &);
Value multiValue(const JetTable &, const Column &, const std::uint8_t *row, const FieldSpan &);
Value attachments(const JetTable &, const Column &, const std::uint8_t *row, const FieldSpan &);
// A calculated field's value: the bytes the field wraps, decoded as the result type's own (most
// types); a yes/no, a memo and a decimal are wrapped in forms of their own.
Value calculated(const JetTable &, const Column &, const std::uint8_t *row, const FieldSpan &);
Value calculatedBoolean(const JetTable &, const Column &, const std::uint8_t *row, const FieldSpan &);
Value calculatedMemo(const JetTable &, const Column &, const std::uint8_t *row, const FieldSpan &);
Value calculatedDecimal(const JetTable &, const Column &, const std::uint8_t *row, const FieldSpan &);
} // namespace decode

// The text forms of numbers (JetValue.cpp): decimal or shortest, True/False, a single's shortest,
// an amount's exact decimals, a date.
std::string plainNumber(Value::Kind kind, std::int64_t i, double r);
std::string yesNoText(Value::Kind kind, std::int64_t i, double r);
std::string singleText(Value::Kind kind, std::int64_t i, double r);
std::string currencyText(Value::Kind kind, std::int64_t i, double r);
std::string dateText(Value::Kind kind, std::int64_t i, double r);

// clang-format off
namespace rows {
using enum ColumnVariant;
inline constexpr TypeInfo kTable[] = {
//   type                        file  variant         declared                 collation     field         stored          code  number        decoder                   calculated
    {JetType::Null,             0x00, Plain,          "",                      "JETTEXT",    ftUnknown,    Value::Null,    '0', plainNumber,  nullptr,                  nullptr},
    {JetType::Boolean,          0x01, Plain,          "JET_BOOLEAN",           "BINARY",     ftBoolean,    Value::Integer, 'B', yesNoText,    decode::boolean,          decode::calculatedBoolean},
    {JetType::Byte,             0x02, Plain,          "JET_BYTE",              "BINARY",     ftByte,       Value::Integer, 'Y', plainNumber,  decode::byte,             decode::calculated},
    {JetType::Integer,          0x03, Plain,          "JET_INTEGER",           "BINARY",     ftSmallint,   Value::Integer, 'I', plainNumber,  decode::integer,          decode::calculated},
    {JetType::Long,             0x04, Plain,          "JET_LONG",              "BINARY",     ftInteger,    Value::Integer, 'L', plainNumber,  decode::longInteger,      decode::calculated},
    {JetType::AutoLong,         0x04, Counter,        "JET_AUTOINCREMENT",     "BINARY",     ftAutoInc,    Value::Integer, 'L', plainNumber,  decode::longInteger,      nullptr},
    // Reals, and past what a real holds exactly the exact text, which JETDECIMAL orders by value.
    {JetType::Currency,         0x05, Plain,          "JET_CURRENCY",          "JETDECIMAL", ftCurrency,   Value::Real,    'C', currencyText, decode::currency,         decode::calculated},
    {JetType::Single,           0x06, Plain,          "JET_SINGLE",            "BINARY",     ftSingle,     Value::Real,    'S', singleText,   decode::single,           decode::calculated},
    {JetType::Double,           0x07, Plain,          "JET_DOUBLE",            "BINARY",     ftFloat,      Value::Real,    'F', plainNumber,  decode::real,             decode::calculated},
    {JetType::DateTime,         0x08, Plain,          "JET_DATETIME",          "BINARY",     ftDateTime,   Value::Real,    'D', dateText,     decode::dateTime,         decode::calculated},
    {JetType::Text,             0x0a, Plain,          "JET_TEXT",              "JETTEXT",    ftString,     Value::Text,    'T', plainNumber,  decode::text,             decode::calculated},
    {JetType::Memo,             0x0c, Plain,          "JET_MEMO_TEXT",         "JETTEXT",    ftMemo,       Value::Text,    'T', plainNumber,  decode::memo,             decode::calculatedMemo},
    {JetType::OleObject,        0x0b, Plain,          "JET_OLE_BLOB",          "BINARY",     ftBlob,       Value::Blob,    'O', plainNumber,  decode::oleObject,        nullptr},
    {JetType::Binary,           0x09, Plain,          "JET_BINARY_BLOB",       "BINARY",     ftBlob,       Value::Blob,    'O', plainNumber,  decode::bytes,            decode::calculated},
    {JetType::Guid,             0x0f, Plain,          "JET_GUID_TEXT",         "JETTEXT",    ftGuid,       Value::Text,    'G', plainNumber,  decode::guid,             decode::calculated},
    // TEXT affinity: a number compared with a decimal becomes text, which JETDECIMAL compares exactly.
    {JetType::Decimal,          0x10, Plain,          "JET_DECIMAL_TEXT",      "JETDECIMAL", ftBCD,        Value::Text,    'N', plainNumber,  decode::decimal,          decode::calculatedDecimal},
    {JetType::LargeNumber,      0x13, Plain,          "JET_BIGINT",            "BINARY",     ftLargeint,   Value::Integer, 'L', plainNumber,  decode::largeNumber,      decode::calculated},
    // The text form itself: four-digit years, then fixed places, so its bytes order as the dates.
    {JetType::DateTimeExtended, 0x14, Plain,          "JET_DATETIME_EXT_TEXT", "BINARY",     ftTimeStamp,  Value::Text,    'T', plainNumber,  decode::dateTimeExtended, decode::calculated},
    // The values' text forms as one text, ordered as text.
    {JetType::MultiValue,       0x12, Plain,          "JET_MULTIVALUE_TEXT",   "JETTEXT",    ftMultiValue, Value::Text,    'T', plainNumber,  decode::multiValue,       nullptr},
    {JetType::Attachment,       0x12, Attachments,    "JET_ATTACHMENT_TEXT",   "JETTEXT",    ftAttachment, Value::Text,    'T', plainNumber,  decode::attachments,      nullptr},
    {JetType::VersionHistory,   0x12, VersionHistory, "",                      "JETTEXT",    ftUnknown,    Value::Null,    '0', plainNumber,  nullptr,                  nullptr},
    {JetType::Variant,          0x00, Plain,          "",                      "JETTEXT",    ftUnknown,    Value::Null,    'V', plainNumber,  nullptr,                  nullptr},
};
} // namespace rows
inline constexpr auto &kTypes = rows::kTable;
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

// Row by a column's code and variant (code | variant << 8): a row of the plain variant serves
// every variant of its code unless another row is for it; a code no row has is read as binary
// data of the field's length.
constexpr std::size_t kVariants = 4;
constexpr std::array<std::uint8_t, 256 * kVariants> rowsByColumn()
{
    std::array<std::uint8_t, 256 * kVariants> rows {};
    rows.fill(std::uint8_t(JetType::Binary));
    for (const TypeInfo &t : kTypes)
        if (t.column && t.variant == ColumnVariant::Plain)
            for (std::size_t v = 0; v < kVariants; ++v)
                rows[t.column | v << 8] = std::uint8_t(t.type);
    for (const TypeInfo &t : kTypes)
        if (t.column && t.variant != ColumnVariant::Plain)
            rows[t.column | std::size_t(t.variant) << 8] = std::uint8_t(t.type);
    return rows;
}
inline constexpr std::array<std::uint8_t, 256 * kVariants> kRowsByColumn = rowsByColumn();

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

// The variant of a column's code it is.
inline ColumnVariant variantOf(const Column &c)
{
    switch (c.complexKind) {
    case ComplexKind::Attachments: return ColumnVariant::Attachments;
    case ComplexKind::VersionHistory: return ColumnVariant::VersionHistory;
    case ComplexKind::Values: return ColumnVariant::Plain;
    case ComplexKind::None: break;
    }
    return c.autoIncrement() ? ColumnVariant::Counter : ColumnVariant::Plain;
}

// The type of a column of a table; a calculated field's is its result type (the code in the
// definition is not always that: Access keeps a yes/no result under the integer's code).
inline const TypeInfo &typeOfColumn(const Column &c)
{
    const std::uint8_t code = c.calculated() && c.resultType ? c.resultType : c.type;
    return kTypes[detail::kRowsByColumn[code | std::size_t(variantOf(c)) << 8]];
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
