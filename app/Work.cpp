/*
 * Counts nested stretches of work and throttles event processing. Both pumps share one timer, so
 * running either postpones the next unforced call of the other.
 */
#include "app/Work.h"

#include <QCoreApplication>

void WorkState::begin()
{
    if (depth_++ == 0)
        emit busyChanged(true);
}

void WorkState::end()
{
    // Going from 2 to 1 emits nothing; only the outermost end does.
    if (--depth_ == 0) {
        emit busyChanged(false);
        emit idle();
    }
}

namespace Pump {

namespace {
constexpr qint64 kSliceMs = 20;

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
    // Restarted after processing, so time spent in handlers does not use up the slice.
    last.start();
}

void processPaintOnly()
{
    QElapsedTimer &last = lastPump();
    if (last.isValid() && last.elapsed() < kSliceMs)
        return;
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    last.start();
}

} // namespace Pump
