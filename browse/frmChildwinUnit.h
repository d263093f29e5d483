// A table window: one table or view of the open database as a grid, one page of records at a
// time, sortable by a click on a column header.
#pragma once

#include "db/DatabaseAccess.h"

#include <QItemSelection>
#include <QMdiSubWindow>
#include <QStringList>

class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QTableWidget;
class QToolButton;
class WorkState;
class PageListModel;

class TMDIChild : public QMdiSubWindow {
    Q_OBJECT
public:
    enum TSortDir { sdAscending, sdDescending };

    TMDIChild(DatabaseAccess::TADOConnection &connection, WorkState &work, QWidget *parent = nullptr);
    ~TMDIChild() override;

    QString TableName;
    qint64 RecordCount = 0;
    qint64 PageNo = 1;
    int PageSize = 200;
    QString SortField;
    TSortDir SortDir = sdAscending;
    // The label of the row whose selection changed last; empty until a row is selected.
    QString RecordLabel;
    QStringList FieldNames;
    QStringList RowValues;
    // Full path of the open database file, shown by the record information dialog.
    QString DatabaseFileName;
    // The attachment fields (ACE) among FieldNames, whose files the record dialog offers.
    QList<int> AttachmentFields;

    DatabaseAccess::TADOQuery qry;

    QTableWidget *lista = nullptr;
    QLabel *lblno = nullptr;
    QLabel *lblf = nullptr;
    QLineEdit *txtnel = nullptr;
    QComboBox *cbpage = nullptr;
    QToolButton *SpeedButton1 = nullptr;
    QMenu *pop = nullptr;

    // Loads the page chosen in cbpage with the records per page of txtnel; nothing while
    // reloadAllowed() is false.
    void LoadTable(const QString &tableName);
    bool loading() const;
    // Whether the commands that reload the page or change its columns may run now. They are
    // refused, not put off, while this window loads a page and while the CSV export reads
    // through qry; the user gives them again a moment later.
    bool reloadAllowed() const;

    // The grid's column captions in the order the grid shows them.
    QStringList columnCaptions() const;

    // Column-width commands of the popup menu.
    void multiplyColumnWidths(double factor);
    void divideColumnWidths(int divisor);
    void raiseWidthDefine();
    void diminishWidthDefine();

    // The real value of a grid cell (the grid shows line breaks as a mark).
    QString cellValue(int row, int column) const;

public slots:
    void listaColumnClick(int column);
    void SpeedButton1Click();
    void listaDblClick();
    void txtnelChange();

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildPanel(QWidget *panel);
    void listaSelectItem(int row);
    void onSelectionChanged(const QItemSelection &selected, const QItemSelection &deselected);
    void setColumns(const QStringList &names, int width);
    double askSizeCoefficient();

    WorkState &work_;
    PageListModel *pages_ = nullptr;
    bool filling_ = false;
    DatabaseAccess::TADOConnection &connection_;
    // Where the selected record lies: its place in the order of the page it was selected on, so
    // that the record dialog finds its attachments again.
    struct Place {
        QString sortField;
        bool descending = false;
        qint64 position = 0;
    };
    Place shownOrder_, selected_;
};
