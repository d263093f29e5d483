// Connection strings, read and written by their rules: "key=value" settings separated by ";",
// keys without regard to case or surrounding blanks, a value that holds ";", a quote or
// surrounding blanks enclosed in double (or single) quotes with the quote doubled inside. So a
// file name can never add a setting.
#include "db/ConnectionString.h"

#include <algorithm>
#include <cctype>

namespace DatabaseAccess {

namespace {

// The casts to unsigned char are needed because std::isspace is undefined for negative values,
// which bytes above 127 may be as plain char. A string of blanks gives an empty one.
std::string trim(std::string_view s)
{
    std::size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b])))
        ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1])))
        --e;
    return std::string(s.substr(b, e - b));
}

std::string lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

bool needsQuotes(const std::string &v)
{
    // Returns early also because front() and back() need at least one character.
    if (v.empty())
        return false;
    // Left bare, such a value would be cut at ";", lose its outer blanks, or have a leading quote
    // taken for the opening one.
    return v.find_first_of(";'\"") != std::string::npos || std::isspace(static_cast<unsigned char>(v.front())) ||
           std::isspace(static_cast<unsigned char>(v.back()));
}

std::string quoteValue(const std::string &v)
{
    if (!needsQuotes(v))
        return v;
    // The text a"b becomes "a""b", which ParseConnectionString() reads back as a"b. Single quotes
    // need no doubling inside double ones.
    std::string out = "\"";
    for (char c : v) {
        out += c;
        if (c == '"')
            out += '"';
    }
    return out + "\"";
}

} // namespace

// One pass over s, in which each turn of the loop reads one setting and steps past its ";". An
// empty string gives an empty map.
std::map<std::string, std::string> ParseConnectionString(std::string_view s)
{
    std::map<std::string, std::string> settings;
    std::size_t i = 0;
    while (i < s.size()) {
        // The key runs to the first single "="; "==" stands for a "=" inside a key.
        std::string key;
        while (i < s.size() && s[i] != ';') {
            // So "a==b=c" sets the key "a=b" to "c".
            if (s[i] == '=') {
                if (i + 1 < s.size() && s[i + 1] == '=') {
                    key += '=';
                    i += 2;
                    continue;
                }
                break;
            }
            key += s[i++];
        }
        key = lower(trim(key));
        if (i >= s.size() || s[i] == ';') { // a setting without "=": nothing to read
            // Empty settings, as in "a=1;;b=2", are passed over, but a key without "=" is refused.
            if (!key.empty())
                throw EDatabaseError("The connection string is malformed near \"" + key + "\".");
            ++i;
            continue;
        }
        ++i; // past "="
        // Blanks are skipped before the test for a quote, so that key = "v" is seen as quoted.
        while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i])))
            ++i;
        std::string value;
        if (i < s.size() && (s[i] == '"' || s[i] == '\'')) {
            const char q = s[i++];
            bool closed = false;
            while (i < s.size()) {
                if (s[i] == q) {
                    // Only the quote that opened the value is special: inside double quotes a
                    // single one is plain text.
                    if (i + 1 < s.size() && s[i + 1] == q) {
                        value += q;
                        i += 2;
                        continue;
                    }
                    ++i;
                    closed = true;
                    break;
                }
                value += s[i++];
            }
            // After the closing quote only blanks may come before ";" or the end, so "a"b is
            // refused.
            while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i])))
                ++i;
            if (!closed || (i < s.size() && s[i] != ';'))
                throw EDatabaseError("The connection string has a badly quoted value for \"" + key + "\".");
        } else {
            // An unquoted value runs to the next ";", and any "=" or later quote in it is plain
            // text.
            const std::size_t end = s.find(';', i);
            value = trim(s.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i));
            // Both branches leave i at the ";" or at the end, which the shared step below relies
            // on.
            i = end == std::string_view::npos ? s.size() : end;
        }
        ++i; // past ";"
        if (!key.empty())
            settings[key] = value; // the last of a repeated key counts
    }
    return settings;
}

std::string BuildConnectionString(const std::string &path, const std::string &password)
{
    // The path C:\a;b.mdb is written as "C:\a;b.mdb" in quotes, so its ";" ends no setting.
    std::string s = "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + quoteValue(path);
    if (password.empty())
        return s + ";Persist Security Info=False";
    return s + ";Jet OLEDB:Database Password=" + quoteValue(password);
}

ConnectionSettings ReadConnectionString(std::string_view s)
{
    const auto settings = ParseConnectionString(s);
    // Keys must be given in lower case, as the map holds them. The pointers lead into settings, so
    // values are copied out before it goes.
    auto get = [&](const char *key) -> const std::string * {
        const auto it = settings.find(key);
        return it == settings.end() ? nullptr : &it->second;
    };
    const std::string *provider = get("provider");
    if (!provider || provider->empty())
        throw EDatabaseError("The connection string names no provider.");
    // The parser lowers keys but not values, so the provider's case is evened out here.
    if (lower(*provider) != "microsoft.jet.oledb.4.0")
        throw EDatabaseError("The provider \"" + *provider + "\" is not supported; use Microsoft.Jet.OLEDB.4.0.");
    const std::string *source = get("data source");
    if (!source || source->empty())
        throw EDatabaseError("The connection string names no database file (Data Source).");
    ConnectionSettings out;
    out.dataSource = *source;
    // A missing password leaves the field empty, the same as an empty one. Settings not asked for
    // here are ignored.
    if (const std::string *pw = get("jet oledb:database password"))
        out.password = *pw;
    return out;
}

} // namespace DatabaseAccess
