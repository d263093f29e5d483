// Hot tracking for report lists: resting the pointer on a row selects it, as a list with
// track-select does on the desktop the program comes from. Several rows selected together are
// left selected.
#pragma once

#include <QObject>
#include <QPoint>
#include <QTimer>

class QAbstractItemView;

class HotTrack : public QObject {
    Q_OBJECT
public:
    // Attaches to view (and is owned by it).
    explicit HotTrack(QAbstractItemView *view);

    static constexpr int kHoverMs = 500;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void selectRowUnderPointer();

    QAbstractItemView *view_;
    QTimer timer_;
    QPoint lastPos_;
};
