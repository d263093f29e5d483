/*
 * Turns the raw bytes of a table's fields into Values, and Values into the text that callers see.
 * decodeField picks the column's row in kTypes and calls its decoder, which checks the length
 * where it reads a fixed number of bytes and builds a Value; textForm goes the other way through
 * the same row's number function. Complex fields use both halves: their values sit as rows of a
 * flat table, so each is decoded and put into text by a nested call. A field must be cracked into
 * its FieldSpan before it is decoded. The functions here keep nothing between calls.
 */
#include "db/JetValue.h"

#include "db/JetComplex.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace DatabaseAccess::jet {

namespace {

// Writes only the last two digits of v, with a leading zero: 7 gives "07", 123 would give "23".
// Callers pass values below 100.
void twoDigits(std::string &out, unsigned v)
{
    out += char('0' + v / 10 % 10);
    out += char('0' + v % 10);
}

std::string hex(const std::uint8_t *p, std::size_t n)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        out += digits[p[i] >> 4];
        out += digits[p[i] & 15];
    }
    return out;
}

} // namespace

// Reads 16 bytes. Stored bytes 01 02 03 04 give "04030201" as the first group, while the bytes
// from p + 8 on are written in the order they are stored.
std::string formatGuid(const std::uint8_t *p)
{
    // The first three groups are stored little-endian, the last two as bytes.
    const std::uint8_t a[4] = {p[3], p[2], p[1], p[0]};
    const std::uint8_t b[2] = {p[5], p[4]};
    const std::uint8_t c[2] = {p[7], p[6]};
    return "{" + hex(a, 4) + "-" + hex(b, 2) + "-" + hex(c, 2) + "-" + hex(p + 8, 2) + "-" + hex(p + 10, 6) + "}";
}

// An unsigned integer with `scale` digits after the point, without trailing zeros there.
std::string scaledText(bool negative, unsigned __int128 magnitude, unsigned scale)
{
    // The magnitude is cut into digits from the right, and the loop runs once even for 0, so there
    // is always a digit. With scale 4, 12500 becomes "1" and "2500", hence "1.25".
    std::string digits;
    do {
        digits.insert(digits.begin(), char('0' + unsigned(magnitude % 10)));
        magnitude /= 10;
    } while (magnitude != 0);
    // Pads so that at least one digit stays before the point, which the substr calls below rely
    // on. Magnitude 5 with scale 4 becomes "00005", hence "0.0005".
    if (digits.size() <= scale)
        digits.insert(digits.begin(), scale + 1 - digits.size(), '0');
    std::string out = digits.substr(0, digits.size() - scale);
    std::string frac = digits.substr(digits.size() - scale);
    while (!frac.empty() && frac.back() == '0')
        frac.pop_back();
    if (!frac.empty())
        out += "." + frac;
    // Tested after the zeros are trimmed, so a negative zero comes out as "0" whatever its scale.
    if (negative && out != "0")
        out.insert(out.begin(), '-');
    return out;
}

// Reads 17 bytes at p, which the caller must have checked. Only the top bit of the sign byte
// counts.
std::string formatNumeric(const std::uint8_t *p, unsigned scale)
{
    // A sign byte, then a 128-bit magnitude as four 32-bit little-endian words, high word first.
    unsigned __int128 magnitude = 0;
    // Each word is little-endian in itself, but the words run from high to low, so the magnitude
    // can't be read as one 16-byte number. Words 0, 0, 0, 12345 with scale 2 give "123.45".
    for (int w = 0; w < 4; ++w)
        magnitude = (magnitude << 32) | u32(p + 1 + 4 * w);
    return scaledText(p[0] & 0x80, magnitude, std::min(scale, 38u));
}

