#include "db/JetDatabase.h"

#include "db/JetText.h"
#include "db/JetValue.h"

#include <algorithm>
#include <chrono>

namespace DatabaseAccess::jet {

namespace {

// MSysObjects, the catalog, always starts on page 2.
constexpr std::uint32_t kCatalogPage = 2;
constexpr std::int64_t kTypeTable = 1;
// Flags of system objects (two kinds) and of hidden ones.
constexpr std::uint32_t kSystemFlags = 0x80000002;
constexpr std::uint32_t kHiddenFlag = 0x8;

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
    const int id = catalog.columnIndex("Id");
    const int name = catalog.columnIndex("Name");
    const int type = catalog.columnIndex("Type");
    const int flags = catalog.columnIndex("Flags");
    if (id < 0 || name < 0 || type < 0 || flags < 0)
        file_->damaged("its catalog of objects lacks a field");

    std::vector<FieldSpan> fields;
    const auto &cols = catalog.columns();
    catalog.forEachRow(
        [&](const RowRef &r) {
            catalog.crack(r, fields);
            const std::uint8_t *row = catalog.rowData(r);
            const Value t = decodeField(catalog, cols[type], row, fields[type]);
            const Value f = decodeField(catalog, cols[flags], row, fields[flags]);
            if (t.kind != Value::Integer || t.i != kTypeTable)
                return;
            const std::uint32_t fl = f.kind == Value::Integer ? std::uint32_t(f.i) : 0;
            if (fl & (kSystemFlags | kHiddenFlag))
                return;
            const Value n = decodeField(catalog, cols[name], row, fields[name]);
            const Value i = decodeField(catalog, cols[id], row, fields[id]);
            // Temporary objects Access leaves behind are named "~...".
            if (n.kind != Value::Text || n.s.empty() || n.s[0] == '~' || i.kind != Value::Integer)
                return;
            TableEntry e;
            e.name = n.s;
            e.tdefPage = std::uint32_t(i.i) & 0x00ffffff;
            tables_.push_back(std::move(e));
            progress.tick();
        },
        [&] { progress.tick(); });
    std::stable_sort(tables_.begin(), tables_.end(),
                     [](const TableEntry &a, const TableEntry &b) { return compareText(a.name, b.name) < 0; });
}

JetTable &JetDatabase::table(TableEntry &entry)
{
    if (!entry.table) {
        if (!entry.error.empty())
            throw EDatabaseError(entry.error);
        try {
            entry.table = std::make_unique<JetTable>(*file_, entry.tdefPage, entry.name);
        } catch (const EDatabaseError &e) {
            entry.error = e.what();
            throw;
        }
    }
    return *entry.table;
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

} // namespace DatabaseAccess::jet
