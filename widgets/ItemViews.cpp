#include "widgets/ItemViews.h"

#include "widgets/AppUtils.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

void GridLineDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyledItemDelegate::paint(painter, option, index);
    const QWidget *widget = option.widget;
    const QStyle *style = widget ? widget->style() : nullptr;
    const QColor color = style ? QColor::fromRgba(QRgb(style->styleHint(QStyle::SH_Table_GridLineColor, &option, widget)))
                               : option.palette.color(QPalette::Mid);
    painter->save();
    painter->setPen(color);
    const QRect r = option.rect;
    painter->drawLine(r.topRight(), r.bottomRight());
    painter->drawLine(r.bottomLeft(), r.bottomRight());
    painter->restore();
}

CellToolTips::CellToolTips(QAbstractItemView *view)
    : QObject(view)
    , view_(view)
    , viewport_(view->viewport())
{
    viewport_->installEventFilter(this);
}

bool CellToolTips::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != viewport_ || event->type() != QEvent::ToolTip)
        return false;
    const auto *help = static_cast<QHelpEvent *>(event);
    const QModelIndex index = view_->indexAt(help->pos());
    QString text;
    if (index.isValid()) {
        const QVariant tip = index.data(Qt::ToolTipRole);
        text = tip.isValid() ? tip.toString() : index.data(Qt::DisplayRole).toString();
    }
    if (text.isEmpty()) {
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    // At the cell, from its left edge, kept while the pointer stays on it. The toolkit shows a
    // tip a line below the point it is given: given the pointer's height, the tip never covers
    // the pointer (which would hide it at once).
    const QRect cell = view_->visualRect(index);
    const QPoint at(cell.left(), help->pos().y());
    QToolTip::showText(view_->viewport()->mapToGlobal(at), AppUtils::PlainToolTip(text), view_->viewport(), cell);
    return true;
}
