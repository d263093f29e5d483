#include "db/JetVirtualTable.h"

#include "db/JetOrdering.h"
#include "db/JetText.h"
#include "db/JetValue.h"
#include "db/SqlDialect.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <numeric>
#include <optional>
#include <string_view>

namespace DatabaseAccess::jet {

namespace {

// An OLE or binary field: never read, so it cannot be ordered.
bool isBinary(const Column &c)
{
    return typeOfColumn(c).stored == Value::Blob;
}

struct VTab : sqlite3_vtab {
    JetDatabase *database = nullptr;
    TableEntry *entry = nullptr;
    JetTable *table = nullptr; // null when the definition is damaged
    std::optional<EDatabaseError> error; // why the definition cannot be read
    // Per column of SQLite's: the table's column it is (a column Access does not list, a memo's
    // version history, has none), its type, and the subtype its values carry into functions (see
    // JetTypes.h).
    std::vector<std::size_t> columns;
    std::vector<const TypeInfo *> types;
    std::vector<unsigned> subtypes;
    const Column &column(int i) const { return table->columns()[columns[std::size_t(i)]]; }
};

struct Cursor : sqlite3_vtab_cursor {
    // A reader of the table of the cursor's own: its own libmdb handle and page buffer, so that
    // cursors open at once keep their places. Made when a field is first read: counting and
    // skipping read none.
    std::unique_ptr<JetTable> ownReader;
    const std::vector<RowRef> *rows = nullptr;
    const LargeArray<std::uint32_t> *order = nullptr;
    std::size_t pos = 0;
    int eqColumn = -1;
    sqlite3_value *eqValue = nullptr;
    bool cracked = false;
    std::vector<FieldSpan> fields;

