// The main window's search command: opens the one search window, or brings it forward.
#include "app/frmMainUnit.h"

#include "search/frmSearchUnit.h"

#include <QLineEdit>
#include <QMdiArea>

void TMainForm::tb3Click()
{
    if (!SearchOpen) {
        if (!TableNames)
            return; // no database is open
        auto *frm = new TfrmSearch(Connection, work_);
        frm->DatabaseFileName = FileName;
        mdiArea_->addSubWindow(frm);
        connect(frm, &TfrmSearch::formClosed, this, [this] { SearchOpen = false; });
        connect(frm, &TfrmSearch::progressChanged, this, &TMainForm::showProgress);
        connect(frm, &TfrmSearch::searchEnded, this, &TMainForm::endProgress);
        // A search cut short by closing the database ends without its window.
        connect(frm, &QObject::destroyed, this, &TMainForm::endProgress);
        connect(frm, &QObject::destroyed, this, &TMainForm::updateArrangeCommands, Qt::QueuedConnection);
        frm->show();
        frm->resize(TfrmSearch::kWidth, TfrmSearch::kHeight);
        frm->setTables(*TableNames);
        SearchOpen = true;
        updateArrangeCommands();
        frm->txtsearch->setFocus();
        return;
    }
    // Open already: brought forward as it is, nothing inside it changes.
    TfrmSearch *frm = searchWindow();
    if (!frm)
        return;
    if (frm->isMinimized() || frm->isMaximized())
        frm->showNormal();
    mdiArea_->setActiveSubWindow(frm);
    frm->raise();
    frm->setFocus();
}

TfrmSearch *TMainForm::searchWindow() const
{
    if (!SearchOpen)
        return nullptr;
    for (QMdiSubWindow *child : mdiArea_->subWindowList())
        if (child->objectName() == "frmSearch")
            if (auto *frm = qobject_cast<TfrmSearch *>(child))
                return frm;
    return nullptr;
}
