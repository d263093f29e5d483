// JetCalendar: the calendar of Jet's dates, for the text forms (JetValue) and the date functions
// of saved queries (JetFunctions, JetFormat) alike.
//
// Jet stores a date as days since 1899-12-30 with the time as a fraction; before that day the
// fraction still counts forward (-1.25 is 1899-12-29 06:00). The engine works with the
// chronological day number instead (-0.75 there), which orders and compares correctly. Days
// count in the proleptic Gregorian calendar, before 1582 too, as Access counts them; Access's
// dates run from 100-01-01 to 9999-12-31.
#pragma once

#include <cstdint>
#include <optional>

namespace DatabaseAccess::jet {

// The chronological day number of a date as Jet stores it.
double chronoFromJet(double jet);

// A chronological day number taken apart, to the nearest second.
struct Civil {
    std::int64_t year = 0;
    int month = 0, day = 0, hour = 0, minute = 0, second = 0;
    std::int64_t dayNumber = 0; // the whole day (a time of 23:59:59.6 counts as the next day)
};

// Nullopt outside Access's years 100 to 9999.
std::optional<Civil> civilOf(double chrono);
// The day number of a date and a time of day (the day may run past its month's end). A year no
// date can have gives a number outside Access's years.
double chronoOf(std::int64_t year, int month, int day, double secondsOfDay = 0);
int daysInMonth(std::int64_t year, int month);

// ACE's Date/Time Extended counts whole days from 0001-01-01 (day 0) to 9999-12-31, and the time
// of day in ticks of 100 nanoseconds.
constexpr std::int64_t kLastExtendedDay = 3652058;
constexpr std::int64_t kTicksPerDay = 864'000'000'000;
// The year, month and day of such a day (0 to kLastExtendedDay); the time fields stay 0.
Civil civilOfExtendedDay(std::int64_t day);
int dayOfYear(const Civil &c); // 1 for January 1
// The date's weekday, 1 for firstDay (1 Sunday ... 7 Saturday).
int weekday(std::int64_t dayNumber, int firstDay);
// The week of the year: firstWeek 1 starts at January 1, 2 at the first week of four days or
// more, 3 at the first full week.
int weekOfYear(const Civil &c, int firstDay, int firstWeek);

} // namespace DatabaseAccess::jet
