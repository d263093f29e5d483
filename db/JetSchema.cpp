/*
 * Gathers the structure of an open database into one SchemaInfo. ReadSchema reads the
 * relationships first, then goes through the listed names and sends each to viewInfo or tableInfo.
 * tableInfo joins three sources: the columns JetTable has already checked, the property block of
 * the catalog entry, and the index parts that readIndexes takes from the raw definition bytes.
 * Damage met while one table is read is caught in tableInfo and kept as that table's error,
 * whereas damage in the relationships or the catalog leaves ReadSchema as an exception.
 */
#include "db/JetSchema.h"

#include "db/ConnectionParts.h"
#include "db/JetComplex.h"
#include "db/JetDatabase.h"
#include "db/JetProperties.h"
#include "db/JetText.h"
#include "db/JetTypes.h"
#include "db/JetValue.h"
#include "db/Views.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

namespace DatabaseAccess::schema {

using namespace DatabaseAccess::jet;

namespace {

constexpr std::uint32_t kCatalogPage = 2;
constexpr std::int64_t kTypeTable = 1;
// At most ten fields make an index key; an entry past that is no index Access made.
constexpr unsigned kIndexKeyColumns = 10;
// Bounds both index counts before they size a vector or move the read position, so a damaged count
// cannot ask for billions of entries. 1000 itself is still accepted.
constexpr std::uint32_t kMaxIndexes = 1000;

// Where a definition keeps its index parts, by version: the counts in its header, the sizes of
// a column entry, of a physical index block and of a logical index entry, and the places of the
// fields inside those.
struct IndexLayout {
    // columnCount, logicalCount, realCount and realIndexStart are offsets from the start of the
    // definition. The members ending in At are offsets inside one block or entry, and the rest are
    // sizes in bytes.
    unsigned columnCount, logicalCount, realCount, realIndexStart, realIndexSize, columnSize, nameLengthSize;
    unsigned realBlockSize, realColumnsAt, realFlagsAt;
    unsigned logicalSize, logicalRealAt, logicalTypeAt;
};
constexpr IndexLayout kJet3 {25, 27, 31, 43, 8, 18, 1, 39, 0, 38, 20, 4, 19};
constexpr IndexLayout kJet4 {45, 47, 51, 63, 12, 25, 2, 52, 4, 46, 28, 8, 23};

// These are bits, tested one by one in a physical index's flag byte; the two kinds below are whole
// values, compared with a logical entry's type byte.
constexpr std::uint8_t kIndexUnique = 0x01, kIndexIgnoreNulls = 0x02, kIndexRequired = 0x08;
constexpr std::uint8_t kPrimaryIndex = 1, kForeignKeyIndex = 2;

// MSysRelationships.grbit.
constexpr std::uint32_t kRelationNotEnforced = 0x00000002, kRelationCascadeUpdates = 0x00000100,
                        kRelationCascadeDeletes = 0x00001000, kRelationCascadeNull = 0x00002000;


// The indexes of a table as its definition lists them: the logical ones, each with the columns
// of the physical index it uses. Foreign-key indexes (made for a relationship) are left out:
// Access does not list them either.
std::vector<IndexInfo> readIndexes(const JetFile &file, const JetTable &table)
{
    // The pages of the definition come joined, with the first 8 bytes of each page after the first
    // dropped, so the offsets below can run across page boundaries.
    const std::vector<std::uint8_t> def = DefinitionBytes(file, table.definitionPage(), table.name());
    const IndexLayout &L = file.jet4() ? kJet4 : kJet3;
    auto bad = [&] { file.damaged("the indexes of table \"" + table.name() + "\" are malformed"); };
    std::size_t pos = 0;
    // Checks that n bytes remain at pos. pos is compared first because a jump over whole tables
    // may have carried it past the end, where the subtraction would wrap. The reads that follow
    // rely on bad() not returning.
    auto need = [&](std::size_t n) {
        if (pos > def.size() || n > def.size() - pos)
            bad();
    };
    // One check covers the three counts, which all lie before realIndexStart: in Jet 4 the last of
    // them ends at 51 + 4 = 55, below 63.
    need(L.realIndexStart);
    const unsigned columnCount = u16(&def[L.columnCount]);
    const std::uint32_t logicalCount = u32(&def[L.logicalCount]);
    const std::uint32_t realCount = u32(&def[L.realCount]);
    if (logicalCount > kMaxIndexes || realCount > kMaxIndexes)
        bad();
    // Past the row counts of the physical indexes, the column entries and the column names.
    pos = L.realIndexStart + std::size_t(realCount) * L.realIndexSize + std::size_t(columnCount) * L.columnSize;
    // The names vary in length, so the index blocks after them can be reached only by stepping
    // over each name. In Jet 4, 2 physical indexes and 3 columns put the first name at 63 + 2 * 12
    // + 3 * 25 = 162.
    for (unsigned i = 0; i < columnCount; ++i) {
        need(L.nameLengthSize);
        const std::size_t length = L.nameLengthSize == 2 ? u16(&def[pos]) : def[pos];
        pos += L.nameLengthSize;
        need(length);
        pos += length;
    }

    struct Real {
        std::vector<IndexColumn> columns;
        std::uint8_t flags = 0;
    };
    // Kept in file order, because a logical entry names its physical index by position in this
    // list.
    std::vector<Real> reals(realCount);
    for (Real &r : reals) {
        need(L.realBlockSize);
        const std::uint8_t *b = &def[pos] + L.realColumnsAt;
        // Each slot takes 3 bytes: the column number, then a byte for the order. Ten slots end at
        // 4 + 30 = 34 in a Jet 4 block and at 30 in a Jet 3 block, before the flags, so the one
        // check on the block covers them. An unused slot is passed over and the later ones are
        // still read.
        for (unsigned k = 0; k < kIndexKeyColumns; ++k, b += 3) {
            const unsigned number = u16(b);
            if (number == 0xffff)
                continue;
            // Index keys name a column by its number in the row, deleted columns counted.
            const auto &cols = table.columns();
            // The number is matched with rowIndex and not used as a position in cols: once a
            // column has been deleted, the two differ.
            const auto c = std::find_if(cols.begin(), cols.end(), [&](const Column &col) { return col.rowIndex == number; });
            if (c == cols.end())
                bad();
            // An order byte of 0 means descending; any other value is taken as ascending.
            r.columns.push_back({c->name, b[2] == 0});
        }
        r.flags = def[pos + L.realFlagsAt];
        pos += L.realBlockSize;
    }

    struct Logical {
        std::uint32_t real = 0;
        std::uint8_t type = 0;
    };
    // All the entries come before all the names, in the same order. They are therefore read into a
    // list first and paired with the names in a second pass.
    std::vector<Logical> logicals(logicalCount);
    for (Logical &l : logicals) {
        need(L.logicalSize);
        l.real = u32(&def[pos + L.logicalRealAt]);
        l.type = def[pos + L.logicalTypeAt];
        // Makes the lookup in reals further down stay in range; with no physical indexes, any
        // logical entry is damage.
        if (l.real >= realCount)
            bad();
        pos += L.logicalSize;
    }
    std::vector<IndexInfo> indexes;
    for (const Logical &l : logicals) {
        need(L.nameLengthSize);
        const std::size_t length = L.nameLengthSize == 2 ? u16(&def[pos]) : def[pos];
        pos += L.nameLengthSize;
        need(length);
        std::string name = file.decodeText(&def[pos], length);
        pos += length;
        // The skip comes only after the name has been consumed. Skipping earlier would leave pos
        // on this name and give it to the next index.
        if (l.type == kForeignKeyIndex)
            continue;
        const Real &r = reals[l.real];
        // Access keeps an index of its own on each complex field's keys; it lists none of them.
        if (std::any_of(r.columns.begin(), r.columns.end(), [&](const IndexColumn &c) {
                const int i = table.columnIndex(c.name);
                return i >= 0 && table.columns()[std::size_t(i)].type == typeInfo(JetType::MultiValue).column;
            }))
            continue;
        IndexInfo index;
        index.name = std::move(name);
        // Copied rather than moved, since another logical entry may use the same physical index.
        index.columns = r.columns;
        index.primary = l.type == kPrimaryIndex;
        // A primary key counts as unique and required whatever its flag byte says. For an ordinary
        // index, flags of 0x09 give unique and required, and 0x02 gives only ignoreNulls.
        index.unique = index.primary || (r.flags & kIndexUnique);
        index.ignoreNulls = r.flags & kIndexIgnoreNulls;
        index.required = index.primary || (r.flags & kIndexRequired);
        indexes.push_back(std::move(index));
    }
    return indexes;
}

// An empty object name finds the table's own properties. The first match wins, and the search goes
// on through later sets for the same object. The pointer refers into sets and is valid only while
// sets lives unchanged.
const Property *findProperty(const std::vector<PropertySet> &sets, const std::string &object, const char *name)
{
    for (const PropertySet &set : sets) {
        if (compareText(set.object, object) != 0)
            continue;
        for (const Property &p : set.properties)
            if (compareText(p.name, name) == 0)
                return &p;
    }
    return nullptr;
}

std::optional<std::string> textProperty(const JetFile &file, const std::vector<PropertySet> &sets,
                                        const std::string &object, const char *name)
{
    const Property *p = findProperty(sets, object, name);
    if (!p)
        return std::nullopt;
    // A property stored with another type is reported like an absent one, because its bytes are
    // not text to decode.
    if (p->type != typeInfo(JetType::Text).column && p->type != typeInfo(JetType::Memo).column)
        return std::nullopt;
    return file.decodeText(reinterpret_cast<const std::uint8_t *>(p->value.data()), p->value.size());
}

// An absent property and an empty value both read as false; otherwise the first byte alone
// decides.
bool booleanProperty(const std::vector<PropertySet> &sets, const std::string &object, const char *name)
{
    const Property *p = findProperty(sets, object, name);
    return p && !p->value.empty() && p->value[0] != 0;
}

// The name of a column type as Access's table design shows it.
std::string accessTypeName(const JetType type)
{
    switch (type) {
    case JetType::Boolean: return "Yes/No";
    case JetType::Byte: return "Byte";
    case JetType::Integer: return "Integer";
    case JetType::Long: return "Long Integer";
    case JetType::AutoLong: return "AutoNumber";
    case JetType::Currency: return "Currency";
    case JetType::Single: return "Single";
    case JetType::Double: return "Double";
    case JetType::DateTime: return "Date/Time";
    case JetType::Text: return "Text";
    case JetType::Memo: return "Memo";
    case JetType::OleObject: return "OLE Object";
    case JetType::Binary: return "Binary";
    case JetType::Guid: return "Replication ID";
    case JetType::Decimal: return "Decimal";
    case JetType::LargeNumber: return "Large Number";
    case JetType::DateTimeExtended: return "Date/Time Extended";
    case JetType::MultiValue: return "Multi-value";
    case JetType::Attachment: return "Attachment";
    case JetType::VersionHistory: return "Memo";
    case JetType::Null:
    case JetType::Variant: break;
    }
    return "Variant";
}

// The type name is built in steps whose order matters: the plain name, then a more exact one for
// special columns, and last the wrapper for calculated fields, which must enclose the finished
// name. Properties are looked up by the column's name, and an absent one leaves false or no value.
FieldInfo fieldOf(const JetFile &file, const Column &c, const std::vector<PropertySet> &properties)
{
    FieldInfo f;
    f.name = c.name;
    const TypeInfo &info = typeOfColumn(c);
    f.fieldType = info.field;
    f.autoIncrement = info.type == JetType::AutoLong;
    f.type = accessTypeName(info.type);
    if (info.type == JetType::Memo && (c.flags & 0x80))
        f.type = "Hyperlink";
    // Named after the first value column of the flat table, so a field holding several texts
    // becomes "Text (multi-value)". Without that information the plain "Multi-value" stays.
    if (info.type == JetType::MultiValue && c.complex && !c.complex->valueColumns().empty()) {
        const Column &value = c.complex->flat().columns()[std::size_t(c.complex->valueColumns().front())];
        f.type = accessTypeName(typeOfColumn(value).type) + " (multi-value)";
    }
    // Jet 4 stores the size in bytes at two per character: 100 becomes 50 characters, while in Jet
    // 3 100 stays 100.
    if (info.type == JetType::Text && !c.calculated()) // a calculated field's length is its stored wrapper's
        f.size = file.jet4() ? c.size / 2 : c.size;
    else if (info.type == JetType::Binary && !c.calculated())
        f.size = c.size;
    if (c.calculated())
        f.type = "Calculated (" + f.type + ")";
    if (info.type == JetType::Decimal) {
        f.precision = c.precision;
        f.scale = c.scale;
    }
    f.required = booleanProperty(properties, c.name, "Required");
    f.allowZeroLength = booleanProperty(properties, c.name, "AllowZeroLength");
    f.defaultValue = textProperty(file, properties, c.name, "DefaultValue");
    f.description = textProperty(file, properties, c.name, "Description");
    f.format = textProperty(file, properties, c.name, "Format");
    if (c.calculated())
        f.expression = textProperty(file, properties, c.name, "Expression");
    return f;
}

// Every row of a table as values of the named columns (absent columns give nulls).
template <class Fn> void forEachRecord(const JetTable &table, const std::vector<std::string> &names, Fn &&fn)
{
    // Names are resolved to positions once, before the rows are read; -1 marks a column the table
    // lacks.
    std::vector<int> index;
    for (const std::string &n : names)
        index.push_back(table.columnIndex(n));
    std::vector<FieldSpan> fields;
    // One vector serves every row and is overwritten by the next, so a callback must copy what it
    // wants to keep. values[i] belongs to names[i].
    std::vector<Value> values(names.size());
    table.forEachRow(
        [&](const RowRef &r) {
            table.crack(r, fields);
            const std::uint8_t *row = table.rowData(r);
            for (std::size_t i = 0; i < index.size(); ++i)
                values[i] = index[i] < 0 ? Value()
                                         : decodeField(table, table.columns()[std::size_t(index[i])], row,
                                                       fields[std::size_t(index[i])]);
            fn(values);
        },
        [] {});
}

// Null or a value of another kind becomes 0, and an empty string in text() below. Catalog rows
// with gaps thus need no special handling, but a missing value cannot be told from a real 0.
std::int64_t integer(const Value &v) { return v.kind == Value::Integer ? v.i : 0; }
std::string text(const Value &v) { return v.kind == Value::Text ? v.s : std::string(); }

// The relationships of MSysRelationships: one row per pair of fields, numbered by icolumn.
std::vector<RelationshipInfo> readRelationships(JetDatabase &database)
{
    JetFile &file = database.file();
    std::uint32_t page = 0;
    {
        // The inner scope closes the catalog's reader, with its own libmdb handle, before the
        // relationships table is opened.
        const JetTable catalog(file, kCatalogPage, "MSysObjects");
        forEachRecord(catalog, {"Id", "Name", "Type"}, [&](const std::vector<Value> &v) {
            // The page of the definition is the low 24 bits of Id: 0x80000014 would give page
            // 0x14, which is 20.
            if (integer(v[2]) == kTypeTable && text(v[1]) == "MSysRelationships")
                page = std::uint32_t(integer(v[0])) & 0x00ffffff;
        });
    }
    std::vector<RelationshipInfo> out;
    // A file without the system table simply has no relationships; that is no error.
    if (page == 0)
        return out;
    struct Pair {
        std::int64_t position;
        std::string column, referenced;
    };
    // Runs parallel to out: pairs[i] holds the column pairs of out[i], so an element must be added
    // to both together.
    std::vector<std::vector<Pair>> pairs;
    const JetTable table(file, page, "MSysRelationships");
    forEachRecord(table,
                  {"szRelationship", "szObject", "szReferencedObject", "szColumn", "szReferencedColumn", "icolumn",
                   "grbit"},
                  [&](const std::vector<Value> &v) {
                      const std::string name = text(v[0]);
                      auto it = std::find_if(out.begin(), out.end(), [&](const RelationshipInfo &r) { return r.name == name; });
                      // The first row met for a name supplies the tables and the flags; later rows
                      // add only their column pair. A grbit of 0x1100 gives an enforced
                      // relationship that cascades updates and deletes, and 0x2 one that is not
                      // enforced.
                      if (it == out.end()) {
                          RelationshipInfo r;
                          r.name = name;
                          r.table = text(v[1]);
                          r.referencedTable = text(v[2]);
                          const auto grbit = std::uint32_t(integer(v[6]));
                          r.enforced = !(grbit & kRelationNotEnforced);
                          r.cascadeUpdates = grbit & kRelationCascadeUpdates;
                          r.cascadeDeletes = grbit & kRelationCascadeDeletes;
                          r.cascadeNull = grbit & kRelationCascadeNull;
                          out.push_back(std::move(r));
                          pairs.emplace_back();
                          // push_back may have moved the elements, so the iterator is taken anew
                          // before it serves as an index.
                          it = out.end() - 1;
                      }
                      pairs[std::size_t(it - out.begin())].push_back({integer(v[5]), text(v[3]), text(v[4])});
                  });
    for (std::size_t i = 0; i < out.size(); ++i) {
        // Rows may be stored in any order, so the pairs are sorted by icolumn before being split
        // into two lists. Afterwards columns[k] refers to referencedColumns[k]; equal positions
        // keep their row order.
        std::stable_sort(pairs[i].begin(), pairs[i].end(), [](const Pair &a, const Pair &b) { return a.position < b.position; });
        for (const Pair &p : pairs[i]) {
            out[i].columns.push_back(p.column);
            out[i].referencedColumns.push_back(p.referenced);
        }
    }
    return out;
}

TableInfo tableInfo(JetDatabase &database, TableEntry &entry, const std::vector<RelationshipInfo> &relationships)
{
    TableInfo t;
    t.name = entry.name;
    // What was filled in before a failure stays: if only the indexes are damaged, the fields are
    // still listed beside the error, without a primary key.
    try {
        const JetTable &table = database.table(entry);
        const std::vector<PropertySet> properties = readProperties(database.file(), entry.properties);
        t.description = textProperty(database.file(), properties, "", "Description");
        for (const Column &c : table.columns()) {
            if (c.complexKind == ComplexKind::VersionHistory)
                continue; // Access does not list it as a field
            t.fields.push_back(fieldOf(database.file(), c, properties));
        }
        t.indexes = readIndexes(database.file(), table);
        for (const IndexInfo &i : t.indexes)
            if (i.primary) {
                t.primaryKeyName = i.name;
                for (const IndexColumn &c : i.columns)
                    t.primaryKey.push_back(c.name);
            }
    } catch (const EDatabaseError &e) {
        t.error = e.what();
    }
    // Stands outside the try block, so a table with a damaged definition still gets its
    // relationships. One that links a table to itself is added once, as both sides are tested in a
    // single condition.
    for (const RelationshipInfo &r : relationships)
        if (compareText(r.table, t.name) == 0 || compareText(r.referencedTable, t.name) == 0)
            t.relationships.push_back(r);
    return t;
}

std::string typeName(JetType type)
{
    return type == JetType::Null || type == JetType::Variant ? "Variant" : accessTypeName(type);
}

ViewInfo viewInfo(const views::ViewSet::View &v)
{
    ViewInfo info;
    info.name = v.name;
    for (const accesssql::Column &c : v.columns)
        info.fields.emplace_back(c.name, typeName(c.type));
    info.accessSql = v.accessSql;
    info.engineSql = v.sql;
    return info;
}

const views::ViewSet::View *findView(const views::ViewSet &set, const std::string &name)
{
    // The loop ends at the null that view() gives past the last view. The result points into set.
    for (std::size_t i = 0; const views::ViewSet::View *v = set.view(i); ++i)
        if (compareText(v->name, name) == 0)
            return v;
    return nullptr;
}

} // namespace

SchemaInfo ReadSchema(TADOConnection &connection)
{
    JetDatabase &database = DatabaseAccess::detail::engineOf(connection);
    const views::ViewSet &views = DatabaseAccess::detail::viewsOf(connection);
    SchemaInfo schema;
    // Must come before the tables, since tableInfo picks each table's relationships from this
    // list.
    schema.relationships = readRelationships(database);
    std::vector<std::string> names, viewNames;
    connection.ListTables(names);
    connection.ListViews(viewNames);
    for (const std::string &name : names) {
        // The list of names may hold views as well, so these are sorted out first. A view that
        // findView does not know is left out rather than looked for among the tables.
        if (std::find(viewNames.begin(), viewNames.end(), name) != viewNames.end()) {
            if (const views::ViewSet::View *v = findView(views, name))
                schema.views.push_back(viewInfo(*v));
            continue;
        }
        for (TableEntry &entry : database.tables())
            if (entry.name == name)
                schema.tables.push_back(tableInfo(database, entry, schema.relationships));
    }
    connection.ListLeftOutQueries(schema.leftOut);
    return schema;
}

} // namespace DatabaseAccess::schema
