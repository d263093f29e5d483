#include "export/ExportRunner.h"

#include "export/HtmlExport.h"
#include "export/SqliteExport.h"
#include "widgets/AppUtils.h"
#include "widgets/FolderDialog.h"
#include "widgets/Work.h"

#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QWidget>

using ExportFiles::ExportStopped;

namespace {

ExportRunner::FolderChooser &folderChooser()
{
    static ExportRunner::FolderChooser chooser;
    return chooser;
}

bool askOverwrite(QWidget *parent, const QString &path)
{
    QMessageBox box(QMessageBox::NoIcon, CsvExport::OverwriteCaption(), CsvExport::OverwriteText(path),
                    QMessageBox::Yes | QMessageBox::No, parent);
    box.setTextFormat(Qt::PlainText);
    // Enter keeps the file: replacing it is the step that cannot be undone.
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

} // namespace

// One export while it runs: registered as long work (the main window then disables both export
// commands, and closing the database or exiting waits for it and asks it to stop; the CSV export
// also keeps the table windows from reloading, since a reload would use the query it reads
// through), and the events that report to the main window.
class ExportRunner::Run {
public:
    Run(ExportRunner &runner, WorkState::Kind kind)
        : runner_(runner)
        , work_(runner.work_, kind)
    {
    }
    ~Run() { emit runner_.exportEnded(); }
    Run(const Run &) = delete;
    Run &operator=(const Run &) = delete;

