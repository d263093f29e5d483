#include "app/frmMainUnit.h"

#include "app/AppUtils.h"
#include "app/Icons.h"
#include "app/XPMenu.h"
#include "about/frmAboutUnit.h"
#include "app/frmPasswordUnit.h"
#include "browse/frmChildwinUnit.h"

#include <QAction>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QProgressBar>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QScopeGuard>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>

using namespace DatabaseAccess;

namespace {

// One menu entry or toolbar button. Both show the same QAction, so that an entry and its button
// can never drift apart.
struct ActionSpec {
    const char *name;
    const char *text;
    QKeySequence shortcut;
    const char *hint; // tooltip before "|", status-bar text after it
    Icons::Id icon;
    bool enabledAtStart;
};

const ActionSpec kActions[] = {
    {"FileOpen1", "&Open", QKeySequence("Ctrl+O"), "Open|Open a file", Icons::Id::Open, true},
    {"FileCloseItem", "&Close", QKeySequence("Ctrl+Alt+C"), "Close|Close the current opened database",
     Icons::Id::Close, false},
    {"Search1", "&Search ...", QKeySequence("Ctrl+F"), "Search|Search for an element in the database",
     Icons::Id::Search, false},
    {"FileSaveAsItem", "&Export to HTML files", {}, "Export to HTML|Export to HTML file", Icons::Id::ExportHtml, false},
    {"ExporttoCSVfile", "Export to &CSV files", {},
     "Export to CSV|Export database to an external Comma Separated Values file", Icons::Id::ExportCsv, false},
    {"FileExit1", "E&xit", QKeySequence("F12"), "Exit|Exit Lumetra", Icons::Id::Exit, true},
    {"WindowCascadeItem", "&Cascade", {}, "Cascade", Icons::Id::Cascade, false},
    {"WindowTileItem", "Tile &Horizontally", {}, "Tile Horizontally", Icons::Id::TileHorizontal, false},
    {"WindowTileItem2", "Tile &Vertically", {}, "Tile Vertically", Icons::Id::TileVertical, false},
    {"WindowMinimizeItem", "&Minimize All", {}, "Minimize All", Icons::Id::MinimizeAll, false},
    {"Userguide1", "&User guide ...", {}, "Help|Lumetra user guide", Icons::Id::Help, true},
    {"Reportabug1", "&Report a bug ...", {}, "Bug|Report a bug", Icons::Id::Bug, true},
    {"About1", "&About Lumetra ...", {}, "About|About Lumetra 1.0", Icons::Id::About, true},
};

// An ampersand in a table name is text, not an access key.
QString menuText(const QString &text)
{
    return QString(text).replace('&', "&&");
}

} // namespace

TMainForm::TMainForm(const QStringList &args, QWidget *parent)
    : QMainWindow(parent)
    , qry(Connection)
{
    setWindowTitle("Lumetra 1.0");
    setMinimumSize(780, 580);
    resize(780, 580);
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    mdiArea_ = new QMdiArea(this);
    mdiArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    mdiArea_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setCentralWidget(mdiArea_);

    statusLabel_ = new QLabel(this);
    statusLabel_->setObjectName("StatusBar");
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

    createActions();
    createMenus();
    createToolBar();
    XPMenu::apply(this);
    updateArrangeCommands();

    connect(&work_, &WorkState::idle, this, &TMainForm::runDeferred, Qt::QueuedConnection);
    // A long engine call (a sort, a scan) keeps the windows painted; clicks wait until it returns.
    Connection.OnProgress = [] { Pump::processPaintOnly(); };

    // FormCreate: a first argument that names an existing file is opened once the window shows.
    if (!args.isEmpty() && QFileInfo(args.first()).isFile())
        StartFile = args.first();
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
    for (const ActionSpec &entry : kActions) {
        auto *action = new QAction(Icons::icon(entry.icon), entry.text, this);
        action->setObjectName(entry.name);
        action->setShortcut(entry.shortcut);
        const QString hint = entry.hint;
        action->setToolTip(hint.section('|', 0, 0));
        action->setStatusTip(hint.contains('|') ? hint.section('|', 1) : QString());
        action->setEnabled(entry.enabledAtStart);
        addAction(action); // shortcuts work while any child window has the focus
    }
    auto bind = [this](const char *name, void (TMainForm::*slot)()) {
        connect(action(name), &QAction::triggered, this, [this, slot] { AppUtils::Guarded([&] { (this->*slot)(); }); });
    };
    bind("FileOpen1", &TMainForm::FileOpen1Execute);
    bind("FileCloseItem", &TMainForm::FileCloseItemClick);
    bind("Search1", &TMainForm::tb3Click);
    bind("FileSaveAsItem", &TMainForm::tb4Click);
    bind("ExporttoCSVfile", &TMainForm::tb5Click);
    bind("FileExit1", &TMainForm::FileExit1Execute);
    bind("WindowCascadeItem", &TMainForm::cascade);
    bind("WindowTileItem", &TMainForm::tileHorizontally);
    bind("WindowTileItem2", &TMainForm::tileVertically);
    bind("WindowMinimizeItem", &TMainForm::minimizeAll);
    bind("Userguide1", &TMainForm::Userguide1Click);
    bind("Reportabug1", &TMainForm::ToolButton2Click);
    bind("About1", &TMainForm::tbaboutClick);
}

