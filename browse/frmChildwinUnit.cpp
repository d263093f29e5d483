#include "browse/frmChildwinUnit.h"

#include "browse/frmInfoUnit.h"
#include "widgets/AppUtils.h"
#include "widgets/HotTrack.h"
#include "widgets/Icons.h"
#include "widgets/Work.h"

#include <QAbstractListModel>
#include <QCloseEvent>
#include <QComboBox>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QRegularExpressionValidator>
#include <QScopedValueRollback>
#include <QStyle>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <limits>
#include <stdexcept>

using namespace DatabaseAccess;

namespace {

constexpr int kMinColumnWidth = 15;
constexpr int kMaxPageSize = 1000;

// A width the header can hold: "x 50" has no limit of its own, the header has.
int clampWidth(const QHeaderView *header, double width)
{
    return int(std::clamp(width, 0.0, double(header->maximumSectionSize())));
}

// Line breaks in a value would make a grid row taller than the rest; the grid shows a mark
// instead, and the real value stays with the cell.
QString oneLine(const QString &value)
{
    if (!value.contains('\n') && !value.contains('\r'))
        return value;
    QString shown = value;
    shown.replace("\r\n", "\n").replace('\r', '\n').replace('\n', QString::fromUtf8(" \u21b5 "));
    return shown;
}

} // namespace

// Stands for the texts "1" to p without holding them: a table of a million rows read one record
// per page would otherwise fill the page selector with a million strings.
class PageListModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    void setPageCount(qint64 count)
    {
        beginResetModel();
        count_ = int(std::min<qint64>(count, std::numeric_limits<int>::max()));
        endResetModel();
    }
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : count_; }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole))
            return {};
        return QString::number(index.row() + 1);
    }

private:
    int count_ = 0;
};

TMDIChild::TMDIChild(TADOConnection &connection, WorkState &work, QWidget *parent)
    : QMdiSubWindow(parent)
    , qry(connection)
    , work_(work)
    , connection_(connection)
{
    qry.CursorLocation = clUseServer;
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowIcon(Icons::icon(Icons::Id::Table));

    auto *content = new QWidget;
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    lista = new QTableWidget(content);
    lista->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lista->setSelectionBehavior(QAbstractItemView::SelectRows);
    lista->setSelectionMode(QAbstractItemView::SingleSelection);
    lista->setShowGrid(true);
    lista->setWordWrap(false);
    lista->verticalHeader()->setVisible(false);
    lista->verticalHeader()->setDefaultSectionSize(lista->fontMetrics().height() + 6);
    lista->horizontalHeader()->setSectionsClickable(true);
    lista->horizontalHeader()->setHighlightSections(false);
    // The width commands go down to 15 pixels; the style's own minimum is wider.
    lista->horizontalHeader()->setMinimumSectionSize(1);
    lista->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    lista->setContextMenuPolicy(Qt::CustomContextMenu);
    // The selection stays as visible when the grid loses the focus.
    QPalette palette = lista->palette();
    palette.setColor(QPalette::Inactive, QPalette::Highlight, palette.color(QPalette::Active, QPalette::Highlight));
    palette.setColor(QPalette::Inactive, QPalette::HighlightedText,
                     palette.color(QPalette::Active, QPalette::HighlightedText));
    lista->setPalette(palette);
    new HotTrack(lista);
    lista->viewport()->installEventFilter(this);
    lista->installEventFilter(this);
    connect(lista->horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this](int column) { AppUtils::Guarded([&] { listaColumnClick(column); }); });
    connect(lista->selectionModel(), &QItemSelectionModel::selectionChanged, this, &TMDIChild::onSelectionChanged);
    layout->addWidget(lista, 1);

    auto *panel = new QWidget(content);
    panel->setFixedHeight(22);
    buildPanel(panel);
    layout->addWidget(panel);

    pop = new QMenu(this);
    QMenu *raise = pop->addMenu("&Raise columns width ...");
    for (int factor : {2, 10, 50})
        raise->addAction(QString("x %1").arg(factor), this, [this, factor] { multiplyColumnWidths(factor); });
    raise->addAction("Define ...", this, [this] { AppUtils::Guarded([&] { raiseWidthDefine(); }); });
    QMenu *diminish = pop->addMenu("&Diminish columns width ...");
    for (int divisor : {2, 10, 50})
        diminish->addAction(QString("/ %1").arg(divisor), this, [this, divisor] { divideColumnWidths(divisor); });
    diminish->addAction("Define ...", this, [this] { AppUtils::Guarded([&] { diminishWidthDefine(); }); });
    connect(lista, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { pop->exec(lista->viewport()->mapToGlobal(pos)); });

    setWidget(content);
    // 580 wide, or wider when the desktop's font pushes the panel's controls further right.
    const int frame = 2 * style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth);
    resize(std::max(580, panel->minimumWidth() + frame), 400);
}

