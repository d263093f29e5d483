#include "db/DatabaseAccess.h"

#include "db/ConnectionParts.h"
#include "db/ConnectionString.h"
#include "db/JetDatabase.h"
#include "db/JetText.h"
#include "db/JetValue.h"
#include "db/JetVirtualTable.h"
#include "db/SqlDialect.h"
#include "db/TableCursor.h"
#include "db/Views.h"

#include <algorithm>
#include <openssl/crypto.h>
#include <optional>
#include <set>
#include <sqlite3.h>

namespace DatabaseAccess {

namespace {

struct SqliteCloser {
    void operator()(sqlite3 *db) const { sqlite3_close_v2(db); }
};
struct StatementFinalizer {
    void operator()(sqlite3_stmt *stmt) const { sqlite3_finalize(stmt); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

// Past this many rows, SkipRows runs the statement again from the target row rather than
// stepping: SQLite skips an OFFSET without computing the skipped rows' values.
constexpr std::int64_t kStepLimit = 8;

// Statements may only read: SQLite's own read-only check lets ATTACH through, which would
// create files, so every action but reading is refused outright.
int onlyReading(void *, int action, const char *, const char *, const char *, const char *)
{
    switch (action) {
    case SQLITE_SELECT:
    case SQLITE_READ:
    case SQLITE_FUNCTION:
    case SQLITE_RECURSIVE: return SQLITE_OK;
    default: return SQLITE_DENY;
    }
}

// How many of SQLite's virtual-machine steps pass between two calls of its progress handler.
constexpr int kProgressSteps = 4096;

int onSqliteProgress(void *progress)
{
    return static_cast<jet::Progress *>(progress)->pulse() ? 0 : 1;
}

} // namespace

struct TADOConnection::Impl {
    TADOConnection &owner;
    std::unique_ptr<jet::JetDatabase> database;
    std::unique_ptr<views::ViewSet> views; // outlives sqlite, whose view tables point into it
    std::unique_ptr<sqlite3, SqliteCloser> sqlite;
    std::set<TADOQuery::Impl *> queries;
    // Interrupt was called during the engine call now running.
    bool interrupted = false;

    explicit Impl(TADOConnection &o) : owner(o) {}
    void open();
    void close();
    // An engine call begins: an interruption asked for before it is not its own.
    void beginCall()
    {
        interrupted = false;
        if (database)
            database->progress.clearStop();
    }
    sqlite3 *db() const { return sqlite.get(); }
    // The error SQLite reports last, as the engine threw it when it came from the engine.
    [[noreturn]] void failStatement() const;
};

struct TADOQuery::Impl {
    TADOConnection::Impl *connection = nullptr; // null once the connection is gone
    Statement stmt;
    // A whole table in storage order is read without stepping stmt (which still names the
    // fields): the same rows and values, without SQLite's steps and copies.
    std::unique_ptr<jet::TableCursor> cursor;
    // FieldContains' last search text, and where it can be found among numbers.
    std::optional<std::pair<std::string, jet::NeedleReach>> needle;
    std::string source; // the statement as given, in the Jet dialect
    std::string translated;
    std::vector<TValue> parameters;
    std::vector<TField> fields;
    std::vector<const jet::TypeInfo *> types; // of the fields, by their declared types
    bool active = false;
    bool atEnd = true;
    std::int64_t position = 0; // of the current row, from 0
    std::int64_t recordCount = -1;

