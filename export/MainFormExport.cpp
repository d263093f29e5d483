// The main window's export commands.
#include "export/MainFormExport.h"

#include "app/AppUtils.h"
#include "app/frmMainUnit.h"
#include "browse/frmChildwinUnit.h"
#include "export/CsvExport.h"
#include "export/HtmlExport.h"

#include <QAction>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QPointer>
#include <QStatusBar>
#include <QTableWidget>

using ExportFiles::ExportStopped;

namespace MainFormExport {

namespace {

FolderChooser &folderChooser()
{
    static FolderChooser chooser;
    return chooser;
}

bool &running()
{
    static bool flag = false;
    return flag;
}

// While an export runs nothing may take away what it reads: the two export commands are
// disabled (another export), the frame counts it as work (closing the database and exiting wait
// for it and ask it to stop), and for the CSV export the table windows refuse to reload, since
// a reload would use the query the export reads through. Everything is given back however the
// export ends.
class ExportScope {
public:
    explicit ExportScope(TMainForm &form)
        : form_(form)
        , work_(form.work())
    {
        running() = true;
        for (const char *name : {"FileSaveAsItem", "ExporttoCSVfile"}) {
            if (QAction *action = form.action(name)) {
                actions_.append({action, action->isEnabled()});
                action->setEnabled(false);
            }
        }
        stopConnection_ = QObject::connect(&form.work(), &WorkState::stopRequested, [this] { stop_ = true; });
    }

    ~ExportScope()
    {
        QObject::disconnect(stopConnection_);
        for (const QPointer<TMDIChild> &window : std::as_const(windows_))
            if (window)
                window->exportRunning = false;
        for (const auto &[action, wasEnabled] : std::as_const(actions_))
            if (action)
                action->setEnabled(wasEnabled);
        running() = false;
    }

    ExportScope(const ExportScope &) = delete;
    ExportScope &operator=(const ExportScope &) = delete;

    void holdWindow(TMDIChild *window)
    {
        window->exportRunning = true;
        windows_.append(window);
    }

