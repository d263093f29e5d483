// Small additions to the report lists: grid lines for a list that has none of its own, and
// tooltips that show a cell's whole text beside the cell.
#pragma once

#include <QObject>
#include <QStyledItemDelegate>

class QAbstractItemView;

// Draws a list's cells with grid lines (right and bottom), in the style's grid colour, as a
// table view draws its own.
class GridLineDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

// Shows the whole text of the cell under the pointer as its tooltip, as plain text wrapped
// beside the cell (AppUtils::PlainToolTip): the cell's tooltip text where the model gives one,
// else its display text. Attaches to view (and is owned by it).
class CellToolTips : public QObject {
    Q_OBJECT
public:
    explicit CellToolTips(QAbstractItemView *view);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QAbstractItemView *view_;
    // Kept apart: the viewport outlives the view's own destructor and still sends events.
    QWidget *viewport_;
};
