#include "db/JetDatabase.h"

#include "db/JetComplex.h"
#include "db/JetProperties.h"
#include "db/JetText.h"
#include "db/JetValue.h"

#include <glib.h> // before mdbtools.h, which includes it inside extern "C"
#include <mdbtools.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <set>

namespace DatabaseAccess::jet {

namespace {

// MSysObjects, the catalog, always starts on page 2.
constexpr std::uint32_t kCatalogPage = 2;
constexpr std::int64_t kTypeTable = 1;
// Flags of system objects (two kinds) and of hidden ones.
constexpr std::uint32_t kSystemFlags = 0x80000002;
constexpr std::uint32_t kHiddenFlag = 0x8;

// A row of MSysObjects that mdb_read_catalog() makes a table entry of, as the engine reads it.
struct CatalogRow {
    bool live = false; // not deleted (libmdb 1.0 lists deleted ones too)
    std::string name;
    std::uint32_t tdefPage = 0;
    std::string properties;
};

// mdb_kkd_to_props() parses a property block trusting it: a record of length 0 makes it loop
// for ever, a name or value running past its block makes it read past the buffer, an amount of
// money or a replication id is read from the page buffer at the value's offset in its block,
// and a block in a format it does not know is dumped on standard output. Such a block is refused.
void checkPropertyBlock(const JetFile &file, const std::string &blob)
{
    auto bad = [&] { file.damaged("the properties of a table in its catalog are malformed"); };
    const auto *p = reinterpret_cast<const std::uint8_t *>(blob.data());
    const std::size_t n = blob.size();
    if (n < 4 || (std::memcmp(p, "KKD", 4) != 0 && std::memcmp(p, "MR2", 4) != 0))
        bad();
    std::size_t names = 0;
    bool haveNames = false;
    for (std::size_t pos = 4; pos < n;) {
        if (n - pos < 6)
            bad();
        const std::uint32_t length = u32(p + pos);
        const unsigned type = u16(p + pos + 4);
        if (length < 6 || length > n - pos)
            bad();
        const std::uint8_t *block = p + pos + 6;
        const std::size_t size = length - 6;
        if (type == 0x80) { // the names the values refer to
            names = 0;
            for (std::size_t at = 0; at < size; ++names) {
                if (size - at < 2 || u16(block + at) > size - at - 2)
                    bad();
                at += 2 + u16(block + at);
            }
            haveNames = true;
        } else if (type <= 2 && haveNames) { // a block of values
            if (size < 6 || u16(block + 4) > size - 6)
                bad();
            for (std::size_t at = 6 + u16(block + 4); at < size;) {
                if (size - at < 8)
                    bad();
                const unsigned recordLength = u16(block + at), valueType = block[at + 3];
                const std::size_t valueSize = u16(block + at + 6);
                if (u16(block + at + 4) >= names || valueSize > size - at - 8)
                    break; // libmdb stops here
                std::size_t read = 0; // what libmdb reads of the value whatever its size
                switch (valueType) {
                case MDB_BYTE: read = 1; break;
                case MDB_INT: read = 2; break;
                case MDB_LONGINT:
                case MDB_FLOAT:
                case MDB_COMPLEX: read = 4; break;
                case MDB_DOUBLE:
                case MDB_DATETIME: read = 8; break;
                case MDB_MONEY:
                case MDB_REPID:
                case MDB_NUMERIC:
                    if (at + 8 + 17 > MDB_PGSIZE) // read from the page buffer, not the block
                        bad();
                    break;
                default: break;
                }
                if (recordLength < 8 || read > size - at - 8)
                    bad();
                at += recordLength;
            }
        }
        pos += length;
    }
}

// What mdb_read_catalog() will read of MSysObjects, checked before it runs: every row it fetches
// (deleted ones too), and the property block (LvProp) of each table's row, which it gathers link
// by link without stopping at a circle and then parses. Returns, in the order libmdb lists
// them, the rows it will make table entries of.
std::vector<CatalogRow> checkCatalogForLibmdb(const JetTable &catalog)
{
    const JetFile &file = catalog.file();
    const auto &cols = catalog.columns();
    const int id = catalog.columnIndex("Id"), name = catalog.columnIndex("Name"),
              type = catalog.columnIndex("Type"), flags = catalog.columnIndex("Flags"),
              props = catalog.columnIndex("LvProp");
    // libmdb reads these fields by name, each as its usual type.
    const std::pair<int, JetType> expected[] = {{id, JetType::Long},
                                                {name, JetType::Text},
                                                {type, JetType::Integer},
                                                {flags, JetType::Long},
                                                {props, JetType::OleObject}};
    for (const auto &[index, columnType] : expected)
        if (index < 0 || cols[std::size_t(index)].type != typeInfo(columnType).column)
            file.damaged("its catalog of objects lacks a field");

    std::set<std::pair<std::uint32_t, std::uint16_t>> live;
    catalog.forEachRow([&](const RowRef &r) { live.emplace(r.page, r.start); }, [] {});

    std::vector<CatalogRow> rows;
    std::vector<FieldSpan> fields;
    catalog.forEachStoredRow([&](const RowRef &r, bool) {
        CatalogRow row;
        row.live = live.count({r.page, r.start}) > 0; // a moved row is flagged deleted where it lies
        if (!catalog.crack(r, fields, !row.live))
            return; // libmdb skips it too
        const std::uint8_t *data = catalog.rowData(r);
        const Value t = decodeField(catalog, cols[std::size_t(type)], data, fields[std::size_t(type)]);
        if (t.kind != Value::Integer || t.i != kTypeTable)
            return;
        const Value n = decodeField(catalog, cols[std::size_t(name)], data, fields[std::size_t(name)]);
        const Value i = decodeField(catalog, cols[std::size_t(id)], data, fields[std::size_t(id)]);
        row.name = n.kind == Value::Text ? n.s : std::string();
        row.tdefPage = i.kind == Value::Integer ? std::uint32_t(i.i) & 0x00ffffff : 0;
        const FieldSpan &p = fields[std::size_t(props)];
        // libmdb would read the properties of a deleted row wherever it located them.
        if (p.outsideRow)
            file.damaged("the properties of a table in its catalog are malformed");
        if (!p.null) {
            row.properties = catalog.longValueAsLibmdbGathersIt(catalog.rowData(r) + p.start, p.length);
            checkPropertyBlock(file, row.properties);
        }
        rows.push_back(std::move(row));
    });
    return rows;
}

} // namespace

void Progress::check()
{
    if (!handler_ || !*handler_)
        return;
    const std::int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now().time_since_epoch())
                                 .count();
    if (now - last_ < 20)
        return;
    last_ = now;
    (*handler_)();
}

