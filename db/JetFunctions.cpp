#include "db/JetFunctions.h"

#include "db/DatabaseAccess.h"
#include "db/JetText.h"
#include "db/JetValue.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>
#include <vector>

namespace DatabaseAccess::jet {

namespace {

// An error the function reports to SQLite, which ends the statement with it.
struct FunctionError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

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

// ---- values ---------------------------------------------------------------------------------

bool isNull(sqlite3_value *v) { return sqlite3_value_type(v) == SQLITE_NULL; }

std::string textOf(sqlite3_value *v)
{
    const unsigned char *t = sqlite3_value_text(v);
    return t ? std::string(reinterpret_cast<const char *>(t), std::size_t(sqlite3_value_bytes(v))) : std::string();
}

char codeOf(sqlite3_value *v)
{
    const unsigned char *t = sqlite3_value_text(v);
    return t && *t ? char(*t) : 'V';
}

std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

bool parseNumber(std::string_view s, double &out)
{
    s = trimmed(s);
    if (s.empty())
        return false;
    if (s.front() == '+')
        s.remove_prefix(1);
    const auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// A value as a number, as Jet converts it for arithmetic; nullopt for null.
std::optional<double> numberOf(sqlite3_value *v)
{
    switch (sqlite3_value_type(v)) {
    case SQLITE_NULL: return std::nullopt;
    case SQLITE_INTEGER: return double(sqlite3_value_int64(v));
    case SQLITE_FLOAT: return sqlite3_value_double(v);
    case SQLITE_TEXT: {
        double d;
        const std::string t = textOf(v);
        if (parseNumber(t, d))
            return d;
        if (jet::compareText(trimmed(t), "True") == 0 || jet::compareText(trimmed(t), "Yes") == 0)
            return -1.0;
        if (jet::compareText(trimmed(t), "False") == 0 || jet::compareText(trimmed(t), "No") == 0)
            return 0.0;
        throw FunctionError("Type mismatch: \"" + t + "\" is not a number.");
    }
    default: throw FunctionError("Type mismatch: binary data is not a number.");
    }
}

ValueType valueTypeOfCode(char code)
{
    switch (code) {
    case 'B': return ValueType::Boolean;
    case 'S': return ValueType::Single;
    case 'C': return ValueType::Currency;
    case 'D': return ValueType::DateTime;
    default: return ValueType::Other;
    }
}

// The text form FieldText gives a value of that type.
std::string textForm(sqlite3_value *v, char code)
{
    const ValueType type = valueTypeOfCode(code);
    const bool real = type == ValueType::Single || type == ValueType::Currency || type == ValueType::DateTime;
    switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER:
        // A whole real kept as an integer by SQLite is still a date or an amount.
        if (real)
            return jet::textForm(type, Value::Real, 0, sqlite3_value_double(v), {});
        return jet::textForm(type, Value::Integer, sqlite3_value_int64(v), 0, {});
    case SQLITE_FLOAT: return jet::textForm(type, Value::Real, 0, sqlite3_value_double(v), {});
    case SQLITE_BLOB: return blobText(sqlite3_value_bytes(v));
    default: return textOf(v);
    }
}

void resultText(sqlite3_context *ctx, const std::string &s)
{
    sqlite3_result_text64(ctx, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

// VBA rounds a number to a whole one with halves to the even neighbour (CInt, CLng).
double roundEven(double v) { return std::nearbyint(v); }

// ---- UTF-8 characters ------------------------------------------------------------------------

std::vector<UChar32> codePoints(std::string_view s)
{
    std::vector<UChar32> out;
    out.reserve(s.size());
    int32_t i = 0;
    const int32_t n = int32_t(s.size());
    while (i < n) {
        UChar32 c;
        U8_NEXT(reinterpret_cast<const uint8_t *>(s.data()), i, n, c);
        out.push_back(c < 0 ? 0xfffd : c);
    }
    return out;
}

std::string utf8(const std::vector<UChar32> &cps, std::size_t from = 0, std::size_t count = std::string::npos)
{
    std::string out;
    const std::size_t end = count == std::string::npos ? cps.size() : std::min(cps.size(), from + count);
    for (std::size_t i = from; i < end; ++i) {
        uint8_t buf[4];
        int32_t k = 0;
        UBool error = false;
        U8_APPEND(buf, k, 4, cps[i], error);
        if (error)
            continue; // not a character (a lone surrogate): left out
        out.append(reinterpret_cast<const char *>(buf), std::size_t(k));
    }
    return out;
}

// Upper or lower case of a whole text (a character may change length, as ß does).
std::string changeCase(const std::string &s, bool upper)
{
    std::u16string u(s.size() + 1, u'\0');
    int32_t len = 0;
    UErrorCode st = U_ZERO_ERROR;
    u_strFromUTF8WithSub(reinterpret_cast<UChar *>(u.data()), int32_t(u.size()), &len, s.data(), int32_t(s.size()),
                         0xfffd, nullptr, &st);
    if (U_FAILURE(st))
        return s;
    u.resize(std::size_t(len));
    std::u16string r(u.size() * 3 + 1, u'\0');
    st = U_ZERO_ERROR;
    const int32_t rl = upper ? u_strToUpper(reinterpret_cast<UChar *>(r.data()), int32_t(r.size()),
                                            reinterpret_cast<const UChar *>(u.data()), int32_t(u.size()), "", &st)
                             : u_strToLower(reinterpret_cast<UChar *>(r.data()), int32_t(r.size()),
                                            reinterpret_cast<const UChar *>(u.data()), int32_t(u.size()), "", &st);
    if (U_FAILURE(st))
        return s;
    std::string out(std::size_t(rl) * 3 + 1, '\0');
    int32_t ol = 0;
    st = U_ZERO_ERROR;
    u_strToUTF8(out.data(), int32_t(out.size()), &ol, reinterpret_cast<const UChar *>(r.data()), rl, &st);
    out.resize(U_SUCCESS(st) ? std::size_t(ol) : 0);
    return out;
}

// ---- dates ------------------------------------------------------------------------------------

// 1899-12-30, Jet's day 0, counted from 1970-01-01.
constexpr std::int64_t kJetEpochFromUnix = -25569;
constexpr double kFirstDay = -657434; // 100-01-01
constexpr double kLastDay = 2958466;  // 10000-01-01

std::int64_t daysFromCivil(std::int64_t y, int m, int d)
{
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

struct Civil {
    std::int64_t year = 0;
    int month = 0, day = 0, hour = 0, minute = 0, second = 0;
    std::int64_t dayNumber = 0; // Jet's, the whole day
};

Civil civilOf(double chrono)
{
    if (!std::isfinite(chrono) || chrono < kFirstDay || chrono >= kLastDay)
        throw FunctionError("The date is out of range.");
    Civil c;
    c.dayNumber = std::int64_t(std::floor(chrono));
    std::int64_t seconds = std::llround((chrono - double(c.dayNumber)) * 86400.0);
    if (seconds >= 86400) {
        ++c.dayNumber;
        seconds -= 86400;
    }
    c.hour = int(seconds / 3600);
    c.minute = int(seconds / 60 % 60);
    c.second = int(seconds % 60);
    std::int64_t z = c.dayNumber + kJetEpochFromUnix + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    c.day = int(doy - (153 * mp + 2) / 5 + 1);
    c.month = int(mp < 10 ? mp + 3 : mp - 9);
    c.year = yoe + era * 400 + (c.month <= 2);
    return c;
}

double chronoOf(std::int64_t y, int m, int d, double secondsOfDay = 0)
{
    return double(daysFromCivil(y, m, d) - kJetEpochFromUnix) + secondsOfDay / 86400.0;
}

int daysInMonth(std::int64_t y, int m)
{
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return m == 2 && leap ? 29 : kDays[m - 1];
}

std::int64_t fullYear(std::int64_t y, std::size_t digits)
{
    if (digits <= 2)
        return y < 30 ? 2000 + y : 1900 + y;
    return y;
}

const char *const kMonthNames[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};
const char *const kDayNames[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

// 1 for January... by its full name or its first three letters; 0 when it is neither.
int monthOfName(std::string_view word)
{
    for (int m = 0; m < 12; ++m) {
        const std::string_view full = kMonthNames[m];
        if (jet::compareText(word, full) == 0 || (word.size() == 3 && jet::compareText(word, full.substr(0, 3)) == 0))
            return m + 1;
    }
    return 0;
}

// The date's weekday, 1 for firstDay (1 Sunday ... 7 Saturday). Jet's day 0 was a Saturday.
int weekday(std::int64_t dayNumber, int firstDay)
{
    const std::int64_t sundayBased = ((dayNumber + 6) % 7 + 7) % 7; // 0 Sunday
    return int((sundayBased - (firstDay - 1) + 7) % 7) + 1;
}

// The week of the year: firstWeek 1 starts at January 1, 2 at the first week of four days or
// more, 3 at the first full week.
int weekOfYear(const Civil &c, int firstDay, int firstWeek)
{
    auto weekOneStart = [&](std::int64_t year) {
        const std::int64_t jan1 = std::int64_t(chronoOf(year, 1, 1));
        const std::int64_t weekStart = jan1 - (weekday(jan1, firstDay) - 1);
        const std::int64_t daysInFirst = weekStart + 7 - jan1;
        if (firstWeek == 2 && daysInFirst < 4)
            return weekStart + 7;
        if (firstWeek == 3 && daysInFirst < 7)
            return weekStart + 7;
        return weekStart;
    };
    std::int64_t start = weekOneStart(c.year);
    if (c.dayNumber < start)
        start = weekOneStart(c.year - 1);
    return int((c.dayNumber - start) / 7) + 1;
}

// A value as a date: a date as it is, a number as Jet's day number, a text as CDate reads it.
std::optional<double> dateOf(sqlite3_value *v, char code)
{
    switch (sqlite3_value_type(v)) {
    case SQLITE_NULL: return std::nullopt;
    case SQLITE_INTEGER:
    case SQLITE_FLOAT: {
        const double d = sqlite3_value_double(v);
        return code == 'D' ? d : chronoFromJet(d);
    }
    case SQLITE_TEXT: {
        const std::string t = textOf(v);
        double chrono, number;
        if (parseDateText(t, chrono))
            return chrono;
        if (parseNumber(t, number))
            return chronoFromJet(number);
        throw FunctionError("Type mismatch: \"" + t + "\" is not a date.");
    }
    default: throw FunctionError("Type mismatch: binary data is not a date.");
    }
}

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

// ---- Format -------------------------------------------------------------------------------------

bool equalsNoCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// The format's sections, split at ";" outside quotes and escapes.
std::vector<std::string> sections(std::string_view f)
{
    std::vector<std::string> out(1);
    for (std::size_t i = 0; i < f.size(); ++i) {
        const char c = f[i];
        if (c == '"') {
            const std::size_t end = f.find('"', i + 1);
            const std::size_t stop = end == std::string_view::npos ? f.size() : end + 1;
            out.back() += f.substr(i, stop - i);
            i = stop - 1;
        } else if (c == '\\' && i + 1 < f.size()) {
            out.back() += f.substr(i, 2);
            ++i;
        } else if (c == ';') {
            out.emplace_back();
        } else {
            out.back() += c;
        }
    }
    return out;
}

std::string twoDigits(int v)
{
    return std::string(1, char('0' + v / 10 % 10)) + char('0' + v % 10);
}

std::string formatDate(double chrono, std::string_view f);

std::string generalDate(double chrono)
{
    const Civil c = civilOf(chrono);
    const bool hasTime = c.hour || c.minute || c.second;
    if (c.dayNumber == 0 && hasTime)
        return formatDate(chrono, "h:nn:ss AM/PM");
    return hasTime ? formatDate(chrono, "m/d/yyyy h:nn:ss AM/PM") : formatDate(chrono, "m/d/yyyy");
}

bool startsWithNoCase(std::string_view s, std::size_t at, std::string_view w)
{
    return s.size() - at >= w.size() && equalsNoCase(s.substr(at, w.size()), w);
}

// VBA's date format characters; anything else is written as it stands.
std::string formatDate(double chrono, std::string_view f)
{
    const Civil c = civilOf(chrono);
    bool twelveHour = false;
    for (const char *m : {"AM/PM", "A/P", "AMPM"})
        for (std::size_t i = 0; i < f.size(); ++i)
            twelveHour = twelveHour || startsWithNoCase(f, i, m);

    std::string out;
    bool afterHour = false; // "m" right after an hour is minutes
    for (std::size_t i = 0; i < f.size();) {
        const char ch = f[i];
        const char lower = char(std::tolower(static_cast<unsigned char>(ch)));
        std::size_t run = 1;
        while (i + run < f.size() && std::tolower(static_cast<unsigned char>(f[i + run])) == lower)
            ++run;
        if (ch == '"') {
            const std::size_t end = f.find('"', i + 1);
            out += f.substr(i + 1, (end == std::string_view::npos ? f.size() : end) - i - 1);
            i = end == std::string_view::npos ? f.size() : end + 1;
            continue;
        }
        if (ch == '\\' && i + 1 < f.size()) {
            out += f[i + 1];
            i += 2;
            continue;
        }
        if (startsWithNoCase(f, i, "AM/PM")) {
            const bool upper = ch == 'A';
            out += c.hour < 12 ? (upper ? "AM" : "am") : (upper ? "PM" : "pm");
            i += 5;
            continue;
        }
        if (startsWithNoCase(f, i, "AMPM")) {
            out += c.hour < 12 ? "AM" : "PM";
            i += 4;
            continue;
        }
        if (startsWithNoCase(f, i, "A/P")) {
            const bool upper = ch == 'A';
            out += c.hour < 12 ? (upper ? "A" : "a") : (upper ? "P" : "p");
            i += 3;
            continue;
        }
        const int hour12 = c.hour % 12 == 0 ? 12 : c.hour % 12;
        const int hour = twelveHour ? hour12 : c.hour;
        // Is the next date character after this run an "s"? Then "m" means minutes ("mm:ss").
        auto secondsFollow = [&] {
            for (std::size_t k = i + run; k < f.size(); ++k) {
                const char x = char(std::tolower(static_cast<unsigned char>(f[k])));
                if (std::strchr("dmyhnsqwc", x))
                    return x == 's';
            }
            return false;
        };
        switch (lower) {
        case 'c': out += generalDate(chrono); break;
        case 'd':
            if (run == 1)
                out += std::to_string(c.day);
            else if (run == 2)
                out += twoDigits(c.day);
            else if (run == 3)
                out += std::string(kDayNames[weekday(c.dayNumber, 1) - 1]).substr(0, 3);
            else if (run == 4)
                out += kDayNames[weekday(c.dayNumber, 1) - 1];
            else if (run == 5)
                out += formatDate(chrono, "m/d/yyyy");
            else
                out += formatDate(chrono, "dddd, mmmm d, yyyy");
            break;
        case 'w': out += std::to_string(run == 1 ? weekday(c.dayNumber, 1) : weekOfYear(c, 1, 1)); break;
        case 'm':
            if (run <= 2 && (afterHour || secondsFollow()))
                out += run == 1 ? std::to_string(c.minute) : twoDigits(c.minute);
            else if (run == 1)
                out += std::to_string(c.month);
            else if (run == 2)
                out += twoDigits(c.month);
            else if (run == 3)
                out += std::string(kMonthNames[c.month - 1]).substr(0, 3);
            else
                out += kMonthNames[c.month - 1];
            break;
        case 'q': out += std::to_string((c.month - 1) / 3 + 1); break;
        case 'y':
            if (run == 1)
                out += std::to_string(c.dayNumber - std::int64_t(chronoOf(c.year, 1, 1)) + 1);
            else if (run < 4)
                out += twoDigits(int(c.year % 100));
            else {
                const std::string y = std::to_string(c.year);
                out += std::string(y.size() < 4 ? 4 - y.size() : 0, '0') + y;
            }
            break;
        case 'h': out += run == 1 ? std::to_string(hour) : twoDigits(hour); break;
        case 'n': out += run == 1 ? std::to_string(c.minute) : twoDigits(c.minute); break;
        case 's': out += run == 1 ? std::to_string(c.second) : twoDigits(c.second); break;
        case 't':
            if (run == 5) {
                out += formatDate(chrono, "h:nn:ss AM/PM");
                break;
            }
            [[fallthrough]];
        default: out += f.substr(i, run); break;
        }
        if (std::strchr("dmyqwc", lower))
            afterHour = false;
        else if (lower == 'h')
            afterHour = true;
        i += run;
    }
    return out;
}

// The decimal digits of |v| rounded to `decimals` places, halves away from zero, as VBA's
// Format rounds: whole part (no leading zeros) and exactly `decimals` fraction digits. The value
// is first taken to 15 significant digits, as VBA does, so 1.005 rounds to 1.01.
std::pair<std::string, std::string> decimalDigits(double v, int decimals)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.14e", std::fabs(v));
    // buf: d.dddddddddddddde±x
    std::string digits;
    digits += buf[0];
    digits += std::string(buf + 2, 14);
    const int exponent = std::atoi(std::strchr(buf, 'e') + 1);
    // The digits as a whole number of units of 10^(exponent - 14).
    int point = exponent + 1; // digits before the decimal point
    if (point < 0) {
        digits.insert(0, std::size_t(-point), '0');
        point = 0;
    }
    if (int(digits.size()) < point)
        digits.append(std::size_t(point) - digits.size(), '0');
    std::string whole = digits.substr(0, std::size_t(point));
    std::string frac = digits.substr(std::size_t(point));
    if (int(frac.size()) < decimals + 1)
        frac.append(std::size_t(decimals + 1 - int(frac.size())), '0');
    const bool up = frac[std::size_t(decimals)] >= '5';
    frac.resize(std::size_t(decimals));
    if (up) {
        std::string all = whole + frac;
        int k = int(all.size()) - 1;
        while (k >= 0 && all[std::size_t(k)] == '9')
            all[std::size_t(k--)] = '0';
        if (k >= 0)
            ++all[std::size_t(k)];
        else
            all.insert(all.begin(), '1');
        whole = all.substr(0, all.size() - std::size_t(decimals));
        frac = all.substr(all.size() - std::size_t(decimals));
    }
    const std::size_t nz = whole.find_first_not_of('0');
    whole = nz == std::string::npos ? std::string() : whole.substr(nz);
    return {whole, frac};
}

std::string withThousands(const std::string &digits)
{
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i && (digits.size() - i) % 3 == 0)
            out += ',';
        out += digits[i];
    }
    return out;
}

// One section of a number format: 0 and # digit places, ".", ",", "%", E+00, literals.
std::string formatNumberSection(double v, std::string_view f, bool minus)
{
    struct Item {
        enum Kind { Literal, Digit, Point, Exponent } kind;
        std::string text; // Literal; Exponent: "E+" and its digit places
        char place = 0;   // Digit: '0' or '#'
        bool fraction = false;
    };
    std::vector<Item> items;
    bool seenPoint = false, thousands = false, seenDigit = false;
    int percents = 0;
    for (std::size_t i = 0; i < f.size(); ++i) {
        const char c = f[i];
        if (c == '"') {
            const std::size_t end = f.find('"', i + 1);
            items.push_back({Item::Literal, std::string(f.substr(i + 1, (end == std::string_view::npos ? f.size() : end) - i - 1))});
            i = end == std::string_view::npos ? f.size() : end;
        } else if (c == '\\' && i + 1 < f.size()) {
            items.push_back({Item::Literal, std::string(1, f[++i])});
        } else if (c == '0' || c == '#') {
            items.push_back({Item::Digit, "", c, seenPoint});
            seenDigit = true;
        } else if (c == '.' && !seenPoint) {
            items.push_back({Item::Point, "."});
            seenPoint = true;
        } else if (c == ',' && seenDigit && !seenPoint) {
            thousands = true;
        } else if (c == '%') {
            ++percents;
            items.push_back({Item::Literal, "%"});
        } else if ((c == 'E' || c == 'e') && i + 1 < f.size() && (f[i + 1] == '+' || f[i + 1] == '-')) {
            std::string e(f.substr(i, 2));
            i += 2;
            while (i < f.size() && (f[i] == '0' || f[i] == '#'))
                e += f[i++];
            --i;
            items.push_back({Item::Exponent, e});
        } else {
            items.push_back({Item::Literal, std::string(1, c)});
        }
    }
    for (int k = 0; k < percents; ++k)
        v *= 100;

    int wholePlaces = 0, wholeZeros = 0, fracPlaces = 0;
    for (const Item &it : items)
        if (it.kind == Item::Digit) {
            (it.fraction ? fracPlaces : wholePlaces)++;
            wholeZeros += !it.fraction && it.place == '0';
        }
    if (!seenDigit) { // only literals: the value is not shown
        std::string out = minus ? "-" : "";
        for (const Item &it : items)
            out += it.text;
        return out;
    }

    int exponent = 0;
    auto expo = std::find_if(items.begin(), items.end(), [](const Item &it) { return it.kind == Item::Exponent; });
    if (expo != items.end() && v != 0) {
        // Scale so that the whole part fills the whole digit places.
        const int lead = std::max(wholePlaces, 1);
        exponent = int(std::floor(std::log10(std::fabs(v)))) - (lead - 1);
        v /= std::pow(10.0, exponent);
        auto [w, fr] = decimalDigits(v, fracPlaces);
        if (int(w.size()) > lead) { // rounding carried into a new digit
            ++exponent;
            v /= 10;
        }
    }
    auto [whole, frac] = decimalDigits(v, fracPlaces);
    if (int(whole.size()) < wholeZeros)
        whole.insert(0, std::size_t(wholeZeros) - whole.size(), '0');
    if (thousands)
        whole = withThousands(whole);

    // Fraction places: trailing zeros in # places are left out.
    std::string fracOut = frac;
    {
        std::vector<char> places;
        for (const Item &it : items)
            if (it.kind == Item::Digit && it.fraction)
                places.push_back(it.place);
        while (!fracOut.empty() && places[fracOut.size() - 1] == '#' && fracOut.back() == '0')
            fracOut.pop_back();
    }

    std::string out = minus ? "-" : "";
    int wholeSeen = 0;
    std::size_t fracUsed = 0;
    // Whole digits fill the whole places from the right; extra digits go to the first one.
    const int extra = std::max(0, int(whole.size()) - wholePlaces);
    for (const Item &it : items) {
        switch (it.kind) {
        case Item::Literal: out += it.text; break;
        case Item::Point: out += '.'; break;
        case Item::Digit:
            if (!it.fraction) {
                const int place = wholeSeen++; // 0-based from the left
                const int firstDigit = place == 0 ? 0 : extra + place;
                const int count = place == 0 ? extra + 1 : 1;
                // Places to the left of the digits the number has stay empty.
                const int index = firstDigit - (wholePlaces + extra - int(whole.size()));
                for (int k = 0; k < count; ++k) {
                    const int at = index + k;
                    if (at >= 0 && at < int(whole.size()))
                        out += whole[std::size_t(at)];
                }
            } else if (fracUsed < fracOut.size()) {
                out += fracOut[fracUsed++];
            }
            break;
        case Item::Exponent: {
            const bool alwaysSign = it.text[1] == '+';
            const int zeros = int(std::count(it.text.begin() + 2, it.text.end(), '0'));
            std::string digits = std::to_string(std::abs(exponent));
            if (int(digits.size()) < zeros)
                digits.insert(0, std::size_t(zeros) - digits.size(), '0');
            out += it.text[0];
            out += exponent < 0 ? "-" : (alwaysSign ? "+" : "");
            out += digits;
            break;
        }
        }
    }
    return out;
}

std::string formatNumber(double v, std::string_view f)
{
    const std::vector<std::string> s = sections(f);
    if (v < 0 && s.size() >= 2 && !s[1].empty())
        return formatNumberSection(-v, s[1], false);
    if (v == 0 && s.size() >= 3 && !s[2].empty())
        return formatNumberSection(0, s[2], false);
    // A negative number shown by the first section loses its sign when it rounds to zero.
    std::string out = formatNumberSection(std::fabs(v), s[0], false);
    const bool allZero = out.find_first_of("123456789") == std::string::npos;
    return v < 0 && !allZero ? "-" + out : out;
}

// @ and & places, < and > for case, ! to fill from the left.
std::string formatText(const std::string &text, std::string_view f)
{
    std::string fmt = sections(f)[0];
    bool lower = false, upper = false, leftToRight = false;
    std::string places;
    for (char c : fmt) {
        lower = lower || c == '<';
        upper = upper || c == '>';
        leftToRight = leftToRight || c == '!';
        if (c == '@' || c == '&')
            places += c;
    }
    std::string value = upper ? changeCase(text, true) : lower ? changeCase(text, false) : text;
    if (places.empty())
        return value;
    const std::vector<UChar32> cps = codePoints(value);
    const std::size_t n = places.size();
    // Which character each place shows; the rest of the text goes to the first (or last) place.
    std::vector<std::string> shown(n);
    if (leftToRight) {
        for (std::size_t k = 0; k < n; ++k)
            shown[k] = k < cps.size() ? utf8(cps, k, 1) : (places[k] == '@' ? " " : "");
        if (cps.size() > n)
            shown[n - 1] += utf8(cps, n);
    } else {
        const std::size_t skip = cps.size() > n ? cps.size() - n : 0;
        for (std::size_t k = 0; k < n; ++k) {
            const std::ptrdiff_t at = std::ptrdiff_t(cps.size()) - std::ptrdiff_t(n) + std::ptrdiff_t(k);
            shown[k] = at >= 0 ? utf8(cps, std::size_t(at), 1) : (places[k] == '@' ? " " : "");
        }
        if (skip)
            shown[0] = utf8(cps, 0, skip) + shown[0];
    }
    std::string out;
    std::size_t k = 0;
    for (std::size_t i = 0; i < fmt.size(); ++i) {
        const char c = fmt[i];
        if (c == '@' || c == '&')
            out += shown[k++];
        else if (c == '<' || c == '>' || c == '!')
            continue;
        else if (c == '\\' && i + 1 < fmt.size())
            out += fmt[++i];
        else if (c == '"') {
            const std::size_t end = fmt.find('"', i + 1);
            out += fmt.substr(i + 1, (end == std::string::npos ? fmt.size() : end) - i - 1);
            i = end == std::string::npos ? fmt.size() : end;
        } else
            out += c;
    }
    return out;
}

bool hasTextPlaces(std::string_view f)
{
    for (std::size_t i = 0; i < f.size(); ++i) {
        if (f[i] == '"') {
            const std::size_t end = f.find('"', i + 1);
            i = end == std::string_view::npos ? f.size() : end;
        } else if (f[i] == '\\') {
            ++i;
        } else if (f[i] == '@' || f[i] == '&') {
            return true;
        }
    }
    return false;
}

// Does the format lay out a date (d, m, y, h, n, s, q, w, c, AM/PM) rather than a number?
bool isDateFormat(std::string_view f)
{
    bool date = false, number = false;
    for (std::size_t i = 0; i < f.size(); ++i) {
        const char c = char(std::tolower(static_cast<unsigned char>(f[i])));
        if (startsWithNoCase(f, i, "AM/PM") || startsWithNoCase(f, i, "A/P") || startsWithNoCase(f, i, "AMPM")) {
            date = true;
            i += 2;
        } else if (f[i] == '"') {
            const std::size_t end = f.find('"', i + 1);
            i = end == std::string_view::npos ? f.size() : end;
        } else if (f[i] == '\\') {
            ++i;
        } else if (std::strchr("dmyhnsqwc", c)) {
            date = true;
        } else if (c == '0' || c == '#' || c == '%') {
            number = true;
        }
    }
    return date && !number;
}

} // namespace

// ---- shared with the translator -----------------------------------------------------------------

double roundCurrency(double value)
{
    return std::nearbyint(value * 10000.0) / 10000.0;
}

bool parseDateText(std::string_view text, double &chrono)
{
    std::string_view s = trimmed(text);
    if (s.empty())
        return false;
    // Split into numbers, words and the separators between them.
    struct Part {
        bool number;
        std::string text;
        char after; // the separator that follows: '/', '-', ':', ' ', ',', '.' or 0
    };
    std::vector<Part> parts;
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        Part p {std::isdigit(c) != 0, "", 0};
        if (std::isdigit(c)) {
            while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])))
                p.text += s[i++];
        } else if (std::isalpha(c)) {
            while (i < s.size() && std::isalpha(static_cast<unsigned char>(s[i])))
                p.text += s[i++];
        } else {
            return false;
        }
        while (i < s.size() && std::strchr("/-:., ", s[i])) {
            if (p.after == 0 || p.after == ' ')
                p.after = s[i];
            ++i;
        }
        parts.push_back(std::move(p));
    }

    std::int64_t year = -1;
    int month = -1, day = -1;
    std::vector<const Part *> dateNumbers, timeNumbers;
    bool pm = false, am = false;
    int monthByName = 0;
    for (std::size_t k = 0; k < parts.size(); ++k) {
        const Part &p = parts[k];
        if (!p.number) {
            if (equalsNoCase(p.text, "AM") || equalsNoCase(p.text, "A"))
                am = true;
            else if (equalsNoCase(p.text, "PM") || equalsNoCase(p.text, "P"))
                pm = true;
            else if (int m = monthOfName(p.text); m && !monthByName)
                monthByName = m;
            else
                return false;
            continue;
        }
        // A number that stands before ":" or after one belongs to the time.
        const bool time = p.after == ':' || (k > 0 && parts[k - 1].after == ':' && parts[k - 1].number);
        (time ? timeNumbers : dateNumbers).push_back(&p);
    }
    if (timeNumbers.size() > 3 || (am && pm))
        return false;

    auto value = [](const Part *p) { return std::strtoll(p->text.c_str(), nullptr, 10); };
    if (monthByName) {
        // "31-Jan-1995", "Jan 31, 1995", "January 1995"
        if (dateNumbers.size() != 2)
            return false;
        month = monthByName;
        const bool yearFirst = dateNumbers[0]->text.size() > 2;
        const Part *d = yearFirst ? dateNumbers[1] : dateNumbers[0];
        const Part *y = yearFirst ? dateNumbers[0] : dateNumbers[1];
        day = int(value(d));
        year = fullYear(value(y), y->text.size());
    } else if (dateNumbers.size() == 3) {
        if (dateNumbers[0]->text.size() > 2) { // yyyy-mm-dd
            year = value(dateNumbers[0]);
            month = int(value(dateNumbers[1]));
            day = int(value(dateNumbers[2]));
        } else { // m/d/y, as Access SQL writes dates
            month = int(value(dateNumbers[0]));
            day = int(value(dateNumbers[1]));
            year = fullYear(value(dateNumbers[2]), dateNumbers[2]->text.size());
        }
    } else if (!dateNumbers.empty()) {
        return false;
    }

    double seconds = 0;
    if (!timeNumbers.empty()) {
        const long long h = value(timeNumbers[0]);
        const long long n = timeNumbers.size() > 1 ? value(timeNumbers[1]) : 0;
        const long long sec = timeNumbers.size() > 2 ? value(timeNumbers[2]) : 0;
        if (h > 23 || n > 59 || sec > 59 || ((am || pm) && (h < 1 || h > 12)))
            return false;
        const long long hour = pm ? (h % 12) + 12 : am ? h % 12 : h;
        seconds = double(hour * 3600 + n * 60 + sec);
    } else if (am || pm) {
        return false;
    }

    if (month < 0) { // a time alone: a time of day 0
        chrono = seconds / 86400.0;
        return !timeNumbers.empty();
    }
    if (year < 100 || year > 9999 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month))
        return false;
    chrono = chronoOf(year, month, day, seconds);
    return true;
}

