/*
 * Writes the tables and saved queries of an open Access database into an SQLite database.
 * Copier::run() reads the schema, copies the tables, then the queries, and last looks for rows
 * that break a foreign key. The order matters, because a query is translated against a catalog
 * that holds only what has been copied before it. Table values go from decodeRow() through
 * copyForm() to bindRow(), so that one set of rules decides how each type is stored. A query
 * becomes a view only if SQLite returns the same rows as the engine; otherwise its rows are stored
 * as a table. What could not be carried over is told in the notes of the report.
 */
#include "db/SqliteCopy.h"

#include "db/AccessSql.h"
#include "db/ConnectionParts.h"
#include "db/JetComplex.h"
#include "db/JetDatabase.h"
#include "db/JetSchema.h"
#include "db/JetText.h"
#include "db/JetTypes.h"
#include "db/JetValue.h"
#include "db/RowPrefetch.h"
#include "db/SqlDialect.h"
#include "db/Views.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>

namespace DatabaseAccess::sqlitecopy {

using namespace DatabaseAccess::jet;
using sql::quoteIdentifier;

namespace {

// Lets a statement be finalized when an exception, such as WriteError or Stopped, leaves the
// function that holds it.
struct StatementCloser {
    void operator()(sqlite3_stmt *s) const noexcept { sqlite3_finalize(s); }
};
using StatementPtr = std::unique_ptr<sqlite3_stmt, StatementCloser>;

// Turns SQLite's error codes into WriteError, so callers need no checks of their own. It borrows
// the handle and does not close it.
class Writer {
public:
    explicit Writer(sqlite3 *db) : db_(db) {}

