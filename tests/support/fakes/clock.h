#pragma once

#include "core/platform/clock.h"

namespace twl {

// A clock that shows the moment it is given until it is set or moved on.
class FixedClock : public Clock {
public:
    explicit FixedClock(QDateTime moment) : moment_(std::move(moment)) {}
    QDateTime now() const override { return moment_; }
    void set(QDateTime moment) { moment_ = std::move(moment); }
    void advanceSecs(qint64 seconds) { moment_ = moment_.addSecs(seconds); }

private:
    QDateTime moment_;
};

} // namespace twl