QAction *TMainForm::action(const QString &name) const
{
    return findChild<QAction *>(name, Qt::FindDirectChildrenOnly);
}

void TMainForm::createMenus()
{
    QMenu *file = menuBar()->addMenu("&File");
    file->setObjectName("File1");
    file->addAction(action("FileOpen1"));
    file->addAction(action("FileCloseItem"));
    file->addSeparator();
    file->addAction(action("Search1"));
    file->addAction(action("FileSaveAsItem"));
    file->addAction(action("ExporttoCSVfile"));
    file->addSeparator();
    file->addAction(action("FileExit1"));

    windowMenu_ = menuBar()->addMenu("&Window");
    windowMenu_->setObjectName("Window1");
    windowMenu_->addAction(action("WindowCascadeItem"));
    windowMenu_->addAction(action("WindowTileItem"));
    windowMenu_->addAction(action("WindowTileItem2"));
    windowMenu_->addAction(action("WindowMinimizeItem"));
    connect(windowMenu_, &QMenu::aboutToShow, this, &TMainForm::updateWindowList);

    QMenu *help = menuBar()->addMenu("&Help");
    help->setObjectName("Help1");
    help->addAction(action("Userguide1"));
    help->addAction(action("Reportabug1"));
    help->addSeparator();
    help->addAction(action("About1"));
}

void TMainForm::createToolBar()
{
    toolBar_ = addToolBar("Toolbar");
    toolBar_->setObjectName("ToolBar1");
    toolBar_->setMovable(false);
    toolBar_->setIconSize(QSize(24, 24));
    for (const char *name : {"FileOpen1", "FileCloseItem", "", "Search1", "FileSaveAsItem", "ExporttoCSVfile", "",
                             "WindowCascadeItem", "WindowTileItem", "WindowTileItem2", "", "Userguide1", "About1",
                             "Reportabug1"}) {
        if (*name)
            toolBar_->addAction(action(name));
        else
            toolBar_->addSeparator();
    }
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
    progressBar_->reset();
}