JetDatabase::JetDatabase(const std::string &path, const std::string &password)
    : file_(std::make_unique<JetFile>(path))
{
    // The password is checked before anything of the file beyond its header is read.
    file_->checkPassword(password);
    readCatalog();
}

void JetDatabase::readCatalog()
{
    const JetTable catalog(*file_, kCatalogPage, "MSysObjects");
    const std::vector<CatalogRow> rows = checkCatalogForLibmdb(catalog);

    MdbHandle *h = mdbHandle<MdbHandle>(file_->libmdb());
    if (!mdb_read_catalog(h, MDB_TABLE) || h->num_catalog != rows.size())
        file_->damaged("its catalog of objects cannot be read");
    // libmdb's entries come in the order of the rows the engine checked.
    for (std::size_t k = 0; k < rows.size(); ++k) {
        const auto &entry = *static_cast<const MdbCatalogEntry *>(g_ptr_array_index(h->catalog, k));
        const CatalogRow &row = rows[k];
        if (entry.table_pg != row.tdefPage)
            file_->damaged("its catalog of objects is inconsistent");
        if (row.live && row.name == "MSysComplexColumns")
            complexColumnsPage_ = row.tdefPage;
        if (!row.live)
            continue;
        if (std::uint32_t(entry.flags) & (kSystemFlags | kHiddenFlag)) {
            hiddenTables_[row.tdefPage] = row.name; // the tables of complex fields' values among them
            continue;
        }
        // libmdb writes "??" for a character outside the Basic Multilingual Plane and cuts names
        // at 256 bytes: then the name is the engine's decoding of the stored one.
        std::string name = entry.object_name == row.name ? std::string(entry.object_name) : row.name;
        // Temporary objects Access leaves behind are named "~...".
        if (name.empty() || name[0] == '~')
            continue;
        TableEntry e;
        e.name = std::move(name);
        e.tdefPage = std::uint32_t(entry.table_pg);
        e.properties = row.properties;
        tables_.push_back(std::move(e));
        progress.tick();
    }
    // Every reader's handle is a clone of this one, and mdb_clone_handle() copies the whole
    // catalog: with one reader per table, that would grow with the square of the tables. The
    // engine has taken what it needs.
    mdb_free_catalog(h);
    h->num_catalog = 0;
    std::stable_sort(tables_.begin(), tables_.end(),
                     [](const TableEntry &a, const TableEntry &b) { return compareText(a.name, b.name) < 0; });
}

