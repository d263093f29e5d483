// The About dialog against a small HTTP server in this process: the outcomes of the version
// check, what is asked of the server and what is handed to the desktop, the links, and the
// dialog's life.
#include "about/HotLink.h"
#include "about/LogoImage.h"
#include "about/frmAboutUnit.h"
#include "product/ProductInfo.h"
#include "widgets/AppUtils.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEnterEvent>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QNetworkProxy>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>
#include <functional>
#include <memory>

using namespace std::chrono_literals;

namespace {

// Answers every request with one canned response, or never when it has none, and keeps the
// head of every request it was sent. It runs on the test's thread: the dialog's wait for the
// answer keeps processing its sockets.
class FakeUpdateServer : public QObject {
public:
    // Port 0 lets the system pick a free port, so several runs can go side by side. The outcome of
    // listen() is left to listening(), and the chosen port is read through port().
    FakeUpdateServer()
    {
        server_.listen(QHostAddress::LocalHost, 0);
        connect(&server_, &QTcpServer::newConnection, this, &FakeUpdateServer::accept);
    }

    bool listening() const { return server_.isListening(); }
    quint16 port() const { return server_.serverPort(); }
    // The response stays in force for later requests until it is replaced. An empty one means the
    // request is recorded but left unanswered.
    void respond(const QByteArray &raw) { response_ = raw; }

    // Builds a complete HTTP response. headers goes straight in front of the blank line that ends
    // the head, so every header passed in must bring its own "\r\n". Content-Length follows from
    // the body: "1.1" gives 3.
    static QByteArray answer(int status, const char *reason, const QByteArray &body,
                             const QByteArray &headers = {})
    {
        return "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\n"
               + "Content-Type: text/plain\r\nContent-Length: " + QByteArray::number(body.size())
               + "\r\nConnection: close\r\n" + headers + "\r\n" + body;
    }

    // Heads in order of arrival, without the blank line that ended them.
    QList<QByteArray> requests;
    // Runs after the request is recorded and before the answer is written, so a test can look at
    // or click on the dialog while its check is still waiting.
    std::function<void()> onRequest;

private:
    void accept()
    {
        // One newConnection signal can stand for several waiting connections, so the queue is
        // emptied until it returns null.
        while (QTcpSocket *socket = server_.nextPendingConnection()) {
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
        }
    }

    void read(QTcpSocket *socket)
    {
        // A head may arrive in several pieces. They are gathered per socket until the blank line
        // is there.
        QByteArray &buffer = buffers_[socket];
        buffer += socket->readAll();
        qsizetype end;
        // Takes out each finished head. For "GET / HTTP/1.1\r\n\r\n" end is 14, and 18 bytes leave
        // the buffer: the head and its four-byte terminator. A request body is not expected; its
        // bytes would be taken for the start of the next head.
        while ((end = buffer.indexOf("\r\n\r\n")) >= 0) {
            requests << buffer.left(end);
            buffer.remove(0, end + 4);
            if (onRequest)
                onRequest();
            // Without a response the connection stays open and silent, so the client has to give
            // up by its own time limit.
            if (!response_.isEmpty()) {
                socket->write(response_);
                // Closes once the pending bytes have been written, so the answer is not cut short;
                // it also keeps the promise of "Connection: close".
                socket->disconnectFromHost();
            }
        }
    }

    QTcpServer server_;
    QByteArray response_;
    QHash<QTcpSocket *, QByteArray> buffers_;
};

// Closes the message boxes the code under test opens and remembers them.
class BoxCatcher : public QObject {
public:
    // Copies of what the box showed, since the box itself may be gone by the time a test looks.
    struct Box {
        QString title;
        QString text;
        QMessageBox::Icon icon;
        QMessageBox::StandardButtons buttons;
    };

    // Polling works because a modal box runs its own event loop, in which this timer still fires.
    // The catcher must exist before the action that opens a box; otherwise that action would wait
    // for a click that nobody makes.
    BoxCatcher()
    {
        connect(&timer_, &QTimer::timeout, this, &BoxCatcher::poll);
        timer_.start(20);
    }

