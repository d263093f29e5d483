/*
 * Runs a search and writes each hit to a stream as soon as run() reports it, so nothing is
 * collected here and the lines already written remain if the search later fails. Values pass
 * through escapeColumn on the way out, which keeps a hit on one line. Table names are resolved
 * separately by findTable, before a caller passes them on to printHits.
 */
#include "search/SearchCommand.h"

#include <algorithm>
#include <ostream>

using namespace DatabaseAccess;

namespace search {

namespace {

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
            // Doubled so that a backslash followed by the letter t in the data stays distinct from
            // an escaped tab.
            escaped += "\\\\";
            break;
        case '\t':
            escaped += "\\t";
            break;
        case '\r':
            // Skipping the LF makes "a\r\n\nb" give two breaks, not three.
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

std::optional<std::string> findTable(const std::vector<std::string> &tables, const std::string &name)
{
    // The whole list is tried for an exact match first, so an earlier SameName match cannot win
    // over it.
    if (std::find(tables.begin(), tables.end(), name) != tables.end())
        return name;
    for (const std::string &table : tables)
        if (SameName(table, name))
            return table;
    return std::nullopt;
}

Outcome printHits(TADOConnection &connection, const std::string &text, const std::vector<std::string> &tables,
                  bool wholeDatabase, std::ostream &out, const std::function<bool()> &stopRequested)
{
    TADOQuery qry(connection);
    qry.CursorLocation = clUseServer;
    Callbacks callbacks;
    callbacks.hit = [&out](const Hit &hit) { printHit(out, hit); };
    // Output that cannot be written ends the search too: nobody would see the rest.
    callbacks.stopRequested = [&out, &stopRequested] { return !out || (stopRequested && stopRequested()); };
    const Outcome outcome = run(qry, text, tables, wholeDatabase, callbacks);
    out.flush();
    return outcome;
}

} // namespace search
