/*
 * Builds a whole Jet 4 or ACE database file: the system tables are created first, then user
 * tables, rows and catalog entries are taken in, and the catalog, usage maps and header are
 * written at the very end. Database forwards to Impl, which holds one TableWriter per table, all
 * writing through one shared PageFile. A table's handle is its index in tables, and tableFlags and
 * complexFields run parallel to it. Attachment and multi-value fields leave only a key in their
 * row; their values become rows of hidden tables. finish() commits the file as its last step, and
 * after it or discard() nothing can be added.
 */
#include "tools/jetwriter/JetWriter.h"

#include "tools/jetwriter/Encrypt.h"
#include "tools/jetwriter/Header.h"
#include "tools/jetwriter/Pages.h"
#include "tools/jetwriter/Properties.h"
#include "tools/jetwriter/TableWriter.h"
#include "tools/jetwriter/Text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <map>
#include <stdexcept>
#include <zlib.h>

namespace jetwriter {

using namespace format;

namespace {

// Catalog ids of the objects every Jet 4 file has.
constexpr std::int32_t kRootContainerId = 0x0F000000;
constexpr std::int32_t kDatabasesContainerId = 0x0F000002;
constexpr std::int32_t kRelationshipsContainerId = 0x0F000003;
constexpr std::int32_t kDatabaseObjectId = 0x10000000; // MSysDb, the database's properties
// Values for the catalog's Type column, beside kObjectTable for the tables.
constexpr int kObjectContainer = 3;
constexpr int kObjectDatabase = 2;

// Days from 1970-01-01 to a proleptic Gregorian date (Hinnant's days-from-civil method).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d)
{
    // January and February count as the last months of the year before, so a leap day ends the
    // counted year and needs no case of its own. For 1970-01-01, y becomes 1969, era 4, yoe 369,
    // doy 306 and doe 135080, and 4 * 146097 + 135080 - 719468 is 0.
    y -= m <= 2;
    // Integer division truncates towards zero, so a negative year is shifted by 399 to round down;
    // yoe then stays within 0 to 399.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Months run from March (0) to February (11). m is unsigned, so adding -3 wraps round to m -
    // 3. The fraction gives the days before the month: April, month 1, starts at (153 + 2) / 5 =
    // 31.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

bool leapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

double now()
{
    // The clock counts seconds in UTC, so the default creation date is a UTC day number with the
    // time of day as its fraction.
    return 25569.0 + static_cast<double>(std::time(nullptr)) / 86400.0; // 25569: 1970-01-01
}

// Columns of the system tables, in the order and with the types Jet 4 gives them.
std::vector<Column> catalogColumns()
{
    // catalogRow() fills these by index (LvProp is 14, LvExtra 16), so a change of order or number
    // here must be made there too.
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

// Entry i has the handle i + 1, which systemTable() relies on; the order must stay the one in
// which Impl's constructor adds the tables.
constexpr const char *kBuiltInSystemTables[] = {"MSysACEs", "MSysQueries", "MSysRelationships"};

// ACE: the list of complex fields, the template tables whose fields a kind of complex field
// repeats, and the flags Access gives them and the hidden tables of the fields' values.
std::vector<Column> complexColumnsColumns()
{
    // addComplexField() builds its row in this order; the last three columns take definition
    // pages, which are also the tables' catalog ids.
    return {{"ColumnName", Type::Text, 255}, {"ComplexID", Type::Long}, {"ComplexTypeObjectID", Type::Long},
            {"ConceptualTableID", Type::Long}, {"FlatTableID", Type::Long}};
}
std::vector<Column> attachmentColumns()
{
    // Impl::addRow() builds the attachment rows in this order, followed by the two columns
    // addComplexField() appends.
    return {{"FileData", Type::Ole},           {"FileFlags", Type::Long},     {"FileName", Type::Text, 255},
            {"FileTimeStamp", Type::DateTime}, {"FileType", Type::Text, 255}, {"FileURL", Type::Memo}};
}
constexpr std::int32_t kTemplateTableFlags = static_cast<std::int32_t>(0x80030000);
constexpr std::int32_t kValuesTableFlags = static_cast<std::int32_t>(0x800A0000);
// Limit for the names composed for hidden tables and their fields, in UTF-16 units rather than
// bytes.
constexpr std::size_t kMaxNameUnits = 64;

// The first `units` UTF-16 units of a name (never half a character).
std::string leadingUnits(const std::string &name, std::size_t units)
{
    // at counts UTF-8 bytes and used counts UTF-16 units. The lead byte gives a character's
    // length, and a four-byte character needs a surrogate pair, so two units. One ASCII letter
    // followed by such a character, cut to 2 units, leaves just the letter, because 1 + 2 is over
    // the limit.
    std::size_t at = 0, used = 0;
    while (at < name.size()) {
        const unsigned char c = static_cast<unsigned char>(name[at]);
        const std::size_t bytes = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        const std::size_t need = bytes == 4 ? 2 : 1;
        if (used + need > units)
            break;
        used += need;
        at += bytes;
    }
    return name.substr(0, at);
}

// A GUID's 32 hex digits made from a name, the same on every run.
std::string hexDigitsOf(const std::string &name)
{
    // Two running 64-bit hashes over the same bytes, with different starts and multipliers, give
    // 16 digits each. Nothing random goes in, so a field's hidden table has the same name each
    // time the same description is written.
    std::uint64_t a = 0xcbf29ce484222325ull, b = 0x84222325cbf29ce4ull;
    for (unsigned char c : name) {
        a = (a ^ c) * 0x100000001b3ull;
        b = (b ^ c) * 0x1000193ull + 7;
    }
    // Room for 32 digits and the terminating zero.
    char out[33];
    std::snprintf(out, sizeof out, "%016llX%016llX", static_cast<unsigned long long>(a), static_cast<unsigned long long>(b));
    return out;
}

// An attachment as Access stores it in FileData: a flag (1: the rest is deflated, zlib's
// format; 0: stored as it is) and the length of what follows once inflated (4 bytes each); then
// a header (its length, 4; 1, 4; the type's length in characters with its NUL, 4; the type in
// UTF-16 with a NUL) and the file's bytes. Access leaves formats that compress already as they are.
Bytes encodeAttachment(const std::string &type, const Bytes &data)
{
    static const char *const kStored[] = {"jpg", "zip", "gz", "bz2", "z", "7z", "cab", "rar", "mp3", "mpg"};
    // The comparison is exact, so the type must already be in lower case, as fileType() returns
    // it. An empty type is not in the list and is deflated.
    const bool deflate = std::none_of(std::begin(kStored), std::end(kStored), [&](const char *t) { return type == t; });
    // The NUL is added before the conversion, so it is counted in both lengths below. For "txt"
    // this gives 8 bytes, a header length of 12 + 8 = 20 and a character count of 4.
    const std::vector<std::uint8_t> typeBytes = text::utf16Bytes(text::fromUtf8(type + '\0', "an attachment's type"));
    Bytes content;
    append32(content, static_cast<std::uint32_t>(12 + typeBytes.size()));
    append32(content, 1);
    append32(content, static_cast<std::uint32_t>(typeBytes.size() / 2));
    content.insert(content.end(), typeBytes.begin(), typeBytes.end());
    content.insert(content.end(), data.begin(), data.end());
    Bytes out;
    append32(out, deflate ? 1 : 0);
    // This is the length before compression, in both forms: a 100-byte "txt" file gives 20 + 100 =
    // 120, however small the packed bytes turn out.
    append32(out, static_cast<std::uint32_t>(content.size()));
    if (!deflate) {
        out.insert(out.end(), content.begin(), content.end());
        return out;
    }
    // compressBound() gives the worst case, so the buffer is large enough even for data that does
    // not shrink. compress2() then replaces size with the bytes really used, and only those are
    // copied out.
    uLongf size = compressBound(static_cast<uLong>(content.size()));
    Bytes packed(size);
    if (compress2(packed.data(), &size, content.data(), static_cast<uLong>(content.size()), 3) != Z_OK)
        throw std::runtime_error("an attachment could not be compressed");
    out.insert(out.end(), packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(size));
    return out;
}

// A file name's type as Access keeps it: the extension, in lower case, without its point.
std::string fileType(const std::string &name)
{
    // Only the last point counts: "Photo.JPG" gives "jpg", "a.tar.gz" gives "gz", and a name
    // without a point, or ending in one, gives an empty type. Letters outside ASCII keep their
    // case.
    const std::size_t dot = name.find_last_of('.');
    std::string type = dot == std::string::npos ? std::string() : name.substr(dot + 1);
    for (char &c : type)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return type;
}
// Containers Access keeps for its own objects; a reader sees them as catalog rows of type 3.
constexpr const char *kAccessContainers[] = {"Forms", "Reports", "Scripts", "Modules", "SysRel",
                                             "DataAccessPages"};

} // namespace

DateTime dateTime(int year, int month, int day, int hour, int minute, int second)
{
    static constexpr int kMonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month is tested before it indexes kMonthDays, so the order of these conditions matters.
    // The leap-year test adds one day to February only.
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
    // The fraction is a time of day measured away from zero, so before 1899-12-30 it is
    // subtracted: 1899-12-29 06:00 is -1 - 0.25 = -1.25, not -0.75. Day 0 itself takes the first
    // branch.
    return {whole >= 0 ? whole + time : whole - time};
}

ExtendedDateTime extendedDateTime(int year, int month, int day, int hour, int minute, int second, std::int64_t ticks)
{
    static constexpr int kMonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Unlike dateTime(), this starts at year 1. ticks is the part below one second, so it must
    // stay under 10,000,000.
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
        day > kMonthDays[month - 1] + (month == 2 && leapYear(year)) || hour < 0 || hour > 23 || minute < 0 ||
        minute > 59 || second < 0 || second > 59 || ticks < 0 || ticks >= 10'000'000)
        throw std::invalid_argument("not an extended date ACE can store: " + std::to_string(year) + "-" +
                                    std::to_string(month) + "-" + std::to_string(day));
    // Days count from 0001-01-01 as 0, and the ticks restart each day: 0001-01-02 00:00:01 gives 1
    // day and 10,000,000 ticks. The 64-bit factor matters, because a full day's ticks do not fit
    // in 32 bits.
    const std::int64_t days = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) -
                              daysFromCivil(1, 1, 1);
    return {days, (hour * 3600 + minute * 60 + second) * std::int64_t{10'000'000} + ticks};
}

struct Database::Impl {
    // The order of the steps in the body matters: the options are checked and the encoder is set
    // before any page is allocated, and the order in which the tables are added fixes their
    // handles.
    Impl(const std::string &path, const Options &options)
        : format(options.format), created(options.created ? options.created->days : now()),
          password(text::fromUtf8(options.password, "the password")),
          file(std::make_unique<PageFile>(path))
    {
        // The header turns this into a 32-bit day number, a conversion C++ leaves undefined for
        // NaN and infinity.
        if (!std::isfinite(created))
            throw std::invalid_argument("the creation date is not a date");
        if (format != Format::Jet4 && !password.empty() &&
            (options.encryption == Encryption::None || options.encryption == Encryption::JetRc4))
            throw std::invalid_argument("an ACE database with a password is encrypted: give an Office kind");
        // The keys are derived from the password, so this must come before the password is cleared
        // for ACE.
        encryption = pageEncryption(options.encryption, format, password, created, options.spinCount);
        // databaseHeader() throws on an ACE file with a password, so leaving it set would make
        // finish() fail.
        if (format != Format::Jet4)
            password.clear(); // Office's verifier keeps it, not the header
        // databaseHeader() has the same limit, but it runs only in finish(); checking here refuses
        // the password before any table is built.
        if (password.size() > 20)
            throw std::invalid_argument("a Jet 4 database password has at most 20 characters");
        // The file gets a plain pointer and Impl stays the owner. The pointer is null when the
        // pages are not encoded.
        file->setEncoder(encryption.encoder.get());
        file->allocate(2); // page 0: the header; page 1: the global usage map
        // MSysObjects must have its definition on page 2: that is where readers look for it.
        addTable("MSysObjects", catalogColumns(), true, kSystemObjectFlags);
        addTable("MSysACEs", accessControlColumns(), true, kSystemObjectFlags);
        addTable("MSysQueries", queryColumns(), true, kSystemObjectFlags);
        addTable("MSysRelationships", relationshipColumns(), true, kSystemObjectFlags);
        // These are only remembered here; writeCatalog() turns them into rows. Their parent is the
        // root container, so checkNewName() does not count them and a table may be called "Forms".
        for (const char *name : kAccessContainers)
            entries.push_back({{name, kObjectContainer, 0, kRootContainerId, {}, {}}, nextObjectId++});
        if (format != Format::Jet4)
            complexColumnsTable = addTable("MSysComplexColumns", complexColumnsColumns(), true, kSystemObjectFlags);
    }