namespace {

// A decimal's text split for comparison. The two views point into the text that was parsed, which
// must outlive them.
struct Decimal {
    bool negative = false;
    std::string_view whole, fraction;
};

// Brings equal numbers to equal parts, which compareDecimal needs: "+007.50" and "7.5" both give
// whole "7" and fraction "5". It expects digits with an optional sign and point, and doesn't check
// for anything else.
Decimal parseDecimal(std::string_view s)
{
    Decimal d;
    if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
        d.negative = s[0] == '-';
        s.remove_prefix(1);
    }
    const std::size_t point = s.find('.');
    d.whole = s.substr(0, point);
    d.fraction = point == std::string_view::npos ? std::string_view() : s.substr(point + 1);
    while (!d.whole.empty() && d.whole.front() == '0')
        d.whole.remove_prefix(1);
    while (!d.fraction.empty() && d.fraction.back() == '0')
        d.fraction.remove_suffix(1);
    // Zero has no sign, so "-0.00" equals "0" instead of sorting before it.
    if (d.whole.empty() && d.fraction.empty())
        d.negative = false;
    return d;
}

} // namespace

// to_chars without a precision gives the shortest text that reads back as the same double,
// whatever the locale: 0.1 gives "0.1".
std::string formatDouble(double v)
{
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, res.ptr);
}

// A separate form for float, because the shortest text depends on the type: 0.1f gives "0.1" here,
// but widened to a double it would show as 0.10000000149011612.
std::string formatSingle(float v)
{
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, res.ptr);
}

std::string formatCurrencyExact(std::int64_t tenThousandths)
{
    const bool negative = tenThousandths < 0;
    // Negated as an unsigned 128-bit number, because the smallest int64 has no positive
    // counterpart in 64 bits. -12345 gives the magnitude 12345, hence "-1.2345".
    const unsigned __int128 magnitude = negative ? -(unsigned __int128)tenThousandths : tenThousandths;
    return scaledText(negative, magnitude, 4);
}

std::string formatCurrency(double v)
{
    // Currency is a count of ten-thousandths, which the real recovers exactly up to
    // kExactCurrencyUnits. A larger real (a sum) is shown as its own value to four places, with
    // no exponent.
    const double scaled = v * 10000.0;
    // Catches infinities and NaN, and also a finite v so large that multiplying by 10000
    // overflows. llround must not see any of these.
    if (!std::isfinite(scaled))
        return formatDouble(v);
    // Rounding removes the error of the binary fraction: a product a hair off 11500 still gives
    // the count 11500, hence "1.15".
    if (std::fabs(scaled) <= double(kExactCurrencyUnits))
        return formatCurrencyExact(std::llround(scaled));
    // The largest double has 309 digits before the point; with a sign, the point and four places
    // it fits in 400.
    char buf[400];
    const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 4);
    std::string out(buf, res.ptr);
    // Four places always put a point in the text, so this loop stops there at the latest and can't
    // eat zeros of the whole part: "1000.0000" becomes "1000.", then "1000".
    while (out.back() == '0')
        out.pop_back();
    if (out.back() == '.')
        out.pop_back();
    return out;
}

// Gives one of three forms: the time alone on day 0, the date alone at midnight, else both with a
// space between. formatDateFull tells them apart by their length, so a change of form here must be
// made there too. A number that civilOf has no date for is shown as a plain number.
std::string formatDate(double chrono)
{
    const std::optional<Civil> c = civilOf(chrono);
    if (!c)
        return formatDouble(chrono);
    std::string time;
    twoDigits(time, unsigned(c->hour));
    time += ':';
    twoDigits(time, unsigned(c->minute));
    time += ':';
    twoDigits(time, unsigned(c->second));
    // Comes before the midnight test, so day 0 at midnight is "00:00:00" and not an empty text or
    // a bare date.
    if (c->dayNumber == 0)
        return time;

    std::string date;
    const std::string year = std::to_string(c->year);
    date += std::string(year.size() < 4 ? 4 - year.size() : 0, '0') + year;
    date += '-';
    twoDigits(date, unsigned(c->month));
    date += '-';
    twoDigits(date, unsigned(c->day));
    const bool midnight = c->hour == 0 && c->minute == 0 && c->second == 0;
    return midnight ? date : date + " " + time;
}