    void exec(const std::string &statement)
    {
        if (sqlite3_exec(db_, statement.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
            fail();
    }
    StatementPtr prepare(const std::string &statement)
    {
        sqlite3_stmt *s = nullptr;
        // On failure SQLite leaves s null, so nothing has to be finalized before fail() throws.
        if (sqlite3_prepare_v2(db_, statement.c_str(), int(statement.size()), &s, nullptr) != SQLITE_OK)
            fail();
        return StatementPtr(s);
    }
    // Runs an INSERT and resets it for the next row.
    void step(sqlite3_stmt *s)
    {
        if (sqlite3_step(s) != SQLITE_DONE)
            fail();
        // A reset alone keeps the bound values. Clearing them makes a parameter that is not bound
        // for the next row a null, not a repeat of the last row's value.
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
    }
    [[noreturn]] void fail() const { throw WriteError(std::string("Cannot write the SQLite database: ") + sqlite3_errmsg(db_)); }
    sqlite3 *db() const { return db_; }

private:
    sqlite3 *db_;
};

// The declared type of a column of that type: its affinity decides how SQLite keeps a value.
const char *declaredType(JetType t)
{
    // Callers test for an empty result and then declare the column without a type.
    switch (t) {
    case JetType::Boolean:
    case JetType::Byte:
    case JetType::Integer:
    case JetType::Long:
    case JetType::AutoLong:
    case JetType::LargeNumber: return "INTEGER";
    case JetType::Single:
    case JetType::Double: return "REAL";
    // No affinity: NUMERIC would turn a text of more than 15 digits into a rounded real.
    case JetType::Currency:
    case JetType::Decimal: return "";
    case JetType::DateTime:
    // SQLite gives this name NUMERIC affinity, but a text with dashes and colons does not read as
    // a number and so stays a text.
    case JetType::DateTimeExtended: return "DATETIME";
    case JetType::OleObject:
    case JetType::Binary: return "BLOB";
    default: return "TEXT";
    }
}

// The types whose single-field primary key can become the rowid. declaredType() must give exactly
// INTEGER for each of them: SQLite makes no rowid alias of any other type name. Boolean is left
// out although it is declared INTEGER too.
bool wholeNumberType(JetType t)
{
    return t == JetType::Byte || t == JetType::Integer || t == JetType::Long || t == JetType::AutoLong ||
           t == JetType::LargeNumber;
}

// An exact decimal text as INTEGER when whole, as REAL when the double reads back to the same
// text, else as the text itself.
Value decimalForm(std::string text)
{
    Value v;
    // The limit of 18 characters keeps strtoll() in range, since a 64-bit integer holds any number
    // of 18 digits but not every one of 19. A longer whole number goes on to the test for a real,
    // and an empty text becomes the integer 0.
    if (text.find_first_of(".eE") == std::string::npos && text.size() <= 18) {
        v.kind = Value::Integer;
        v.i = std::strtoll(text.c_str(), nullptr, 10);
        return v;
    }
    const double d = std::strtod(text.c_str(), nullptr);
    if (formatDouble(d) == text) {
        v.kind = Value::Real;
        v.r = d;
        return v;
    }
    v.kind = Value::Text;
    v.s = std::move(text);
    return v;
}

// "YYYY-MM-DD HH:MM:SS" from the engine's text of a date or an extended date, which leaves out a
// midnight time and (for a plain date) a day 0.
std::string fullDateText(std::string text)
{
    // 08:30:00 becomes 1899-12-30 08:30:00, and below, 2001-02-03 becomes 2001-02-03 00:00:00. The
    // two short forms are told apart by length, and the colon guards the first; anything else is
    // returned as it came.
    if (text.size() == 8 && text[2] == ':')
        return "1899-12-30 " + text;
    if (text.size() == 10)
        return text + " 00:00:00";
    return text;
}

// A value of the engine in its form in the copy: null, an integer, a real or a text (a binary
// value is null here: its bytes are bound apart).
Value copyForm(JetType t, Value v)
{
    switch (v.kind) {
    case Value::Null: break;
    case Value::Integer:
        // Any nonzero number, such as -1, becomes 1, which is what SQLite's own comparisons give
        // for true.
        if (t == JetType::Boolean)
            v.i = v.i != 0 ? 1 : 0;
        break;
    // The amount goes through its decimal text and not straight into a double, so decimalForm()
    // can still see whether a double would lose digits.
    case Value::Money: return decimalForm(formatCurrencyExact(v.i));
    case Value::Real:
        if (t == JetType::DateTime) {
            v.kind = Value::Text;
            v.s = isoDateTime(v.r);
        } else if (t == JetType::Single) {
            // Widening the float 0.1 directly would store 0.10000000149011612. Reading back the
            // text that formatSingle() gives stores the double nearest to that text.
            v.r = std::strtod(formatSingle(float(v.r)).c_str(), nullptr);
        } else if (t == JetType::Currency) {
            return decimalForm(formatCurrency(v.r));
        }
        break;
    case Value::Text:
        if (t == JetType::Decimal)
            return decimalForm(std::move(v.s));
        if (t == JetType::DateTimeExtended)
            v.s = fullDateText(std::move(v.s));
        break;
    case Value::Blob: v.kind = Value::Null; break;
    }
    return v;
}

// Binds a value in its copy form (copyForm()).
void bindForm(sqlite3_stmt *s, int i, const Value &v)
{
    switch (v.kind) {
    case Value::Integer: sqlite3_bind_int64(s, i, v.i); break;
    case Value::Real: sqlite3_bind_double(s, i, v.r); break;
    // SQLITE_TRANSIENT makes SQLite take its own copy, so the caller may reuse or free the text
    // before the row is inserted.
    case Value::Text: sqlite3_bind_text(s, i, v.s.data(), int(v.s.size()), SQLITE_TRANSIENT); break;
    default: sqlite3_bind_null(s, i); break;
    }
}

void bindText(sqlite3_stmt *s, int i, const std::string &text)
{
    sqlite3_bind_text(s, i, text.data(), int(text.size()), SQLITE_TRANSIENT);
}

void bindDecimal(sqlite3_stmt *s, int i, const std::string &text)
{
    bindForm(s, i, decimalForm(text));
}

void bindValue(sqlite3_stmt *s, int i, JetType t, const Value &v)
{
    bindForm(s, i, copyForm(t, v));
}

// What the translator can look up: the tables and queries copied so far. Names are matched with
// compareText() and the spelling of the copy is handed back in canonical. The pointer returned
// stays valid while more objects are added, as a std::map does not move its entries.
struct Catalog : accesssql::Catalog {
    std::map<std::string, std::vector<accesssql::Column>> objects; // by name as written

    const std::vector<accesssql::Column> *find(const std::string &name, std::string &canonical) const override
    {
        for (const auto &[n, columns] : objects)
            if (compareText(n, name) == 0) {
                canonical = n;
                return &columns;
            }
        return nullptr;
    }
};

// A column of the copy: the source table's column and its type.
struct OutColumn {
    // An index into the source table's columns. It can differ from the position in the copy,
    // because version history columns are left out there.
    int source;
    JetType type;
};

// The values of one row of the source in the copy's form (a binary value with its bytes).
void decodeRow(const JetTable &table, const RowRef &row, const std::vector<OutColumn> &columns,
               std::vector<FieldSpan> &fields, RowPrefetch::Cell *cells)
{
    // Fills one cell for each entry of columns, so cells must have at least that many. fields is
    // scratch space, passed in so that its memory is reused from row to row.
    table.crack(row, fields);
    const std::uint8_t *data = table.rowData(row);
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const Column &column = table.columns()[std::size_t(columns[i].source)];
        const FieldSpan &span = fields[std::size_t(columns[i].source)];
        RowPrefetch::Cell &cell = cells[i];
        Value v = decodeField(table, column, data, span);
        // Must be read before v is moved from on the next line. copyForm() turns a binary value
        // into a null, so this flag is then the only sign that there are bytes to fetch.
        cell.blob = v.kind == Value::Blob && !span.null;
        cell.value = copyForm(columns[i].type, std::move(v)); // formed here: on the decoding thread
        if (!cell.blob)
            continue;
        cell.bytes = columns[i].type == JetType::OleObject
                         ? table.longValue(data + span.start, span.length)
                         : std::string(reinterpret_cast<const char *>(data + span.start), span.length);
        data = table.rowData(row); // longValue reads other pages: the row's bytes are found again
    }
}

void bindRow(sqlite3_stmt *insert, const std::vector<OutColumn> &columns, const RowPrefetch::Cell *cells)
{
    for (std::size_t i = 0; i < columns.size(); ++i) {
        // SQLite counts parameters from 1.
        const int at = int(i) + 1;
        if (cells[i].blob)
            sqlite3_bind_blob64(insert, at, cells[i].bytes.data(), cells[i].bytes.size(), SQLITE_TRANSIENT);
        else
            bindForm(insert, at, cells[i].value);
    }
}

// Holds the state of one run and is used once. catalog_ grows with each object copied and feeds
// the translation of later queries, taken_ collects the names in use, names_ lists the tables that
// a foreign key may point to, and report_ gathers counts and notes.
class Copier {
public:
    Copier(TADOConnection &connection, sqlite3 *out, const Events &events)
        : connection_(connection), out_(out), events_(events), database_(DatabaseAccess::detail::engineOf(connection))
    {
    }

