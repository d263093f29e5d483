/*
 * Turns SQLite arguments into the numbers, texts and dates that Jet functions work with, along
 * with the character and calendar helpers this needs. Conversions branch on the storage class of
 * the value: null becomes an empty optional, text is parsed, and what cannot be converted ends in
 * a FunctionError. Dates travel as chronological day numbers, so a plain number passes through
 * chronoFromJet first. parseDateText splits a text into parts, sorts them into date and time, and
 * accepts the whole text or nothing. The functions share no changing state, only the constant name
 * tables.
 */
#include "db/JetFunctionHelpers.h"

#include "db/JetFunctions.h"
#include "db/JetText.h"
#include "db/JetValue.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

namespace DatabaseAccess::jet {

namespace fn {

// Lengths are compared first, so strncasecmp stays within both views, which need not end in a zero
// byte.
bool equalsNoCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// ---- values ---------------------------------------------------------------------------------

bool isNull(sqlite3_value *v) { return sqlite3_value_type(v) == SQLITE_NULL; }

std::string textOf(sqlite3_value *v)
{
    // The text is fetched before the byte count, because converting the value to text can change
    // its length. It is copied because a later conversion of the same value may invalidate
    // SQLite's buffer. Null gives an empty string.
    const unsigned char *t = sqlite3_value_text(v);
    return t ? std::string(reinterpret_cast<const char *>(t), std::size_t(sqlite3_value_bytes(v))) : std::string();
}

char codeOf(sqlite3_value *v)
{
    const unsigned char *t = sqlite3_value_text(v);
    return t && *t ? char(*t) : 'V';
}

// The result points into the caller's text and must not outlive it. Line breaks are not removed.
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
    // from_chars does not accept a leading plus sign, so it is dropped here.
    if (s.front() == '+')
        s.remove_prefix(1);
    const auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    // The number has to use up the whole text: "12abc" stops at the "a" and is refused, although
    // out already holds 12. Callers may read out only after true.
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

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
        // Jet's True is -1, not 1. The words are tried only once the text has failed as a number.
        if (jet::compareText(trimmed(t), "True") == 0 || jet::compareText(trimmed(t), "Yes") == 0)
            return -1.0;
        if (jet::compareText(trimmed(t), "False") == 0 || jet::compareText(trimmed(t), "No") == 0)
            return 0.0;
        throw FunctionError("Type mismatch: \"" + t + "\" is not a number.");
    }
    default: throw FunctionError("Type mismatch: binary data is not a number.");
    }
}

std::string textForm(sqlite3_value *v, char code)
{
    const TypeInfo &type = typeOfCode(static_cast<unsigned char>(code));
    switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER: return jet::textForm(type, Value::Integer, sqlite3_value_int64(v), 0, {});
    case SQLITE_FLOAT: return jet::textForm(type, Value::Real, 0, sqlite3_value_double(v), {});
    // Only the length of a blob goes into its text form. Null takes the default branch and becomes
    // an empty text.
    case SQLITE_BLOB: return blobText(sqlite3_value_bytes(v));
    default: return textOf(v);
    }
}

bool isDateCode(char code) { return typeOfCode(static_cast<unsigned char>(code)).type == JetType::DateTime; }

// ---- UTF-8 characters ------------------------------------------------------------------------

std::vector<UChar32> codePoints(std::string_view s)
{
    std::vector<UChar32> out;
    // A character takes at least one byte, so the byte count is always enough room.
    out.reserve(s.size());
    int32_t i = 0;
    const int32_t n = int32_t(s.size());
    while (i < n) {
        UChar32 c;
        U8_NEXT(reinterpret_cast<const uint8_t *>(s.data()), i, n, c);
        // Malformed bytes come back as a negative value and are stored as U+FFFD, so they still
        // count as characters.
        out.push_back(c < 0 ? 0xfffd : c);
    }
    return out;
}

