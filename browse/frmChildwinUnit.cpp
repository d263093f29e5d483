#include "browse/frmChildwinUnit.h"

#include "browse/frmInfoUnit.h"
#include "widgets/AppUtils.h"
#include "widgets/HotTrack.h"
#include "widgets/Icons.h"
#include "widgets/Work.h"

#include <QAbstractListModel>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QHash>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QLocale>
#include <QMenu>
#include <QPointer>
#include <QProxyStyle>
#include <QRegularExpressionValidator>
#include <QScopeGuard>
#include <QScopedValueRollback>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStyleOptionFrame>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <sys/mman.h>
#include <unistd.h>
#include <cstddef>
#include <new>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

using namespace DatabaseAccess;

namespace {

constexpr int kMinColumnWidth = 15;
constexpr int kMaxPageSize = 1000;
// A value of this many bytes or more takes long enough to read that events pass after it.
constexpr std::size_t kLargeValue = 64 * 1024;
// The largest block of a page's values the grid's cells share.
constexpr std::size_t kValueBlock = 64 * 1024;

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

// A value as one cell of the copied text.
QString copiedCell(const QString &value)
{
    if (!value.contains('\t') && !value.contains('\n') && !value.contains('\r') && !value.contains('"'))
        return value;
    return '"' + QString(value).replace('"', "\"\"") + '"';
}

// The width a text of digits digits takes at least, whichever digits they are.
int digitsWidth(const QFontMetrics &metrics, int digits)
{
    int widest = 0;
    for (char d = '0'; d <= '9'; ++d)
        widest = std::max(widest, metrics.horizontalAdvance(QChar(d)));
    return widest * digits;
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

namespace {

// A block of a page's values, in UTF-8, one after another, shared by the cells made from it. The
// cells live and die on the GUI thread, so a plain count of its users does.
class ValueBlock {
public:
    explicit ValueBlock(std::size_t capacity) { text.reserve(capacity); }
    ValueBlock(const ValueBlock &) = delete;
    ValueBlock &operator=(const ValueBlock &) = delete;

    void ref() { ++users_; }
    void unref()
    {
        if (--users_ == 0)
            delete this;
    }

    std::string text;

private:
    ~ValueBlock() = default;
    std::size_t users_ = 0;
};

// The block a page's values go into while the page is read.
class BlockRef {
public:
    BlockRef() = default;
    BlockRef(const BlockRef &) = delete;
    BlockRef &operator=(const BlockRef &) = delete;
    ~BlockRef() { reset(nullptr); }

    void reset(ValueBlock *block)
    {
        if (block)
            block->ref();
        if (block_)
            block_->unref();
        block_ = block;
    }
    ValueBlock *get() const { return block_; }

private:
    ValueBlock *block_ = nullptr;
};

// The cells of the grids are made in slabs, a run of cells to one allocation: a page holds
// thousands of cells, and the allocator's work for each one alone came to a tenth of opening a
// database of many tables. A slab goes once its last cell has; the one being filled stays. Cells
// live and die on the GUI thread.
class CellSlabs {
public:
    static void *allocate(std::size_t size)
    {
        const std::size_t need = kHeader + (size + 7) / 8 * 8;
        if (need > kSlabBytes)
            throw std::bad_alloc();
        if (!current_ || current_->used + need > kSlabBytes) {
            Slab *full = current_;
            current_ = new Slab;
            populate(current_);
            if (full && full->live == 0)
                delete full;
        }
        Slab *slab = current_;
        std::byte *place = slab->bytes + slab->used;
        slab->used += need;
        ++slab->live;
        *reinterpret_cast<Slab **>(place) = slab;
        return place + kHeader;
    }

    static void release(void *cell) noexcept
    {
        Slab *slab = *reinterpret_cast<Slab **>(static_cast<std::byte *>(cell) - kHeader);
        if (--slab->live == 0 && slab != current_)
            delete slab;
    }

private:
    // The slab's pages are all written soon: the kernel gives them at once rather than one
    // fault at a time (a no-op where the kernel cannot, before Linux 5.14).
    template <class Slab> static void populate(Slab *slab)
    {
#ifdef MADV_POPULATE_WRITE
        const auto page = std::uintptr_t(sysconf(_SC_PAGESIZE));
        const auto begin = (std::uintptr_t(slab->bytes) + page - 1) / page * page;
        const auto end = (std::uintptr_t(slab->bytes) + sizeof slab->bytes) / page * page;
        if (end > begin)
            madvise(reinterpret_cast<void *>(begin), end - begin, MADV_POPULATE_WRITE);
#else
        (void)slab;
#endif
    }

    static constexpr std::size_t kSlabBytes = 64 * 1024 - 64;
    // Each cell is preceded by its slab.
    static constexpr std::size_t kHeader = sizeof(void *);

    struct Slab {
        std::size_t used = 0;
        std::size_t live = 0;
        alignas(std::max_align_t) std::byte bytes[kSlabBytes];
    };

    static inline Slab *current_ = nullptr;
};

// A cell of the grid. The values of a page are kept as the engine gives them, in blocks the
// page's cells share, and a cell makes its text when it is shown or asked for: filling a page
// then costs one allocation a cell, and the values out of sight - most of a page of hundreds of
// rows - are never converted. A cell is kept small: a page of a thousand rows has thousands.
class CellItem : public QTableWidgetItem {
public:
    // A block holds one value larger than kValueBlock, or values within its first kValueBlock
    // bytes: the offset leaves its top bits to what is known of line breaks in the value.
    CellItem(ValueBlock *block, std::size_t offset, std::size_t size)
        : QTableWidgetItem(UserType)
        , block_(block)
        , offset_(std::uint32_t(offset))
        , size_(std::uint32_t(size))
    {
        if (offset > kOffset || size > std::numeric_limits<std::uint32_t>::max())
            throw std::length_error("A value is too large to be shown.");
        block_->ref();
    }
    CellItem(const CellItem &other)
        : QTableWidgetItem(other)
        , block_(other.block_)
        , offset_(other.offset_)
        , size_(other.size_)
    {
        block_->ref();
    }
    CellItem &operator=(const CellItem &) = delete;
    ~CellItem() override { block_->unref(); }

    QVariant data(int role) const override
    {
        switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole:
            return lineBreak() ? oneLine(value()) : value();
        case Qt::UserRole:
            // Only a value the grid shows otherwise gives its real value apart.
            return lineBreak() ? QVariant(value()) : QTableWidgetItem::data(role);
        default:
            return QTableWidgetItem::data(role);
        }
    }

    QTableWidgetItem *clone() const override { return new CellItem(*this); }

    static void *operator new(std::size_t size) { return CellSlabs::allocate(size); }
    static void operator delete(void *cell) noexcept { CellSlabs::release(cell); }

private:
    static constexpr std::uint32_t kScanned = 0x80000000u;
    static constexpr std::uint32_t kLineBreak = 0x40000000u;
    static constexpr std::uint32_t kOffset = kLineBreak - 1;

    // Looked for when the cell is first shown or asked for: most cells of a page never are.
    bool lineBreak() const
    {
        if (!(offset_ & kScanned)) {
            const std::string_view text(block_->text.data() + (offset_ & kOffset), size_);
            offset_ |= kScanned | (text.find_first_of("\r\n") != std::string_view::npos ? kLineBreak : 0);
        }
        return offset_ & kLineBreak;
    }
    QString value() const { return QString::fromUtf8(block_->text.data() + (offset_ & kOffset), qsizetype(size_)); }

    ValueBlock *block_;
    mutable std::uint32_t offset_; // and what is known of line breaks in the value
    std::uint32_t size_;
};

// The style of the page lists: the application's, except that a list opens below its box, as
// long as ten entries at most with a scroll bar, whatever the style would do - a list of every
// page would run the height of the screen, and laying out 300,000 entries takes seconds.
class PageListStyle : public QProxyStyle {
public:
    explicit PageListStyle(const QString &key) : QProxyStyle(key) {}

    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        if (hint == SH_ComboBox_Popup)
            return 0;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// The page list. Its list and the style that shapes it are made when the list first opens:
// opening a database of hundreds of tables makes hundreds of page lists, few of them opened. Until
// then the box gives the size Qt gives a box as wide as its number of digits (with room for an
// icon), without the list that Qt makes the moment that size is set.
class PageBox : public QComboBox {
public:
    using QComboBox::QComboBox;

    // The widest page number the box must show, in digits.
    void setDigits(int digits)
    {
        digits_ = std::max(digits, 1);
        if (prepared_) {
            setMinimumContentsLength(digits_);
        } else {
            hint_ = QSize();
            updateGeometry();
        }
    }

    QSize sizeHint() const override { return prepared_ ? QComboBox::sizeHint() : ownHint(); }
    QSize minimumSizeHint() const override { return prepared_ ? QComboBox::minimumSizeHint() : ownHint(); }

    void showPopup() override
    {
        if (!prepared_) {
            prepared_ = true;
            setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
            setMinimumContentsLength(digits_);
            static QPointer<QStyle> shared;
            static QString sharedKey;
            // The application's style by its name, under any style that only wraps it.
            const QStyle *application = QApplication::style();
            while (const auto *wrapper = qobject_cast<const QProxyStyle *>(application))
                application = wrapper->baseStyle();
            const QString key = application->name();
            if (!shared || sharedKey != key) {
                shared = new PageListStyle(key);
                shared->setParent(qApp);
                sharedKey = key;
            }
            setStyle(shared);
            // A list made anew takes its scroll bar and tracking from the style it now has.
            auto *list = new QListView;
            list->setUniformItemSizes(true);
            setView(list);
        }
        QComboBox::showPopup();
    }

protected:
    void changeEvent(QEvent *event) override
    {
        if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
            hint_ = QSize();
        QComboBox::changeEvent(event);
    }

private:
    // QComboBox's own hint for AdjustToMinimumContentsLengthWithIcon.
    QSize ownHint() const
    {
        if (hint_.isValid())
            return hint_;
        const QFontMetrics metrics = fontMetrics();
        const QSize icon = iconSize();
        QSize contents(digits_ * metrics.horizontalAdvance(QLatin1Char('X')) + icon.width() + 4,
                       std::max(std::max(int(std::ceil(QFontMetricsF(metrics).height())), 14) + 2, icon.height() + 2));
        QStyleOptionComboBox option;
        initStyleOption(&option);
        hint_ = style()->sizeFromContents(QStyle::CT_ComboBox, &option, contents, this);
        return hint_;
    }

    bool prepared_ = false;
    int digits_ = 1;
    mutable QSize hint_;
};

} // namespace

TMDIChild::TMDIChild(TADOConnection &connection, WorkState &work, QWidget *parent)
    : QMdiSubWindow(parent)
    , qry(connection)
    , connection_(connection)
    , work_(work)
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
    // Several rows can be selected (Shift, Ctrl) for a copy; the record dialog shows the row
    // selected last.
    lista->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Tab leaves the grid for the panel below it rather than moving from cell to cell.
    lista->setTabKeyNavigation(false);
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
    // A border dragged by the user is a width set by the user, as the width commands set them.
    connect(lista->horizontalHeader(), &QHeaderView::sectionResized, this, [this] {
        if (!sizing_ && !filling_)
            userWidths_ = true;
    });
    connect(lista->selectionModel(), &QItemSelectionModel::selectionChanged, this, &TMDIChild::onSelectionChanged);
    layout->addWidget(lista, 1);

    panel_ = new QWidget(content);
    buildPanel(panel_);
    layout->addWidget(panel_);

    connect(lista, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { popupMenu()->exec(lista->viewport()->mapToGlobal(pos)); });

    // Keys of the window, wherever its focus is: paging from the grid, and the copy, which an
    // edit box with a selection of its own takes first. They hold their keys while the window is
    // the active one, the only one its keys can reach: the application's list of shortcuts, which
    // Qt walks whole whenever an action anywhere changes, then does not grow with every table.
    auto addKey = [this](const QString &text, const QKeySequence &key, auto slot) {
        auto *action = new QAction(text, this);
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        connect(action, &QAction::triggered, this, [this, slot] { AppUtils::Guarded([&] { slot(); }); });
        addAction(action);
        keys_.append({action, key});
        return action;
    };
    nextPageAction = addKey("Next page", QKeySequence(Qt::CTRL | Qt::Key_PageDown), [this] { goToPage(1); });
    previousPageAction = addKey("Previous page", QKeySequence(Qt::CTRL | Qt::Key_PageUp), [this] { goToPage(-1); });
    copyAction = addKey("Copy", QKeySequence::Copy, [this] { copySelection(); });
    activation_ = connect(this, &QMdiSubWindow::windowStateChanged, this,
                          [this](Qt::WindowStates, Qt::WindowStates now) { holdKeys(now.testFlag(Qt::WindowActive)); });

    setWidget(content);
    // 580 wide, or wider when the desktop's font pushes the panel's controls further right.
    const int frame = 2 * style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth);
    resize(std::max(580, panel_->minimumWidth() + frame), 400);
}

