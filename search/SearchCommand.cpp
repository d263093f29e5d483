#include "search/SearchCommand.h"

#include "db/DatabaseAccess.h"
#include "search/SearchCore.h"

#include <algorithm>
#include <cctype>
#include <iostream>
#include <vector>

using namespace DatabaseAccess;

namespace search {

namespace {

constexpr int kFound = 0;
constexpr int kNothingFound = 1;
constexpr int kFailed = 2;

bool sameName(const std::string &a, const std::string &b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](unsigned char x, unsigned char y) {
        return std::tolower(x) == std::tolower(y);
    });
}

// The table of that name, spelt as the database spells it; an exact match wins over one that
// differs in letter case only.
std::optional<std::string> findTable(const std::vector<std::string> &tables, const std::string &name)
{
    if (std::find(tables.begin(), tables.end(), name) != tables.end())
        return name;
    for (const std::string &table : tables)
        if (sameName(table, name))
            return table;
    return std::nullopt;
}

// The error goes out as one line whatever the engine's message holds.
int fail(std::ostream &err, std::string message)
{
    std::replace_if(message.begin(), message.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
    err << "lumetra: " << message << '\n';
    err.flush();
    return kFailed;
}

void printHit(std::ostream &out, const Hit &hit)
{
    out << hit.number << '\t' << escapeColumn(hit.table) << '\t' << escapeColumn(indexValue(hit)) << '\t'
        << escapeColumn(hit.field) << '\t' << escapeColumn(hit.text) << '\n';
}

} // namespace

std::string escapeColumn(const std::string &value)
{
    std::string escaped;
    escaped.reserve(value.size());
    for (size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        switch (c) {
        case '\\':
            escaped += "\\\\";
            break;
        case '\t':
            escaped += "\\t";
            break;
        case '\r':
            if (i + 1 < value.size() && value[i + 1] == '\n')
                ++i; // CR LF is one line break
            escaped += "\\n";
            break;
        case '\n':
            escaped += "\\n";
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

int runSearchCommand(const std::string &file, const std::string &password, const std::string &text,
                     const std::optional<std::string> &table, std::ostream &out, std::ostream &err)
{
    if (text.empty())
        return fail(err, "You must type the string to search.");

    TADOConnection connection;
    std::vector<std::string> tables;
    try {
        connection.ConnectionString = BuildConnectionString(file, password);
        connection.Open();
        connection.ListTables(tables);
    } catch (const std::exception &e) {
        return fail(err, e.what());
    }

    const bool wholeDatabase = !table.has_value();
    if (table) {
        const std::optional<std::string> found = findTable(tables, *table);
        if (!found)
            return fail(err, "No table named \"" + *table + "\" in " + file + ".");
        tables = {*found};
    }

    TADOQuery qry(connection);
    qry.CursorLocation = clUseServer;
    Callbacks callbacks;
    callbacks.hit = [&out](const Hit &hit) { printHit(out, hit); };
    const Outcome outcome = run(qry, text, tables, wholeDatabase, callbacks);

    out.flush();
    if (!out)
        return fail(err, "Cannot write the hits to the standard output.");
    if (outcome.end == End::Failed)
        return fail(err, outcome.error);
    return outcome.hits > 0 ? kFound : kNothingFound;
}

int runSearchCommand(const std::string &file, const std::string &password, const std::string &text,
                     const std::optional<std::string> &table)
{
    return runSearchCommand(file, password, text, table, std::cout, std::cerr);
}

} // namespace search
