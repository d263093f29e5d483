#include "export/CsvExport.h"

#include <QScopeGuard>

using namespace DatabaseAccess;
using ExportFiles::Events;
using ExportFiles::ExportError;

namespace CsvExport {

namespace {

QString progressText(const QString &table, qint64 done, qint64 total)
{
    return "Processing table " + table + " (" + QString::number(done) + " \\ " + QString::number(total) + ")";
}

// The query positions of the file's columns, looked up once rather than by name per value.
std::vector<int> columnPositions(const Table &table, const TADOQuery &qry)
{
    const int m = qry.FieldCount();
    std::vector<int> positions;
    positions.reserve(size_t(m));
    for (int k = 0; k < m; ++k) {
        if (table.columns.isEmpty()) {
            positions.push_back(k);
            continue;
        }
        if (k >= table.columns.size())
            throw ExportError("Table \"" + table.name + "\" has " + QString::number(m) + " fields, but only "
                              + QString::number(table.columns.size()) + " columns to export.");
        const int position = qry.FieldIndex(table.columns.at(k).toStdString());
        if (position < 0)
            throw ExportError("Table \"" + table.name + "\" has no field \"" + table.columns.at(k) + "\".");
        positions.push_back(position);
    }
    return positions;
}

bool needsQuotes(std::string_view value)
{
    for (char c : value)
        if (c == ',' || c == '"' || c == '\r' || c == '\n')
            return true;
    return false;
}

} // namespace

void AppendField(std::string &line, std::string_view value)
{
    // Most values are ASCII without a character to quote: one pass tells, and they go as they are.
    static constexpr ExportFiles::ByteSet special(",\"\r\n", true);
    if (special.spanOutside(value) == value.size()) {
        line += value;
        return;
    }
    std::string repaired;
    value = ExportFiles::ValidUtf8(value, repaired);
    // The special characters are ASCII, and a UTF-8 sequence holds no ASCII byte: the value can
    // be quoted byte by byte.
    if (!needsQuotes(value)) {
        line += value;
        return;
    }
    line += '"';
    for (std::size_t quote; (quote = value.find('"')) != std::string_view::npos;) {
        line += value.substr(0, quote + 1);
        line += '"';
        value.remove_prefix(quote + 1);
    }
    line += value;
    line += '"';
}

QString Field(const QString &value)
{
    std::string line;
    AppendField(line, value.toStdString());
    return ExportFiles::FromUtf8(line);
}

QString FilePath(const QString &folder, const QString &databaseName, const QString &tableName)
{
    return ExportFiles::FolderPrefix(folder) + databaseName + " - " + tableName + ".csv";
}

Outcome WriteTable(const Job &job, int index, const Events &events, const OverwriteQuestion &overwrite)
{
    const Table &table = job.tables.at(size_t(index));
    TADOQuery &qry = *table.qry;
    const QString path = FilePath(job.folder, job.databaseName, table.name);
    if (events.tableStarted)
        events.tableStarted(index, int(job.tables.size()), table.name);
    ExportFiles::CheckTableName(table.name, path);

    // However the table ends, its window's query is left closed; the window's next load gives
    // it its own statement again.
    const auto closeQuery = qScopeGuard([&qry] {
        try {
            qry.Close();
        } catch (const std::exception &) {
            // Closing only releases the statement; the error that ended the table is the one to show.
        }
    });
    qry.Close();
    qry.SQL = SelectAll(table.name.toStdString());
    qry.Parameters.clear();
    qry.Open();
    // The count is for the progress shown; without it the rows are read as they are listed.
    const bool shown = events.progress || events.status;
    const qint64 total = shown ? qry.RecordCount() * qry.FieldCount() : 0;
    const std::vector<int> positions = columnPositions(table, qry);

    // The file is written as its lines are made, into a temporary file that replaces the file
    // only once every record is in it: a failure or a stop leaves no part of it behind. Values
    // stay UTF-8 as the engine gives them, each line built in the file's own buffer.
    ExportFiles::StreamFile file(path, bool(events.pump));
    std::string &out = file.text();
    std::string scratch;
    qint64 c = 0;
    while (!qry.AtEnd()) {
        events.checkStop();
        for (size_t k = 0; k < positions.size(); ++k) {
            ++c;
            if (k > 0)
                out += ',';
            AppendField(out, qry.FieldText(positions[k], scratch));
        }
        out += "\r\n";
        file.written();
        events.processMessages(false);
        if (events.progress)
            events.progress(index, int(job.tables.size()), table.name, c, total);
        // Nobody shows the text on the command line: it is not even built there.
        if (events.status)
            events.setStatus(progressText(table.name, c, total));
        qry.NextRow();
    }
    qry.Close();

    if (ExportFiles::Exists(path) && overwrite && !overwrite(path))
        return Outcome::Kept; // the temporary file goes with file
    file.commit();
    return ExportFiles::Exists(path) ? Outcome::Written : Outcome::Missing;
}

Outcome WriteTables(const Job &job, const Events &events, const OverwriteQuestion &overwrite, int *lastIndex)
{
    Outcome outcome = Outcome::Written;
    for (int i = 0; i < int(job.tables.size()); ++i) {
        events.checkStop();
        if (lastIndex)
            *lastIndex = i;
        outcome = WriteTable(job, i, events, overwrite);
        events.processMessages(true);
        if (outcome == Outcome::Missing)
            break;
    }
    return outcome;
}

QString OverwriteCaption()
{
    return "Overwrite?";
}

QString OverwriteText(const QString &path)
{
    return "Overwrite \"" + path + "\" ?";
}

QString MissingFileText()
{
    return "Errore nella creazione dei file *.csv";
}

QString SuccessStatus(const QString &folder)
{
    return "Database successfully exported in \"" + folder + "\" subfolder.";
}

} // namespace CsvExport
