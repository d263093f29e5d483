/*
 * Builds the About dialog in code and runs its version check. The constructor loads the resources,
 * creates and lays out the controls, stores the program's version and then centres the finished
 * window. Button2Click drives the check: it blocks user input, waits for FetchUpdateFile in a
 * nested event loop, and passes the body to the UpdateFile functions, whose answers decide the
 * status text and whether an address is opened. Because events go on being handled during that
 * wait, checking_ and InputBlocker together keep a second check or a close by the user from
 * cutting in.
 */
#include "about/frmAboutUnit.h"

#include "about/HotLink.h"
#include "about/LogoImage.h"
#include "about/UpdateFile.h"
#include "product/ProductInfo.h"
#include "widgets/AppUtils.h"
#include "widgets/XPMenu.h"

#include <QApplication>
#include <QEventLoop>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QScopedPointer>
#include <QScopedValueRollback>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

// The resources live in a static library: nothing else would pull them into the program.
static void initAboutResources()
{
    // The macro declares a function that lives at global scope, so this wrapper must stay outside
    // any namespace or the program will not link.
    Q_INIT_RESOURCE(about);
}

namespace {

const char *const kDedication = "To everyone who keeps an old Access database alive.";
const char *const kDesignUrl = "https://lumetra.example.org/team/#design";
const char *const kTestingUrl = "https://lumetra.example.org/team/#testing";

// The update file is a few bytes; a server that sends more is not the update server.
constexpr qint64 kMaxUpdateFileBytes = 64 * 1024;

QString utf8(const char *s)
{
    return QString::fromUtf8(s);
}

// While the update server is asked, the user's input is dropped rather than queued: a click on
// "Close" must not end the dialog under the running request, and a second "Check ..." must not
// start another check once this one is over. Painting, timers and the network go on.
class InputBlocker : public QObject {
public:
    InputBlocker()
    {
        // A filter on the application object sees events before their receivers do, so the whole
        // program's windows are covered, not just this dialog.
        QCoreApplication::instance()->installEventFilter(this);
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~InputBlocker() override
    {
        // Override cursors form a stack, so this call must match the one in the constructor
        // exactly once.
        QGuiApplication::restoreOverrideCursor();
        QCoreApplication::instance()->removeEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::NonClientAreaMouseButtonPress:
        case QEvent::NonClientAreaMouseButtonRelease:
        case QEvent::NonClientAreaMouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::ContextMenu:
        case QEvent::InputMethod:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TabletPress:
        case QEvent::TabletRelease:
            // Returning true ends the event here: it is lost, and is not delivered after the
            // check.
            return true;
        case QEvent::Close:
            // The window manager's close button; closes asked for by the program itself pass.
            if (event->spontaneous()) {
                // A close event starts out accepted. Without this the window would still close
                // although the filter swallowed the event.
                event->ignore();
                return true;
            }
            return false;
        default:
            return false;
        }
    }
};

// Each label followed on its line by its hot link; the links line up in a column of their own.
QGridLayout *linkLines(const QList<std::pair<QLabel *, THotLink *>> &lines)
{
    auto *grid = new QGridLayout;
    // No gap is needed, since the label texts end in blanks of their own.
    grid->setHorizontalSpacing(0);
    grid->setVerticalSpacing(4);
    // Column 2 stays empty and takes the spare width, which keeps each link next to its label.
    grid->setColumnStretch(2, 1);
    for (int row = 0; row < lines.size(); ++row) {
        grid->addWidget(lines[row].first, row, 0);
        grid->addWidget(lines[row].second, row, 1);
    }
    return grid;
}

} // namespace

