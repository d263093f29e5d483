// JetValue: a field's bytes (where libmdb located them) to a typed value, and typed values to
// their text forms. The engine decodes them itself, with no printf: libmdb's own conversions
// print through printf and strftime and cut memos at its bind size.
//
// Inside SQLite every value has a type that orders the way Jet orders it: integers and
// yes/no (-1 yes, 0 no) as integers, single/double as reals, currency as a real (past what a
// real holds exactly, as its exact text), dates as a chronological real (see JetCalendar.h),
// text and memo as UTF-8 text, numeric (decimal) as exact decimal text compared by a numeric
// collation, OLE/binary as a zero-filled blob of the value's length. The declared type of the
// column says which text form a value takes; the types, their decoders and text forms are
// listed in JetTypes.h. ACE adds large numbers (integers), extended dates (their text form, which
// orders as they do), calculated fields (values of their result type) and complex fields (their
// values' text forms joined, JetComplex).
#pragma once

#include "db/JetCalendar.h"
#include "db/JetTypes.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace DatabaseAccess::jet {

// The field of a cracked row as a value.
Value decodeField(const JetTable &table, const Column &column, const std::uint8_t *row, const FieldSpan &field);

// The largest count of ten-thousandths a real holds so that the count is recovered from it
// exactly (units / 10000.0, times 10000, rounded); 225,179,981,368.5248.
constexpr std::int64_t kExactCurrencyUnits = std::int64_t(1) << 51;

// The text forms.
std::string formatDate(double chrono);
// Always "YYYY-MM-DD HH:MM:SS" (a time alone on 1899-12-30): the form SQLite's date functions read.
std::string formatDateFull(double chrono);
std::string formatDouble(double v);
std::string formatSingle(float v);
std::string formatCurrency(double v);
std::string formatCurrencyExact(std::int64_t tenThousandths);
std::string blobText(std::int64_t length);
// A replication id's 16 bytes as "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
std::string formatGuid(const std::uint8_t *bytes);
// A numeric (decimal) field's 17 bytes with `scale` digits after the point.
std::string formatNumeric(const std::uint8_t *bytes, unsigned scale);
// A Date/Time Extended value (days from 0001-01-01, ticks of 100 ns into the day):
// "YYYY-MM-DD HH:MM:SS.fffffff" without trailing zeros (nor a bare point), "YYYY-MM-DD" at
// midnight, as dates are shown.
std::string formatDateTimeExtended(std::int64_t day, std::int64_t ticks);

// Compares two exact decimal texts numerically ("-12.50" < "3").
int compareDecimal(std::string_view a, std::string_view b);

} // namespace DatabaseAccess::jet
