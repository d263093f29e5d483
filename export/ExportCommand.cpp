/*
 * Runs an export for the command line and turns whatever happens into an Outcome instead of
 * letting an export's exception through. Run lists the tables and views, then hands one query to
 * exportHtml or exportCsv, and both pass callbacks to the export code that feed one Progress. That
 * object remembers whether an unfinished bar stands on the terminal, so finishBar has to come
 * before other output. An exception from listing or exporting goes through ended, which separates
 * a requested stop from a failure and keeps the error for the caller to report.
 */
#include "export/ExportCommand.h"

#include "export/CsvExport.h"
#include "export/HtmlExport.h"

#include <QElapsedTimer>
#include <QFileInfo>

using namespace DatabaseAccess;

namespace ExportCommand {

namespace {

// Engine and file errors may run over several lines; a notice is one.
QString oneLine(QString text)
{
    // The pair CR LF goes first, so that it becomes one blank and not two.
    text.replace("\r\n", " ").replace('\n', ' ').replace('\r', ' ');
    return text.trimmed();
}

// A text that ends as a sentence, so that another can follow it.
QString sentence(const QString &text)
{
    return text.endsWith('.') ? text : text + '.';
}

// ---- progress -----------------------------------------------------------------------------

// Progress on standard error: on a terminal a bar redrawn in place (at most ten times a
// second), elsewhere one line per table.
class Progress {
public:
    explicit Progress(const Io &io)
        : io_(io)
    {
    }

    void tableStarted(int table, int tableCount, const QString &name)
    {
        // The previous table's bar keeps its line; the new one starts below it.
        finishBar();
        table_ = table;
        tableCount_ = tableCount;
        name_ = name;
        if (io_.errIsTerminal)
            drawBar(0, 0);
        else
            say(QString("[%1/%2] %3\n").arg(table + 1).arg(tableCount).arg(name));
    }

    void progress(qint64 done, qint64 total)
    {
        // The timer is invalid until the first draw, and done == total passes however recent the
        // last draw was, so a finished table shows 100%.
        if (!io_.errIsTerminal || (sinceDraw_.isValid() && sinceDraw_.elapsed() < 100 && done < total))
            return;
        drawBar(done, total);
    }

    // Ends the bar's line before anything else is written.
    void finishBar()
    {
        if (barShown_)
            say("\n");
        barShown_ = false;
    }

    void say(const QString &text) const
    {
        if (io_.err)
            io_.err(text);
    }

private:
    // With done 50 of total 200, 50 * 30 / 200 fills 7 of the 30 places and the percentage is 25.
    // A total of 0, a table without records, gives an empty bar at 0%. The name is put in last, so
    // that a "%1" inside it is not taken for a place to fill.
    void drawBar(qint64 done, qint64 total)
    {
        constexpr int kWidth = 30;
        const int filled = total > 0 ? int(done * kWidth / total) : 0;
        const int percent = total > 0 ? int(done * 100 / total) : 0;
        const QString bar = QString(filled, '#') + QString(kWidth - filled, '-');
        // "\033[K" clears what a longer earlier line left on the right.
        say(QString("\r[%1] %2% %3/%4 %5\033[K").arg(bar).arg(percent, 3).arg(table_ + 1).arg(tableCount_).arg(name_));
        barShown_ = true;
        sinceDraw_.start();
    }