TMDIChild::~TMDIChild()
{
    // QMdiSubWindow's destructor deactivates the window, when this part of it is gone.
    disconnect(activation_);
}

void TMDIChild::holdKeys(bool hold)
{
    if (keysHeld_ == hold)
        return;
    keysHeld_ = hold;
    for (const auto &[action, key] : std::as_const(keys_))
        action->setShortcut(hold ? key : QKeySequence());
}

QMenu *TMDIChild::popupMenu()
{
    // Made when first asked for: of the hundreds of windows an opening makes, few ever show it.
    if (pop)
        return pop;
    pop = new QMenu(this);
    QMenu *raise = pop->addMenu("&Raise columns width ...");
    for (int factor : {2, 10, 50})
        raise->addAction(QString("x %1").arg(factor), this, [this, factor] { multiplyColumnWidths(factor); });
    raise->addAction("Define ...", this, [this] { AppUtils::Guarded([&] { raiseWidthDefine(); }); });
    QMenu *diminish = pop->addMenu("&Diminish columns width ...");
    for (int divisor : {2, 10, 50})
        diminish->addAction(QString("/ %1").arg(divisor), this, [this, divisor] { divideColumnWidths(divisor); });
    diminish->addAction("Define ...", this, [this] { AppUtils::Guarded([&] { diminishWidthDefine(); }); });
    pop->addSeparator();
    pop->addAction("&Structure ...", this, [this] { emit structureRequested(); });
    return pop;
}

