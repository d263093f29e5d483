/*
 * Keeps account of running jobs, lets a long call be stopped from inside, and limits how often a
 * window paints. A WorkScope enters its job in WorkState and takes it out when the scope ends,
 * also by an exception; meanwhile stops, closes and a deferred action are noted there and carried
 * out later. During a long call progress() reaches the innermost StoppableCall, which handles
 * events and interrupts the call at most once. The current call and the pump's timer are shared
 * without a lock, so all this belongs on the GUI thread.
 */
#include "widgets/Work.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyle>
#include <QWidget>

#include <algorithm>
#include <utility>

qsizetype WorkState::find(const QList<Job> &jobs, Kind kind, const QObject *owner)
{
    for (qsizetype i = jobs.size() - 1; i >= 0; --i)
        if (jobs[i].is(kind, owner))
            return i;
    return -1;
}

bool WorkState::running(Kind kind) const
{
    return std::any_of(running_.begin(), running_.end(), [kind](const Job &job) { return job.kind == kind; });
}

// Compares the bare address without following it, so the answer holds for an owner already
// destroyed too.
bool WorkState::running(Kind kind, const QObject *owner) const
{
    return std::any_of(running_.begin(), running_.end(),
                       [kind, owner](const Job &job) { return job.kind == kind && job.owner == owner; });
}

// Page loads and CSV exports exclude each other, so the rule stands in both cases: a load waits
// for any CSV export, and that export for the loads of all windows. This is just the question;
// begin() does not ask it again, so callers must do so first.
bool WorkState::mayStart(Kind kind, const QObject *owner) const
{
    switch (kind) {
    case Kind::Opening:
        return !running(Kind::Opening);
    case Kind::PageLoad:
        return !running(Kind::PageLoad, owner) && !running(Kind::CsvExport);
    case Kind::Search:
        return !running(Kind::Search, owner);
    case Kind::HtmlExport:
    case Kind::SqliteExport:
        return !exportRunning();
    case Kind::CsvExport:
        return !exportRunning() && !running(Kind::PageLoad);
    }
    return false;
}

void WorkState::requestStop(Kind kind, const QObject *owner)
{
    // One entry per job is enough, and begin() removes just one: a duplicate would stop the
    // owner's next work at once.
    if (find(stops_, kind, owner) < 0)
        stops_.append({kind, owner, owner});
}

bool WorkState::stopRequested(Kind kind, const QObject *owner) const
{
    return find(stops_, kind, owner) >= 0;
}

void WorkState::closeWhenDone(Kind kind, QWidget *window)
{
    if (!running(kind, window)) {
        window->close();
        return;
    }
    // The window stays open for now; end() closes it when this job is over.
    requestStop(kind, window);
    closes_.append({{kind, window, window}, window});
}

void WorkState::defer(Deferred what)
{
    // The stronger request wins, by the order of the enumerators: a later, weaker one does not
    // take back an exit.
    deferred_ = std::max(deferred_, what);
    const QList<Job> jobs = running_;
    for (const Job &job : jobs) {
        // A running opening is stopped by an exit alone; other jobs stop for whatever is deferred.
        const bool stops = job.kind != Kind::Opening || what == Deferred::Exit;
        if (stops)
            requestStop(job.kind, job.owner);
    }
}

WorkState::Deferred WorkState::takeDeferred()
{
    if (busy())
        return Deferred::None;
    // Handed out once: the exchange resets it, so a second caller gets None.
    return std::exchange(deferred_, Deferred::None);
}

void WorkState::begin(Kind kind, const QObject *owner)
{
    // Requests addressed to windows that are gone go, and so does a stop the owner's last work
    // left standing.
    stops_.removeIf([](const Job &job) { return job.owner && !job.alive; });
    closes_.removeIf([](const auto &entry) { return !entry.second; });
    if (const qsizetype i = find(stops_, kind, owner); i >= 0)
        stops_.removeAt(i);
    running_.append({kind, owner, owner});
    emit changed();
}

void WorkState::end(Kind kind, const QObject *owner)
{
    // Matched by address alone: the work ends even when its owner went first.
    for (qsizetype i = running_.size() - 1; i >= 0; --i) {
        if (running_[i].kind == kind && running_[i].owner == owner) {
            running_.removeAt(i);
            break;
        }
    }
    for (qsizetype i = 0; i < closes_.size(); ++i) {
        if (closes_[i].first.is(kind, owner)) {
            // The job has left running_ by now, so a close handler that asks running() is not put
            // off again by this job. The entry is taken out before close(), which may run code
            // that changes closes_; for the same reason the loop ends here.
            const QPointer<QWidget> window = closes_.takeAt(i).second;
            if (window)
                window->close();
            break;
        }
    }
    emit changed();
    // Looked at after changed(), whose receivers may have begun new work.
    if (running_.isEmpty())
        emit idle();
}

WorkScope::WorkScope(WorkState &state, WorkState::Kind kind, const QObject *owner)
    : state_(state)
    , kind_(kind)
    , owner_(owner)
{
    // The destructor calls end() with the same kind and owner, so state must outlive the scope.
    state_.begin(kind_, owner_);
}

WorkScope::~WorkScope()
{
    state_.end(kind_, owner_);
}

namespace {

// The innermost StoppableCall that runs.
StoppableCall *&currentCall()
{
    static StoppableCall *call = nullptr;
    return call;
}

// Paint, timer and close events are not listed and so pass the filter.
bool isInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::NonClientAreaMouseMove:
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
    case QEvent::TabletMove:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        return true;
    default:
        return false;
    }
}

} // namespace

