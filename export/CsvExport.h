// The CSV export: one file D + " - " + T + ".csv" per table, no header line, values separated
// by "," and lines ended by CR LF, UTF-8 without a byte-order mark.
//
// A value holding a comma, a double quote, a CR or a LF is quoted the RFC 4180 way (in double
// quotes, inner quotes doubled), so that every record stays one record and no value loses a
// character; every other value is written as it is. Window-free: the main window's command and
// the command line both call this.
#pragma once

#include "db/DatabaseAccess.h"
#include "export/ExportFiles.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace CsvExport {

// One value as it stands in a line.
QString Field(const QString &value);
// The same for a value as UTF-8 from the engine, appended to line (invalid UTF-8 repaired as
// ExportFiles::ValidUtf8 does).
void AppendField(std::string &line, std::string_view value);

// One file to write.
struct Table {
    QString name;
    // The query to read it through: the table window's own in the GUI.
    DatabaseAccess::TADOQuery *qry = nullptr;
    // Names of the fields in the order of the file's columns; empty: the query's field order.
    QStringList columns;
};

// How a table's file ended.
enum class Outcome {
    Written,   // written, and present afterwards
    Kept,      // a file was there and the question said to keep it
    Missing    // written, but no file is there afterwards
};

// Asked before an existing file is replaced; true replaces it.
using OverwriteQuestion = std::function<bool(const QString &path)>;

struct Job {
    QString folder;       // the folder as the user chose it
    QString databaseName; // D: the database file's name without its folder
    std::vector<Table> tables;
};

// The file of table index of job. Reads every record through its query (closed afterwards),
// writing the lines into a temporary file beside the file as they are made; then, asking
// overwrite first when a file is there already (no question: it is replaced), puts it in place.
// Kept, a failure or a stop leave no part of it behind. Throws the engine's EDatabaseError, ExportError for a file that cannot be created
// or a column that names no field, and ExportStopped.
Outcome WriteTable(const Job &job, int index, const ExportFiles::Events &events,
                   const OverwriteQuestion &overwrite);

// Every table's file, in order, until one ends Missing. Returns the outcome of the last table
// written (Written when there are none); throws as WriteTable does.
Outcome WriteTables(const Job &job, const ExportFiles::Events &events, const OverwriteQuestion &overwrite,
                    int *lastIndex = nullptr);

// The file name's path: F + D + " - " + T + ".csv".
QString FilePath(const QString &folder, const QString &databaseName, const QString &tableName);

// The texts of the export.
QString OverwriteCaption();                       // "Overwrite?"
QString OverwriteText(const QString &path);       // "Overwrite \"" + path + "\" ?"
QString MissingFileText();                        // "Errore nella creazione dei file *.csv"
QString SuccessStatus(const QString &folder);

} // namespace CsvExport
