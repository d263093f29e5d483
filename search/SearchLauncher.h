// The main window's search command: the one search window of the open database, made in the
// frame by the first command and brought forward by the next, until the user closes it or the
// database is closed (which destroys it with the other child windows).
#pragma once

#include "db/DatabaseAccess.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

class QMdiArea;
class TfrmSearch;
class WorkState;

class SearchLauncher : public QObject {
    Q_OBJECT
public:
    // Search windows are made in area and search through connection; their searches are long
    // work of work.
    SearchLauncher(DatabaseAccess::TADOConnection &connection, WorkState &work, QMdiArea *area,
                   QObject *parent = nullptr);

    // Opens the search window over the database at databaseFileName with tables (views: those
    // of them that are views), or brings the open one forward as it is (nothing inside it
    // changes). Does nothing while no database is open (tables is null).
    void openOrRaise(const QString &databaseFileName, const QStringList *tables, const QStringList &views = {});

    // The search window while it exists: from its opening until the user closes it or it is
    // destroyed.
    TfrmSearch *window() const { return window_; }

signals:
    // How far the running search has come; searchEnded when it ends, however it ends, also when
    // its window is destroyed under it.
    void progressChanged(qint64 done, qint64 total);
    void searchEnded();
    // A search window was made, or one has gone.
    void windowsChanged();

private:
    DatabaseAccess::TADOConnection &connection_;
    WorkState &work_;
    QMdiArea *area_;
    QPointer<TfrmSearch> window_;
};