void TMDIChild::buildPanel(QWidget *panel)
{
    // placePanel() gives every control its place and size.
    auto label = [panel](const QString &text) { return new QLabel(text, panel); };
    QLabel *recordsLabel = label("N. of records:");
    recordsLabel->setObjectName("recordsLabel");
    lblno = label("0");
    QLabel *fieldsLabel = label("N. of fields:");
    fieldsLabel->setObjectName("fieldsLabel");
    lblf = label("0");
    // Access keys reach the panel from the grid: Alt+P the records per page, Alt+G the page,
    // Alt+R "Refresh ...".
    QLabel *perPageLabel = label("Records &per page:");
    perPageLabel->setObjectName("perPageLabel");
    txtnel = new QLineEdit("200", panel);
    txtnel->setAlignment(Qt::AlignRight);
    txtnel->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]{0,9}"), txtnel));
    connect(txtnel, &QLineEdit::textEdited, this, &TMDIChild::txtnelChange);
    perPageLabel->setBuddy(txtnel);
    QLabel *pageLabel = label("Pa&ge:");
    pageLabel->setObjectName("pageLabel");
    cbpage = new PageBox(panel);
    cbpage->setMaxVisibleItems(10);
    pages_ = new PageListModel(cbpage);
    pages_->setPageCount(1);
    cbpage->setModel(pages_);
    cbpage->setCurrentIndex(0);
    cbpage->setToolTip("Ctrl+Page Down: next page\nCtrl+Page Up: previous page");
    pageLabel->setBuddy(cbpage);
    SpeedButton1 = new QToolButton(panel);
    SpeedButton1->setText("&Refresh ...");
    SpeedButton1->setAutoRaise(true);
    SpeedButton1->setFocusPolicy(Qt::StrongFocus);
    connect(SpeedButton1, &QToolButton::clicked, this, [this] { AppUtils::Guarded([&] { SpeedButton1Click(); }); });

    panelOrder_ = {recordsLabel, lblno, fieldsLabel, lblf, perPageLabel, txtnel, pageLabel, cbpage, SpeedButton1};
    placePanel();

    // Tab goes from the grid through the panel's controls and back.
    setTabOrder(lista, txtnel);
    setTabOrder(txtnel, cbpage);
    setTabOrder(cbpage, SpeedButton1);
}

