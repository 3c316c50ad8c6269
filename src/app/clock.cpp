/*
 * A real clock: now gives local time, sleep blocks for positive durations, and instance returns
 * one shared object.
 */
#include "app/clock.h"

#include <QThread>

namespace app {

QDateTime SystemClock::now() const
{
    return QDateTime::currentDateTime();
}

void SystemClock::sleep(std::chrono::milliseconds duration) const
{
    // Zero or negative durations return at once, so a zero intake pause adds no delay.
    if (duration.count() > 0)
        QThread::msleep(static_cast<unsigned long>(duration.count()));
}

const SystemClock& SystemClock::instance()
{
    // A function-local static is created once, and that creation is thread-safe under C++11 and
    // later.
    static const SystemClock clock;
    return clock;
}

} // namespace app