    Report run()
    {
        schema_ = schema::ReadSchema(connection_);
        const views::ViewSet &viewSet = DatabaseAccess::detail::viewsOf(connection_);
        // view() gives null past the last one, which ends the loop.
        for (std::size_t i = 0; viewSet.view(i); ++i)
            viewOrder_.push_back(viewSet.view(i));
        count_ = int(schema_.tables.size() + viewOrder_.size());

        out_.exec("PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; PRAGMA foreign_keys=OFF; BEGIN");
        // Filled before the first table is written, because a foreign key may point to a table
        // that comes later in the list.
        for (const schema::TableInfo &t : schema_.tables)
            if (t.error.empty())
                names_.insert(t.name);
        for (const schema::TableInfo &t : schema_.tables)
            copyTable(t);
        for (const views::ViewSet::View *v : viewOrder_)
            copyView(*v);
        for (const TLeftOutQuery &q : schema_.leftOut)
            note("The query \"" + q.Name + "\" is not copied: " + q.Reason + ".");
        out_.exec("COMMIT");
        checkForeignKeys();
        return report_;
    }

private:
    void note(std::string text) { report_.notes.push_back(std::move(text)); }

    // Both callbacks are optional. A stop is noticed only here, so long loops call this every 256
    // rows; the exception ends the run before COMMIT.
    void tick(const std::string &object, std::int64_t done, std::int64_t total)
    {
        if (events_.progress)
            events_.progress(object, index_, count_, done, total);
        if (events_.stopRequested && events_.stopRequested())
            throw Stopped();
    }

    // A name for a table or index of the copy that no other has: SQLite's names are one space.
    std::string freshName(const std::string &wanted)
    {
        std::string name = wanted;
        // insert() reports whether the folded name was new, and has then already registered it. If
        // Orders_row is taken, the loop tries Orders_row_2, then Orders_row_3.
        for (int n = 2; !taken_.insert(foldName(name)).second; ++n)
            name = wanted + "_" + std::to_string(n);
        return name;
    }
    // Folds the ASCII letters only, as SQLite does when it compares names.
    static std::string foldName(const std::string &name)
    {
        std::string folded = name;
        for (char &c : folded)
            if (c >= 'A' && c <= 'Z')
                c = char(c - 'A' + 'a');
        return folded;
    }

    static std::string nameList(const std::vector<std::string> &names)
    {
        std::string out;
        for (const std::string &n : names)
            out += (out.empty() ? "" : ", ") + quoteIdentifier(n);
        return out;
    }

    // Whether cols of table are its primary key or a unique index's columns, as SQLite needs the
    // columns a foreign key refers to.
    bool uniqueColumns(const std::string &table, std::vector<std::string> cols) const
    {
        for (const schema::TableInfo &t : schema_.tables) {
            if (t.name != table)
                continue;
            // Both lists are sorted, so the order of the fields does not matter: a unique index on
            // (a, b) serves a reference to (b, a). That is why cols is taken by value.
            std::sort(cols.begin(), cols.end());
            for (const schema::IndexInfo &i : t.indexes) {
                if (!i.unique)
                    continue;
                std::vector<std::string> key;
                for (const schema::IndexColumn &c : i.columns)
                    key.push_back(c.name);
                std::sort(key.begin(), key.end());
                if (key == cols)
                    return true;
            }
        }
        return false;
    }

