#include "bench/harness/Report.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace bench {

namespace {
// Often enough to see a gap of a few tens of milliseconds, seldom enough to cost nothing.
constexpr int kTickMs = 2;
} // namespace

void fail(const QString &message)
{
    std::fprintf(stderr, "lumetra_bench: %s\n", qPrintable(message));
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
    worst_ = std::max(worst_, now - last_);
    last_ = now;
}

double GapMeter::stop()
{
    timer_.stop();
    tick();
    return double(worst_) / 1e6;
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