// The column compares these texts byte by byte, so their order must be that of the dates. Leaving
// out a midnight time or the fraction's trailing zeros keeps it, because the shorter text is then
// a prefix of the later ones and sorts first.
std::string formatDateTimeExtended(std::int64_t day, std::int64_t ticks)
{
    const Civil c = civilOfExtendedDay(day);
    std::string out = std::to_string(c.year);
    out.insert(0, out.size() < 4 ? 4 - out.size() : 0, '0');
    out += '-';
    twoDigits(out, unsigned(c.month));
    out += '-';
    twoDigits(out, unsigned(c.day));
    if (ticks == 0)
        return out;
    // A second has 10,000,000 ticks: 452,965,000,000 ticks are 45,296 seconds and a remainder of
    // 5,000,000, hence "12:34:56.5".
    const std::int64_t seconds = ticks / 10'000'000;
    out += ' ';
    twoDigits(out, unsigned(seconds / 3600));
    out += ':';
    twoDigits(out, unsigned(seconds / 60 % 60));
    out += ':';
    twoDigits(out, unsigned(seconds % 60));
    std::string fraction = std::to_string(ticks % 10'000'000);
    // The leading zeros hold the place value and must go in before the trailing ones are trimmed:
    // 1,200 ticks become "0001200", then ".00012".
    fraction.insert(0, 7 - fraction.size(), '0');
    while (!fraction.empty() && fraction.back() == '0')
        fraction.pop_back();
    if (!fraction.empty())
        out += "." + fraction;
    return out;
}

std::string blobText(std::int64_t length)
{
    return "(binary data, " + std::to_string(length) + " bytes)";
}

// ---- the decoders of JetTypes' table -----------------------------------------------------------

namespace {

// The field's bytes, at least `size` of them, or the error that says the file is damaged.
const std::uint8_t *bytesOf(const JetTable &table, const Column &c, const std::uint8_t *row, const FieldSpan &f,
                            std::size_t size)
{
    // Decoders that read a fixed number of bytes come through here first, so that a short field is
    // reported instead of bytes beyond it being read as its value.
    if (f.length < size)
        table.file().damaged("a value of field \"" + c.name + "\" in table \"" + table.name() + "\" is cut short");
    return row + f.start;
}

Value integerValue(std::int64_t i)
{
    Value v;
    v.kind = Value::Integer;
    v.i = i;
    return v;
}

Value realValue(double r)
{
    Value v;
    v.kind = Value::Real;
    v.r = r;
    return v;
}

Value textValue(std::string s)
{
    Value v;
    v.kind = Value::Text;
    v.s = std::move(s);
    return v;
}

Value blobValue(std::int64_t length)
{
    Value v;
    v.kind = Value::Blob;
    v.i = length;
    return v;
}

} // namespace

