// The jet_* functions of translated saved queries, and their registration on SQLite.
#include "db/JetFunctions.h"

#include "db/DatabaseAccess.h"
#include "db/JetFunctionHelpers.h"
#include "db/JetText.h"
#include "db/JetValue.h"

#include <charconv>
#include <cmath>
#include <ctime>
#include <memory>
#include <unicode/uchar.h>

namespace DatabaseAccess::jet {

using namespace fn;

namespace {

template <class Fn> void safely(sqlite3_context *ctx, Fn &&fn)
{
    try {
        fn();
    } catch (const std::bad_alloc &) {
        sqlite3_result_error_nomem(ctx);
    } catch (const std::exception &e) {
        sqlite3_result_error(ctx, e.what(), -1);
    }
}

void resultText(sqlite3_context *ctx, const std::string &s)
{
    sqlite3_result_text64(ctx, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

// VBA rounds a number to a whole one with halves to the even neighbour (CInt, CLng).
double roundEven(double v) { return std::nearbyint(v); }

// ---- Like ---------------------------------------------------------------------------------------

// One element of an Access Like pattern; each but * matches exactly one character.
struct PatternElement {
    enum Kind { AnyRun, AnyOne, Digit, Set, Char } kind = Char;
    UChar32 c = 0;
    bool negated = false;
    std::vector<std::pair<UChar32, UChar32>> ranges;

    bool matches(UChar32 x) const
    {
        switch (kind) {
        case AnyOne: return true;
        case Digit: return x >= '0' && x <= '9';
        case Char: return x == c;
        case Set: {
            bool in = false;
            for (const auto &[lo, hi] : ranges)
                in = in || (x >= lo && x <= hi);
            return in != negated;
        }
        case AnyRun: break;
        }
        return false;
    }
};

UChar32 fold(UChar32 c) { return u_foldCase(c, U_FOLD_CASE_DEFAULT); }

std::vector<PatternElement> compilePattern(std::string_view pattern)
{
    const std::vector<UChar32> p = codePoints(pattern);
    std::vector<PatternElement> out;
    for (std::size_t i = 0; i < p.size(); ++i) {
        PatternElement e;
        if (p[i] == '*') {
            if (!out.empty() && out.back().kind == PatternElement::AnyRun)
                continue;
            e.kind = PatternElement::AnyRun;
        } else if (p[i] == '?') {
            e.kind = PatternElement::AnyOne;
        } else if (p[i] == '#') {
            e.kind = PatternElement::Digit;
        } else if (p[i] == '[') {
            std::size_t close = i + 1;
            while (close < p.size() && p[close] != ']')
                ++close;
            if (close >= p.size())
                throw FunctionError("Invalid pattern string: a \"[\" is not closed.");
            e.kind = PatternElement::Set;
            std::size_t k = i + 1;
            if (k < close && p[k] == '!') {
                e.negated = true;
                ++k;
            }
            for (; k < close; ++k) {
                if (k + 2 < close && p[k + 1] == '-') {
                    e.ranges.emplace_back(fold(p[k]), fold(p[k + 2]));
                    k += 2;
                } else {
                    e.ranges.emplace_back(fold(p[k]), fold(p[k]));
                }
            }
            i = close;
        } else {
            e.c = fold(p[i]);
        }
        out.push_back(std::move(e));
    }
    return out;
}

bool likeMatches(const std::vector<PatternElement> &pattern, std::string_view text)
{
    std::vector<UChar32> t = codePoints(text);
    for (UChar32 &c : t)
        c = fold(c);
    std::size_t ti = 0, pi = 0, starP = std::string::npos, starT = 0;
    while (ti < t.size()) {
        if (pi < pattern.size() && pattern[pi].kind != PatternElement::AnyRun && pattern[pi].matches(t[ti])) {
            ++ti;
            ++pi;
        } else if (pi < pattern.size() && pattern[pi].kind == PatternElement::AnyRun) {
            starP = pi++;
            starT = ti;
        } else if (starP != std::string::npos) {
            pi = starP + 1;
            ti = ++starT;
        } else {
            return false;
        }
    }
    while (pi < pattern.size() && pattern[pi].kind == PatternElement::AnyRun)
        ++pi;
    return pi == pattern.size();
}

} // namespace

double roundCurrency(double value)
{
    // The product value * 10000 is itself rounded to a double, and may land on a half that the
    // exact product is not (3.94874999999999980 * 10000 gives 39487.5): there the part the
    // rounding dropped, which fma gives exactly, decides. Only a true half goes to the even one.
    const double scaled = value * 10000.0;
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
        resultText(ctx, textForm(argv[0], codeOf(argv[1])));
    });
}

// a & b & ...: null only when every part is null.
void fnConcat(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    safely(ctx, [&] {
        std::string out;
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

void freePattern(void *p) { delete static_cast<std::vector<PatternElement> *>(p); }

void fnLike(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    safely(ctx, [&] {
        if (isNull(argv[0]) || isNull(argv[1]))
            return sqlite3_result_null(ctx);
        auto *pattern = static_cast<std::vector<PatternElement> *>(sqlite3_get_auxdata(ctx, 1));
        if (!pattern) {
            auto compiled = std::make_unique<std::vector<PatternElement>>(compilePattern(textOf(argv[1])));
            pattern = compiled.get();
            sqlite3_set_auxdata(ctx, 1, compiled.release(), freePattern);
            // SQLite may free it at once (a pattern that changes per row): read it back.
            pattern = static_cast<std::vector<PatternElement> *>(sqlite3_get_auxdata(ctx, 1));
            if (!pattern) {
                const std::vector<PatternElement> once = compilePattern(textOf(argv[1]));
                return sqlite3_result_int(ctx, likeMatches(once, textOf(argv[0])));
            }
        }
        sqlite3_result_int(ctx, likeMatches(*pattern, textOf(argv[0])));
    });
}

constexpr double kCurrencyLimit = 922337203685477.5807;

void fnCurrency(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    safely(ctx, [&] {
        const std::optional<double> n = numberOf(argv[0]);
        if (!n)
            return sqlite3_result_null(ctx);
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
        if (std::isfinite(*n) && std::fabs(*n) > 3.402823466e38)
            throw FunctionError("Overflow: the number is too large for a single.");
        sqlite3_result_double(ctx, double(float(*n)));
    });
}

// CLng, CInt, CByte: halves to even, the range of the type checked.
template <long long Lo, long long Hi> void fnWhole(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    safely(ctx, [&] {
        const std::optional<double> n = numberOf(argv[0]);
        if (!n)
            return sqlite3_result_null(ctx);
        const double r = roundEven(*n);
        if (!(r >= double(Lo) && r <= double(Hi)))
            throw FunctionError("Overflow: " + jet::formatDouble(*n) + " is out of range.");
        sqlite3_result_int64(ctx, sqlite3_int64(r));
    });
}

void fnDouble(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    safely(ctx, [&] {
        const std::optional<double> n = numberOf(argv[0]);
        n ? sqlite3_result_double(ctx, *n) : sqlite3_result_null(ctx);
    });
}

void fnBoolean(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    safely(ctx, [&] {
        const std::optional<double> n = numberOf(argv[0]);
        n ? sqlite3_result_int(ctx, *n != 0 ? -1 : 0) : sqlite3_result_null(ctx);
    });
}

void fnDate(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    safely(ctx, [&] {
        const std::optional<double> d = dateOf(argv[0], codeOf(argv[1]));
        if (!d)
            return sqlite3_result_null(ctx);
        partsOf(*d); // checks the range
        sqlite3_result_double(ctx, *d);
    });
}

int intervalPart(const Civil &c, std::string_view interval, int firstDay, int firstWeek)
{
    if (equalsNoCase(interval, "yyyy"))
        return int(c.year);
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

int dayArgument(sqlite3_value *v, int fallback, int highest)
{
    if (!v || isNull(v))
        return fallback;
    const int n = int(sqlite3_value_int64(v));
    if (n == 0)
        return fallback; // 0: the system's setting, which is Sunday and January 1 here
    if (n < 1 || n > highest)
        throw FunctionError("Invalid procedure call: " + std::to_string(n) + " is out of range.");
    return n;
}

// jet_datepart(interval, date, type [, first day of week [, first week of year]])
void fnDatePart(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    safely(ctx, [&] {
        const std::optional<double> d = dateOf(argv[1], codeOf(argv[2]));
        if (!d || isNull(argv[0]))
            return sqlite3_result_null(ctx);
        const int firstDay = dayArgument(argc > 3 ? argv[3] : nullptr, 1, 7);
        const int firstWeek = dayArgument(argc > 4 ? argv[4] : nullptr, 1, 3);
        sqlite3_result_int(ctx, intervalPart(partsOf(*d), textOf(argv[0]), firstDay, firstWeek));
    });
}

double addMonths(double chrono, std::int64_t months)
{
    const Civil c = partsOf(chrono);
    std::int64_t total = c.year * 12 + (c.month - 1) + months;
    const std::int64_t year = total >= 0 ? total / 12 : (total - 11) / 12;
    const int month = int(total - year * 12) + 1;
    if (year < 100 || year > 9999)
        throw FunctionError("The date is out of range.");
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
        const double k = std::trunc(*n);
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
        partsOf(r);
        sqlite3_result_double(ctx, r);
    });
}

// jet_datediff(interval, date1, type1, date2, type2 [, first day of week [, first week]])
void fnDateDiff(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    safely(ctx, [&] {
        const std::optional<double> a = dateOf(argv[1], codeOf(argv[2]));
        const std::optional<double> b = dateOf(argv[3], codeOf(argv[4]));
        if (!a || !b || isNull(argv[0]))
            return sqlite3_result_null(ctx);
        const int firstDay = dayArgument(argc > 5 ? argv[5] : nullptr, 1, 7);
        const std::string interval = textOf(argv[0]);
        const Civil x = partsOf(*a), y = partsOf(*b);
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
        if (year >= 0 && year < 100)
            year = fullYear(year, 2);
        // Months and days beyond their range carry over, as DateSerial(1995, 14, 0) does.
        const std::int64_t months = year * 12 + std::int64_t(roundEven(*m)) - 1;
        const std::int64_t yy = months >= 0 ? months / 12 : (months - 11) / 12;
        const int mm = int(months - yy * 12) + 1;
        const double r = chronoOf(yy, mm, 1) + roundEven(*d) - 1;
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
        sqlite3_result_double(ctx, (roundEven(*h) * 3600 + roundEven(*n) * 60 + roundEven(*s)) / 86400.0);
    });
}

// jet_now(0): Now(), 1: Date(), 2: Time(), in local time.
void fnNow(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    safely(ctx, [&] {
        const std::time_t t = std::time(nullptr);
        std::tm local {};
        localtime_r(&t, &local);
        const double seconds = local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec;
        const double day = chronoOf(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
        switch (sqlite3_value_int(argv[0])) {
        case 1: return sqlite3_result_double(ctx, day);
        case 2: return sqlite3_result_double(ctx, seconds / 86400.0);
        default: return sqlite3_result_double(ctx, day + seconds / 86400.0);
        }
    });
}

// jet_format(value, type [, format])
void fnFormat(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    safely(ctx, [&] {
        if (isNull(argv[0]))
            return sqlite3_result_null(ctx);
        const std::string f = argc > 2 && !isNull(argv[2]) ? textOf(argv[2]) : std::string();
        resultText(ctx, formatValue(argv[0], codeOf(argv[1]), f));
    });
}

// Text functions: their text argument is already in its text form; null gives null.
template <class Fn> void withText(sqlite3_context *ctx, sqlite3_value **argv, int count, Fn &&fn)
{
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
    if (!n || *n < 0)
        throw FunctionError("Invalid procedure call: a length below 0.");
    return std::size_t(roundEven(*n));
}

void fnLeft(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    withText(ctx, argv, 2, [&] { resultText(ctx, utf8(codePoints(textOf(argv[0])), 0, lengthArgument(argv[1]))); });
}

void fnRight(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    withText(ctx, argv, 2, [&] {
        const std::vector<UChar32> cps = codePoints(textOf(argv[0]));
        const std::size_t n = std::min(lengthArgument(argv[1]), cps.size());
        resultText(ctx, utf8(cps, cps.size() - n));
    });
}

void fnMid(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    withText(ctx, argv, argc, [&] {
        const std::vector<UChar32> cps = codePoints(textOf(argv[0]));
        const std::size_t start = lengthArgument(argv[1]);
        if (start < 1)
            throw FunctionError("Invalid procedure call: Mid starts at 1.");
        const std::size_t count = argc > 2 ? lengthArgument(argv[2]) : std::string::npos;
        resultText(ctx, start > cps.size() ? std::string() : utf8(cps, start - 1, count));
    });
}

void fnLen(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    withText(ctx, argv, 1, [&] { sqlite3_result_int64(ctx, sqlite3_int64(codePoints(textOf(argv[0])).size())); });
}

// 1: LTrim, 2: RTrim, 3: Trim. VBA trims spaces only.
template <int Sides> void fnTrim(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    withText(ctx, argv, 1, [&] {
        std::string_view s = reinterpret_cast<const char *>(sqlite3_value_text(argv[0]));
        while ((Sides & 1) && !s.empty() && s.front() == ' ')
            s.remove_prefix(1);
        while ((Sides & 2) && !s.empty() && s.back() == ' ')
            s.remove_suffix(1);
        resultText(ctx, std::string(s));
    });
}

template <bool Upper> void fnCase(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    withText(ctx, argv, 1, [&] { resultText(ctx, changeCase(textOf(argv[0]), Upper)); });
}

void fnSpace(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    withText(ctx, argv, 1, [&] { resultText(ctx, std::string(lengthArgument(argv[0]), ' ')); });
}

void fnString(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    withText(ctx, argv, 2, [&] {
        const std::vector<UChar32> c = codePoints(textOf(argv[1]));
        if (c.empty())
            throw FunctionError("Invalid procedure call: String needs a character.");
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
        if (find.empty())
            return resultText(ctx, s);
        std::string out;
        std::size_t at = 0;
        for (std::size_t hit; (hit = s.find(find, at)) != std::string::npos; at = hit + find.size())
            out += s.substr(at, hit - at) + with;
        resultText(ctx, out + s.substr(at));
    });
}

void fnStrComp(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    withText(ctx, argv, 2, [&] {
        const int c = jet::compareText(textOf(argv[0]), textOf(argv[1]));
        sqlite3_result_int(ctx, c < 0 ? -1 : c > 0 ? 1 : 0);
    });
}

void fnAsc(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    withText(ctx, argv, 1, [&] {
        const std::vector<UChar32> c = codePoints(textOf(argv[0]));
        if (c.empty())
            throw FunctionError("Invalid procedure call: Asc of an empty text.");
        sqlite3_result_int(ctx, c.front());
    });
}

void fnChr(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    withText(ctx, argv, 1, [&] {
        const std::optional<double> n = numberOf(argv[0]);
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
        sqlite3_result_double(ctx, *a / *b);
    });
}

// \ and Mod round both sides to whole numbers first (halves to even).
template <bool Modulo> void fnIntegerDivide(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    safely(ctx, [&] {
        const auto a = numberOf(argv[0]), b = numberOf(argv[1]);
        if (!a || !b)
            return sqlite3_result_null(ctx);
        const double x = roundEven(*a), y = roundEven(*b);
        if (y == 0 || std::fabs(x) > 9.2e18 || std::fabs(y) > 9.2e18)
            return sqlite3_result_null(ctx);
        const long long p = (long long)x, q = (long long)y;
        sqlite3_result_int64(ctx, Modulo ? p % q : p / q);
    });
}

void fnPower(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    safely(ctx, [&] {
        const auto a = numberOf(argv[0]), b = numberOf(argv[1]);
        if (!a || !b)
            return sqlite3_result_null(ctx);
        const double r = std::pow(*a, *b);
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
        const double r = std::nearbyint(*x * scale) / scale;
        sqlite3_value_type(argv[0]) == SQLITE_INTEGER ? sqlite3_result_int64(ctx, sqlite3_value_int64(argv[0]))
                                                      : sqlite3_result_double(ctx, r);
    });
}

// 0: Int (down), 1: Fix (toward zero), 2: Sgn, 3: Sqr.
template <int Kind> void fnNumber(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    safely(ctx, [&] {
        const auto x = numberOf(argv[0]);
        if (!x)
            return sqlite3_result_null(ctx);
        if (Kind == 2)
            return sqlite3_result_int(ctx, *x > 0 ? 1 : *x < 0 ? -1 : 0);
        if (Kind == 3) {
            if (*x < 0)
                throw FunctionError("Invalid procedure call: the square root of a negative number.");
            return sqlite3_result_double(ctx, std::sqrt(*x));
        }
        // A whole number stays one; a real gives a real, as SQLite has no wider integers.
        if (sqlite3_value_type(argv[0]) == SQLITE_INTEGER)
            return sqlite3_result_int64(ctx, sqlite3_value_int64(argv[0]));
        sqlite3_result_double(ctx, Kind == 0 ? std::floor(*x) : std::trunc(*x));
    });
}

// Val: the number a text begins with, blanks ignored; 0 when there is none.
void fnVal(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    withText(ctx, argv, 1, [&] {
        std::string digits;
        for (char c : textOf(argv[0]))
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
                digits += c;
        std::size_t n = 0;
        if (n < digits.size() && (digits[n] == '-' || digits[n] == '+'))
            ++n;
        while (n < digits.size() && std::isdigit(static_cast<unsigned char>(digits[n])))
            ++n;
        if (n < digits.size() && digits[n] == '.')
            for (++n; n < digits.size() && std::isdigit(static_cast<unsigned char>(digits[n]));)
                ++n;
        double r = 0;
        const std::size_t from = !digits.empty() && digits[0] == '+' ? 1 : 0;
        std::from_chars(digits.data() + from, digits.data() + n, r);
        sqlite3_result_double(ctx, r);
    });
}

// ---- aggregates -------------------------------------------------------------------------------

struct Kept {
    sqlite3_value *value;
    bool set;
};

// First keeps the value of a group's first row, Last that of its last.
template <bool Last> void firstLastStep(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    auto *k = static_cast<Kept *>(sqlite3_aggregate_context(ctx, sizeof(Kept)));
    if (!k)
        return sqlite3_result_error_nomem(ctx);
    if (k->set && !Last)
        return;
    sqlite3_value_free(k->value);
    k->value = sqlite3_value_dup(argv[0]);
    k->set = true;
    if (!k->value)
        sqlite3_result_error_nomem(ctx);
}

void firstLastFinal(sqlite3_context *ctx)
{
    auto *k = static_cast<Kept *>(sqlite3_aggregate_context(ctx, 0));
    if (!k || !k->value)
        return sqlite3_result_null(ctx);
    sqlite3_result_value(ctx, k->value);
    sqlite3_value_free(k->value);
    k->value = nullptr;
}

struct Spread {
    std::int64_t n;
    double mean, m2;
};

void spreadStep(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    if (isNull(argv[0]))
        return;
    auto *s = static_cast<Spread *>(sqlite3_aggregate_context(ctx, sizeof(Spread)));
    if (!s)
        return sqlite3_result_error_nomem(ctx);
    const double x = sqlite3_value_double(argv[0]);
    ++s->n;
    const double delta = x - s->mean;
    s->mean += delta / double(s->n);
    s->m2 += delta * (x - s->mean);
}

// 0: StDev, 1: StDevP, 2: Var, 3: VarP. The sample forms need two values.
template <int Kind> void spreadFinal(sqlite3_context *ctx)
{
    auto *s = static_cast<Spread *>(sqlite3_aggregate_context(ctx, 0));
    const bool population = Kind == 1 || Kind == 3;
    if (!s || s->n < (population ? 1 : 2))
        return sqlite3_result_null(ctx);
    const double variance = s->m2 / double(population ? s->n : s->n - 1);
    sqlite3_result_double(ctx, Kind < 2 ? std::sqrt(variance) : variance);
}

struct Function {
    const char *name;
    int args; // -1: any number
    void (*fn)(sqlite3_context *, int, sqlite3_value **);
    bool deterministic = true;
};

const Function kFunctions[] = {
    {"jet_text", 2, fnText},
    {"jet_concat", -1, fnConcat},
    {"jet_like", 2, fnLike},
    {"jet_cur", 1, fnCurrency},
    {"jet_sng", 1, fnSingle},
    {"jet_clng", 1, fnWhole<-2147483648LL, 2147483647LL>},
    {"jet_cint", 1, fnWhole<-32768, 32767>},
    {"jet_cbyte", 1, fnWhole<0, 255>},
    {"jet_cdbl", 1, fnDouble},
    {"jet_cbool", 1, fnBoolean},
    {"jet_cdate", 2, fnDate},
    {"jet_datepart", 3, fnDatePart},
    {"jet_datepart", 4, fnDatePart},
    {"jet_datepart", 5, fnDatePart},
    {"jet_dateadd", 4, fnDateAdd},
    {"jet_datediff", 5, fnDateDiff},
    {"jet_datediff", 6, fnDateDiff},
    {"jet_datediff", 7, fnDateDiff},
    {"jet_dateserial", 3, fnDateSerial},
    {"jet_timeserial", 3, fnTimeSerial},
    {"jet_now", 1, fnNow, false},
    {"jet_format", 2, fnFormat},
    {"jet_format", 3, fnFormat},
    {"jet_left", 2, fnLeft},
    {"jet_right", 2, fnRight},
    {"jet_mid", 2, fnMid},
    {"jet_mid", 3, fnMid},
    {"jet_len", 1, fnLen},
    {"jet_ltrim", 1, fnTrim<1>},
    {"jet_rtrim", 1, fnTrim<2>},
    {"jet_trim", 1, fnTrim<3>},
    {"jet_ucase", 1, fnCase<true>},
    {"jet_lcase", 1, fnCase<false>},
    {"jet_space", 1, fnSpace},
    {"jet_string", 2, fnString},
    {"jet_replace", 3, fnReplace},
    {"jet_strcomp", 2, fnStrComp},
    {"jet_asc", 1, fnAsc},
    {"jet_chr", 1, fnChr},
    {"jet_div", 2, fnDivide},
    {"jet_intdiv", 2, fnIntegerDivide<false>},
    {"jet_mod", 2, fnIntegerDivide<true>},
    {"jet_pow", 2, fnPower},
    {"jet_round", 1, fnRound},
    {"jet_round", 2, fnRound},
    {"jet_int", 1, fnNumber<0>},
    {"jet_fix", 1, fnNumber<1>},
    {"jet_sgn", 1, fnNumber<2>},
    {"jet_sqr", 1, fnNumber<3>},
    {"jet_val", 1, fnVal},
};

struct Aggregate {
    const char *name;
    void (*step)(sqlite3_context *, int, sqlite3_value **);
    void (*final)(sqlite3_context *);
};

const Aggregate kAggregates[] = {
    {"jet_first", firstLastStep<false>, firstLastFinal},
    {"jet_last", firstLastStep<true>, firstLastFinal},
    {"jet_stdev", spreadStep, spreadFinal<0>},
    {"jet_stdevp", spreadStep, spreadFinal<1>},
    {"jet_var", spreadStep, spreadFinal<2>},
    {"jet_varp", spreadStep, spreadFinal<3>},
};

} // namespace

void registerJetFunctions(sqlite3 *db)
{
    int rc = SQLITE_OK;
    for (const Function &f : kFunctions) {
        const int flags = SQLITE_UTF8 | (f.deterministic ? SQLITE_DETERMINISTIC : 0);
        if (rc == SQLITE_OK)
            rc = sqlite3_create_function_v2(db, f.name, f.args, flags, nullptr, f.fn, nullptr, nullptr, nullptr);
    }
    for (const Aggregate &a : kAggregates)
        if (rc == SQLITE_OK)
            rc = sqlite3_create_function_v2(db, a.name, 1, SQLITE_UTF8, nullptr, nullptr, a.step, a.final, nullptr);
    if (rc != SQLITE_OK)
        throw EDatabaseError(std::string("Cannot set up the functions of saved queries: ") + sqlite3_errmsg(db));
}

} // namespace DatabaseAccess::jet
