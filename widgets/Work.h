// Long work (opening a database, loading a page, searching, exporting) lets the event loop run,
// so commands stay reachable while it runs. WorkState is the one record of what runs: each piece
// of work registers itself for as long as it runs (WorkScope), and WorkState answers whether
// other work may start now, carries requests to stop, and keeps what must wait until the work has
// ended (closing the database, exiting, closing the search window).
#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>

class QWidget;

class WorkState : public QObject {
    Q_OBJECT
public:
    enum class Kind {
        Opening,    // a database being opened, one table window after another
        PageLoad,   // a table window loading a page; its owner is the window
        Search,     // a search; its owner is the search window
        HtmlExport, // reads through the main window's own query
        CsvExport,  // reads through the table windows' queries
        SqliteExport // reads through the connection
    };

    // What the main window puts off until no work runs; an exit outranks closing the database.
    enum class Deferred { None, CloseDatabase, Exit };

    bool busy() const { return !running_.isEmpty(); }
    bool running(Kind kind) const;
    bool running(Kind kind, const QObject *owner) const;
    bool exportRunning() const
    {
        return running(Kind::HtmlExport) || running(Kind::CsvExport) || running(Kind::SqliteExport);
    }

    // Whether work of kind (of owner, where it has one) may start now. Refused: a second opening
    // during an opening; a page load while its window loads one or while the CSV export reads
    // through the windows' queries; a second search in the same window; an export during an
    // export; the CSV export while any window loads a page, since it would read through that
    // window's query.
    bool mayStart(Kind kind, const QObject *owner = nullptr) const;

    // Asks owner's work of kind to end early (the search window's Stop button). The request
    // stands until that owner's next work of the kind starts, so the window can still show it
    // after the work has ended.
    void requestStop(Kind kind, const QObject *owner);
    bool stopRequested(Kind kind, const QObject *owner = nullptr) const;

    // window is closed as soon as its work of kind has ended, which is asked to stop; at once
    // when none runs.
    void closeWhenDone(Kind kind, QWidget *window);

    // Closing the database or the main window while work runs: put off until no work runs, and
    // the running work is asked to stop - a search, an export and a page load (a long sort
    // included) stop at their next step, an opening stops after its current table only for an
    // exit.
    void defer(Deferred what);
    Deferred deferred() const { return deferred_; }
    // The action put off, now due: None while work still runs. Taking it clears it.
    Deferred takeDeferred();

signals:
    // Work began or ended: what may start has changed.
    void changed();
    // The last running work has ended.
    void idle();

private:
    friend class WorkScope;

    // One piece of work, or a request addressed to one. An owner that has been destroyed matches
    // nothing any more, even when another object takes its address.
    struct Job {
        Kind kind;
        const QObject *owner;
        QPointer<const QObject> alive;
        bool is(Kind k, const QObject *o) const { return kind == k && owner == o && (!owner || alive); }
    };

    void begin(Kind kind, const QObject *owner);
    void end(Kind kind, const QObject *owner);
    static qsizetype find(const QList<Job> &jobs, Kind kind, const QObject *owner);

    QList<Job> running_;
    QList<Job> stops_;
    QList<std::pair<Job, QPointer<QWidget>>> closes_;
    Deferred deferred_ = Deferred::None;
};

// Registers a piece of long work for as long as it lives; the destructor ends it however the
// work ends. The caller asks mayStart first.
class WorkScope {
public:
    WorkScope(WorkState &state, WorkState::Kind kind, const QObject *owner = nullptr);
    ~WorkScope();
    WorkScope(const WorkScope &) = delete;
    WorkScope &operator=(const WorkScope &) = delete;

    bool stopRequested() const { return state_.stopRequested(kind_, owner_); }

private:
    WorkState &state_;
    WorkState::Kind kind_;
    const QObject *owner_;
};

// A single engine call that the user may stop, such as the sort of a large table: the engine
// reports its progress now and then (TADOConnection::OnProgress, which calls progress()). From
// its first report on, the busy cursor shows; at each report the windows are painted, and input
// is dropped except Escape and the mouse on window's own title bar (its close button) - no
// command can run meanwhile, the engine being busy. Escape, or stopRequested() answering true,
// calls interrupt(), which is to stop the engine call.
class StoppableCall : public QObject {
    Q_OBJECT
public:
    StoppableCall(QWidget *window, std::function<bool()> stopRequested, std::function<void()> interrupt);
    ~StoppableCall() override;
    StoppableCall(const StoppableCall &) = delete;
    StoppableCall &operator=(const StoppableCall &) = delete;

    // Reports in the call's first ms milliseconds only check for a stop: nothing shows the call
    // busy and no events are processed until it has run that long. Work that shows its own
    // progress (an opening, with its table windows' loads) so lets its short calls pass
    // unnoticed.
    void setQuietStart(qint64 ms) { quietMs_ = ms; }

    // Escape was pressed, or a stop was asked for, and the call was interrupted.
    bool interrupted() const { return interrupted_; }
    // The busy cursor shows: the call has run long enough to report progress.
    bool busy() const { return busy_; }

    // The engine's progress report: inside a StoppableCall as above; otherwise the windows are
    // painted and input waits until the call returns.
    static void progress();

signals:
    // The call has run long enough to be shown as work going on; busyEnded when it ends.
    void busyStarted();
    void busyEnded();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void report();
    void interrupt();

    QPointer<QWidget> window_;
    std::function<bool()> stopRequested_;
    std::function<void()> interrupt_;
    StoppableCall *outer_ = nullptr;
    QElapsedTimer started_;
    qint64 quietMs_ = 0;
    bool busy_ = false;
    bool interrupted_ = false;
    bool escaped_ = false;
};

// Paints a window at most once per interval for as long as it lives, instead of at every pass of
// the event loop; events other than painting are processed as before. What was asked to be
// painted meanwhile is painted at the end of the interval, and at the latest when the throttle
// ends. Opening hundreds of table windows would otherwise paint the frame after nearly each one,
// which costs more than making the windows.
class PaintThrottle : public QObject {
public:
    PaintThrottle(QWidget *window, int intervalMs);
    ~PaintThrottle() override;
    PaintThrottle(const PaintThrottle &) = delete;
    PaintThrottle &operator=(const PaintThrottle &) = delete;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void release();

    QPointer<QWidget> window_;
    int interval_;
    QElapsedTimer last_;
    QTimer timer_;
    bool held_ = false;
};

namespace Pump {

// The time slice: how long work may run between two passes of the event loop, in milliseconds.
constexpr qint64 kSliceMs = 20;

// Lets pending events be processed, at most once per time slice (about 20 ms) unless forced:
// processing them after every single value would cost more than the work itself.
void processMessages(bool force = false);

// Processes pending paint and timer events but no user input: used from inside a single engine
// call, where a click must wait until the call returns.
void processPaintOnly();

} // namespace Pump
