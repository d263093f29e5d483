#include "app/frmMainUnit.h"

#include "about/frmAboutUnit.h"
#include "app/frmPasswordUnit.h"
#include "browse/frmChildwinUnit.h"
#include "browse/frmStructureUnit.h"
#include "product/ProductInfo.h"
#include "search/SearchLauncher.h"
#include "search/frmSearchUnit.h"
#include "widgets/AppUtils.h"
#include "widgets/Icons.h"
#include "app/WindowChooser.h"
#include "widgets/XPMenu.h"

#include <QAction>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMetaEnum>
#include <QMimeData>
#include <QProgressBar>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>

#include <optional>

using namespace DatabaseAccess;
using Kind = WorkState::Kind;

// When a command is enabled.
enum class Enabled {
    Always,
    WithoutDatabase, // while no database is open
    WithDatabase,    // while one is
    WhenNoExport,    // while one is and no export runs
    WithChildWindows // while the frame has a child window
};

// One menu entry or toolbar button. Both show the same QAction, so that an entry and its button
// can never drift apart.
struct TMainForm::ActionDescription {
    Action id; // its own place in the table
    const char *name;
    QString text;
    QKeySequence shortcut;
    QString hint; // tooltip before "|", status-bar text after it
    Icons::Id icon;
    Enabled enabled;
    void (TMainForm::*command)();
};

std::span<const TMainForm::ActionDescription> TMainForm::actionTable()
{
    const QString product = ProductInfo::ProductName;
    static const ActionDescription table[] = {
        {Action::FileOpen1, "FileOpen1", "&Open", QKeySequence("Ctrl+O"), "Open|Open a file", Icons::Id::Open,
         Enabled::WithoutDatabase, &TMainForm::FileOpen1Execute},
        {Action::FileCloseItem, "FileCloseItem", "&Close", QKeySequence("Ctrl+Alt+C"),
         "Close|Close the current opened database", Icons::Id::Close, Enabled::WithDatabase,
         &TMainForm::FileCloseItemClick},
        {Action::Search1, "Search1", "&Search ...", QKeySequence("Ctrl+F"),
         "Search|Search for an element in the database", Icons::Id::Search, Enabled::WithDatabase,
         &TMainForm::tb3Click},
        {Action::FileSaveAsItem, "FileSaveAsItem", "&Export to HTML files", {}, "Export to HTML|Export to HTML file",
         Icons::Id::ExportHtml, Enabled::WhenNoExport, &TMainForm::tb4Click},
        {Action::ExporttoCSVfile, "ExporttoCSVfile", "Export to &CSV files", {},
         "Export to CSV|Export database to an external Comma Separated Values file", Icons::Id::ExportCsv,
         Enabled::WhenNoExport, &TMainForm::tb5Click},
        {Action::ExportSqliteItem, "ExportSqliteItem", "Export to SQLite &database...", {},
         "Export to SQLite|Export the whole database, with its keys and views, to an SQLite database file",
         Icons::Id::ExportCsv, Enabled::WhenNoExport, &TMainForm::ExportSqliteClick},
        {Action::StructureItem, "StructureItem", "S&tructure...", QKeySequence("Ctrl+I"),
         "Structure|Show how the table or view of the active window is built", Icons::Id::Table,
         Enabled::WithDatabase, &TMainForm::StructureClick},
        {Action::FileExit1, "FileExit1", "E&xit", QKeySequence("F12"), "Exit|Exit " + product, Icons::Id::Exit,
         Enabled::Always, &TMainForm::FileExit1Execute},
        {Action::WindowCascadeItem, "WindowCascadeItem", "&Cascade", {}, "Cascade", Icons::Id::Cascade,
         Enabled::WithChildWindows, &TMainForm::cascade},
        {Action::WindowTileItem, "WindowTileItem", "Tile &Horizontally", {}, "Tile Horizontally",
         Icons::Id::TileHorizontal, Enabled::WithChildWindows, &TMainForm::tileHorizontally},
        {Action::WindowTileItem2, "WindowTileItem2", "Tile &Vertically", {}, "Tile Vertically",
         Icons::Id::TileVertical, Enabled::WithChildWindows, &TMainForm::tileVertically},
        {Action::WindowMinimizeItem, "WindowMinimizeItem", "&Minimize All", {}, "Minimize All",
         Icons::Id::MinimizeAll, Enabled::WithChildWindows, &TMainForm::minimizeAll},
        {Action::Userguide1, "Userguide1", "&User guide ...", {}, "Help|" + product + " user guide", Icons::Id::Help,
         Enabled::Always, &TMainForm::Userguide1Click},
        {Action::Reportabug1, "Reportabug1", "&Report a bug ...", {}, "Bug|Report a bug", Icons::Id::Bug,
         Enabled::Always, &TMainForm::ToolButton2Click},
        {Action::About1, "About1", "&About " + product + " ...", {},
         QString("About|About ") + ProductInfo::ProductTitle, Icons::Id::About, Enabled::Always,
         &TMainForm::tbaboutClick},
    };
    return table;
}