// Each control sits at its place on the panel, moved right only when a wider font (or a page
// number of more digits) would make it overlap the control before it. The records-per-page box
// holds "1000" and the page list the number of the last page, at the desktop's font.
void TMDIChild::placePanel()
{
    struct Place {
        int x;
        int width; // 0: the widget's own width
    };
    static constexpr Place kPlaces[] = {{4, 0},   {72, 60},  {144, 0}, {200, 50}, {265, 0},
                                         {360, 33}, {401, 0}, {432, 54}, {495, 73}};
    const QFontMetrics metrics(font());

    QStyleOptionFrame frameOption;
    frameOption.initFrom(txtnel);
    frameOption.lineWidth = txtnel->hasFrame() ? style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &frameOption, txtnel) : 0;
    const QMargins margins = txtnel->textMargins();
    // QLineEdit keeps 2 pixels of its own on each side of the text.
    const QSize editText(digitsWidth(metrics, 4) + margins.left() + margins.right() + 4 + 2,
                         metrics.height());
    const int editWidth = style()->sizeFromContents(QStyle::CT_LineEdit, &frameOption, editText, txtnel).width();

    const int pageDigits = int(QString::number(std::max(pages_->rowCount(), 1)).size());
    static_cast<PageBox *>(cbpage)->setDigits(pageDigits);
    QStyleOptionComboBox comboOption;
    comboOption.initFrom(cbpage);
    comboOption.editable = false;
    const int comboWidth = style()->sizeFromContents(QStyle::CT_ComboBox, &comboOption,
                                                     QSize(digitsWidth(metrics, pageDigits) + 4, metrics.height()),
                                                     cbpage).width();

    // The captions are the same in every window: a label's size is measured once for its text,
    // font and style, not again for each of the hundreds of windows an opening makes.
    auto hintOf = [](const QWidget *w) {
        const auto *label = qobject_cast<const QLabel *>(w);
        if (!label)
            return w->sizeHint();
        static QHash<QString, QSize> measured;
        const QString key = label->text() + QChar(0) + label->font().key() + QChar(0) + label->style()->name() +
                            QChar(0) + QString::number(quintptr(label->style()), 16);
        auto it = measured.constFind(key);
        if (it == measured.constEnd())
            it = measured.insert(key, label->sizeHint());
        return *it;
    };
    int height = 22;
    for (QWidget *w : std::as_const(panelOrder_))
        height = std::max(height, hintOf(w).height() + 2);
    panel_->setFixedHeight(height);

    int right = 0;
    for (int i = 0; i < panelOrder_.size(); ++i) {
        QWidget *w = panelOrder_[i];
        int width = kPlaces[i].width ? kPlaces[i].width : hintOf(w).width();
        if (w == txtnel)
            width = std::max(width, editWidth);
        else if (w == cbpage)
            width = std::max(width, comboWidth);
        else if (w == SpeedButton1)
            width = std::max(width, w->sizeHint().width());
        const int h = (w == txtnel || w == cbpage || w == SpeedButton1) ? std::max(20, w->sizeHint().height())
                                                                        : hintOf(w).height();
        const int x = std::max(kPlaces[i].x, right == 0 ? kPlaces[i].x : right + 4);
        w->setGeometry(x, (height - h) / 2, width, h);
        // The count labels may grow into the space before the next caption.
        right = (w == lblno || w == lblf) ? x : x + width;
    }
    panel_->setMinimumWidth(right + 4);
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
    // The header says at once what the rows are being sorted by; should the sort fail or be
    // stopped, it goes back to the order the rows are shown in.
    showSortIndicator(SortField, SortDir);
    LoadTable(TableName);
}