    VTab &vtab() const { return *static_cast<VTab *>(pVtab); }
    std::size_t storageIndex() const { return order ? (*order)[pos] : pos; }
    const RowRef &row() const { return (*rows)[storageIndex()]; }
    JetTable &reader()
    {
        if (!ownReader)
            ownReader = vtab().table->newReader();
        return *ownReader;
    }
    Value value(int column)
    {
        JetTable &t = reader();
        if (!cracked) {
            t.crack(row(), fields);
            cracked = true;
        }
        const std::size_t index = vtab().columns[std::size_t(column)];
        return decodeField(t, t.columns()[index], t.rowData(row()), fields[index]);
    }
};

// idxNum packs the plan xBestIndex chose: the ordering column + 1 (0: storage order), its
// direction, and the column + 1 of a "column = value" constraint.
constexpr int kDescending = 1 << 15;
constexpr double kEstimatedRows = 100000.0;
int orderColumnOf(int idxNum) { return (idxNum & 0x7fff) - 1; }
int eqColumnOf(int idxNum) { return (idxNum >> 16) - 1; }

int fail(sqlite3_vtab *vtab, const std::string &message)
{
    sqlite3_free(vtab->zErrMsg);
    vtab->zErrMsg = sqlite3_mprintf("%s", message.c_str());
    return SQLITE_ERROR;
}

// The engine's own error: SQLite passes on its text, the database keeps the rest.
int fail(sqlite3_vtab *vtab, const EDatabaseError &error)
{
    static_cast<VTab *>(vtab)->database->keepError(error);
    return fail(vtab, std::string(error.what()));
}

// Runs fn, turning an exception into SQLite's error for this table.
template <class Fn> int guarded(sqlite3_vtab *vtab, Fn &&fn)
{
    try {
        return fn();
    } catch (const std::bad_alloc &) {
        return SQLITE_NOMEM;
    } catch (const EDatabaseError &e) {
        return fail(vtab, e);
    } catch (const std::exception &e) {
        return fail(vtab, e.what());
    } catch (...) {
        return fail(vtab, "Unexpected error while reading the database.");
    }
}

int connectTable(sqlite3 *db, void *aux, int argc, const char *const *argv, sqlite3_vtab **out, char **err)
{
    auto *database = static_cast<JetDatabase *>(aux);
    const std::size_t index = argc > 3 ? std::strtoul(argv[3], nullptr, 10) : std::size_t(-1);
    if (index >= database->tables().size()) {
        *err = sqlite3_mprintf("no such table in the database file");
        return SQLITE_ERROR;
    }
    auto vt = std::make_unique<VTab>();
    std::memset(static_cast<sqlite3_vtab *>(vt.get()), 0, sizeof(sqlite3_vtab));
    vt->database = database;
    vt->entry = &database->tables()[index];
    try {
        JetTable &t = database->table(*vt->entry);
        std::string schema = "CREATE TABLE x(";
        for (const std::size_t i : statementColumns(t)) {
            const Column &c = t.columns()[i];
            const TypeInfo &type = typeOfColumn(c);
            schema += (vt->columns.empty() ? "" : ", ") + sql::quoteIdentifier(c.name) + " " + type.declared +
                      " COLLATE " + type.collation;
            vt->columns.push_back(i);
            vt->types.push_back(&type);
            vt->subtypes.push_back(subtypeOf(type));
        }
        schema += ")";
        if (vt->columns.empty() || sqlite3_declare_vtab(db, schema.c_str()) != SQLITE_OK)
            damaged(t.file().name(), "the fields of table \"" + t.name() + "\" cannot be told apart");
        vt->table = &t;
    } catch (const std::exception &e) {
        // The table stays listed; reading it reports why it cannot be read.
        const auto *engineError = dynamic_cast<const EDatabaseError *>(&e);
        vt->error = engineError ? *engineError : EDatabaseError(e.what());
        vt->columns.clear();
        vt->types.clear();
        vt->subtypes.clear();
        if (sqlite3_declare_vtab(db, "CREATE TABLE x(\"(damaged)\" JET_TEXT)") != SQLITE_OK) {
            *err = sqlite3_mprintf("%s", e.what());
            return SQLITE_ERROR;
        }
    }
    *out = vt.release();
    return SQLITE_OK;
}

int xConnect(sqlite3 *db, void *aux, int argc, const char *const *argv, sqlite3_vtab **out, char **err)
{
    try {
        return connectTable(db, aux, argc, argv, out, err);
    } catch (...) { // nothing may unwind into SQLite
        return SQLITE_NOMEM;
    }
}

int xDisconnect(sqlite3_vtab *vtab)
{
    sqlite3_free(vtab->zErrMsg);
    delete static_cast<VTab *>(vtab);
    return SQLITE_OK;
}

int planScan(sqlite3_vtab *vtab, sqlite3_index_info *info)
{
    VTab &vt = *static_cast<VTab *>(vtab);
    if (!vt.table)
        return fail(vtab, *vt.error);
    for (int k = 0; k < info->nOrderBy; ++k) {
        const int col = info->aOrderBy[k].iColumn;
        if (col >= 0 && isBinary(vt.column(col)))
            return fail(vtab, "Cannot sort by the field \"" + vt.column(col).name +
                                  "\": it holds binary data (an OLE object).");
    }
    int idxNum = 0;
    if (info->nOrderBy == 1 && info->aOrderBy[0].iColumn >= 0) {
        idxNum = (info->aOrderBy[0].iColumn + 1) | (info->aOrderBy[0].desc ? kDescending : 0);
        info->orderByConsumed = 1;
    }
    int eqColumn = -1;
    for (int i = 0; i < info->nConstraint; ++i) {
        const auto &c = info->aConstraint[i];
        if (c.usable && c.op == SQLITE_INDEX_CONSTRAINT_EQ && c.iColumn >= 0 && eqColumn < 0) {
            eqColumn = c.iColumn;
            info->aConstraintUsage[i].argvIndex = 1;
            info->aConstraintUsage[i].omit = 1;
        }
    }
    idxNum |= (eqColumn + 1) << 16;
    info->idxNum = idxNum;
    // One estimate for every table, read or not: the plan of a view's joins, and with it the order
    // of its rows, must not depend on what the connection happened to read before (the window's
    // export and the command line's must give the same bytes).
    const double rows = kEstimatedRows;
    info->estimatedRows = sqlite3_int64(eqColumn >= 0 ? rows / 10 : rows);
    // Matching a value still reads every row, but yields fewer for SQLite to handle.
    info->estimatedCost = eqColumn >= 0 ? rows * 0.9 : rows;
    return SQLITE_OK;
}

int xBestIndex(sqlite3_vtab *vtab, sqlite3_index_info *info)
{
    return guarded(vtab, [&] { return planScan(vtab, info); });
}

int xOpen(sqlite3_vtab *, sqlite3_vtab_cursor **out)
{
    auto *cur = new (std::nothrow) Cursor();
    if (!cur)
        return SQLITE_NOMEM;
    *out = cur;
    return SQLITE_OK;
}

int xClose(sqlite3_vtab_cursor *cursor)
{
    auto *cur = static_cast<Cursor *>(cursor);
    sqlite3_value_free(cur->eqValue);
    delete cur;
    return SQLITE_OK;
}

// The ordering of a table by one column: positions in storage order, sorted stably so that
// equal values keep their storage order, nulls first ascending and last descending. Every
// phase ticks the progress: reading the keys once per row, sorting once per comparison.
const LargeArray<std::uint32_t> &ordering(Cursor &cur, int column, bool descending)
{
    TableEntry &entry = *cur.vtab().entry;
    const int key = column << 1 | (descending ? 1 : 0);
    if (auto it = entry.orderings.find(key); it != entry.orderings.end())
        return it->second;

    JetTable &table = cur.reader();
    const std::size_t index = cur.vtab().columns[std::size_t(column)];
    const Column &col = table.columns()[index];
    Progress &progress = cur.vtab().database->progress;
    const std::vector<RowRef> &rows = *cur.rows;
    OrderingKeys keys(rows.size(), std::strcmp(typeOfColumn(col).collation, "JETDECIMAL") == 0);
    std::vector<FieldSpan> fields;
    for (const RowRef &r : rows) {
        table.crack(r, fields);
        Value v = decodeField(table, col, table.rowData(r), fields[index]);
        // A tick stands for about a short row's work; a long memo's sort key costs a hundred
        // times that, and would leave the progress unreported for longer than a moment.
        for (std::size_t work = v.kind == Value::Text ? v.s.size() / 256 : 0; work > 0; --work)
            progress.tick();
        progress.tick();
        keys.add(std::move(v));
    }
    return entry.orderings.emplace(key, keys.order(descending, progress)).first->second;
}

bool parseNumber(const char *s, double &out)
{
    if (!s || !*s)
        return false;
    char *end = nullptr;
    out = std::strtod(s, &end);
    while (end && *end == ' ')
        ++end;
    return end && *end == '\0';
}

bool parseWhole(const char *s, std::int64_t &out)
{
    if (!s || !*s)
        return false;
    char *end = nullptr;
    errno = 0;
    out = std::strtoll(s, &end, 10);
    while (end && *end == ' ')
        ++end;
    return errno == 0 && end && *end == '\0';
}

// "column = value" as Jet users mean it: by value, or by the text form FieldText shows.
bool matches(Cursor &cur)
{
    const Value v = cur.value(cur.eqColumn);
    sqlite3_value *p = cur.eqValue;
    const int ptype = sqlite3_value_type(p);
    if (ptype == SQLITE_NULL || v.kind == Value::Null || v.kind == Value::Blob)
        return false;
    const TypeInfo &type = *cur.vtab().types[std::size_t(cur.eqColumn)];
    const bool decimal = std::strcmp(type.collation, "JETDECIMAL") == 0;
    const char *ptext = reinterpret_cast<const char *>(sqlite3_value_text(p));
    if (!ptext)
        return false;
    if (v.kind == Value::Text)
        return decimal ? compareDecimal(v.s, ptext) == 0 : compareText(v.s, ptext) == 0;

    const double number = v.kind == Value::Integer ? double(v.i) : v.kind == Value::Money ? double(v.i) / 10000.0 : v.r;
    double pnumber;
    // A whole number exactly: a large number past 2^53 shares its double with its neighbours.
    if (v.kind == Value::Integer && ptype == SQLITE_INTEGER)
        return v.i == sqlite3_value_int64(p);
    if (std::int64_t whole; v.kind == Value::Integer && parseWhole(ptext, whole))
        return v.i == whole;
    if (ptype == SQLITE_INTEGER || ptype == SQLITE_FLOAT)
        return number == sqlite3_value_double(p);
    // An amount past what a double tells apart is found by its exact text only.
    const bool exact = v.kind != Value::Money || (v.i >= -kExactCurrencyUnits && v.i <= kExactCurrencyUnits);
    if (exact && type.type != JetType::DateTime && type.type != JetType::Boolean && parseNumber(ptext, pnumber) &&
        number == pnumber)
        return true;
    return compareText(textForm(type, v.kind, v.i, v.r, {}), ptext) == 0;
}

void skipToMatch(Cursor &cur)
{
    if (cur.eqColumn < 0)
        return;
    Progress &progress = cur.vtab().database->progress;
    for (; cur.pos < cur.rows->size(); ++cur.pos) {
        cur.cracked = false;
        if (matches(cur))
            return;
        progress.tick();
    }
}

int xFilter(sqlite3_vtab_cursor *cursor, int idxNum, const char *, int argc, sqlite3_value **argv)
{
    auto &cur = *static_cast<Cursor *>(cursor);
    return guarded(cursor->pVtab, [&] {
        VTab &vt = cur.vtab();
        if (!vt.table)
            return fail(cursor->pVtab, *vt.error);
        vt.table->file().checkUnchanged(true);
        cur.rows = &vt.database->rows(*vt.entry);
        const int orderColumn = orderColumnOf(idxNum);
        cur.order = orderColumn >= 0 ? &ordering(cur, orderColumn, idxNum & kDescending) : nullptr;
        cur.eqColumn = eqColumnOf(idxNum);
        sqlite3_value_free(cur.eqValue);
        cur.eqValue = nullptr;
        if (cur.eqColumn >= 0) {
            if (argc < 1 || !(cur.eqValue = sqlite3_value_dup(argv[0])))
                return SQLITE_NOMEM;
        }
        cur.pos = 0;
        cur.cracked = false;
        skipToMatch(cur);
        return SQLITE_OK;
    });
}

int xNext(sqlite3_vtab_cursor *cursor)
{
    auto &cur = *static_cast<Cursor *>(cursor);
    return guarded(cursor->pVtab, [&] {
        ++cur.pos;
        cur.cracked = false;
        cur.vtab().database->progress.tick(); // a scan SQLite filters itself (InStr) runs long too
        skipToMatch(cur);
        return SQLITE_OK;
    });
}

int xEof(sqlite3_vtab_cursor *cursor)
{
    const auto &cur = *static_cast<Cursor *>(cursor);
    return cur.pos >= cur.rows->size();
}

int xColumn(sqlite3_vtab_cursor *cursor, sqlite3_context *ctx, int column)
{
    auto &cur = *static_cast<Cursor *>(cursor);
    try {
        if (!cur.vtab().table || column < 0 || std::size_t(column) >= cur.vtab().columns.size()) {
            sqlite3_result_null(ctx);
            return SQLITE_OK;
        }
        const Value v = statementValue(cur.value(column));
        switch (v.kind) {
        case Value::Null: sqlite3_result_null(ctx); break;
        case Value::Integer: sqlite3_result_int64(ctx, v.i); break;
        case Value::Money: // statementValue() leaves none
        case Value::Real: sqlite3_result_double(ctx, v.r); break;
        case Value::Text: sqlite3_result_text64(ctx, v.s.data(), v.s.size(), SQLITE_TRANSIENT, SQLITE_UTF8); break;
        case Value::Blob:
            // The length alone: the bytes are never shown, so they are never read.
            if (sqlite3_result_zeroblob64(ctx, sqlite3_uint64(v.i)) != SQLITE_OK)
                sqlite3_result_error(ctx, "A binary value is too large.", -1);
            break;
        }
        if (const unsigned s = cur.vtab().subtypes[std::size_t(column)]; s && v.kind != Value::Null)
            sqlite3_result_subtype(ctx, s);
    } catch (const std::bad_alloc &) {
        sqlite3_result_error_nomem(ctx);
    } catch (const EDatabaseError &e) {
        cur.vtab().database->keepError(e);
        sqlite3_result_error(ctx, e.what(), -1);
    } catch (const std::exception &e) {
        sqlite3_result_error(ctx, e.what(), -1);
    }
    return SQLITE_OK;
}

int xRowid(sqlite3_vtab_cursor *cursor, sqlite3_int64 *rowid)
{
    *rowid = sqlite3_int64(static_cast<Cursor *>(cursor)->storageIndex());
    return SQLITE_OK;
}

void freeReach(void *p)
{
    delete static_cast<NeedleReach *>(p);
}

// InStr([start,] text, search): Jet's, case-insensitive, 1-based, 0 when not found; a null
// argument gives null, a binary one never matches.
void inStrFunction(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    try {
        long start = 1;
        if (argc == 3) {
            if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
                sqlite3_result_null(ctx);
                return;
            }
            start = long(sqlite3_value_int64(argv[0]));
            ++argv;
        }
        sqlite3_value *hay = argv[0], *needle = argv[1];
        const int ht = sqlite3_value_type(hay), nt = sqlite3_value_type(needle);
        if (ht == SQLITE_NULL || nt == SQLITE_NULL) {
            sqlite3_result_null(ctx);
            return;
        }
        if (ht == SQLITE_BLOB || nt == SQLITE_BLOB) {
            sqlite3_result_int(ctx, 0);
            return;
        }
        const TypeInfo &type = typeOfCode(sqlite3_value_subtype(hay));
        // A text is searched where SQLite holds it (a memo is not copied for it), whole: a NUL
        // inside it is a character like any other, as the grid and the exports show it; a number
        // or a date in its text form.
        std::string formed;
        std::string_view text;
        if (ht == SQLITE_TEXT) {
            const char *t = reinterpret_cast<const char *>(sqlite3_value_text(hay));
            if (!t) {
                sqlite3_result_error_nomem(ctx);
                return;
            }
            text = std::string_view(t, std::size_t(sqlite3_value_bytes(hay)));
        } else {
            // The search text is most often the same in every call (a parameter): what it can be
            // found in is worked out once and kept with it.
            const int needleArg = argc == 3 ? 2 : 1;
            NeedleReach once;
            const auto *reach = static_cast<const NeedleReach *>(sqlite3_get_auxdata(ctx, needleArg));
            if (!reach) {
                const char *n = reinterpret_cast<const char *>(sqlite3_value_text(needle));
                once = reachOf(n ? std::string_view(n, std::size_t(sqlite3_value_bytes(needle))) : "");
                reach = &once;
                if (auto *kept = new (std::nothrow) NeedleReach(once))
                    sqlite3_set_auxdata(ctx, needleArg, kept, freeReach);
            }
            const bool nonZero = ht == SQLITE_INTEGER ? sqlite3_value_int64(hay) != 0 : sqlite3_value_double(hay) != 0;
            if (!mayHold(type, *reach, nonZero)) {
                sqlite3_result_int(ctx, 0);
                return;
            }
            formed = ht == SQLITE_INTEGER ? textForm(type, Value::Integer, sqlite3_value_int64(hay), 0, {})
                                          : textForm(type, Value::Real, 0, sqlite3_value_double(hay), {});
            text = formed;
        }
        const char *n = reinterpret_cast<const char *>(sqlite3_value_text(needle));
        sqlite3_result_int64(ctx, inStr(text, n ? std::string_view(n, std::size_t(sqlite3_value_bytes(needle))) : "", start));
    } catch (const std::bad_alloc &) {
        sqlite3_result_error_nomem(ctx);
    } catch (const std::exception &e) {
        sqlite3_result_error(ctx, e.what(), -1);
    }
}

int textCollation(void *, int n1, const void *a, int n2, const void *b)
{
    try {
        return compareText({static_cast<const char *>(a), std::size_t(n1)}, {static_cast<const char *>(b), std::size_t(n2)});
    } catch (...) {
        return std::string_view(static_cast<const char *>(a), std::size_t(n1))
            .compare({static_cast<const char *>(b), std::size_t(n2)});
    }
}

int decimalCollation(void *, int n1, const void *a, int n2, const void *b)
{
    return compareDecimal({static_cast<const char *>(a), std::size_t(n1)}, {static_cast<const char *>(b), std::size_t(n2)});
}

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

const sqlite3_module kModule = makeModule();

} // namespace