    void open(const std::string &jetSql, const std::vector<TValue> &params);
    jet::TableEntry *wholeTable() const;
    jet::Value cursorValue(int index) const { return cursor->value(std::size_t(index)); }
    Statement prepare(const std::string &sql, std::int64_t offset = -1) const;
    void step();
    void close();
    void requireRow() const;
    [[noreturn]] void fail(const char *what) const;
};

// ---- TADOConnection --------------------------------------------------------------------------

TADOConnection::TADOConnection() : d(std::make_unique<Impl>(*this)) {}

TADOConnection::~TADOConnection()
{
    d->close();
    for (TADOQuery::Impl *q : d->queries)
        q->connection = nullptr;
}

TADOConnection::Impl &TADOConnection::impl() { return *d; }

void TADOConnection::Impl::open()
{
    if (database)
        return;
    ConnectionSettings settings = ReadConnectionString(owner.ConnectionString);
    // The engine's copy of the password goes once the file is open (or refused): an encrypted
    // file's pages need only the key derived from it.
    struct Wipe {
        std::string &s;
        ~Wipe() { OPENSSL_cleanse(s.data(), s.size()); }
    } wipe {settings.password};
    auto db = std::make_unique<jet::JetDatabase>(settings.dataSource, settings.password);
    db->progress.setHandler(&owner.OnProgress);

    sqlite3 *raw = nullptr;
    // A connection and its queries are used from one thread at a time: SQLite's own locking of
    // every call would cost a tenth of a full read.
    const int rc = sqlite3_open_v2(":memory:", &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_MEMORY | SQLITE_OPEN_NOMUTEX,
                                   nullptr);
    std::unique_ptr<sqlite3, SqliteCloser> handle(raw);
    if (rc != SQLITE_OK)
        throw EDatabaseError("Cannot start the statement engine.");
    jet::registerEngine(handle.get(), *db);
    jet::createTables(handle.get(), *db);
    auto viewSet = std::make_unique<views::ViewSet>();
    viewSet->registerAll(handle.get(), *db);
    sqlite3_db_config(handle.get(), SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_set_authorizer(handle.get(), onlyReading, nullptr);
    // SQLite's own long loops (a join, a sort of a view's rows) report progress and stop when
    // interrupted, as the engine's loops do through the same Progress.
    sqlite3_progress_handler(handle.get(), kProgressSteps, onSqliteProgress, &db->progress);
    database = std::move(db);
    views = std::move(viewSet);
    sqlite = std::move(handle);
}

void TADOConnection::Impl::close()
{
    // Statements hold the tables, which hold the file: they go first.
    for (TADOQuery::Impl *q : queries)
        q->close();
    sqlite.reset();
    views.reset();
    database.reset();
}

void TADOConnection::Impl::failStatement() const
{
    if (interrupted)
        throw EDatabaseError(jet::Progress::kStoppedMessage);
    const char *message = sqlite3_errmsg(db());
    if (std::optional<EDatabaseError> kept = database->takeError(message))
        throw *kept;
    throw EDatabaseError(message);
}

void TADOConnection::Open() { d->open(); }
void TADOConnection::Close() { d->close(); }
bool TADOConnection::Connected() const { return d->database != nullptr; }

void TADOConnection::SetConnected(bool value)
{
    if (value)
        Open();
    else
        Close();
}

void TADOConnection::ListTables(std::vector<std::string> &list)
{
    list.clear();
    Open();
    for (const jet::TableEntry &t : d->database->tables())
        list.push_back(t.name);
    list.insert(list.end(), d->views->names().begin(), d->views->names().end());
    std::stable_sort(list.begin(), list.end(),
                     [](const std::string &a, const std::string &b) { return jet::compareText(a, b) < 0; });
}

void TADOConnection::ListViews(std::vector<std::string> &list)
{
    list.clear();
    Open();
    list = d->views->names();
    std::stable_sort(list.begin(), list.end(),
                     [](const std::string &a, const std::string &b) { return jet::compareText(a, b) < 0; });
}

void TADOConnection::Interrupt()
{
    d->interrupted = true;
    if (d->database)
        d->database->progress.requestStop();
}

void TADOConnection::ListLeftOutQueries(std::vector<TLeftOutQuery> &list)
{
    list.clear();
    Open();
    for (const views::LeftOut &q : d->views->leftOut())
        list.push_back({q.name, q.reason});
}

// ---- TADOQuery -------------------------------------------------------------------------------

TADOQuery::TADOQuery(TADOConnection &connection) : connection_(connection), d(std::make_unique<Impl>())
{
    d->connection = &connection.impl();
    d->connection->queries.insert(d.get());
}

TADOQuery::~TADOQuery()
{
    d->close();
    if (d->connection)
        d->connection->queries.erase(d.get());
}

void TADOQuery::Impl::fail(const char *what) const
{
    throw EDatabaseError(std::string(what));
}

Statement TADOQuery::Impl::prepare(const std::string &sql, std::int64_t offset) const
{
    sqlite3 *db = connection->db();
    sqlite3_stmt *raw = nullptr;
    const char *tail = nullptr;
    const int rc = sqlite3_prepare_v2(db, sql.c_str(), int(sql.size()), &raw, &tail);
    Statement stmt(raw);
    if (rc != SQLITE_OK)
        connection->failStatement();
    if (!stmt)
        throw EDatabaseError("The statement is empty.");
    if (!sqlite3_stmt_readonly(stmt.get()))
        throw EDatabaseError("Only statements that read the database can be run.");
    const int expected = sqlite3_bind_parameter_count(stmt.get()) - (offset >= 0 ? 1 : 0);
    if (expected != int(parameters.size()))
        throw EDatabaseError("The statement takes " + std::to_string(expected) + " parameter(s), " +
                             std::to_string(parameters.size()) + " given.");
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        const int at = int(i) + 1;
        const TValue &v = parameters[i];
        if (const auto *n = std::get_if<std::int64_t>(&v))
            sqlite3_bind_int64(stmt.get(), at, *n);
        else if (const auto *r = std::get_if<double>(&v))
            sqlite3_bind_double(stmt.get(), at, *r);
        else if (const auto *s = std::get_if<std::string>(&v))
            sqlite3_bind_text64(stmt.get(), at, s->data(), s->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        else
            sqlite3_bind_null(stmt.get(), at);
    }
    if (offset >= 0)
        sqlite3_bind_int64(stmt.get(), int(parameters.size()) + 1, offset);
    return stmt;
}

void TADOQuery::Impl::step()
{
    if (cursor) {
        atEnd = cursor->atEnd();
        return;
    }
    const int rc = sqlite3_step(stmt.get());
    if (rc == SQLITE_ROW) {
        atEnd = false;
    } else if (rc == SQLITE_DONE) {
        atEnd = true;
    } else {
        atEnd = true;
        connection->failStatement();
    }
}

void TADOQuery::Impl::close()
{
    cursor.reset();
    stmt.reset();
    active = false;
    atEnd = true;
    position = 0;
    recordCount = -1;
    fields.clear();
    types.clear();
}

void TADOQuery::Impl::requireRow() const
{
    if (!active)
        fail("The query is not open.");
    if (atEnd)
        fail("There is no current row (the end of the result has been reached).");
}

void TADOQuery::Open()
{
    d->close();
    if (!d->connection)
        throw EDatabaseError("The query's connection no longer exists.");
    d->connection->open();
    d->connection->beginCall();
    try {
        d->open(SQL, Parameters);
    } catch (...) {
        d->close(); // a query that failed to open is closed, not half open
        throw;
    }
}

void TADOQuery::Impl::open(const std::string &jetSql, const std::vector<TValue> &params)
{
    source = jetSql;
    translated = sql::translate(jetSql);
    parameters = params;
    stmt = prepare(translated);
    const int n = sqlite3_column_count(stmt.get());
    for (int i = 0; i < n; ++i) {
        const char *name = sqlite3_column_name(stmt.get(), i);
        const char *declared = sqlite3_column_decltype(stmt.get(), i);
        const jet::TypeInfo &type = jet::typeOfDeclared(declared ? declared : "");
        fields.push_back(TField {name ? name : "", type.field});
        types.push_back(&type);
    }
    if (jet::TableEntry *entry = wholeTable())
        cursor = std::make_unique<jet::TableCursor>(*connection->database, *entry);
    active = true;
    step();
}

// The table a statement reads whole, unordered and unfiltered (SelectAll), when it is one whose
// definition can be read; null for any other statement.
jet::TableEntry *TADOQuery::Impl::wholeTable() const
{
    if (!parameters.empty() || source.rfind("SELECT * FROM [", 0) != 0)
        return nullptr;
    for (jet::TableEntry &entry : connection->database->tables())
        if (!entry.error && source == SelectAll(entry.name))
            return &entry;
    return nullptr;
}

void TADOQuery::Close() { d->close(); }
bool TADOQuery::Active() const { return d->active; }
int TADOQuery::FieldCount() const { return int(d->fields.size()); }

const TField &TADOQuery::Fields(int index) const
{
    if (index < 0 || index >= int(d->fields.size()))
        throw EDatabaseError("Field index " + std::to_string(index) + " is out of range.");
    return d->fields[std::size_t(index)];
}

bool SameName(const std::string &a, const std::string &b)
{
    return jet::compareText(a, b) == 0;
}

int TADOQuery::FieldIndex(const std::string &name) const
{
    for (std::size_t i = 0; i < d->fields.size(); ++i)
        if (SameName(d->fields[i].FieldName, name))
            return int(i);
    return -1;
}

std::string TADOQuery::FieldText(const std::string &name) const
{
    const int i = FieldIndex(name);
    if (i < 0)
        throw EDatabaseError("The result has no field named \"" + name + "\".");
    return FieldText(i);
}

std::string TADOQuery::FieldText(int index) const
{
    std::string scratch;
    const std::string_view text = FieldText(index, scratch);
    return text.data() == scratch.data() ? std::move(scratch) : std::string(text);
}

std::string_view TADOQuery::FieldText(int index, std::string &scratch) const
{
    Fields(index);
    d->requireRow();
    const jet::TypeInfo &type = *d->types[std::size_t(index)];
    if (d->cursor) {
        jet::Value v = d->cursorValue(index);
        switch (v.kind) {
        case jet::Value::Null: return {};
        case jet::Value::Integer:
        case jet::Value::Real: scratch = jet::textForm(type, v.kind, v.i, v.r, {}); break;
        case jet::Value::Blob: scratch = jet::blobText(v.i); break;
        default: scratch = std::move(v.s); break; // statementValue() leaves no currency
        }
        return scratch;
    }
    sqlite3_stmt *s = d->stmt.get();
    switch (sqlite3_column_type(s, index)) {
    case SQLITE_NULL: return {};
    case SQLITE_INTEGER: scratch = jet::textForm(type, jet::Value::Integer, sqlite3_column_int64(s, index), 0, {}); break;
    case SQLITE_FLOAT: scratch = jet::textForm(type, jet::Value::Real, 0, sqlite3_column_double(s, index), {}); break;
    case SQLITE_BLOB: scratch = jet::blobText(sqlite3_column_bytes(s, index)); break;
    default: {
        const char *text = reinterpret_cast<const char *>(sqlite3_column_text(s, index));
        return text ? std::string_view(text, std::size_t(sqlite3_column_bytes(s, index))) : std::string_view();
    }
    }
    return scratch;
}

TValue TADOQuery::FieldValue(int index) const
{
    Fields(index);
    d->requireRow();
    if (d->cursor) {
        jet::Value v = d->cursorValue(index);
        switch (v.kind) {
        case jet::Value::Null: return {};
        case jet::Value::Integer: return v.i;
        case jet::Value::Real: return v.r;
        case jet::Value::Blob: return jet::blobText(v.i);
        default: return std::move(v.s);
        }
    }
    sqlite3_stmt *s = d->stmt.get();
    switch (sqlite3_column_type(s, index)) {
    case SQLITE_NULL: return {};
    case SQLITE_INTEGER: return std::int64_t(sqlite3_column_int64(s, index));
    case SQLITE_FLOAT: return sqlite3_column_double(s, index);
    case SQLITE_BLOB: return jet::blobText(sqlite3_column_bytes(s, index));
    default: return FieldText(index);
    }
}

bool TADOQuery::ReadsWholeTable() const { return d->cursor != nullptr; }

bool TADOQuery::FieldContains(int index, const std::string &text)
{
    Fields(index);
    d->requireRow();
    if (!d->cursor)
        throw EDatabaseError("Only a query that reads a whole table can test its fields for a text.");
    if (!d->needle || d->needle->first != text)
        d->needle.emplace(text, jet::reachOf(text));
    return d->cursor->holds(std::size_t(index), text, d->needle->second);
}

std::vector<TAttachment> TADOQuery::FieldAttachments(int index)
{
    const TField &field = Fields(index);
    d->requireRow();
    if (field.DataType != ftAttachment)
        throw EDatabaseError("The field \"" + field.FieldName + "\" holds no attachments.");
    // The row is found again by its rowid (its place among the table's rows), read by the same
    // statement with the same parameters at the same position: the same row.
    sqlite3_stmt *s = d->stmt.get();
    const char *table = sqlite3_column_table_name(s, index);
    const char *column = sqlite3_column_origin_name(s, index);
    const std::string rowIds = sql::rowIdStatement(d->source);
    const auto &tables = d->connection->database->tables();
    const bool ofTable = table && std::any_of(tables.begin(), tables.end(), [&](const jet::TableEntry &t) { return t.name == table; });
    if (!ofTable || !column || rowIds.empty())
        throw EDatabaseError("The files of the field \"" + field.FieldName + "\" can be read from its table only.");
    Statement find = d->prepare(rowIds + " LIMIT 1 OFFSET ?", d->position);
    if (sqlite3_step(find.get()) != SQLITE_ROW)
        d->connection->failStatement();
    const std::int64_t rowId = sqlite3_column_int64(find.get(), 0);
    std::vector<TAttachment> files;
    for (auto &[name, data] : d->connection->database->attachments(table, column, std::size_t(rowId)))
        files.push_back({std::move(name), std::move(data)});
    return files;
}

std::int64_t TADOQuery::RecordCount()
{
    if (!d->active)
        d->fail("The query is not open.");
    if (d->recordCount < 0) {
        d->connection->beginCall();
        // Counting through SQLite reads no field the statement does not need to decide on.
        Statement count = d->prepare(sql::countStatement(d->source));
        const int rc = sqlite3_step(count.get());
        if (rc != SQLITE_ROW)
            d->connection->failStatement();
        d->recordCount = sqlite3_column_int64(count.get(), 0);
    }
    return d->recordCount;
}

bool TADOQuery::AtEnd() const { return !d->active || d->atEnd; }

void TADOQuery::NextRow()
{
    if (!d->active || d->atEnd)
        return;
    if (d->connection)
        d->connection->beginCall();
    if (d->cursor)
        d->cursor->next();
    d->step();
    ++d->position;
}

void TADOQuery::SkipRows(std::int64_t n)
{
    if (n <= 0 || !d->active || d->atEnd)
        return;
    if (d->connection)
        d->connection->beginCall();
    if (n <= kStepLimit) {
        for (std::int64_t i = 0; i < n && !d->atEnd; ++i)
            NextRow();
        return;
    }
    const std::int64_t target = d->position + n;
    if (d->cursor) {
        d->cursor->skip(n);
        d->position = target;
        d->step();
        return;
    }
    d->stmt = d->prepare(d->translated + " LIMIT -1 OFFSET ?", target);
    d->position = target;
    d->step();
}

} // namespace DatabaseAccess

namespace DatabaseAccess::detail {

jet::JetDatabase &engineOf(TADOConnection &connection)
{
    connection.Open();
    return *connection.impl().database;
}

const views::ViewSet &viewsOf(TADOConnection &connection)
{
    connection.Open();
    return *connection.impl().views;
}

sqlite3 *statementEngineOf(TADOConnection &connection)
{
    connection.Open();
    return connection.impl().db();
}

} // namespace DatabaseAccess::detail
