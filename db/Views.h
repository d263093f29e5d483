// Views: the saved select and union queries of a file that the engine can run, registered on the
// statement engine as tables named after them, so that every statement reads them as it reads a
// table: the windows, the search and the exports need nothing else.
//
// Each view is a virtual table (module "jetview") whose rows are those of its translated SQL,
// run on the same connection; its columns carry the Jet types AccessSql worked out, so that
// FieldText gives a computed date as a date and a sum of money as currency, and sorting by a
// column orders by its type. A view built on another view reads that view's table, so views are
// registered in the order they build on each other.
//
// Queries that are no views (action queries, crosstabs, queries with parameters, "~" record
// sources) and views the engine cannot run are left out, each with the reason; opening a file
// never fails because of one.
#pragma once

#include "db/AccessSql.h"

#include <sqlite3.h>

#include <memory>
#include <string>
#include <vector>

namespace DatabaseAccess::jet {
class JetDatabase;
}

namespace DatabaseAccess::views {

struct LeftOut {
    std::string name;
    std::string reason;
};

class ViewSet {
public:
    // Reads the saved queries of database and registers the views on db, which must have the
    // engine's tables (JetVirtualTable) already. The ViewSet must outlive db. Throws only when
    // SQLite cannot take the functions or the module at all.
    void registerAll(sqlite3 *db, jet::JetDatabase &database);

    // The registered views, each after the views it reads.
    const std::vector<std::string> &names() const { return names_; }
    const std::vector<LeftOut> &leftOut() const { return leftOut_; }

    struct Rows;
    struct View {
        std::string name;
        std::string sql; // SQLite SQL
        std::string accessSql; // the Access SQL it was translated from
        std::vector<accesssql::Column> columns;
        // The view's rows once a statement has read them to the end: the file never changes, so
        // paging, counting and searching it again need not run its joins and sorts again.
        std::shared_ptr<const Rows> rows;
    };
    View *view(std::size_t index) const { return index < views_.size() ? views_[index].get() : nullptr; }

    // The bytes the views' kept rows may still take; a view that does not fit is run again each
    // time it is read.
    std::size_t keepBudget = std::size_t(256) << 20;

private:
    std::vector<std::string> names_;
    std::vector<LeftOut> leftOut_;
    // The module's tables point into this; it only grows while views are registered.
    std::vector<std::unique_ptr<View>> views_;
    friend class Registrar;
};

} // namespace DatabaseAccess::views