void TMDIChild::SpeedButton1Click()
{
    if (!reloadAllowed())
        return;
    LoadTable(TableName);
}

void TMDIChild::goToPage(int step)
{
    if (!reloadAllowed())
        return;
    const int target = cbpage->currentIndex() + step;
    if (cbpage->currentIndex() < 0 || target < 0 || target >= cbpage->count())
        return;
    cbpage->setCurrentIndex(target);
    LoadTable(TableName);
}

bool TMDIChild::stopRequested() const
{
    return work_.stopRequested(WorkState::Kind::PageLoad, this);
}

void TMDIChild::showSortIndicator(const QString &field, TSortDir dir)
{
    QHeaderView *header = lista->horizontalHeader();
    const int column = field.isEmpty() ? -1 : int(columnCaptions().indexOf(field));
    if (column < 0) {
        header->setSortIndicatorShown(false);
        header->setSortIndicator(-1, Qt::AscendingOrder);
        return;
    }
    header->setSortIndicatorShown(true);
    header->setSortIndicator(header->logicalIndex(column),
                             dir == sdDescending ? Qt::DescendingOrder : Qt::AscendingOrder);
}

int TMDIChild::formulaWidth() const
{
    const int columnCount = int(FieldNames.size());
    const int width = columnCount > 0 ? frameGeometry().width() / columnCount - 3 : kMinColumnWidth;
    return std::max(width, kMinColumnWidth);
}