JetTable &JetDatabase::table(TableEntry &entry)
{
    if (!entry.table) {
        if (entry.error)
            throw *entry.error;
        // Opening a file reads every table's definition: the windows keep being painted.
        progress.beat();
        try {
            auto table = std::make_unique<JetTable>(*file_, entry.tdefPage, entry.name);
            completeColumns(entry, *table);
            entry.table = std::move(table);
        } catch (const EDatabaseError &e) {
            entry.error = e;
            throw;
        }
    }
    return *entry.table;
}

void JetDatabase::completeColumns(TableEntry &entry, JetTable &table)
{
    std::optional<std::vector<PropertySet>> properties;
    for (std::size_t i = 0; i < table.columns().size(); ++i) {
        const Column &c = table.columns()[i];
        Column learnt;
        if (c.calculated()) {
            if (!properties)
                properties = readProperties(*file_, entry.properties);
            const std::optional<std::int64_t> result = integerProperty(*properties, c.name, "ResultType");
            learnt.resultType = result && *result > 0 && *result < 0x100 ? std::uint8_t(*result) : 0;
        }
        if (file_->ace() && c.type == typeInfo(JetType::MultiValue).column) {
            const ComplexColumnRow &row = complexColumn(c.complexId, c.name);
            if (row.ownerTable != entry.tdefPage)
                file_->damaged("the values of field \"" + c.name + "\" belong to another table");
            auto nameOf = [&](std::uint32_t page) {
                const auto it = hiddenTables_.find(page);
                return it != hiddenTables_.end() ? it->second : "#" + std::to_string(page);
            };
            const JetTable templateTable(*file_, row.templateTable, nameOf(row.templateTable));
            auto field = std::make_shared<ComplexField>(
                std::make_unique<JetTable>(*file_, row.flatTable, nameOf(row.flatTable)), templateTable.columns(), c.name);
            learnt.complexKind = field->kind();
            learnt.complex = std::move(field);
        }
        table.complete(i, learnt);
    }
}

