#pragma once

// What this machine knows of the server's clock, learnt from the Date
// headers of the server's answers and carried forward by the steady clock
// (never by the wall clock, which its user may set at any time).
//
// Each answer gives one reading: the server's time less the steady clock's
// reading at the answer. Readings of one run of the steady clock agree with
// each other however the wall clock moves; the estimate is the one most of
// the last few answers agree on, and an answer that disagrees with them (a
// server or proxy whose clock is wrong for a while) does not move it. The
// readings are kept with this machine's preferences; those of an earlier run
// of the program are never used.

#include <QDateTime>
#include <QString>

#include <optional>

namespace twl::server_clock {

// Readings within this of each other agree (the header counts whole
// seconds, and an answer takes its time to arrive).
inline constexpr qint64 kAgreeMs = 5000;
// The answers remembered.
inline constexpr int kKeptAnswers = 8;

// Takes the server's time from an answer just received (a well-formed Date
// header, read as UTC).
void observe(const QDateTime& serverDate);

struct Estimate {
    // The server's time (ms since the epoch) less the steady clock's reading.
    qint64 serverLessSteadyMs = 0;
    // Most of the answers remembered agree with it, the latest one among
    // them (or there is just one).
    bool settled = false;
};
// The estimate from this run's answers; none before the first.
std::optional<Estimate> estimate();

// The server's time now by the estimate, in UTC; none without one.
std::optional<QDateTime> serverNow();

// The wall clock against the steady one now: wall-clock ms since the epoch
// less the steady reading. It changes only when the wall clock is set.
qint64 wallLessSteadyMs();

// The wall clock was set since the latest answer (it moved against the
// steady clock by more than readings may differ).
bool wallClockMoved();

// The estimate is fit to stamp a change made now: settled, and the wall
// clock not set since the latest answer.
bool isTrusted();

// How a queued change remembers the clocks when it was made.
struct Reading {
    QString run;            // the steady clock's run
    qint64 wallLessSteadyMs; // as wallLessSteadyMs() then
    std::optional<qint64> offsetMs; // server less wall clock then, when trusted
};
Reading readingNow();

// The offset (server less wall clock, ms) of a change made under `reading`:
// its own when it had one, else through the steady clock of this run, else
// (a change of an earlier run made before any answer) the offset now. None
// when nothing is known of the server's clock in this run.
std::optional<qint64> offsetFor(const Reading& reading);

} // namespace twl::server_clock