namespace decode {

// A yes/no value is its bit in the null mask: never null.
Value boolean(const JetTable &, const Column &, const std::uint8_t *, const FieldSpan &f)
{
    return integerValue(f.boolValue ? -1 : 0);
}

Value byte(const JetTable &t, const Column &c, const std::uint8_t *row, const FieldSpan &f)
{
    // Null is tested before the length, since a null field need not have any bytes. A default
    // Value is null, which is what the decoders here return for it.
    return f.null ? Value() : integerValue(bytesOf(t, c, row, f, 1)[0]);
}

Value integer(const JetTable &t, const Column &c, const std::uint8_t *row, const FieldSpan &f)
{
    // The cast through int16_t restores the sign: bytes FF FF are read as 65535 and become -1.
    // longInteger does the same with 32 bits.
    return f.null ? Value() : integerValue(std::int16_t(u16(bytesOf(t, c, row, f, 2))));
}

Value longInteger(const JetTable &t, const Column &c, const std::uint8_t *row, const FieldSpan &f)
{
    return f.null ? Value() : integerValue(std::int32_t(u32(bytesOf(t, c, row, f, 4))));
}

Value currency(const JetTable &t, const Column &c, const std::uint8_t *row, const FieldSpan &f)
{
    if (f.null)
        return {};
    const std::uint8_t *p = bytesOf(t, c, row, f, 8);
    Value v;
    // The count stays an integer, so no digit is lost on the way: a stored 12345 is the amount
    // 1.2345. Low word first, as in largeNumber.
    v.kind = Value::Money;
    v.i = std::int64_t(u32(p) | (std::uint64_t(u32(p + 4)) << 32));
    return v;
}

Value single(const JetTable &t, const Column &c, const std::uint8_t *row, const FieldSpan &f)
{
    if (f.null)
        return {};
    float x;
    std::memcpy(&x, bytesOf(t, c, row, f, 4), 4);
    // The float is widened to a double without loss; singleText narrows it again to find its short
    // text.
    return realValue(x);
}

Value real(const JetTable &t, const Column &c, const std::uint8_t *row, const FieldSpan &f)
{
    if (f.null)
        return {};
    double x;
    std::memcpy(&x, bytesOf(t, c, row, f, 8), 8);
    return realValue(x);
}

Value dateTime(const JetTable &t, const Column &c, const std::uint8_t *row, const FieldSpan &f)
{
    // For a null field real returns a null Value with r at 0. Converting that 0 does no harm,
    // since kind stays Null.
    Value v = real(t, c, row, f);
    v.r = chronoFromJet(v.r);
    return v;
}

Value text(const JetTable &t, const Column &, const std::uint8_t *row, const FieldSpan &f)
{
    return f.null ? Value() : textValue(t.file().decodeText(row + f.start, f.length));
}

Value memo(const JetTable &t, const Column &, const std::uint8_t *row, const FieldSpan &f)
{
    if (f.null)
        return {};
    // The row holds only what longValue needs to fetch the memo, not always its text. raw has to
    // live until decodeText has read it.
    const std::string raw = t.longValue(row + f.start, f.length);
    return textValue(t.file().decodeText(reinterpret_cast<const std::uint8_t *>(raw.data()), raw.size()));
}

Value oleObject(const JetTable &, const Column &, const std::uint8_t *row, const FieldSpan &f)
{
    return f.null ? Value() : blobValue(JetTable::longValueLength(row + f.start, f.length));
}

Value bytes(const JetTable &, const Column &, const std::uint8_t *, const FieldSpan &f)
{
    // Reads no bytes, so it needs no length check. Columns whose code has no row in kTypes end up
    // here too.
    return f.null ? Value() : blobValue(std::int64_t(f.length));
}

Value guid(const JetTable &t, const Column &c, const std::uint8_t *row, const FieldSpan &f)
{
    return f.null ? Value() : textValue(formatGuid(bytesOf(t, c, row, f, 16)));
}

Value decimal(const JetTable &t, const Column &c, const std::uint8_t *row, const FieldSpan &f)
{
    // 17 bytes are the sign and the 16-byte magnitude. The scale isn't in the value but in the
    // column's definition.
    return f.null ? Value() : textValue(formatNumeric(bytesOf(t, c, row, f, 17), c.scale));
}

Value largeNumber(const JetTable &t, const Column &c, const std::uint8_t *row, const FieldSpan &f)
{
    if (f.null)
        return {};
    const std::uint8_t *p = bytesOf(t, c, row, f, 8);
    return integerValue(std::int64_t(u32(p) | (std::uint64_t(u32(p + 4)) << 32)));
}

// Text: the days since 0001-01-01 in 19 digits, ":", the ticks of 100 ns into the day in 19
// digits, ":", then a digit (7: the places of the ticks) and a NUL.
Value dateTimeExtended(const JetTable &t, const Column &c, const std::uint8_t *row, const FieldSpan &f)
{
    if (f.null)
        return {};
    const std::uint8_t *p = bytesOf(t, c, row, f, 40);
    // Gives -1 for a character that is no digit or a number too big for 64 bits; the range checks
    // below then reject it. The limit is tested before multiplying, so n never overflows.
    auto number = [&](const std::uint8_t *digits) {
        std::int64_t n = 0;
        for (int k = 0; k < 19; ++k) {
            if (digits[k] < '0' || digits[k] > '9' || n > (INT64_MAX - 9) / 10)
                return std::int64_t(-1);
            n = n * 10 + (digits[k] - '0');
        }
        return n;
    };
    // The second number starts at 20, after 19 digits and a colon. The digit and NUL that follow
    // the second colon are not looked at.
    const std::int64_t day = number(p), ticks = number(p + 20);
    if (p[19] != ':' || p[39] != ':' || day < 0 || day > kLastExtendedDay || ticks < 0 || ticks >= kTicksPerDay)
        t.file().damaged("a value of field \"" + c.name + "\" in table \"" + t.name() + "\" is not a date");
    return textValue(formatDateTimeExtended(day, ticks));
}

namespace {

const ComplexField &complexOf(const JetTable &t, const Column &c)
{
    if (!c.complex)
        t.file().damaged("the values of field \"" + c.name + "\" in table \"" + t.name() + "\" cannot be found");
    return *c.complex;
}

// Calls fn(flat table, its row's bytes, its cracked fields) for each value row of the field's key.
template <class Fn> bool forEachComplexValue(const JetTable &t, const Column &c, const std::uint8_t *row, const FieldSpan &f, Fn &&fn)
{
    // The field itself holds only a 4-byte key, and the values are the flat table's rows with that
    // key. The result says whether there were any, so that callers can tell no values (null) from
    // values whose text is empty.
    const ComplexField &complex = complexOf(t, c);
    const std::int32_t key = std::int32_t(u32(bytesOf(t, c, row, f, 4)));
    const JetTable &flat = complex.flat();
    // One vector is filled anew for each row, so fn must not keep a reference to it after it
    // returns.
    std::vector<FieldSpan> fields;
    const std::vector<RowRef> &rows = complex.rowsOf(key);
    for (const RowRef &r : rows) {
        flat.crack(r, fields);
        fn(flat, flat.rowData(r), fields);
    }
    return !rows.empty();
}

std::string valueText(const JetTable &flat, int column, const std::uint8_t *data, const std::vector<FieldSpan> &fields)
{
    const Column &c = flat.columns()[std::size_t(column)];
    // Goes back through decodeField, so the flat table's column is decoded by its own type. A null
    // value gives an empty text.
    const Value v = decodeField(flat, c, data, fields[std::size_t(column)]);
    return textForm(typeOfColumn(c), v.kind, v.i, v.r, v.s);
}

} // namespace

// The values' text forms in stored order, joined by "; " (a value of several fields joins them
// by ", "); no values is null.
Value multiValue(const JetTable &t, const Column &c, const std::uint8_t *row, const FieldSpan &f)
{
    if (f.null)
        return {};
    std::string out;
    bool first = true;
    const bool any = forEachComplexValue(t, c, row, f, [&](const JetTable &flat, const std::uint8_t *data, const std::vector<FieldSpan> &fields) {
        // A flag rather than a test for an empty out, because the first value's text may itself be
        // empty. Two rows of two fields give "1, a; 2, b".
        out += first ? "" : "; ";
        first = false;
        bool firstField = true;
        for (int column : complexOf(t, c).valueColumns()) {
            out += firstField ? "" : ", ";
            firstField = false;
            out += valueText(flat, column, data, fields);
        }
    });
    return any ? textValue(std::move(out)) : Value();
}

// The files' names in stored order, joined by "; "; no file is null.
Value attachments(const JetTable &t, const Column &c, const std::uint8_t *row, const FieldSpan &f)
{
    if (f.null)
        return {};
    std::string out;
    bool first = true;
    const int name = complexOf(t, c).fileName();
    const bool any = forEachComplexValue(t, c, row, f, [&](const JetTable &flat, const std::uint8_t *data, const std::vector<FieldSpan> &fields) {
        out += first ? "" : "; ";
        first = false;
        out += valueText(flat, name, data, fields);
    });
    return any ? textValue(std::move(out)) : Value();
}

namespace {

// A calculated field wraps its value: 16 bytes, the value's length (4), the value, 3 bytes.
std::string_view unwrapped(const JetTable &t, const Column &c, const std::uint8_t *p, std::size_t n)
{
    // n is tested first: below 20 the length couldn't be read, and n - 20 would wrap to a huge
    // number. With 31 bytes the value may take up to 11.
    if (n < 20 || u32(p + 16) > n - 20)
        t.file().damaged("a value of field \"" + c.name + "\" in table \"" + t.name() + "\" is cut short");
    return {reinterpret_cast<const char *>(p + 20), u32(p + 16)};
}

} // namespace

Value calculated(const JetTable &t, const Column &c, const std::uint8_t *row, const FieldSpan &f)
{
    if (f.null)
        return {};
    const std::string_view value = unwrapped(t, c, row + f.start, f.length);
    const TypeInfo &type = typeOfColumn(c);
    if (value.empty()) // the expression gave null
        return {};
    if (type.stored == Value::Blob)
        return blobValue(std::int64_t(value.size()));
    // The result type's own decoder works on a row and a span, so the span is narrowed to the
    // wrapped value and nothing is copied. A field at 30 with an 8-byte value gives start 50 (30 +
    // 20) and length 8.
    FieldSpan inner = f;
    inner.start = std::uint16_t(reinterpret_cast<const std::uint8_t *>(value.data()) - row);
    inner.length = std::uint16_t(value.size());
    return type.decode(t, c, row, inner);
}

Value calculatedBoolean(const JetTable &t, const Column &c, const std::uint8_t *row, const FieldSpan &f)
{
    if (f.null)
        return {};
    const std::string_view value = unwrapped(t, c, row + f.start, f.length);
    // The value is a byte here, not the null mask's bit, so unlike a plain yes/no it can be null.
    return value.empty() ? Value() : integerValue(value[0] ? -1 : 0);
}

Value calculatedMemo(const JetTable &t, const Column &c, const std::uint8_t *row, const FieldSpan &f)
{
    if (f.null)
        return {};
    // The wrapper is part of the long value, not of the row, so the value is fetched first and
    // unwrapped after. The view points into raw.
    const std::string raw = t.longValue(row + f.start, f.length);
    const std::string_view value = unwrapped(t, c, reinterpret_cast<const std::uint8_t *>(raw.data()), raw.size());
    return textValue(t.file().decodeText(reinterpret_cast<const std::uint8_t *>(value.data()), value.size()));
}

// A calculated decimal: its length (2, counting what follows), its scale (1), its sign (1: not 0
// is negative), then the magnitude in 4 to 16 bytes, a multiple of 4: big-endian with leading
// zero bytes dropped, then stored with the first 4 bytes reversed when they are no multiple of 8
// and each 8 bytes after them reversed.
Value calculatedDecimal(const JetTable &t, const Column &c, const std::uint8_t *row, const FieldSpan &f)
{
    if (f.null)
        return {};
    const std::string_view value = unwrapped(t, c, row + f.start, f.length);
    const auto *p = reinterpret_cast<const std::uint8_t *>(value.data());
    if (value.empty())
        return {};
    if (value.size() < 4)
        t.file().damaged("a value of field \"" + c.name + "\" in table \"" + t.name() + "\" is cut short");
    const std::size_t stated = u16(p);
    const std::size_t rest = value.size() - 2;
    const std::size_t length = std::min<std::size_t>((std::min(stated > 0 ? stated : rest, rest) - 2) / 4 * 4, 16);
    const unsigned scale = p[2];
    const bool negative = p[3] != 0;
    std::uint8_t bigEndian[16];
    const std::uint8_t *magnitude = p + 4;
    std::size_t at = 0;
    // Undoes the byte order group by group. Twelve bytes are one group of 4 and one of 8; four
    // bytes 39 30 00 00 become 00 00 30 39, which is 12345, or "123.45" with scale 2.
    if (length % 8) {
        for (int k = 0; k < 4; ++k)
            bigEndian[k] = magnitude[3 - k];
        at = 4;
    }
    for (; at < length; at += 8)
        for (int k = 0; k < 8; ++k)
            bigEndian[at + std::size_t(k)] = magnitude[at + 7 - std::size_t(k)];
    unsigned __int128 n = 0;
    for (std::size_t k = 0; k < length; ++k)
        n = n << 8 | bigEndian[k];
    return textValue(scaledText(negative, n, std::min(scale, 38u)));
}

} // namespace decode

