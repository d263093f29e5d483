#include "search/SearchCore.h"

#include <optional>
#include <utility>

using namespace DatabaseAccess;

namespace search {

std::string indexValue(const Hit &hit)
{
    return hit.keyField + "=" + hit.keyText;
}

std::string statusText(const FieldStatus &s)
{
    std::string text = "Searching in \"" + s.field + "\" field (" + std::to_string(s.fieldNo) + "/" +
                       std::to_string(s.fieldCount);
    if (s.wholeDatabase)
        return text + ") of \"" + s.table + "\" table (" + std::to_string(s.tableNo) + "/" +
               std::to_string(s.tableCount) + ") ...\"";
    return text + ") of \"" + s.table + "\" table...\"";
}

int keyFieldIndex(const std::vector<TField> &fields)
{
    for (size_t i = 0; i < fields.size(); ++i)
        if (fields[i].DataType == ftAutoInc)
            return int(i);
    return fields.empty() ? -1 : 0;
}

namespace {

// One row of one field's hits, gathered before it is listed.
struct RowHit {
    std::string keyText;
    TValue keyValue;
    std::string text;
};
using FieldHits = std::vector<RowHit>;

// The engine's InStr never finds a text in a binary (OLE) value; leaving such fields out of the
// statements spares reading their data, and no binary field can fail the search.
bool searchable(const TField &field)
{
    return field.DataType != ftBlob;
}

bool isTrue(const TValue &value)
{
    if (const auto *i = std::get_if<std::int64_t>(&value))
        return *i != 0;
    if (const auto *d = std::get_if<double>(&value))
        return *d != 0;
    return false;
}

void closeQuietly(TADOQuery &qry) noexcept
{
    try {
        if (qry.Active())
            qry.Close();
    } catch (...) {
    }
}

std::string column(const std::string &table, const std::string &field)
{
    return QuoteName(table) + "." + QuoteName(field);
}

class Search {
public:
    Search(TADOQuery &qry, std::string text, bool wholeDatabase, const Callbacks &callbacks, int tableCount)
        : qry_(qry)
        , text_(std::move(text))
        , wholeDatabase_(wholeDatabase)
        , callbacks_(callbacks)
        , tableCount_(tableCount)
    {
    }

    // Lists the hits of one table; false when a stop was requested.
    bool searchTable(const std::string &table, int tableNo);
    std::int64_t hits() const { return number_; }

private:
    std::vector<TField> fieldList(const std::string &table);
    std::optional<std::vector<FieldHits>> findInTable(const std::string &table, const std::vector<TField> &fields,
                                                      int key);
    template <class Holds, class TextAt>
    void collectHits(std::vector<FieldHits> &found, const std::vector<int> &searched, int keyAt, Holds &&holds,
                     TextAt &&textAt);
    FieldHits findInField(const std::string &table, const std::vector<TField> &fields, int key, int field);
    void announce(const std::string &table, int tableNo, const std::vector<TField> &fields, int field);
    void list(const std::string &table, const std::string &keyField, const std::string &field, FieldHits &&rows);

    void pump()
    {
        if (callbacks_.pump)
            callbacks_.pump();
    }
    bool stopRequested() const { return callbacks_.stopRequested && callbacks_.stopRequested(); }