    void copyTable(const schema::TableInfo &info)
    {
        // Raised before any return, so that a table that is skipped still counts and the progress
        // stays in step with count_.
        ++index_;
        if (!info.error.empty()) {
            note("The table \"" + info.name + "\" is not copied: " + info.error);
            return;
        }
        TableEntry *entry = nullptr;
        for (TableEntry &e : database_.tables())
            if (e.name == info.name)
                entry = &e;
        if (!entry)
            return;
        JetTable &table = database_.table(*entry);
        const std::vector<RowRef> &rows = database_.rows(*entry);
        taken_.insert(foldName(info.name));

        std::vector<OutColumn> columns;
        std::vector<int> complexColumns;
        std::string create = "CREATE TABLE " + quoteIdentifier(info.name) + " (";
        // Walks info.fields beside the source columns. A version history column is passed over
        // without moving it, so info.fields must have no entry for such a column; otherwise each
        // later column would get its neighbour's type note.
        std::size_t field = 0;
        bool rowidKey = false;
        for (std::size_t c = 0; c < table.columns().size(); ++c) {
            const Column &column = table.columns()[c];
            if (column.complexKind == ComplexKind::VersionHistory)
                continue;
            const JetType type = typeOfColumn(column).type;
            const schema::FieldInfo &f = info.fields[field++];
            std::string decl = quoteIdentifier(column.name);
            if (*declaredType(type))
                decl += std::string(" ") + declaredType(type);
            // The primary key of one whole-number field is the rowid itself.
            if (info.primaryKey.size() == 1 && info.primaryKey[0] == column.name && wholeNumberType(type)) {
                // Since the rowid is then the key, sqlite3_last_insert_rowid() returns the key
                // value, and the side tables can refer to it.
                decl += " PRIMARY KEY";
                rowidKey = true;
            }
            // SQLite keeps the text of CREATE TABLE, comments included, so the Access type can
            // still be read in the copy's schema.
            decl += " /* " + f.type + " */";
            create += (columns.empty() ? "" : ", ") + decl;
            columns.push_back({int(c), type});
            if (column.complex && (column.complexKind == ComplexKind::Values || column.complexKind == ComplexKind::Attachments))
                complexColumns.push_back(int(c));
        }
        if (!info.primaryKey.empty() && !rowidKey)
            create += ", PRIMARY KEY (" + nameList(info.primaryKey) + ")";
        for (const schema::RelationshipInfo &r : info.relationships) {
            // The list also holds relationships in which this table is the one referred to. Only
            // the referring side declares a foreign key.
            if (r.table != info.name)
                continue;
            const std::string what = "The relationship \"" + r.name + "\" of \"" + r.table + "\" to \"" + r.referencedTable + "\"";
            if (!r.enforced) {
                note(what + " is not a foreign key in the copy: Access does not enforce it.");
                continue;
            }
            // The target must be among the copied tables and unique on these fields. With a parent
            // key that is not unique SQLite reports a foreign key mismatch when the key is
            // checked.
            if (!names_.count(r.referencedTable) || !uniqueColumns(r.referencedTable, r.referencedColumns)) {
                note(what + " is not a foreign key in the copy: SQLite needs the fields it refers to to be unique.");
                continue;
            }
            create += ", FOREIGN KEY (" + nameList(r.columns) + ") REFERENCES " + quoteIdentifier(r.referencedTable) +
                      " (" + nameList(r.referencedColumns) + ")";
            // Deletion has one action only, so a cascade wins over setting null when both flags
            // are set.
            if (r.cascadeDeletes)
                create += " ON DELETE CASCADE";
            else if (r.cascadeNull)
                create += " ON DELETE SET NULL";
            if (r.cascadeUpdates)
                create += " ON UPDATE CASCADE";
        }
        out_.exec(create + ")");

        // One side table for a column that holds several values or attachments per row. Its rows
        // carry the rowid of the main row in "row".
        struct Child {
            int source;
            std::string table;
            StatementPtr insert;
        };
        std::vector<Child> children;
        for (const int c : complexColumns) {
            const Column &column = table.columns()[std::size_t(c)];
            Child child {c, freshName(info.name + "_" + column.name), {}};
            std::string sql = "CREATE TABLE " + quoteIdentifier(child.table) + " (\"row\" INTEGER NOT NULL";
            // A foreign key in SQLite must name a declared column, not the hidden rowid. Without a
            // whole-number key the column still holds the rowid, but with no constraint.
            if (rowidKey)
                sql += " REFERENCES " + quoteIdentifier(info.name) + " (" + quoteIdentifier(info.primaryKey[0]) + ")";
            if (column.complexKind == ComplexKind::Attachments) {
                sql += ", \"FileName\" TEXT, \"FileData\" BLOB)";
            } else {
                const ComplexField &complex = *column.complex;
                const Column &value = complex.flat().columns()[std::size_t(complex.valueColumns().front())];
                sql += std::string(", \"value\" ") + declaredType(typeOfColumn(value).type) + ")";
            }
            out_.exec(sql);
            // Finds the values of one main row without a scan of the whole side table.
            out_.exec("CREATE INDEX " + quoteIdentifier(freshName(child.table + "_row")) + " ON " +
                      quoteIdentifier(child.table) + " (\"row\")");
            child.insert = out_.prepare("INSERT INTO " + quoteIdentifier(child.table) + " VALUES (?, ?" +
                                        (column.complexKind == ComplexKind::Attachments ? ", ?)" : ")"));
            children.push_back(std::move(child));
        }

        std::string insertSql = "INSERT INTO " + quoteIdentifier(info.name) + " VALUES (";
        for (std::size_t i = 0; i < columns.size(); ++i)
            insertSql += i ? ", ?" : "?";
        const StatementPtr insert = out_.prepare(insertSql + ")");
        std::vector<FieldSpan> fields;
        const std::int64_t total = std::int64_t(rows.size());
        tick(info.name, 0, total);
        // The fast path decodes ahead on another thread. With side tables each row stays on this
        // thread, because the children are read through the shared database_ and need the rowid of
        // the main row just inserted.
        if (children.empty()) {
            insertPrefetched(info.name, table, rows, columns, insert.get());
        } else {
            std::vector<RowPrefetch::Cell> cells(columns.size());
            for (std::size_t r = 0; r < rows.size(); ++r) {
                if (r % 256 == 0 && r)
                    tick(info.name, std::int64_t(r), total);
                decodeRow(table, rows[r], columns, fields, cells.data());
                bindRow(insert.get(), columns, cells.data());
                out_.step(insert.get());
                // The rowid is taken right after the main insert and passed by value: the inserts
                // into the side tables change what SQLite reports as the last one.
                copyChildren(info.name, table, rows, r, children, sqlite3_last_insert_rowid(out_.db()));
            }
        }
        tick(info.name, total, total);

        // The indexes are built after the rows, which costs less than updating them at each
        // insert. The primary one is skipped, as the table's own key already covers it.
        for (const schema::IndexInfo &i : info.indexes) {
            if (i.primary)
                continue;
            std::string cols;
            for (const schema::IndexColumn &c : i.columns)
                cols += (cols.empty() ? "" : ", ") + quoteIdentifier(c.name) + (c.descending ? " DESC" : "");
            out_.exec(std::string("CREATE ") + (i.unique ? "UNIQUE " : "") + "INDEX " +
                      quoteIdentifier(freshName(info.name + "_" + i.name)) + " ON " + quoteIdentifier(info.name) + " (" +
                      cols + ")");
        }
        ++report_.tables;
        // From here on a query can refer to this table. The columns keep their Jet types, which
        // the translation and the comparison of rows work with.
        std::vector<accesssql::Column> &known = catalog_.objects[info.name];
        for (const auto &c : columns)
            known.push_back({table.columns()[std::size_t(c.source)].name, c.type});
    }

