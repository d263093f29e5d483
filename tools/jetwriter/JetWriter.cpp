#include "tools/jetwriter/JetWriter.h"

#include "tools/jetwriter/Header.h"
#include "tools/jetwriter/Pages.h"
#include "tools/jetwriter/Properties.h"
#include "tools/jetwriter/TableWriter.h"
#include "tools/jetwriter/Text.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <stdexcept>

namespace jetwriter {

using namespace format;

namespace {

// Catalog ids of the objects every Jet 4 file has.
constexpr std::int32_t kRootContainerId = 0x0F000000;
constexpr std::int32_t kDatabasesContainerId = 0x0F000002;
constexpr std::int32_t kRelationshipsContainerId = 0x0F000003;
constexpr std::int32_t kDatabaseObjectId = 0x10000000; // MSysDb, the database's properties
constexpr int kObjectContainer = 3;
constexpr int kObjectDatabase = 2;

// Days from 1970-01-01 to a proleptic Gregorian date (Hinnant's days-from-civil method).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d)
{
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

bool leapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

double now()
{
    return 25569.0 + static_cast<double>(std::time(nullptr)) / 86400.0; // 25569: 1970-01-01
}

// Columns of the system tables, in the order and with the types Jet 4 gives them.
std::vector<Column> catalogColumns()
{
    return {{"Id", Type::Long},           {"ParentId", Type::Long},
            {"Name", Type::Text, 255},    {"Type", Type::Integer},
            {"DateCreate", Type::DateTime}, {"DateUpdate", Type::DateTime},
            {"Owner", Type::Binary, 255}, {"Flags", Type::Long},
            {"Database", Type::Memo},     {"Connect", Type::Memo},
            {"ForeignName", Type::Text, 255}, {"RmtInfoShort", Type::Binary, 255},
            {"RmtInfoLong", Type::Ole},   {"Lv", Type::Ole},
            {"LvProp", Type::Ole},        {"LvModule", Type::Ole},
            {"LvExtra", Type::Ole}};
}
std::vector<Column> accessControlColumns()
{
    return {{"ObjectId", Type::Long}, {"SID", Type::Binary, 255}, {"ACM", Type::Long},
            {"FInheritable", Type::Boolean}};
}
std::vector<Column> queryColumns()
{
    return {{"ObjectId", Type::Long},      {"Attribute", Type::Byte},
            {"Order", Type::Binary, 255},  {"Name1", Type::Text, 255},
            {"Name2", Type::Text, 255},    {"Expression", Type::Memo},
            {"Flag", Type::Integer},       {"LvExtra", Type::Long}};
}
std::vector<Column> relationshipColumns()
{
    return {{"szRelationship", Type::Text, 255}, {"grbit", Type::Long},
            {"ccolumn", Type::Long},             {"icolumn", Type::Long},
            {"szObject", Type::Text, 255},       {"szColumn", Type::Text, 255},
            {"szReferencedObject", Type::Text, 255}, {"szReferencedColumn", Type::Text, 255}};
}

constexpr const char *kBuiltInSystemTables[] = {"MSysACEs", "MSysQueries", "MSysRelationships"};
// Containers Access keeps for its own objects; a reader sees them as catalog rows of type 3.
constexpr const char *kAccessContainers[] = {"Forms", "Reports", "Scripts", "Modules", "SysRel",
                                             "DataAccessPages"};

} // namespace

DateTime dateTime(int year, int month, int day, int hour, int minute, int second)
{
    static constexpr int kMonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < 100 || year > 9999 || month < 1 || month > 12 || day < 1 ||
        day > kMonthDays[month - 1] + (month == 2 && leapYear(year)) || hour < 0 || hour > 23 ||
        minute < 0 || minute > 59 || second < 0 || second > 59)
        throw std::invalid_argument("not a date Jet can store: " + std::to_string(year) + "-" +
                                    std::to_string(month) + "-" + std::to_string(day) + " " +
                                    std::to_string(hour) + ":" + std::to_string(minute) + ":" +
                                    std::to_string(second));
    const double whole = static_cast<double>(daysFromCivil(year, static_cast<unsigned>(month),
                                                           static_cast<unsigned>(day)) -
                                             daysFromCivil(1899, 12, 30));
    const double time = (hour * 3600 + minute * 60 + second) / 86400.0;
    return {whole >= 0 ? whole + time : whole - time};
}

struct Database::Impl {
    Impl(const std::string &path, const Options &options)
        : created(options.created ? options.created->days : now()),
          password(text::fromUtf8(options.password, "the password")),
          file(std::make_unique<PageFile>(path))
    {
        if (password.size() > 20)
            throw std::invalid_argument("a Jet 4 database password has at most 20 characters");
        if (!std::isfinite(created))
            throw std::invalid_argument("the creation date is not a date");
        file->allocate(2); // page 0: the header; page 1: the global usage map
        // MSysObjects must have its definition on page 2: that is where readers look for it.
        addTable("MSysObjects", catalogColumns(), true, kSystemObjectFlags);
        addTable("MSysACEs", accessControlColumns(), true, kSystemObjectFlags);
        addTable("MSysQueries", queryColumns(), true, kSystemObjectFlags);
        addTable("MSysRelationships", relationshipColumns(), true, kSystemObjectFlags);
        for (const char *name : kAccessContainers)
            entries.push_back({{name, kObjectContainer, 0, kRootContainerId, {}, {}}, nextObjectId++});
    }