TMDIChild::~TMDIChild() = default;

void TMDIChild::buildPanel(QWidget *panel)
{
    auto label = [panel](const QString &text) {
        auto *l = new QLabel(text, panel);
        l->adjustSize();
        return l;
    };
    QLabel *recordsLabel = label("N. of records:");
    lblno = label("0");
    QLabel *fieldsLabel = label("N. of fields:");
    lblf = label("0");
    QLabel *perPageLabel = label("Records per page:");
    txtnel = new QLineEdit("200", panel);
    txtnel->setAlignment(Qt::AlignRight);
    txtnel->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]{0,9}"), txtnel));
    connect(txtnel, &QLineEdit::textEdited, this, &TMDIChild::txtnelChange);
    QLabel *pageLabel = label("Page:");
    cbpage = new QComboBox(panel);
    cbpage->setMaxVisibleItems(10);
    pages_ = new PageListModel(cbpage);
    pages_->setPageCount(1);
    cbpage->setModel(pages_);
    cbpage->setCurrentIndex(0);
    SpeedButton1 = new QToolButton(panel);
    SpeedButton1->setText("Refresh ...");
    SpeedButton1->setAutoRaise(true);
    connect(SpeedButton1, &QToolButton::clicked, this, [this] { AppUtils::Guarded([&] { SpeedButton1Click(); }); });

    // Each control sits at its place on the panel, moved right only when a wider font would
    // make it overlap the control before it.
    struct Placed {
        QWidget *widget;
        int x;
        int width; // 0: the widget's own width
        int height;
    };
    const Placed places[] = {
        {recordsLabel, 4, 0, 0}, {lblno, 72, 60, 0},    {fieldsLabel, 144, 0, 0}, {lblf, 200, 50, 0},
        {perPageLabel, 265, 0, 0}, {txtnel, 360, 33, 20}, {pageLabel, 401, 0, 0},  {cbpage, 432, 54, 20},
        {SpeedButton1, 495, 73, 20},
    };
    int right = 0;
    for (const Placed &p : places) {
        const int width = p.width ? p.width : p.widget->sizeHint().width();
        const int height = p.height ? p.height : p.widget->sizeHint().height();
        const int x = std::max(p.x, right == 0 ? p.x : right + 4);
        p.widget->setGeometry(x, (22 - height) / 2, width, height);
        // The count labels may grow into the space before the next caption.
        right = (p.widget == lblno || p.widget == lblf) ? x : x + width;
    }
    panel->setMinimumWidth(right + 4);
}

void TMDIChild::txtnelChange()
{
    const QString text = txtnel->text();
    if (text.isEmpty())
        return; // the user is typing a new value; an empty box counts as 1 at the next load
    const qint64 value = text.toLongLong();
    if (value > kMaxPageSize)
        txtnel->setText(QString::number(kMaxPageSize));
    else if (value < 1)
        txtnel->setText("1");
}

bool TMDIChild::loading() const
{
    return work_.running(WorkState::Kind::PageLoad, this);
}

bool TMDIChild::reloadAllowed() const
{
    return work_.mayStart(WorkState::Kind::PageLoad, this);
}

QStringList TMDIChild::columnCaptions() const
{
    QStringList captions;
    const QHeaderView *header = lista->horizontalHeader();
    for (int visual = 0; visual < header->count(); ++visual) {
        const QTableWidgetItem *item = lista->horizontalHeaderItem(header->logicalIndex(visual));
        captions << (item ? item->text() : QString());
    }
    return captions;
}

void TMDIChild::listaColumnClick(int column)
{
    if (!reloadAllowed())
        return;
    SortDir = SortDir == sdAscending ? sdDescending : sdAscending;
    QTableWidgetItem *header = lista->horizontalHeaderItem(column);
    SortField = header ? header->text() : QString();
    LoadTable(TableName);
}