    QStringList texts() const
    {
        QStringList list;
        for (const Box &box : boxes)
            list << box.text;
        return list;
    }

    QList<Box> boxes;

private:
    void poll()
    {
        // Null when no modal widget is open, and also when the modal widget is something other
        // than a message box, such as the About dialog run modally.
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        // Recorded before the click, because the click ends the box. A caught box is expected to
        // have an OK button.
        boxes.append({box->windowTitle(), box->text(), box->icon(), box->standardButtons()});
        box->button(QMessageBox::Ok)->click();
    }

    QTimer timer_;
};

// A port on 127.0.0.1 where nothing listens.
quint16 closedPort()
{
    // Binding to port 0 yields a free port number; closing the probe leaves nobody listening
    // there, so a connection to it is refused.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

// Changes the environment of the whole process, so cleanup() removes the variable again. The tests
// call it before they create the dialog.
void setUpdateServer(const QString &server)
{
    qputenv(ProductInfo::UpdateServerVariable, server.toUtf8());
}

// QCOMPARE wants both sides to have the same type, so expected literals are turned into QString
// first.
QString str(const char *s)
{
    return QString::fromUtf8(s);
}

// Expected status when the offered version is newer but its address is refused.
const QString kNoAddress = "Is it now available the new version 1.1, but with no valid download address.";

} // namespace

// Qt Test runs the private slots as tests, with init() before and cleanup() after every test and
// every data row. A slot named like a test plus "_data" supplies that test's rows. The server and
// the list of opened targets therefore start fresh for each row, which is why exact request counts
// can be compared.
class TestFrmAbout : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<FakeUpdateServer> server;
    // What the code asked the desktop to open, in order. Nothing is really opened, as init() puts
    // a recorder in place of the opener.
    QStringList opened;

    // Warns instead of using QVERIFY, because that macro leaves the function with a plain return,
    // which does not compile where a value is returned.
    std::unique_ptr<TfrmAbout> shownDialog(std::chrono::milliseconds limit = 5s)
    {
        auto dialog = std::make_unique<TfrmAbout>();
        dialog->setTimeLimit(limit);
        dialog->show();
        if (!QTest::qWaitForWindowExposed(dialog.get()))
            qWarning("the dialog was not exposed");
        return dialog;
    }

    // Returns when the whole check is over, since the click handler waits for the answer; callers
    // can compare the status on the next line. Being outside the slots section, this overload is
    // not taken for a test, unlike check() without arguments.
    void check(TfrmAbout &dialog) { QTest::mouseClick(dialog.Button2, Qt::LeftButton); }

private slots:
    void init()
    {
        server = std::make_unique<FakeUpdateServer>();
        QVERIFY(server->listening());
        // Has to follow the creation of the server, whose port is known only once it listens.
        setUpdateServer(QString("127.0.0.1:%1").arg(server->port()));
        opened.clear();
        AppUtils::SetShellOpener([this](const QString &target) { opened << target; });
    }

    // Runs after a failed test too. The recorder captures this object and the variable names a
    // port that is about to close, so neither may outlive the test.
    void cleanup()
    {
        AppUtils::SetShellOpener({});
        qunsetenv(ProductInfo::UpdateServerVariable);
        server.reset();
    }

