// The record of long work: what may start while other work runs, which work a close or an exit
// stops, what waits until no work runs, and the stop a window can still show after its search.
#include "widgets/Work.h"

#include <QCloseEvent>
#include <QWidget>
#include <QtTest>

#include <memory>
#include <optional>

using Kind = WorkState::Kind;
using Deferred = WorkState::Deferred;

Q_DECLARE_METATYPE(Kind)
Q_DECLARE_METATYPE(Deferred)

namespace {

// Counts how often it was asked to close, and closes.
class CountingWindow : public QWidget {
public:
    int closes = 0;

protected:
    void closeEvent(QCloseEvent *event) override
    {
        ++closes;
        QWidget::closeEvent(event);
    }
};

// Counts its paints.
class PaintedWindow : public QWidget {
public:
    int paints = 0;

protected:
    void paintEvent(QPaintEvent *) override { ++paints; }
};

} // namespace

class TestWork : public QObject {
    Q_OBJECT

    // Two windows that own work: a and b.
    QObject a;
    QObject b;

    const QObject *owner(const QString &name) { return name == "a" ? &a : name == "b" ? &b : nullptr; }

private slots:
    void mayStart_data()
    {
        QTest::addColumn<Kind>("runs");
        QTest::addColumn<QString>("runsFor");
        QTest::addColumn<Kind>("asked");
        QTest::addColumn<QString>("askedFor");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("opening during an opening") << Kind::Opening << "" << Kind::Opening << "" << false;
        QTest::newRow("page load during an opening") << Kind::Opening << "" << Kind::PageLoad << "a" << true;
        QTest::newRow("export during an opening") << Kind::Opening << "" << Kind::CsvExport << "" << true;
        QTest::newRow("same window's page load") << Kind::PageLoad << "a" << Kind::PageLoad << "a" << false;
        QTest::newRow("other window's page load") << Kind::PageLoad << "a" << Kind::PageLoad << "b" << true;
        QTest::newRow("csv export during a page load") << Kind::PageLoad << "a" << Kind::CsvExport << "" << false;
        QTest::newRow("html export during a page load") << Kind::PageLoad << "a" << Kind::HtmlExport << "" << true;
        QTest::newRow("search during a page load") << Kind::PageLoad << "a" << Kind::Search << "b" << true;
        QTest::newRow("second search in a window") << Kind::Search << "a" << Kind::Search << "a" << false;
        QTest::newRow("export during a search") << Kind::Search << "a" << Kind::CsvExport << "" << true;
        QTest::newRow("page load during a search") << Kind::Search << "b" << Kind::PageLoad << "a" << true;
        QTest::newRow("html export during html") << Kind::HtmlExport << "" << Kind::HtmlExport << "" << false;
        QTest::newRow("csv export during html") << Kind::HtmlExport << "" << Kind::CsvExport << "" << false;
        QTest::newRow("page load during html") << Kind::HtmlExport << "" << Kind::PageLoad << "a" << true;
        QTest::newRow("html export during csv") << Kind::CsvExport << "" << Kind::HtmlExport << "" << false;
        QTest::newRow("page load during csv") << Kind::CsvExport << "" << Kind::PageLoad << "a" << false;
        QTest::newRow("search during csv") << Kind::CsvExport << "" << Kind::Search << "a" << true;
        QTest::newRow("opening during csv") << Kind::CsvExport << "" << Kind::Opening << "" << true;
    }

    void mayStart()
    {
        QFETCH(Kind, runs);
        QFETCH(QString, runsFor);
        QFETCH(Kind, asked);
        QFETCH(QString, askedFor);
        QFETCH(bool, allowed);
        WorkState state;
        QVERIFY(state.mayStart(asked, owner(askedFor)));
        {
            WorkScope running(state, runs, owner(runsFor));
            QCOMPARE(state.mayStart(asked, owner(askedFor)), allowed);
        }
        QVERIFY(state.mayStart(asked, owner(askedFor)));
        QVERIFY(!state.busy());
    }

