/*
 * Serves saved queries as SQLite virtual tables and registers them. Registrar picks the queries
 * that can be views, translates and checks each after the ones it reads, stores it in the ViewSet
 * and creates a table whose argument is the view's index there. xConnect finds the view by that
 * index, and a cursor runs its SQL on the same connection, gathering the rows on the way. A scan
 * that reaches the end leaves its rows with the view if the byte budget shared by the views
 * allows, and later scans read those instead.
 */
#include "db/Views.h"

#include "db/JetDatabase.h"
#include "db/JetFunctions.h"
#include "db/JetText.h"
#include "db/SavedQueries.h"
#include "db/SqlDialect.h"

#include <cstring>
#include <map>

namespace DatabaseAccess::views {

using accesssql::Column;

// A value kept from a view's statement. Binary data keeps its length only: it is never shown.
struct Kept {
    int type = SQLITE_NULL;
    sqlite3_int64 i = 0; // an integer; a blob's length
    double r = 0;
    std::string s;
};

// One inner vector per row, with one Kept per column. Once handed to the view the rows are shared
// as const, since several cursors may be reading them.
struct ViewSet::Rows {
    std::vector<std::vector<Kept>> rows;
};

namespace {

// ---- the virtual table of one view --------------------------------------------------------------

struct ViewTable : sqlite3_vtab {
    sqlite3 *db = nullptr;
    ViewSet *set = nullptr;
    ViewSet::View *view = nullptr;
};

// A cursor serves the rows of the view's statement, or the rows kept from an earlier run. While
// it runs the statement it keeps the rows, and hands them to the view when it reaches the end.
struct ViewCursor : sqlite3_vtab_cursor {
    sqlite3_stmt *stmt = nullptr;
    bool eof = true;
    sqlite3_int64 row = 0;
    std::shared_ptr<const ViewSet::Rows> kept; // serving these when set
    std::unique_ptr<ViewSet::Rows> keeping;    // gathering these while the statement runs
    std::size_t keepingBytes = 0;

