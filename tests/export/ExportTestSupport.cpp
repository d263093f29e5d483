/*
 * Prepares the databases and folders an export test starts from, opens the databases, and reads
 * back what the export wrote as bytes, lines or CSV records. The helpers keep no state between
 * calls and hand each other only paths and bytes. A folder that cannot be made, a file that cannot
 * be read or text in the wrong form throws std::runtime_error, while an absent shared file is an
 * empty path the caller has to test for.
 */
#include "tests/export/ExportTestSupport.h"

#include "tests/support/TestPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <stdexcept>

namespace exporttest {

// The environment of a test names these folders; the values the build knows stand in when a
// runner does not pass it on.
QString buildDir()
{
    // A variable that is set but empty counts as absent, here and in sharedFile.
    const QByteArray dir = qgetenv("LUMETRA_BUILD_DIR");
    return dir.isEmpty() ? QString(EXPORT_TEST_BUILD_DIR) : QString::fromLocal8Bit(dir);
}

std::string sharedFile(const std::string &name)
{
    std::string dir = qEnvironmentVariable("LUMETRA_SHARED_TESTDATA").toStdString();
    if (dir.empty())
        dir = EXPORT_TEST_SHARED_TESTDATA;
    const std::string path = dir + "/" + name;
    return QFileInfo::exists(QString::fromStdString(path)) ? path : std::string();
}

std::string writeDatabase(const std::string &path, const std::vector<TableDescription> &tables, const std::string &password)
{
    QFile::remove(QString::fromStdString(path));
    jetwriter::Options options;
    options.password = password;
    jetwriter::Database db(path, options);
    for (const TableDescription &table : tables) {
        const int handle = db.addTable(table.name, table.columns);
        for (const auto &row : table.rows)
            db.addRow(handle, row);
    }
    // The file is finished before its path goes back, so the caller can open it at once.
    db.finish();
    return path;
}

QString freshFolder(const QString &name)
{
    // The name must not be empty: the path would then be the scratch folder itself, and the next
    // line would delete everything in it. A second call with the same name drops what the first
    // one's user left there.
    const QString path = QString::fromStdString(testpaths::scratchDir()) + '/' + name;
    QDir(path).removeRecursively();
    if (!QDir().mkpath(path))
        throw std::runtime_error("cannot make " + path.toStdString());
    return path;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    // Opened without the Text flag, so line ends arrive as they are in the file; crlfLines depends
    // on that.
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + path.toStdString());
    return file.readAll();
}

// "a\r\n\r\nb\r\n" gives "a", "" and "b": blank lines are kept. An empty file throws, as it has no
// closing CR LF.
QStringList crlfLines(const QString &path)
{
    const QByteArray bytes = readFile(path);
    if (!bytes.endsWith("\r\n"))
        throw std::runtime_error(path.toStdString() + " does not end in CR LF");
    QStringList lines = QString::fromUtf8(bytes).split("\r\n");
    lines.removeLast(); // after the last CR LF
    // The split used up each whole CR LF, so a CR or LF still inside a line stood alone.
    for (const QString &line : std::as_const(lines))
        if (line.contains('\r') || line.contains('\n'))
            throw std::runtime_error(path.toStdString() + " has a line break that is not CR LF");
    return lines;
}

QStringList folderEntries(const QString &folder)
{
    // Subfolders, hidden and system entries are listed too, so a stray file left by an export
    // shows up in a comparison.
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                               QDir::Name);
    return names;
}

std::vector<std::vector<QString>> parseCsv(const QByteArray &bytes)
{
    const QString text = QString::fromUtf8(bytes);
    std::vector<std::vector<QString>> records;
    std::vector<QString> record;
    QString value;
    bool quoted = false;
    // Tells a record under way from the end of the text just after a line break. Without it, a
    // closing LF would add an empty record.
    bool inRecord = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == '"') {
                if (i + 1 < text.size() && text[i + 1] == '"') {
                    value += '"';
                    // Steps over the second quote of the pair, which would otherwise end the
                    // quoted part.
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                value += c;
            }
            continue;
        }
        inRecord = true;
        if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            record.push_back(value);
            // Only a CR directly before an LF is dropped; a lone one falls through to the last
            // branch and stays in the value.
            value.clear();
        } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            continue; // the LF ends the record
        } else if (c == '\n') {
            record.push_back(value);
            records.push_back(record);
            record.clear();
            value.clear();
            inRecord = false;
        } else {
            value += c;
        }
    }
    if (quoted)
        throw std::runtime_error("CSV ends inside a quoted value");
    // A last record without a line break still counts: "a," gives "a" and an empty value. Empty
    // input gives no records.
    if (inRecord) {
        record.push_back(value);
        records.push_back(record);
    }
    return records;
}

// The query is built on the connection, so connection has to stay declared before qry: members are
// constructed in that order and destroyed in reverse.
OpenDatabase::OpenDatabase(const std::string &path, const std::string &password)
    : qry(connection)
{
    connection.ConnectionString = DatabaseAccess::BuildConnectionString(path, password);
    connection.Open();
}

} // namespace exporttest
