// The export to an SQLite database: the whole open database in one file (db/SqliteCopy says
// what becomes of each part), written the way the other exports write their files - into a
// temporary file beside the target, renamed into place when complete, never through a symbolic
// link, nothing else left behind.
//
// Window-free: the main window's command and the command line both call this.
#pragma once

#include "db/DatabaseAccess.h"
#include "db/SqliteCopy.h"
#include "export/ExportFiles.h"

#include <QString>

namespace SqliteExport {

// Writes the database of connection into path. An existing entry at path is replaced only when
// overwrite is true, else ExportError says it exists (and nothing is written). Throws the
// engine's EDatabaseError, ExportError for a file that cannot be written, and ExportStopped.
DatabaseAccess::sqlitecopy::Report Write(DatabaseAccess::TADOConnection &connection, const QString &path, bool overwrite,
                                         const ExportFiles::Events &events);

// "The file \"" + path + "\" exists."
QString ExistsText(const QString &path);
// The status text once it is written.
QString SuccessStatus(const QString &path, const DatabaseAccess::sqlitecopy::Report &report);

} // namespace SqliteExport
