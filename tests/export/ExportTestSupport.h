// Shared by the export tests: databases written with the project's Jet 4 writer, and reading
// back what an export wrote.
#pragma once

#include "db/DatabaseAccess.h"

#include "tools/jetwriter/JetWriter.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <ostream>
#include <string>
#include <vector>

// Failures print texts as texts.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace exporttest {

// The build folder (the program and default.css) and the real Access files ("" when absent).
QString buildDir();
std::string sharedFile(const std::string &name);

struct TableDescription {
    std::string name;
    std::vector<jetwriter::Column> columns;
    std::vector<std::vector<jetwriter::Value>> rows;
};

// Writes a database with these tables at path (replacing one there) and returns path.
std::string writeDatabase(const std::string &path, const std::vector<TableDescription> &tables,
                          const std::string &password = {});

// A fresh empty folder below the test process's scratch folder.
QString freshFolder(const QString &name);

QByteArray readFile(const QString &path);
// The lines of a file that must end every line in CR LF (a failure names the file otherwise).
QStringList crlfLines(const QString &path);
// The names in a folder, sorted, hidden ones included.
QStringList folderEntries(const QString &folder);

// The records of a CSV text read the RFC 4180 way: quoted values may hold commas, quotes
// (doubled) and line breaks; a record ends at a CR LF or LF outside quotes.
std::vector<std::vector<QString>> parseCsv(const QByteArray &bytes);

// An open connection and a query on a database file.
struct OpenDatabase {
    explicit OpenDatabase(const std::string &path, const std::string &password = {});
    DatabaseAccess::TADOConnection connection;
    DatabaseAccess::TADOQuery qry;
};

} // namespace exporttest