void TMDIChild::LoadTable(const QString &tableName)
{
    if (!reloadAllowed())
        return;
    WorkScope work(work_, WorkState::Kind::PageLoad, this);
    // However the load ends, the header shows the order of the rows the grid holds.
    const auto indicator = qScopeGuard([this] { showSortIndicator(shownSortField_, shownSortDir_); });

    // The engine's long calls (the first sort of a large table, the first read of its rows) show
    // the busy cursor and the progress bar, and Escape - or closing the window or the database -
    // stops them; the grid then keeps the rows it had, and the ordering asked for is dropped.
    StoppableCall call(this, [this] { return stopRequested(); }, [this] { connection_.Interrupt(); });
    // While a database opens, its progress shows; a table's load shows itself busy only once it
    // has run a time slice.
    if (work_.running(WorkState::Kind::Opening))
        call.setQuietStart(Pump::kSliceMs);
    connect(&call, &StoppableCall::busyStarted, this, [this] { emit busyChanged(true); });
    connect(&call, &StoppableCall::busyEnded, this, [this] { emit busyChanged(false); });
    QScopedValueRollback<StoppableCall *> current(call_, &call);
    try {
        // Painting is asked for, not forced: a forced repaint of every window while a database
        // with hundreds of tables opens costs more than reading their pages.
        update();
        // Events waiting pass at the start of a load - except while a database opens, whose
        // hundreds of loads let them pass once a time slice.
        Pump::processMessages(!work_.running(WorkState::Kind::Opening));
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
        // Read in the table's own order, the page comes from the statement that counted it.
        const bool ordered = !SortField.isEmpty();
        if (ordered)
            qry.Close();

        const qint64 pageCount = (RecordCount + PageSize - 1) / PageSize;
        const int digitsBefore = int(QString::number(std::max(pages_->rowCount(), 1)).size());
        pages_->setPageCount(pageCount);
        if (int(QString::number(std::max(pages_->rowCount(), 1)).size()) != digitsBefore) {
            placePanel();
            // A page list grown for more digits keeps "Refresh ..." in the window.
            const int needed = panel_->minimumWidth() + 2 * style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth);
            if (!isMinimized() && !isMaximized() && width() < needed)
                resize(needed, height());
        }
        if (PageNo > pageCount)
            PageNo = pageCount;
        cbpage->setCurrentIndex(PageNo >= 1 ? int(PageNo - 1) : -1);
        update();
        Pump::processMessages();

        const qint64 offset = (PageNo - 1) * PageSize;

        if (ordered) {
            qry.SQL = SelectOrdered(TableName.toStdString(), SortField.toStdString(), SortDir == sdDescending);
            qry.Open();
        }
        shownOrder_ = {SortField, SortDir == sdDescending, offset};

        setColumns(FieldNames, formulaWidth());
        userWidths_ = false;
        shownSortField_ = SortField;
        shownSortDir_ = SortDir;

        {
            QScopedValueRollback<bool> fillingGuard(filling_, true);
            lista->setRowCount(0);
        }
        update();
        Pump::processMessages();
        qry.SkipRows(offset);
        Pump::processMessages();

        QScopedValueRollback<bool> fillingGuard(filling_, true);
        const int columnCount = int(FieldNames.size());
        // The rows the page will hold are made at once, and the grid hears of their values once
        // they are all in: a row or a cell at a time, it would lay itself out again for each.
        const int expected = qry.AtEnd() ? 0 : int(std::clamp<qint64>(RecordCount - offset, 1, PageSize));
        lista->setRowCount(expected);
        QAbstractItemModel *model = lista->model();
        QSignalBlocker quiet(model);
        int filled = 0;
        std::string scratch;
        // The page's values, in the order of its cells, in blocks that are never moved: a block
        // full, the next one is twice as large, up to kValueBlock, or as large as the value.
        BlockRef values;
        std::size_t blockSize = kValueBlock / 16;
        while (!qry.AtEnd() && !stopRequested()) {
            if (filled == lista->rowCount()) {
                // The table has grown since it was counted: the grid hears of the new row.
                quiet.unblock();
                lista->setRowCount(filled + 1);
                quiet.reblock();
            }
            for (int j = 0; j < columnCount; ++j) {
                const std::string_view text = qry.FieldText(j, scratch);
                if (!values.get() || values.get()->text.capacity() - values.get()->text.size() < text.size()) {
                    values.reset(new ValueBlock(std::max(blockSize, text.size())));
                    blockSize = std::min(2 * blockSize, kValueBlock);
                }
                std::string &block = values.get()->text;
                const std::size_t offset = block.size();
                block.append(text);
                lista->setItem(filled, j, new CellItem(values.get(), offset, text.size()));
                // Events pass once a row, and after a large value within one.
                if (text.size() >= kLargeValue)
                    Pump::processMessages();
            }
            ++filled;
            if (filled >= PageSize)
                break;
            qry.NextRow();
            Pump::processMessages();
        }
        quiet.unblock();
        if (filled < lista->rowCount())
            lista->setRowCount(filled); // fewer rows than counted, or the load was stopped
        if (filled > 0 && columnCount > 0)
            emit model->dataChanged(model->index(0, 0), model->index(filled - 1, columnCount - 1));
        qry.Close();
    } catch (const EDatabaseError &) {
        if (!call.interrupted() && !stopRequested())
            throw;
        // Stopped: the ordering that was asked for is dropped, so that "Refresh ..." does not
        // start the same long sort again.
        SortField = shownSortField_;
        SortDir = shownSortDir_;
        try {
            qry.Close();
        } catch (...) {
        }
    }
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

