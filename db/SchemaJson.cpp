// The schema as JSON for scripts: one shape, its keys always in the same order, every key
// present (null where the file stores nothing), so that a script can rely on each.
#include "db/JetSchema.h"

#include <cstdio>

namespace DatabaseAccess::schema {

namespace {

// Builds the text in out, one item to a line and two spaces per level. first_ says whether the
// innermost container is still empty, which decides the comma; fresh_ says whether an open()
// starts an element or follows a key, which decides the line break. No stack is needed for either:
// once a container is closed, its parent holds at least that one item, so done() can set both
// flags.
class Json {
public:
    std::string out;

    // Bytes from 0x80 up pass through as they are, so UTF-8 names stay UTF-8; quotes, backslashes
    // and control characters are escaped, since JSON forbids them bare inside a string.
    void text(std::string_view s)
    {
        out += '"';
        for (const char ch : s) {
            // Where char is signed, a byte such as 0xC3 would be negative and fall under the test
            // for control characters below; the cast prevents that.
            const auto c = static_cast<unsigned char>(ch);
            switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) {
                    // A backslash, u, four hex digits and the final zero take 7 of the 8 bytes.
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else {
                    out += ch;
                }
            }
        }
        out += '"';
    }
    // Clears fresh_ so that an open() right after it stays on the key's line. A value, or an
    // open() with its close(), must follow before the next key.
    void key(const char *name)
    {
        comma();
        indent();
        text(name);
        out += ": ";
        fresh_ = false;
    }
    void value(const std::string &s) { text(s), done(); }
    // Without this overload a string literal would pick value(bool), a built-in conversion being
    // preferred to one that makes a std::string, and be written as true.
    void value(const char *s) { text(s), done(); }
    void nullable(const std::optional<std::string> &s) { s ? text(*s) : void(out += "null"), done(); }
    void value(bool b) { out += b ? "true" : "false", done(); }
    void value(int n) { out += std::to_string(n), done(); }
    void open(char bracket)
    {
        if (fresh_) {
            comma();
            indent();
        }
        out += bracket;
        ++depth_;
        first_ = true;
        fresh_ = true;
    }
    // After an open() with nothing in between, first_ is still true, so an empty list comes out as
    // [] on one line.
    void close(char bracket)
    {
        --depth_;
        if (!first_) {
            out += '\n';
            indent();
        }
        out += bracket;
        done();
    }
    // An element of an array that is a plain value.
    void element(std::string_view s)
    {
        comma();
        indent();
        text(s);
        done();
    }

private:
    // The outermost open() does not come here because fresh_ starts false, so the text begins with
    // the bracket and not with a line break.
    void comma()
    {
        if (!first_)
            out += ',';
        out += '\n';
        first_ = false;
    }
    void indent() { out.append(std::size_t(depth_) * 2, ' '); }
    void done()
    {
        first_ = false;
        fresh_ = true;
    }
    int depth_ = 0;
    bool first_ = true;
    bool fresh_ = false; // the next open() starts an element of its own, not a key's value
};

void names(Json &j, const char *key, const std::vector<std::string> &list)
{
    j.key(key);
    j.open('[');
    for (const std::string &n : list)
        j.element(n);
    j.close(']');
}

// Serves both the list inside a table and the one for the whole schema, so a script finds one
// shape in both places.
void relationship(Json &j, const RelationshipInfo &r)
{
    j.open('{');
    j.key("name"), j.value(r.name);
    j.key("table"), j.value(r.table);
    names(j, "columns", r.columns);
    j.key("referencedTable"), j.value(r.referencedTable);
    names(j, "referencedColumns", r.referencedColumns);
    j.key("enforced"), j.value(r.enforced);
    j.key("cascadeUpdates"), j.value(r.cascadeUpdates);
    j.key("cascadeDeletes"), j.value(r.cascadeDeletes);
    j.key("cascadeNull"), j.value(r.cascadeNull);
    j.close('}');
}

void table(Json &j, const TableInfo &t)
{
    j.open('{');
    j.key("name"), j.value(t.name);
    j.key("description"), j.nullable(t.description);
    // An empty error text stands for no error and becomes null, so a script can test for null
    // alone.
    j.key("error"), j.nullable(t.error.empty() ? std::optional<std::string>() : t.error);
    j.key("columns");
    j.open('[');
    for (const FieldInfo &f : t.fields) {
        j.open('{');
        j.key("name"), j.value(f.name);
        j.key("type"), j.value(f.type);
        j.key("size"), j.value(f.size);
        j.key("precision"), j.value(f.precision);
        j.key("scale"), j.value(f.scale);
        j.key("required"), j.value(f.required);
        j.key("allowZeroLength"), j.value(f.allowZeroLength);
        j.key("autoIncrement"), j.value(f.autoIncrement);
        j.key("defaultValue"), j.nullable(f.defaultValue);
        j.key("description"), j.nullable(f.description);
        j.key("format"), j.nullable(f.format);
        j.key("expression"), j.nullable(f.expression);
        j.close('}');
    }
    j.close(']');
    names(j, "primaryKey", t.primaryKey);
    j.key("indexes");
    j.open('[');
    for (const IndexInfo &i : t.indexes) {
        j.open('{');
        j.key("name"), j.value(i.name);
        j.key("columns");
        j.open('[');
        for (const IndexColumn &c : i.columns) {
            j.open('{');
            j.key("name"), j.value(c.name);
            j.key("descending"), j.value(c.descending);
            j.close('}');
        }
        j.close(']');
        j.key("primary"), j.value(i.primary);
        j.key("unique"), j.value(i.unique);
        j.key("ignoreNulls"), j.value(i.ignoreNulls);
        j.key("required"), j.value(i.required);
        j.close('}');
    }
    j.close(']');
    j.key("relationships");
    j.open('[');
    for (const RelationshipInfo &r : t.relationships)
        relationship(j, r);
    j.close(']');
    j.close('}');
}

} // namespace

std::string SchemaJson(const SchemaInfo &schema)
{
    Json j;
    j.open('{');
    j.key("tables");
    j.open('[');
    for (const TableInfo &t : schema.tables)
        table(j, t);
    j.close(']');
    j.key("views");
    j.open('[');
    for (const ViewInfo &v : schema.views) {
        j.open('{');
        j.key("name"), j.value(v.name);
        j.key("columns");
        j.open('[');
        for (const auto &[name, type] : v.fields) {
            j.open('{');
            j.key("name"), j.value(name);
            j.key("type"), j.value(type);
            j.close('}');
        }
        j.close(']');
        j.key("accessSql"), j.value(v.accessSql);
        j.key("sqliteSql"), j.value(v.engineSql);
        j.close('}');
    }
    j.close(']');
    j.key("relationships");
    j.open('[');
    for (const RelationshipInfo &r : schema.relationships)
        relationship(j, r);
    j.close(']');
    j.key("leftOut");
    j.open('[');
    for (const TLeftOutQuery &q : schema.leftOut) {
        j.open('{');
        j.key("name"), j.value(q.Name);
        j.key("reason"), j.value(q.Reason);
        j.close('}');
    }
    j.close(']');
    j.close('}');
    return j.out + '\n';
}

} // namespace DatabaseAccess::schema