const JetDatabase::ComplexColumnRow &JetDatabase::complexColumn(std::uint32_t id, const std::string &field)
{
    if (!complexColumns_) {
        if (complexColumnsPage_ == 0)
            file_->damaged("it has a complex field (\"" + field + "\") but no list of them");
        const JetTable list(*file_, complexColumnsPage_, "MSysComplexColumns");
        const auto &cols = list.columns();
        const int complexId = list.columnIndex("ComplexID"), templateTable = list.columnIndex("ComplexTypeObjectID"),
                  flatTable = list.columnIndex("FlatTableID"), ownerTable = list.columnIndex("ConceptualTableID");
        for (int index : {complexId, templateTable, flatTable, ownerTable})
            if (index < 0 || cols[std::size_t(index)].type != typeInfo(JetType::Long).column)
                file_->damaged("its list of complex fields lacks a field");
        std::map<std::uint32_t, ComplexColumnRow> rows;
        std::vector<FieldSpan> fields;
        list.forEachRow(
            [&](const RowRef &r) {
                list.crack(r, fields);
                const std::uint8_t *data = list.rowData(r);
                auto number = [&](int index) {
                    const Value v = decodeField(list, cols[std::size_t(index)], data, fields[std::size_t(index)]);
                    return v.kind == Value::Integer ? std::uint32_t(v.i) : 0u;
                };
                rows[number(complexId)] = {number(templateTable), number(flatTable), number(ownerTable)};
            },
            [] {});
        complexColumns_ = std::move(rows);
    }
    const auto it = complexColumns_->find(id);
    if (it == complexColumns_->end())
        file_->damaged("the values of field \"" + field + "\" cannot be found");
    return it->second;
}

std::optional<EDatabaseError> JetDatabase::takeError(std::string_view message)
{
    std::optional<EDatabaseError> kept;
    kept.swap(keptError_);
    if (kept && message != kept->what())
        kept.reset();
    return kept;
}

const std::vector<RowRef> &JetDatabase::rows(TableEntry &entry)
{
    if (!entry.rowsRead) {
        JetTable &t = table(entry);
        std::vector<RowRef> rows;
        t.forEachRow(
            [&](const RowRef &r) {
                rows.push_back(r);
                progress.tick();
            },
            [&] { progress.tick(); });
        entry.rows = std::move(rows);
        entry.rowsRead = true;
    }
    return entry.rows;
}

std::vector<std::pair<std::string, std::string>> JetDatabase::attachments(const std::string &tableName,
                                                                       const std::string &field, std::size_t row)
{
    const auto entry = std::find_if(tables_.begin(), tables_.end(), [&](const TableEntry &e) { return e.name == tableName; });
    if (entry == tables_.end())
        throw EDatabaseError("There is no table \"" + tableName + "\".");
    JetTable &table = this->table(*entry);
    const std::vector<RowRef> &live = rows(*entry);
    const int index = table.columnIndex(field);
    if (index < 0 || row >= live.size())
        throw EDatabaseError("There is no field \"" + field + "\" in that row of \"" + tableName + "\".");
    const Column &column = table.columns()[std::size_t(index)];
    if (column.complexKind != ComplexKind::Attachments || !column.complex)
        throw EDatabaseError("The field \"" + field + "\" holds no attachments.");
    const ComplexField &complex = *column.complex;
    std::vector<FieldSpan> fields;
    table.crack(live[row], fields);
    const FieldSpan &span = fields[std::size_t(index)];
    if (span.null)
        return {};
    if (span.length < 4)
        file_->damaged("a value of field \"" + field + "\" in table \"" + tableName + "\" is cut short");
    const std::int32_t key = std::int32_t(u32(table.rowData(live[row]) + span.start));

    std::vector<std::pair<std::string, std::string>> files;
    const JetTable &flat = complex.flat();
    std::vector<FieldSpan> values;
    for (const RowRef &r : complex.rowsOf(key)) {
        flat.crack(r, values);
        const std::uint8_t *data = flat.rowData(r);
        const Column &nameColumn = flat.columns()[std::size_t(complex.fileName())];
        const Value name = decodeField(flat, nameColumn, data, values[std::size_t(complex.fileName())]);
        std::string bytes;
        if (complex.fileData() >= 0) {
            const FieldSpan &d = values[std::size_t(complex.fileData())];
            if (!d.null) {
                const std::string stored = flat.longValue(data + d.start, d.length);
                bytes = attachedFile(*file_, stored, name.s);
            }
        }
        files.emplace_back(name.kind == Value::Text ? name.s : std::string(), std::move(bytes));
    }
    return files;
}

} // namespace DatabaseAccess::jet
