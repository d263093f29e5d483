#include "widgets/HotTrack.h"

#include <QAbstractItemView>
#include <QItemSelectionModel>
#include <QEvent>
#include <QMouseEvent>

HotTrack::HotTrack(QAbstractItemView *view)
    : QObject(view)
    , view_(view)
{
    view->setMouseTracking(true);
    view->viewport()->installEventFilter(this);
    timer_.setSingleShot(true);
    timer_.setInterval(kHoverMs);
    connect(&timer_, &QTimer::timeout, this, &HotTrack::selectRowUnderPointer);
}

bool HotTrack::eventFilter(QObject *, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseMove: {
        auto *move = static_cast<QMouseEvent *>(event);
        // Only a pointer at rest selects; a press in between means the user is clicking.
        if (move->buttons() == Qt::NoButton) {
            lastPos_ = move->position().toPoint();
            timer_.start();
        }
        break;
    }
    case QEvent::Leave:
    case QEvent::MouseButtonPress:
        timer_.stop();
        break;
    default:
        break;
    }
    return false;
}

void HotTrack::selectRowUnderPointer()
{
    // Rows the user has selected together (Shift, Ctrl), to copy them, stay selected: resting
    // the pointer selects one row in place of one row.
    int selectedRows = 0;
    for (const QItemSelectionRange &range : view_->selectionModel()->selection())
        selectedRows += range.height();
    if (selectedRows > 1)
        return;
    const QModelIndex index = view_->indexAt(lastPos_);
    if (index.isValid() && !view_->selectionModel()->isRowSelected(index.row(), index.parent()))
        view_->setCurrentIndex(index);
}