    // The rows of a table without complex fields, decoded on a second thread while they are
    // inserted here (RowPrefetch): the same values in the same order as one thread gives.
    void insertPrefetched(const std::string &name, const JetTable &table, const std::vector<RowRef> &rows,
                          const std::vector<OutColumn> &columns, sqlite3_stmt *insert)
    {
        const std::unique_ptr<JetTable> reader = table.newReader(); // the decoding thread's own
        // Used by the decoding thread alone. It and reader are declared before prefetch so that
        // they are destroyed after it, as the callback holds references to both.
        std::vector<FieldSpan> fields;
        RowPrefetch prefetch(rows.size(), columns.size(), [&](std::size_t r, RowPrefetch::Cell *cells) {
            decodeRow(*reader, rows[r], columns, fields, cells);
        });
        const std::int64_t total = std::int64_t(rows.size());
        for (std::size_t r = 0; r < rows.size(); ++r) {
            if (r % 256 == 0 && r) {
                const std::lock_guard engine(prefetch.engine()); // events may use the engine
                tick(name, std::int64_t(r), total);
            }
            // One next() for each row, in order, keeps the cells in step with r.
            bindRow(insert, columns, prefetch.next());
            out_.step(insert);
        }
    }

    template <class Children>
    void copyChildren(const std::string &tableName, JetTable &table, const std::vector<RowRef> &rows, std::size_t r,
                      Children &children, std::int64_t rowid)
    {
        std::vector<FieldSpan> fields, values;
        for (auto &child : children) {
            const Column &column = table.columns()[std::size_t(child.source)];
            if (column.complexKind == ComplexKind::Attachments) {
                // Attachments are looked up by the position of the row, so r must be the index in
                // the list that database_.rows() gave for this table.
                for (const auto &[name, bytes] : database_.attachments(tableName, column.name, r)) {
                    sqlite3_bind_int64(child.insert.get(), 1, rowid);
                    bindText(child.insert.get(), 2, name);
                    sqlite3_bind_blob64(child.insert.get(), 3, bytes.data(), bytes.size(), SQLITE_TRANSIENT);
                    out_.step(child.insert.get());
                }
                continue;
            }
            table.crack(rows[r], fields);
            const FieldSpan &span = fields[std::size_t(child.source)];
            // The field holds a 4-byte key to the values and not the values themselves. A null or
            // shorter field has no key, and the row gets no entries in the side table.
            if (span.null || span.length < 4)
                continue;
            const std::int32_t key = std::int32_t(u32(table.rowData(rows[r]) + span.start));
            const ComplexField &complex = *column.complex;
            const JetTable &flat = complex.flat();
            const Column &valueColumn = flat.columns()[std::size_t(complex.valueColumns().front())];
            // Each row of the flat table under this key becomes one row of the side table, so a
            // field with three values gives three rows with the same rowid.
            for (const RowRef &row : complex.rowsOf(key)) {
                flat.crack(row, values);
                const Value v = decodeField(flat, valueColumn, flat.rowData(row),
                                            values[std::size_t(complex.valueColumns().front())]);
                sqlite3_bind_int64(child.insert.get(), 1, rowid);
                bindValue(child.insert.get(), 2, typeOfColumn(valueColumn).type, v);
                out_.step(child.insert.get());
            }
        }
    }

