// The statement shapes of the program, in the Jet dialect: names bracketed, values as "?".
#include "db/DatabaseAccess.h"

namespace DatabaseAccess {

// A closing bracket inside the name is doubled, so that it cannot end the quoting early: a]b
// becomes [a]]b].
std::string QuoteName(const std::string &name)
{
    std::string quoted = "[";
    for (char c : name) {
        quoted += c;
        if (c == ']')
            quoted += ']';
    }
    return quoted + "]";
}

std::string SelectAll(const std::string &table)
{
    return "SELECT * FROM " + QuoteName(table);
}

std::string SelectOrdered(const std::string &table, const std::string &field, bool descending)
{
    return SelectAll(table) + " ORDER BY " + QuoteName(field) + (descending ? " DESC" : " ASC");
}

// InStr gives the 1-based position of the text bound to the parameter, or 0 when it is not there,
// so > 0 keeps the rows that contain it.
std::string SelectContaining(const std::string &table, const std::string &field)
{
    return SelectAll(table) + " WHERE InStr(" + QuoteName(table) + "." + QuoteName(field) + ", ?) > 0";
}

std::string SelectEqual(const std::string &table, const std::string &field)
{
    return SelectAll(table) + " WHERE " + QuoteName(field) + " = ?";
}

} // namespace DatabaseAccess