    // Status texts, progress and event pumping in the main window. The status bar is repainted
    // at once at the ends of a file and at most once per time slice in between: repainting it
    // for each of a million records would cost more than reading them.
    ExportFiles::Events events()
    {
        ExportFiles::Events events;
        events.status = [this](const QString &text) {
            form_.setStatusText(text);
            if (!sinceRepaint_.isValid() || sinceRepaint_.elapsed() >= 20) {
                form_.statusBar()->repaint();
                sinceRepaint_.start();
            }
        };
        events.pump = [this](bool force) {
            Pump::processMessages(force);
            if (force) {
                form_.statusBar()->repaint();
                form_.repaint();
            }
        };
        events.progress = [this](int table, int tableCount, const QString &, qint64 done, qint64 total) {
            // The bar covers the whole export: the finished tables, and this one's part.
            const qint64 perTable = 1000;
            const qint64 part = total > 0 ? done * perTable / total : perTable;
            form_.showProgress(table * perTable + part, qint64(tableCount) * perTable);
        };
        events.stopRequested = [this] { return stop_; };
        return events;
    }

private:
    TMainForm &form_;
    // Made first, so it ends last: the commands are given back before the frame runs what
    // waited for the work (closing the database, exiting).
    WorkScope work_;
    TMainForm::ProgressScope progress_{form_};
    QList<std::pair<QPointer<QAction>, bool>> actions_;
    QList<QPointer<TMDIChild>> windows_;
    QMetaObject::Connection stopConnection_;
    bool stop_ = false;
    QElapsedTimer sinceRepaint_;
};

QString databaseFolder(const TMainForm &form)
{
    return QFileInfo(form.FileName).absolutePath();
}

QString databaseName(const TMainForm &form)
{
    return QFileInfo(form.FileName).fileName();
}

// The window's column captions in the order the grid shows them.
QStringList columnCaptions(const TMDIChild &window)
{
    QStringList captions;
    const QHeaderView *header = window.lista->horizontalHeader();
    for (int visual = 0; visual < header->count(); ++visual) {
        const QTableWidgetItem *item = window.lista->horizontalHeaderItem(header->logicalIndex(visual));
        captions << (item ? item->text() : QString());
    }
    return captions;
}

bool askOverwrite(QWidget *parent, const QString &path)
{
    QMessageBox box(QMessageBox::NoIcon, CsvExport::OverwriteCaption(), CsvExport::OverwriteText(path),
                    QMessageBox::Yes | QMessageBox::No, parent);
    // Enter keeps the file: replacing it is the step that cannot be undone.
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

// The table windows in the frame's order (the order they were made, which is table order).
QList<TMDIChild *> tableWindows(const TMainForm &form)
{
    QList<TMDIChild *> windows;
    for (QMdiSubWindow *child : form.mdiArea()->subWindowList(QMdiArea::CreationOrder)) {
        if (child->objectName() == "frmSearch")
            continue;
        if (auto *window = qobject_cast<TMDIChild *>(child))
            windows.append(window);
    }
    return windows;
}

bool anyWindowLoading(const TMainForm &form)
{
    for (const TMDIChild *window : tableWindows(form))
        if (window->loading())
            return true;
    return false;
}

} // namespace

QString seldir(QWidget *parent, const QString &start)
{
    if (folderChooser())
        return folderChooser()(start);
    return QFileDialog::getExistingDirectory(parent, "Export to folder", start, QFileDialog::ShowDirsOnly);
}

void SetFolderChooser(FolderChooser chooser)
{
    folderChooser() = std::move(chooser);
}

bool ExportRunning()
{
    return running();
}

void ExportTablePages(TMainForm &form, const QString &folder, const ExportFiles::Events &events)
{
    HtmlExport::Job job{folder, databaseName(form), form.TableNames ? *form.TableNames : QStringList()};
    try {
        HtmlExport::WriteTablePages(job, form.qry, events, form.ExportFieldNames.get());
    } catch (const ExportStopped &) {
        return; // the frame is closing the database or itself; what it does next says the rest
    } catch (const std::exception &e) {
        AppUtils::ErrorBox(QString::fromUtf8(e.what()));
        form.setStatusText(HtmlExport::ErrorStatus());
        return;
    }
    form.setStatusText(HtmlExport::SuccessStatus(folder));
}

bool ExportTableToCsv(TMainForm &form, TMDIChild &window, const QString &folder, const ExportFiles::Events &events)
{
    CsvExport::Job job{folder, databaseName(form), {CsvExport::Table{window.TableName, &window.qry, columnCaptions(window)}}};
    const CsvExport::Outcome outcome = CsvExport::WriteTable(
        job, 0, events, [&form](const QString &path) { return askOverwrite(&form, path); });
    Pump::processMessages(true);
    window.repaint();
    return outcome != CsvExport::Outcome::Missing;
}

} // namespace MainFormExport

using namespace MainFormExport;

void TMainForm::tb4Click()
{
    if (ExportRunning())
        return;
    const QString folder = seldir(this, databaseFolder(*this));
    if (folder.isEmpty() || !TableNames)
        return;

    ExportScope scope(*this);
    const ExportFiles::Events events = scope.events();

    setStatusText(HtmlExport::StartStatus());
    const HtmlExport::Job job{folder, databaseName(*this), *TableNames};
    // Not caught here: an index page that cannot be written goes to the default error box, and
    // nothing else is written.
    HtmlExport::WriteIndexPage(job, events);
    events.processMessages(true);

    QString error;
    if (!HtmlExport::CopyStylesheet(AppUtils::AppDir() + "default.css", folder, &error))
        AppUtils::ErrorBox(error); // reported like a failed copy is; the pages are still written
    ExportTablePages(*this, folder, events);
}

void TMainForm::tb5Click()
{
    if (ExportRunning())
        return;
    // A window in the middle of loading a page is using its query, and this command may have
    // been given from inside that load (it lets events through): the export cannot wait for it,
    // so it does not start. The command can be given again a moment later.
    if (anyWindowLoading(*this))
        return;
    const QString folder = seldir(this, databaseFolder(*this));
    if (folder.isEmpty() || anyWindowLoading(*this))
        return;

    ExportScope scope(*this);
    const ExportFiles::Events events = scope.events();
    QList<QPointer<TMDIChild>> windows;
    for (TMDIChild *window : tableWindows(*this)) {
        scope.holdWindow(window);
        windows.append(window);
    }

    bool CsvSaved = true;
    try {
        for (int k = 0; k < windows.size(); ++k) {
            const QPointer<TMDIChild> &window = windows[k];
            if (!window)
                return; // the database went away under the export; nothing is left to write
            // Each window is a job of its own; the progress bar counts it among all of them.
            ExportFiles::Events windowEvents = events;
            windowEvents.progress = [&events, k, count = int(windows.size())](int, int, const QString &name,
                                                                              qint64 done, qint64 total) {
                events.progress(k, count, name, done, total);
            };
            CsvSaved = ExportTableToCsv(*this, *window, folder, windowEvents);
            if (!CsvSaved) {
                AppUtils::ErrorBox(CsvExport::MissingFileText());
                return;
            }
        }
    } catch (const ExportStopped &) {
        return; // the frame is closing the database or itself; the files written so far stay
    }
    setStatusText(CsvExport::SuccessStatus(folder));
}