TfrmAbout::TfrmAbout(QWidget *owner)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint
                         | Qt::WindowCloseButtonHint | Qt::WindowSystemMenuHint)
{
    // Must come before the icon and the logo are loaded, as their ":/about/images/" paths exist
    // only once the resources are registered.
    initAboutResources();
    setObjectName("frmAbout");
    setWindowTitle(QString("Info about %1 ...").arg(utf8(ProductInfo::ProductTitle)));
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/about/images/lumetra-%1.png").arg(size), QSize(size, size));
    setWindowIcon(icon);

    http = new QNetworkAccessManager(this);
    // The check speaks to the update server directly; cookies it sets live as long as the dialog.
    http->setProxy(QNetworkProxy::NoProxy);
    // A redirection is not followed but comes back as the answer itself, with a 3xx status that
    // FetchUpdateFile turns down.
    http->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);

    buildControls();
    XPMenu::apply(this);
    FormCreate();
    // Comes last because the position depends on the size, and the size on the finished content.
    centreOnScreen();
}

void TfrmAbout::buildControls()
{
    // The controls are created without a parent. The layouts below hand them to GroupBox1, and the
    // outer layout hands that to the dialog, which then frees them all. A control left out of the
    // layouts would be a window of its own and would leak.
    Image1 = new TLogoImage(":/about/images/lumetra-logo.jpg", ":/about/images/lumetra-logo@2x.jpg");
    Image1->setObjectName("Image1");
    // An exception must not escape from a slot into Qt's event loop, hence the call through
    // Guarded.
    connect(Image1, &TLogoImage::clicked, this, [this] { AppUtils::Guarded([this] { Image1Click(); }); });

    Label1 = new QLabel(utf8(ProductInfo::ProductTitle));
    QFont bold = Label1->font();
    bold.setBold(true);
    Label1->setFont(bold);
    Label1->setAlignment(Qt::AlignHCenter);

    Label2 = new QLabel(utf8("Written by: "));
    link1 = new THotLink(utf8(ProductInfo::MakerSiteText), utf8(ProductInfo::MakerSiteUrl));
    // QLabel has no signal for a double click, so the dialog watches the label's events in
    // eventFilter.
    Label2->installEventFilter(this);
    Label3 = new QLabel(utf8("Logo and icons: "));
    link2 = new THotLink(utf8("Lumetra design group"), utf8(kDesignUrl));
    Label4 = new QLabel(utf8("Tested by: "));
    JvHotLink1 = new THotLink(utf8("Lumetra community testers"), utf8(kTestingUrl));
    Label6 = new QLabel(utf8("Web page -  "));
    link4 = new THotLink(utf8(ProductInfo::ProductPageUrl), utf8(ProductInfo::ProductPageUrl));
    Label7 = new QLabel(utf8("Forum: "));
    JvHotLink2 = new THotLink(utf8("lumetra.example.org/forum"), utf8(ProductInfo::ForumUrl));

    Bevel2 = new QFrame;
    Bevel2->setFrameShape(QFrame::HLine);
    Bevel2->setFrameShadow(QFrame::Sunken);
    // The group box's width less its two side margins: 345 - 2 * 8 = 329. Change the three
    // together.
    Bevel2->setFixedWidth(329);

    Label10 = new QLabel(utf8("Check for new versions:"));
    Button2 = new QPushButton(utf8("Check ..."));
    Button2->setFixedSize(75, 25);
    // Buttons in a QDialog are auto-default unless told otherwise; with the focus here, this one
    // would take the Enter key from "Close".
    Button2->setAutoDefault(false);
    connect(Button2, &QPushButton::clicked, this, [this] { AppUtils::Guarded([this] { Button2Click(); }); });
    lstat = new QLabel(utf8("Click on \"Check\" button"));
    lstat->setTextFormat(Qt::PlainText);
    lstat->setWordWrap(true);
    // Room for two lines, so that a longer status does not make the dialog jump.
    lstat->setMinimumHeight(2 * lstat->fontMetrics().lineSpacing());

    Button1 = new QPushButton(utf8("Close"));
    Button1->setFixedSize(75, 25);
    Button1->setDefault(true);
    connect(Button1, &QPushButton::clicked, this, &TfrmAbout::Button1Click);

    // The object names repeat the member names, so findChild can look a control up by the name
    // used in the code. A new control needs an entry here.
    const QList<std::pair<QWidget *, const char *>> names = {
        {Label1, "Label1"}, {Label2, "Label2"}, {link1, "link1"}, {Label3, "Label3"}, {link2, "link2"},
        {Label4, "Label4"}, {JvHotLink1, "JvHotLink1"}, {Label6, "Label6"}, {link4, "link4"},
        {Label7, "Label7"}, {JvHotLink2, "JvHotLink2"}, {Bevel2, "Bevel2"}, {Label10, "Label10"},
        {Button2, "Button2"}, {lstat, "lstat"}, {Button1, "Button1"}};
    for (const auto &[widget, name] : names)
        widget->setObjectName(name);

    GroupBox1 = new QGroupBox;
    GroupBox1->setObjectName("GroupBox1");
    GroupBox1->setFixedWidth(345);
    auto *box = new QVBoxLayout(GroupBox1);
    box->setContentsMargins(8, 8, 8, 8);
    box->setSpacing(4);
    box->addWidget(Image1, 0, Qt::AlignHCenter);
    box->addSpacing(2);
    box->addWidget(Label1);
    box->addSpacing(4);
    box->addLayout(linkLines({{Label2, link1}, {Label3, link2}, {Label4, JvHotLink1}, {Label6, link4}, {Label7, JvHotLink2}}));
    box->addSpacing(6);
    box->addWidget(Bevel2, 0, Qt::AlignHCenter);
    box->addSpacing(6);
    box->addWidget(Label10);
    auto *check = new QHBoxLayout;
    check->setSpacing(8);
    check->addWidget(Button2, 0, Qt::AlignTop);
    // The stretch gives the status all the width beside the button, and its text wraps within
    // that.
    check->addWidget(lstat, 1);
    box->addLayout(check);
    // "Close" at the bottom right, inside the box with every other control.
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Button1);
    box->addLayout(buttons);

    auto *form = new QVBoxLayout(this);
    form->setContentsMargins(5, 5, 5, 5);
    form->setSpacing(5);
    // A fixed frame that takes the size of its content.
    form->setSizeConstraint(QLayout::SetFixedSize);
    form->addWidget(GroupBox1);
}