    // The first format that has the type (and the first that has calculated fields).
    void checkFormat(const Column &c) const
    {
        // The tests run from the oldest format to the newest and a later one overrides, so a
        // calculated BigInt column ends at Ace16, not Ace14.
        Format least = Format::Jet4;
        if (c.type == Type::Attachment || c.type == Type::MultiValue)
            least = Format::Ace12;
        if (!c.expression.empty())
            least = Format::Ace14;
        if (c.type == Type::BigInt)
            least = Format::Ace16;
        if (c.type == Type::DateTimeExtended)
            least = Format::Ace17;
        if (format < least)
            throw std::invalid_argument("column \"" + c.name + "\": this field needs a later format than the database's");
    }

    // Returns the new table's handle. One call may add several tables: the first user table of an
    // ACE file gets handle 5, and if it has one attachment field, the template becomes 6 and the
    // hidden table 7, so the next user table gets 8. Callers must keep the returned handle and not
    // count calls.
    int addTable(const std::string &name, std::vector<Column> columns, bool system, std::int32_t flags)
    {
        checkOpen();
        checkNewName(name);
        for (const Column &c : columns) {
            checkFormat(c);
            if (c.type == Type::MultiValue && c.valueType != Type::Text && c.valueType != Type::Long)
                throw std::invalid_argument("column \"" + c.name + "\": multi-value fields of text or long integers only");
        }
        // The three vectors must grow together before any complex field is handled, because
        // addComplexField() calls addTable() again and indexes them by handle. The recursion ends
        // there, since template and hidden tables have no complex columns.
        tables.push_back(std::make_unique<TableWriter>(*file, name, std::move(columns), system));
        tableFlags.push_back(flags);
        complexFields.emplace_back();
        const int handle = static_cast<int>(tables.size()) - 1;
        for (std::size_t i = 0; i < tables[static_cast<std::size_t>(handle)]->columns().size(); ++i)
            if (tables[static_cast<std::size_t>(handle)]->columns()[i].typeCode == kComplex)
                addComplexField(handle, i);
        return handle;
    }