    ViewTable &table() const { return *static_cast<ViewTable *>(pVtab); }
};

// SQLite frees zErrMsg itself, so the text has to come from sqlite3_mprintf, and an earlier
// message is freed first. The "%s" keeps a percent sign in a query's name from being read as a
// format.
int fail(sqlite3_vtab *vtab, const std::string &message)
{
    sqlite3_free(vtab->zErrMsg);
    vtab->zErrMsg = sqlite3_mprintf("%s", message.c_str());
    return SQLITE_ERROR;
}

int xConnect(sqlite3 *db, void *aux, int argc, const char *const *argv, sqlite3_vtab **out, char **err)
{
    auto *set = static_cast<ViewSet *>(aux);
    // SQLite passes the module, database and table names first, so the text in jetview(2) arrives
    // as argv[3] and picks the third view. Without an argument the index is the largest size_t,
    // for which view() gives null.
    ViewSet::View *view = set->view(argc > 3 ? std::strtoul(argv[3], nullptr, 10) : std::size_t(-1));
    if (!view) {
        *err = sqlite3_mprintf("no such view in the database file");
        return SQLITE_ERROR;
    }
    // The parentheses zero the fields inherited from sqlite3_vtab, so zErrMsg starts as null and
    // can be freed by fail() and xDisconnect().
    auto *vt = new (std::nothrow) ViewTable();
    if (!vt)
        return SQLITE_NOMEM;
    vt->db = db;
    vt->set = set;
    vt->view = view;
    std::string schema = "CREATE TABLE x(";
    for (std::size_t i = 0; i < vt->view->columns.size(); ++i) {
        const Column &c = vt->view->columns[i];
        const jet::TypeInfo &type = jet::typeInfo(c.type);
        schema += (i ? ", " : "") + sql::quoteIdentifier(c.name) + " " + type.declared + " COLLATE " + type.collation;
    }
    schema += ")";
    if (sqlite3_declare_vtab(db, schema.c_str()) != SQLITE_OK) {
        *err = sqlite3_mprintf("%s", sqlite3_errmsg(db));
        delete vt;
        return SQLITE_ERROR;
    }
    *out = vt;
    return SQLITE_OK;
}

int xDisconnect(sqlite3_vtab *vtab)
{
    sqlite3_free(vtab->zErrMsg);
    // Only the table object goes; the view and its kept rows belong to the ViewSet.
    delete static_cast<ViewTable *>(vtab);
    return SQLITE_OK;
}

// Refuses a sort by a binary column while the statement is still being prepared, before the view's
// SQL is run. A negative column number means the rowid, which has no entry in the view's columns.
int xBestIndex(sqlite3_vtab *vtab, sqlite3_index_info *info)
{
    const ViewTable &vt = *static_cast<ViewTable *>(vtab);
    for (int k = 0; k < info->nOrderBy; ++k) {
        const int col = info->aOrderBy[k].iColumn;
        if (col >= 0 && jet::typeInfo(vt.view->columns[std::size_t(col)].type).stored == jet::Value::Blob)
            return fail(vtab, "Cannot sort by the field \"" + vt.view->columns[std::size_t(col)].name +
                                  "\": it holds binary data (an OLE object).");
    }
    // The view's rows come from its own statement: SQLite filters and orders them itself.
    info->estimatedCost = 1e6;
    info->estimatedRows = 10000;
    return SQLITE_OK;
}

int xOpen(sqlite3_vtab *, sqlite3_vtab_cursor **out)
{
    auto *cur = new (std::nothrow) ViewCursor();
    if (!cur)
        return SQLITE_NOMEM;
    *out = cur;
    return SQLITE_OK;
}

// A cursor may be closed before its end, for instance under a LIMIT. The rows gathered so far are
// then dropped with it, because only a complete list may become the view's.
int xClose(sqlite3_vtab_cursor *cursor)
{
    auto *cur = static_cast<ViewCursor *>(cursor);
    sqlite3_finalize(cur->stmt);
    delete cur;
    return SQLITE_OK;
}

// Keeps the statement's current row, unless the rows kept would pass the budget: then the
// view is run again each time.
void keepRow(ViewCursor &cur)
{
    const int n = sqlite3_column_count(cur.stmt);
    std::vector<Kept> row(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        Kept &k = row[std::size_t(i)];
        k.type = sqlite3_column_type(cur.stmt, i);
        switch (k.type) {
        case SQLITE_INTEGER: k.i = sqlite3_column_int64(cur.stmt, i); break;
        case SQLITE_FLOAT: k.r = sqlite3_column_double(cur.stmt, i); break;
        case SQLITE_BLOB: k.i = sqlite3_column_bytes(cur.stmt, i); break;
        case SQLITE_TEXT:
            k.s.assign(reinterpret_cast<const char *>(sqlite3_column_text(cur.stmt, i)),
                       std::size_t(sqlite3_column_bytes(cur.stmt, i)));
            break;
        default: break;
        }
        // Counts the cell and its text; a blob adds only the cell, as its bytes are not copied.
        cur.keepingBytes += sizeof(Kept) + k.s.size();
    }
    cur.keeping->rows.push_back(std::move(row));
    if (cur.keepingBytes > cur.table().set->keepBudget)
        cur.keeping.reset();
}

// Moves the statement on by one row for xFilter() and xNext(), and sets eof from the result.
// Gathering is optional: when it is given up midway, the cursor goes on serving rows straight from
// the statement.
int step(ViewCursor &cur)
{
    const int rc = sqlite3_step(cur.stmt);
    if (rc == SQLITE_ROW) {
        cur.eof = false;
        try {
            if (cur.keeping)
                keepRow(cur);
        } catch (...) { // out of memory: the view is run again each time
            cur.keeping.reset();
        }
        return SQLITE_OK;
    }
    cur.eof = true;
    ViewTable &vt = cur.table();
    if (rc == SQLITE_DONE) {
        // Read to the end: the rows are the view's from now on.
        if (cur.keeping && !vt.view->rows && cur.keepingBytes <= vt.set->keepBudget) {
            // Both conditions are tested again at the end because another cursor may have stored
            // this view's rows, or used up budget for another view, while this one ran. With 256
            // MiB free, a view taking 10 MiB leaves 246 MiB.
            vt.set->keepBudget -= cur.keepingBytes;
            vt.view->rows = std::move(cur.keeping);
        }
        cur.keeping.reset();
        return SQLITE_OK;
    }
    cur.keeping.reset();
    return fail(cur.pVtab, "The query \"" + vt.view->name + "\" failed: " + sqlite3_errmsg(vt.db));
}

// Starts a scan, and may be called again on the same cursor, as for the inner side of a join. The
// source is chosen here for the whole scan: a cursor that began with the statement stays with it
// even if another one stores the view's rows meanwhile.
int xFilter(sqlite3_vtab_cursor *cursor, int, const char *, int, sqlite3_value **)
{
    auto &cur = *static_cast<ViewCursor *>(cursor);
    ViewTable &vt = cur.table();
    cur.row = 0;
    // Sharing ownership keeps the rows alive for as long as this cursor reads them.
    cur.kept = vt.view->rows;
    if (cur.kept) {
        cur.eof = cur.kept->rows.empty();
        return SQLITE_OK;
    }
    if (cur.stmt) {
        // The statement prepared by an earlier scan is rewound rather than prepared again.
        sqlite3_reset(cur.stmt);
    } else if (sqlite3_prepare_v2(vt.db, vt.view->sql.c_str(), int(vt.view->sql.size()), &cur.stmt, nullptr) !=
               SQLITE_OK) {
        return fail(cursor->pVtab, "The query \"" + vt.view->name + "\" cannot be run: " + sqlite3_errmsg(vt.db));
    }
    // If this allocation fails, keeping is null and the scan simply runs without gathering rows.
    cur.keeping.reset(new (std::nothrow) ViewSet::Rows());
    cur.keepingBytes = 0;
    return step(cur);
}

int xNext(sqlite3_vtab_cursor *cursor)
{
    auto &cur = *static_cast<ViewCursor *>(cursor);
    // Counted for both sources: it is the index into the kept rows and also the rowid.
    ++cur.row;
    if (cur.kept) {
        cur.eof = std::size_t(cur.row) >= cur.kept->rows.size();
        return SQLITE_OK;
    }
    return step(cur);
}

int xEof(sqlite3_vtab_cursor *cursor) { return static_cast<ViewCursor *>(cursor)->eof; }

void resultKept(sqlite3_context *ctx, const Kept &k)
{
    switch (k.type) {
    case SQLITE_INTEGER: return sqlite3_result_int64(ctx, k.i);
    case SQLITE_FLOAT: return sqlite3_result_double(ctx, k.r);
    // SQLITE_TRANSIENT makes SQLite copy the text, so the result does not depend on how long the
    // kept rows live.
    case SQLITE_TEXT: return sqlite3_result_text64(ctx, k.s.data(), k.s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    case SQLITE_BLOB:
        // Only the length was kept, so a blob of 10 bytes comes back as 10 zero bytes: its length
        // is right, its content is not.
        if (sqlite3_result_zeroblob64(ctx, sqlite3_uint64(k.i)) != SQLITE_OK)
            sqlite3_result_error(ctx, "A binary value is too large.", -1);
        return;
    default: return sqlite3_result_null(ctx);
    }
}

int xColumn(sqlite3_vtab_cursor *cursor, sqlite3_context *ctx, int column)
{
    const auto &cur = *static_cast<ViewCursor *>(cursor);
    const jet::TypeInfo &type = jet::typeInfo(cur.table().view->columns[std::size_t(column)].type);
    // Both branches below turn an integer in such a column back into a real, so that a value reads
    // the same from kept rows as from the statement: a date held as 45292 goes out as 45292.0.
    const bool real = type.stored == jet::Value::Real;
    int valueType;
    if (cur.kept) {
        const Kept &k = cur.kept->rows[std::size_t(cur.row)][std::size_t(column)];
        valueType = k.type;
        if (k.type == SQLITE_INTEGER && real)
            sqlite3_result_double(ctx, double(k.i));
        else
            resultKept(ctx, k);
    } else {
        sqlite3_value *v = sqlite3_column_value(cur.stmt, column);
        valueType = sqlite3_value_type(v);
        // SQLite keeps a whole real as an integer where it can (a date at midnight in a sorted or
        // materialized row); a column of dates or amounts hands it back as the real it stands for.
        if (valueType == SQLITE_INTEGER && real)
            sqlite3_result_double(ctx, sqlite3_value_double(v));
        else
            sqlite3_result_value(ctx, v);
    }
    // The subtype marks the value with its Jet type where that type has one; 0 means it has none,
    // and a null is left unmarked.
    const unsigned subtype = jet::subtypeOf(type);
    if (subtype && valueType != SQLITE_NULL)
        sqlite3_result_subtype(ctx, subtype);
    return SQLITE_OK;
}

// The rowid is the row's place in the current scan, counted from 0, and not a key from the file.
int xRowid(sqlite3_vtab_cursor *cursor, sqlite3_int64 *rowid)
{
    *rowid = static_cast<ViewCursor *>(cursor)->row;
    return SQLITE_OK;
}

// Nothing is stored for a view beyond its declaration, so creating and connecting share one
// function, as do destroying and disconnecting. The members not set stay null; without xUpdate
// SQLite treats the tables as read-only.
sqlite3_module makeModule()
{
    sqlite3_module m {};
    m.iVersion = 1;
    m.xCreate = xConnect;
    m.xConnect = xConnect;
    m.xBestIndex = xBestIndex;
    m.xDisconnect = xDisconnect;
    m.xDestroy = xDisconnect;
    m.xOpen = xOpen;
    m.xClose = xClose;
    m.xFilter = xFilter;
    m.xNext = xNext;
    m.xEof = xEof;
    m.xColumn = xColumn;
    m.xRowid = xRowid;
    return m;
}

// SQLite keeps the pointer to the module, so it has to live as long as the connections that use
// it.
const sqlite3_module kModule = makeModule();

} // namespace

// ---- registering the views in the order they build on each other -------------------------------

class Registrar : public accesssql::Catalog {
public:
    Registrar(ViewSet &set, sqlite3 *db, jet::JetDatabase &database) : set_(set), db_(db), database_(database) {}

