#include "tests/support/AceFacts.h"

#include <cmath>
#include <cstdio>
#include <functional>

namespace acefacts {

namespace {

using Record = std::map<std::string, std::string>;

std::string field(const Record &r, const std::string &name)
{
    const auto it = r.find(name);
    return it == r.end() ? "(no field " + name + ")" : it->second;
}

std::string withoutTrailingZeros(std::string s)
{
    if (s.find('.') == std::string::npos)
        return s;
    while (s.back() == '0')
        s.pop_back();
    if (s.back() == '.')
        s.pop_back();
    return s;
}

std::string printed(const char *format, double v)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, format, v);
    return buf;
}

// The shortest text that reads back as the same single.
std::string shortestSingle(float v)
{
    for (int digits = 1; digits <= 9; ++digits) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.*g", digits, double(v));
        if (std::strtof(buf, nullptr) == v)
            return buf;
    }
    return printed("%.9g", double(v));
}

// Access's own text of an extended date (M/D/YYYY, then h:mm:ss.fffffff AM/PM unless it is
// midnight) as ISO, to the ten-millionth or (places 0) to the second, as a date shows it.
std::string isoFromAccessText(const std::string &text, int places)
{
    if (text.empty())
        return "";
    int month = 0, day = 0, year = 0, hour = 0, minute = 0, second = 0;
    char fraction[16] = {}, half[4] = {};
    const int n = std::sscanf(text.c_str(), "%d/%d/%d %d:%d:%d.%7[0-9] %2s", &month, &day, &year, &hour, &minute,
                              &second, fraction, half);
    std::string out = printed("%04.0f", year) + "-" + printed("%02.0f", month) + "-" + printed("%02.0f", day);
    if (n != 8)
        return n == 3 ? out : "(unreadable: " + text + ")";
    hour = hour % 12 + (std::string(half) == "PM" ? 12 : 0);
    std::string f = places ? fraction : "";
    while (!f.empty() && f.back() == '0')
        f.pop_back();
    if (!places && fraction[0] >= '5') // a date keeps whole seconds, rounded
        ++second;
    out += " " + printed("%02.0f", hour) + ":" + printed("%02.0f", minute) + ":" + printed("%02.0f", second);
    return f.empty() ? out : out + "." + f;
}

std::string utf8(unsigned long cp)
{
    return {char(0xf0 | (cp >> 18)), char(0x80 | ((cp >> 12) & 0x3f)), char(0x80 | ((cp >> 6) & 0x3f)),
            char(0x80 | (cp & 0x3f))};
}

struct Facts {
    std::set<std::string> fields;
    // Fills `expected` with the established value of each of the fields for a record.
    std::function<void(const Record &, Record &expected)> establish;
};

// By the record's key: the README's values.
Facts byKey(const std::string &key, const std::string &name, std::map<std::string, std::string> values)
{
    return {{name}, [=](const Record &r, Record &e) {
                const auto it = values.find(field(r, key));
                e[name] = it == values.end() ? "(a record the README does not list)" : it->second;
            }};
}

