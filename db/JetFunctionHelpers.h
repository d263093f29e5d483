// What the Jet functions (JetFunctions.cpp) and VBA's Format (JetFormat.cpp) share: values taken
// as Jet takes them, UTF-8 characters, and dates. Internal to db/.
#pragma once

#include "db/JetCalendar.h"

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unicode/umachine.h>
#include <vector>

namespace DatabaseAccess::jet::fn {

// An error a function reports to SQLite, which ends the statement with it ("Type mismatch...").
struct FunctionError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// ---- values ---------------------------------------------------------------------------------

bool isNull(sqlite3_value *v);
std::string textOf(sqlite3_value *v);
// The type code a function was given as its argument (see JetFunctions.h); 'V' when none.
char codeOf(sqlite3_value *v);
std::string_view trimmed(std::string_view s); // without blanks and tabs at either end
bool parseNumber(std::string_view s, double &out);
bool equalsNoCase(std::string_view a, std::string_view b);
// A value as a number, as Jet converts it for arithmetic ("12.5", "True"); nullopt for null.
// Throws FunctionError ("Type mismatch") for a text that is no number, or binary data.
std::optional<double> numberOf(sqlite3_value *v);
// The text form FieldText gives a value of the type with that code.
std::string textForm(sqlite3_value *v, char code);
// Whether the code is that of a date.
bool isDateCode(char code);

// ---- characters -----------------------------------------------------------------------------

std::vector<UChar32> codePoints(std::string_view s);
std::string utf8(const std::vector<UChar32> &cps, std::size_t from = 0, std::size_t count = std::string::npos);
std::string changeCase(const std::string &s, bool upper); // of the whole text, as ß becomes SS

// ---- dates (the calendar itself is JetCalendar's) ---------------------------------------------

// A chronological day number taken apart; throws FunctionError outside Access's years 100 to 9999.
Civil partsOf(double chrono);
// Two-digit years: 30-99 are 1930-1999, 00-29 are 2000-2029.
std::int64_t fullYear(std::int64_t year, std::size_t digits);
extern const char *const kMonthNames[12];
extern const char *const kDayNames[7]; // Sunday first

// A value as a date: a date as it is, a number as Jet's day number, a text as CDate reads it;
// nullopt for null. Throws FunctionError when it is none.
std::optional<double> dateOf(sqlite3_value *v, char code);

} // namespace DatabaseAccess::jet::fn