QString TMainForm::droppedDatabase(const QMimeData *data) const
{
    if (opening_ || !action("FileOpen1")->isEnabled() || !data || !data->hasUrls() || data->urls().size() != 1)
        return {};
    const QUrl url = data->urls().first();
    const QString path = url.isLocalFile() ? url.toLocalFile() : QString();
    return path.endsWith(".mdb", Qt::CaseInsensitive) && QFileInfo(path).isFile() ? path : QString();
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
    if (opening_)
        return;
    const QString path = QFileDialog::getOpenFileName(this, "Open", QString(), "Access database (*.mdb)");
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

void TMainForm::OpenDb(const QString &path)
{
    if (opening_)
        return;
    opening_ = true;
    WorkScope work(work_);
    ProgressScope progress(*this);
    const auto openingEnds = qScopeGuard([this] { opening_ = false; });

    // What an earlier opening that failed while a table loaded left behind goes first.
    if (!mdiArea_->subWindowList().isEmpty() || !tableEntries_.isEmpty())
        destroyChildWindows();

    if (Connection.Connected())
        Connection.Close();
    Pump::processMessages(true);
    setStatusText("Opening database...");

    Password.clear();
    TableNames = std::make_unique<QStringList>();
    ExportFieldNames = std::make_unique<QStringList>();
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
    TableCount = int(TableNames->size());
    FileName = path;

    if (TableCount == 0) {
        AppUtils::ErrorBox(path + " has no tables.");
        Connection.Close();
        TableNames.reset();
        ExportFieldNames.reset();
        setStatusText(QString());
        return;
    }

    windowMenu_->setEnabled(false);
    for (int i = 0; i < TableCount; ++i) {
        if (stopOpening_)
            break;
        OpenTableWindow(TableNames->at(i), i);
        auto *entry = new QAction(menuText(baseFileName() + " - " + TableNames->at(i)), windowMenu_);
        entry->setData(i);
        connect(entry, &QAction::triggered, this, &TMainForm::TableMenuItemClick);
        windowMenu_->insertAction(windowMenu_->actions().value(i), entry);
        tableEntries_.append(entry);
        showProgress(i + 1, TableCount);
        setStatusText("Opening database ( table " + QString::number(i + 1) + " / " + QString::number(TableCount) +
                      " ) ...");
        // The status bar and the new window ask to be painted themselves; repainting the whole
        // frame (every table window) after each table would cost more than opening them.
        Pump::processMessages();
    }
    if (stopOpening_) {
        // The main window is closing: the opening ends here and the exit follows.
        stopOpening_ = false;
        return;
    }

    tableSeparator_ = new QAction(windowMenu_);
    tableSeparator_->setSeparator(true);
    windowMenu_->insertAction(windowMenu_->actions().value(TableCount), tableSeparator_);
    windowMenu_->setEnabled(true);

    setDatabaseCommandsEnabled(true);

    const QString tables = " ( " + QString::number(TableCount) + " tables )";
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
    child->setWindowTitle(baseFileName() + " - " + tableName);
    child->setProperty("tag", index);
    child->setObjectName("child" + QString::number(index));
    connect(child, &QObject::destroyed, this, &TMainForm::updateArrangeCommands, Qt::QueuedConnection);
    // New windows cascade from the top left, each one a caption lower than the last.
    const int step = child->style()->pixelMetric(QStyle::PM_TitleBarHeight) + 4;
    child->move((index % 10) * step, (index % 10) * step);
    child->show();
    updateArrangeCommands();
    child->LoadTable(tableName);
}

void TMainForm::setDatabaseCommandsEnabled(bool open)
{
    action("FileOpen1")->setEnabled(!open);
    for (const char *name : {"FileCloseItem", "Search1", "FileSaveAsItem", "ExporttoCSVfile"})
        action(name)->setEnabled(open);
    updateArrangeCommands();
}

void TMainForm::FileCloseItemClick()
{
    if (work_.busy()) {
        // Closing now would destroy windows that running work is using: it happens once the
        // work has stopped.
        deferred_ = Deferred::CloseDb;
        work_.requestStop();
        return;
    }
    CloseDb();
}

void TMainForm::CloseDb()
{
    Connection.Close();
    TableNames.reset();
    ExportFieldNames.reset();

    destroyChildWindows(); // the table windows, the search window and their menu entries
    setDatabaseCommandsEnabled(false);
    TableCount = 0;

    setStatusText(QString());
}

void TMainForm::destroyChildWindows()
{
    const QList<QMdiSubWindow *> children = mdiArea_->subWindowList(QMdiArea::CreationOrder);
    for (auto it = children.rbegin(); it != children.rend(); ++it)
        delete *it;
    SearchOpen = false;
    // Also the entries an opening that failed half way left without a separator.
    for (QAction *entry : std::as_const(tableEntries_))
        delete entry;
    tableEntries_.clear();
    delete tableSeparator_;
    tableSeparator_ = nullptr;
    windowMenu_->setEnabled(true);
    updateArrangeCommands();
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

void TMainForm::updateArrangeCommands()
{
    const bool hasChildren = !mdiArea_->subWindowList().isEmpty();
    for (const char *name : {"WindowCascadeItem", "WindowTileItem", "WindowTileItem2", "WindowMinimizeItem"})
        action(name)->setEnabled(hasChildren);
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
    int number = 1;
    for (QMdiSubWindow *child : children) {
        const QString prefix = number < 10 ? QString("&%1 ").arg(number) : QString("%1 ").arg(number);
        QAction *entry = windowMenu_->addAction(prefix + menuText(child->windowTitle()));
        entry->setCheckable(true);
        entry->setChecked(child == mdiArea_->activeSubWindow());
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
        deferred_ = Deferred::Exit;
        if (opening_)
            stopOpening_ = true;
        work_.requestStop();
        return;
    }
    QMainWindow::closeEvent(event);
}

void TMainForm::runDeferred()
{
    if (work_.busy())
        return;
    const Deferred what = deferred_;
    deferred_ = Deferred::None;
    switch (what) {
    case Deferred::None:
        break;
    case Deferred::CloseDb:
        AppUtils::Guarded([&] { CloseDb(); });
        break;
    case Deferred::Exit:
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