    // Gathers every candidate before visiting the first, so that a query can read one that is
    // saved after it. The list must not grow during the visits, because visit() holds references
    // into it.
    void run()
    {
        std::vector<queries::SavedQuery> saved;
        try {
            saved = queries::readSavedQueries(database_);
        } catch (const std::exception &e) {
            // When the list itself cannot be read, the file has no views, and the reason is
            // recorded under this name instead of being thrown.
            set_.leftOut_.push_back({"(saved queries)", e.what()});
            return;
        }
        for (queries::SavedQuery &q : saved)
            consider(q);
        for (Candidate &c : candidates_)
            visit(c);
    }

    // Called back by translate() to look up a source's columns. It knows only the views registered
    // so far, which is why visit() adds a query's sources first. The pointers returned stay valid
    // as more views and tables are added, since views are held by unique_ptr and map entries do
    // not move.
    const std::vector<Column> *find(const std::string &name, std::string &canonical) const override
    {
        for (const auto &v : set_.views_)
            if (jet::compareText(v->name, name) == 0) {
                canonical = v->name;
                return &v->columns;
            }
        for (std::size_t i = 0; i < database_.tables().size(); ++i)
            if (jet::compareText(database_.tables()[i].name, name) == 0) {
                canonical = database_.tables()[i].name;
                return tableColumns(i);
            }
        return nullptr;
    }

private:
    // A candidate goes from New to Busy while its sources are visited, and ends as Done or Failed.
    // Meeting a Busy one again means that the queries read each other in a circle.
    struct Candidate {
        std::string name;
        std::string sql; // Access SQL
        std::vector<std::string> sources;
        enum { New, Busy, Done, Failed } state = New;
    };