    int addTable(const std::string &name, std::vector<Column> columns, bool system, std::int32_t flags)
    {
        checkOpen();
        checkNewName(name);
        tables.push_back(std::make_unique<TableWriter>(*file, name, std::move(columns), system));
        tableFlags.push_back(flags);
        return static_cast<int>(tables.size()) - 1;
    }

    void checkOpen() const
    {
        if (finished)
            throw std::logic_error("the database is finished; nothing more can be added");
    }

    // Tables and the objects beside them (queries) share one name space, as in Access.
    void checkNewName(const std::string &name) const
    {
        const std::string key = text::foldCase(name);
        for (const auto &table : tables)
            if (text::foldCase(table->name()) == key)
                throw std::invalid_argument("the database already has a table named \"" + name + "\"");
        for (const auto &entry : entries)
            if (entry.entry.parentId == kTablesContainerId && text::foldCase(entry.entry.name) == key)
                throw std::invalid_argument("the database already has an object named \"" + name + "\"");
    }

    TableWriter &table(int handle)
    {
        if (handle < 0 || handle >= static_cast<int>(tables.size()))
            throw std::invalid_argument("no table with handle " + std::to_string(handle));
        return *tables[static_cast<std::size_t>(handle)];
    }

    std::vector<Value> catalogRow(std::int32_t id, std::int32_t parent, const std::string &name,
                                  int type, std::int32_t flags, const Bytes &lvProp,
                                  const Bytes &lvExtra) const
    {
        const auto orNull = [](const Bytes &b) { return b.empty() ? Value{} : Value{b}; };
        std::vector<Value> row(17);
        row[0] = std::int64_t{id};
        row[1] = std::int64_t{parent};
        row[2] = name;
        row[3] = std::int64_t{type};
        row[4] = DateTime{created};
        row[5] = DateTime{created};
        row[7] = std::int64_t{flags};
        row[14] = orNull(lvProp);
        row[16] = orNull(lvExtra);
        return row;
    }

    void writeCatalog()
    {
        TableWriter &catalog = *tables[0];
        const auto add = [&](std::int32_t id, std::int32_t parent, const std::string &name, int type,
                             std::int32_t flags, const Bytes &lvProp = {}, const Bytes &lvExtra = {}) {
            catalog.addRow(catalogRow(id, parent, name, type, flags, lvProp, lvExtra));
        };
        add(kTablesContainerId, kRootContainerId, "Tables", kObjectContainer, kSystemObjectFlags);
        add(kDatabasesContainerId, kRootContainerId, "Databases", kObjectContainer, kSystemObjectFlags);
        add(kRelationshipsContainerId, kRootContainerId, "Relationships", kObjectContainer,
            kSystemObjectFlags);
        PropertyBlock database;
        database.add("AccessVersion", std::string("08.50")); // Access 2000's file format
        add(kDatabaseObjectId, kDatabasesContainerId, "MSysDb", kObjectDatabase, kSystemObjectFlags,
            database.bytes());
        // A table's Id is the page of its definition.
        for (std::size_t i = 0; i < tables.size(); ++i)
            add(static_cast<std::int32_t>(tables[i]->definitionPage()), kTablesContainerId,
                tables[i]->name(), kObjectTable, tableFlags[i]);
        for (const auto &e : entries)
            add(e.id, e.entry.parentId, e.entry.name, e.entry.type, e.entry.flags, e.entry.lvProp,
                e.entry.lvExtra);
    }