const std::map<std::string, Facts> &facts()
{
    static const std::map<std::string, Facts> all = [] {
        std::map<std::string, Facts> f;
        // The README: row2 has value1 and value4, row3 value1 to value4; the attachments'
        // names in the order their rows are stored in the hidden tables.
        f["ace12-complex.accdb/Table1"] = {
            {"multi-value-data", "attach-data"}, [](const Record &r, Record &e) {
                const std::map<std::string, std::pair<std::string, std::string>> rows = {
                    {"row1", {"", ""}},
                    {"row2", {"value1; value4", "test_data.txt; test_data2.txt"}},
                    {"row3", {"value1; value2; value3; value4", ""}},
                    {"row4", {"", "test_data2.txt"}}};
                const auto it = rows.find(field(r, "id"));
                e["multi-value-data"] = it == rows.end() ? "?" : it->second.first;
                e["attach-data"] = it == rows.end() ? "?" : it->second.second;
            }};
        f["ace12-attachments.accdb/Table1"] =
            byKey("ID", "Attachments",
                  {{"1", ""}, {"2", "attachment1.txt"}, {"3", "attachment1.txt; attachment2.txt; attachment3.txt"}});
        f["ace12-old-dates.accdb/Table1"] =
            byKey("ID", "DateField", {{"1", "1582-10-15"}, {"2", "1582-10-14"}, {"3", "1492-01-10"}, {"4", "1392-01-10"}});
        f["ace16-bigint.accdb/Table"] = byKey("ID", "Numeric", {{"1", "42"}});
        // The key is the code point between the two "a"s (U+1F600 for 128512).
        f["ace14-emoji.accdb/data"] = {{"data"}, [](const Record &r, Record &e) {
                                           e["data"] = "a" + utf8(std::stoul(field(r, "key"))) + "a";
                                       }};
        // DateExtStr holds Access's text of the same moment; DateNormalCalc's expression is
        // [DateNormal]; DateNormal keeps that moment to the second.
        f["ace17-extdate.accdb/Table1"] = {{"DateExt", "DateNormal", "DateNormalCalc"}, [](const Record &r, Record &e) {
                                               e["DateExt"] = isoFromAccessText(field(r, "DateExtStr"), 7);
                                               std::string normal = isoFromAccessText(field(r, "DateExtStr"), 0);
                                               if (normal.size() > 10 && normal.ends_with(" 00:00:00"))
                                                   normal.resize(10);
                                               e["DateNormal"] = e["DateNormalCalc"] = normal;
                                           }};
        // Each calculated field's expression computed from the record's ordinary fields, of the
        // field's ResultType: LastFirstLen long, MonthlySalary and SalaryTest currency (four
        // places), IsRich and BoolTest yes/no, AllNames memo, WeeklySalary a decimal of a
        // double's 15 digits, FloatTest single. BigNumTest is a 28-digit decimal Access computed;
        // its values are the stored magnitudes and scales read from the rows' bytes.
        f["ace14-calc.accdb/Table1"] = {
            {"LastFirst", "LastFirstLen", "MonthlySalary", "IsRich", "AllNames", "WeeklySalary", "SalaryTest", "BoolTest",
             "DecimalTest", "FloatTest", "BigNumTest"},
            [](const Record &r, Record &e) {
                const std::string lastFirst = field(r, "LastName") + ", " + field(r, "FirstName");
                const double salary = std::atof(field(r, "Salary").c_str());
                const double decimal = std::atof(field(r, "Popularity").c_str());
                e["LastFirst"] = lastFirst;
                e["LastFirstLen"] = std::to_string(lastFirst.size());
                e["MonthlySalary"] = withoutTrailingZeros(printed("%.4f", salary / 12));
                e["IsRich"] = salary > 100000 ? "True" : "False";
                e["AllNames"] = lastFirst + "=" + lastFirst;
                e["WeeklySalary"] = printed("%.15g", salary / 52);
                e["SalaryTest"] = field(r, "Salary");
                e["BoolTest"] = "True";
                e["DecimalTest"] = field(r, "Popularity");
                e["FloatTest"] = shortestSingle(float(salary * 0.13 / decimal));
                // Row 1: scale 0x12, magnitude 0xb693e9581852aaf7c8ea4d74 (its 8-byte words
                // stored reversed after the first 4 bytes).
                const std::map<std::string, std::string> bigNum = {{"1", "56505085819.42479129657228018"},
                                                                   {"2", "-0.0784734499180612994241100748"},
                                                                   {"3", "0"},
                                                                   {"4", "0.000000278701928982421698083"}};
                const auto it = bigNum.find(field(r, "ID"));
                e["BigNumTest"] = it == bigNum.end() ? "?" : it->second;
            }};
        return f;
    }();
    return all;
}

} // namespace

const std::set<std::string> &peerWrongFields(const std::string &file, const std::string &table)
{
    static const std::set<std::string> none;
    const auto it = facts().find(file + "/" + table);
    return it == facts().end() ? none : it->second.fields;
}

std::vector<std::string> checkRecord(const std::string &file, const std::string &table, const Record &record)
{
    std::vector<std::string> problems;
    const auto it = facts().find(file + "/" + table);
    if (it == facts().end())
        return problems;
    Record expected;
    it->second.establish(record, expected);
    for (const std::string &name : it->second.fields)
        if (field(record, name) != expected[name])
            problems.push_back(file + " " + table + "." + name + ": \"" + field(record, name) + "\", established \"" +
                               expected[name] + "\"");
    return problems;
}

} // namespace acefacts