// The way in for a column of any type. A calculated column is decoded from its wrapped form if its
// result type has one; a type without a decoder gives null.
Value decodeField(const JetTable &table, const Column &c, const std::uint8_t *row, const FieldSpan &f)
{
    const TypeInfo &type = typeOfColumn(c);
    if (c.calculated() && type.calculated)
        return type.calculated(table, c, row, f);
    return type.decode ? type.decode(table, c, row, f) : Value();
}

// ---- the text forms of JetTypes' table ---------------------------------------------------------

std::string plainNumber(Value::Kind kind, std::int64_t i, double r)
{
    // subtypeOf recognises the types that need no subtype by this very function, so a type given
    // another function, even one with the same output, would start to carry its code.
    return kind == Value::Integer ? std::to_string(i) : formatDouble(r);
}

std::string yesNoText(Value::Kind kind, std::int64_t i, double r)
{
    return (kind == Value::Integer ? i != 0 : r != 0) ? "True" : "False";
}

std::string singleText(Value::Kind kind, std::int64_t i, double r)
{
    return kind == Value::Integer ? std::to_string(i) : formatSingle(float(r));
}

std::string currencyText(Value::Kind kind, std::int64_t i, double r)
{
    // A whole number is taken as the amount itself, not as ten-thousandths: 5 gives "5". Exact
    // counts (Money) don't pass through here from textForm.
    return kind == Value::Integer ? std::to_string(i) : formatCurrency(r);
}