    void leaveOut(const std::string &name, const std::string &reason) { set_.leftOut_.push_back({name, reason}); }

    // Which saved queries may be views at all.
    void consider(const queries::SavedQuery &q)
    {
        if (q.name[0] == '~')
            return leaveOut(q.name, "it is the record source of a form or report (its name begins with \"~\")");
        const queries::QueryKind kind = queries::kindOf(q);
        if (kind != queries::QueryKind::Select && kind != queries::QueryKind::Union)
            return leaveOut(q.name, "it is " + queries::describe(kind) + ", not a select query");
        if (isTable(q.name))
            return leaveOut(q.name, "a table has the same name");
        Candidate c;
        c.name = q.name;
        // A query that cannot be rebuilt or parsed is left out alone; the others are still
        // considered.
        try {
            c.sql = queries::rebuildSql(q);
            c.sources = accesssql::sourcesOf(c.sql);
        } catch (const std::exception &e) {
            return leaveOut(q.name, e.what());
        }
        candidates_.push_back(std::move(c));
    }

    bool isTable(const std::string &name) const
    {
        for (const jet::TableEntry &t : database_.tables())
            if (jet::compareText(t.name, name) == 0)
                return true;
        return false;
    }

    Candidate *candidate(const std::string &name)
    {
        for (Candidate &c : candidates_)
            if (jet::compareText(c.name, name) == 0)
                return &c;
        return nullptr;
    }

