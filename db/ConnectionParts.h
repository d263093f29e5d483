// The engine behind a connection, for the parts of db/ that read more of the file than
// statements do (JetSchema, the SQLite copy). Internal to db/ and its close callers: the windows
// and the command line use DatabaseAccess.h.
#pragma once

#include "db/DatabaseAccess.h"

#include <sqlite3.h>

namespace DatabaseAccess::jet {
class JetDatabase;
}
namespace DatabaseAccess::views {
class ViewSet;
}

namespace DatabaseAccess::detail {

// Each opens the connection first when it is closed.
jet::JetDatabase &engineOf(TADOConnection &connection);
const views::ViewSet &viewsOf(TADOConnection &connection);
// The statement engine itself (its tables and views registered).
sqlite3 *statementEngineOf(TADOConnection &connection);

} // namespace DatabaseAccess::detail