std::string dateText(Value::Kind kind, std::int64_t i, double r)
{
    return kind == Value::Integer ? std::to_string(i) : formatDate(r);
}

const TypeInfo &typeOfDeclared(std::string_view declared)
{
    // Rows with an empty declared type are skipped; otherwise an empty name would match the Null
    // row instead of giving Variant. The match is exact, including case.
    for (const TypeInfo &t : kTypes)
        if (*t.declared && declared == t.declared)
            return t;
    return typeInfo(JetType::Variant);
}

std::string textForm(const TypeInfo &type, Value::Kind kind, std::int64_t i, double r, std::string_view s)
{
    switch (kind) {
    case Value::Null: return {};
    case Value::Blob: return blobText(i);
    case Value::Text: return std::string(s);
    case Value::Integer:
        // Without this a date held as the integer 1 would show as "1"; as the real 1.0 it goes
        // through formatDate and gives "1899-12-31".
        if (type.stored == Value::Real)
            return type.number(Value::Real, 0, double(i));
        return type.number(Value::Integer, i, 0);
    case Value::Real: return type.number(Value::Real, 0, r);
    case Value::Money: return formatCurrencyExact(i);
    }
    return {};
}

// Compares digits as text, so no precision is lost however long the numbers are. The result is
// worked out for the magnitudes and turned round when both are negative: -10 against -9 gives 1,
// then -1.
int compareDecimal(std::string_view a, std::string_view b)
{
    const Decimal x = parseDecimal(a), y = parseDecimal(b);
    if (x.negative != y.negative)
        return x.negative ? -1 : 1;
    int c;
    // With leading zeros gone, more whole digits mean a larger number, and equal lengths compare
    // digit by digit. Fractions need no length test: "5" comes after "25" as 0.5 is more than
    // 0.25, and "2" before "25" as its prefix.
    if (x.whole.size() != y.whole.size())
        c = x.whole.size() < y.whole.size() ? -1 : 1;
    else if (int w = x.whole.compare(y.whole))
        c = w < 0 ? -1 : 1;
    else if (int f = x.fraction.compare(y.fraction))
        c = f < 0 ? -1 : 1;
    else
        c = 0;
    return x.negative ? -c : c;
}

std::string formatDateFull(double chrono)
{
    const std::string text = formatDate(chrono);
    // The time-only form of day 0, which is 1899-12-30. The colon is tested as well as the length,
    // since a number without a date can also have 8 characters.
    if (text.size() == 8 && text[2] == ':')
        return "1899-12-30 " + text;
    if (text.size() == 10)
        return text + " 00:00:00";
    return text;
}

} // namespace DatabaseAccess::jet