    TADOQuery &qry_;
    const std::string text_;
    const bool wholeDatabase_;
    const Callbacks &callbacks_;
    const int tableCount_;
    std::int64_t number_ = 0;
};

bool Search::searchTable(const std::string &table, int tableNo)
{
    pump();
    const std::vector<TField> fields = fieldList(table);
    pump();
    if (fields.empty())
        return true;
    const int key = keyFieldIndex(fields);

    // The table is read once for all of its fields; its hits are then listed field by field, in
    // the order one query per field would give. Should that one statement fail, the fields are
    // searched one by one, so that the hits of the fields before a failing one are listed.
    announce(table, tableNo, fields, 0);
    std::optional<std::vector<FieldHits>> found = findInTable(table, fields, key);
    for (int f = 0; f < int(fields.size()); ++f) {
        if (f > 0)
            announce(table, tableNo, fields, f);
        FieldHits rows = found ? std::move((*found)[f]) : findInField(table, fields, key, f);
        pump();
        if (stopRequested())
            return false;
        list(table, fields[key].FieldName, fields[f].FieldName, std::move(rows));
    }
    pump();
    return true;
}

std::vector<TField> Search::fieldList(const std::string &table)
{
    qry_.Close();
    qry_.SQL = SelectAll(table);
    qry_.Parameters.clear();
    qry_.Open();
    std::vector<TField> fields;
    for (int i = 0; i < qry_.FieldCount(); ++i)
        fields.push_back(qry_.Fields(i));
    qry_.Close();
    return fields;
}

// One read of the whole table: where the engine reads it without a statement, row by row; else
// one statement: the key, then each searchable field, then for each of them whether it holds the
// text; only rows in which some field does are returned, so a row that does not match costs one
// InStr per field and nothing more.
std::optional<std::vector<FieldHits>> Search::findInTable(const std::string &table,
                                                          const std::vector<TField> &fields, int key)
{
    std::vector<FieldHits> found(fields.size());
    std::vector<int> searched; // positions in fields
    for (int i = 0; i < int(fields.size()); ++i)
        if (searchable(fields[i]))
            searched.push_back(i);
    if (searched.empty())
        return found;

    try {
        // Where the engine reads the table whole, each field is tested as InStr tests it.
        qry_.Close();
        qry_.SQL = SelectAll(table);
        qry_.Parameters.clear();
        qry_.Open();
        if (qry_.ReadsWholeTable()) {
            collectHits(found, searched, key, [&](int j) { return qry_.FieldContains(searched[j], text_); },
                        [&](int j) { return searched[j]; });
            return found;
        }

        std::string values = column(table, fields[key].FieldName);
        std::string flags;
        std::string condition;
        for (int i : searched) {
            const std::string contains = "InStr(" + column(table, fields[i].FieldName) + ", ?) > 0";
            values += ", " + column(table, fields[i].FieldName);
            flags += ", " + contains;
            condition += (condition.empty() ? "" : " OR ") + contains;
        }
        const int k = int(searched.size());
        qry_.Close();
        qry_.SQL = "SELECT " + values + flags + " FROM " + QuoteName(table) + " WHERE " + condition;
        qry_.Parameters.assign(2 * size_t(k), text_);
        qry_.Open();
        collectHits(found, searched, 0, [&](int j) { return isTrue(qry_.FieldValue(1 + k + j)); },
                    [&](int j) { return 1 + j; });
    } catch (const std::exception &) {
        closeQuietly(qry_);
        return std::nullopt;
    }
    return found;
}

// Walks the open query's rows to its end or a stop, then closes it: each searched field j that
// holds the text (holds(j)) gets a hit with the row's key (read once, from field keyAt) and its
// own text (from field textAt(j)).
template <class Holds, class TextAt>
void Search::collectHits(std::vector<FieldHits> &found, const std::vector<int> &searched, int keyAt, Holds &&holds,
                         TextAt &&textAt)
{
    while (!qry_.AtEnd()) {
        std::optional<RowHit> keyOfRow;
        for (int j = 0; j < int(searched.size()); ++j) {
            if (!holds(j))
                continue;
            if (!keyOfRow)
                keyOfRow = RowHit{qry_.FieldText(keyAt), qry_.FieldValue(keyAt), {}};
            found[size_t(searched[size_t(j)])].push_back({keyOfRow->keyText, keyOfRow->keyValue, qry_.FieldText(textAt(j))});
        }
        qry_.NextRow();
        pump();
        if (stopRequested())
            break; // noticed again at the table's first field, before anything is listed
    }
    qry_.Close();
}

FieldHits Search::findInField(const std::string &table, const std::vector<TField> &fields, int key, int field)
{
    FieldHits rows;
    if (!searchable(fields[field]))
        return rows;
    qry_.Close();
    qry_.SQL = SelectContaining(table, fields[field].FieldName);
    qry_.Parameters.assign(1, text_);
    qry_.Open();
    while (!qry_.AtEnd()) {
        rows.push_back({qry_.FieldText(key), qry_.FieldValue(key), qry_.FieldText(field)});
        qry_.NextRow();
        pump();
        if (stopRequested())
            break;
    }
    qry_.Close();
    return rows;
}

void Search::announce(const std::string &table, int tableNo, const std::vector<TField> &fields, int field)
{
    if (!callbacks_.fieldStarted)
        return;
    FieldStatus status;
    status.wholeDatabase = wholeDatabase_;
    status.field = fields[field].FieldName;
    status.fieldNo = field + 1;
    status.fieldCount = int(fields.size());
    status.table = table;
    status.tableNo = tableNo;
    status.tableCount = tableCount_;
    callbacks_.fieldStarted(status);
}

void Search::list(const std::string &table, const std::string &keyField, const std::string &field, FieldHits &&rows)
{
    for (RowHit &row : rows) {
        Hit hit;
        hit.number = ++number_;
        hit.table = table;
        hit.keyField = keyField;
        hit.keyText = std::move(row.keyText);
        hit.keyValue = std::move(row.keyValue);
        hit.field = field;
        hit.text = std::move(row.text);
        if (callbacks_.hit)
            callbacks_.hit(hit);
        pump();
    }
}

} // namespace

Outcome run(TADOQuery &qry, const std::string &text, const std::vector<std::string> &tables, bool wholeDatabase,
            const Callbacks &callbacks)
{
    Outcome outcome;
    if (text.empty()) {
        outcome.end = End::Failed;
        outcome.error = "You must type the string to search.";
        return outcome;
    }
    Search search(qry, text, wholeDatabase, callbacks, int(tables.size()));
    try {
        for (size_t t = 0; t < tables.size(); ++t) {
            if (!search.searchTable(tables[t], int(t) + 1)) {
                outcome.end = End::Stopped;
                break;
            }
        }
    } catch (const std::exception &e) {
        outcome.end = End::Failed;
        outcome.error = e.what();
        outcome.failure = std::current_exception();
    } catch (...) {
        outcome.end = End::Failed;
        outcome.error = "Unknown error.";
        outcome.failure = std::current_exception();
    }
    closeQuietly(qry);
    outcome.hits = search.hits();
    return outcome;
}

} // namespace search
