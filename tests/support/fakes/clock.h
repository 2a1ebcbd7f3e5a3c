#pragma once

#include "core/platform/clock.h"

#include <QElapsedTimer>

#include <optional>

namespace twl {

// A clock that shows the moment it is given until it is set or moved on;
// once `run()` it ticks as a real one does. Its steady reading moves with
// time passing (`advanceSecs`, or the real time while it runs), never with
// `set`, which moves the wall clock alone.
class FixedClock : public Clock {
public:
    explicit FixedClock(QDateTime moment) : moment_(std::move(moment)) {}
    QDateTime now() const override { return moment_.addMSecs(ticked()); }
    qint64 steadyMs() const override { return steady_ + ticked(); }
    QString steadyRun() const override { return QStringLiteral("run-%1").arg(run_); }

    // The wall clock is set (put right, put wrong); no time passes.
    void set(QDateTime moment)
    {
        steady_ += ticked();
        moment_ = std::move(moment);
        restartTicking();
    }
    // Time passes: both readings move on.
    void advanceSecs(qint64 seconds)
    {
        moment_ = moment_.addSecs(seconds);
        steady_ += seconds * 1000;
    }
    // From now on both readings follow the real time.
    void run()
    {
        moment_ = now();
        steady_ = steadyMs();
        ticking_.emplace();
        ticking_->start();
    }
    // The program starts again: the steady clock begins a new run from
    // another reading; the wall clock goes on.
    void restart()
    {
        moment_ = now();
        ++run_;
        steady_ = 1'000'000 * run_;
        restartTicking();
    }

private:
    qint64 ticked() const { return ticking_ ? ticking_->elapsed() : 0; }
    void restartTicking()
    {
        if (ticking_)
            ticking_->restart();
    }

    QDateTime moment_;
    qint64 steady_ = 0;
    int run_ = 0;
    std::optional<QElapsedTimer> ticking_;
};

} // namespace twl