    // Tries the query as a view in three steps: translate, create, compare. The first step that
    // fails sets reason, and the rows are then stored as a table under the same name. Stopped and
    // WriteError are not caught here and end the run.
    void copyView(const views::ViewSet::View &view)
    {
        ++index_;
        tick(view.name, 0, 0);
        taken_.insert(foldName(view.name));
        std::string reason;
        try {
            const accesssql::Translation t = accesssql::translate(view.accessSql, catalog_, accesssql::Dialect::PlainSqlite);
            char *error = nullptr;
            const std::string create = "CREATE VIEW " + quoteIdentifier(view.name) + " AS " + t.sql;
            if (sqlite3_exec(out_.db(), create.c_str(), nullptr, nullptr, &error) == SQLITE_OK) {
                // SQLite resolves a view's names only when it is read: one it cannot run is
                // found here, in the plain SQLite it will be read with.
                sqlite3_stmt *check = nullptr;
                const std::string select = "SELECT * FROM " + quoteIdentifier(view.name);
                const int rc = sqlite3_prepare_v2(out_.db(), select.c_str(), -1, &check, nullptr);
                sqlite3_finalize(check);
                if (rc == SQLITE_OK) {
                    reason = sameRows(view);
                    if (reason.empty()) {
                        // Registered only once the view is accepted, so that later queries can
                        // build on it. viewAsTable() does the same on the other path.
                        catalog_.objects[view.name] = view.columns;
                        ++report_.views;
                        return;
                    }
                } else {
                    // The message must be taken before DROP VIEW runs, which would replace it.
                    reason = std::string("SQLite cannot run its SQL (") + sqlite3_errmsg(out_.db()) + ")";
                }
                // Frees the name, which viewAsTable() uses again for its table.
                out_.exec("DROP VIEW " + quoteIdentifier(view.name));
            } else {
                reason = std::string("SQLite cannot run its SQL (") + (error ? error : "") + ")";
            }
            // Filled only when sqlite3_exec() fails, so the early return above has nothing to
            // free; sqlite3_free() accepts null.
            sqlite3_free(error);
        } catch (const accesssql::Unsupported &e) {
            reason = e.what();
        }
        viewAsTable(view);
        note("The query \"" + view.name + "\" is a table of its rows in the copy, not a view: " + reason + ".");
    }

    // A value as both sides compare it: numbers to twelve digits (a sum may add its terms in
    // another order), texts and dates as the copy's texts.
    static std::string numberToken(double d)
    {
        char buf[40];
        // 0.1 + 0.2 is 0.30000000000000004 as a double and gives #0.3, the same as 0.3. The test
        // for zero turns -0 into 0, which would otherwise print with its sign.
        std::snprintf(buf, sizeof buf, "#%.12g", d == 0 ? 0.0 : d);
        return buf;
    }
    static bool numeric(JetType t)
    {
        // Works by exclusion, so the binary types count as numeric too. textToken() still keeps
        // their text as a text unless the whole of it reads as a number.
        return t != JetType::Text && t != JetType::Memo && t != JetType::Guid && t != JetType::DateTime &&
               t != JetType::DateTimeExtended && t != JetType::MultiValue && t != JetType::Attachment &&
               t != JetType::Variant && t != JetType::Null;
    }
    static std::string textToken(const std::string &text, JetType t)
    {
        if (numeric(t)) {
            // The decimal text 12.50 gives #12.5 and so equals the real 12.5 on the other side,
            // while in a text column it stays '12.50. The leading mark keeps a number and a text
            // of the same characters apart.
            char *end = nullptr;
            const double d = std::strtod(text.c_str(), &end);
            if (end && *end == 0 && !text.empty())
                return numberToken(d);
        }
        return "'" + text;
    }