std::vector<std::size_t> statementColumns(const JetTable &table)
{
    std::vector<std::size_t> columns;
    for (std::size_t i = 0; i < table.columns().size(); ++i)
        if (typeOfColumn(table.columns()[i]).decode)
            columns.push_back(i);
    return columns;
}

Value statementValue(Value v)
{
    if (v.kind != Value::Money)
        return v;
    // As a real where the real holds the amount exactly, else as its exact text, which SQLite
    // still compares as a number (the column's numeric affinity).
    if (v.i >= -kExactCurrencyUnits && v.i <= kExactCurrencyUnits) {
        v.kind = Value::Real;
        v.r = double(v.i) / 10000.0;
    } else {
        v.kind = Value::Text;
        v.s = formatCurrencyExact(v.i);
    }
    return v;
}

// The characters of the text forms of numbers other than yes/no: digits, signs, a decimal point,
// an exponent, "inf" and "nan", and a date's and a time's separators.
constexpr std::string_view kNumberAlphabet = "0123456789+-.e:infa ";

NeedleReach reachOf(std::string_view needle)
{
    NeedleReach reach;
    reach.yes = inStr("True", needle) > 0;
    reach.no = inStr("False", needle) > 0;
    reach.numbers = foldsWithin(needle, kNumberAlphabet);
    reach.ascii = std::all_of(needle.begin(), needle.end(), [](char c) { return (unsigned char)c < 0x80; });
    if (reach.ascii)
        for (const char c : needle)
            reach.lower += c >= 'A' && c <= 'Z' ? char(c + ('a' - 'A')) : c;
    return reach;
}

