// JetDatabase: an open Jet file, its user tables and what has been learnt about them (where
// their rows lie, orderings already made), shared by all statements of one connection.
//
// libmdb reads the catalog (mdb_read_catalog()). Before it does, the engine checks every row of
// MSysObjects libmdb will fetch and the property block (LvProp) of every table entry, which
// libmdb gathers and parses trusting every length and link in it; afterwards it keeps only the
// entries of live rows, since libmdb 1.0 lists deleted tables too.
#pragma once

#include "db/DatabaseError.h"
#include "db/JetFile.h"
#include "db/JetTable.h"
#include "db/LargeArray.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace DatabaseAccess::jet {

// Calls the connection's OnProgress handler about every 20 ms of engine work, and ends that work
// when the handler asks for a stop (TADOConnection::Interrupt).
class Progress {
public:
    static constexpr const char *kStoppedMessage = "The statement was stopped.";

    explicit Progress(const std::function<void()> *handler = nullptr) : handler_(handler) {}
    void setHandler(const std::function<void()> *handler) { handler_ = handler; }
    // Cheap enough to call once per row. Throws EDatabaseError once a stop has been asked for.
    void tick()
    {
        if (++calls_ % 256 == 0) {
            check();
            if (stop_)
                throw EDatabaseError(kStoppedMessage);
        }
    }
    // The same for a wait that no count of calls measures (for a worker thread): the handler
    // as soon as its 20 ms have passed.
    void poll()
    {
        check();
        if (stop_)
            throw EDatabaseError(kStoppedMessage);
    }
    // The same from inside SQLite, where nothing may throw: false once a stop has been asked for.
    bool pulse() noexcept
    {
        if (!stop_ && ++calls_ % 256 == 0) {
            try {
                check();
            } catch (...) {
                // The handler only repaints; whatever went wrong there is no statement's error.
            }
        }
        return !stop_;
    }
    // Calls the handler once its 20 ms have passed, whether or not a stop was asked for: for work
    // that must not end half done, such as reading the definitions of the tables as a file opens.
    void beat() { check(); }
    void requestStop() { stop_ = true; }
    void clearStop() { stop_ = false; }

private:
    void check();
    const std::function<void()> *handler_;
    unsigned calls_ = 0;
    std::int64_t last_ = 0;
    bool stop_ = false;
};

struct TableEntry {
    std::string name;
    std::uint32_t tdefPage = 0;
    std::string properties; // its property block (JetProperties), as libmdb reads it

    // Filled when first needed.
    std::unique_ptr<JetTable> table;
    std::optional<EDatabaseError> error; // why the definition could not be read
    bool rowsRead = false;
    std::vector<RowRef> rows;
    // Orderings already made: key (column << 1 | descending) to positions in rows.
    std::map<int, LargeArray<std::uint32_t>> orderings;
};

class JetDatabase {
public:
    // Opens the file and checks the password; throws EDatabaseError on failure.
    JetDatabase(const std::string &path, const std::string &password);

    JetFile &file() { return *file_; }
    // User tables, sorted by name without regard to case.
    std::vector<TableEntry> &tables() { return tables_; }
    // The table's definition, read on first use (throws when damaged), with what the catalog
    // says of its fields: a calculated field's result type, a complex field's values.
    JetTable &table(TableEntry &entry);
    // The table's live rows in storage order, found on first use.
    const std::vector<RowRef> &rows(TableEntry &entry);
    // The files of an attachment field of one row (its place in rows()): name and bytes.
    std::vector<std::pair<std::string, std::string>> attachments(const std::string &table, const std::string &field,
                                                                  std::size_t row);

    Progress progress;

    // An error that SQLite carries on as text only (from a virtual table or a function), kept
    // so that the statement's caller gets it back with its reason and its file (takeError).
    void keepError(const EDatabaseError &error) { keptError_ = error; }
    // The kept error when message is its text; cleared either way.
    std::optional<EDatabaseError> takeError(std::string_view message);

private:
    struct ComplexColumnRow {
        std::uint32_t templateTable = 0, flatTable = 0, ownerTable = 0;
    };

    void readCatalog();
    void completeColumns(TableEntry &entry, JetTable &table);
    const ComplexColumnRow &complexColumn(std::uint32_t id, const std::string &field);

    std::unique_ptr<JetFile> file_;
    std::vector<TableEntry> tables_;
    std::uint32_t complexColumnsPage_ = 0; // MSysComplexColumns (ACE); 0: none
    std::map<std::uint32_t, std::string> hiddenTables_; // system and hidden tables' names by page
    std::optional<std::map<std::uint32_t, ComplexColumnRow>> complexColumns_; // by complex id, read on first use
    std::optional<EDatabaseError> keptError_;
};

} // namespace DatabaseAccess::jet
