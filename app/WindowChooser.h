// "More Windows...": the list of every child window of the frame, to choose one from when the
// Window menu shows only the first nine.
#pragma once

#include <QDialog>
#include <QList>

class QListWidget;
class QMdiSubWindow;

class WindowChooser : public QDialog {
    Q_OBJECT
public:
    WindowChooser(QWidget *parent, const QList<QMdiSubWindow *> &windows, QMdiSubWindow *current);

    QListWidget *list = nullptr;

    // The window chosen; null when the dialog is cancelled.
    QMdiSubWindow *chosen() const;

    // Shows the list modally and gives the window chosen, or null.
    static QMdiSubWindow *choose(QWidget *parent, const QList<QMdiSubWindow *> &windows, QMdiSubWindow *current);

private:
    QList<QMdiSubWindow *> windows_;
};