    // Held by reference: the Io must outlive this object.
    const Io &io_;
    int table_ = 0;
    int tableCount_ = 0;
    QString name_;
    // True while the cursor stands on a bar's line that has no line end yet.
    bool barShown_ = false;
    QElapsedTimer sinceDraw_;
};

// ---- the run ------------------------------------------------------------------------------

ExportFiles::Events eventsFor(Progress &progress, const Io &io)
{
    // The callbacks refer to progress, so these events must not outlive it. The table number and
    // name are ignored in progress because tableStarted has stored them.
    ExportFiles::Events events;
    events.tableStarted = [&progress](int table, int count, const QString &name) {
        progress.tableStarted(table, count, name);
    };
    events.progress = [&progress](int, int, const QString &, qint64 done, qint64 total) {
        progress.progress(done, total);
    };
    events.stopRequested = io.stopRequested;
    return events;
}

void notify(Progress &progress, const Io &io, const QString &text)
{
    progress.finishBar();
    if (io.notice)
        io.notice(oneLine(text));
}

// How a run that threw ended.
Outcome ended(Progress &progress, Outcome outcome, std::exception_ptr error, const QString &context = {})
{
    progress.finishBar();
    try {
        // Rethrown only to sort it by type; error must not be null. The outcome came in by value,
        // so the counts gathered so far are returned with either ending.
        std::rethrow_exception(error);
    } catch (const ExportFiles::ExportStopped &) {
        outcome.end = End::Stopped;
        return outcome;
    } catch (...) {
        outcome.end = End::Failed;
        outcome.context = context;
        outcome.failure = std::current_exception();
        return outcome;
    }
}

Outcome exportHtml(const Request &request, TADOQuery &qry, const QStringList &tables, const QStringList &views,
                   const Io &io, Progress &progress)
{
    Outcome outcome;
    // Counts the tables to export, set before any is written, so a failed run reports it too.
    outcome.files = int(tables.size());
    const ExportFiles::Events events = eventsFor(progress, io);
    const HtmlExport::Job job{request.folder, QFileInfo(request.database).fileName(), tables, views};
    try {
        HtmlExport::WriteIndexPage(job, events);
    } catch (...) {
        return ended(progress, outcome, std::current_exception());
    }
    QString error;
    // A stylesheet that cannot be copied costs a notice, not the run. oneLine comes before
    // sentence because a trailing line break would hide a full stop and a second one would be
    // added.
    if (!HtmlExport::CopyStylesheet(io.stylesheet, request.folder, &error))
        notify(progress, io, "warning: " + sentence(oneLine(error)) + " The pages are written without it.");
    try {
        HtmlExport::WriteTablePages(job, qry, events);
    } catch (...) {
        return ended(progress, outcome, std::current_exception(), HtmlExport::ErrorStatus());
    }
    progress.finishBar();
    progress.say(HtmlExport::SuccessStatus(request.folder) + "\n");
    return outcome;
}

Outcome exportCsv(const Request &request, TADOQuery &qry, const QStringList &tables, const Io &io, Progress &progress)
{
    Outcome outcome;
    outcome.files = int(tables.size());
    const ExportFiles::Events events = eventsFor(progress, io);
    CsvExport::Job job{request.folder, QFileInfo(request.database).fileName(), {}};
    // The tables can share one query because each is read to its end and the query closed before
    // the next; the empty column list means field order.
    for (const QString &table : tables)
        job.tables.push_back({table, &qry, {}});
    // Without --overwrite an existing file is kept, as when the user answers No.
    const CsvExport::OverwriteQuestion overwrite = [&](const QString &path) {
        if (request.overwrite)
            return true;
        ++outcome.kept;
        notify(progress, io, "kept the existing file \"" + path + "\" (--overwrite replaces it)");
        return false;
    };
    int last = 0;
    try {
        // Thrown inside the try, so that a missing file ends as Failed by the same path as an
        // engine error. WriteTables stops at the first such table, which makes last its index in
        // tables as well.
        if (CsvExport::WriteTables(job, events, overwrite, &last) == CsvExport::Outcome::Missing)
            throw ExportFiles::ExportError(CsvExport::MissingFileText() + ": \""
                                           + CsvExport::FilePath(job.folder, job.databaseName, tables.at(last))
                                           + "\" is not there after it was written.");
    } catch (...) {
        return ended(progress, outcome, std::current_exception());
    }
    progress.finishBar();
    // One kept file among three tables gives End::Kept with kept 1 and files 3, and no success
    // text, though the other two were written.
    if (outcome.kept > 0) {
        outcome.end = End::Kept;
        return outcome;
    }
    progress.say(CsvExport::SuccessStatus(request.folder) + "\n");
    return outcome;
}

} // namespace

QString StylesheetBesideProgram()
{
    // Read from /proc: the command line runs before any application object could tell.
    const QString program = QFileInfo("/proc/self/exe").canonicalFilePath();
    return program.isEmpty() ? QString() : QFileInfo(program).absolutePath() + "/default.css";
}

Outcome Run(const Request &request, TADOConnection &connection, const Io &io)
{
    Progress progress(io);
    QStringList tables;
    QStringList views;
    try {
        std::vector<std::string> names;
        connection.ListTables(names);
        for (const std::string &name : names)
            tables << QString::fromStdString(name);
        connection.ListViews(names);
        for (const std::string &name : names)
            views << QString::fromStdString(name);
    } catch (...) {
        return ended(progress, {}, std::current_exception());
    }
    // Views alone do not count: a database with only views ends here, before anything is written.
    if (tables.isEmpty()) {
        Outcome outcome;
        outcome.end = End::NoTables;
        return outcome;
    }
    TADOQuery qry(connection);
    return request.format == Format::Html ? exportHtml(request, qry, tables, views, io, progress)
                                          : exportCsv(request, qry, tables, io, progress);
}

} // namespace ExportCommand
