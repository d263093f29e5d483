// What one benchmark process tells bench/run, one fact a line on standard output:
//
//   time STEP SECONDS   how long a step took (wall clock)
//   gap STEP MS         the longest the event loop went without processing events in that step
//   info KEY VALUE      a count or size that shows the step did its work
//
// A step that did not do what it should (a wrong row, a missing file, a dialog that popped up)
// ends the process with a message on standard error and exit status 1: a figure of work that was
// not done is worth nothing.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

namespace bench {

[[noreturn]] void fail(const QString &message);
// Fails with message unless condition holds.
void check(bool condition, const QString &message);

void reportTime(const QString &step, double seconds);
void reportGap(const QString &step, double milliseconds);
void reportInfo(const QString &key, const QString &value);

// Runs fn and reports its wall-clock time as step.
void timed(const QString &step, const std::function<void()> &fn);

// Ticks every few milliseconds while the event loop runs; the longest interval between two
// ticks (and from the start to the first, and from the last to the end) is the longest time the
// GUI went without processing events.
class GapMeter : public QObject {
public:
    GapMeter();
    void start();
    // Stops ticking; returns the longest gap in milliseconds.
    double stop();

private:
    void tick();

    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;  // ns on clock_
    qint64 worst_ = 0; // ns
};

// The engine's side of the same: the longest stretch a connection went without calling its
// OnProgress handler, which is what lets a window process events during a long engine call.
class ProgressGaps {
public:
    void start();
    // To be called from OnProgress.
    void progress();
    // Returns the longest stretch in milliseconds, the end counted as a call.
    double stop();

private:
    QElapsedTimer clock_;
    qint64 last_ = 0;
    qint64 worst_ = 0;
    bool running_ = false;
};

// Runs fn (a step driven through the windows) timed, with a GapMeter around it.
void timedWithGaps(const QString &step, const std::function<void()> &fn);

// From now on, whenever the event loop has gone more than ms milliseconds without a tick, the
// main thread's stack is written to standard error (again every ms while the gap lasts): where
// a gap comes from, in the program's own functions.
void traceGapsLongerThan(int ms);
// Tells the gap tracer that the program is responsive now (no gap since); 0 stops watching.
void markResponsive(bool watching = true);

// Samples the process's resident memory every 20 ms from now on, split the way the
// kernel counts it: anonymous memory (the heap: what the program built) and mapped files (the
// database's pages the engine has touched through its read-only map, which the kernel can drop
// at any time). reportMemory() prints the largest of each as info lines.
void sampleMemory();
void reportMemory();

// A dialog that opens during a measurement would wait for a click that never comes: it fails
// the run instead, naming what it showed.
void watchForDialogs();

} // namespace bench
