// The rows of the search window's hit list: one hit each, under the columns "N.", "Table",
// "Index Value", "Field" and "String found". Each row also carries its hit's key, for the
// record lookup.
#pragma once

#include "search/SearchCore.h"

#include <QAbstractTableModel>

#include <vector>

class HitListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { ColNumber, ColTable, ColIndexValue, ColField, ColStringFound, ColumnCount };

    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    void append(const search::Hit &hit);
    void clear();
    const search::Hit &hit(int row) const { return hits_[size_t(row)]; }

private:
    std::vector<search::Hit> hits_;
};
