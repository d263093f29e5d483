// The jet_* functions of translated saved queries, and their registration on SQLite.
#include "db/JetFunctions.h"

#include "db/DatabaseAccess.h"
#include "db/JetFunctionHelpers.h"
#include "db/JetText.h"
#include "db/JetValue.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <ctime>
#include <memory>
#include <unicode/uchar.h>

namespace DatabaseAccess::jet {

using namespace fn;

namespace {

// Exceptions must not travel through SQLite's C frames, so a function body runs in here and what
// it throws becomes the SQL error of that call. The body is a void lambda, which lets it leave
// early with "return sqlite3_result_null(ctx)".
template <class Fn> void safely(sqlite3_context *ctx, Fn &&fn)
{
    try {
        // bad_alloc is caught ahead of std::exception, its base class; in the other order running
        // out of memory would be reported as an ordinary error text.
        fn();
    } catch (const std::bad_alloc &) {
        sqlite3_result_error_nomem(ctx);
    } catch (const std::exception &e) {
        sqlite3_result_error(ctx, e.what(), -1);
    }
}

void resultText(sqlite3_context *ctx, const std::string &s)
{
    // SQLITE_TRANSIENT makes SQLite copy the bytes before the call returns. Callers often pass a
    // temporary string, which is gone right afterwards.
    sqlite3_result_text64(ctx, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

// VBA rounds a number to a whole one with halves to the even neighbour (CInt, CLng).
double roundEven(double v) { return std::nearbyint(v); }

// ---- Like ---------------------------------------------------------------------------------------

// One element of an Access Like pattern; each but * matches exactly one character.
struct PatternElement {
    // Which of the other members count depends on the kind: c belongs to Char alone, negated and
    // ranges to Set alone. compilePattern stores c and the ranges already case-folded.
    enum Kind { AnyRun, AnyOne, Digit, Set, Char } kind = Char;
    UChar32 c = 0;
    bool negated = false;
    std::vector<std::pair<UChar32, UChar32>> ranges;

    // x must have gone through fold() first, as likeMatches does for the whole text; a capital
    // would not equal the folded character of the pattern.
    bool matches(UChar32 x) const
    {
        switch (kind) {
        case AnyOne: return true;
        case Digit: return x >= '0' && x <= '9';
        case Char: return x == c;
        // A single character is held as a range with equal ends. With no ranges at all, "[]"
        // matches nothing and "[!]" matches any one character, since in stays false and is
        // compared with negated.
        case Set: {
            bool in = false;
            for (const auto &[lo, hi] : ranges)
                in = in || (x >= lo && x <= hi);
            return in != negated;
        }
        // likeMatches deals with a * itself and does not ask for its match, so this case only
        // completes the switch.
        case AnyRun: break;
        }
        return false;
    }
};

// Simple folding maps one code point to one code point, so a folded text keeps its length and "?"
// still stands for exactly one character of the original.
UChar32 fold(UChar32 c) { return u_foldCase(c, U_FOLD_CASE_DEFAULT); }

// Parses the pattern once into elements that likeMatches can walk through without looking at the
// syntax again. An unclosed "[" throws, which safely() turns into the error of the SQL call; an
// empty pattern gives no elements and matches only the empty text.
std::vector<PatternElement> compilePattern(std::string_view pattern)
{
    const std::vector<UChar32> p = codePoints(pattern);
    std::vector<PatternElement> out;
    for (std::size_t i = 0; i < p.size(); ++i) {
        PatternElement e;
        if (p[i] == '*') {
            // Neighbouring stars mean the same as one, so "a**b" compiles to three elements and
            // the matcher has fewer to go through.
            if (!out.empty() && out.back().kind == PatternElement::AnyRun)
                continue;
            e.kind = PatternElement::AnyRun;
        } else if (p[i] == '?') {
            e.kind = PatternElement::AnyOne;
        } else if (p[i] == '#') {
            e.kind = PatternElement::Digit;
        } else if (p[i] == '[') {
            // The set ends at the first "]", so a "]" cannot be a member of it. The characters *,
            // ? and # lose their meaning inside: "[*]" matches a star.
            std::size_t close = i + 1;
            while (close < p.size() && p[close] != ']')
                ++close;
            if (close >= p.size())
                throw FunctionError("Invalid pattern string: a \"[\" is not closed.");
            e.kind = PatternElement::Set;
            std::size_t k = i + 1;
            // Only a "!" directly after the bracket negates the set; further on it is an ordinary
            // member.
            if (k < close && p[k] == '!') {
                e.negated = true;
                ++k;
            }
            for (; k < close; ++k) {
                // A dash makes a range only with a character on both sides before the bracket. In
                // "[a-cx]" the first pass stores a to c and moves k to the c, the next one stores
                // x. In "[a-]" and "[-a]" the dash stands for itself.
                if (k + 2 < close && p[k + 1] == '-') {
                    e.ranges.emplace_back(fold(p[k]), fold(p[k + 2]));
                    k += 2;
                } else {
                    e.ranges.emplace_back(fold(p[k]), fold(p[k]));
                }
            }
            // i stays on the closing bracket, and the loop's own increment steps past it.
            i = close;
        } else {
            e.c = fold(p[i]);
        }
        out.push_back(std::move(e));
    }
    return out;
}

// Matches the whole text, not a part of it, without recursion: it walks text and pattern side by
// side and remembers only the latest *, to which it returns on a mismatch.
bool likeMatches(const std::vector<PatternElement> &pattern, std::string_view text)
{
    std::vector<UChar32> t = codePoints(text);
    for (UChar32 &c : t)
        c = fold(c);
    // starP is the latest * in the pattern, npos while there was none; starT is the place in the
    // text up to which that * has swallowed characters.
    std::size_t ti = 0, pi = 0, starP = std::string::npos, starT = 0;
    while (ti < t.size()) {
        if (pi < pattern.size() && pattern[pi].kind != PatternElement::AnyRun && pattern[pi].matches(t[ti])) {
            ++ti;
            ++pi;
        } else if (pi < pattern.size() && pattern[pi].kind == PatternElement::AnyRun) {
            // The * takes nothing at first, and the element after it is tried at the same
            // character.
            starP = pi++;
            starT = ti;
        } else if (starP != std::string::npos) {
            // On a mismatch the latest * swallows one character more and the rest of the pattern
            // starts again. For "*ab" on "aab" the b fails at the second a, so starT goes from 0
            // to 1 and "ab" then fits. Returning to an earlier * could not find a match that this
            // one misses.
            pi = starP + 1;
            ti = ++starT;
        } else {
            return false;
        }
    }
    // With the text used up, only a * can still match, as it accepts nothing; so "a*" matches "a"
    // while "a?" does not.
    while (pi < pattern.size() && pattern[pi].kind == PatternElement::AnyRun)
        ++pi;
    return pi == pattern.size();
}

} // namespace

// Rounds to four decimals by counting in ten-thousandths. 0.03125 gives exactly 312.5 units with
// nothing dropped, a true half, so it becomes 312 units or 0.0312. The range is not checked here;
// fnCurrency does that before it calls.
double roundCurrency(double value)
{
    // The product value * 10000 is itself rounded to a double, and may land on a half that the
    // exact product is not (3.94874999999999980 * 10000 gives 39487.5): there the part the
    // rounding dropped, which fma gives exactly, decides. Only a true half goes to the even one.
    const double scaled = value * 10000.0;
    // nearbyint follows the current rounding mode, which is to the nearest with halves to even
    // unless the program changes it. roundEven rests on the same mode.
    double units = std::nearbyint(scaled);
    if (std::fabs(scaled - units) == 0.5) {
        const double dropped = std::fma(value, 10000.0, -scaled);
        if (dropped > 0)
            units = std::ceil(scaled);
        else if (dropped < 0)
            units = std::floor(scaled);
    }
    return units / 10000.0;
}

namespace {

// ---- the SQL functions --------------------------------------------------------------------------

void fnText(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    safely(ctx, [&] {
        if (isNull(argv[0]))
            return sqlite3_result_null(ctx);
        // The second argument is a type code, since the SQLite value alone does not tell how
        // Access would write it; textForm picks the form by that type.
        resultText(ctx, textForm(argv[0], codeOf(argv[1])));
    });
}

// a & b & ...: null only when every part is null.
void fnConcat(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    safely(ctx, [&] {
        std::string out;
        // Keeps "all parts null" apart from "all parts empty": '' & Null gives an empty text, Null
        // & Null gives null.
        bool any = false;
        for (int i = 0; i < argc; ++i)
            if (!isNull(argv[i])) {
                any = true;
                out += textOf(argv[i]);
            }
        if (!any)
            return sqlite3_result_null(ctx);
        resultText(ctx, out);
    });
}

// SQLite calls this when it lets go of the auxiliary data. The cast must name the very type that
// fnLike releases, since a void pointer carries none.
void freePattern(void *p) { delete static_cast<std::vector<PatternElement> *>(p); }

// Takes the text first and the pattern second. The compiled pattern is attached to the second
// argument as auxiliary data, so a pattern that is constant in the statement need not be compiled
// again for every row.
void fnLike(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    safely(ctx, [&] {
        if (isNull(argv[0]) || isNull(argv[1]))
            return sqlite3_result_null(ctx);
        // Null on the first call, and again whenever SQLite has dropped the data, for instance
        // because the pattern is not a constant.
        auto *pattern = static_cast<std::vector<PatternElement> *>(sqlite3_get_auxdata(ctx, 1));
        if (!pattern) {
            // The unique_ptr owns the pattern until release() hands it to SQLite. If
            // compilePattern throws, nothing has been attached and nothing leaks.
            auto compiled = std::make_unique<std::vector<PatternElement>>(compilePattern(textOf(argv[1])));
            pattern = compiled.get();
            sqlite3_set_auxdata(ctx, 1, compiled.release(), freePattern);
            // SQLite may free it at once (a pattern that changes per row): read it back.
            pattern = static_cast<std::vector<PatternElement> *>(sqlite3_get_auxdata(ctx, 1));
            if (!pattern) {
                // SQLite kept nothing, and the first compilation is already freed, so this row
                // compiles its own copy, which lives until the return.
                const std::vector<PatternElement> once = compilePattern(textOf(argv[1]));
                return sqlite3_result_int(ctx, likeMatches(once, textOf(argv[0])));
            }
        }
        sqlite3_result_int(ctx, likeMatches(*pattern, textOf(argv[0])));
    });
}

// The largest amount a 64-bit integer can hold when it counts ten-thousandths: 9223372036854775807
// / 10000.
constexpr double kCurrencyLimit = 922337203685477.5807;

void fnCurrency(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    safely(ctx, [&] {
        const std::optional<double> n = numberOf(argv[0]);
        if (!n)
            return sqlite3_result_null(ctx);
        // Written as a negation so that a NaN is refused too: its comparison is false, where "fabs
        // > limit" would let it through.
        if (!(std::fabs(*n) <= kCurrencyLimit))
            throw FunctionError("Overflow: the amount is too large for currency.");
        sqlite3_result_double(ctx, roundCurrency(*n));
    });
}

void fnSingle(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    safely(ctx, [&] {
        const std::optional<double> n = numberOf(argv[0]);
        if (!n)
            return sqlite3_result_null(ctx);
        // The check has to come before the cast, as converting a finite double beyond the range of
        // float is undefined. An infinity is left alone, because float can hold it.
        if (std::isfinite(*n) && std::fabs(*n) > 3.402823466e38)
            throw FunctionError("Overflow: the number is too large for a single.");
        // The way through float drops the digits a single cannot hold: 0.1 comes back as
        // 0.10000000149011612.
        sqlite3_result_double(ctx, double(float(*n)));
    });
}

// CLng, CInt, CByte: halves to even, the range of the type checked.
void wholeInRange(sqlite3_context *ctx, sqlite3_value *v, double lowest, double highest)
{
    safely(ctx, [&] {
        const std::optional<double> n = numberOf(v);
        if (!n)
            return sqlite3_result_null(ctx);
        // Rounding comes before the range check, so for CByte 255.4 becomes 255 and passes, while
        // 255.5 goes to the even 256 and is refused. 2.5 gives 2 and 3.5 gives 4.
        const double r = roundEven(*n);
        // The negated test refuses a NaN as well, so the cast to an integer below sees only values
        // it can hold. The message shows the number as it was before rounding.
        if (!(r >= lowest && r <= highest))
            throw FunctionError("Overflow: " + jet::formatDouble(*n) + " is out of range.");
        sqlite3_result_int64(ctx, sqlite3_int64(r));
    });
}

void fnCLng(sqlite3_context *ctx, int, sqlite3_value **argv) { wholeInRange(ctx, argv[0], -2147483648.0, 2147483647.0); }
// Integer in VBA has 16 bits, and Long, above, has 32.
void fnCInt(sqlite3_context *ctx, int, sqlite3_value **argv) { wholeInRange(ctx, argv[0], -32768, 32767); }
void fnCByte(sqlite3_context *ctx, int, sqlite3_value **argv) { wholeInRange(ctx, argv[0], 0, 255); }

void fnDouble(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    safely(ctx, [&] {
        const std::optional<double> n = numberOf(argv[0]);
        // The SQLite result is a real even when the argument was stored as a whole number or a
        // text. CDbl and CDec both lead here.
        n ? sqlite3_result_double(ctx, *n) : sqlite3_result_null(ctx);
    });
}

void fnBoolean(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    safely(ctx, [&] {
        const std::optional<double> n = numberOf(argv[0]);
        // True is -1 in Access, so every value but 0 gives -1, not SQLite's 1.
        n ? sqlite3_result_int(ctx, *n != 0 ? -1 : 0) : sqlite3_result_null(ctx);
    });
}

// CDate(value, type), and DateValue and TimeValue: its day and its time of day.
template <class Part> void withDate(sqlite3_context *ctx, sqlite3_value **argv, Part &&part)
{
    // argv holds the value and its type code, by which dateOf reads it. A value that gives no date
    // yields null; part then receives the day number with the time of day as its fraction.
    safely(ctx, [&] {
        const std::optional<double> d = dateOf(argv[0], codeOf(argv[1]));
        if (!d)
            return sqlite3_result_null(ctx);
        partsOf(*d); // checks the range
        sqlite3_result_double(ctx, part(*d));
    });
}

void fnCDate(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    withDate(ctx, argv, [](double d) { return d; });
}

void fnDateValue(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    // floor and not trunc, so that days before day 0 come out right: -1.25 belongs to day -2.
    withDate(ctx, argv, [](double d) { return std::floor(d); });
}

void fnTimeValue(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    // The counterpart of fnDateValue: measured from the floor, the time of day is never negative,
    // and -1.25 gives 0.75, or 18:00.
    withDate(ctx, argv, [](double d) { return d - std::floor(d); });
}

// Interval names are compared without regard to case. "m" is the month, which is why the minute is
// "n"; "y" is the day of the year, while "yyyy" is the year. firstDay matters to "w" and "ww"
// only, firstWeek to "ww" only.
int intervalPart(const Civil &c, std::string_view interval, int firstDay, int firstWeek)
{
    if (equalsNoCase(interval, "yyyy"))
        return int(c.year);
    // Whole division puts three months into a quarter: May gives (5 - 1) / 3 + 1 = 2.
    if (equalsNoCase(interval, "q"))
        return (c.month - 1) / 3 + 1;
    if (equalsNoCase(interval, "m"))
        return c.month;
    if (equalsNoCase(interval, "y"))
        return dayOfYear(c);
    if (equalsNoCase(interval, "d"))
        return c.day;
    if (equalsNoCase(interval, "w"))
        return weekday(c.dayNumber, firstDay);
    if (equalsNoCase(interval, "ww"))
        return weekOfYear(c, firstDay, firstWeek);
    if (equalsNoCase(interval, "h"))
        return c.hour;
    if (equalsNoCase(interval, "n"))
        return c.minute;
    if (equalsNoCase(interval, "s"))
        return c.second;
    throw FunctionError("Invalid procedure call: \"" + std::string(interval) + "\" is no date interval.");
}

// Reads an optional setting that runs from 1 to highest. v may be a null pointer, which callers
// pass when the argument is not there; an SQL null counts as left out too.
int dayArgument(sqlite3_value *v, int fallback, int highest)
{
    if (!v || isNull(v))
        return fallback;
    const int n = int(sqlite3_value_int64(v));
    if (n == 0)
        return fallback; // 0: the system's setting, which is Sunday and January 1 here
    // 0 has been dealt with above, so what falls below 1 here is negative.
    if (n < 1 || n > highest)
        throw FunctionError("Invalid procedure call: " + std::to_string(n) + " is out of range.");
    return n;
}

// jet_datepart(interval, date, type [, first day of week [, first week of year]])
void fnDatePart(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    safely(ctx, [&] {
        // The date takes two places, value and type code, so the optional settings start at
        // argv[3]. Year, Month and the like come here as well, with their interval put in front as
        // argv[0].
        const std::optional<double> d = dateOf(argv[1], codeOf(argv[2]));
        // Null is settled before the interval is looked at, so a null date gives null even with an
        // unknown interval.
        if (!d || isNull(argv[0]))
            return sqlite3_result_null(ctx);
        // argv must not be read at or beyond argc, hence the null pointer for a setting that was
        // not given. The fallback 1 means Sunday here and the week of January 1 below.
        const int firstDay = dayArgument(argc > 3 ? argv[3] : nullptr, 1, 7);
        const int firstWeek = dayArgument(argc > 4 ? argv[4] : nullptr, 1, 3);
        sqlite3_result_int(ctx, intervalPart(partsOf(*d), textOf(argv[0]), firstDay, firstWeek));
    });
}

// Moves a date by whole calendar months and keeps its time of day. fnDateAdd uses it for years and
// quarters too, as 12 and 3 months.
double addMonths(double chrono, std::int64_t months)
{
    const Civil c = partsOf(chrono);
    // Months are counted from year 0 with January as 0, so that adding needs no carrying. January
    // 1995 plus one month is 1995 * 12 + 0 + 1 = 23941, which splits again into 1995 and month 2.
    std::int64_t total = c.year * 12 + (c.month - 1) + months;
    // Whole division in C++ goes toward zero, so a negative total is shifted by 11 to get the
    // lower year: -1 gives year -1 and month 12, not year 0 and month 0.
    const std::int64_t year = total >= 0 ? total / 12 : (total - 11) / 12;
    const int month = int(total - year * 12) + 1;
    // The dates of Access run from year 100 to year 9999. Testing the year here keeps others away
    // from daysInMonth and chronoOf.
    if (year < 100 || year > 9999)
        throw FunctionError("The date is out of range.");
    // A day the target month lacks becomes its last one: January 31, 1995 plus one month is
    // February 28.
    const int day = std::min(c.day, daysInMonth(year, month));
    return chronoOf(year, month, day, c.hour * 3600.0 + c.minute * 60.0 + c.second);
}

// jet_dateadd(interval, number, date, type)
void fnDateAdd(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    safely(ctx, [&] {
        const std::optional<double> d = dateOf(argv[2], codeOf(argv[3]));
        const std::optional<double> n = numberOf(argv[1]);
        if (!d || !n || isNull(argv[0]))
            return sqlite3_result_null(ctx);
        const std::string interval = textOf(argv[0]);
        // The fraction of the number is dropped toward zero, so 1.9 adds one unit and -1.9 takes
        // one away.
        const double k = std::trunc(*n);
        // Years, quarters and months follow the calendar through addMonths; the rest is plain
        // addition to the day number, 12 hours being 12 / 24 = 0.5. "y", "d" and "w" all add
        // single days, and only "ww" adds weeks.
        double r;
        if (equalsNoCase(interval, "yyyy"))
            r = addMonths(*d, std::int64_t(k) * 12);
        else if (equalsNoCase(interval, "q"))
            r = addMonths(*d, std::int64_t(k) * 3);
        else if (equalsNoCase(interval, "m"))
            r = addMonths(*d, std::int64_t(k));
        else if (equalsNoCase(interval, "y") || equalsNoCase(interval, "d") || equalsNoCase(interval, "w"))
            r = *d + k;
        else if (equalsNoCase(interval, "ww"))
            r = *d + 7 * k;
        else if (equalsNoCase(interval, "h"))
            r = *d + k / 24;
        else if (equalsNoCase(interval, "n"))
            r = *d + k / 1440;
        else if (equalsNoCase(interval, "s"))
            r = *d + k / 86400;
        else
            throw FunctionError("Invalid procedure call: \"" + interval + "\" is no date interval.");
        // Called for its range check alone: a sum outside the dates it accepts ends in an error
        // instead of a meaningless number.
        partsOf(r);
        sqlite3_result_double(ctx, r);
    });
}

// jet_datediff(interval, date1, type1, date2, type2 [, first day of week [, first week]])
void fnDateDiff(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    safely(ctx, [&] {
        // Both dates take two places each, value and type code, which puts the first day of the
        // week at argv[5]. The result is positive when the second date is the later one.
        const std::optional<double> a = dateOf(argv[1], codeOf(argv[2]));
        const std::optional<double> b = dateOf(argv[3], codeOf(argv[4]));
        if (!a || !b || isNull(argv[0]))
            return sqlite3_result_null(ctx);
        const int firstDay = dayArgument(argc > 5 ? argv[5] : nullptr, 1, 7);
        const std::string interval = textOf(argv[0]);
        const Civil x = partsOf(*a), y = partsOf(*b);
        // Mostly counts boundaries crossed, not time elapsed: "yyyy" from December 31 to January 1
        // is 1. "w" counts full spans of seven days, 13 days giving 1. "ww" moves both days back
        // to the start of their week, so the difference divides evenly. For "h" and "n", 1e-9
        // lifts a product such as 14.9999999999, left by binary fractions, to its whole number
        // before floor.
        std::int64_t r;
        if (equalsNoCase(interval, "yyyy"))
            r = y.year - x.year;
        else if (equalsNoCase(interval, "q"))
            r = (y.year * 4 + (y.month - 1) / 3) - (x.year * 4 + (x.month - 1) / 3);
        else if (equalsNoCase(interval, "m"))
            r = (y.year * 12 + y.month) - (x.year * 12 + x.month);
        else if (equalsNoCase(interval, "y") || equalsNoCase(interval, "d"))
            r = y.dayNumber - x.dayNumber;
        else if (equalsNoCase(interval, "w"))
            r = (y.dayNumber - x.dayNumber) / 7;
        else if (equalsNoCase(interval, "ww")) // weeks begun between them
            r = ((y.dayNumber - (weekday(y.dayNumber, firstDay) - 1)) - (x.dayNumber - (weekday(x.dayNumber, firstDay) - 1))) / 7;
        else if (equalsNoCase(interval, "h"))
            r = std::int64_t(std::floor(*b * 24 + 1e-9)) - std::int64_t(std::floor(*a * 24 + 1e-9));
        else if (equalsNoCase(interval, "n"))
            r = std::int64_t(std::floor(*b * 1440 + 1e-9)) - std::int64_t(std::floor(*a * 1440 + 1e-9));
        else if (equalsNoCase(interval, "s"))
            r = std::llround(*b * 86400) - std::llround(*a * 86400);
        else
            throw FunctionError("Invalid procedure call: \"" + interval + "\" is no date interval.");
        sqlite3_result_int64(ctx, r);
    });
}

void fnDateSerial(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    safely(ctx, [&] {
        const auto y = numberOf(argv[0]), m = numberOf(argv[1]), d = numberOf(argv[2]);
        if (!y || !m || !d)
            return sqlite3_result_null(ctx);
        std::int64_t year = std::int64_t(roundEven(*y));
        // Years 0 to 99 are taken as two-digit years and completed by fullYear; a negative year
        // stays as it is and is carried through the month count.
        if (year >= 0 && year < 100)
            year = fullYear(year, 2);
        // Months and days beyond their range carry over, as DateSerial(1995, 14, 0) does.
        const std::int64_t months = year * 12 + std::int64_t(roundEven(*m)) - 1;
        // Rounds down for negative totals, as addMonths does. DateSerial(1995, 14, 0) has 1995 *
        // 12 + 14 - 1 = 23953 months, which is year 1996 and month 2.
        const std::int64_t yy = months >= 0 ? months / 12 : (months - 11) / 12;
        const int mm = int(months - yy * 12) + 1;
        // The day is added to the first of the month as a plain number, so 0 or 40 simply runs
        // into a neighbouring month. The example above gives February 1 plus 0 minus 1, January
        // 31, 1996.
        const double r = chronoOf(yy, mm, 1) + roundEven(*d) - 1;
        // Only now is the final day known, so the range is checked here; the parts themselves are
        // not needed.
        partsOf(r);
        sqlite3_result_double(ctx, r);
    });
}

void fnTimeSerial(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    safely(ctx, [&] {
        const auto h = numberOf(argv[0]), n = numberOf(argv[1]), s = numberOf(argv[2]);
        if (!h || !n || !s)
            return sqlite3_result_null(ctx);
        // Parts beyond their range need no special case, since all are added up in seconds:
        // TimeSerial(6, -15, 0) is 20700 / 86400, or 5:45. 25 hours give more than 1, a day and an
        // hour.
        sqlite3_result_double(ctx, (roundEven(*h) * 3600 + roundEven(*n) * 60 + roundEven(*s)) / 86400.0);
    });
}

// Now(), Date() and Time(), in local time: the day number and the time of day.
std::pair<double, double> localNow()
{
    // The clock is read once for both halves of the pair, so the day and the time cannot come from
    // different sides of midnight.
    const std::time_t t = std::time(nullptr);
    std::tm local {};
    // localtime_r writes into the caller's own struct; localtime would share a static one between
    // threads.
    localtime_r(&t, &local);
    const double seconds = local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec;
    // tm_year counts from 1900 and tm_mon from 0, hence the two additions.
    return {chronoOf(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday), seconds / 86400.0};
}

void fnNow(sqlite3_context *ctx, int, sqlite3_value **)
{
    safely(ctx, [&] {
        const auto [day, time] = localNow();
        sqlite3_result_double(ctx, day + time);
    });
}

void fnToday(sqlite3_context *ctx, int, sqlite3_value **)
{
    safely(ctx, [&] { sqlite3_result_double(ctx, localNow().first); });
}

void fnTimeOfDay(sqlite3_context *ctx, int, sqlite3_value **)
{
    safely(ctx, [&] { sqlite3_result_double(ctx, localNow().second); });
}

// jet_format(value, type [, format])
void fnFormat(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    safely(ctx, [&] {
        if (isNull(argv[0]))
            return sqlite3_result_null(ctx);
        // A format that is missing or null reaches formatValue as an empty text. The value and its
        // type code fill the first two places, so the format is argv[2].
        const std::string f = argc > 2 && !isNull(argv[2]) ? textOf(argv[2]) : std::string();
        resultText(ctx, formatValue(argv[0], codeOf(argv[1]), f));
    });
}

// Text functions: their text argument is already in its text form; null gives null.
template <class Fn> void withText(sqlite3_context *ctx, sqlite3_value **argv, int count, Fn &&fn)
{
    // Tests the first count arguments for null before fn runs, so the bodies can read them without
    // a test of their own. fn runs inside safely(), which lets it report bad arguments by
    // throwing.
    safely(ctx, [&] {
        for (int i = 0; i < count; ++i)
            if (isNull(argv[i]))
                return sqlite3_result_null(ctx);
        fn();
    });
}

std::size_t lengthArgument(sqlite3_value *v)
{
    const std::optional<double> n = numberOf(v);
    // The sign is tested before rounding, so -0.4 is refused although it would round to 0.
    if (!n || *n < 0)
        throw FunctionError("Invalid procedure call: a length below 0.");
    // Halves go to the even number here too: a length of 2.5 is 2, one of 3.5 is 4.
    return std::size_t(roundEven(*n));
}

void fnLeft(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    // Lengths count code points, not bytes, so a character of several UTF-8 bytes is never cut in
    // two. Right, Mid and Len count the same way.
    withText(ctx, argv, 2, [&] { resultText(ctx, utf8(codePoints(textOf(argv[0])), 0, lengthArgument(argv[1]))); });
}

void fnRight(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    withText(ctx, argv, 2, [&] {
        const std::vector<UChar32> cps = codePoints(textOf(argv[0]));
        // The limit keeps the unsigned subtraction below from wrapping around: Right("abc", 5)
        // takes all three characters.
        const std::size_t n = std::min(lengthArgument(argv[1]), cps.size());
        resultText(ctx, utf8(cps, cps.size() - n));
    });
}

void fnMid(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    withText(ctx, argv, argc, [&] {
        const std::vector<UChar32> cps = codePoints(textOf(argv[0]));
        // The start counts from 1, while utf8() counts from 0. Mid("abcd", 2, 2) therefore reads
        // from index 1 and gives "bc".
        const std::size_t start = lengthArgument(argv[1]);
        if (start < 1)
            throw FunctionError("Invalid procedure call: Mid starts at 1.");
        // npos stands for "to the end" when no length was given.
        const std::size_t count = argc > 2 ? lengthArgument(argv[2]) : std::string::npos;
        // A start behind the last character is no error and gives an empty text, as Mid("abc", 4)
        // does; it must not reach utf8() as an index.
        resultText(ctx, start > cps.size() ? std::string() : utf8(cps, start - 1, count));
    });
}

void fnLen(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    withText(ctx, argv, 1, [&] { sqlite3_result_int64(ctx, sqlite3_int64(codePoints(textOf(argv[0])).size())); });
}

// LTrim, RTrim, Trim: VBA trims spaces only.
void trimSpaces(sqlite3_context *ctx, sqlite3_value **argv, bool left, bool right)
{
    withText(ctx, argv, 1, [&] {
        // A view of SQLite's own buffer, which stays valid while the function runs; the result is
        // copied out of it. withText has ruled out null, from which a string_view may not be made.
        std::string_view s = reinterpret_cast<const char *>(sqlite3_value_text(argv[0]));
        // Working byte by byte is enough, because in UTF-8 the byte of a space occurs in no other
        // character. Tabs and non-breaking spaces stay.
        while (left && !s.empty() && s.front() == ' ')
            s.remove_prefix(1);
        while (right && !s.empty() && s.back() == ' ')
            s.remove_suffix(1);
        resultText(ctx, std::string(s));
    });
}

void fnLTrim(sqlite3_context *ctx, int, sqlite3_value **argv) { trimSpaces(ctx, argv, true, false); }
void fnRTrim(sqlite3_context *ctx, int, sqlite3_value **argv) { trimSpaces(ctx, argv, false, true); }
void fnTrim(sqlite3_context *ctx, int, sqlite3_value **argv) { trimSpaces(ctx, argv, true, true); }

void fnUCase(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    withText(ctx, argv, 1, [&] { resultText(ctx, changeCase(textOf(argv[0]), true)); });
}

void fnLCase(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    withText(ctx, argv, 1, [&] { resultText(ctx, changeCase(textOf(argv[0]), false)); });
}

void fnSpace(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    withText(ctx, argv, 1, [&] { resultText(ctx, std::string(lengthArgument(argv[0]), ' ')); });
}

void fnString(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    withText(ctx, argv, 2, [&] {
        // Only the first character of the text is repeated: String(3, "ab") gives "aaa". The count
        // comes first in the arguments, the text second.
        const std::vector<UChar32> c = codePoints(textOf(argv[1]));
        if (c.empty())
            throw FunctionError("Invalid procedure call: String needs a character.");
        // One character may take several bytes, so it is kept as a string and appended;
        // std::string's fill constructor repeats a single byte only.
        const std::string one = utf8(c, 0, 1);
        std::string out;
        for (std::size_t n = lengthArgument(argv[0]); n > 0; --n)
            out += one;
        resultText(ctx, out);
    });
}

void fnReplace(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    withText(ctx, argv, 3, [&] {
        const std::string s = textOf(argv[0]), find = textOf(argv[1]), with = textOf(argv[2]);
        // An empty search text would be found at the same place again and again without moving on,
        // so the loop would not end. The text is returned unchanged.
        if (find.empty())
            return resultText(ctx, s);
        std::string out;
        std::size_t at = 0;
        // The search goes on behind each hit, so inserted text is not searched again: replacing
        // "aa" by "b" in "aaa" gives "ba". Bytes are compared, so upper and lower case differ.
        for (std::size_t hit; (hit = s.find(find, at)) != std::string::npos; at = hit + find.size())
            out += s.substr(at, hit - at) + with;
        resultText(ctx, out + s.substr(at));
    });
}

void fnStrComp(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    withText(ctx, argv, 2, [&] {
        const int c = jet::compareText(textOf(argv[0]), textOf(argv[1]));
        // compareText is relied on for the sign alone; the result is brought to -1, 0 or 1.
        sqlite3_result_int(ctx, c < 0 ? -1 : c > 0 ? 1 : 0);
    });
}

void fnAsc(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    withText(ctx, argv, 1, [&] {
        const std::vector<UChar32> c = codePoints(textOf(argv[0]));
        if (c.empty())
            throw FunctionError("Invalid procedure call: Asc of an empty text.");
        // The number is the Unicode code point, so "A" gives 65 and the euro sign gives 8364, not
        // a code of some Windows code page.
        sqlite3_result_int(ctx, c.front());
    });
}

void fnChr(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    withText(ctx, argv, 1, [&] {
        const std::optional<double> n = numberOf(argv[0]);
        // withText has already dealt with null. The limits are those of Unicode and are tested
        // before the cast, which then drops a fraction: 65.9 gives "A".
        if (*n < 0 || *n > 0x10ffff)
            throw FunctionError("Invalid procedure call: no character " + jet::formatDouble(*n) + ".");
        resultText(ctx, utf8({UChar32(*n)}));
    });
}

// Arithmetic with Jet's rules.

void fnDivide(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    safely(ctx, [&] {
        const auto a = numberOf(argv[0]), b = numberOf(argv[1]);
        // Access shows "#Error" for a division by zero and goes on with the other rows; null
        // is the closest a result row can hold.
        if (!a || !b || *b == 0)
            return sqlite3_result_null(ctx);
        // Both sides are doubles, so 7 / 2 gives 3.5, where SQLite's own operator would give 3 for
        // whole numbers.
        sqlite3_result_double(ctx, *a / *b);
    });
}

// \ and Mod round both sides to whole numbers first (halves to even); null for a division by
// zero, as "/" gives.
template <class Op> void wholeOperation(sqlite3_context *ctx, sqlite3_value **argv, Op &&op)
{
    safely(ctx, [&] {
        const auto a = numberOf(argv[0]), b = numberOf(argv[1]);
        if (!a || !b)
            return sqlite3_result_null(ctx);
        const double x = roundEven(*a), y = roundEven(*b);
        // The bound lies just under 2^63, so both casts below are defined. It also excludes the
        // lowest 64-bit number, whose division by -1 would overflow.
        if (y == 0 || std::fabs(x) > 9.2e18 || std::fabs(y) > 9.2e18)
            return sqlite3_result_null(ctx);
        sqlite3_result_int64(ctx, op((long long)x, (long long)y));
    });
}

void fnIntDiv(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    wholeOperation(ctx, argv, [](long long p, long long q) { return p / q; });
}

void fnMod(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    wholeOperation(ctx, argv, [](long long p, long long q) { return p % q; });
}

void fnPower(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    safely(ctx, [&] {
        const auto a = numberOf(argv[0]), b = numberOf(argv[1]);
        if (!a || !b)
            return sqlite3_result_null(ctx);
        const double r = std::pow(*a, *b);
        // pow reports its failures as NaN or infinity: a negative base with a fractional exponent,
        // 0 to a negative power, or a result too large. All of them become an error here.
        if (!std::isfinite(r))
            throw FunctionError("Invalid procedure call: " + jet::formatDouble(*a) + " ^ " + jet::formatDouble(*b) + ".");
        sqlite3_result_double(ctx, r);
    });
}

// Round(x [, decimals]): halves to even, as VBA's Round.
void fnRound(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    safely(ctx, [&] {
        const auto x = numberOf(argv[0]);
        if (!x)
            return sqlite3_result_null(ctx);
        const int places = argc > 1 && !isNull(argv[1]) ? int(sqlite3_value_int64(argv[1])) : 0;
        if (places < 0 || places > 15)
            throw FunctionError("Invalid procedure call: Round to " + std::to_string(places) + " places.");
        const double scale = std::pow(10.0, places);
        // The halves are judged after scaling: 0.125 to two places is 12.5, which goes to the even
        // 12 and gives 0.12.
        const double r = std::nearbyint(*x * scale) / scale;
        // A whole number is passed on from the argument itself, not from r, because a double loses
        // digits beyond 2^53. The number of places has been checked for it all the same.
        sqlite3_value_type(argv[0]) == SQLITE_INTEGER ? sqlite3_result_int64(ctx, sqlite3_value_int64(argv[0]))
                                                      : sqlite3_result_double(ctx, r);
    });
}

// Int (down) and Fix (toward zero): a whole number stays one; a real gives a real, as SQLite
// has no wider integers.
template <class Round> void wholePart(sqlite3_context *ctx, sqlite3_value **argv, Round &&round)
{
    safely(ctx, [&] {
        const auto x = numberOf(argv[0]);
        if (!x)
            return sqlite3_result_null(ctx);
        // Returned directly for the same reason: the way through a double could change a large
        // whole number.
        if (sqlite3_value_type(argv[0]) == SQLITE_INTEGER)
            return sqlite3_result_int64(ctx, sqlite3_value_int64(argv[0]));
        sqlite3_result_double(ctx, round(*x));
    });
}

void fnInt(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    // Int and Fix part ways below zero: Int(-2.5) is -3, Fix(-2.5) is -2.
    wholePart(ctx, argv, [](double x) { return std::floor(x); });
}

void fnFix(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    wholePart(ctx, argv, [](double x) { return std::trunc(x); });
}

void fnSgn(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    safely(ctx, [&] {
        const auto x = numberOf(argv[0]);
        x ? sqlite3_result_int(ctx, *x > 0 ? 1 : *x < 0 ? -1 : 0) : sqlite3_result_null(ctx);
    });
}

void fnSqr(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    safely(ctx, [&] {
        const auto x = numberOf(argv[0]);
        if (!x)
            return sqlite3_result_null(ctx);
        // sqrt would give a NaN here, so the negative number is refused first.
        if (*x < 0)
            throw FunctionError("Invalid procedure call: the square root of a negative number.");
        sqlite3_result_double(ctx, std::sqrt(*x));
    });
}

// Val: the number a text begins with, blanks ignored; 0 when there is none.
void fnVal(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    withText(ctx, argv, 1, [&] {
        // Blanks are taken out before anything is read, also those between digits, so "1 2 3"
        // gives 123.
        std::string digits;
        for (char c : textOf(argv[0]))
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
                digits += c;
        // n moves over a sign, digits, one point and more digits, and ends behind the number:
        // "12.5kg" stops at 4 and gives 12.5. An exponent is not read, so "1e5" gives 1.
        std::size_t n = 0;
        if (n < digits.size() && (digits[n] == '-' || digits[n] == '+'))
            ++n;
        while (n < digits.size() && std::isdigit(static_cast<unsigned char>(digits[n])))
            ++n;
        if (n < digits.size() && digits[n] == '.')
            for (++n; n < digits.size() && std::isdigit(static_cast<unsigned char>(digits[n]));)
                ++n;
        double r = 0;
        // from_chars accepts a leading minus but no plus, so the plus is stepped over.
        const std::size_t from = !digits.empty() && digits[0] == '+' ? 1 : 0;
        // Without a number, as in "abc" or "-", from_chars leaves r untouched and the 0 stands. It
        // also ignores the locale, so the decimal sign is a point everywhere.
        std::from_chars(digits.data() + from, digits.data() + n, r);
        sqlite3_result_double(ctx, r);
    });
}

// ---- aggregates -------------------------------------------------------------------------------

struct Kept {
    // A copy owned by the aggregate: keep() makes it, and either the next keep() or firstLastFinal
    // frees it. SQLite hands out the struct as zeroed memory and runs no constructor or
    // destructor, so the members have to be plain ones.
    sqlite3_value *value;
    bool set;
};

// First keeps the value of a group's first row, Last that of its last.
void keep(sqlite3_context *ctx, sqlite3_value *v, bool replace)
{
    // SQLite gives every group its own block, zero-filled on the first call, so a new group starts
    // with a null value and set false.
    auto *k = static_cast<Kept *>(sqlite3_aggregate_context(ctx, sizeof(Kept)));
    if (!k)
        return sqlite3_result_error_nomem(ctx);
    // set records that a row was seen, whatever it held: a null in the first row is kept and is
    // the result of First.
    if (k->set && !replace)
        return;
    // On the first row value is a null pointer, which sqlite3_value_free accepts.
    sqlite3_value_free(k->value);
    // An argument lives only as long as the step call, so it has to be duplicated to last until
    // the group ends.
    k->value = sqlite3_value_dup(v);
    k->set = true;
    if (!k->value)
        sqlite3_result_error_nomem(ctx);
}

void firstStep(sqlite3_context *ctx, int, sqlite3_value **argv) { keep(ctx, argv[0], false); }
void lastStep(sqlite3_context *ctx, int, sqlite3_value **argv) { keep(ctx, argv[0], true); }

void firstLastFinal(sqlite3_context *ctx)
{
    // A size of 0 asks for the block without creating one, so a group without rows gives a null
    // pointer here, and the result is null.
    auto *k = static_cast<Kept *>(sqlite3_aggregate_context(ctx, 0));
    if (!k || !k->value)
        return sqlite3_result_null(ctx);
    // sqlite3_result_value copies the value, which is why it can be freed straight after.
    sqlite3_result_value(ctx, k->value);
    sqlite3_value_free(k->value);
    k->value = nullptr;
}

// The running state of the four spread aggregates: the count, the mean so far and the sum of
// squared distances from it. No values are stored, and the zeroed block from SQLite is a valid
// start.
struct Spread {
    std::int64_t n;
    double mean, m2;
};

void spreadStep(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    // Nulls do not count. They are skipped before the block is asked for, so a group of nulls
    // alone ends like an empty one.
    if (isNull(argv[0]))
        return;
    auto *s = static_cast<Spread *>(sqlite3_aggregate_context(ctx, sizeof(Spread)));
    if (!s)
        return sqlite3_result_error_nomem(ctx);
    const double x = sqlite3_value_double(argv[0]);
    ++s->n;
    // delta is the distance from the old mean, and the product below needs the new one as well, so
    // the order of the lines matters. For 2 and 4 the mean goes 2, 3 and m2 goes 0, 2 * 1 = 2.
    const double delta = x - s->mean;
    s->mean += delta / double(s->n);
    s->m2 += delta * (x - s->mean);
}

// The variance of the group's values, as a sample (which needs two values) or as the whole.
void resultSpread(sqlite3_context *ctx, bool population, bool root)
{
    auto *s = static_cast<Spread *>(sqlite3_aggregate_context(ctx, 0));
    // A sample divides by n - 1, so a single value would mean a division by zero; it gives null
    // instead.
    if (!s || s->n < (population ? 1 : 2))
        return sqlite3_result_null(ctx);
    // With 2 and 4, m2 is 2: the sample variance is 2 / 1 = 2, that of the whole is 2 / 2 = 1.
    const double variance = s->m2 / double(population ? s->n : s->n - 1);
    sqlite3_result_double(ctx, root ? std::sqrt(variance) : variance);
}

void stdevFinal(sqlite3_context *ctx) { resultSpread(ctx, false, true); }
void stdevpFinal(sqlite3_context *ctx) { resultSpread(ctx, true, true); }
void varFinal(sqlite3_context *ctx) { resultSpread(ctx, false, false); }
void varpFinal(sqlite3_context *ctx) { resultSpread(ctx, true, false); }

// ---- the table ----------------------------------------------------------------------------------

constexpr JetFunction call(const char *access, const char *sqlite, int minArgs, int maxArgs, const char *args,
                           JetType result, ScalarFunction fn)
{
    // The values go by position and must follow the order of JetFunction's members: the lead is
    // empty, step and final are null as this is no aggregate, and the last one marks the function
    // as deterministic.
    return {access, sqlite, minArgs, maxArgs, args, "", ResultOf::Named, result, CallForm::Call, fn, nullptr, nullptr, true};
}

constexpr JetFunction call(const char *access, const char *sqlite, int minArgs, int maxArgs, const char *args,
                           ResultOf resultOf, ScalarFunction fn)
{
    // Chosen when the sixth argument is a ResultOf: the result type then follows from the
    // arguments, as for Abs and Round, and Variant only fills the place.
    return {access, sqlite, minArgs, maxArgs, args, "", resultOf, JetType::Variant, CallForm::Call, fn, nullptr, nullptr, true};
}

// Year(d) is DatePart("yyyy", d): the interval goes before the arguments.
constexpr JetFunction led(const char *lead, JetFunction f)
{
    // The lead is one more argument for SQLite, which sqliteArgCount adds.
    f.lead = lead;
    return f;
}

// How plain SQLite says the call (JetFunction::plain).
constexpr JetFunction plain(const char *form, JetFunction f)
{
    // $1, $2 and so on stand for the arguments. Mid has two forms, with a "|" between them, one
    // for two arguments and one for three.
    f.plain = form;
    return f;
}

// Now, Date and Time: SQLite must not take one call's result for another's.
constexpr JetFunction changing(JetFunction f)
{
    // registerJetFunctions then leaves out SQLITE_DETERMINISTIC.
    f.deterministic = false;
    return f;
}

constexpr JetFunction written(const char *access, CallForm form, int minArgs, int maxArgs, ResultOf resultOf,
                              JetType result = JetType::Variant)
{
    // There is neither an SQLite name nor an implementation, so registration passes the row by and
    // form alone tells what kind of call it is. A maxArgs of -1, as for Switch, means no upper
    // limit.
    return {access, nullptr, minArgs, maxArgs, "v", "", resultOf, result, form, nullptr, nullptr, nullptr, true};
}

constexpr JetFunction aggregate(const char *access, const char *sqlite, const char *args, ResultOf resultOf,
                                JetType result = JetType::Variant, ScalarFunction step = nullptr,
                                FinalFunction final = nullptr)
{
    // Without a step function the row names an aggregate SQLite has itself, such as sum, and
    // nothing is registered for it.
    return {access, sqlite, 1, 1, args, "", resultOf, result, CallForm::Aggregate, nullptr, step, final, true};
}

// A function the translation of an operator calls: it has no name in Access SQL.
constexpr JetFunction operation(const char *sqlite, int args, ScalarFunction fn)
{
    // args of -1 means any number, which becomes at least 0 and no upper limit. The null Access
    // name keeps accessFunction from finding the row.
    return call(nullptr, sqlite, args < 0 ? 0 : args, args, "v", JetType::Variant, fn);
}

using enum ResultOf;
using T = JetType;

// Each row: the Access name, the SQLite function, the fewest and the most arguments, how each is
// passed (see JetFunction::args), the result's type, the implementation.
// clang-format off
constexpr JetFunction kFunctions[] = {
    // Conversions.
    plain("(SELECT (CASE WHEN abs(v - CAST(v AS INTEGER)) = 0.5 THEN CAST(v AS INTEGER) + CAST(v AS INTEGER) % 2 ELSE round(v) END) / 10000.0 FROM (SELECT ($1) * 10000 AS v))", call("CCur",       "jet_cur",        1, 1, "v",     T::Currency, fnCurrency)),
    plain("CAST(round($1) AS INTEGER)", call("CLng",       "jet_clng",       1, 1, "v",     T::Long,     fnCLng)),
    plain("CAST(round($1) AS INTEGER)", call("CInt",       "jet_cint",       1, 1, "v",     T::Integer,  fnCInt)),
    plain("CAST(round($1) AS INTEGER)", call("CByte",      "jet_cbyte",      1, 1, "v",     T::Byte,     fnCByte)),
    plain("CAST($1 AS REAL)", call("CSng",       "jet_sng",        1, 1, "v",     T::Single,   fnSingle)),
    plain("CAST($1 AS REAL)", call("CDbl",       "jet_cdbl",       1, 1, "v",     T::Double,   fnDouble)),
    plain("CAST($1 AS REAL)", call("CDec",       "jet_cdbl",       1, 1, "v",     T::Double,   fnDouble)),
    plain("(($1) <> 0)", call("CBool",      "jet_cbool",      1, 1, "v",     T::Boolean,  fnBoolean)),
    call("CDate",      "jet_cdate",      1, 1, "d",     T::DateTime, fnCDate),
    call("CVDate",     "jet_cdate",      1, 1, "d",     T::DateTime, fnCDate),
    call("Val",        "jet_val",        1, 1, "t",     T::Double,   fnVal),
    written("CVar",  CallForm::CVar,     1, 1, First),
    written("CStr",  CallForm::CStr,     1, 1, Named, T::Text),
    written("Str",   CallForm::Str,      1, 1, Named, T::Text),
    // Dates.
    call("DateValue",  "jet_datevalue",  1, 1, "d",     T::DateTime, fnDateValue),
    call("TimeValue",  "jet_timevalue",  1, 1, "d",     T::DateTime, fnTimeValue),
    led("'yyyy'", plain("CAST(strftime('%Y', $1) AS INTEGER)", call("Year",   "jet_datepart", 1, 1, "d", T::Integer, fnDatePart))),
    led("'m'",    plain("CAST(strftime('%m', $1) AS INTEGER)", call("Month",  "jet_datepart", 1, 1, "d", T::Integer, fnDatePart))),
    led("'d'",    plain("CAST(strftime('%d', $1) AS INTEGER)", call("Day",    "jet_datepart", 1, 1, "d", T::Integer, fnDatePart))),
    led("'h'",    plain("CAST(strftime('%H', $1) AS INTEGER)", call("Hour",   "jet_datepart", 1, 1, "d", T::Integer, fnDatePart))),
    led("'n'",    plain("CAST(strftime('%M', $1) AS INTEGER)", call("Minute", "jet_datepart", 1, 1, "d", T::Integer, fnDatePart))),
    led("'s'",    plain("CAST(strftime('%S', $1) AS INTEGER)", call("Second", "jet_datepart", 1, 1, "d", T::Integer, fnDatePart))),
    led("'w'",    plain("(CAST(strftime('%w', $1) AS INTEGER) + 1)", call("Weekday", "jet_datepart", 1, 2, "dv", T::Integer, fnDatePart))),
    call("DatePart",   "jet_datepart",   2, 4, "vdvv",  T::Integer,  fnDatePart),
    call("DateAdd",    "jet_dateadd",    3, 3, "vvd",   T::DateTime, fnDateAdd),
    call("DateDiff",   "jet_datediff",   3, 5, "vddvv", T::Long,     fnDateDiff),
    plain("datetime(printf('%04d-01-01', $1), printf('%+d months', ($2) - 1), printf('%+d days', ($3) - 1))", call("DateSerial", "jet_dateserial", 3, 3, "vvv",   T::DateTime, fnDateSerial)),
    call("TimeSerial", "jet_timeserial", 3, 3, "vvv",   T::DateTime, fnTimeSerial),
    changing(plain("datetime('now', 'localtime')", call("Now",  "jet_now",     0, 0, "",      T::DateTime, fnNow))),
    changing(plain("datetime(date('now', 'localtime'))", call("Date", "jet_date",    0, 0, "",      T::DateTime, fnToday))),
    changing(call("Time", "jet_time",    0, 0, "",      T::DateTime, fnTimeOfDay)),
    // The third and fourth arguments (first day of the week and of the year) are left to the defaults.
    call("Format",     "jet_format",     1, 4, "dv--",  T::Text,     fnFormat),
    // Texts.
    plain("substr($1, 1, $2)", call("Left",       "jet_left",       2, 2, "tv",    T::Text,     fnLeft)),
    plain("(CASE WHEN ($2) <= 0 THEN '' ELSE substr($1, -($2)) END)", call("Right",      "jet_right",      2, 2, "tv",    T::Text,     fnRight)),
    plain("substr($1, $2)|substr($1, $2, $3)", call("Mid",        "jet_mid",        2, 3, "tvv",   T::Text,     fnMid)),
    plain("length($1)", call("Len",        "jet_len",        1, 1, "t",     T::Long,     fnLen)),
    plain("trim($1, ' ')", call("Trim",       "jet_trim",       1, 1, "t",     T::Text,     fnTrim)),
    plain("ltrim($1, ' ')", call("LTrim",      "jet_ltrim",      1, 1, "t",     T::Text,     fnLTrim)),
    plain("rtrim($1, ' ')", call("RTrim",      "jet_rtrim",      1, 1, "t",     T::Text,     fnRTrim)),
    plain("upper($1)", call("UCase",      "jet_ucase",      1, 1, "t",     T::Text,     fnUCase)),
    plain("lower($1)", call("LCase",      "jet_lcase",      1, 1, "t",     T::Text,     fnLCase)),
    call("Space",      "jet_space",      1, 1, "v",     T::Text,     fnSpace),
    call("String",     "jet_string",     2, 2, "vt",    T::Text,     fnString),
    call("Replace",    "jet_replace",    3, 3, "ttt",   T::Text,     fnReplace),
    // The third argument (how to compare) is left to Jet's own comparison.
    call("StrComp",    "jet_strcomp",    2, 3, "tt-",   T::Integer,  fnStrComp),
    plain("unicode($1)", call("Asc",        "jet_asc",        1, 1, "t",     T::Integer,  fnAsc)),
    plain("char($1)", call("Chr",        "jet_chr",        1, 1, "v",     T::Text,     fnChr)),
    // InStr([start,] text, search [, compare]): the engine's InStr, which the tables' statements use too.
    written("InStr", CallForm::InStr,    2, 4, Named, T::Long),
    // Numbers.
    plain("abs($1)", call("Abs",        "abs",            1, 1, "v",     FirstNumber, nullptr)),
    plain("(CAST($1 AS INTEGER) - (($1) < CAST($1 AS INTEGER)))", call("Int",        "jet_int",        1, 1, "v",     FirstNumber, fnInt)),
    plain("CAST($1 AS INTEGER)", call("Fix",        "jet_fix",        1, 1, "v",     FirstNumber, fnFix)),
    call("Round",      "jet_round",      1, 2, "vv",    FirstNumber, fnRound),
    plain("sign($1)", call("Sgn",        "jet_sgn",        1, 1, "v",     T::Integer,  fnSgn)),
    call("Sqr",        "jet_sqr",        1, 1, "v",     T::Double,   fnSqr),
    // Choices.
    written("IIf",    CallForm::IIf,     3, 3, Unified),
    written("Switch", CallForm::Switch,  2, -1, Unified),
    written("Nz",     CallForm::Nz,      1, 2, Unified),
    written("IsNull", CallForm::IsNull,  1, 1, Named, T::Boolean),
    // Aggregates.
    aggregate("Count",  "count",      "*", Named, T::Long),
    aggregate("Sum",    "sum",        "v", Sum),
    aggregate("Avg",    "avg",        "v", Average),
    aggregate("Min",    "min",        "c", First),
    aggregate("Max",    "max",        "c", First),
    aggregate("First",  "jet_first",  "v", First, T::Variant, firstStep, firstLastFinal),
    aggregate("Last",   "jet_last",   "v", First, T::Variant, lastStep, firstLastFinal),
    aggregate("StDev",  "jet_stdev",  "v", Named, T::Double, spreadStep, stdevFinal),
    aggregate("StDevP", "jet_stdevp", "v", Named, T::Double, spreadStep, stdevpFinal),
    aggregate("Var",    "jet_var",    "v", Named, T::Double, spreadStep, varFinal),
    aggregate("VarP",   "jet_varp",   "v", Named, T::Double, spreadStep, varpFinal),
    // What the operators are translated into: a value's text form (&, Like, and where a text is
    // wanted), & itself, Like, and the arithmetic with Jet's rules.
    operation("jet_text",   2, fnText),
    operation("jet_concat", -1, fnConcat),
    operation("jet_like",   2, fnLike),
    operation("jet_div",    2, fnDivide),
    operation("jet_intdiv", 2, fnIntDiv),
    operation("jet_mod",    2, fnMod),
    operation("jet_pow",    2, fnPower),
};
// clang-format on

constexpr bool wellFormed()
{
    // Runs over the table during compilation, so a bad row stops the build and does not show up as
    // a failing query.
    for (const JetFunction &f : kFunctions) {
        const bool writtenOut = f.form != CallForm::Call && f.form != CallForm::Aggregate;
        // A row lacks an SQLite name exactly when its form is written out. One that takes
        // arguments needs at least one letter in args, because sqliteArgCount looks at the last
        // letter.
        if (writtenOut != (f.sqlite == nullptr) || (f.maxArgs != 0 && !*f.args))
            return false;
        if (f.maxArgs >= 0 && f.maxArgs < f.minArgs)
            return false;
    }
    return true;
}
static_assert(wellFormed(), "every call names its SQLite function and says how its arguments go");

// The number of arguments SQLite is given for a call with n in Access SQL.
int sqliteArgCount(const JetFunction &f, int n)
{
    int count = *f.lead ? 1 : 0;
    const std::size_t letters = std::strlen(f.args);
    for (int i = 0; i < n; ++i) {
        // The last letter also serves for the arguments beyond it, so "v" is enough for a function
        // with any number of them.
        const char how = f.args[std::min(std::size_t(i), letters - 1)];
        // A "d" argument is sent as value and type code, a "-" argument is not sent at all.
        // DateDiff with three arguments, "vdd", gives 1 + 2 + 2 = 5; Weekday with one gives its
        // lead plus 2, so 3.
        count += how == 'd' ? 2 : how == '-' ? 0 : 1;
    }
    return count;
}

} // namespace

// Finds the table row of a name used in Access SQL, in any case, or null when there is none. The
// pointer leads into the constant table, so it stays valid and is not to be freed.
const JetFunction *accessFunction(std::string_view name)
{
    // Access also writes the text functions with a dollar sign: Left$ is looked up as Left.
    if (!name.empty() && name.back() == '$')
        name.remove_suffix(1);
    for (const JetFunction &f : kFunctions)
        if (f.access && equalsNoCase(name, f.access))
            return &f;
    return nullptr;
}

std::span<const JetFunction> jetFunctions() { return kFunctions; }

// SQLite keeps functions per connection, so this has to run for every connection that is to
// execute translated queries.
void registerJetFunctions(sqlite3 *db)
{
    int rc = SQLITE_OK;
    for (const JetFunction &f : kFunctions) {
        if (!f.scalar && !f.step)
            continue; // SQLite's own, the engine's InStr, or written out as SQL
        // The deterministic flag allows SQLite to work out a call with constant arguments once
        // instead of for every row.
        const int flags = SQLITE_UTF8 | (f.deterministic ? SQLITE_DETERMINISTIC : 0);
        // -1 already means "any number of arguments" to SQLite, so -2 can equal no count and the
        // first one is registered.
        int registered = -2;
        // Each possible count is registered by itself, so SQLite refuses a call with a wrong
        // number. The max() lets the loop run once when maxArgs is -1. After a failure rc stops
        // all further registrations, which keeps sqlite3_errmsg on the call that failed.
        for (int n = f.minArgs; rc == SQLITE_OK && n <= std::max(f.minArgs, f.maxArgs); ++n) {
            const int argc = f.maxArgs < 0 ? -1 : sqliteArgCount(f, n);
            // Different Access counts can give the same SQLite count: Format with two, three or
            // four arguments is 3 each time, and one registration is enough.
            if (argc != registered)
                rc = sqlite3_create_function_v2(db, f.sqlite, argc, flags, nullptr, f.scalar, f.step, f.final, nullptr);
            registered = argc;
        }
    }
    if (rc != SQLITE_OK)
        throw EDatabaseError(std::string("Cannot set up the functions of saved queries: ") + sqlite3_errmsg(db));
}

} // namespace DatabaseAccess::jet
