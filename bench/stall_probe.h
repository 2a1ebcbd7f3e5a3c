#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <stdexcept>
#include <string>

namespace twl::bench {

// The longest time the UI thread's event loop went without turning while
// the probe lived: a 1 ms timer notes each turn, and the widest gap between
// two notes is the longest stall a user would have felt. It also notes the
// most CPU time the UI thread used between two turns, which tells the work
// done on the thread from the time it waited for a CPU on a loaded machine.
class StallProbe {
public:
    StallProbe()
    {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout, [this] { note(); });
        clock_.start();
        last_ = 0;
        lastCpu_ = threadCpuNs();
        timer_.start();
    }

    // The longest gap so far, in milliseconds, the time up to now included.
    double longestMs()
    {
        note();
        return longest_ / 1e6;
    }

    // The most CPU time the UI thread used between two turns so far, in
    // milliseconds.
    double busiestMs()
    {
        note();
        return busiest_ / 1e6;
    }

    // When the longest gap so far began, in milliseconds after the probe's
    // start.
    double longestAtMs() const { return longestAt_ / 1e6; }

private:
    void noteGap(qint64 now)
    {
        if (now - last_ > longest_)
            longestAt_ = last_;
    }
    void note()
    {
        const qint64 now = clock_.nsecsElapsed();
        noteGap(now);
        longest_ = std::max(longest_, now - last_);
        last_ = now;
        const qint64 cpu = threadCpuNs();
        busiest_ = std::max(busiest_, cpu - lastCpu_);
        lastCpu_ = cpu;
    }

    static qint64 threadCpuNs()
    {
        timespec spent{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &spent);
        return qint64(spent.tv_sec) * 1000000000 + spent.tv_nsec;
    }

    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    qint64 longest_ = 0;
    qint64 longestAt_ = 0;
    qint64 lastCpu_ = 0;
    qint64 busiest_ = 0;
};

// Turns the event loop until `done` holds; throws after `limitMs`.
inline void turnUntil(const std::function<bool()>& done, int limitMs, const char* what)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > limitMs)
            throw std::runtime_error(std::string("timed out waiting for ") + what);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

// Turns the event loop for `ms` milliseconds.
inline void turnFor(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// "stall <name>: longest X ms (goal 50 ms)", the line of a UI-stall figure.
inline void reportStall(const char* name, double ms, double goalMs = 50)
{
    std::printf("stall %s: longest %.1f ms (goal %.0f ms)\n", name, ms, goalMs);
    std::fflush(stdout);
}

} // namespace twl::bench
