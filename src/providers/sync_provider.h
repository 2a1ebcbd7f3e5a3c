#pragma once

#include "core/state/state.h"

#include <QDateTime>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <chrono>
#include <optional>

namespace twl {

class SyncService;

// The coarse outcome of the runs that SyncNotifier starts.
enum class SyncStatus { idle, syncing, error, success };

// Runs a full sync of the signed-in user's current business every interval
// (300 seconds) while its timer runs, and on demand, and holds the outcome.
// The timer runs from sign-in to sign-out (followSignInWithSyncTimer); the
// first automatic run comes one interval after it starts.
class SyncNotifier : public StateHolder<SyncStatus> {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kDefaultInterval{300'000};

    explicit SyncNotifier(SyncService& engine, std::chrono::milliseconds interval = kDefaultInterval,
                          QObject* parent = nullptr);

    // Without a session, or while the engine is busy, does nothing.
    // Otherwise: syncing, then a full sync (not forced) for the session's
    // business and role, then success or error after the engine's
    // `lastError`. Completes when the run has ended; never throws.
    QCoro::Task<> syncNow();

    // Starts the timer unless it runs: the first run comes one interval
    // later.
    void startTimer();
    // Stops the timer; no run starts afterwards.
    void dispose();
    bool isTimerActive() const { return timer_.isActive(); }
    std::chrono::milliseconds interval() const { return timer_.intervalAsDuration(); }

private:
    // A state set to the value it holds already notifies nobody.
    void setStatus(SyncStatus status);
    QCoro::Task<> tick();

    SyncService& engine_;
    QTimer timer_;
};

// The application-wide SyncNotifier (on the one engine), created on first
// read. Reading it starts no timer.
SyncNotifier& syncProvider();

// From now on the shared notifier's timer runs while a session is signed in:
// it starts at sign-in (and for a restored session) and stops at sign-out;
// a change of business keeps it going. The auth holder installs it when it
// is made.
void followSignInWithSyncTimer();

// The engine's `lastSyncTime`, read again whenever the SyncStatus changes.
StateHolder<std::optional<QDateTime>>& lastSyncProvider();

// The one sync engine, whose `changed()` its watchers follow (the sync
// screen and the sync indicator).
SyncService& syncStatusProvider();

// Tests: the interval of the next SyncNotifier that syncProvider creates.
void setSyncProviderInterval(std::chrono::milliseconds interval);
// Disposes of the holders; the next read creates them anew (tests only).
void resetSyncProviders();

} // namespace twl
