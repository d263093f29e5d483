// jetwriter: writes Jet 4 (Access 2000) .mdb files and ACE (Access 2007 and later) .accdb files
// for test fixtures, the demo database and the benchmarks. Nothing on a Linux machine writes
// Access files, so the project writes its own; the program itself never writes a database.
//
// Rows are streamed to disk page by page, so a table of any size needs only a few pages of memory.
// The file is written under a temporary name beside the target and renamed into place by
// finish(): a failed or interrupted write never leaves a half-written database under that name.
//
//     jetwriter::Database db("shop.mdb");
//     int books = db.addTable("Books", {{"ID", Type::AutoLong}, {"Title", Type::Text, 100}});
//     db.addRow(books, {std::monostate{}, std::string("Ulysses")});
//     db.finish();
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace jetwriter {

enum class Type {
    Boolean,  // yes/no; Jet keeps it in the null mask, so a null is stored as No
    Byte,
    Integer,  // 16 bits
    Long,     // 32 bits
    AutoLong, // 32-bit auto-increment
    Single,
    Double,
    Currency,
    DateTime,
    Text,     // up to textLength characters (1..255)
    Memo,     // text of any length
    Ole,      // bytes of any length
    Binary,   // up to textLength bytes (1..255); the system tables use it
    // ACE only:
    BigInt,           // 64 bits ("Large Number")
    DateTimeExtended, // days from 0001-01-01 and ticks of 100 ns (ExtendedDateTime)
    Attachment,       // files (Attachments), kept in a hidden table of the field's own
    MultiValue        // values of valueType (MultiValues), kept in a hidden table likewise
};

struct Column {
    std::string name;
    Type type;
    int textLength = 50; // characters for Text, bytes for Binary; ignored otherwise
    // ACE: a calculated field of result type `type`, with this expression (its Expression
    // property). Access stores the values the expression gave; the rows give them. Types:
    // Boolean, Byte, Integer, Long, Single, Double, Currency, DateTime, Text, Memo, BigInt.
    std::string expression = {};
    Type valueType = Type::Text; // MultiValue: its values' type (Long or Text)
};

struct Currency {
    std::int64_t scaled; // the value times 10,000
};

// ACE's Date/Time Extended: days since 0001-01-01 (0 to 3,652,058: 9999-12-31) and the time of
// day in ticks of 100 nanoseconds.
struct ExtendedDateTime {
    std::int64_t day;
    std::int64_t ticks;
};

// An attached file; Access deflates the data unless its type compresses already (jpg, zip...).
struct Attachment {
    std::string name;
    std::vector<std::uint8_t> data;
};
struct Attachments {
    std::vector<Attachment> files;
};
// A multi-value field's values, of the column's valueType.
struct MultiValues {
    std::vector<std::variant<std::int64_t, std::string>> values;
};

// Jet's day number: days since 1899-12-30, the time of day as the fraction. Before that day the
// whole part is negative and the fraction still counts forward from midnight: 1899-12-29 06:00
// is -1.25, not -0.75.
struct DateTime {
    double days;
};

using Bytes = std::vector<std::uint8_t>;

// std::monostate is null. Text and memo values are UTF-8.
using Value = std::variant<std::monostate, bool, std::int64_t, double, std::string, Currency,
                           DateTime, Bytes, ExtendedDateTime, Attachments, MultiValues>;

// The day number of a calendar date and time (proleptic Gregorian, also before 1900).
DateTime dateTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);
// An extended date and time, years 1 to 9999.
ExtendedDateTime extendedDateTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                                  std::int64_t ticks = 0);

// The format by the version its header names: Jet 4 (Access 2000-2003, .mdb) or ACE 12 (Access
// 2007), 14 (2010), 15 (2013), 16 (2016), 17 (2019 and later). ACE files have the same pages as
// Jet 4; calculated fields need ACE 14, large numbers ACE 16, extended dates ACE 17.
enum class Format { Jet4, Ace12, Ace14, Ace15, Ace16, Ace17 };

// How the pages after the header are stored. JetRc4: Jet 4's encoding (RC4 keyed by the header's
// key and the page number; no password). The others are Office's encryption of an ACE file with
// its password: RC4 CryptoAPI (128- or 40-bit keys), Standard (AES-128 in ECB mode, keys made
// with SHA-1), Agile (AES-256 in CBC mode with SHA-512, as Access 2010 and later write it, or
// AES-128 with SHA-1).
enum class Encryption { None, JetRc4, Rc4CryptoApi, Rc4CryptoApi40, Standard, Agile, AgileAes128Sha1 };

struct Options {
    std::string password;            // empty: none. Jet 4: at most 20 characters, kept in the
                                     // header; ACE: the password of an Office encryption
    std::optional<DateTime> created; // the creation date in the header and the catalog; now if unset
    Format format = Format::Jet4;
    Encryption encryption = Encryption::None; // an ACE file with a password needs an Office kind
    std::uint32_t spinCount = 100000;          // Agile's rounds of hashing the password
};

// Catalog (MSysObjects) facts other objects are written with.
constexpr std::int32_t kTablesContainerId = 0x0F000001; // parent of tables and queries
constexpr std::int32_t kSystemObjectFlags = static_cast<std::int32_t>(0x80000000);
enum ObjectType : int { kObjectTable = 1, kObjectQuery = 5 };

// A catalog entry that is not a table, e.g. a saved query (type 5, with its flags).
struct CatalogEntry {
    std::string name;
    int type = kObjectQuery;
    std::int32_t flags = 0;
    std::int32_t parentId = kTablesContainerId;
    Bytes lvProp;  // the object's property block; empty: null
    Bytes lvExtra; // empty: null
};

class Database {
public:
    explicit Database(const std::string &path, Options options = {});
    ~Database(); // finishes if finish() was not called; never throws
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    // Returns the handle rows are added with.
    int addTable(const std::string &name, std::vector<Column> columns);
    // A table the catalog marks as a system table (flags 0x80000000 unless given).
    int addSystemTable(const std::string &name, std::vector<Column> columns,
                       std::int32_t flags = kSystemObjectFlags);
    // The handle of a system table every Jet 4 file has: "MSysACEs", "MSysQueries" or
    // "MSysRelationships". Throws for any other name.
    int systemTable(const std::string &name) const;
    // Adds an MSysObjects row and returns its Id (Jet numbers such objects from 0x80000000 up).
    std::int32_t addCatalogEntry(const CatalogEntry &entry);

    // One value per column. AutoLong: null takes the next number, an integer sets it.
    void addRow(int table, const std::vector<Value> &row);
    std::int64_t rowCount(int table) const;

    // Writes what is pending, the catalog and the table definitions, then renames the file into
    // place. Throws std::runtime_error with a clear message; afterwards nothing can be added.
    void finish();
    // Abandons the database: nothing is written under the target name, and the destructor
    // does not finish it.
    void discard();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace jetwriter