std::string utf8(const std::vector<UChar32> &cps, std::size_t from, std::size_t count)
{
    std::string out;
    // npos is the largest size_t and adding from to it would wrap around, so it is tested by
    // itself. A from beyond the end gives an empty text.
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

std::string changeCase(const std::string &s, bool upper)
{
    // UTF-8 never turns into more UTF-16 units than it has bytes, so this size suffices, with one
    // unit for the terminator.
    std::u16string u(s.size() + 1, u'\0');
    int32_t len = 0;
    UErrorCode st = U_ZERO_ERROR;
    u_strFromUTF8WithSub(reinterpret_cast<UChar *>(u.data()), int32_t(u.size()), &len, s.data(), int32_t(s.size()),
                         0xfffd, nullptr, &st);
    if (U_FAILURE(st))
        return s;
    u.resize(std::size_t(len));
    // Changing case can lengthen a text: the single ligature "ffi" (U+FB03) becomes the three
    // letters "FFI", hence three times the size.
    std::u16string r(u.size() * 3 + 1, u'\0');
    st = U_ZERO_ERROR;
    const int32_t rl = upper ? u_strToUpper(reinterpret_cast<UChar *>(r.data()), int32_t(r.size()),
                                            reinterpret_cast<const UChar *>(u.data()), int32_t(u.size()), "", &st)
                             : u_strToLower(reinterpret_cast<UChar *>(r.data()), int32_t(r.size()),
                                            reinterpret_cast<const UChar *>(u.data()), int32_t(u.size()), "", &st);
    if (U_FAILURE(st))
        return s;
    // A UTF-16 unit takes at most three bytes in UTF-8, and a surrogate pair takes four for its
    // two units. The resize below cuts off the unused rest.
    std::string out(std::size_t(rl) * 3 + 1, '\0');
    int32_t ol = 0;
    st = U_ZERO_ERROR;
    u_strToUTF8(out.data(), int32_t(out.size()), &ol, reinterpret_cast<const UChar *>(r.data()), rl, &st);
    out.resize(U_SUCCESS(st) ? std::size_t(ol) : 0);
    return out;
}

// ---- dates ------------------------------------------------------------------------------------

Civil partsOf(double chrono)
{
    const std::optional<Civil> c = civilOf(chrono);
    if (!c)
        throw FunctionError("The date is out of range.");
    return *c;
}

std::int64_t fullYear(std::int64_t y, std::size_t digits)
{
    // The digits as written decide, not the value: "95" gives 1995 and "29" gives 2029, but "0095"
    // stays 95.
    if (digits <= 2)
        return y < 30 ? 2000 + y : 1900 + y;
    return y;
}

const char *const kMonthNames[12] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};
const char *const kDayNames[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

std::optional<double> dateOf(sqlite3_value *v, char code)
{
    switch (sqlite3_value_type(v)) {
    case SQLITE_NULL: return std::nullopt;
    case SQLITE_INTEGER:
    case SQLITE_FLOAT: {
        const double d = sqlite3_value_double(v);
        // A number typed as a date is already chronological; converting it again would shift it
        // wherever the two numberings differ.
        return isDateCode(code) ? d : chronoFromJet(d);
    }
    case SQLITE_TEXT: {
        const std::string t = textOf(v);
        double chrono, number;
        if (parseDateText(t, chrono))
            return chrono;
        // A text such as "36526" is a single number, which parseDateText refuses, so it is taken
        // here as a Jet day number.
        if (parseNumber(t, number))
            return chronoFromJet(number);
        throw FunctionError("Type mismatch: \"" + t + "\" is not a date.");
    }
    default: throw FunctionError("Type mismatch: binary data is not a date.");
    }
}

} // namespace fn

using namespace fn;

namespace {

// 1 for January... by its full name or its first three letters; 0 when it is neither.
int monthOfName(std::string_view word)
{
    for (int m = 0; m < 12; ++m) {
        const std::string_view full = kMonthNames[m];
        // Other abbreviations do not match: "Sep" gives 9, "Sept" gives 0.
        if (jet::compareText(word, full) == 0 || (word.size() == 3 && jet::compareText(word, full.substr(0, 3)) == 0))
            return m + 1;
    }
    return 0;
}

} // namespace

// On false, chrono is left as it was, which lets dateOf go on to try the text as a number.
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
            // A blank gives way to a later separator, but the first other one stays: "10 : 30"
            // records ':' after 10, and "31, 1995" records ','.
            if (p.after == 0 || p.after == ' ')
                p.after = s[i];
            ++i;
        }
        parts.push_back(std::move(p));
    }

    std::int64_t year = -1;
    int month = -1, day = -1;
    // These point into parts, which must not grow from here on.
    std::vector<const Part *> dateNumbers, timeNumbers;
    bool pm = false, am = false;
    int monthByName = 0;
    for (std::size_t k = 0; k < parts.size(); ++k) {
        const Part &p = parts[k];
        if (!p.number) {
            // Words may stand anywhere in the text. An unknown word or a second month name refuses
            // all of it.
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
        // More than two digits in first place mark the year, so "1995 Jan 31" and "31 Jan 95" give
        // the same date.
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
        // One or two numbers without a month name do not make a date. With none at all, month
        // stays -1 and marks a time alone.
        return false;
    }

    double seconds = 0;
    if (!timeNumbers.empty()) {
        const long long h = value(timeNumbers[0]);
        const long long n = timeNumbers.size() > 1 ? value(timeNumbers[1]) : 0;
        const long long sec = timeNumbers.size() > 2 ? value(timeNumbers[2]) : 0;
        if (h > 23 || n > 59 || sec > 59 || ((am || pm) && (h < 1 || h > 12)))
            return false;
        // Taking the hour modulo 12 handles twelve o'clock: 12 PM gives 12, 12 AM gives 0, and 1
        // PM gives 13.
        const long long hour = pm ? (h % 12) + 12 : am ? h % 12 : h;
        seconds = double(hour * 3600 + n * 60 + sec);
    } else if (am || pm) {
        return false;
    }

    if (month < 0) { // a time alone: a time of day 0
        // For "1:30 PM" this is 48600 / 86400 = 0.5625.
        chrono = seconds / 86400.0;
        return !timeNumbers.empty();
    }
    // The month is checked before daysInMonth is called, so that function only gets 1 to 12. No
    // other order is tried: "31/1/1995" has month 31 and is refused.
    if (year < 100 || year > 9999 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month))
        return false;
    chrono = chronoOf(year, month, day, seconds);
    return true;
}

} // namespace DatabaseAccess::jet