    // The rows of one side as a multiset, in constant memory however many there are: their
    // count and two sums of hashes, which do not depend on the order of the rows.
    struct RowSet {
        std::int64_t count = 0;
        std::uint64_t sum = 0, squares = 0;
        void add(const std::string &row)
        {
            std::uint64_t h = 14695981039346656037ull; // FNV-1a
            for (const char c : row)
                h = (h ^ std::uint8_t(c)) * 1099511628211ull;
            ++count;
            // Sums modulo 2^64 come out the same in any order and still count duplicates, which an
            // exclusive or would cancel in pairs. The second sum mixes each hash with itself, so
            // two different sets would have to agree in both. A match is thus overwhelmingly
            // likely to be right, but not a proof.
            sum += h;
            squares += h * (h | 1) + (h >> 29);
        }
        bool operator==(const RowSet &) const = default;
    };

    // Empty when the view read in plain SQLite gives the rows the engine gives (in any order: its
    // text comparisons are SQLite's), else why not.
    std::string sameRows(const views::ViewSet::View &view)
    {
        // mine holds the rows as the engine gives them, theirs those of the new view. Both loops
        // must build a row's text by the same rules, so a change to one needs the same change in
        // the other.
        RowSet mine, theirs;
        TADOQuery query(connection_);
        query.SQL = SelectAll(view.name);
        query.Open();
        for (; !query.AtEnd(); query.NextRow()) {
            std::string row;
            for (int i = 0; i < query.FieldCount() && std::size_t(i) < view.columns.size(); ++i) {
                const JetType type = view.columns[std::size_t(i)].type;
                const TValue v = query.FieldValue(i);
                // Each value begins with the separator 0x1F, so the values ab, c and a, bc give
                // different rows. A null is a bare N, which no text can equal because texts carry
                // a leading quote.
                if (std::holds_alternative<std::monostate>(v))
                    row += "\x1fN";
                else if (const auto *n = std::get_if<std::int64_t>(&v))
                    row += "\x1f" + numberToken(type == JetType::Boolean ? (*n != 0) : double(*n));
                else if (const auto *r = std::get_if<double>(&v))
                    row += "\x1f" + (type == JetType::DateTime ? "'" + isoDateTime(*r) : numberToken(*r));
                else
                    row += "\x1f" + textToken(type == JetType::DateTimeExtended ? fullDateText(std::get<std::string>(v))
                                                                               : std::get<std::string>(v),
                                               type);
            }
            mine.add(row);
            if (mine.count % 256 == 0)
                tick(view.name, mine.count, 0);
        }
        query.Close();
        // The view is read through the connection that wrote the tables, which sees their rows
        // although the transaction is still open.
        const StatementPtr select = out_.prepare("SELECT * FROM " + quoteIdentifier(view.name));
        const int n = sqlite3_column_count(select.get());
        int rc;
        while ((rc = sqlite3_step(select.get())) == SQLITE_ROW) {
            std::string row;
            for (int i = 0; i < n && std::size_t(i) < view.columns.size(); ++i) {
                const JetType type = view.columns[std::size_t(i)].type;
                // Goes by the kind of the value and not by the column's type, as SQLite lets one
                // column hold values of different kinds.
                switch (sqlite3_column_type(select.get(), i)) {
                case SQLITE_NULL: row += "\x1fN"; break;
                case SQLITE_INTEGER:
                case SQLITE_FLOAT: row += "\x1f" + numberToken(sqlite3_column_double(select.get(), i)); break;
                // Only the number of bytes goes into the text, so the contents of binary values
                // are not compared.
                case SQLITE_BLOB: row += "\x1f'" + jet::blobText(sqlite3_column_bytes(select.get(), i)); break;
                default: {
                    const auto *t = reinterpret_cast<const char *>(sqlite3_column_text(select.get(), i));
                    row += "\x1f" + textToken(t ? t : "", type);
                }
                }
            }
            theirs.add(row);
            if (theirs.count % 256 == 0)
                tick(view.name, theirs.count, 0);
        }
        // An error that shows up only while rows are computed is returned as a reason and not
        // thrown, so the query still ends up as a table.
        if (rc != SQLITE_DONE)
            return std::string("SQLite cannot run its SQL (") + sqlite3_errmsg(out_.db()) + ")";
        // Tested first because a difference in count gives the reader of the note a clearer reason
        // than the hashes can.
        if (mine.count != theirs.count)
            return "in plain SQLite its SQL gives " + std::to_string(theirs.count) + " rows, not " +
                   std::to_string(mine.count);
        if (!(mine == theirs))
            return "in plain SQLite its SQL gives other values (SQLite computes and compares differently from Access)";
        return {};
    }