void TMDIChild::applyWidths(int width)
{
    QScopedValueRollback<bool> sizing(sizing_, true);
    QHeaderView *header = lista->horizontalHeader();
    for (int i = 0; i < header->count(); ++i)
        header->resizeSection(i, width);
}

void TMDIChild::resizeEvent(QResizeEvent *event)
{
    QMdiSubWindow::resizeEvent(event);
    // The columns share the window's width as a load shares it, until the user sets widths.
    if (!userWidths_ && !loading() && !isMinimized() && lista && lista->columnCount() == FieldNames.size()
        && !FieldNames.isEmpty())
        applyWidths(formulaWidth());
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
    // The row that lost the selection first, then the one that gained it; of several rows
    // selected at once (Shift+click), the current one last, so that the record dialog shows it.
    for (const QItemSelection *selection : {&deselected, &selected})
        for (const QItemSelectionRange &range : *selection)
            for (int row = range.top(); row <= range.bottom(); ++row)
                listaSelectItem(row);
    const int current = lista->currentRow();
    if (current >= 0 && selected.contains(lista->model()->index(current, 0)))
        listaSelectItem(current);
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
    lista->setToolTip(AppUtils::PlainToolTip(RecordLabel));
}

QString TMDIChild::selectionText() const
{
    QList<int> rows;
    for (const QModelIndex &index : lista->selectionModel()->selectedRows())
        rows << index.row();
    std::sort(rows.begin(), rows.end());
    const QHeaderView *header = lista->horizontalHeader();
    QString text;
    for (int row : std::as_const(rows)) {
        for (int visual = 0; visual < header->count(); ++visual) {
            if (visual > 0)
                text += '\t';
            text += copiedCell(cellValue(row, header->logicalIndex(visual)));
        }
        text += '\n';
    }
    return text;
}