    // Page 1: the pages of the file that are free (none are), then a second, empty map.
    void writeGlobalMap()
    {
        std::vector<std::uint8_t> free(kUsageMapRowSize, 0);
        for (std::uint32_t p = file->pageCount(); p < static_cast<std::uint32_t>(kUsageMapInlinePages); ++p)
            free[5 + p / 8] |= static_cast<std::uint8_t>(1u << (p % 8));
        const std::vector<std::uint8_t> empty(kUsageMapRowSize, 0);
        RowPage page(1);
        page.add(free.data(), free.size());
        page.add(empty.data(), empty.size());
        file->write(1, page.bytes());
    }

    void finish()
    {
        checkOpen();
        finished = true;
        try {
            writeCatalog();
            RowSink maps(*file, 0);
            for (auto &table : tables)
                table->finish(maps);
            maps.flush();
            writeGlobalMap();
            file->write(0, databaseHeader(password, created));
            file->commit();
        } catch (...) {
            // The temporary file goes with its writers; nothing is left under the target name.
            tables.clear();
            file.reset();
            throw;
        }
    }

    struct Entry {
        CatalogEntry entry;
        std::int32_t id;
    };

    double created;
    std::u16string password;
    std::unique_ptr<PageFile> file;
    std::vector<std::unique_ptr<TableWriter>> tables; // handle = index; 0 is MSysObjects
    std::vector<std::int32_t> tableFlags;
    std::vector<Entry> entries;
    std::int32_t nextObjectId = static_cast<std::int32_t>(0x80000000);
    bool finished = false;
};

Database::Database(const std::string &path, Options options)
    : impl_(std::make_unique<Impl>(path, options))
{
}

Database::~Database()
{
    if (impl_ && !impl_->finished) {
        try {
            impl_->finish();
        } catch (...) {
            // A destructor cannot report; whoever needs to know calls finish() first.
        }
    }
}

int Database::addTable(const std::string &name, std::vector<Column> columns)
{
    return impl_->addTable(name, std::move(columns), false, 0);
}

int Database::addSystemTable(const std::string &name, std::vector<Column> columns, std::int32_t flags)
{
    return impl_->addTable(name, std::move(columns), true, flags);
}

int Database::systemTable(const std::string &name) const
{
    impl_->checkOpen();
    // Their handles follow MSysObjects' (0) in the order the constructor adds them.
    for (std::size_t i = 0; i < std::size(kBuiltInSystemTables); ++i)
        if (text::foldCase(kBuiltInSystemTables[i]) == text::foldCase(name))
            return static_cast<int>(i) + 1;
    throw std::invalid_argument("\"" + name + "\" is not a system table the writer keeps");
}

std::int32_t Database::addCatalogEntry(const CatalogEntry &entry)
{
    impl_->checkOpen();
    text::fromUtf8(entry.name, "a catalog entry name");
    if (entry.name.empty())
        throw std::invalid_argument("a catalog entry has no name");
    if (entry.type == kObjectTable)
        throw std::invalid_argument("tables are added with addTable(), not as catalog entries");
    impl_->checkNewName(entry.name);
    impl_->entries.push_back({entry, impl_->nextObjectId++});
    return impl_->entries.back().id;
}

void Database::addRow(int table, const std::vector<Value> &row)
{
    impl_->checkOpen();
    if (table == 0)
        throw std::invalid_argument("MSysObjects is written by the writer; use addCatalogEntry()");
    impl_->table(table).addRow(row);
}

std::int64_t Database::rowCount(int table) const
{
    return impl_->table(table).rowCount();
}

void Database::finish()
{
    impl_->finish();
}

void Database::discard()
{
    impl_->finished = true;
    impl_->tables.clear();
    impl_->file.reset();
}

} // namespace jetwriter
