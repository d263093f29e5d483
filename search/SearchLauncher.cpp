#include "search/SearchLauncher.h"

#include "search/frmSearchUnit.h"

#include <QLineEdit>
#include <QMdiArea>

SearchLauncher::SearchLauncher(DatabaseAccess::TADOConnection &connection, WorkState &work, QMdiArea *area,
                               QObject *parent)
    : QObject(parent)
    , connection_(connection)
    , work_(work)
    , area_(area)
{
}

void SearchLauncher::openOrRaise(const QString &databaseFileName, const QStringList *tables, const QStringList &views)
{
    if (!window_) {
        if (!tables)
            return;
        auto *frm = new TfrmSearch(connection_, work_);
        frm->DatabaseFileName = databaseFileName;
        area_->addSubWindow(frm);
        window_ = frm;
        // Closed by the user, it no longer counts as open, though it is freed a moment later.
        connect(frm, &TfrmSearch::formClosed, this, [this] { window_.clear(); });
        connect(frm, &TfrmSearch::progressChanged, this, &SearchLauncher::progressChanged);
        connect(frm, &TfrmSearch::searchEnded, this, &SearchLauncher::searchEnded);
        // A search cut short by closing the database ends without its window.
        connect(frm, &QObject::destroyed, this, &SearchLauncher::searchEnded);
        // Queued: the frame lists its child windows again once this one has left it.
        connect(frm, &QObject::destroyed, this, &SearchLauncher::windowsChanged, Qt::QueuedConnection);
        frm->show();
        frm->resize(TfrmSearch::kWidth, TfrmSearch::kHeight);
        frm->setTables(*tables, views);
        emit windowsChanged();
        frm->txtsearch->setFocus();
        return;
    }
    TfrmSearch *frm = window_;
    if (frm->isMinimized() || frm->isMaximized())
        frm->showNormal();
    area_->setActiveSubWindow(frm);
    frm->raise();
    frm->setFocus();
}