    // Closing the database stops a search, an export and a page load (a long sort); an exit also
    // stops an opening.
    void deferStops_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<Deferred>("what");
        QTest::addColumn<bool>("stops");
        const QList<std::pair<Kind, const char *>> kinds = {{Kind::Opening, "opening"},
                                                            {Kind::PageLoad, "page load"},
                                                            {Kind::Search, "search"},
                                                            {Kind::HtmlExport, "html export"},
                                                            {Kind::CsvExport, "csv export"}};
        for (const auto &[kind, name] : kinds) {
            const bool alwaysStops = kind != Kind::Opening;
            QTest::addRow("%s, close database", name) << kind << Deferred::CloseDatabase << alwaysStops;
            QTest::addRow("%s, exit", name) << kind << Deferred::Exit << (alwaysStops || kind == Kind::Opening);
        }
    }

    void deferStops()
    {
        QFETCH(Kind, kind);
        QFETCH(Deferred, what);
        QFETCH(bool, stops);
        WorkState state;
        QSignalSpy idle(&state, &WorkState::idle);
        {
            WorkScope work(state, kind, &a);
            QVERIFY(!work.stopRequested());
            state.defer(what);
            QCOMPARE(work.stopRequested(), stops);
            QCOMPARE(state.takeDeferred(), Deferred::None); // not while the work runs
            QCOMPARE(state.deferred(), what);
        }
        QCOMPARE(idle.count(), 1);
        QCOMPARE(state.takeDeferred(), what);
        QCOMPARE(state.takeDeferred(), Deferred::None);
        // Work that starts afterwards is not stopped by the request that was served.
        WorkScope next(state, kind, &a);
        QVERIFY(!next.stopRequested());
    }

    // An exit asked for during long work is not undone by a close of the database asked for
    // after it, nor the other way round.
    void exitOutranksClose_data()
    {
        QTest::addColumn<Deferred>("first");
        QTest::addColumn<Deferred>("second");
        QTest::newRow("exit, then close") << Deferred::Exit << Deferred::CloseDatabase;
        QTest::newRow("close, then exit") << Deferred::CloseDatabase << Deferred::Exit;
    }

    void exitOutranksClose()
    {
        QFETCH(Deferred, first);
        QFETCH(Deferred, second);
        WorkState state;
        {
            WorkScope work(state, Kind::Opening);
            state.defer(first);
            state.defer(second);
            QVERIFY(work.stopRequested()); // the exit stops the opening
        }
        QCOMPARE(state.takeDeferred(), Deferred::Exit);
    }

    // The search window's Stop: it stands after the search it stopped, until the window's next
    // search starts; another window's search is not stopped by it.
    void stopStandsUntilTheNextSearch()
    {
        WorkState state;
        QVERIFY(!state.stopRequested(Kind::Search, &a));
        {
            WorkScope search(state, Kind::Search, &a);
            WorkScope other(state, Kind::Search, &b);
            state.requestStop(Kind::Search, &a);
            QVERIFY(search.stopRequested());
            QVERIFY(!other.stopRequested());
        }
        QVERIFY(state.stopRequested(Kind::Search, &a));
        QVERIFY(!state.stopRequested(Kind::PageLoad, &a));
        WorkScope next(state, Kind::Search, &a);
        QVERIFY(!next.stopRequested());
        QVERIFY(!state.stopRequested(Kind::Search, &a));
    }

    // A request addressed to a window that is gone matches nothing, whatever takes its address.
    void stopOfAWindowThatIsGone()
    {
        WorkState state;
        auto gone = std::make_unique<QObject>();
        const QObject *address = gone.get();
        state.requestStop(Kind::Search, address);
        QVERIFY(state.stopRequested(Kind::Search, address));
        gone.reset();
        QVERIFY(!state.stopRequested(Kind::Search, address));
    }

    // A window closed during its own work closes once the work has ended, and the work is asked
    // to stop; without running work it closes at once.
    void closeWhenDone()
    {
        WorkState state;
        CountingWindow window;
        window.show();
        {
            WorkScope search(state, Kind::Search, &window);
            state.closeWhenDone(Kind::Search, &window);
            QVERIFY(search.stopRequested());
            QCOMPARE(window.closes, 0);
            QVERIFY(window.isVisible());
        }
        QCOMPARE(window.closes, 1);
        QVERIFY(!window.isVisible());

        window.show();
        state.closeWhenDone(Kind::Search, &window);
        QCOMPARE(window.closes, 2);
        // Served once: a later search of the window does not close it again.
        window.show();
        { WorkScope search(state, Kind::Search, &window); }
        QCOMPARE(window.closes, 2);
    }

    // The main window hears of every beginning and end, and of the end of the last work once.
    void signals_()
    {
        WorkState state;
        QSignalSpy changed(&state, &WorkState::changed);
        QSignalSpy idle(&state, &WorkState::idle);
        {
            WorkScope opening(state, Kind::Opening);
            {
                WorkScope load(state, Kind::PageLoad, &a);
                QVERIFY(state.running(Kind::PageLoad, &a));
                QVERIFY(!state.running(Kind::PageLoad, &b));
            }
            QCOMPARE(idle.count(), 0);
            QVERIFY(state.busy());
            QVERIFY(!state.running(Kind::PageLoad));
        }
        QCOMPARE(changed.count(), 4);
        QCOMPARE(idle.count(), 1);
        QVERIFY(!state.busy());
    }

    // A throttled window paints the first time it is asked to, then holds what it is asked to
    // paint until its interval has passed or the throttle ends; nothing asked for is lost.
    void paintThrottleHoldsPaintsUntilItsEnd()
    {
        PaintedWindow window;
        window.resize(200, 100);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY(window.paints > 0);
        auto throttle = std::make_unique<PaintThrottle>(&window, 3'600'000);
        const int before = window.paints;
        window.update();
        QTRY_COMPARE(window.paints, before + 1);
        window.update();
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
            QTest::qWait(10);
        }
        QCOMPARE(window.paints, before + 1);
        throttle.reset();
        QTRY_COMPARE(window.paints, before + 2);
    }

    void paintThrottleReleasesHeldPaintsAfterItsInterval()
    {
        PaintedWindow window;
        window.resize(200, 100);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY(window.paints > 0);
        PaintThrottle throttle(&window, 50);
        const int before = window.paints;
        window.update();
        QTRY_COMPARE(window.paints, before + 1);
        window.update();
        QTRY_COMPARE(window.paints, before + 2);
        // A window that goes first leaves nothing behind.
        auto gone = std::make_unique<PaintedWindow>();
        gone->show();
        PaintThrottle orphan(gone.get(), 50);
        gone->update();
        gone.reset();
    }

    // An engine call started quietly only checks for a stop in its first moments; past them, or
    // without a quiet start, its first report shows it busy.
    void quietStartOfAStoppableCall_data()
    {
        QTest::addColumn<qint64>("quietMs");
        QTest::addColumn<bool>("stop");
        QTest::addColumn<bool>("busy");
        QTest::newRow("plain") << qint64(0) << false << true;
        QTest::newRow("plain, stopped") << qint64(0) << true << true;
        QTest::newRow("quiet") << qint64(3'600'000) << false << false;
        QTest::newRow("quiet, stopped") << qint64(3'600'000) << true << false;
    }

    void quietStartOfAStoppableCall()
    {
        QFETCH(qint64, quietMs);
        QFETCH(bool, stop);
        QFETCH(bool, busy);
        QWidget window;
        int interrupts = 0;
        {
            StoppableCall call(&window, [stop] { return stop; }, [&] { ++interrupts; });
            call.setQuietStart(quietMs);
            QSignalSpy started(&call, &StoppableCall::busyStarted);
            StoppableCall::progress();
            QCOMPARE(call.busy(), busy);
            QCOMPARE(started.count(), busy ? 1 : 0);
            QCOMPARE(call.interrupted(), stop);
            QCOMPARE(interrupts, stop ? 1 : 0);
        }
        QVERIFY(!QGuiApplication::overrideCursor());
    }
};

QTEST_MAIN(TestWork)
#include "tst_work.moc"