void TMDIChild::SpeedButton1Click()
{
    if (!reloadAllowed())
        return;
    LoadTable(TableName);
}

void TMDIChild::LoadTable(const QString &tableName)
{
    if (!reloadAllowed())
        return;
    WorkScope work(work_, WorkState::Kind::PageLoad, this);

    // Painting is asked for, not forced: a forced repaint of every window while a database with
    // hundreds of tables opens costs more than reading their pages.
    update();
    Pump::processMessages(true);
    TableName = tableName;

    qry.Close();
    qry.SQL = SelectAll(TableName.toStdString());
    qry.Parameters.clear();
    qry.Open();
    RecordCount = qry.RecordCount();
    PageNo = cbpage->currentIndex() >= 0 ? cbpage->currentIndex() + 1 : 1;
    FieldNames.clear();
    if (txtnel->text().isEmpty())
        txtnel->setText("1");
    PageSize = int(std::clamp<qint64>(txtnel->text().toLongLong(), 1, kMaxPageSize));
    lblf->setText(QString::number(qry.FieldCount()));
    lblno->setText(QString::number(RecordCount));
    lblf->adjustSize();
    lblno->adjustSize();
    update();
    Pump::processMessages();
    AttachmentFields.clear();
    for (int i = 0; i < qry.FieldCount(); ++i) {
        FieldNames << QString::fromStdString(qry.Fields(i).FieldName);
        if (qry.Fields(i).DataType == ftAttachment)
            AttachmentFields << i;
    }
    qry.Close();

    const qint64 pageCount = (RecordCount + PageSize - 1) / PageSize;
    pages_->setPageCount(pageCount);
    if (PageNo > pageCount)
        PageNo = pageCount;
    cbpage->setCurrentIndex(PageNo >= 1 ? int(PageNo - 1) : -1);
    update();
    Pump::processMessages();

    const qint64 offset = (PageNo - 1) * PageSize;

    qry.SQL = SortField.isEmpty() ? SelectAll(TableName.toStdString())
                                  : SelectOrdered(TableName.toStdString(), SortField.toStdString(),
                                                  SortDir == sdDescending);
    qry.Open();
    shownOrder_ = {SortField, SortDir == sdDescending, offset};

    const int columnCount = int(FieldNames.size());
    int width = columnCount > 0 ? frameGeometry().width() / columnCount - 3 : kMinColumnWidth;
    if (width <= kMinColumnWidth)
        width = kMinColumnWidth;
    setColumns(FieldNames, width);

    {
        QScopedValueRollback<bool> fillingGuard(filling_, true);
        lista->setRowCount(0);
    }
    update();
    Pump::processMessages();
    qry.SkipRows(offset);
    Pump::processMessages();

    QScopedValueRollback<bool> fillingGuard(filling_, true);
    while (!qry.AtEnd()) {
        const int row = lista->rowCount();
        lista->insertRow(row);
        for (int j = 0; j < columnCount; ++j) {
            const QString value = QString::fromStdString(qry.FieldText(j));
            const QString shown = oneLine(value);
            auto *item = new QTableWidgetItem(shown);
            // Only a value the grid shows otherwise keeps its own copy: a page of a thousand
            // records would else hold every value twice.
            if (shown != value)
                item->setData(Qt::UserRole, value);
            lista->setItem(row, j, item);
            Pump::processMessages();
        }
        if (lista->rowCount() >= PageSize)
            break;
        qry.NextRow();
        Pump::processMessages();
    }
    qry.Close();
}

void TMDIChild::setColumns(const QStringList &names, int width)
{
    QScopedValueRollback<bool> fillingGuard(filling_, true);
    lista->setColumnCount(0);
    lista->setColumnCount(int(names.size()));
    lista->setHorizontalHeaderLabels(names);
    for (int i = 0; i < names.size(); ++i) {
        lista->horizontalHeader()->resizeSection(i, width);
        Pump::processMessages();
    }
}

QString TMDIChild::cellValue(int row, int column) const
{
    const QTableWidgetItem *item = lista->item(row, column);
    if (!item)
        return QString();
    const QVariant value = item->data(Qt::UserRole);
    return value.isValid() ? value.toString() : item->text();
}

