/*
 * Prints a benchmark's figures, one flushed line each, and ends the process at the first failed
 * check. Gaps are measured in two ways with the same arithmetic: by a timer that the event loop
 * must serve, and by the engine's progress calls. Both stamp lastTick, which a background thread
 * polls to send the main thread a signal when the stamp grows too old. Another thread samples
 * memory. The values these threads share with the main thread are atomic.
 */
#include "bench/harness/Report.h"

#include <QApplication>
#include <QMessageBox>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <execinfo.h>
#include <memory>
#include <pthread.h>
#include <thread>
#include <unistd.h>

namespace bench {

namespace {
// Often enough to see a gap of a few tens of milliseconds, seldom enough to cost nothing.
constexpr int kTickMs = 2;

// The last sign of life the gap tracer watches for (a GapMeter tick, an engine progress call), in
// steady-clock nanoseconds; 0 while nothing is watched.
std::atomic<qint64> lastTick{0};

qint64 steadyNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Raised by the sampling thread and by reportMemory(), possibly at the same time.
std::atomic<long> peakAnonKb{0};
std::atomic<long> peakFileKb{0};

// "RssAnon:" and "RssFile:" of /proc/self/status, in kB.
void readResident(long &anonKb, long &fileKb)
{
    // If the status file cannot be opened both stay 0, which leaves the peaks as they were.
    anonKb = fileKb = 0;
    const std::unique_ptr<std::FILE, int (*)(std::FILE *)> f(std::fopen("/proc/self/status", "r"), std::fclose);
    if (!f)
        return;
    char line[256];
    while (std::fgets(line, sizeof line, f.get())) {
        long kb = 0;
        if (std::sscanf(line, "RssAnon: %ld", &kb) == 1)
            anonKb = kb;
        else if (std::sscanf(line, "RssFile: %ld", &kb) == 1)
            fileKb = kb;
    }
}

void raiseTo(std::atomic<long> &peak, long value)
{
    long seen = peak.load();
    // A failed exchange loads the current peak into seen, so the loop ends as soon as another
    // thread has stored a value at least as large.
    while (value > seen && !peak.compare_exchange_weak(seen, value)) {
    }
}

// Runs as a signal handler on the stalled thread, possibly in the middle of an allocation. It
// therefore writes straight to the descriptor: printf or backtrace_symbols() could wait for a lock
// the thread already holds.
void writeStack(int)
{
    void *frames[64];
    const int n = backtrace(frames, 64);
    static const char line[] = "---- the event loop is stalled here:\n";
    [[maybe_unused]] const auto written = write(STDERR_FILENO, line, sizeof line - 1);
    backtrace_symbols_fd(frames, n, STDERR_FILENO);
}
} // namespace

void fail(const QString &message)
{
    std::fprintf(stderr, "lumetra_bench: %s\n", qPrintable(message));
    // _exit() does not flush the stdio buffers, so figures already printed would be lost without
    // this.
    std::fflush(stdout);
    std::fflush(stderr);
    // No destructors: the failure may come from inside a window's event handling.
    _exit(1);
}

void check(bool condition, const QString &message)
{
    if (!condition)
        fail(message);
}

void reportTime(const QString &step, double seconds)
{
    std::printf("time %s %.6f\n", qPrintable(step), seconds);
    std::fflush(stdout);
}

void reportGap(const QString &step, double milliseconds)
{
    std::printf("gap %s %.1f\n", qPrintable(step), milliseconds);
    std::fflush(stdout);
}

void reportInfo(const QString &key, const QString &value)
{
    std::printf("info %s %s\n", qPrintable(key), qPrintable(value));
    std::fflush(stdout);
}

void timed(const QString &step, const std::function<void()> &fn)
{
    QElapsedTimer clock;
    clock.start();
    fn();
    reportTime(step, double(clock.nsecsElapsed()) / 1e9);
}

GapMeter::GapMeter()
{
    // A coarse timer may shift its ticks, which would show up as gaps.
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(kTickMs);
    connect(&timer_, &QTimer::timeout, this, &GapMeter::tick);
}

void GapMeter::start()
{
    clock_.start();
    last_ = 0;
    worst_ = 0;
    timer_.start();
}

void GapMeter::tick()
{
    const qint64 now = clock_.nsecsElapsed();
    // Ticks at 2, 4 and 54 ms leave worst_ at 50 ms.
    worst_ = std::max(worst_, now - last_);
    last_ = now;
    markResponsive();
}

double GapMeter::stop()
{
    timer_.stop();
    // Counts the stretch since the last tick. Without it, a step that never returned to the event
    // loop would report a gap of 0.
    tick();
    markResponsive(false);
    return double(worst_) / 1e6;
}

void ProgressGaps::start()
{
    clock_.start();
    last_ = 0;
    worst_ = 0;
    running_ = true;
    markResponsive();
}

void ProgressGaps::progress()
{
    if (!running_)
        return;
    const qint64 now = clock_.nsecsElapsed();
    worst_ = std::max(worst_, now - last_);
    last_ = now;
    markResponsive();
}

double ProgressGaps::stop()
{
    // Must come before running_ is cleared, or progress() would return at once and the last
    // stretch would be lost.
    progress();
    running_ = false;
    markResponsive(false);
    return double(worst_) / 1e6;
}

void sampleMemory()
{
    // Detached and endless: it touches only globals and ends with the process.
    std::thread([] {
        for (;;) {
            long anon, file;
            readResident(anon, file);
            raiseTo(peakAnonKb, anon);
            raiseTo(peakFileKb, file);
            // Seldom enough to take next to nothing from the measurement on two cores.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }).detach();
}

void reportMemory()
{
    long anon, file;
    // One more reading catches growth since the last sample, and gives a figure even if
    // sampleMemory() was never called.
    readResident(anon, file);
    raiseTo(peakAnonKb, anon);
    raiseTo(peakFileKb, file);
    reportInfo("peak-heap-kb", QString::number(peakAnonKb.load()));
    reportInfo("peak-mapped-file-kb", QString::number(peakFileKb.load()));
}

void markResponsive(bool watching)
{
    lastTick = watching ? steadyNanoseconds() : 0;
}

void traceGapsLongerThan(int ms)
{
    // backtrace() loads what it needs on its first call, which a signal handler must not do.
    void *warmUp[1];
    backtrace(warmUp, 1);
    std::signal(SIGUSR2, writeStack);
    // The calling thread is the one that gets interrupted, so this must be called from the main
    // thread.
    const pthread_t mainThread = pthread_self();
    std::thread([mainThread, limit = qint64(ms) * 1000000] {
        qint64 sampled = 0; // the tick of the gap sampled last, and when
        qint64 sampledAt = 0;
        for (;;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            const qint64 last = lastTick.load();
            const qint64 now = steadyNanoseconds();
            if (last == 0 || now - last < limit)
                continue;
            // The same stamp means the same gap, which is sampled again only after another full
            // limit: with 50 ms, at about 50, 100 and 150 ms.
            if (last == sampled && now - sampledAt < limit)
                continue;
            sampled = last;
            sampledAt = now;
            pthread_kill(mainThread, SIGUSR2);
        }
    }).detach();
}

void timedWithGaps(const QString &step, const std::function<void()> &fn)
{
    GapMeter meter;
    meter.start();
    timed(step, fn);
    reportGap(step, meter.stop());
}

void watchForDialogs()
{
    // The nested event loop of a modal dialog still serves this timer, so the dialog is noticed
    // although the code that opened it is blocked. The QApplication must exist by now.
    auto *timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, [] {
        QWidget *dialog = QApplication::activeModalWidget();
        if (!dialog)
            return;
        QString text = dialog->windowTitle();
        if (auto *box = qobject_cast<QMessageBox *>(dialog))
            text += ": " + box->text();
        fail("a dialog opened during the measurement - " + text);
    });
    timer->start(100);
}

} // namespace bench