    // A complex field: its id, the hidden table of its values (the template's fields, the value
    // row's own counter, the key of the field's row) and its row in MSysComplexColumns.
    void addComplexField(int handle, std::size_t column)
    {
        // This reference stays valid while tables grows below, because the vector holds pointers
        // and the TableWriter itself does not move.
        TableWriter &owner = *tables[static_cast<std::size_t>(handle)];
        const Column &c = owner.columns()[column].column;
        const bool attachments = c.type == Type::Attachment;
        const std::string templateName =
            attachments ? "MSysComplexType_Attachment" : c.valueType == Type::Long ? "MSysComplexType_Long" : "MSysComplexType_Text";
        std::vector<Column> values = attachments ? attachmentColumns()
                                                 : std::vector<Column>{{"Value", c.valueType, 255}};
        // One template serves all fields of its kind and is added when the first such field
        // appears. It gets values as they are now, without the two columns appended further down.
        auto found = templates.find(templateName);
        if (found == templates.end())
            found = templates.emplace(templateName, addTable(templateName, values, true, kTemplateTableFlags)).first;
        const std::string ownName = leadingUnits(owner.name() + "_" + c.name, kMaxNameUnits);
        const std::string keyName = leadingUnits("_" + c.name, kMaxNameUnits);
        // Two columns of one table need different names, and cutting can make these equal: a table
        // named with 64 underscores and a column with 63 both end up as 64 underscores.
        if (text::foldCase(ownName) == text::foldCase(keyName))
            throw std::invalid_argument("column \"" + c.name + "\": its hidden table's fields cannot be named");
        values.push_back({ownName, Type::AutoLong});
        values.push_back({keyName, Type::Long});
        // The separator keeps table "ab" with column "c" apart from table "a" with column "bc" in
        // the hash. The prefix, digits and underscore take 35 units, which leaves 29 for the
        // field's name, so it is the digits that tell long names apart.
        const std::string flatName =
            leadingUnits("f_" + hexDigitsOf(owner.name() + "\x1f" + c.name) + "_" + c.name, kMaxNameUnits);
        const int flat = addTable(flatName, values, true, kValuesTableFlags);
        const std::uint32_t id = nextComplexId++;
        owner.setComplexId(column, id);
        // The definition page is what writeCatalog() uses as a table's Id, so these numbers lead a
        // reader to the catalog rows.
        const auto page = [&](int h) { return std::int64_t{tables[static_cast<std::size_t>(h)]->definitionPage()}; };
        tables[static_cast<std::size_t>(complexColumnsTable)]->addRow(
            {c.name, std::int64_t{id}, page(found->second), page(handle), page(flat)});
        // addRow() finds the field's position, hidden table and kind here, so it need not look at
        // the column types again.
        complexFields[static_cast<std::size_t>(handle)].push_back({column, flat, attachments, c.valueType});
    }