void TMDIChild::onSelectionChanged(const QItemSelection &selected, const QItemSelection &deselected)
{
    if (filling_)
        return;
    // The row that lost the selection first, then the one that gained it.
    for (const QItemSelection *selection : {&deselected, &selected})
        for (const QItemSelectionRange &range : *selection)
            for (int row = range.top(); row <= range.bottom(); ++row)
                listaSelectItem(row);
}

void TMDIChild::listaSelectItem(int row)
{
    if (row < 0 || row >= lista->rowCount())
        return;
    const qint64 k = (PageNo - 1) * PageSize + row + 1;
    RecordLabel = "Record n. " + QString::number(k) + " on " + QString::number(RecordCount) + " - Table: " + TableName;
    selected_ = {shownOrder_.sortField, shownOrder_.descending, shownOrder_.position + row};
    RowValues.clear();
    for (int j = 0; j < lista->columnCount(); ++j)
        RowValues << cellValue(row, j);
    lista->setToolTip(RecordLabel);
}

void TMDIChild::listaDblClick()
{
    if (RecordLabel.isEmpty())
        return;
    // The files are read when the dialog first shows them, through a query of their own: the
    // record is the one at the selected row's place in the order its page was read in.
    const std::string table = TableName.toStdString();
    const Place place = selected_;
    TADOConnection &connection = connection_;
    auto filesOf = [&connection, table, place](int field) {
        TADOQuery q(connection);
        q.SQL = place.sortField.isEmpty() ? SelectAll(table)
                                          : SelectOrdered(table, place.sortField.toStdString(), place.descending);
        q.Open();
        q.SkipRows(place.position);
        if (q.AtEnd())
            throw EDatabaseError("The record is not found again.");
        QList<TAttachedFile> files;
        for (const TAttachment &a : q.FieldAttachments(field))
            files.append({QString::fromStdString(a.FileName), QByteArray::fromStdString(a.Data)});
        return files;
    };
    TfrmInfo::Execute(this, DatabaseFileName, TableName, FieldNames, RowValues, AttachmentFields, filesOf);
}

bool TMDIChild::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == lista->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        AppUtils::Guarded([&] { listaDblClick(); });
        return true;
    }
    if (watched == lista && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            AppUtils::Guarded([&] { listaDblClick(); });
            return true;
        }
    }
    return QMdiSubWindow::eventFilter(watched, event);
}

void TMDIChild::closeEvent(QCloseEvent *event)
{
    // A table window lives as long as its database is open; its close button only minimises it.
    event->ignore();
    showMinimized();
}

void TMDIChild::multiplyColumnWidths(double factor)
{
    if (!reloadAllowed())
        return;
    QHeaderView *header = lista->horizontalHeader();
    for (int i = 0; i < header->count(); ++i)
        header->resizeSection(i, clampWidth(header, std::nearbyint(header->sectionSize(i) * factor)));
}

void TMDIChild::divideColumnWidths(int divisor)
{
    if (!reloadAllowed())
        return;
    QHeaderView *header = lista->horizontalHeader();
    for (int i = 0; i < header->count(); ++i)
        header->resizeSection(i, std::max(header->sectionSize(i) / divisor, kMinColumnWidth));
}

double TMDIChild::askSizeCoefficient()
{
    bool ok = false;
    QString text = QInputDialog::getText(this, "Define size", "Define size coefficient:", QLineEdit::Normal, "100", &ok);
    if (!ok)
        text = "100";
    bool isNumber = false;
    double factor = text.trimmed().toDouble(&isNumber);
    if (!isNumber)
        factor = QLocale().toDouble(text.trimmed(), &isNumber);
    if (!isNumber || !std::isfinite(factor))
        throw std::invalid_argument(QString("'%1' is not a valid floating point value").arg(text).toStdString());
    return factor > 0 ? factor : 1;
}

void TMDIChild::raiseWidthDefine()
{
    if (!reloadAllowed())
        return;
    multiplyColumnWidths(askSizeCoefficient());
}

void TMDIChild::diminishWidthDefine()
{
    if (!reloadAllowed())
        return;
    const double factor = askSizeCoefficient();
    QHeaderView *header = lista->horizontalHeader();
    for (int i = 0; i < header->count(); ++i) {
        const int width = clampWidth(header, std::nearbyint(header->sectionSize(i) / factor));
        header->resizeSection(i, std::max(width, kMinColumnWidth));
    }
}
