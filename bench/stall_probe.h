#pragma once

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace twl::bench {

// The longest time the UI thread's event loop went without turning while
// the probe lived: a 1 ms timer notes each turn, and the widest gap between
// two notes is the longest stall a user would have felt.
class StallProbe {
public:
    StallProbe()
    {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout, [this] { note(); });
        clock_.start();
        last_ = 0;
        timer_.start();
    }

    // The longest gap so far, in milliseconds, the time up to now included.
    double longestMs()
    {
        note();
        return longest_ / 1e6;
    }

private:
    void note()
    {
        const qint64 now = clock_.nsecsElapsed();
        longest_ = std::max(longest_, now - last_);
        last_ = now;
    }

    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    qint64 longest_ = 0;
};

// "stall <name>: longest X ms (goal 50 ms)", the line of a UI-stall figure.
inline void reportStall(const char* name, double ms, double goalMs = 50)
{
    std::printf("stall %s: longest %.1f ms (goal %.0f ms)\n", name, ms, goalMs);
    std::fflush(stdout);
}

} // namespace twl::bench
