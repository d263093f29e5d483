/*
 * Converts between day numbers and calendar fields, leaving the Gregorian arithmetic to
 * std::chrono and counting from one shared day zero. A stored Jet value must pass through
 * chronoFromJet before civilOf splits it; chronoOf goes the other way. The day-of-year and week
 * functions rely on a Civil whose dayNumber and year agree.
 */
#include "db/JetCalendar.h"

#include <chrono>
#include <cmath>

namespace DatabaseAccess::jet {

namespace {

using namespace std::chrono;

constexpr sys_days kDayZero = sys_days {year {1899} / December / 30};
constexpr double kFirstDay = double((sys_days {year {100} / January / 1} - kDayZero).count());
// Exclusive bound, so that times during 9999-12-31 still pass.
constexpr double kEndDay = double((sys_days {year {10000} / January / 1} - kDayZero).count());
static_assert(kFirstDay == -657434 && kEndDay == 2958466);

sys_days dateOf(std::int64_t dayNumber) { return kDayZero + days {dayNumber}; }

} // namespace

double chronoFromJet(double jet)
{
    if (jet >= 0 || !std::isfinite(jet))
        return jet;
    // trunc cuts toward zero, leaving day - jet as the positive time of day: -2.75 gives -2 + 0.75
    // = -1.25.
    const double day = std::trunc(jet);
    return day + (day - jet);
}

std::optional<Civil> civilOf(double chrono)
{
    if (!std::isfinite(chrono) || chrono < kFirstDay || chrono >= kEndDay)
        return std::nullopt;
    Civil c;
    // floor, not truncation, keeps the time positive before day zero: -0.75 is day -1 at 06:00.
    c.dayNumber = std::int64_t(std::floor(chrono));
    std::int64_t seconds = std::llround((chrono - double(c.dayNumber)) * 86400.0);
    // Rounding can reach 86400, which would otherwise read as hour 24.
    if (seconds >= 86400) {
        ++c.dayNumber;
        seconds -= 86400;
    }
    c.hour = int(seconds / 3600);
    c.minute = int(seconds / 60 % 60);
    c.second = int(seconds % 60);
    const year_month_day date {dateOf(c.dayNumber)};
    c.year = int(date.year());
    c.month = int(unsigned(date.month()));
    c.day = int(unsigned(date.day()));
    return c;
}

// The infinities returned for impossible years make civilOf answer nullopt.
double chronoOf(std::int64_t y, int m, int d, double secondsOfDay)
{
    // std::chrono's years reach to +-32767; past them a date cannot lie in Access's years either.
    if (y < int(year::min()) || y > int(year::max()))
        return y < 0 ? -HUGE_VAL : HUGE_VAL;
    // sys_days carries a surplus day onward (2023-02-30 becomes March 2), but the month must be 1
    // to 12.
    const sys_days date {year {int(y)} / month {unsigned(m)} / day {unsigned(d)}};
    return double((date - kDayZero).count()) + secondsOfDay / 86400.0;
}

Civil civilOfExtendedDay(std::int64_t day)
{
    constexpr sys_days kFirst = sys_days {year {1} / January / 1};
    static_assert((sys_days {year {9999} / December / 31} - kFirst).count() == kLastExtendedDay);
    const year_month_day date {kFirst + days {day}};
    Civil c;
    c.year = int(date.year());
    c.month = int(unsigned(date.month()));
    c.day = int(unsigned(date.day()));
    // Rebased to day zero, so extended day 0 becomes -693593.
    c.dayNumber = std::int64_t((kFirst + days {day} - kDayZero).count());
    return c;
}

int daysInMonth(std::int64_t y, int m)
{
    return int(unsigned((year {int(y)} / month {unsigned(m)} / last).day()));
}

int dayOfYear(const Civil &c)
{
    return int(c.dayNumber - (sys_days {year {int(c.year)} / January / 1} - kDayZero).count()) + 1;
}

int weekday(std::int64_t dayNumber, int firstDay)
{
    const int sundayBased = int(std::chrono::weekday {dateOf(dayNumber)}.c_encoding()); // 0 Sunday
    // Adding 7 keeps the remainder from going negative: Sunday with firstDay 2 gives 7.
    return (sundayBased - (firstDay - 1) + 7) % 7 + 1;
}

int weekOfYear(const Civil &c, int firstDay, int firstWeek)
{
    auto weekOneStart = [&](std::int64_t y) {
        const std::int64_t jan1 = std::int64_t(chronoOf(y, 1, 1));
        const std::int64_t weekStart = jan1 - (weekday(jan1, firstDay) - 1);
        const std::int64_t daysInFirst = weekStart + 7 - jan1;
        if (firstWeek == 2 && daysInFirst < 4)
            return weekStart + 7;
        if (firstWeek == 3 && daysInFirst < 7)
            return weekStart + 7;
        return weekStart;
    };
    std::int64_t start = weekOneStart(c.year);
    // Days before week one belong to the previous year's last week: with firstDay 2 and firstWeek
    // 2, 2021-01-01 precedes January 4, so it counts from 2019-12-30 and gets week 53.
    if (c.dayNumber < start)
        start = weekOneStart(c.year - 1);
    return int((c.dayNumber - start) / 7) + 1;
}

} // namespace DatabaseAccess::jet