namespace {

// How often the frame is painted while a database opens, in milliseconds.
constexpr int kOpeningPaintMs = 100;

// A separator between entries of a menu or the toolbar.
constexpr std::nullopt_t kSeparator = std::nullopt;
using Entries = std::initializer_list<std::optional<TMainForm::Action>>;

// An ampersand in a table name is text, not an access key.
QString menuText(const QString &text)
{
    return QString(text).replace('&', "&&");
}

// The frame's size at start, and the least it can be given where the screen has room for it.
constexpr QSize kMinimumSize(780, 580);

// The room a frame of this size has on the screen that holds it, its window manager's frame left
// out (estimated from the style's title bar before the frame is first shown).
QSize roomOnScreen(const QWidget *window)
{
    const QScreen *screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return kMinimumSize;
    const QSize available = screen->availableGeometry().size();
    QSize frame = window->frameGeometry().size() - window->geometry().size();
    if (frame.isEmpty() || !window->isVisible())
        frame = QSize(8, window->style()->pixelMetric(QStyle::PM_TitleBarHeight) + 8);
    return (available - frame).expandedTo(QSize(200, 150));
}

} // namespace

TMainForm::TMainForm(const QStringList &args, QWidget *parent)
    : QMainWindow(parent)
    , qry(Connection)
{
    setWindowTitle(ProductInfo::ProductTitle);
    setMinimumSize(kMinimumSize);
    resize(kMinimumSize);
    fitToScreen();
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    mdiArea_ = new QMdiArea(this);
    mdiArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    mdiArea_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setCentralWidget(mdiArea_);

    statusLabel_ = new QLabel(this);
    statusLabel_->setObjectName("StatusBar");
    // File names are shown as the text they are.
    statusLabel_->setTextFormat(Qt::PlainText);
    statusBar()->addWidget(statusLabel_, 1);
    progressBar_ = new QProgressBar(this);
    progressBar_->setObjectName("ProgressBar");
    progressBar_->setRange(0, 1000);
    progressBar_->setMaximumWidth(200);
    progressBar_->setMaximumHeight(statusLabel_->sizeHint().height());
    progressBar_->setTextVisible(false);
    progressBar_->hide();
    statusBar()->addPermanentWidget(progressBar_);
    setAcceptDrops(true);

    search_ = new SearchLauncher(Connection, work_, mdiArea_, this);
    connect(search_, &SearchLauncher::progressChanged, this, &TMainForm::showProgress);
    connect(search_, &SearchLauncher::searchEnded, this, &TMainForm::endProgress);
    connect(search_, &SearchLauncher::windowsChanged, this, &TMainForm::updateActions);

    exports_ = new ExportRunner(*this, work_, this);
    connect(exports_, &ExportRunner::statusChanged, this, &TMainForm::setStatusText);
    connect(exports_, &ExportRunner::statusBarRepaintRequested, this, [this] { statusBar()->repaint(); });
    connect(exports_, &ExportRunner::repaintRequested, this, [this] { repaint(); });
    connect(exports_, &ExportRunner::progressChanged, this, &TMainForm::showProgress);
    connect(exports_, &ExportRunner::exportEnded, this, &TMainForm::endProgress);

    createActions();
    createMenus();
    createToolBar();
    XPMenu::apply(this);
    updateActions();

    // The export commands are off while an export runs.
    connect(&work_, &WorkState::changed, this, &TMainForm::updateActions);
    connect(&work_, &WorkState::idle, this, &TMainForm::runDeferred, Qt::QueuedConnection);
    // A long engine call (a sort, a scan) keeps the windows painted; clicks wait until it returns,
    // and a table window's sort can be stopped with Escape.
    Connection.OnProgress = [] { StoppableCall::progress(); };

    // FormCreate: a first argument that names an existing file is opened once the window shows,
    // by its full path (the status bar and the record dialog name it so).
    if (!args.isEmpty() && QFileInfo(args.first()).isFile())
        StartFile = QFileInfo(args.first()).absoluteFilePath();
}

