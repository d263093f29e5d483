// What the Jet functions (JetFunctions.cpp) and VBA's Format (JetFormat.cpp) share: values taken
// as Jet takes them, UTF-8 characters, and the calendar of Jet's day numbers. Internal to db/.
#pragma once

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

// ---- characters -----------------------------------------------------------------------------

std::vector<UChar32> codePoints(std::string_view s);
std::string utf8(const std::vector<UChar32> &cps, std::size_t from = 0, std::size_t count = std::string::npos);
std::string changeCase(const std::string &s, bool upper); // of the whole text, as ß becomes SS

// ---- the calendar of day numbers --------------------------------------------------------------

// A chronological day number (see JetValue.h) taken apart.
struct Civil {
    std::int64_t year = 0;
    int month = 0, day = 0, hour = 0, minute = 0, second = 0;
    std::int64_t dayNumber = 0; // the whole day
};

// Throws FunctionError when the date lies outside Access's years 100 to 9999.
Civil civilOf(double chrono);
double chronoOf(std::int64_t year, int month, int day, double secondsOfDay = 0);
int daysInMonth(std::int64_t year, int month);
// The date's weekday, 1 for firstDay (1 Sunday ... 7 Saturday).
int weekday(std::int64_t dayNumber, int firstDay);
// The week of the year: firstWeek 1 starts at January 1, 2 at the first week of four days or
// more, 3 at the first full week.
int weekOfYear(const Civil &c, int firstDay, int firstWeek);
// Two-digit years: 30-99 are 1930-1999, 00-29 are 2000-2029.
std::int64_t fullYear(std::int64_t year, std::size_t digits);
extern const char *const kMonthNames[12];
extern const char *const kDayNames[7]; // Sunday first

// A value as a date: a date as it is, a number as Jet's day number, a text as CDate reads it;
// nullopt for null. Throws FunctionError when it is none.
std::optional<double> dateOf(sqlite3_value *v, char code);

} // namespace DatabaseAccess::jet::fn
