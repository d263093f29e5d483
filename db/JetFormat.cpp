// VBA's Format(), as a query calls it: named formats ("Short Date", "Currency"), and the date,
// number and text format characters. The named formats and the month and day names are those of
// English (United States) regional settings, where the sample databases were made.
#include "db/JetFunctionHelpers.h"
#include "db/JetFunctions.h"
#include "db/JetValue.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace DatabaseAccess::jet {

using namespace fn;

namespace {

// The format's sections, split at ";" outside quotes and escapes.
std::vector<std::string> sections(std::string_view f)
{
    // The list starts with one empty section, so even an empty format gives one; formatNumber and
    // formatText index [0] without a check.
    std::vector<std::string> out(1);
    for (std::size_t i = 0; i < f.size(); ++i) {
        const char c = f[i];
        if (c == '"') {
            const std::size_t end = f.find('"', i + 1);
            // A quote that is never closed runs to the end of the format, so a ";" after it splits
            // nothing.
            const std::size_t stop = end == std::string_view::npos ? f.size() : end + 1;
            // The quotes are copied along with their text, because the section is parsed again
            // later and must still show what is literal. `"a;b";0` gives the two sections `"a;b"`
            // and `0`.
            out.back() += f.substr(i, stop - i);
            i = stop - 1;
        } else if (c == '\\' && i + 1 < f.size()) {
            // The backslash stays with its character for the same second parse. One at the very
            // end has nothing to escape and is copied as an ordinary character.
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
    // Only the last two digits are kept: 7 gives "07" and 123 gives "23".
    return std::string(1, char('0' + v / 10 % 10)) + char('0' + v % 10);
}

// Declared ahead because generalDate and formatDate call each other. The recursion ends, as the
// patterns passed back to formatDate hold no "c".
std::string formatDate(double chrono, std::string_view f);

std::string generalDate(double chrono)
{
    const Civil c = partsOf(chrono);
    const bool hasTime = c.hour || c.minute || c.second;
    // Day number 0 with a time is shown as the time alone. Day 0 at midnight has no time to show,
    // so it comes out as a date.
    if (c.dayNumber == 0 && hasTime)
        return formatDate(chrono, "h:nn:ss AM/PM");
    return hasTime ? formatDate(chrono, "m/d/yyyy h:nn:ss AM/PM") : formatDate(chrono, "m/d/yyyy");
}

bool startsWithNoCase(std::string_view s, std::size_t at, std::string_view w)
{
    // The subtraction is unsigned, so at must not exceed s.size(), or it would wrap to a huge
    // length and let the test go on. Callers pass an index inside the format.
    return s.size() - at >= w.size() && equalsNoCase(s.substr(at, w.size()), w);
}

// VBA's date format characters; anything else is written as it stands.
std::string formatDate(double chrono, std::string_view f)
{
    const Civil c = partsOf(chrono);
    // The hour is usually written before the marker that makes it a 12-hour one, so the format is
    // searched before anything is written. With "h:nn AM/PM", 13:05 gives "1:05 PM".
    bool twelveHour = false;
    for (const char *m : {"AM/PM", "A/P", "AMPM"})
        for (std::size_t i = 0; i < f.size(); ++i)
            twelveHour = twelveHour || startsWithNoCase(f, i, m);

    std::string out;
    bool afterHour = false; // "m" right after an hour is minutes
    for (std::size_t i = 0; i < f.size();) {
        const char ch = f[i];
        const char lower = char(std::tolower(static_cast<unsigned char>(ch)));
        // A run counts repeats of the letter in either case, so "Mmm" is a run of three. Its
        // length chooses the form that is written.
        std::size_t run = 1;
        while (i + run < f.size() && std::tolower(static_cast<unsigned char>(f[i + run])) == lower)
            ++run;
        // Quoted text, escapes and the AM/PM markers are taken before the switch, which would
        // otherwise read their letters as date characters. Each moves i itself and leaves
        // afterHour alone, so `h"h "m` still gives minutes.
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
            // The case of the marker's first letter decides the case of the output: "am/pm" writes
            // "pm". "AMPM" below writes capitals whatever its case.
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
        // Hours 0 and 12 both show as 12 on the 12-hour clock; 13 shows as 1.
        const int hour12 = c.hour % 12 == 0 ? 12 : c.hour % 12;
        const int hour = twelveHour ? hour12 : c.hour;
        // Is the next date character after this run an "s"? Then "m" means minutes ("mm:ss").
        auto secondsFollow = [&] {
            // The search starts past the present run and steps over separators. The first date
            // character found settles it, so in "mm/dd ss" the "d" ends the search and "mm" is the
            // month.
            for (std::size_t k = i + run; k < f.size(); ++k) {
                const char x = char(std::tolower(static_cast<unsigned char>(f[k])));
                if (std::strchr("dmyhnsqwc", x))
                    return x == 's';
            }
            return false;
        };
        switch (lower) {
        case 'c': out += generalDate(chrono); break;
        // One to four letters give the day number, two digits, the short day name and the full
        // one. Five stand for the short date and six or more for the long date, both written by a
        // nested call.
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
        // A single "w" is the day of the week; any longer run is the week of the year.
        case 'w': out += std::to_string(run == 1 ? weekday(c.dayNumber, 1) : weekOfYear(c, 1, 1)); break;
        case 'm':
            // Only one or two letters can mean minutes; "mmm" and longer are month names even
            // after an hour. So "hh:mm" and "mm:ss" show minutes, while "mm/dd" shows the month.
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
        // Integer division groups the months by three: May gives (5 - 1) / 3 + 1 = 2.
        case 'q': out += std::to_string((c.month - 1) / 3 + 1); break;
        case 'y':
            // One letter is the day of the year, two or three give the year's last two digits, and
            // four or more the whole year, padded with zeros to four digits.
            if (run == 1)
                out += std::to_string(dayOfYear(c));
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
            // Only a run of exactly five stands for the long time; other runs of "t" fall through
            // and are written as they are.
            if (run == 5) {
                out += formatDate(chrono, "h:nn:ss AM/PM");
                break;
            }
            [[fallthrough]];
        default: out += f.substr(i, run); break;
        }
        // Another date part ends the reach of the hour, so a later "m" is a month again.
        // Separators, "n" and "s" change nothing: in "h:nn m" the "m" is still minutes.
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
    // One digit before the point and 14 after it make the 15 significant digits. All later
    // rounding works on this text, so binary error in v cannot tip a half the wrong way.
    std::snprintf(buf, sizeof buf, "%.14e", std::fabs(v));
    // buf: d.dddddddddddddde±x
    std::string digits;
    digits += buf[0];
    digits += std::string(buf + 2, 14);
    const int exponent = std::atoi(std::strchr(buf, 'e') + 1);
    // The digits as a whole number of units of 10^(exponent - 14).
    int point = exponent + 1; // digits before the decimal point
    // A value below 0.1 needs zeros between the point and its first digit. For 0.005 the exponent
    // is -3 and point is -2, so two zeros go in front and the fraction starts "005".
    if (point < 0) {
        digits.insert(0, std::size_t(-point), '0');
        point = 0;
    }
    // A large value has more whole digits than the 15 kept, so zeros fill the rest: 1e20 needs 21
    // digits and gets six zeros.
    if (int(digits.size()) < point)
        digits.append(std::size_t(point) - digits.size(), '0');
    std::string whole = digits.substr(0, std::size_t(point));
    std::string frac = digits.substr(std::size_t(point));
    // One digit more than asked for must exist, since the next step reads frac[decimals] to decide
    // the rounding.
    if (int(frac.size()) < decimals + 1)
        frac.append(std::size_t(decimals + 1 - int(frac.size())), '0');
    const bool up = frac[std::size_t(decimals)] >= '5';
    frac.resize(std::size_t(decimals));
    if (up) {
        // Whole and fraction are joined so that a carry can cross the point. 9.995 to two places
        // becomes "999", turns to "000" and gains a leading 1: "1000", which splits into "10" and
        // "00". When both parts are empty, as for 0.5 to no places, the result is just "1".
        std::string all = whole + frac;
        int k = int(all.size()) - 1;
        while (k >= 0 && all[std::size_t(k)] == '9')
            all[std::size_t(k--)] = '0';
        if (k >= 0)
            ++all[std::size_t(k)];
        else
            all.insert(all.begin(), '1');
        // The split is counted from the end, because a carry may have made the text one digit
        // longer at the front.
        whole = all.substr(0, all.size() - std::size_t(decimals));
        frac = all.substr(all.size() - std::size_t(decimals));
    }
    // Zero and values below one end up with an empty whole part. Whether a "0" is shown before the
    // point is left to the format's digit places.
    const std::size_t nz = whole.find_first_not_of('0');
    whole = nz == std::string::npos ? std::string() : whole.substr(nz);
    return {whole, frac};
}

std::string withThousands(const std::string &digits)
{
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in wherever the digits still to come are a multiple of three, but not
        // before the first: "1234567" gives "1,234,567" and "123" stays as it is.
        if (i && (digits.size() - i) % 3 == 0)
            out += ',';
        out += digits[i];
    }
    return out;
}

// One section of a number format: 0 and # digit places, ".", ",", "%", E+00, literals.
std::string formatNumberSection(double v, std::string_view f, bool minus)
{
    // The section is first parsed into items and only then written, because scaling, rounding and
    // the placing of digits depend on counts taken over the whole section.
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
            // A comma asks for grouping only after a digit place and before the point, and is then
            // not written itself. Elsewhere it is a literal.
            thousands = true;
        } else if (c == '%') {
            // Each "%" is shown and also multiplies the value by 100, before rounding: 0.1234
            // under "0.00%" gives "12.34%".
            ++percents;
            items.push_back({Item::Literal, "%"});
        } else if ((c == 'E' || c == 'e') && i + 1 < f.size() && (f[i + 1] == '+' || f[i + 1] == '-')) {
            std::string e(f.substr(i, 2));
            i += 2;
            // The digit places after E+ or E- belong to the exponent. Taking them here keeps them
            // out of the counts of whole and fraction places.
            while (i < f.size() && (f[i] == '0' || f[i] == '#'))
                e += f[i++];
            // The loop above stopped one past the last place, and the for loop's own step adds one
            // again.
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
    // Zero is left out because it has no logarithm; it keeps exponent 0 and shows as "0.00E+00".
    if (expo != items.end() && v != 0) {
        // Scale so that the whole part fills the whole digit places.
        const int lead = std::max(wholePlaces, 1);
        // For 12345 under "0.00E+00" lead is 1, the exponent 4 and v becomes 1.2345, giving
        // "1.23E+04". Under "##0.0E+0" lead is 3, the exponent 2 and v 123.45, giving "123.5E+2".
        exponent = int(std::floor(std::log10(std::fabs(v)))) - (lead - 1);
        v /= std::pow(10.0, exponent);
        // A trial rounding, used only for its length. 9.999 to two places gives "10.00", one digit
        // too many, so the exponent goes up by one, v becomes 0.9999, and the real rounding below
        // gives "1.00".
        auto [w, fr] = decimalDigits(v, fracPlaces);
        if (int(w.size()) > lead) { // rounding carried into a new digit
            ++exponent;
            v /= 10;
        }
    }
    auto [whole, frac] = decimalDigits(v, fracPlaces);
    // Padding comes before grouping so that the added zeros are grouped too: 7 under "0,000" gives
    // "0,007".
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
        // The trimming stops at the first nonzero digit or "0" place from the right: 1.5 under
        // "0.0##" goes from "500" to "5". The point is an item of its own and stays, so 2 under
        // "0.##" gives "2.".
        while (!fracOut.empty() && places[fracOut.size() - 1] == '#' && fracOut.back() == '0')
            fracOut.pop_back();
    }

    std::string out = minus ? "-" : "";
    int wholeSeen = 0;
    std::size_t fracUsed = 0;
    // Whole digits fill the whole places from the right; extra digits go to the first one.
    const int extra = std::max(0, int(whole.size()) - wholePlaces);
    // Items are written in format order, so literals between digit places stay where they stand.
    // The commas in whole count as characters here: "1,234" in the four places of "#,##0" has one
    // extra.
    for (const Item &it : items) {
        switch (it.kind) {
        case Item::Literal: out += it.text; break;
        case Item::Point: out += '.'; break;
        case Item::Digit:
            if (!it.fraction) {
                const int place = wholeSeen++; // 0-based from the left
                const int firstDigit = place == 0 ? 0 : extra + place;
                // The first place takes the extra characters as well as its own: for "1,234" in
                // four places it writes "1,", and the other three write 2, 3 and 4.
                const int count = place == 0 ? extra + 1 : 1;
                // Places to the left of the digits the number has stay empty.
                const int index = firstDigit - (wholePlaces + extra - int(whole.size()));
                for (int k = 0; k < count; ++k) {
                    const int at = index + k;
                    // With fewer digits than places the index starts below zero, and those places
                    // write nothing: "12" in four places has the indexes -2, -1, 0 and 1.
                    if (at >= 0 && at < int(whole.size()))
                        out += whole[std::size_t(at)];
                }
            } else if (fracUsed < fracOut.size()) {
                out += fracOut[fracUsed++];
            }
            break;
        case Item::Exponent: {
            const bool alwaysSign = it.text[1] == '+';
            // Only "0" places set the least width of the exponent; a longer exponent is written in
            // full.
            const int zeros = int(std::count(it.text.begin() + 2, it.text.end(), '0'));
            std::string digits = std::to_string(std::abs(exponent));
            if (int(digits.size()) < zeros)
                digits.insert(0, std::size_t(zeros) - digits.size(), '0');
            out += it.text[0];
            // "E+" writes a sign either way, "E-" only for a negative exponent.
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
    // The second section gets the magnitude and supplies its own mark of a negative: -5 under
    // "0;(0)" gives "(5)". An empty one, as in "0;", falls back to the first section with a minus
    // sign.
    if (v < 0 && s.size() >= 2 && !s[1].empty())
        return formatNumberSection(-v, s[1], false);
    if (v == 0 && s.size() >= 3 && !s[2].empty())
        return formatNumberSection(0, s[2], false);
    // A negative number shown by the first section loses its sign when it rounds to zero.
    std::string out = formatNumberSection(std::fabs(v), s[0], false);
    // -0.001 under "0.00" gives "0.00", not "-0.00". When the sign stays, it goes before the whole
    // text, literals included: -5 under "$0" gives "-$5".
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
    // When both marks are present, ">" wins over "<".
    std::string value = upper ? changeCase(text, true) : lower ? changeCase(text, false) : text;
    // Without places the text is returned alone and the format's other characters are dropped.
    // formatValue relies on this to show a text that is no date or number as it is.
    if (places.empty())
        return value;
    // Places are filled by code point, not by byte, so a character of several UTF-8 bytes takes
    // one place and is not cut.
    const std::vector<UChar32> cps = codePoints(value);
    const std::size_t n = places.size();
    // Which character each place shows; the rest of the text goes to the first (or last) place.
    std::vector<std::string> shown(n);
    // Filling from the left puts missing characters at the end: "ab" under "!@@@" gives "ab" and a
    // space. An unfilled "@" shows a space, an unfilled "&" nothing.
    if (leftToRight) {
        for (std::size_t k = 0; k < n; ++k)
            shown[k] = k < cps.size() ? utf8(cps, k, 1) : (places[k] == '@' ? " " : "");
        if (cps.size() > n)
            shown[n - 1] += utf8(cps, n);
    } else {
        const std::size_t skip = cps.size() > n ? cps.size() - n : 0;
        for (std::size_t k = 0; k < n; ++k) {
            // Signed arithmetic is needed because a text shorter than the places gives a negative
            // position, which marks an empty place on the left.
            const std::ptrdiff_t at = std::ptrdiff_t(cps.size()) - std::ptrdiff_t(n) + std::ptrdiff_t(k);
            shown[k] = at >= 0 ? utf8(cps, std::size_t(at), 1) : (places[k] == '@' ? " " : "");
        }
        // The characters that found no place go in front of the first one: "12345" under "@@-@@"
        // has one left over and gives "123-45".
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
    // Quoted and escaped characters are stepped over, so a literal "@" does not turn a number or
    // date format into a text one.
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
            // With the loop's own step this moves three characters on. What is left of a longer
            // marker can only set date again, which is already true.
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
    // A single digit place or "%" makes it a number format, even beside date letters.
    return date && !number;
}

} // namespace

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
    // A format that matches no name below is used as the pattern itself.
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
            // Any nonzero number takes the word before the slash, so -1 and 1 both give "Yes".
            return std::string(*n != 0 ? p.substr(0, slash) : p.substr(slash + 1));
        }
    if (equalsNoCase(f, "General Date")) {
        const std::optional<double> d = dateOf(value, type);
        return generalDate(*d);
    }

    // @ and & lay out a value's text, whatever the value.
    if (hasTextPlaces(pattern))
        return formatText(textForm(value, type), pattern);
    // A date value comes here even with a number format, and any other value does when the format
    // lays out a date.
    if (isDateCode(type) || isDateFormat(pattern)) {
        std::optional<double> d;
        try {
            d = dateOf(value, type);
        } catch (const FunctionError &) {
            // A text that is no date is shown as it is, as VBA does.
            return formatText(textOf(value), pattern);
        }
        // The pattern is tested again because a date value may carry a number format; its date
        // number is then formatted like any other number.
        return isDateFormat(pattern) ? formatDate(*d, pattern) : formatNumber(*d, pattern);
    }
    if (sqlite3_value_type(value) == SQLITE_TEXT) {
        double n;
        // Text that reads as a number is formatted as one; other text is shown as text, so "abc"
        // under "0.00" stays "abc".
        if (!parseNumber(textOf(value), n))
            return formatText(textOf(value), pattern);
        return formatNumber(n, pattern);
    }
    if (sqlite3_value_type(value) == SQLITE_BLOB)
        return blobText(sqlite3_value_bytes(value));
    return formatNumber(sqlite3_value_double(value), pattern);
}

} // namespace DatabaseAccess::jet
