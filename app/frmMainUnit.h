// The main window: the frame of the table windows and the search window. It owns the one
// database connection, the list of the open database's tables and the Window menu's entries for
// them; the commands of the menu and the toolbar start here.
#pragma once

#include "app/Work.h"
#include "db/DatabaseAccess.h"

#include <QMainWindow>
#include <QStringList>

#include <memory>

class QAction;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QMimeData;
class QProgressBar;
class QToolBar;
class TMDIChild;
class TfrmSearch;

class TMainForm : public QMainWindow {
    Q_OBJECT
public:
    // args are the program's command-line arguments after the program name.
    explicit TMainForm(const QStringList &args = {}, QWidget *parent = nullptr);
    ~TMainForm() override;

    // Full path of the database file being opened or open.
    QString FileName;
    // The password typed in the password dialog during the current opening; empty otherwise.
    QString Password;
    // The path given on the command line when it names an existing file.
    QString StartFile;
    int TableCount = 0;
    bool SearchOpen = false;
    // Names of the tables and views of the open database; created by OpenDb, freed by CloseDb.
    std::unique_ptr<QStringList> TableNames;
    // Field names of the table being exported to HTML; created and freed with TableNames.
    std::unique_ptr<QStringList> ExportFieldNames;

    DatabaseAccess::TADOConnection Connection;
    // The main window's own query (the HTML export reads through it).
    DatabaseAccess::TADOQuery qry;

    void OpenDb(const QString &path);
    void CloseDb();
    void OpenTableWindow(const QString &tableName, int index);

    QMdiArea *mdiArea() const { return mdiArea_; }
    QMenu *windowMenu() const { return windowMenu_; }
    WorkState &work() { return work_; }
    // The one status text of the status bar.
    QString statusText() const;
    void setStatusText(const QString &text);
    // The progress bar beside the status text: shown by the first call, hidden by endProgress.
    // Long work (opening, searching, exporting) reports done of total through it.
    void showProgress(qint64 done, qint64 total);
    void endProgress();
    QProgressBar *progressBar() const { return progressBar_; }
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

    // The action of a menu entry or toolbar button, by its object name (e.g. "FileOpen1").
    QAction *action(const QString &name) const;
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
    void updateArrangeCommands();
    void updateWindowList();
    void runDeferred();

private:
    void createActions();
    void createMenus();
    void createToolBar();
    void setDatabaseCommandsEnabled(bool open);
    bool tryOpenConnection(const QString &connectionString);
    void askPassword();
    void cascade();
    void tileHorizontally();
    void tileVertically();
    void minimizeAll();
    void destroyChildWindows();
    QString baseFileName() const;
    QString droppedDatabase(const QMimeData *data) const;

    QMdiArea *mdiArea_ = nullptr;
    QMenu *windowMenu_ = nullptr;
    QLabel *statusLabel_ = nullptr;
    QProgressBar *progressBar_ = nullptr;
    QToolBar *toolBar_ = nullptr;
    QAction *windowListSeparator_ = nullptr;
    QList<QAction *> windowListActions_;
    WorkState work_;
    bool shown_ = false;
    bool opening_ = false;
    bool stopOpening_ = false;
    QList<QAction *> tableEntries_; // the Window menu's table entries, in table order
    QAction *tableSeparator_ = nullptr;
    enum class Deferred { None, CloseDb, Exit };
    Deferred deferred_ = Deferred::None;
};