    // Registers c after the views it reads; false when it is left out.
    bool visit(Candidate &c)
    {
        if (c.state == Candidate::Done)
            return true;
        if (c.state == Candidate::Failed)
            return false;
        c.state = Candidate::Busy;
        for (const std::string &s : c.sources) {
            if (isTable(s))
                continue;
            Candidate *dep = candidate(s);
            if (!dep)
                continue; // neither table nor view: the translation names it
            // If A reads B and B reads A, visiting A reaches B, which finds A busy and fails; A
            // then fails because B is left out. A query that reads itself is caught here too.
            // Without this test the recursion would not end.
            if (dep->state == Candidate::Busy)
                return failed(c, "it reads the query \"" + dep->name + "\", which reads it in turn");
            if (!visit(*dep))
                return failed(c, "it reads the query \"" + dep->name + "\", which is left out");
        }
        try {
            add(c);
        } catch (const std::exception &e) {
            return failed(c, e.what());
        }
        c.state = Candidate::Done;
        return true;
    }

    bool failed(Candidate &c, const std::string &reason)
    {
        // Marking the state makes later visits return at once, so each candidate is reported with
        // one reason only.
        c.state = Candidate::Failed;
        leaveOut(c.name, reason);
        return false;
    }

    void add(const Candidate &c)
    {
        accesssql::Translation t = accesssql::translate(c.sql, *this);
        // SQLite checks the translation here, so that a view it cannot run is left out now
        // rather than failing when its window opens.
        sqlite3_stmt *check = nullptr;
        const int rc = sqlite3_prepare_v2(db_, t.sql.c_str(), int(t.sql.size()), &check, nullptr);
        // When preparing fails, check is null and finalizing it does nothing, so the message read
        // below is still the one from the failed prepare.
        sqlite3_finalize(check);
        if (rc != SQLITE_OK)
            throw EDatabaseError(std::string("the engine cannot run it: ") + sqlite3_errmsg(db_));

        auto view = std::make_unique<ViewSet::View>();
        view->name = c.name;
        view->sql = std::move(t.sql);
        view->accessSql = c.sql;
        view->columns = std::move(t.columns);
        // The view has to be in the list before the statement below runs, because CREATE VIRTUAL
        // TABLE calls xConnect(), which looks it up by index and declares its columns.
        set_.views_.push_back(std::move(view));
        const std::string create = "CREATE VIRTUAL TABLE main." + sql::quoteIdentifier(c.name) + " USING jetview(" +
                                   std::to_string(set_.views_.size() - 1) + ")";
        if (sqlite3_exec(db_, create.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
            const std::string why = sqlite3_errmsg(db_);
            // Taking the view out again keeps find() from offering it and frees its index for the
            // next view.
            set_.views_.pop_back();
            throw EDatabaseError("the engine cannot take it: " + why);
        }
        set_.names_.push_back(c.name);
    }

    // A table's columns and types, as the engine declares them.
    const std::vector<Column> *tableColumns(std::size_t index) const
    {
        // Each table is looked up once and remembered by its index, however many queries read it.
        if (auto it = tables_.find(index); it != tables_.end())
            return &it->second;
        std::vector<Column> columns;
        const std::string sql = "SELECT * FROM main." + sql::quoteIdentifier(database_.tables()[index].name);
        sqlite3_stmt *stmt = nullptr;
        // The statement is only prepared, never stepped: the names and declared types are known
        // without reading a row.
        if (sqlite3_prepare_v2(db_, sql.c_str(), int(sql.size()), &stmt, nullptr) == SQLITE_OK) {
            for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
                const char *decl = sqlite3_column_decltype(stmt, i);
                // SQLite gives a null declared type for a column without one; it is passed on as
                // empty text.
                columns.push_back({sqlite3_column_name(stmt, i), jet::typeOfDeclared(decl ? decl : "").type});
            }
        }
        sqlite3_finalize(stmt);
        return &tables_.emplace(index, std::move(columns)).first->second;
    }

    ViewSet &set_;
    sqlite3 *db_;
    jet::JetDatabase &database_;
    std::vector<Candidate> candidates_;
    // Mutable because find() is const but fills this on the first use of a table.
    mutable std::map<std::size_t, std::vector<Column>> tables_;
};

// The functions and the module come first, since Registrar prepares translated SQL and creates the
// tables on this connection. The module gets this ViewSet as its aux pointer, which xConnect()
// reads back; no destructor is passed, so SQLite does not own it.
void ViewSet::registerAll(sqlite3 *db, jet::JetDatabase &database)
{
    jet::registerJetFunctions(db);
    if (sqlite3_create_module_v2(db, "jetview", &kModule, this, nullptr) != SQLITE_OK)
        throw EDatabaseError(std::string("Cannot set up the saved queries: ") + sqlite3_errmsg(db));
    Registrar(*this, db, database).run();
}

} // namespace DatabaseAccess::views