TMainForm::~TMainForm()
{
    // FormDestroy. The child windows' queries use the connection, so they go before it does.
    if (qry.Active())
        qry.Close();
    destroyChildWindows();
    Connection.Close();
}

void TMainForm::createActions()
{
    int index = 0;
    for (const ActionDescription &entry : actionTable()) {
        Q_ASSERT(int(entry.id) == index++);
        auto *action = new QAction(Icons::icon(entry.icon), entry.text, this);
        action->setObjectName(entry.name);
        action->setShortcut(entry.shortcut);
        action->setToolTip(entry.hint.section('|', 0, 0));
        action->setStatusTip(entry.hint.contains('|') ? entry.hint.section('|', 1) : QString());
        addAction(action); // shortcuts work while any child window has the focus
        connect(action, &QAction::triggered, this,
                [this, command = entry.command] { AppUtils::Guarded([&] { (this->*command)(); }); });
        actions_.append(action);
    }
    // Every command has its row, in the order of the list of commands.
    Q_ASSERT(index == QMetaEnum::fromType<Action>().keyCount());
}

QAction *TMainForm::action(Action id) const
{
    return actions_.at(int(id));
}

void TMainForm::createMenus()
{
    auto addMenu = [this](const char *name, const char *title, Entries entries) {
        QMenu *menu = menuBar()->addMenu(title);
        menu->setObjectName(name);
        for (const std::optional<Action> &entry : entries) {
            if (entry)
                menu->addAction(action(*entry));
            else
                menu->addSeparator();
        }
        return menu;
    };
    using enum Action;
    addMenu("File1", "&File",
            {FileOpen1, FileCloseItem, kSeparator, Search1, StructureItem, kSeparator, FileSaveAsItem, ExporttoCSVfile,
             ExportSqliteItem, kSeparator, FileExit1});
    windowMenu_ = addMenu("Window1", "&Window", {WindowCascadeItem, WindowTileItem, WindowTileItem2, WindowMinimizeItem});
    connect(windowMenu_, &QMenu::aboutToShow, this, &TMainForm::updateWindowList);
    addMenu("Help1", "&Help", {Userguide1, Reportabug1, kSeparator, About1});
}

void TMainForm::createToolBar()
{
    toolBar_ = addToolBar("Toolbar");
    toolBar_->setObjectName("ToolBar1");
    toolBar_->setMovable(false);
    toolBar_->setIconSize(QSize(24, 24));
    using enum Action;
    const Entries buttons = {FileOpen1,       FileCloseItem,  kSeparator,     Search1,    FileSaveAsItem,
                             ExporttoCSVfile, kSeparator,     WindowCascadeItem, WindowTileItem, WindowTileItem2,
                             kSeparator,      Userguide1,     About1,         Reportabug1};
    for (const std::optional<Action> &button : buttons) {
        if (button)
            toolBar_->addAction(action(*button));
        else
            toolBar_->addSeparator();
    }
}

void TMainForm::updateActions()
{
    const bool hasChildren = !mdiArea_->subWindowList().isEmpty();
    for (const ActionDescription &entry : actionTable()) {
        bool on = true;
        switch (entry.enabled) {
        case Enabled::Always:
            break;
        case Enabled::WithoutDatabase:
            on = !databaseOpen_;
            break;
        case Enabled::WithDatabase:
            on = databaseOpen_;
            break;
        case Enabled::WhenNoExport:
            on = databaseOpen_ && !work_.exportRunning();
            break;
        case Enabled::WithChildWindows:
            on = hasChildren;
            break;
        }
        action(entry.id)->setEnabled(on);
    }
}

int TMainForm::TableCount() const
{
    return TableNames ? int(TableNames->size()) : 0;
}

