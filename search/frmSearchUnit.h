// The search window: finds a text in every field of one table or of the whole database and
// lists every hit; a double-click shows a hit's whole record. At most one exists, a child of the
// main window, from the search command until it is closed or the database is.
#pragma once

#include "db/DatabaseAccess.h"
#include "search/SearchCore.h"

#include <QItemSelection>
#include <QMdiSubWindow>
#include <QStringList>

#include <functional>
#include <memory>

class HitListModel;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class QToolButton;
class WorkScope;
class WorkState;

class TfrmSearch : public QMdiSubWindow {
    Q_OBJECT
public:
    // Searches run on connection and count as long work of work: a request to stop it (closing
    // the database or the main window) stops a running search.
    TfrmSearch(DatabaseAccess::TADOConnection &connection, WorkState &work, QWidget *parent = nullptr);
    ~TfrmSearch() override;

    static constexpr int kWidth = 530;
    static constexpr int kHeight = 350;

    // Full path of the open database file, shown by the record information dialog.
    QString DatabaseFileName;
    // The tables and views of the open database, in order; "[whole database]" searches the
    // tables among them, a view is searched when it is chosen in the list.
    QStringList TableNames;
    QStringList ViewNames;

    // Set by the Stop button (and by closing the window, the database or the main window
    // during a search); cleared when a search starts, false in a new window. The search reads it
    // once per field.
    bool StopRequested() const;
    // The hit selected last in lista; empty until one is.
    QString HitTable;
    QString HitKeyField;
    QString HitKeyValue;
    // The field names and values of the record looked up last, in field order.
    std::unique_ptr<QStringList> RecordFieldNames;
    std::unique_ptr<QStringList> RecordValues;

    DatabaseAccess::TADOQuery qry;

    QGroupBox *GroupBox1 = nullptr;
    QLabel *Label1 = nullptr;
    QLineEdit *txtsearch = nullptr;
    QLabel *Label2 = nullptr;
    QComboBox *cbTable = nullptr;
    QPushButton *Button1 = nullptr;
    QLabel *lblstat = nullptr;
    QToolButton *stb = nullptr;
    QFrame *Bevel1 = nullptr;
    QLabel *Label3 = nullptr;
    QLabel *lblno = nullptr;
    QTableView *lista = nullptr;

    // Fills cbTable: "[whole database]", then names; the first entry selected. views: those of
    // names that are views.
    void setTables(const QStringList &names, const QStringList &views = {});

    bool searching() const;
    bool fullRowSelect() const;
    const HitListModel &hits() const { return *hits_; }

    // Tests force an error in one field's query: the hook runs just before each field is
    // searched, and an exception it throws fails the search as the query's own error would.
    using FieldHook = std::function<void(const QString &table, const QString &field)>;
    static void SetFieldHook(FieldHook hook);

public slots:
    void Button1Click();
    void stbClick();
    void listaDblClick();

signals:
    // The user has closed the window (FormClose); it is destroyed next.
    void formClosed();
    // lblstat has changed.
    void statusChanged(const QString &text);
    // How far a running search has come, in fields done of all; searchEnded when it ends,
    // however it ends.
    void progressChanged(qint64 done, qint64 total);
    void searchEnded();

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FormCreate();
    void FormDestroy();
    void FormClose(QCloseEvent *event);
    void listaSelectItem(int row);
    void onSelectionChanged(const QItemSelection &selected, const QItemSelection &deselected);

    void buildControls();
    void placeControls();
    void setFullRowSelect(bool on);
    void setStatus(const QString &text);
    void setInputEnabled(bool enabled);
    void finishSearch(search::End end);
    search::Callbacks callbacks(bool wholeDatabase, const WorkScope &scope);
    void redraw();

    WorkState &work_;
    HitListModel *hits_ = nullptr;
    bool clearing_ = false;
    // The key of the hit selected last, in the key field's own type.
    DatabaseAccess::TValue hitKeyParameter_;
    DatabaseAccess::TADOConnection &connection_;
};
