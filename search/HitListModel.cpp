#include "search/HitListModel.h"

namespace {

// Line breaks would make a row taller than the rest; the list shows a mark in their place.
QString oneLine(const std::string &value)
{
    QString shown = QString::fromStdString(value);
    if (shown.contains('\n') || shown.contains('\r'))
        shown.replace("\r\n", "\n").replace('\r', '\n').replace('\n', QString::fromUtf8(" \u21b5 "));
    return shown;
}

} // namespace

int HitListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(hits_.size());
}

int HitListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant HitListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const search::Hit &h = hit(index.row());
    // Every cell's whole text is its tooltip (the list's own shows it beside the cell, as plain
    // text); "String found" keeps its line breaks there.
    if (role == Qt::ToolTipRole && index.column() == ColStringFound)
        return QString::fromStdString(h.text);
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
        switch (index.column()) {
        case ColNumber:
            return QString::number(h.number);
        case ColTable:
            return QString::fromStdString(h.table);
        case ColIndexValue:
            return QString::fromStdString(search::indexValue(h));
        case ColField:
            return QString::fromStdString(h.field);
        case ColStringFound:
            return oneLine(h.text);
        }
    }
    return {};
}

QVariant HitListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    static const char *const kTitles[ColumnCount] = {"N.", "Table", "Index Value", "Field", "String found"};
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= ColumnCount)
        return {};
    return QString(kTitles[section]);
}

void HitListModel::append(const search::Hit &hit)
{
    const int row = rowCount();
    beginInsertRows({}, row, row);
    hits_.push_back(hit);
    endInsertRows();
}

void HitListModel::clear()
{
    beginResetModel();
    hits_.clear();
    endResetModel();
}
