// DatabaseAccess: the one way the program reads .mdb files.
//
// A connection (TADOConnection) opens one database read-only; query objects (TADOQuery) bound to
// it run read-only statements and walk their rows. Statements are written in the Jet dialect the
// rest of the program uses (bracketed names, "?" parameters) and run on SQLite over a virtual
// table module that serves the file's tables through libmdb.
//
// Nothing in here uses Qt: the engine serves the GUI, the command line, the tests and the
// benchmarks alike. Every failure is an EDatabaseError (db/DatabaseError.h) whose what() is a
// message fit to show a user, never holding a password, and whose reason() tells its kind.
#pragma once

#include "db/DatabaseError.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace DatabaseAccess {

enum TConnectMode { cmRead };
enum TCursorLocation { clUseClient, clUseServer };

// The type of a result field: the Jet column type a field comes from, or the type a view works
// out for a computed field (ftUnknown when it cannot be known before the statement runs). The
// search tests two of them: it finds a record again by its first ftAutoInc field, and leaves
// ftBlob fields out of the search; the record dialog offers the files of an ftAttachment field.
enum TFieldType {
    ftUnknown,
    ftBoolean,  // yes/no
    ftByte,
    ftSmallint, // integer
    ftInteger,  // long integer
    ftAutoInc,  // auto-increment long integer
    ftSingle,
    ftFloat,    // double
    ftCurrency,
    ftBCD,      // numeric (decimal)
    ftDateTime,
    ftString,   // text
    ftMemo,
    ftBlob,     // OLE object, binary
    ftGuid,     // replication id
    ftLargeint, // large number (BigInt, ACE)
    ftTimeStamp,  // date/time extended (ACE)
    ftMultiValue, // a multi-value field (ACE): its values as one text
    ftAttachment  // an attachment field (ACE): its files' names as one text
};

struct TField {
    std::string FieldName;
    TFieldType DataType = ftUnknown;
};

// A statement parameter or a typed field value: null, an integer, a real number or a text.
using TValue = std::variant<std::monostate, std::int64_t, double, std::string>;

// One file of an attachment field (ACE).
struct TAttachment {
    std::string FileName;
    std::string Data; // the file's bytes
};

class TADOQuery;

// A saved query that ListTables leaves out, and why ("it takes parameters: [Start]").
struct TLeftOutQuery {
    std::string Name;
    std::string Reason;
};

class TADOConnection {
public:
    TADOConnection();
    ~TADOConnection();
    TADOConnection(const TADOConnection &) = delete;
    TADOConnection &operator=(const TADOConnection &) = delete;

    // "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=...;Jet OLEDB:Database Password=..."
    // read by the rules of connection strings (BuildConnectionString writes them).
    std::string ConnectionString;
    // Always read-only: the file is never written, no lock file is made.
    static constexpr TConnectMode Mode = cmRead;

    void Open();
    void Close(); // closing a closed connection does nothing
    bool Connected() const;
    void SetConnected(bool value);

    // Clears list, then adds the names of the user tables and views, sorted by name without
    // regard to case. Opens the connection first when it is closed. The views are the saved
    // select and union queries the engine can run.
    void ListTables(std::vector<std::string> &list);
    // Clears list, then adds the names of the views among those ListTables gives, in the same
    // order. Opens the connection first when it is closed.
    void ListViews(std::vector<std::string> &list);
    // Clears list, then adds each saved query ListTables leaves out, with the reason. Opens the
    // connection first when it is closed.
    void ListLeftOutQueries(std::vector<TLeftOutQuery> &list);

    // Called now and then (about every 20 ms) while a single engine call runs long (a sort, a
    // count, a scan), so that a GUI can repaint. The handler must not use this connection, but
    // may call Interrupt.
    std::function<void()> OnProgress;

    // Stops the engine call that is running now (called from OnProgress): it fails with an
    // EDatabaseError at its next step. The next call runs normally; a call made when none runs
    // changes nothing.
    void Interrupt();

    struct Impl;
    Impl &impl();

private:
    std::unique_ptr<Impl> d;
};

class TADOQuery {
public:
    explicit TADOQuery(TADOConnection &connection);
    ~TADOQuery();
    TADOQuery(const TADOQuery &) = delete;
    TADOQuery &operator=(const TADOQuery &) = delete;

    std::string SQL;
    // Bound in order to the "?" placeholders of SQL.
    std::vector<TValue> Parameters;
    TCursorLocation CursorLocation = clUseClient;

    // Runs SQL and stands on the first row.
    void Open();
    void Close();
    bool Active() const;

    int FieldCount() const;
    const TField &Fields(int index) const;
    // The position of the first field of that name (compared as SameName does), or -1.
    int FieldIndex(const std::string &name) const;

    // The current row's value as text (null: empty text); fails when no field has that name.
    std::string FieldText(const std::string &name) const;
    std::string FieldText(int index) const;
    // The same without a copy: a view of the engine's text, or of scratch where the text is
    // formed (a number, a date). Valid until the next call that moves or reads the query.
    std::string_view FieldText(int index, std::string &scratch) const;
    // The current row's value in its own type, for passing back as a parameter.
    TValue FieldValue(int index) const;
    // Whether the query reads a whole table in storage order (SelectAll of a table): then
    // FieldContains can be asked.
    bool ReadsWholeTable() const;
    // For such a query: whether the current row's field holds text where InStr(field, text)
    // finds it (a null or binary field never does), without forming the text of a number that
    // cannot hold it. Fails for any other query.
    bool FieldContains(int index, const std::string &text);
    // The files of an attachment field (ftAttachment) of the current row, in stored order. Only
    // a statement that reads whole rows of one table (SelectAll, SelectOrdered, SelectContaining,
    // SelectEqual) knows whose files they are; for any other the call fails.
    std::vector<TAttachment> FieldAttachments(int index);

    // Number of rows of the open result.
    std::int64_t RecordCount();
    bool AtEnd() const;
    void NextRow();
    // n rows on, stopping at the end; n <= 0 moves nowhere.
    void SkipRows(std::int64_t n);

    struct Impl;

private:
    TADOConnection &connection_;
    std::unique_ptr<Impl> d;
};

// Whether two table or field names are the same name, as Jet compares names and as the engine
// resolves them in saved queries: without regard to the case of any letter (not only of ASCII
// ones), accents counted.
bool SameName(const std::string &a, const std::string &b);

// Statement and connection-string text in the shapes the program uses.
std::string QuoteName(const std::string &name); // "[" + name with "]" doubled + "]"
std::string SelectAll(const std::string &table);
std::string SelectOrdered(const std::string &table, const std::string &field, bool descending);
// Rows whose field holds the one parameter: InStr([T].[F], ?) > 0.
std::string SelectContaining(const std::string &table, const std::string &field);
// Rows whose field equals the one parameter: [F] = ?.
std::string SelectEqual(const std::string &table, const std::string &field);

// The first and the password connection strings of the main window, with the values quoted
// where the rules of connection strings need it. An empty password gives the first string.
std::string BuildConnectionString(const std::string &path, const std::string &password = {});

} // namespace DatabaseAccess
