/*
 * Builds a modal list of MDI child windows and maps the selected row back to a window. Rows are
 * added in the order of the list passed in and are not sorted, so a row number is also an index
 * into that list. The static entry point resolves the row through guarded pointers, the instance
 * accessor through a plain copy.
 */
#include "app/WindowChooser.h"

#include "widgets/XPMenu.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QMdiSubWindow>
#include <QPointer>
#include <QVBoxLayout>

WindowChooser::WindowChooser(QWidget *parent, const QList<QMdiSubWindow *> &windows, QMdiSubWindow *current)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
    , windows_(windows)
{
    setObjectName("WindowChooser");
    setWindowTitle("Select Window");

    auto *caption = new QLabel("&Select a window:");
    list = new QListWidget;
    caption->setBuddy(list);
    for (QMdiSubWindow *window : windows) {
        // A caption is shown as the text it is, whatever it holds.
        auto *item = new QListWidgetItem(window->windowTitle(), list);
        item->setIcon(window->windowIcon());
        if (window == current)
            list->setCurrentItem(item);
    }
    // When the current window is null or not in the list, the first row is preselected; an empty
    // list stays without a selection.
    if (!list->currentItem() && list->count() > 0)
        list->setCurrentRow(0);
    connect(list, &QListWidget::itemActivated, this, &QDialog::accept);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(caption);
    layout->addWidget(list, 1);
    layout->addWidget(buttons);
    resize(360, 320);
    XPMenu::apply(this);
}

QMdiSubWindow *WindowChooser::chosen() const
{
    const int row = list->currentRow();
    return row >= 0 && row < windows_.size() ? windows_.at(row) : nullptr;
}

QMdiSubWindow *WindowChooser::choose(QWidget *parent, const QList<QMdiSubWindow *> &windows, QMdiSubWindow *current)
{
    // A window may go while the list is shown (work that was running goes on meanwhile): the
    // one chosen is taken only if it is still there.
    QList<QPointer<QMdiSubWindow>> alive;
    for (QMdiSubWindow *window : windows)
        alive << window;
    WindowChooser dialog(parent, windows, current);
    if (dialog.exec() != QDialog::Accepted)
        return nullptr;
    // The row is -1 when nothing is selected. Windows destroyed meanwhile leave their entries in
    // place as null, so the numbering holds: if row 1 of 5 goes, row 4 still means the same
    // window.
    const int row = dialog.list->currentRow();
    return row >= 0 && row < alive.size() ? alive.at(row).data() : nullptr;
}
