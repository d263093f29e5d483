// A table window: one table or view of the open database as a grid, one page of records at a
// time, sortable by a click on a column header.
#pragma once

#include "db/DatabaseAccess.h"

#include <QItemSelection>
#include <QKeySequence>
#include <QMdiSubWindow>
#include <QStringList>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QTableWidget;
class QToolButton;
class StoppableCall;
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

    // The grid's popup menu (column widths, structure).
    QMenu *popupMenu();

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

    // The selected rows as a spreadsheet takes them from the clipboard: the real values of each
    // row in the grid's column order, separated by tabs, each row ended by a line feed; a value
    // holding a tab, a line break or a double quote in double quotes, its quotes doubled.
    QString selectionText() const;
    // The column width the window's size gives: outer width / field count - 3, at least 15.
    int formulaWidth() const;
    // The user has set column widths (width commands, or a border dragged) since the last load:
    // resizing the window then leaves them as they are.
    bool userWidths() const { return userWidths_; }

    // Next and previous page (Ctrl+Page Down, Ctrl+Page Up) and the copy (Ctrl+C).
    QAction *nextPageAction = nullptr;
    QAction *previousPageAction = nullptr;
    QAction *copyAction = nullptr;

public slots:
    void listaColumnClick(int column);
    void SpeedButton1Click();
    void listaDblClick();
    void txtnelChange();
    // Chooses the next or the previous page and loads it, as choosing it and pressing
    // "Refresh ..." would; nothing at the last or the first page.
    void goToPage(int step);
    void copySelection();

signals:
    // A load's engine call has run long enough to be shown as work going on (a first sort of a
    // large table); false when it has ended.
    void busyChanged(bool busy);
    // The popup menu's "Structure ..." was chosen: the frame shows this table's structure.
    void structureRequested();

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void holdKeys(bool hold);
    void buildPanel(QWidget *panel);
    void placePanel();
    void listaSelectItem(int row);
    void onSelectionChanged(const QItemSelection &selected, const QItemSelection &deselected);
    void setColumns(const QStringList &names, int width);
    void applyWidths(int width);
    void showSortIndicator(const QString &field, TSortDir dir);
    double askSizeCoefficient();
    bool stopRequested() const;

    DatabaseAccess::TADOConnection &connection_;
    WorkState &work_;
    QMenu *pop = nullptr;
    // The window's own keys and the actions they trigger; held only while the window is active.
    QList<std::pair<QAction *, QKeySequence>> keys_;
    bool keysHeld_ = false;
    QMetaObject::Connection activation_;
    PageListModel *pages_ = nullptr;
    QWidget *panel_ = nullptr;
    QList<QWidget *> panelOrder_;
    StoppableCall *call_ = nullptr;
    bool filling_ = false;
    bool sizing_ = false;
    bool userWidths_ = false;
    // The ordering of the rows the grid shows.
    QString shownSortField_;
    TSortDir shownSortDir_ = sdAscending;
    // Where the selected record lies: its place in the order of the page it was selected on, so
    // that the record dialog finds its attachments again.
    struct Place {
        QString sortField;
        bool descending = false;
        qint64 position = 0;
    };
    Place shownOrder_, selected_;
};
