#pragma once

#include <QDateTime>
#include <QString>

namespace twl {

// The current moment (local time), and a steady clock beside it; tests set
// both and move them independently.
class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;

    // Milliseconds on a clock that moves forward at a steady rate whatever is
    // done to the wall clock (setting it, a time-zone change, a correction),
    // counting time asleep where the system can. Readings compare only
    // within one run of it (`steadyRun`).
    virtual qint64 steadyMs() const = 0;
    // Names the run of the steady clock: a new name each time the program
    // starts.
    virtual QString steadyRun() const = 0;
};

class SystemClock : public Clock {
public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
    qint64 steadyMs() const override;
    QString steadyRun() const override;
};

} // namespace twl