    // Stores the rows that the engine computes, with the view's column names and types but no key
    // or index. The binding below follows the rules of copyForm() for values that come from a
    // query and not from a page.
    void viewAsTable(const views::ViewSet::View &view)
    {
        std::string create = "CREATE TABLE " + quoteIdentifier(view.name) + " (";
        std::string insertSql = "INSERT INTO " + quoteIdentifier(view.name) + " VALUES (";
        for (std::size_t i = 0; i < view.columns.size(); ++i) {
            const accesssql::Column &c = view.columns[i];
            create += (i ? ", " : "") + quoteIdentifier(c.name);
            if (*declaredType(c.type))
                create += std::string(" ") + declaredType(c.type);
            insertSql += i ? ", ?" : "?";
        }
        out_.exec(create + ")");
        const StatementPtr insert = out_.prepare(insertSql + ")");
        TADOQuery query(connection_);
        query.SQL = SelectAll(view.name);
        query.Open();
        std::int64_t done = 0;
        for (; !query.AtEnd(); query.NextRow()) {
            if (++done % 256 == 0)
                tick(view.name, done, 0);
            for (int i = 0; i < query.FieldCount() && std::size_t(i) < view.columns.size(); ++i) {
                const JetType type = view.columns[std::size_t(i)].type;
                const TValue v = query.FieldValue(i);
                if (std::holds_alternative<std::monostate>(v)) {
                    sqlite3_bind_null(insert.get(), i + 1);
                } else if (const auto *n = std::get_if<std::int64_t>(&v)) {
                    sqlite3_bind_int64(insert.get(), i + 1, type == JetType::Boolean ? (*n != 0) : *n);
                } else if (const auto *r = std::get_if<double>(&v)) {
                    // A date is stored as text. Currency and Single go through the field's text
                    // and decimalForm(), so that the noise digits of a widened float or a rounded
                    // amount are not stored.
                    if (type == JetType::DateTime)
                        bindText(insert.get(), i + 1, isoDateTime(*r));
                    else if (type == JetType::Currency || type == JetType::Single)
                        bindDecimal(insert.get(), i + 1, query.FieldText(i));
                    else
                        sqlite3_bind_double(insert.get(), i + 1, *r);
                } else {
                    const std::string &s = std::get<std::string>(v);
                    // An exact number arrives here as text, and bindDecimal() makes it an integer
                    // or a real where nothing is lost.
                    if (type == JetType::Decimal || type == JetType::Currency)
                        bindDecimal(insert.get(), i + 1, s);
                    else if (type == JetType::DateTimeExtended)
                        bindText(insert.get(), i + 1, fullDateText(s));
                    else
                        bindText(insert.get(), i + 1, s);
                }
            }
            out_.step(insert.get());
        }
        query.Close();
        // A later query may read this one, and for the translator it makes no difference that it
        // is a table now.
        catalog_.objects[view.name] = view.columns;
        ++report_.viewsAsTables;
    }

    // Rows that break an enforced relationship in the file are kept; each relationship broken is
    // reported with the number of its rows.
    void checkForeignKeys()
    {
        const StatementPtr check = out_.prepare("PRAGMA foreign_key_check");
        std::map<std::pair<std::string, std::string>, std::int64_t> broken;
        int rc;
        while ((rc = sqlite3_step(check.get())) == SQLITE_ROW) {
            auto column = [&](int i) {
                const auto *t = reinterpret_cast<const char *>(sqlite3_column_text(check.get(), i));
                return std::string(t ? t : "");
            };
            // Counted by pair of tables, so two foreign keys between the same two tables share one
            // note.
            ++broken[{column(0), column(2)}];
        }
        if (rc != SQLITE_DONE)
            out_.fail();
        for (const auto &[tables, n] : broken)
            note(std::to_string(n) + (n == 1 ? " row of \"" : " rows of \"") + tables.first + "\" " +
                 (n == 1 ? "refers" : "refer") + " to no row of \"" + tables.second +
                 "\" (kept as they are in the file).");
    }

    TADOConnection &connection_;
    Writer out_;
    // A reference, so the caller's object must outlive the run; copyDatabase() meets this by
    // finishing the run before it returns.
    const Events &events_;
    JetDatabase &database_;
    schema::SchemaInfo schema_;
    std::vector<const views::ViewSet::View *> viewOrder_;
    std::set<std::string> names_; // the tables copied
    std::set<std::string> taken_; // names used in the copy, folded
    Catalog catalog_;
    Report report_;
    // Starts at -1 because each object raises it before its first tick(), which gives the first
    // one the index 0.
    int index_ = -1, count_ = 0;
};

} // namespace

// The one form of a plain date in the copy. copyForm(), sameRows() and viewAsTable() all use it,
// so a date read from a table and one computed by a query compare as equal texts.
std::string isoDateTime(double chrono)
{
    return formatDateFull(chrono);
}

// out stays open and remains the caller's. WriteError and Stopped pass through to the caller.
Report copyDatabase(TADOConnection &connection, sqlite3 *out, const Events &events)
{
    return Copier(connection, out, events).run();
}

} // namespace DatabaseAccess::sqlitecopy