    // A row with complex fields: each gets its key (the row's number, as Access numbers them), and
    // its values become rows of its hidden table once the row itself is written.
    void addRow(int handle, const std::vector<Value> &row)
    {
        TableWriter &owner = table(handle);
        const auto &fields = complexFields[static_cast<std::size_t>(handle)];
        if (fields.empty()) {
            owner.addRow(row);
            return;
        }
        if (row.size() != owner.columns().size()) {
            // The loop below indexes row by column, so a row of the wrong length must not reach
            // it.
            owner.addRow(row); // refuses it
            return;
        }
        std::vector<Value> keyed = row;
        // Taken before the row is added: with two rows in the table, the new one gets key 3.
        const std::int64_t key = owner.rowCount() + 1;
        // Hidden rows are collected first and written after the loop, so a value refused halfway
        // leaves neither the row nor a part of its values in the tables.
        std::vector<std::pair<int, std::vector<Value>>> valueRows;
        for (const ComplexField &f : fields) {
            const Value &v = row[f.column];
            const std::string &name = owner.columns()[f.column].column.name;
            const auto refuse = [&](const std::string &problem) {
                throw std::invalid_argument("table \"" + owner.name() + "\", row " + std::to_string(key) + ", column \"" +
                                            name + "\": " + problem);
            };
            // Set before the test for null, so a field without values still gets its key and
            // simply has no rows in the hidden table.
            keyed[f.column] = key;
            if (std::holds_alternative<std::monostate>(v))
                continue;
            if (f.attachments) {
                if (!std::holds_alternative<Attachments>(v))
                    refuse("expected attachments");
                for (const Attachment &a : std::get<Attachments>(v).files) {
                    // The length is measured in UTF-16 units after conversion, to fit the 255 of
                    // the FileName column.
                    if (a.name.empty() || text::fromUtf8(a.name, "an attachment's name").size() > 255)
                        refuse("an attachment's name has 1 to 255 characters");
                    const std::string type = fileType(a.name);
                    // The order is that of attachmentColumns(), then the hidden table's own
                    // counter, left null here, and last the key that ties the row to its owner.
                    valueRows.push_back({f.flat,
                                         {encodeAttachment(type, a.data), std::monostate{}, a.name, std::monostate{}, type,
                                          std::monostate{}, std::monostate{}, key}});
                }
            } else {
                if (!std::holds_alternative<MultiValues>(v))
                    refuse("expected a list of values");
                for (const auto &item : std::get<MultiValues>(v).values) {
                    if (f.valueType == Type::Long && !std::holds_alternative<std::int64_t>(item))
                        refuse("expected whole numbers");
                    if (f.valueType == Type::Text && (!std::holds_alternative<std::string>(item) ||
                                                      text::fromUtf8(std::get<std::string>(item), "a value").size() > 255))
                        refuse("expected texts of at most 255 characters");
                    // The type was checked above, so std::get cannot throw here. The values arrive
                    // as 64-bit numbers, while the column holds 32 bits.
                    if (f.valueType == Type::Long &&
                        (std::get<std::int64_t>(item) < INT32_MIN || std::get<std::int64_t>(item) > INT32_MAX))
                        refuse("a value is out of range for a long integer");
                    const Value value = std::holds_alternative<std::int64_t>(item) ? Value{std::get<std::int64_t>(item)}
                                                                                    : Value{std::get<std::string>(item)};
                    valueRows.push_back({f.flat, {value, std::monostate{}, key}});
                }
            }
        }
        owner.addRow(keyed);
        for (const auto &[flat, values] : valueRows)
            tables[static_cast<std::size_t>(flat)]->addRow(values);
    }

