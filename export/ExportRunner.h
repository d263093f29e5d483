// The exports as the main window runs them (tb4Click: HTML, tb5Click: CSV): the folder question,
// the "Overwrite?" question, the error boxes, and the work of the window-free HtmlExport and
// CsvExport with its status texts and progress reported back to the main window.
#pragma once

#include "db/DatabaseAccess.h"
#include "export/CsvExport.h"
#include "export/ExportFiles.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

class QWidget;
class WorkState;

// What the exports read, handed out by the window that holds the open database.
class ExportSource {
public:
    // Full path of the open database file.
    virtual QString databaseFileName() const = 0;
    // The tables and views of the open database; null while none is open.
    virtual const QStringList *tableNames() const = 0;
    // Those of them that are views.
    virtual QStringList viewNames() const = 0;
    // The HTML export reads every table through the main window's own query and keeps the
    // fields of the page it builds in htmlFieldNames (null while no database is open).
    virtual DatabaseAccess::TADOQuery &htmlQuery() = 0;
    virtual QStringList *htmlFieldNames() = 0;
    // The CSV export writes one file per table window, in the frame's order of its windows,
    // each read through that window's own query with the columns its grid shows.
    virtual QList<QPointer<QWidget>> tableWindows() const = 0;
    virtual CsvExport::Table csvTable(QWidget *tableWindow) = 0;
    // The SQLite export reads the whole database through the connection.
    virtual DatabaseAccess::TADOConnection &exportConnection() = 0;

protected:
    ~ExportSource() = default;
};

class ExportRunner : public QObject {
    Q_OBJECT
public:
    // window: the main window, owner of the dialogs and of this object.
    ExportRunner(ExportSource &source, WorkState &work, QWidget *window);

    // The HTML export: the index page, the stylesheet and one page per table.
    void ExportToHtml();
    // The CSV export: one file per table window.
    void ExportToCsv();
    // The SQLite export: one database file, asked for with a save dialog; what could not be
    // carried over is shown in a message box at the end.
    void ExportToSqlite();
    // Tests answer the save dialog: the chosen path, or empty for a cancel; an empty function
    // restores the dialog.
    using FileChooser = std::function<QString(const QString &suggested)>;
    static void SetSqliteFileChooser(FileChooser chooser);

    // seldir: asks for the folder to export into, starting at start; empty when cancelled. A
    // folder typed that does not exist is created when the user agrees.
    static QString seldir(QWidget *parent, const QString &start);
    // Tests answer the folder question without a dialog; an empty function restores the dialog.
    using FolderChooser = std::function<QString(const QString &start)>;
    static void SetFolderChooser(FolderChooser chooser);

signals:
    // A status text for the main window's status bar.
    void statusChanged(const QString &text);
    // The status bar, or the whole main window, is to be repainted at once: the export lets
    // events through only now and then.
    void statusBarRepaintRequested();
    void repaintRequested();
    // How far the export has come over all its tables; exportEnded when it ends, however.
    void progressChanged(qint64 done, qint64 total);
    void exportEnded();

private:
    class Run;

    // One page per table into folder, after the index page and the stylesheet; sets the final
    // status. An error ends the pages with ErrorBox and the status "Error during the database
    // export."
    void ExportTablePages(const QString &folder, const ExportFiles::Events &events);
    // The CSV file of one table window. Returns CsvSaved: false when the file is absent after it
    // was written. Other errors are thrown to the caller.
    bool ExportTableToCsv(QWidget *tableWindow, const QString &folder, const ExportFiles::Events &events);
    QString databaseName() const;

    ExportSource &source_;
    WorkState &work_;
    QWidget *window_;
};
