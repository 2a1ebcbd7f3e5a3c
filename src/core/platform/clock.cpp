#include "core/platform/clock.h"

#include <QElapsedTimer>
#include <QUuid>

#if defined(Q_OS_LINUX)
#include <time.h>
#endif

namespace twl {

qint64 SystemClock::steadyMs() const
{
#if defined(Q_OS_LINUX)
    // The boot-time clock goes on while the machine sleeps; the monotonic
    // one stops, and would make a laptop's estimate of the server's time
    // lag by every hour it spent closed.
    timespec ts{};
    if (clock_gettime(CLOCK_BOOTTIME, &ts) == 0)
        return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
#endif
    static const QElapsedTimer started = [] {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }();
    return started.elapsed();
}

QString SystemClock::steadyRun() const
{
    static const QString run = QUuid::createUuid().toString(QUuid::WithoutBraces);
    return run;
}

} // namespace twl