bool TMainForm::SearchOpen() const
{
    return searchWindow() != nullptr;
}

TfrmSearch *TMainForm::searchWindow() const
{
    return search_->window();
}

QString TMainForm::statusText() const
{
    return statusLabel_->text();
}

void TMainForm::setStatusText(const QString &text)
{
    statusLabel_->setText(text);
    emit statusTextChanged(text);
}

void TMainForm::showProgress(qint64 done, qint64 total)
{
    const int value = total > 0 ? int(std::clamp<qint64>(done, 0, total) * 1000 / total) : 0;
    progressBar_->setValue(value);
    progressBar_->show();
}

void TMainForm::endProgress()
{
    progressBar_->hide();
    progressBar_->setRange(0, 1000);
    progressBar_->reset();
    busyShown_ = false;
}

void TMainForm::showBusy(bool busy)
{
    if (busy) {
        if (progressBar_->isVisible())
            return; // an opening or a search shows how far it has come
        busyShown_ = true;
        progressBar_->setRange(0, 0);
        progressBar_->show();
    } else if (busyShown_) {
        endProgress();
    }
}

void TMainForm::fitToScreen()
{
    // On a small screen (or at a large scale factor) the least size may not fit: the frame then
    // takes the room there is, so that its title and menu stay on the screen.
    const QSize room = roomOnScreen(this);
    setMinimumSize(kMinimumSize.boundedTo(room));
    if (width() > room.width() || height() > room.height())
        resize(size().boundedTo(room));
}

QString TMainForm::droppedDatabase(const QMimeData *data) const
{
    if (databaseOpen_ || !work_.mayStart(Kind::Opening) || !data || !data->hasUrls() || data->urls().size() != 1)
        return {};
    const QUrl url = data->urls().first();
    const QString path = url.isLocalFile() ? url.toLocalFile() : QString();
    const bool access = path.endsWith(".mdb", Qt::CaseInsensitive) || path.endsWith(".accdb", Qt::CaseInsensitive);
    return access && QFileInfo(path).isFile() ? path : QString();
}