    void startState()
    {
        auto dialog = shownDialog();
        QCOMPARE(dialog->windowTitle(), str("Info about Lumetra 1.0 ..."));
        QVERIFY(!dialog->windowIcon().isNull());
        QCOMPARE(dialog->VersionMajor, 1);
        QCOMPARE(dialog->VersionMinor, 0);
        QCOMPARE(dialog->Label1->text(), str("Lumetra 1.0"));
        QVERIFY(dialog->Label1->font().bold());
        QCOMPARE(dialog->Label10->text(), str("Check for new versions:"));
        QCOMPARE(dialog->Button2->text(), str("Check ..."));
        QCOMPARE(dialog->Button1->text(), str("Close"));
        QCOMPARE(dialog->lstat->text(), str("Click on \"Check\" button"));
        QCOMPARE(dialog->GroupBox1->width(), 345);
        QVERIFY(dialog->GroupBox1->title().isEmpty());
        QCOMPARE(dialog->Bevel2->width(), 329);
        QCOMPARE(dialog->Button2->size(), QSize(75, 25));
        QCOMPARE(dialog->Button1->size(), QSize(75, 25));
        // lstat to the right of "Check ...", "Close" at the bottom right inside the group box, as
        // every control is, below the check.
        QVERIFY(dialog->lstat->geometry().left() > dialog->Button2->geometry().right());
        // A widget's geometry is relative to its parent. With GroupBox1 as the parent, it can be
        // compared with the group box's own rect below.
        QCOMPARE(dialog->Button1->parentWidget(), dialog->GroupBox1);
        QVERIFY(dialog->GroupBox1->rect().contains(dialog->Button1->geometry()));
        QVERIFY(dialog->Button1->geometry().top() > dialog->Button2->geometry().bottom());
        // With the group box 345 wide, the button's right edge must be at 333 or beyond.
        QVERIFY(dialog->Button1->geometry().right() >= dialog->GroupBox1->width() - 12);
        // A fixed frame that fits its content.
        QCOMPARE(dialog->minimumSize(), dialog->maximumSize());
        QVERIFY(server->requests.isEmpty()); // nothing is asked until "Check ..." is pressed
    }

    // Each body has the form version|address. The rows fall into three groups: valid versions,
    // versions that cannot be read, and newer versions with an unusable address.
    void check_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QStringList>("expectOpened");
        QTest::addColumn<QString>("error"); // the default error box's text, "" for none

        const QString none = "There are no updates.";
        // The status set before the request; it is still there after an error box, because a
        // version that cannot be read ends the check before a result is shown.
        const QString checking = "Checking...";
        // An equal version is no update, so even a usable address is not opened.
        QTest::newRow("own_version") << QByteArray("1.0|http://x/") << none << QStringList() << "";
        QTest::newRow("older") << QByteArray("0.9|..") << none << QStringList() << "";
        QTest::newRow("negative_minor") << QByteArray("1.-1|..") << none << QStringList() << "";
        QTest::newRow("newer_minor") << QByteArray("1.1|http://x/")
                                     << "Is it now available the new version 1.1" << QStringList{"http://x/"} << "";
        QTest::newRow("newer_major") << QByteArray("2.0|http://x/")
                                     << "Is it now available the new version 2.0" << QStringList{"http://x/"} << "";
        // Major and minor are separate integers: minor 10 is above 0, and it is shown as 1.10, not
        // shortened to 1.1.
        QTest::newRow("minor_compared_as_number") << QByteArray("1.10|http://x/")
                                                  << "Is it now available the new version 1.10" << QStringList{"http://x/"} << "";
        QTest::newRow("leading_zeros_shown_as_numbers") << QByteArray("01.05|http://x/")
                                                        << "Is it now available the new version 1.5" << QStringList{"http://x/"} << "";
        QTest::newRow("space_at_start") << QByteArray(" 1.1|http://x/")
                                        << "Is it now available the new version 1.1" << QStringList{"http://x/"} << "";
        QTest::newRow("address_trimmed") << QByteArray("1.1|  https://lumetra.example.org/get?v=1.1 \r\n")
                                         << "Is it now available the new version 1.1"
                                         << QStringList{"https://lumetra.example.org/get?v=1.1"} << "";
        // "$" and "x" both mark hexadecimal: $2 is 2 and x0A is 10, hence 2.10.
        QTest::newRow("hex_shown_in_decimal") << QByteArray("$2.x0A|http://x/")
                                              << "Is it now available the new version 2.10" << QStringList{"http://x/"} << "";
        // Read as a signed 32-bit value, $FFFFFFFF is -1. A major of -1 is below 1, so the minor 5
        // does not matter.
        QTest::newRow("hex_all_ones_is_minus_one") << QByteArray("$FFFFFFFF.5|http://x/") << none << QStringList() << "";