std::string formatValue(sqlite3_value *value, char type, std::string_view format)
{
    if (isNull(value))
        return {};
    const std::string f(trimmed(format));
    static const std::pair<const char *, const char *> kNamed[] = {
        {"Long Date", "dddd, mmmm d, yyyy"}, {"Medium Date", "dd-mmm-yy"},   {"Short Date", "m/d/yyyy"},
        {"Long Time", "h:nn:ss AM/PM"},      {"Medium Time", "hh:nn AM/PM"}, {"Short Time", "hh:nn"},
        {"Currency", "$#,##0.00;($#,##0.00)"}, {"Fixed", "0.00"},           {"Standard", "#,##0.00"},
        {"Percent", "0.00%"},                {"Scientific", "0.00E+00"},
    };
    std::string pattern = f;
    for (const auto &[name, expansion] : kNamed)
        if (equalsNoCase(f, name))
            pattern = expansion;

    if (f.empty() || equalsNoCase(f, "General Number"))
        return textForm(value, type);
    for (const char *pair : {"Yes/No", "True/False", "On/Off"})
        if (equalsNoCase(f, pair)) {
            const std::optional<double> n = numberOf(value);
            const std::string_view p = pair;
            const std::size_t slash = p.find('/');
            return std::string(*n != 0 ? p.substr(0, slash) : p.substr(slash + 1));
        }
    if (equalsNoCase(f, "General Date")) {
        const std::optional<double> d = dateOf(value, type);
        return generalDate(*d);
    }

    // @ and & lay out a value's text, whatever the value.
    if (hasTextPlaces(pattern))
        return formatText(textForm(value, type), pattern);
    if (type == 'D' || isDateFormat(pattern)) {
        std::optional<double> d;
        try {
            d = dateOf(value, type);
        } catch (const FunctionError &) {
            // A text that is no date is shown as it is, as VBA does.
            return formatText(textOf(value), pattern);
        }
        return isDateFormat(pattern) ? formatDate(*d, pattern) : formatNumber(*d, pattern);
    }
    if (sqlite3_value_type(value) == SQLITE_TEXT) {
        double n;
        if (!parseNumber(textOf(value), n))
            return formatText(textOf(value), pattern);
        return formatNumber(n, pattern);
    }
    if (sqlite3_value_type(value) == SQLITE_BLOB)
        return blobText(sqlite3_value_bytes(value));
    return formatNumber(sqlite3_value_double(value), pattern);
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
        civilOf(*d); // checks the range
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
        return int(c.dayNumber - std::int64_t(chronoOf(c.year, 1, 1)) + 1);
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
        sqlite3_result_int(ctx, intervalPart(civilOf(*d), textOf(argv[0]), firstDay, firstWeek));
    });
}

double addMonths(double chrono, std::int64_t months)
{
    const Civil c = civilOf(chrono);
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
        civilOf(r);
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
        const Civil x = civilOf(*a), y = civilOf(*b);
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
        const double r = double(daysFromCivil(yy, mm, 1) - kJetEpochFromUnix) + roundEven(*d) - 1;
        civilOf(r);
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