StoppableCall::StoppableCall(QWidget *window, std::function<bool()> stopRequested, std::function<void()> interrupt)
    : window_(window)
    , stopRequested_(std::move(stopRequested))
    , interrupt_(std::move(interrupt))
    , outer_(currentCall())
{
    // Calls nest as a stack: while B runs inside A, progress() reports to B, and B's destructor
    // puts A back. They must end in the reverse order of their start.
    currentCall() = this;
    started_.start();
}

StoppableCall::~StoppableCall()
{
    currentCall() = outer_;
    // Undoes the one override cursor that report() set; a call that stayed within the quiet time
    // has none.
    if (busy_) {
        QGuiApplication::restoreOverrideCursor();
        emit busyEnded();
    }
}

void StoppableCall::progress()
{
    if (StoppableCall *call = currentCall())
        call->report();
    else
        Pump::processPaintOnly();
}

void StoppableCall::report()
{
    if (interrupted_)
        return;
    // A short call shows no busy cursor and handles no events here, but a stop already requested
    // still takes effect.
    if (!busy_ && started_.elapsed() < quietMs_) {
        if (stopRequested_ && stopRequested_())
            interrupt();
        return;
    }
    if (!busy_) {
        busy_ = true;
        QGuiApplication::setOverrideCursor(Qt::BusyCursor);
        emit busyStarted();
    }
    // Input reaches the filter, which keeps all of it from the windows but Escape and the
    // running window's title bar; painting and timers go on.
    QCoreApplication::instance()->installEventFilter(this);
    QCoreApplication::processEvents();
    QCoreApplication::instance()->removeEventFilter(this);
    // Escape was merely noted by the filter; the interrupt runs here, after event handling has
    // returned.
    if (escaped_ || (stopRequested_ && stopRequested_()))
        interrupt();
}

void StoppableCall::interrupt()
{
    if (interrupted_)
        return;
    // Set before the callback, so that a nested call of interrupt() does nothing.
    interrupted_ = true;
    if (interrupt_)
        interrupt_();
}

bool StoppableCall::eventFilter(QObject *watched, QEvent *event)
{
    if (!isInput(event->type()))
        return false;
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        escaped_ = true;
        return true;
    }
    // The running window's title bar stays usable: its close button stops the call (closing a
    // table window minimises it), and the window can be moved out of the way.
    if (window_ && watched == window_.data()) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove: {
            const int titleHeight = window_->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, window_);
            const QPoint pos = static_cast<QMouseEvent *>(event)->position().toPoint();
            // With a title bar 24 high, a press at y = 10 passes and one at y = 100 is swallowed.
            // Moves pass at any height, so that a drag goes on when the pointer slips off the bar.
            if (pos.y() < titleHeight || event->type() == QEvent::MouseMove)
                return false;
            break;
        }
        default:
            break;
        }
    }
    return true;
}

PaintThrottle::PaintThrottle(QWidget *window, int intervalMs)
    : window_(window)
    , interval_(intervalMs)
{
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &PaintThrottle::release);
    if (window_)
        window_->installEventFilter(this);
}

PaintThrottle::~PaintThrottle()
{
    if (!window_)
        return;
    window_->removeEventFilter(this);
    // A swallowed request is not sent again by itself; without this the window could stay out of
    // date. The filter is gone by now, so nothing holds it back.
    if (held_)
        QCoreApplication::postEvent(window_, new QEvent(QEvent::UpdateRequest), Qt::LowEventPriority);
}

bool PaintThrottle::eventFilter(QObject *watched, QEvent *event)
{
    // A window's painting of everything asked for since the last time comes as one update
    // request to the window; held back, the request stays due and nothing asked for is lost.
    if (watched != window_.data() || event->type() != QEvent::UpdateRequest)
        return false;
    if (!last_.isValid() || last_.elapsed() >= interval_) {
        held_ = false;
        timer_.stop();
        last_.start();
        return false;
    }
    held_ = true;
    // With an interval of 100 and the last update at 0, a request at 30 starts the timer for 70;
    // one at 60 leaves it running, so a steady stream cannot push the update back. At least 1, as
    // the time may run out between the two readings.
    if (!timer_.isActive())
        timer_.start(int(std::max<qint64>(1, interval_ - last_.elapsed())));
    return true;
}

void PaintThrottle::release()
{
    if (!held_ || !window_)
        return;
    // The request is let through however early the timer fires.
    last_.invalidate();
    // Comes back through eventFilter(), which lets it pass, clears held_ and starts the interval
    // anew.
    QCoreApplication::postEvent(window_, new QEvent(QEvent::UpdateRequest), Qt::LowEventPriority);
}

namespace Pump {

namespace {
QElapsedTimer &lastPump()
{
    static QElapsedTimer timer;
    return timer;
}
} // namespace

void processMessages(bool force)
{
    QElapsedTimer &last = lastPump();
    if (!force && last.isValid() && last.elapsed() < kSliceMs)
        return;
    QCoreApplication::processEvents();
    // Started after the events are handled, so the slice measures the work between two pumps. Both
    // functions share this timer.
    last.start();
}

void processPaintOnly()
{
    QElapsedTimer &last = lastPump();
    if (last.isValid() && last.elapsed() < kSliceMs)
        return;
    // User input is not lost: it stays queued until events are next processed without this flag.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    last.start();
}

} // namespace Pump