void TMainForm::dragEnterEvent(QDragEnterEvent *event)
{
    if (!droppedDatabase(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void TMainForm::dropEvent(QDropEvent *event)
{
    const QString path = droppedDatabase(event->mimeData());
    if (path.isEmpty())
        return;
    event->acceptProposedAction();
    FileName = path;
    // Opened once the drop has ended: the drag source must not wait for a whole opening.
    QTimer::singleShot(0, this, [this, path] { AppUtils::Guarded([&] { OpenDb(path); }); });
}

QString TMainForm::baseFileName() const
{
    return QFileInfo(FileName).fileName();
}

void TMainForm::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (!shown_) {
        shown_ = true;
        // The window manager's frame is known now: fit again, and keep the title on the screen.
        fitToScreen();
        if (const QScreen *screen = this->screen()) {
            const QRect available = screen->availableGeometry();
            const QRect frame = frameGeometry();
            if (!available.contains(frame))
                move(std::clamp(frame.left(), available.left(), std::max(available.left(), available.right() - frame.width() + 1)),
                     std::clamp(frame.top(), available.top(), std::max(available.top(), available.bottom() - frame.height() + 1)));
        }
        QTimer::singleShot(0, this, &TMainForm::FormShow);
    }
}

void TMainForm::FormShow()
{
    if (StartFile.isEmpty())
        return;
    Pump::processMessages(true);
    if (isMinimized())
        showNormal();
    raise();
    activateWindow();
    repaint();
    AppUtils::Guarded([&] { OpenDb(StartFile); });
}

void TMainForm::FileOpen1Execute()
{
    if (!work_.mayStart(Kind::Opening))
        return;
    // Both patterns, for Access 97-2003 (.mdb) and 2007 and later (.accdb); Qt separates them by
    // a blank.
    const QString path = QFileDialog::getOpenFileName(this, "Open", QString(), "Access database (*.mdb *.accdb)");
    if (path.isEmpty())
        return;
    FileName = path;
    OpenDb(FileName);
}

bool TMainForm::tryOpenConnection(const QString &connectionString)
{
    Connection.ConnectionString = connectionString.toStdString();
    try {
        Connection.Open();
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

void TMainForm::askPassword()
{
    TfrmPassword::Execute(this, baseFileName(), Password);
}

void TMainForm::OpenDb(const QString &givenPath)
{
    if (!work_.mayStart(Kind::Opening))
        return;
    WorkScope opening(work_, Kind::Opening);
    ProgressScope progress(*this);

    // What an earlier opening that failed while a table loaded left behind goes first.
    if (!mdiArea_->subWindowList().isEmpty() || !tableEntries_.isEmpty())
        destroyChildWindows();

    if (Connection.Connected())
        Connection.Close();
    Pump::processMessages(true);
    setStatusText("Opening database...");

    // The full path: the status bar and the record dialog name the file by it.
    const QString path = QFileInfo(givenPath).absoluteFilePath();
    Password.clear();
    TableNames = std::make_unique<QStringList>();
    ExportFieldNames = std::make_unique<QStringList>();
    ViewNames.clear();
    FileName = path;

    if (!tryOpenConnection(QString::fromStdString(BuildConnectionString(path.toStdString())))) {
        Connection.Close();
        askPassword();
        try {
            Connection.ConnectionString = BuildConnectionString(path.toStdString(), Password.toStdString());
            Connection.Open();
        } catch (const std::exception &e) {
            setStatusText("Error while opening the database.");
            TableNames.reset();
            ExportFieldNames.reset();
            Password.clear();
            AppUtils::ShowDefaultError(QString::fromUtf8(e.what()));
            return;
        }
    }

    std::vector<std::string> names;
    Connection.ListTables(names);
    for (const std::string &name : names)
        TableNames->append(QString::fromStdString(name));
    Connection.ListViews(names);
    for (const std::string &name : names)
        ViewNames.append(QString::fromStdString(name));
    FileName = path;

    if (TableCount() == 0) {
        AppUtils::ErrorBox(path + " has no tables.");
        Connection.Close();
        TableNames.reset();
        ExportFieldNames.reset();
        ViewNames.clear();
        setStatusText(QString());
        return;
    }

    windowMenu_->setEnabled(false);
    // The frame shows the windows as they come at a steady pace rather than after each table.
    PaintThrottle paints(this, kOpeningPaintMs);
    const int count = TableCount();
    for (int i = 0; i < count; ++i) {
        if (opening.stopRequested())
            break;
        OpenTableWindow(TableNames->at(i), i);
        auto *entry = new QAction(menuText(baseFileName() + " - " + TableNames->at(i)), windowMenu_);
        entry->setData(i);
        connect(entry, &QAction::triggered, this, &TMainForm::TableMenuItemClick);
        windowMenu_->insertAction(windowMenu_->actions().value(i), entry);
        tableEntries_.append(entry);
        showProgress(i + 1, count);
        setStatusText("Opening database ( table " + QString::number(i + 1) + " / " + QString::number(count) + " ) ...");
        // The status bar and the new window ask to be painted themselves; repainting the whole
        // frame (every table window) after each table would cost more than opening them.
        Pump::processMessages();
    }
    if (opening.stopRequested())
        return; // the main window is closing: the opening ends here and the exit follows

    tableSeparator_ = new QAction(windowMenu_);
    tableSeparator_->setSeparator(true);
    windowMenu_->insertAction(windowMenu_->actions().value(count), tableSeparator_);
    windowMenu_->setEnabled(true);

    databaseOpen_ = true;
    updateActions();

    const QString tables = " ( " + QString::number(count) + " tables )";
    setStatusText((Password.isEmpty() ? "File: " : "File (protected): ") + path + tables);
}

void TMainForm::OpenTableWindow(const QString &tableName, int index)
{
    auto *child = new TMDIChild(Connection, work_);
    child->DatabaseFileName = FileName;
    QMdiSubWindow *frame = mdiArea_->addSubWindow(child);
    // An opaque frame spares painting the windows it covers: with hundreds of tables open, each
    // paint would otherwise draw every window stacked below.
    frame->setAutoFillBackground(true);
    child->setProperty("tag", index);
    child->setObjectName("child" + QString::number(index));
    connect(child, &QObject::destroyed, this, &TMainForm::updateActions, Qt::QueuedConnection);
    connect(child, &TMDIChild::busyChanged, this, &TMainForm::showBusy);
    connect(child, &TMDIChild::structureRequested, this,
            [this, child] { AppUtils::Guarded([&] { showStructure(child->TableName); }); });
    // New windows cascade from the top left, each one a caption lower than the last.
    const int step = child->style()->pixelMetric(QStyle::PM_TitleBarHeight) + 4;
    child->move((index % 10) * step, (index % 10) * step);
    child->show();
    child->setWindowTitle(baseFileName() + " - " + tableName);
    updateActions();
    child->LoadTable(tableName);
}

void TMainForm::FileCloseItemClick()
{
    if (work_.busy()) {
        // Closing now would destroy windows that running work is using: it happens once the
        // work has stopped.
        work_.defer(WorkState::Deferred::CloseDatabase);
        return;
    }
    CloseDb();
}

void TMainForm::CloseDb()
{
    Connection.Close();
    TableNames.reset();
    ExportFieldNames.reset();
    ViewNames.clear();

    destroyChildWindows(); // the table windows, the search window and their menu entries
    databaseOpen_ = false;
    updateActions();

    setStatusText(QString());
}

void TMainForm::destroyChildWindows()
{
    const QList<QMdiSubWindow *> children = mdiArea_->subWindowList(QMdiArea::CreationOrder);
    for (auto it = children.rbegin(); it != children.rend(); ++it)
        delete *it;
    // Also the entries an opening that failed half way left without a separator.
    for (QAction *entry : std::as_const(tableEntries_))
        delete entry;
    tableEntries_.clear();
    delete tableSeparator_;
    tableSeparator_ = nullptr;
    windowMenu_->setEnabled(true);
    updateActions();
}

void TMainForm::TableMenuItemClick()
{
    auto *entry = qobject_cast<QAction *>(sender());
    const int n = int(windowMenu_->actions().indexOf(entry));
    if (n < 0)
        return;
    for (QMdiSubWindow *child : mdiArea_->subWindowList()) {
        const QString name = child->objectName();
        if (name == "frmSearch" || name.mid(5) != QString::number(n))
            continue;
        child->showNormal();
        mdiArea_->setActiveSubWindow(child);
        child->raise();
        child->setFocus();
    }
}

void TMainForm::updateWindowList()
{
    for (QAction *entry : std::as_const(windowListActions_))
        delete entry;
    windowListActions_.clear();
    const QList<QMdiSubWindow *> children = mdiArea_->subWindowList(QMdiArea::CreationOrder);
    if (children.isEmpty())
        return;
    windowListActions_.append(windowMenu_->addSeparator());
    // The first nine windows, as desktop window lists show them; the active one takes the
    // ninth place when it comes later. The rest are a choice away ("More Windows...").
    QList<QMdiSubWindow *> listed = children.mid(0, kListedWindows);
    QMdiSubWindow *active = mdiArea_->activeSubWindow();
    if (active && !listed.contains(active))
        listed.last() = active;
    int number = 1;
    for (QMdiSubWindow *child : std::as_const(listed)) {
        QAction *entry = windowMenu_->addAction(QString("&%1 ").arg(number) + menuText(child->windowTitle()));
        entry->setCheckable(true);
        entry->setChecked(child == active);
        connect(entry, &QAction::triggered, this, [this, child = QPointer<QMdiSubWindow>(child)] {
            if (!child)
                return;
            if (child->isMinimized())
                child->showNormal();
            mdiArea_->setActiveSubWindow(child);
        });
        windowListActions_.append(entry);
        ++number;
    }
    if (children.size() > kListedWindows) {
        // "&Minimize All" has the M.
        QAction *more = windowMenu_->addAction("M&ore Windows...");
        more->setObjectName("MoreWindows");
        connect(more, &QAction::triggered, this, &TMainForm::chooseWindow);
        windowListActions_.append(more);
    }
}

void TMainForm::chooseWindow()
{
    const QList<QMdiSubWindow *> children = mdiArea_->subWindowList(QMdiArea::CreationOrder);
    if (QMdiSubWindow *chosen = WindowChooser::choose(this, children, mdiArea_->activeSubWindow())) {
        if (chosen->isMinimized())
            chosen->showNormal();
        mdiArea_->setActiveSubWindow(chosen);
    }
}

void TMainForm::cascade()
{
    mdiArea_->cascadeSubWindows();
}

// Arranges the windows that are not minimised in one column (horizontal tiling: one above the
// other) or one row (vertical tiling: side by side).
static void tile(QMdiArea *area, bool oneAboveTheOther)
{
    QList<QMdiSubWindow *> windows;
    for (QMdiSubWindow *child : area->subWindowList(QMdiArea::CreationOrder))
        if (!child->isMinimized() && child->isVisible())
            windows.append(child);
    if (windows.isEmpty())
        return;
    const QRect space = area->viewport()->rect();
    const int n = int(windows.size());
    for (int i = 0; i < n; ++i) {
        QMdiSubWindow *child = windows[i];
        if (child->isMaximized())
            child->showNormal();
        if (oneAboveTheOther) {
            const int top = space.height() * i / n;
            const int bottom = space.height() * (i + 1) / n;
            child->setGeometry(0, top, space.width(), bottom - top);
        } else {
            const int left = space.width() * i / n;
            const int right = space.width() * (i + 1) / n;
            child->setGeometry(left, 0, right - left, space.height());
        }
    }
}

void TMainForm::tileHorizontally()
{
    tile(mdiArea_, true);
}

void TMainForm::tileVertically()
{
    tile(mdiArea_, false);
}

void TMainForm::minimizeAll()
{
    for (QMdiSubWindow *child : mdiArea_->subWindowList())
        child->showMinimized();
}

void TMainForm::FileExit1Execute()
{
    close();
}

void TMainForm::closeEvent(QCloseEvent *event)
{
    if (work_.busy()) {
        // Running work ends first (an opening stops after the current table, a search stops);
        // the window closes as soon as it has.
        event->ignore();
        work_.defer(WorkState::Deferred::Exit);
        return;
    }
    QMainWindow::closeEvent(event);
}

void TMainForm::runDeferred()
{
    switch (work_.takeDeferred()) {
    case WorkState::Deferred::None:
        break;
    case WorkState::Deferred::CloseDatabase:
        AppUtils::Guarded([&] { CloseDb(); });
        break;
    case WorkState::Deferred::Exit:
        close();
        break;
    }
}

void TMainForm::Userguide1Click()
{
    AppUtils::ShellOpen(AppUtils::AppDir() + "help.html");
}

void TMainForm::ToolButton2Click()
{
    AppUtils::ShellOpen(AppUtils::AppDir() + "bug.htm");
}

void TMainForm::tbaboutClick()
{
    TfrmAbout::Execute(this);
}

void TMainForm::tb3Click()
{
    search_->openOrRaise(FileName, TableNames.get(), ViewNames);
}

void TMainForm::tb4Click()
{
    exports_->ExportToHtml();
}

void TMainForm::tb5Click()
{
    exports_->ExportToCsv();
}

QList<QPointer<QWidget>> TMainForm::tableWindows() const
{
    // In the frame's order, which is the order they were made: table order.
    QList<QPointer<QWidget>> windows;
    for (QMdiSubWindow *child : mdiArea_->subWindowList(QMdiArea::CreationOrder))
        if (auto *window = qobject_cast<TMDIChild *>(child))
            windows.append(window);
    return windows;
}

CsvExport::Table TMainForm::csvTable(QWidget *tableWindow)
{
    auto *window = qobject_cast<TMDIChild *>(tableWindow);
    Q_ASSERT(window);
    return CsvExport::Table{window->TableName, &window->qry, window->columnCaptions()};
}

void TMainForm::ExportSqliteClick()
{
    exports_->ExportToSqlite();
}

void TMainForm::StructureClick()
{
    QMdiSubWindow *active = mdiArea_->activeSubWindow();
    if (auto *window = active ? qobject_cast<TMDIChild *>(active) : nullptr)
        showStructure(window->TableName);
}

void TMainForm::showStructure(const QString &table)
{
    if (!databaseOpen_)
        return;
    TfrmStructure::Execute(this, Connection, FileName, table, [this](const QString &other) {
        // The other table's window, brought forward as the Window menu does.
        for (QMdiSubWindow *child : mdiArea_->subWindowList()) {
            auto *window = qobject_cast<TMDIChild *>(child);
            if (!window || window->TableName != other)
                continue;
            child->showNormal();
            mdiArea_->setActiveSubWindow(child);
            child->raise();
            child->setFocus();
        }
    });
}