void TfrmAbout::centreOnScreen()
{
    // Before the first show the geometry is not yet that of the layout, so the size is settled
    // first.
    adjustSize();
    const QScreen *screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QRect frame = geometry();
    // The available area leaves out task bars and panels, so the centre may differ from that of
    // the whole screen.
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
}

void TfrmAbout::Execute(QWidget *owner)
{
    // The owner may be destroyed while the dialog runs (it deletes its children); QPointer
    // then reads null and the guard frees nothing twice.
    QPointer<TfrmAbout> dialog = new TfrmAbout(owner);
    const auto release = qScopeGuard([&dialog] { delete dialog.data(); });
    dialog->exec();
}

void TfrmAbout::FormCreate()
{
    // The check compares against these members, not against ProductInfo, so a value set after
    // construction is the one that counts.
    VersionMajor = ProductInfo::VersionMajor;
    VersionMinor = ProductInfo::VersionMinor;
}

void TfrmAbout::Image1Click()
{
    AppUtils::ShellOpen(utf8(ProductInfo::ProductPageUrl));
}

void TfrmAbout::Label2DblClick()
{
    QMessageBox box(QMessageBox::NoIcon, QCoreApplication::applicationName(), utf8(kDedication),
                    QMessageBox::Ok, this);
    box.exec();
}