bool mayHold(const TypeInfo &type, const NeedleReach &reach, bool nonZero)
{
    if (type.number == yesNoText)
        return nonZero ? reach.yes : reach.no;
    if (type.number == plainNumber || type.number == singleText || type.number == currencyText ||
        type.number == dateText)
        return reach.numbers;
    return true;
}

bool valueHolds(const TypeInfo &declared, const Value &v, std::string_view needle, const NeedleReach &reach)
{
    switch (v.kind) {
    case Value::Text: return inStr(v.s, needle) > 0;
    case Value::Integer:
    case Value::Real: {
        // The type InStr learns from the value's subtype (see xColumn).
        const TypeInfo &type = typeOfCode(subtypeOf(declared));
        if (!mayHold(type, reach, v.kind == Value::Integer ? v.i != 0 : v.r != 0))
            return false;
        return inStr(textForm(type, v.kind, v.i, v.r, {}), needle) > 0;
    }
    default: return false;
    }
}

void registerEngine(sqlite3 *db, JetDatabase &database)
{
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
    int rc = sqlite3_create_module_v2(db, "jet", &kModule, &database, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_create_collation_v2(db, "JETTEXT", SQLITE_UTF8, nullptr, textCollation, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_create_collation_v2(db, "JETDECIMAL", SQLITE_UTF8, nullptr, decimalCollation, nullptr);
    for (int argc : {2, 3})
        if (rc == SQLITE_OK)
            rc = sqlite3_create_function_v2(db, "InStr", argc, flags, nullptr, inStrFunction, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        throw EDatabaseError(std::string("Cannot set up the statement engine: ") + sqlite3_errmsg(db));
}

std::string createTables(sqlite3 *db, JetDatabase &database)
{
    std::string refused;
    for (std::size_t i = 0; i < database.tables().size(); ++i) {
        const std::string sql = "CREATE VIRTUAL TABLE main." + sql::quoteIdentifier(database.tables()[i].name) +
                                " USING jet(" + std::to_string(i) + ")";
        if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
            refused += (refused.empty() ? "" : ", ") + database.tables()[i].name;
    }
    return refused;
}

} // namespace DatabaseAccess::jet
