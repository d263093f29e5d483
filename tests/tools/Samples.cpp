#include "tests/tools/Samples.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>

namespace samples {

using namespace jetwriter;

namespace {

const Value kNull = std::monostate{};

Value text(const char *s) { return std::string(s); }
Value integer(std::int64_t v) { return v; }

// Days since 1970-01-01 back to a calendar date (the inverse of days-from-civil).
void civilFromDays(std::int64_t z, int &y, unsigned &m, unsigned &d)
{
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

} // namespace

Sample everyType()
{
    Sample s;
    s.table = "Every Type";
    s.columns = {{"ID", Type::AutoLong},    {"Flag", Type::Boolean},   {"Small", Type::Byte},
                 {"Count", Type::Integer},  {"Total", Type::Long},     {"Ratio", Type::Single},
                 {"Amount", Type::Double},  {"Price", Type::Currency}, {"Stamp", Type::DateTime},
                 {"Name", Type::Text, 40},  {"Notes", Type::Memo},     {"Picture", Type::Ole},
                 {"Raw", Type::Binary, 16}};
    s.rows = {
        {kNull, true, integer(7), integer(-12), integer(123456), 1.5, 2.25, Currency{123456},
         dateTime(2001, 2, 3, 4, 5, 6), text("plain"), text("a short memo"), Bytes{1, 2, 3},
         Bytes{0xDE, 0xAD}},
        // A null in every column; a null yes/no is stored as No.
        {kNull, kNull, kNull, kNull, kNull, kNull, kNull, kNull, kNull, kNull, kNull, kNull, kNull},
        // The low ends of the ranges; empty text, memo and bytes are values, not nulls.
        {kNull, false, integer(0), integer(INT16_MIN), integer(INT32_MIN), -FLT_MAX, -DBL_MAX,
         Currency{INT64_MIN}, dateTime(100, 1, 1), text(""), text(""), Bytes{}, Bytes{}},
        // The high ends.
        {kNull, true, integer(255), integer(INT16_MAX), integer(INT32_MAX), FLT_MAX, DBL_MAX,
         Currency{INT64_MAX}, dateTime(9999, 12, 31, 23, 59, 59), text(std::string(40, 'W').c_str()),
         text(std::string(64, 'm').c_str()), Bytes(64, 0xFF), Bytes(16, 0x7F)},
        // What CSV and HTML exports must survive.
        {kNull, false, integer(1), integer(1), integer(1), 0.1, 1e-300, Currency{-1},
         dateTime(1899, 12, 30, 12, 0, 0), text("a, b \"c\"\r\nd"), text("line 1\nline 2, \"quoted\""),
         Bytes{0}, Bytes{0x00, 0x2C, 0x22, 0x0A}},
        // Before 1900 the whole days are negative and the time still counts forward.
        {kNull, true, integer(2), integer(2), integer(2), 3.0, 4.0, Currency{50000},
         dateTime(1850, 3, 4, 5, 6, 7), text("Zoë Søren"), text("Ελληνικά, русский, 日本語"),
         Bytes{9}, Bytes{1}},
        {integer(100), false, integer(3), integer(3), integer(3), -0.5, -2.5, Currency{99999},
         dateTime(2100, 3, 1, 0, 0, 1), text("set key"), kNull, kNull, kNull},
        {kNull, true, integer(4), integer(4), integer(4), 0.0, 0.0, Currency{0},
         dateTime(1899, 12, 29, 6, 0, 0), text("next key"), kNull, kNull, kNull},
    };
    return s;
}

Sample manyRows(const std::string &table, int rows)
{
    Sample s;
    s.table = table;
    s.columns = {{"ID", Type::AutoLong}, {"Code", Type::Long}, {"Label", Type::Text, 60},
                 {"Remark", Type::Memo}};
    for (int i = 0; i < rows; ++i)
        s.rows.push_back({kNull, integer(i * 7 - 3000), "row " + std::to_string(i) + ", label",
                          i % 10 == 3 ? kNull
                                      : Value{"remark " + std::to_string(i) + std::string(i % 90, '.')}});
    return s;
}

Sample longValues(std::size_t longest)
{
    Sample s;
    s.table = "Long Values";
    s.columns = {{"Size", Type::Long}, {"Memo", Type::Memo}, {"Blob", Type::Ole}};
    // Memo text over 1,024 characters is stored as UTF-16 (2 bytes each), shorter text in the
    // compressed form (1 byte each, plus 2); the sizes straddle the inline and one-row limits.
    const std::size_t memoSizes[] = {1, 31, 62, 63, 1024, 1025, 2038, 2039, 10000, longest};
    const std::size_t blobSizes[] = {1, 64, 65, 4076, 4077, 8152, 8153, 10000, 100000, 250000};
    for (std::size_t i = 0; i < std::size(memoSizes); ++i) {
        std::string memo;
        for (std::size_t k = 0; memo.size() < memoSizes[i]; ++k)
            memo += static_cast<char>('a' + (k * 7 + i) % 26);
        Bytes blob(blobSizes[i]);
        for (std::size_t k = 0; k < blob.size(); ++k)
            blob[k] = static_cast<std::uint8_t>(k * 31 + i);
        s.rows.push_back({integer(static_cast<std::int64_t>(memoSizes[i])), memo, blob});
    }
    // Non-ASCII text past the compression limit, and past one page.
    std::string unicode;
    while (unicode.size() < 3 * 5000)
        unicode += "é€日";
    s.rows.push_back({integer(3 * 5000), unicode, Bytes(1, 0)});
    return s;
}

Sample unicodeText()
{
    Sample s;
    s.table = "Ünïcödé ☃";
    s.columns = {{"Case", Type::Text, 30}, {"Wert ß", Type::Text, 100}};
    s.rows = {
        {text("ascii"), text("plain ASCII, compressed")},
        {text("latin1"), text("café crème brûlée")},
        {text("wide"), text("日本語のテキスト")},
        {text("mixed"), text("abc 日本 defgh Ω xyz")},
        {text("low byte zero"), text("Ā and Ȁ cannot be compressed")},
        {text("one wide char"), text("a☃b")},
        {text("greek"), text("Αλφάβητο")},
    };
    return s;
}

void write(const std::string &path, const std::vector<Sample> &samples, const Options &options)
{
    Database db(path, options);
    for (const Sample &s : samples) {
        const int t = db.addTable(s.table, s.columns);
        for (const auto &row : s.rows)
            db.addRow(t, row);
    }
    db.finish();
}

std::vector<std::vector<Value>> withAutoNumbers(const Sample &sample)
{
    std::vector<std::vector<Value>> rows = sample.rows;
    for (std::size_t c = 0; c < sample.columns.size(); ++c) {
        if (sample.columns[c].type != Type::AutoLong)
            continue;
        std::int64_t last = 0;
        for (auto &row : rows) {
            if (std::holds_alternative<std::monostate>(row[c]))
                row[c] = ++last;
            else
                last = std::max(last, std::get<std::int64_t>(row[c]));
        }
    }
    return rows;
}

std::string dateText(double days)
{
    const double whole = std::trunc(days);
    long long seconds = std::llround(std::fabs(days - whole) * 86400.0);
    std::int64_t day = static_cast<std::int64_t>(whole);
    if (seconds >= 86400) {
        seconds -= 86400;
        ++day;
    }
    int y;
    unsigned m, d;
    civilFromDays(day - 25569, y, m, d); // day 25569 is 1970-01-01
    char out[64];
    std::snprintf(out, sizeof out, "%04d-%02u-%02u %02lld:%02lld:%02lld", y, m, d, seconds / 3600,
                  seconds / 60 % 60, seconds % 60);
    return out;
}

std::string exportText(const Value &value, Type type)
{
    if (type == Type::Boolean)
        return std::holds_alternative<bool>(value) && std::get<bool>(value) ? "1" : "0";
    if (std::holds_alternative<std::monostate>(value))
        return "";
    switch (type) {
    case Type::Byte:
    case Type::Integer:
    case Type::Long:
    case Type::AutoLong:
        return std::to_string(std::get<std::int64_t>(value));
    case Type::Single:
    case Type::Double:
        return std::to_string(std::get<double>(value));
    case Type::Currency: {
        const std::int64_t v = std::get<Currency>(value).scaled;
        const unsigned long long magnitude =
            v < 0 ? 0ull - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
        char out[40];
        std::snprintf(out, sizeof out, "%s%llu.%04llu", v < 0 ? "-" : "", magnitude / 10000,
                      magnitude % 10000);
        return out;
    }
    case Type::DateTime:
        return dateText(std::get<DateTime>(value).days);
    case Type::Text:
    case Type::Memo:
        return std::get<std::string>(value);
    case Type::Ole:
    case Type::Binary: {
        std::string hex;
        char byte[3];
        for (std::uint8_t b : std::get<Bytes>(value)) {
            std::snprintf(byte, sizeof byte, "%02X", b);
            hex += byte;
        }
        return hex;
    }
    case Type::BigInt:
        return std::to_string(std::get<std::int64_t>(value));
    case Type::Boolean:
    // mdb-export prints nothing of an extended date and a complex field's key: the samples have
    // none (tst_mdbwrite and the engine's tests read them).
    case Type::DateTimeExtended:
    case Type::Attachment:
    case Type::MultiValue:
        break;
    }
    return "";
}

} // namespace samples
