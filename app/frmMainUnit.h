// The main window: the frame of the table windows and the search window. It owns the one
// database connection, the list of the open database's tables and the Window menu's entries for
// them; the commands of the menu and the toolbar start here. The search window and the exports
// are run by classes of their own (SearchLauncher, ExportRunner), which get what they need from
// here and report back by signals.
#pragma once

#include "db/DatabaseAccess.h"
#include "export/ExportRunner.h"
#include "widgets/Work.h"

#include <QMainWindow>
#include <QStringList>

#include <memory>
#include <span>

class QAction;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QMimeData;
class QProgressBar;
class QToolBar;
class SearchLauncher;
class TMDIChild;
class TfrmSearch;

class TMainForm : public QMainWindow, private ExportSource {
    Q_OBJECT
public:
    // Every command of the menu and the toolbar, by its component name. The action table, the
    // menus, the toolbar and the commands' enabling all name them through this list.
    enum class Action {
        FileOpen1,
        FileCloseItem,
        Search1,
        FileSaveAsItem,
        ExporttoCSVfile,
        ExportSqliteItem,
        StructureItem,
        FileExit1,
        WindowCascadeItem,
        WindowTileItem,
        WindowTileItem2,
        WindowMinimizeItem,
        Userguide1,
        Reportabug1,
        About1
    };
    Q_ENUM(Action)

    // args are the program's command-line arguments after the program name.
    explicit TMainForm(const QStringList &args = {}, QWidget *parent = nullptr);
    ~TMainForm() override;

    // Full path of the database file being opened or open.
    QString fileName() const { return FileName; }
    // The path given on the command line when it names an existing file.
    QString startFile() const { return StartFile; }
    // Names of the tables and views of the open database; null while none is open.
    const QStringList *tableNames() const override { return TableNames.get(); }
    // Those of them that are views.
    QStringList viewNames() const override { return ViewNames; }
    // Field names of the table being exported to HTML; null while no database is open.
    const QStringList *exportFieldNames() const { return ExportFieldNames.get(); }
    // The number of entries of TableNames.
    int TableCount() const;
    // True while the search window exists.
    bool SearchOpen() const;
    const DatabaseAccess::TADOConnection &connection() const { return Connection; }
    // The main window's own query (the HTML export reads through it).
    const DatabaseAccess::TADOQuery &query() const { return qry; }

    void OpenDb(const QString &path);
    void CloseDb();
    void OpenTableWindow(const QString &tableName, int index);

    QMdiArea *mdiArea() const { return mdiArea_; }
    QMenu *windowMenu() const { return windowMenu_; }
    // The Window menu's list of windows shows this many, then "More Windows...".
    static constexpr int kListedWindows = 9;
    const WorkState &work() const { return work_; }
    // The one status text of the status bar.
    QString statusText() const;
    // The progress bar beside the status text: shown while long work (opening, searching,
    // exporting) reports how far it has come, or while a table window's long sort runs (with no
    // count), hidden when it ends.
    QProgressBar *progressBar() const { return progressBar_; }

    QAction *action(Action id) const;
    // The search window while it exists.
    TfrmSearch *searchWindow() const;

signals:
    void statusTextChanged(const QString &text);

public slots:
    // Menu entries and their toolbar buttons share one action each, so one handler serves both:
    // File, Open and the Open button; File, Close and the Close button (CloseDb); File, Search
    // and the Search button; the two exports; Help's user guide and the Help button; Report a
    // bug and the Bug button; About and the About button.
    void FileOpen1Execute();
    void FileCloseItemClick();
    void tb3Click();
    void tb4Click();
    void tb5Click();
    void ExportSqliteClick();
    // The structure window of the active table window's table or view.
    void StructureClick();
    void showStructure(const QString &table);
    void FileExit1Execute();
    void Userguide1Click();
    void ToolButton2Click();
    void tbaboutClick();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    // An .mdb file dropped on the window opens as File, Open would, while no database is open.
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private slots:
    void TableMenuItemClick();
    void FormShow();
    void updateActions();
    void updateWindowList();
    void runDeferred();

private:
    struct ActionDescription;
    static std::span<const ActionDescription> actionTable();

    // Hides the progress bar however the work that showed it ends.
    class ProgressScope {
    public:
        explicit ProgressScope(TMainForm &form) : form_(form) {}
        ~ProgressScope() { form_.endProgress(); }
        ProgressScope(const ProgressScope &) = delete;
        ProgressScope &operator=(const ProgressScope &) = delete;

    private:
        TMainForm &form_;
    };

    // ExportSource: what the exports read.
    QString databaseFileName() const override { return FileName; }
    DatabaseAccess::TADOQuery &htmlQuery() override { return qry; }
    DatabaseAccess::TADOConnection &exportConnection() override { return Connection; }
    QStringList *htmlFieldNames() override { return ExportFieldNames.get(); }
    QList<QPointer<QWidget>> tableWindows() const override;
    CsvExport::Table csvTable(QWidget *tableWindow) override;

    void createActions();
    void createMenus();
    void createToolBar();
    void setStatusText(const QString &text);
    void showProgress(qint64 done, qint64 total);
    void endProgress();
    // A table window's long engine call: the progress bar shows work going on, unless other
    // work shows its progress there already.
    void showBusy(bool busy);
    void fitToScreen();
    void chooseWindow();
    bool tryOpenConnection(const QString &connectionString);
    void askPassword();
    void cascade();
    void tileHorizontally();
    void tileVertically();
    void minimizeAll();
    void destroyChildWindows();
    QString baseFileName() const;
    QString droppedDatabase(const QMimeData *data) const;

    // Full path of the database file being opened or open.
    QString FileName;
    // The password typed in the password dialog during the current opening; empty otherwise.
    QString Password;
    QString StartFile;
    // Created by OpenDb, freed by CloseDb.
    std::unique_ptr<QStringList> TableNames;
    std::unique_ptr<QStringList> ExportFieldNames;
    // Those of TableNames that are views.
    QStringList ViewNames;

    DatabaseAccess::TADOConnection Connection;
    DatabaseAccess::TADOQuery qry;

    WorkState work_;
    SearchLauncher *search_ = nullptr;
    ExportRunner *exports_ = nullptr;
    QMdiArea *mdiArea_ = nullptr;
    QMenu *windowMenu_ = nullptr;
    QLabel *statusLabel_ = nullptr;
    QProgressBar *progressBar_ = nullptr;
    QToolBar *toolBar_ = nullptr;
    QList<QAction *> actions_; // indexed by Action
    QList<QAction *> windowListActions_;
    QList<QAction *> tableEntries_; // the Window menu's table entries, in table order
    QAction *tableSeparator_ = nullptr;
    // An opening has ended with the database open, and it has not been closed since: the
    // commands that need an open database are on.
    bool databaseOpen_ = false;
    bool shown_ = false;
    // The progress bar shows a table window's long engine call, not a count.
    bool busyShown_ = false;
};