void TMDIChild::copySelection()
{
    const QString text = selectionText();
    if (!text.isEmpty())
        QApplication::clipboard()->setText(text);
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
        return AttachedFilesOf(q, field);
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
    // Closed during a long sort, it stops the sort too.
    event->ignore();
    if (call_ && call_->busy())
        work_.requestStop(WorkState::Kind::PageLoad, this);
    showMinimized();
}

void TMDIChild::multiplyColumnWidths(double factor)
{
    if (!reloadAllowed())
        return;
    QHeaderView *header = lista->horizontalHeader();
    QScopedValueRollback<bool> sizing(sizing_, true);
    for (int i = 0; i < header->count(); ++i)
        header->resizeSection(i, clampWidth(header, std::nearbyint(header->sectionSize(i) * factor)));
    userWidths_ = true;
}

void TMDIChild::divideColumnWidths(int divisor)
{
    if (!reloadAllowed())
        return;
    QHeaderView *header = lista->horizontalHeader();
    QScopedValueRollback<bool> sizing(sizing_, true);
    for (int i = 0; i < header->count(); ++i)
        header->resizeSection(i, std::max(header->sectionSize(i) / divisor, kMinColumnWidth));
    userWidths_ = true;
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
    QScopedValueRollback<bool> sizing(sizing_, true);
    for (int i = 0; i < header->count(); ++i) {
        const int width = clampWidth(header, std::nearbyint(header->sectionSize(i) / factor));
        header->resizeSection(i, std::max(width, kMinColumnWidth));
    }
    userWidths_ = true;
}