    void checkOpen() const
    {
        if (finished)
            throw std::logic_error("the database is finished; nothing more can be added");
    }

    // Tables and the objects beside them (queries) share one name space, as in Access.
    void checkNewName(const std::string &name) const
    {
        // Names are compared with their case folded, so "Orders" and "ORDERS" are the same name.
        const std::string key = text::foldCase(name);
        for (const auto &table : tables)
            if (text::foldCase(table->name()) == key)
                throw std::invalid_argument("the database already has a table named \"" + name + "\"");
        for (const auto &entry : entries)
            if (entry.entry.parentId == kTablesContainerId && text::foldCase(entry.entry.name) == key)
                throw std::invalid_argument("the database already has an object named \"" + name + "\"");
    }

    // After discard() or a failed finish() there are no tables left, so each handle is refused
    // here.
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
        // An empty block is stored as null, not as a value of length zero.
        const auto orNull = [](const Bytes &b) { return b.empty() ? Value{} : Value{b}; };
        // One value for each column of catalogColumns(); those not set below, such as Owner and
        // Connect, stay null.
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

    // Must run before the tables are finished, because it still adds rows to MSysObjects. That
    // table is listed too, as table 0.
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
                tables[i]->name(), kObjectTable, tableFlags[i], tables[i]->properties());
        for (const auto &e : entries)
            add(e.id, e.entry.parentId, e.entry.name, e.entry.type, e.entry.flags, e.entry.lvProp,
                e.entry.lvExtra);
    }

    // Page 1: the pages of the file that are free (none are), then a second, empty map.
    void writeGlobalMap()
    {
        // Byte 0 is the map's type and bytes 1 to 4 its start page, both zero, so the bitmap
        // begins at byte 5.
        std::vector<std::uint8_t> free(kUsageMapRowSize, 0);
        // Bits are set for the pages past the end of the file, up to 511. With 20 pages the first
        // is page 20: byte 5 + 2 = 7, bit 4. A file of 512 pages or more leaves the bitmap empty.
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
        // Set before the work, not after: if a step fails, the destructor does not try again and a
        // second finish() throws.
        finished = true;
        try {
            writeCatalog();
            // All tables put their usage maps into this one sink, so it is flushed only after the
            // last of them. The global map follows, because it needs the final page count.
            RowSink maps(*file, 0);
            for (auto &table : tables)
                table->finish(maps);
            maps.flush();
            writeGlobalMap();
            file->write(0, databaseHeader(password, created, format, &encryption));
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
    struct ComplexField {
        std::size_t column;
        int flat; // the handle of its hidden table
        bool attachments;
        Type valueType;
    };

    Format format;
    double created;
    std::u16string password;
    // Declared before file, so it is destroyed after it: the file holds a pointer to the encoder
    // in here. For the same kind of reason tables comes after file.
    PageEncryption encryption;
    std::unique_ptr<PageFile> file;
    std::vector<std::unique_ptr<TableWriter>> tables; // handle = index; 0 is MSysObjects
    std::vector<std::int32_t> tableFlags;
    std::vector<Entry> entries;
    std::vector<std::vector<ComplexField>> complexFields; // by table handle
    std::map<std::string, int> templates;                 // template tables by name
    int complexColumnsTable = -1;                         // ACE: MSysComplexColumns
    std::uint32_t nextComplexId = 1;
    // Counts up from the lowest 32-bit value. The six Access containers take the first ids, so the
    // first addCatalogEntry() returns -2147483642.
    std::int32_t nextObjectId = static_cast<std::int32_t>(0x80000000);
    bool finished = false;
};

Database::Database(const std::string &path, Options options)
    : impl_(std::make_unique<Impl>(path, options))
{
}

Database::~Database()
{
    // An unfinished database is written even when an exception unwinds the caller, so whoever
    // wants no file must call discard() first.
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
    // The result is dropped; the call is made for its check of the name.
    text::fromUtf8(entry.name, "a catalog entry name");
    if (entry.name.empty())
        throw std::invalid_argument("a catalog entry has no name");
    if (entry.type == kObjectTable)
        throw std::invalid_argument("tables are added with addTable(), not as catalog entries");
    impl_->checkNewName(entry.name);
    impl_->entries.push_back({entry, impl_->nextObjectId++});
    // The id can serve as a parent or object id in other rows, although the entry's own row is not
    // written before finish().
    return impl_->entries.back().id;
}

void Database::addRow(int table, const std::vector<Value> &row)
{
    impl_->checkOpen();
    if (table == 0)
        throw std::invalid_argument("MSysObjects is written by the writer; use addCatalogEntry()");
    impl_->addRow(table, row);
}

std::int64_t Database::rowCount(int table) const
{
    // This works after a successful finish() too, because the tables are kept.
    return impl_->table(table).rowCount();
}

void Database::finish()
{
    impl_->finish();
}

void Database::discard()
{
    // Marks the database as finished without writing anything, so the destructor does not call
    // finish() and later additions are refused.
    impl_->finished = true;
    impl_->tables.clear();
    impl_->file.reset();
}

} // namespace jetwriter