    // The status bar is repainted at once at the ends of a file and at most once per time slice
    // in between: repainting it for each of a million records would cost more than reading them.
    ExportFiles::Events events()
    {
        ExportFiles::Events events;
        events.status = [this](const QString &text) {
            emit runner_.statusChanged(text);
            if (!sinceRepaint_.isValid() || sinceRepaint_.elapsed() >= 20) {
                emit runner_.statusBarRepaintRequested();
                sinceRepaint_.start();
            }
        };
        events.pump = [this](bool force) {
            Pump::processMessages(force);
            if (force) {
                emit runner_.statusBarRepaintRequested();
                emit runner_.repaintRequested();
            }
        };
        events.progress = [this](int table, int tableCount, const QString &, qint64 done, qint64 total) {
            // The bar covers the whole export: the finished tables, and this one's part.
            const qint64 perTable = 1000;
            const qint64 part = total > 0 ? done * perTable / total : perTable;
            emit runner_.progressChanged(table * perTable + part, qint64(tableCount) * perTable);
        };
        events.stopRequested = [this] { return work_.stopRequested(); };
        return events;
    }

private:
    ExportRunner &runner_;
    // Ends after exportEnded is sent (members end after the destructor's body): the main window
    // has its progress bar back before it runs what waited for the work.
    WorkScope work_;
    QElapsedTimer sinceRepaint_;
};

ExportRunner::ExportRunner(ExportSource &source, WorkState &work, QWidget *window)
    : QObject(window)
    , source_(source)
    , work_(work)
    , window_(window)
{
}

QString ExportRunner::seldir(QWidget *parent, const QString &start)
{
    if (folderChooser())
        return folderChooser()(start);
    return FolderDialog::getFolder(parent, "Export to folder", start);
}

void ExportRunner::SetFolderChooser(FolderChooser chooser)
{
    folderChooser() = std::move(chooser);
}

QString ExportRunner::databaseName() const
{
    return QFileInfo(source_.databaseFileName()).fileName();
}

void ExportRunner::ExportToHtml()
{
    if (!work_.mayStart(WorkState::Kind::HtmlExport))
        return;
    const QString folder = seldir(window_, QFileInfo(source_.databaseFileName()).absolutePath());
    if (folder.isEmpty() || !source_.tableNames())
        return;

    Run run(*this, WorkState::Kind::HtmlExport);
    const ExportFiles::Events events = run.events();

    emit statusChanged(HtmlExport::StartStatus());
    const HtmlExport::Job job{folder, databaseName(), *source_.tableNames(), source_.viewNames()};
    // Not caught here: an index page that cannot be written goes to the default error box, and
    // nothing else is written.
    HtmlExport::WriteIndexPage(job, events);
    events.processMessages(true);

    QString error;
    if (!HtmlExport::CopyStylesheet(AppUtils::AppDir() + "default.css", folder, &error))
        AppUtils::ErrorBox(error); // reported like a failed copy is; the pages are still written
    ExportTablePages(folder, events);
}

void ExportRunner::ExportTablePages(const QString &folder, const ExportFiles::Events &events)
{
    const QStringList *tables = source_.tableNames();
    const HtmlExport::Job job{folder, databaseName(), tables ? *tables : QStringList(), source_.viewNames()};
    try {
        HtmlExport::WriteTablePages(job, source_.htmlQuery(), events, source_.htmlFieldNames());
    } catch (const ExportStopped &) {
        return; // the frame is closing the database or itself; what it does next says the rest
    } catch (const std::exception &e) {
        AppUtils::ErrorBox(QString::fromUtf8(e.what()));
        emit statusChanged(HtmlExport::ErrorStatus());
        return;
    }
    emit statusChanged(HtmlExport::SuccessStatus(folder));
}

void ExportRunner::ExportToCsv()
{
    // A window in the middle of loading a page is using its query, and this command may have
    // been given from inside that load (it lets events through): the export cannot wait for it,
    // so it does not start. The command can be given again a moment later.
    if (!work_.mayStart(WorkState::Kind::CsvExport))
        return;
    const QString folder = seldir(window_, QFileInfo(source_.databaseFileName()).absolutePath());
    if (folder.isEmpty() || !work_.mayStart(WorkState::Kind::CsvExport))
        return;

    Run run(*this, WorkState::Kind::CsvExport);
    const ExportFiles::Events events = run.events();
    const QList<QPointer<QWidget>> windows = source_.tableWindows();

    bool CsvSaved = true;
    try {
        for (int k = 0; k < windows.size(); ++k) {
            if (!windows[k])
                return; // the database went away under the export; nothing is left to write
            // Each window is a job of its own; the progress bar counts it among all of them.
            ExportFiles::Events windowEvents = events;
            windowEvents.progress = [&events, k, count = int(windows.size())](int, int, const QString &name,
                                                                              qint64 done, qint64 total) {
                events.progress(k, count, name, done, total);
            };
            CsvSaved = ExportTableToCsv(windows[k], folder, windowEvents);
            if (!CsvSaved) {
                AppUtils::ErrorBox(CsvExport::MissingFileText());
                return;
            }
        }
    } catch (const ExportStopped &) {
        return; // the frame is closing the database or itself; the files written so far stay
    }
    emit statusChanged(CsvExport::SuccessStatus(folder));
}

bool ExportRunner::ExportTableToCsv(QWidget *tableWindow, const QString &folder, const ExportFiles::Events &events)
{
    const CsvExport::Job job{folder, databaseName(), {source_.csvTable(tableWindow)}};
    const QPointer<QWidget> shown(tableWindow);
    const CsvExport::Outcome outcome = CsvExport::WriteTable(
        job, 0, events, [this](const QString &path) { return askOverwrite(window_, path); });
    Pump::processMessages(true);
    if (shown)
        shown->repaint();
    return outcome != CsvExport::Outcome::Missing;
}

namespace {

ExportRunner::FileChooser &sqliteFileChooser()
{
    static ExportRunner::FileChooser chooser;
    return chooser;
}

} // namespace

void ExportRunner::SetSqliteFileChooser(FileChooser chooser)
{
    sqliteFileChooser() = std::move(chooser);
}

void ExportRunner::ExportToSqlite()
{
    if (!work_.mayStart(WorkState::Kind::SqliteExport) || !source_.tableNames())
        return;
    const QFileInfo database(source_.databaseFileName());
    const QString suggested = database.absolutePath() + "/" + database.completeBaseName() + ".sqlite";
    // The dialog asks before an existing file is replaced; a path typed past it was agreed to.
    const QString path = sqliteFileChooser() ? sqliteFileChooser()(suggested)
                                             : QFileDialog::getSaveFileName(window_, "Export to SQLite database", suggested,
                                                                            "SQLite databases (*.sqlite *.db);;All files (*)");
    if (path.isEmpty() || !work_.mayStart(WorkState::Kind::SqliteExport) || !source_.tableNames())
        return;

    DatabaseAccess::sqlitecopy::Report report;
    {
        // The work ends (and the progress bar goes) before the notes are shown.
        Run run(*this, WorkState::Kind::SqliteExport);
        const ExportFiles::Events events = run.events();
        emit statusChanged("Exporting to \"" + path + "\"...");
        try {
            report = SqliteExport::Write(source_.exportConnection(), path, true, events);
        } catch (const ExportStopped &) {
            return; // the frame is closing the database or itself; nothing was written
        } catch (const std::exception &e) {
            AppUtils::ErrorBox(QString::fromUtf8(e.what()));
            emit statusChanged("Error during the database export.");
            return;
        }
    }
    emit statusChanged(SqliteExport::SuccessStatus(path, report));
    if (!report.notes.empty()) {
        QStringList lines;
        for (const std::string &note : report.notes)
            lines << QString::fromStdString(note);
        QMessageBox box(QMessageBox::Information, "Export to SQLite database",
                        "The database was exported; these parts could not be carried over as they are:",
                        QMessageBox::Ok, window_);
        box.setTextFormat(Qt::PlainText);
        box.setDetailedText(lines.join("\n"));
        box.setInformativeText(QString::number(lines.size()) + (lines.size() == 1 ? " note" : " notes") +
                               " (Show Details...).");
        box.exec();
    }
}
