#include "search/frmSearchUnit.h"

#include "browse/frmInfoUnit.h"
#include "search/HitListModel.h"
#include "widgets/AppUtils.h"
#include "widgets/HotTrack.h"
#include "widgets/Icons.h"
#include "widgets/ItemViews.h"
#include "widgets/Work.h"
#include "widgets/XPMenu.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QScopedValueRollback>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

using namespace DatabaseAccess;

namespace {

const char *const kWholeDatabase = "[whole database]";
const char *const kIdleStatus = "Define key and press \"Search ...\" button.";

TfrmSearch::FieldHook &fieldHook()
{
    static TfrmSearch::FieldHook hook;
    return hook;
}

QString endText(search::End end)
{
    switch (end) {
    case search::End::Finished:
        break;
    case search::End::Stopped:
        return "Search stopped.";
    case search::End::Failed:
        return "Search terminated with errors.";
    }
    return "Search terminated.";
}

bool isEnter(QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    const int key = static_cast<QKeyEvent *>(event)->key();
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

} // namespace

void TfrmSearch::SetFieldHook(FieldHook hook)
{
    fieldHook() = std::move(hook);
}

TfrmSearch::TfrmSearch(TADOConnection &connection, WorkState &work, QWidget *parent)
    : QMdiSubWindow(parent, Qt::SubWindow | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                                Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint)
    , qry(connection)
    , work_(work)
    , connection_(connection)
{
    setObjectName("frmSearch");
    setWindowTitle("Search in the database");
    setWindowIcon(Icons::icon(Icons::Id::Search));
    setAttribute(Qt::WA_DeleteOnClose);
    qry.CursorLocation = clUseServer;

    buildControls();
    setMinimumSize(kWidth, kHeight);
    resize(kWidth, kHeight);

    FormCreate();
    XPMenu::apply(this);
}

TfrmSearch::~TfrmSearch()
{
    FormDestroy();
}

void TfrmSearch::FormCreate()
{
    RecordFieldNames = std::make_unique<QStringList>();
    RecordValues = std::make_unique<QStringList>();
}

void TfrmSearch::FormDestroy()
{
    RecordFieldNames.reset();
    RecordValues.reset();
}

void TfrmSearch::buildControls()
{
    GroupBox1 = new QGroupBox("Define keys:");
    auto *boxLayout = new QVBoxLayout(GroupBox1);
    boxLayout->setContentsMargins(8, 4, 8, 8);
    auto *panel = new QWidget(GroupBox1);
    boxLayout->addWidget(panel);

    Label1 = new QLabel("String to search:", panel);
    txtsearch = new QLineEdit(panel);
    Label2 = new QLabel("In this table:", panel);
    cbTable = new QComboBox(panel);
    cbTable->setEditable(false);
    cbTable->setMaxVisibleItems(20);
    Button1 = new QPushButton("Search ...", panel);
    Button1->setDefault(true);
    Button1->setAutoDefault(true);
    connect(Button1, &QPushButton::clicked, this, [this] { AppUtils::Guarded([&] { Button1Click(); }); });

    lblstat = new QLabel(kIdleStatus, panel);
    // Table and field names are shown as the text they are.
    lblstat->setTextFormat(Qt::PlainText);
    lblstat->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    stb = new QToolButton(panel);
    stb->setText("Stop ..");
    stb->setAutoRaise(true);
    stb->hide();
    connect(stb, &QToolButton::clicked, this, &TfrmSearch::stbClick);

    Bevel1 = new QFrame(panel);
    Bevel1->setFrameShape(QFrame::HLine);
    Bevel1->setFrameShadow(QFrame::Sunken);
    Label3 = new QLabel("N. of result:", panel);
    lblno = new QLabel("0", panel);

    hits_ = new HitListModel(this);
    lista = new QTableView(panel);
    lista->setModel(hits_);
    lista->setShowGrid(true);
    lista->setWordWrap(false);
    lista->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lista->setSelectionMode(QAbstractItemView::SingleSelection);
    lista->verticalHeader()->hide();
    lista->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    lista->verticalHeader()->setDefaultSectionSize(lista->fontMetrics().height() + 6);
    lista->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    lista->horizontalHeader()->setHighlightSections(false);
    const int widths[HitListModel::ColumnCount] = {33, 120, 70, 120, 150};
    for (int column = 0; column < HitListModel::ColumnCount; ++column)
        lista->horizontalHeader()->resizeSection(column, widths[column]);
    new HotTrack(lista);
    new CellToolTips(lista);
    connect(lista->selectionModel(), &QItemSelectionModel::selectionChanged, this, &TfrmSearch::onSelectionChanged);
    setFullRowSelect(false);

    // Enter presses "Search ..." in the search text and the table list, as it does a dialog's
    // default button; in the hit list it opens the hit's record, as a double-click does.
    for (QWidget *w : {static_cast<QWidget *>(txtsearch), static_cast<QWidget *>(cbTable),
                       static_cast<QWidget *>(lista)})
        w->installEventFilter(this);
    lista->viewport()->installEventFilter(this);
    panel->installEventFilter(this);

    setWidget(GroupBox1);
    setTabOrder(txtsearch, cbTable);
    setTabOrder(cbTable, Button1);
    setTabOrder(Button1, lista);
}

// The controls keep their places and sizes; only a wider font moves the edit boxes right, and
// the hit list takes the rest of the window.
void TfrmSearch::placeControls()
{
    QWidget *panel = lista->parentWidget();
    const int width = panel->width();
    const int height = panel->height();
    const int rowHeight = std::max(txtsearch->sizeHint().height(), cbTable->sizeHint().height());
    const int labelWidth = std::max(Label1->sizeHint().width(), Label2->sizeHint().width());
    const int x = std::max(82, labelWidth + 8);
    const int right = std::max(x + 100, std::min(x + 415, width));
    auto placeLabel = [](QLabel *label, int left, int top, int rowH, int w = 0) {
        const int h = label->sizeHint().height();
        label->setGeometry(left, top + (rowH - h) / 2, w > 0 ? w : label->sizeHint().width(), h);
    };

    int y = 0;
    placeLabel(Label1, 0, y, rowHeight);
    txtsearch->setGeometry(x, y, right - x, rowHeight);

    y += rowHeight + 6;
    placeLabel(Label2, 0, y, rowHeight);
    const int buttonHeight = std::max(21, std::min(rowHeight, Button1->sizeHint().height()));
    Button1->setGeometry(right - 75, y + (rowHeight - buttonHeight) / 2, 75, buttonHeight);
    cbTable->setGeometry(x, y, std::min(327, right - 75 - 13 - x), rowHeight);

    y += rowHeight + 8;
    stb->setGeometry(right - 73, y, 73, 22);
    lblstat->setGeometry(0, y, right - 73 - 8, 22);

    y += 22 + 4;
    Bevel1->setGeometry(0, y, width, 2);

    y += 6;
    placeLabel(Label3, 0, y, Label3->sizeHint().height());
    placeLabel(lblno, Label3->sizeHint().width() + 6, y, Label3->sizeHint().height(), 120);

    y += Label3->sizeHint().height() + 4;
    lista->setGeometry(0, y, width, std::max(40, height - y));
}

void TfrmSearch::setTables(const QStringList &names, const QStringList &views)
{
    TableNames = names;
    ViewNames = views;
    cbTable->clear();
    cbTable->addItem(kWholeDatabase);
    cbTable->addItems(names);
    cbTable->setCurrentIndex(0);
}

bool TfrmSearch::StopRequested() const
{
    return work_.stopRequested(WorkState::Kind::Search, this);
}

bool TfrmSearch::searching() const
{
    return work_.running(WorkState::Kind::Search, this);
}

bool TfrmSearch::fullRowSelect() const
{
    return lista->selectionBehavior() == QAbstractItemView::SelectRows;
}

void TfrmSearch::setFullRowSelect(bool on)
{
    lista->setSelectionBehavior(on ? QAbstractItemView::SelectRows : QAbstractItemView::SelectItems);
}

void TfrmSearch::setStatus(const QString &text)
{
    lblstat->setText(text);
    lblstat->repaint();
    emit statusChanged(text);
}

void TfrmSearch::redraw()
{
    if (isVisible())
        repaint();
}

// While a search runs it keeps the text and the table it started with: what would start or
// change a search is disabled.
void TfrmSearch::setInputEnabled(bool enabled)
{
    for (QWidget *w : {static_cast<QWidget *>(txtsearch), static_cast<QWidget *>(cbTable),
                       static_cast<QWidget *>(Button1)})
        w->setEnabled(enabled);
}

search::Callbacks TfrmSearch::callbacks(bool wholeDatabase, const WorkScope &scope)
{
    search::Callbacks c;
    c.fieldStarted = [this](const search::FieldStatus &status) {
        // Fields done of all: the tables before this one count whole, this one by its fields.
        const qint64 perTable = 1000;
        const qint64 tables = std::max(status.tableCount, 1);
        const qint64 before = std::max(status.tableNo, 1) - 1;
        const qint64 part = status.fieldCount > 0 ? (status.fieldNo - 1) * perTable / status.fieldCount : 0;
        emit progressChanged(before * perTable + part, tables * perTable);
        setStatus(QString::fromStdString(search::statusText(status)));
        if (fieldHook())
            fieldHook()(QString::fromStdString(status.table), QString::fromStdString(status.field));
    };
    c.hit = [this, wholeDatabase](const search::Hit &hit) {
        hits_->append(hit);
        // In one table's search the count stays as it was until the search ends.
        if (wholeDatabase)
            lblno->setText(QString::number(hits_->rowCount()));
    };
    c.stopRequested = [&scope] { return scope.stopRequested(); };
    c.pump = [] { Pump::processMessages(); };
    return c;
}

void TfrmSearch::Button1Click()
{
    if (!work_.mayStart(WorkState::Kind::Search, this))
        return;
    const QString text = txtsearch->text();
    if (text.isEmpty()) {
        AppUtils::ErrorBox("You must type the string to search.");
        return;
    }

    // Made first, so that it ends last: a close put off until the search has ended comes after
    // the window is idle again.
    WorkScope scope(work_, WorkState::Kind::Search, this);
    QPointer<QWidget> focused = QApplication::focusWidget();
    setInputEnabled(false);
    const auto idleAgain = qScopeGuard([this, focused] {
        emit searchEnded();
        stb->hide();
        setInputEnabled(true);
        setFullRowSelect(true);
        // Disabling the search text moved the focus on; it goes back where the user left it.
        QWidget *now = QApplication::focusWidget();
        if (focused && isAncestorOf(focused) && (!now || isAncestorOf(now)))
            focused->setFocus();
    });

    setFullRowSelect(false);
    stb->show();
    {
        // Emptying the list is no deselection: the hit remembered last stays.
        QScopedValueRollback<bool> clearing(clearing_, true);
        hits_->clear();
    }
    Pump::processMessages(true);
    redraw();
    Button1->repaint();

    const bool wholeDatabase = cbTable->currentIndex() <= 0;
    std::vector<std::string> tables;
    if (wholeDatabase) {
        // The whole database is its tables: a view shows rows of them again.
        for (const QString &name : std::as_const(TableNames))
            if (!ViewNames.contains(name))
                tables.push_back(name.toStdString());
    } else {
        tables.push_back(cbTable->currentText().toStdString());
    }
    const search::Outcome outcome =
        search::run(qry, text.toStdString(), tables, wholeDatabase, callbacks(wholeDatabase, scope));
    finishSearch(outcome.end);
}

void TfrmSearch::finishSearch(search::End end)
{
    if (end == search::End::Stopped) {
        Pump::processMessages(true);
        redraw();
    }
    stb->hide();
    if (end == search::End::Stopped) {
        Pump::processMessages(true);
        redraw();
    }
    lblno->setText(QString::number(hits_->rowCount()));
    setStatus(endText(end));
    setFullRowSelect(true);
}

void TfrmSearch::stbClick()
{
    work_.requestStop(WorkState::Kind::Search, this);
    Pump::processMessages(true);
}

void TfrmSearch::onSelectionChanged(const QItemSelection &selected, const QItemSelection &deselected)
{
    if (clearing_)
        return;
    // The item that lost the selection first, then the one that gained it, so the hit remembered
    // is the one now selected.
    for (const QItemSelection *selection : {&deselected, &selected})
        for (const QItemSelectionRange &range : *selection)
            for (int row = range.top(); row <= range.bottom(); ++row)
                listaSelectItem(row);
}

void TfrmSearch::listaSelectItem(int row)
{
    if (row < 0 || row >= hits_->rowCount())
        return;
    const search::Hit &hit = hits_->hit(row);
    HitTable = QString::fromStdString(hit.table);
    HitKeyField = QString::fromStdString(hit.keyField);
    HitKeyValue = QString::fromStdString(hit.keyText);
    hitKeyParameter_ = hit.keyValue;
}

void TfrmSearch::listaDblClick()
{
    // The search uses qry; a record lookup waits until it has ended.
    if (searching() || HitTable.isEmpty())
        return;
    RecordFieldNames->clear();
    RecordValues->clear();
    QList<int> attachmentFields;
    {
        const auto closeQuery = qScopeGuard([this] {
            try {
                qry.Close();
            } catch (...) {
            }
        });
        qry.Close();
        qry.SQL = SelectEqual(HitTable.toStdString(), HitKeyField.toStdString());
        qry.Parameters = {hitKeyParameter_};
        qry.Open();
        // Of several matching rows the first is shown; with none, every value is empty.
        for (int i = 0; i < qry.FieldCount(); ++i) {
            *RecordFieldNames << QString::fromStdString(qry.Fields(i).FieldName);
            *RecordValues << (qry.AtEnd() ? QString() : QString::fromStdString(qry.FieldText(i)));
            if (qry.Fields(i).DataType == ftAttachment && !qry.AtEnd())
                attachmentFields << i;
        }
    }
    // Closing the database while events are processed destroys this window.
    QPointer<TfrmSearch> self(this);
    Pump::processMessages(true);
    if (!self)
        return;
    // Owned by the main window, so that the dialog does not depend on this window's life.
    const QStringList names = *RecordFieldNames;
    const QStringList values = *RecordValues;
    // The files are read when the dialog first shows them: the hit's record found again by its
    // key, through a query of their own (this window's may search again meanwhile).
    TADOConnection &connection = connection_;
    auto filesOf = [&connection, table = HitTable.toStdString(), key = HitKeyField.toStdString(),
                    value = hitKeyParameter_](int field) {
        TADOQuery q(connection);
        q.SQL = SelectEqual(table, key);
        q.Parameters = {value};
        q.Open();
        return AttachedFilesOf(q, field);
    };
    TfrmInfo::Execute(window(), DatabaseFileName, HitTable, names, values, attachmentFields, filesOf);
}

void TfrmSearch::closeEvent(QCloseEvent *event)
{
    if (searching()) {
        // The running search uses this window: it stops first, and the window closes once it
        // has ended.
        event->ignore();
        work_.closeWhenDone(WorkState::Kind::Search, this);
        return;
    }
    FormClose(event);
}

void TfrmSearch::FormClose(QCloseEvent *event)
{
    // Closed means freed, not hidden or minimised.
    setAttribute(Qt::WA_DeleteOnClose);
    emit formClosed();
    QMdiSubWindow::closeEvent(event);
}

bool TfrmSearch::eventFilter(QObject *watched, QEvent *event)
{
    if (lista && watched == lista->parentWidget() && event->type() == QEvent::Resize) {
        placeControls();
        return false;
    }
    if (lista && watched == lista->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        AppUtils::Guarded([&] { listaDblClick(); });
        return true;
    }
    if (watched == lista && isEnter(event)) {
        AppUtils::Guarded([&] { listaDblClick(); });
        return true;
    }
    if ((watched == txtsearch || watched == cbTable) && isEnter(event)) {
        if (Button1->isEnabled())
            Button1->click();
        return true;
    }
    return QMdiSubWindow::eventFilter(watched, event);
}