bool TfrmAbout::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Label2 && event->type() == QEvent::MouseButtonDblClick) {
        AppUtils::Guarded([this] { Label2DblClick(); });
        // The double click ends here and QLabel does not see it. Other events of the label go on
        // to the base class.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TfrmAbout::Button2Click()
{
    // InputBlocker stops only the user's input. A call from the program itself could still arrive
    // through the nested event loops below, and this turns it away.
    if (checking_)
        return;
    // Both objects undo themselves on every way out, including an exception from Parse. The
    // blocker goes first, then checking_ returns to false.
    const QScopedValueRollback<bool> busy(checking_, true);
    const InputBlocker blocker;

    lstat->setText(utf8("Checking..."));
    // setText only schedules a paint; this shows the new text at once. The events already queued
    // are then handled with the blocker in place, so earlier clicks are dropped.
    lstat->repaint();
    QCoreApplication::processEvents();

    const std::optional<QString> body = FetchUpdateFile();
    if (!body) {
        lstat->setText(utf8("Updates not found"));
        return;
    }
    // May throw. The cursor and the input are restored while the exception travels up to Guarded.
    const UpdateFile::Latest latest = UpdateFile::Parse(*body);
    // For a program at 1.0, a body starting "1.1|" goes on below, while "1.0|" and "0.9|" both end
    // here.
    if (!UpdateFile::IsNewer(latest, VersionMajor, VersionMinor)) {
        lstat->setText(utf8("There are no updates."));
        return;
    }
    const QString news = utf8("Is it now available the new version ") + QString::number(latest.major) + "."
                         + QString::number(latest.minor);
    const std::optional<QString> address = UpdateFile::DownloadAddress(latest.address);
    // The version is still announced when its address is refused, but nothing is opened.
    if (!address) {
        lstat->setText(news + utf8(", but with no valid download address."));
        return;
    }
    lstat->setText(news);
    AppUtils::ShellOpen(*address);
}

std::optional<QString> TfrmAbout::FetchUpdateFile()
{
    const QUrl url = UpdateFile::Url();
    if (!url.isValid())
        return std::nullopt;

    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    // A cached answer could hide a version published since, so the server is asked each time.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setHeader(QNetworkRequest::UserAgentHeader, QByteArray("Mozilla/3.0 (compatible; Indy Library)"));
    request.setRawHeader("Accept", "text/html, */*");
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("text/html"));

    // Frees the reply on every return below, through deleteLater, so that it goes once control is
    // back in the event loop rather than while its signals may still be in use.
    const QScopedPointer<QNetworkReply, QScopedPointerDeleteLater> reply(http->get(request));
    QNetworkReply *r = reply.data();
    QEventLoop wait;
    QTimer limit;
    limit.setSingleShot(true);
    // abort makes the reply finish with an error, so a timeout leaves the wait by the same path as
    // any other failure.
    connect(&limit, &QTimer::timeout, r, &QNetworkReply::abort);
    // Stops a flood early rather than buffering it until the time limit.
    connect(r, &QNetworkReply::downloadProgress, r, [r](qint64 received, qint64) {
        if (received > kMaxUpdateFileBytes)
            r->abort();
    });
    connect(r, &QNetworkReply::finished, &wait, &QEventLoop::quit);
    // One limit for the whole request, not for each pause: a server that trickles bytes is cut off
    // as well.
    limit.start(timeLimit_);
    // If finished had already been emitted, quit would have come before exec and the loop would
    // have no signal left to end it.
    if (!r->isFinished())
        wait.exec();

    // Also catches both aborts above, the one for time and the one for size.
    if (r->error() != QNetworkReply::NoError)
        return std::nullopt;
    // A missing status converts to 0 and is refused with the rest. A redirection such as 302 can
    // arrive without an error, so this test is what stops it.
    const int status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status < 200 || status > 299)
        return std::nullopt;
    // The whole answer may have come in before the progress signal could stop it.
    const QByteArray body = r->read(kMaxUpdateFileBytes + 1);
    // One byte more than the limit was asked for, to tell a full body from an oversized one: 65536
    // bytes pass, 65537 do not.
    if (body.size() > kMaxUpdateFileBytes)
        return std::nullopt;
    // Bytes that are not valid UTF-8 become replacement characters instead of failing here; inside
    // a number they make ToInteger throw.
    return QString::fromUtf8(body);
}

void TfrmAbout::Button1Click()
{
    // Ends the exec call in Execute, which ignores the result and then deletes the dialog.
    accept();
}