        // Spaces are accepted before a number, as in the row " 1.1", but not after it. The message
        // quotes the part with its space.
        QTest::newRow("space_before_dot") << QByteArray("1 .1|http://x/") << checking << QStringList()
                                          << "'1 ' is not a valid integer value";
        // The version is what stands before the bar. With no bar that part is empty, so the
        // message quotes '' although the body reads 1.1.
        QTest::newRow("no_bar") << QByteArray("1.1") << checking << QStringList() << "'' is not a valid integer value";
        QTest::newRow("letters") << QByteArray("abc") << checking << QStringList() << "'' is not a valid integer value";
        QTest::newRow("empty_body") << QByteArray() << checking << QStringList() << "'' is not a valid integer value";
        QTest::newRow("bad_minor") << QByteArray("1.y1|http://x/") << checking << QStringList()
                                   << "'y1' is not a valid integer value";

        // The version is newer in these three rows, but a file URL, a local path and a blank
        // address are all refused: nothing is opened, no box appears, and the status says why.
        QTest::newRow("file_url_opens_nothing") << QByteArray("1.1|file:///etc/passwd") << kNoAddress << QStringList() << "";
        QTest::newRow("local_program_opens_nothing") << QByteArray("1.1|/usr/bin/xterm") << kNoAddress << QStringList() << "";
        QTest::newRow("empty_address_opens_nothing") << QByteArray("1.1|\r\n") << kNoAddress << QStringList() << "";
    }

    void check()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, status);
        QFETCH(QStringList, expectOpened);
        QFETCH(QString, error);
        server->respond(FakeUpdateServer::answer(200, "OK", body));
        auto dialog = shownDialog();
        // Must be there before the check, or an error box would block the click for good.
        BoxCatcher boxes;

        check(*dialog);

        QCOMPARE(dialog->lstat->text(), status);
        QCOMPARE(opened, expectOpened);
        QCOMPARE(boxes.texts(), error.isEmpty() ? QStringList() : QStringList{error});
        QCOMPARE(server->requests.size(), 1);
        QVERIFY(dialog->isVisible());
        QVERIFY(!QGuiApplication::overrideCursor()); // the wait cursor is gone, also after an error
    }

    // Every row must end alike, with "Updates not found", nothing opened and no box, whatever the
    // reason for the failure.
    void failedDownload_data()
    {
        QTest::addColumn<QString>("target"); // "fake": the test's server; "closed": a closed port; else the override
        QTest::addColumn<QByteArray>("response");

        // A well-formed offer of version 9.9. If the body of a failed answer were parsed, the
        // status would change and the address would be opened.
        const QByteArray bait = "9.9|http://evil.example/";
        QTest::newRow("not_found") << "fake" << FakeUpdateServer::answer(404, "Not Found", bait);
        QTest::newRow("server_error") << "fake" << FakeUpdateServer::answer(500, "Internal Server Error", bait);
        // Points back to the same server, so following it would show up as a second request.
        QTest::newRow("redirect_302") << "fake"
                                      << FakeUpdateServer::answer(302, "Found", bait, "Location: /aggiornamenti/lumetra.txt?again\r\n");
        QTest::newRow("redirect_301") << "fake"
                                      << FakeUpdateServer::answer(301, "Moved Permanently", bait, "Location: http://127.0.0.1:1/\r\n");
        QTest::newRow("authentication_asked") << "fake"
                                              << FakeUpdateServer::answer(401, "Unauthorized", bait, "WWW-Authenticate: Basic realm=\"x\"\r\n");
        // Status 200 and a readable version at the start: only the 204800 spaces behind it make
        // this answer a failure.
        QTest::newRow("oversized_body") << "fake" << FakeUpdateServer::answer(200, "OK", bait + QByteArray(200 * 1024, ' '));
        QTest::newRow("never_answers") << "fake" << QByteArray();
        QTest::newRow("closed_port") << "closed" << QByteArray();
        QTest::newRow("override_not_a_host") << "evil.example/x?" << QByteArray();
        // The top-level domain "invalid" is reserved and does not resolve.
        QTest::newRow("unknown_host") << "lumetra-update.invalid" << QByteArray();
    }

    void failedDownload()
    {
        QFETCH(QString, target);
        QFETCH(QByteArray, response);
        // Replaces the address that init() has set. For "fake" that one stays.
        if (target == "closed")
            setUpdateServer(QString("127.0.0.1:%1").arg(closedPort()));
        else if (target != "fake")
            setUpdateServer(target);
        server->respond(response);
        const auto limit = 1500ms;
        auto dialog = shownDialog(limit);
        BoxCatcher boxes;
        QElapsedTimer clock;
        clock.start();

        check(*dialog);

        QCOMPARE(dialog->lstat->text(), str("Updates not found"));
        // The check must end near its limit: with 1500 ms it has to be back in under 4500 ms, the
        // extra 3000 ms being slack for slow machines.
        QVERIFY2(clock.elapsed() < limit.count() + 3000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(opened, QStringList());
        QCOMPARE(boxes.texts(), QStringList());
        // One request at most: a redirection is not followed.
        QVERIFY(server->requests.size() <= 1);
        // Proves that the failure came from the answer and not from a request that was never sent.
        if (target == "fake")
            QCOMPARE(server->requests.size(), 1);
    }

    void requestSent()
    {
        server->respond(FakeUpdateServer::answer(200, "OK", "1.0|http://x/"));
        auto dialog = shownDialog();
        check(*dialog);

        QCOMPARE(server->requests.size(), 1);
        // Splitting at "\n" leaves a "\r" at the end of the lines, which trimmed() removes below.
        const QList<QByteArray> lines = server->requests.first().split('\n');
        QCOMPARE(lines.first().trimmed(), QByteArray("GET /aggiornamenti/lumetra.txt HTTP/1.1"));
        QHash<QByteArray, QByteArray> headers;
        for (const QByteArray &line : lines.mid(1)) {
            const qsizetype colon = line.indexOf(':');
            headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
        }
        QCOMPARE(headers.value("host"), QString("127.0.0.1:%1").arg(server->port()).toUtf8());
        QCOMPARE(headers.value("user-agent"), QByteArray("Mozilla/3.0 (compatible; Indy Library)"));
        QCOMPARE(headers.value("accept"), QByteArray("text/html, */*"));
        QCOMPARE(headers.value("content-type"), QByteArray("text/html"));
        QVERIFY(!headers.contains("authorization"));
    }

    void proxyNotUsed()
    {
        // An application-wide proxy that cannot be reached: the check must go around it.
        const QNetworkProxy saved = QNetworkProxy::applicationProxy();
        // The proxy setting is shared by the whole process. The guard restores it even when a
        // failed comparison leaves the function early.
        const auto restore = qScopeGuard([&saved] { QNetworkProxy::setApplicationProxy(saved); });
        QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::HttpProxy, "127.0.0.1", closedPort()));
        server->respond(FakeUpdateServer::answer(200, "OK", "1.0|http://x/"));
        auto dialog = shownDialog();

        check(*dialog);

        QCOMPARE(dialog->lstat->text(), str("There are no updates."));
        QCOMPARE(server->requests.size(), 1);
    }

    // Four checks in one dialog with different outcomes, to show that no status, address or error
    // carries over from one to the next.
    void repeatedChecks()
    {
        auto dialog = shownDialog();
        BoxCatcher boxes;
        QStringList statusDuringRequest;
        // Samples the status while the request is in progress, which the comparisons after each
        // check cannot see.
        server->onRequest = [&] { statusDuringRequest << dialog->lstat->text(); };

        server->respond(FakeUpdateServer::answer(200, "OK", "1.1|http://a.example/"));
        check(*dialog);
        QCOMPARE(dialog->lstat->text(), str("Is it now available the new version 1.1"));
        server->respond(FakeUpdateServer::answer(200, "OK", "abc"));
        check(*dialog);
        QCOMPARE(dialog->lstat->text(), str("Checking..."));
        server->respond(FakeUpdateServer::answer(404, "Not Found", ""));
        check(*dialog);
        QCOMPARE(dialog->lstat->text(), str("Updates not found"));
        server->respond(FakeUpdateServer::answer(200, "OK", "1.0|http://a.example/"));
        check(*dialog);
        QCOMPARE(dialog->lstat->text(), str("There are no updates."));

        QCOMPARE(server->requests.size(), 4);
        // Four equal entries: each check replaced the previous result before its request arrived.
        QCOMPARE(statusDuringRequest, QStringList(4, "Checking..."));
        QCOMPARE(opened, QStringList{"http://a.example/"});
        QCOMPARE(boxes.texts(), QStringList{"'' is not a valid integer value"});
    }

    void noInputWhileWaiting()
    {
        auto dialog = shownDialog(800ms);
        server->respond({}); // never answers: the check waits for its whole time limit
        // The clicks and the Escape key are sent from inside the server's handler, that is, while
        // the dialog waits for the answer. Each of them would otherwise have a visible effect:
        // closing the dialog, a second request or an opened link.
        server->onRequest = [&] {
            QTest::mouseClick(dialog->Button1, Qt::LeftButton);
            QTest::mouseClick(dialog->Button2, Qt::LeftButton);
            QTest::mouseClick(dialog->link1, Qt::LeftButton);
            QTest::keyClick(dialog.get(), Qt::Key_Escape);
        };

        check(*dialog);

        QCOMPARE(dialog->lstat->text(), str("Updates not found"));
        QVERIFY(dialog->isVisible());
        // The click on "Check ..." during the wait neither started a second check nor was kept for
        // later.
        QCOMPARE(server->requests.size(), 1);
        QCOMPARE(opened, QStringList());

        // Once the answer is in, the dialog takes input again.
        server->onRequest = nullptr;
        QTest::mouseClick(dialog->Button1, Qt::LeftButton);
        QVERIFY(!dialog->isVisible());
        QCOMPARE(dialog->result(), int(QDialog::Accepted));
    }

    // The first two columns are object names, by which hotLinks() finds the controls.
    void hotLinks_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("labelText");
        QTest::addColumn<QString>("linkText");
        QTest::addColumn<QString>("url");

        QTest::newRow("author") << "Label2" << "link1" << "Written by: " << ProductInfo::MakerSiteText << ProductInfo::MakerSiteUrl;
        QTest::newRow("graphics") << "Label3" << "link2" << "Logo and icons: " << "Lumetra design group"
                                  << "https://lumetra.example.org/team/#design";
        QTest::newRow("testing") << "Label4" << "JvHotLink1" << "Tested by: " << "Lumetra community testers"
                                 << "https://lumetra.example.org/team/#testing";
        QTest::newRow("web_page") << "Label6" << "link4" << "Web page -  " << ProductInfo::ProductPageUrl << ProductInfo::ProductPageUrl;
        QTest::newRow("forum") << "Label7" << "JvHotLink2" << "Forum: " << "lumetra.example.org/forum" << ProductInfo::ForumUrl;
    }

    void hotLinks()
    {
        QFETCH(QString, label);
        QFETCH(QString, link);
        QFETCH(QString, labelText);
        QFETCH(QString, linkText);
        QFETCH(QString, url);
        auto dialog = shownDialog();
        auto *caption = dialog->findChild<QLabel *>(label);
        auto *hot = dialog->findChild<THotLink *>(link);
        // findChild returns null for an unknown name; stopping here protects the uses of both
        // pointers below.
        QVERIFY(caption && hot);
        QCOMPARE(caption->text(), labelText);
        QCOMPARE(hot->text(), linkText);
        QCOMPARE(hot->url(), url);

        // The link follows its label on the same line.
        QVERIFY(hot->geometry().left() >= caption->geometry().right());
        QVERIFY(qAbs(hot->geometry().center().y() - caption->geometry().center().y()) <= 2);

        const QColor colour = hot->palette().color(hot->foregroundRole());
        // Asks only that blue dominates, so the exact shade may change.
        QVERIFY(colour.blue() > colour.red() && colour.blue() > colour.green());
        QCOMPARE(hot->cursor().shape(), Qt::PointingHandCursor);
        QVERIFY(!hot->font().underline());
        const QPointF inside(2, 2);
        // Enter and leave events are sent directly, so the result does not depend on where the
        // real pointer is.
        QEnterEvent enter(inside, hot->mapToGlobal(inside), hot->mapToGlobal(inside));
        QApplication::sendEvent(hot, &enter);
        QVERIFY(hot->font().underline());
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(hot, &leave);
        QVERIFY(!hot->font().underline());

        // A press dragged off the link opens nothing; a click opens its address.
        QTest::mousePress(hot, Qt::LeftButton);
        // The point is relative to the link, so -5, -5 lies outside its top left corner.
        QTest::mouseRelease(hot, Qt::LeftButton, {}, QPoint(-5, -5));
        QCOMPARE(opened, QStringList());
        QTest::mouseClick(hot, Qt::LeftButton);
        // Exactly one entry, so the dragged press before it left nothing behind.
        QCOMPARE(opened, QStringList{url});
    }

    void logo()
    {
        auto dialog = shownDialog();
        QCOMPARE(dialog->Image1->size(), QSize(250, 50));
        QCOMPARE(dialog->Image1->currentPixmap().size(), QSize(250, 50));
        QCOMPARE(dialog->Image1->cursor().shape(), Qt::PointingHandCursor);
        const int logoCentre = dialog->Image1->geometry().center().x();
        // One pixel of tolerance, as centring in whole pixels may round.
        QVERIFY(qAbs(logoCentre - dialog->GroupBox1->contentsRect().center().x()) <= 1);

        QTest::mouseClick(dialog->Image1, Qt::RightButton);
        QCOMPARE(opened, QStringList());
        QTest::mouseClick(dialog->Image1, Qt::LeftButton);
        QCOMPARE(opened, QStringList{ProductInfo::ProductPageUrl});
    }

    void dedication()
    {
        auto dialog = shownDialog();
        BoxCatcher boxes;
        QTest::mouseDClick(dialog->Label3, Qt::LeftButton);
        // Nothing is expected, so the test gives the catcher, which polls every 20 ms, several
        // chances to find a box.
        QTest::qWait(100);
        QCOMPARE(boxes.boxes.size(), 0);

        QTest::mouseDClick(dialog->Label2, Qt::LeftButton);
        // No wait is needed here: the box is modal, so the double-click returns after the catcher
        // has closed it. The comparison also keeps first() from being called on an empty list.
        QCOMPARE(boxes.boxes.size(), 1);
        const BoxCatcher::Box &box = boxes.boxes.first();
        QVERIFY(!box.text.isEmpty());
        QVERIFY(!box.text.contains('\n'));
        QCOMPARE(box.icon, QMessageBox::NoIcon);
        QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QCOMPARE(box.title, QCoreApplication::applicationName());
        QCOMPARE(opened, QStringList()); // the label itself is no link
    }

    // Execute() returns only after the dialog is closed, so a timer must inspect and close it from
    // within. The findings are stored and compared afterwards, because a failed check inside the
    // lambda would leave only the lambda, with the dialog still open.
    void executeFreesTheDialog()
    {
        QWidget owner;
        owner.show();
        // Becomes null by itself when the dialog is destroyed, which makes the deletion visible
        // after the return.
        QPointer<TfrmAbout> seen;
        QWidget *seenParent = nullptr;
        bool wasModal = false;
        QTimer closer;
        connect(&closer, &QTimer::timeout, [&] {
            // The first ticks may come before the dialog is up; they do nothing and the timer
            // tries again.
            auto *dialog = qobject_cast<TfrmAbout *>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            seen = dialog;
            seenParent = dialog->parentWidget();
            wasModal = dialog->isModal();
            closer.stop();
            QTest::mouseClick(dialog->Button1, Qt::LeftButton);
        });
        closer.start(20);

        TfrmAbout::Execute(&owner);

        QVERIFY(wasModal);
        QCOMPARE(seenParent, &owner);
        QVERIFY(seen.isNull()); // freed on return
        QVERIFY(owner.findChildren<TfrmAbout *>().isEmpty());
    }
};

// Supplies main() with a QApplication, which the widgets need, and runs the slots of the class
// above.
QTEST_MAIN(TestFrmAbout)
#include "tst_frmabout.moc"
