/*
 * Keeps the application-wide sync notifier and its last-sync-time holder in one lazily filled set
 * of holders, together with hooks on the session holder. SyncNotifier runs syncNow on each timer
 * tick and moves its status from syncing to success or error according to the engine's lastError.
 * ensureSignOutGuard and followSignInWithSyncTimer each hook a given session holder once. The
 * timer then follows sign-in, and a sign-out abandons the engine's runs. resetSyncProviders stops
 * the timer and drops the holders, so the next read rebuilds them.
 */
#include "providers/sync_provider.h"

#include "core/state/business_rows.h"
#include "core/sync/sync_service.h"
#include "providers/auth_provider.h"

#include <QDebug>
#include <QLoggingCategory>
#include <QPointer>

#include <memory>

namespace twl::log {
namespace {
Q_LOGGING_CATEGORY(sync, "twl.sync", QtWarningMsg)
} // namespace
} // namespace twl::log

namespace twl {

SyncNotifier::SyncNotifier(SyncService& engine, std::chrono::milliseconds interval, QObject* parent)
    : StateHolder<SyncStatus>(SyncStatus::idle, parent), engine_(engine)
{
    timer_.setInterval(interval);
    connect(&timer_, &QTimer::timeout, this, [this] { tick(); });
}

void SyncNotifier::startTimer()
{
    if (!timer_.isActive())
        timer_.start();
}

void SyncNotifier::setStatus(SyncStatus status)
{
    if (status != value())
        set(status);
}

QCoro::Task<> SyncNotifier::syncNow()
{
    const std::optional<UserSession> session = sessionProvider().value();
    if (!session || engine_.anyBusy())
        co_return;
    // The guard notices when the notifier is destroyed during the await, for example by
    // resetSyncProviders, so no status is then set on a dead object.
    QPointer<SyncNotifier> self(this);
    setStatus(SyncStatus::syncing);
    co_await engine_.syncAll(session->businessId.value_or(QString()), session->role);
    if (!self)
        co_return;
    setStatus(engine_.lastError() ? SyncStatus::error : SyncStatus::success);
}

QCoro::Task<> SyncNotifier::tick()
{
    try {
        co_await syncNow();
    } catch (...) {
        // syncAll keeps its failures in lastError; nothing else can throw.
        qCWarning(twl::log::sync).noquote()
            << QStringLiteral("periodic sync:") << describeException(std::current_exception());
    }
}

void SyncNotifier::dispose()
{
    timer_.stop();
}

namespace {

struct Holders {
    std::chrono::milliseconds interval = SyncNotifier::kDefaultInterval;
    std::unique_ptr<SyncNotifier> sync;
    std::unique_ptr<StateHolder<std::optional<QDateTime>>> lastSync;
    QPointer<QObject> guardedSession; // the session holder the sign-out guard follows
    QPointer<QObject> timedSession;   // the session holder the timer follows
};

Holders& holders()
{
    static Holders h;
    return h;
}

// A sign-out ends what the engine's runs still write: they belonged to the
// user who has gone.
void ensureSignOutGuard()
{
    auto& session = sessionProvider();
    // The check compares against the current holder's address. A session holder recreated by
    // resetAuthProviders therefore gets its own hook, while repeated calls on the same holder add
    // none.
    if (holders().guardedSession == &session)
        return;
    holders().guardedSession = &session;
    QObject::connect(&session, &Notifier::changed, &session, [&session] {
        if (!session.value())
            SyncService::instance().abandonRuns();
    });
}

} // namespace

void followSignInWithSyncTimer()
{
    auto& session = sessionProvider();
    if (holders().timedSession == &session)
        return;
    holders().timedSession = &session;
    auto follow = [&session] {
        // A change that keeps a session, such as a business switch, calls startTimer again, which
        // ignores a running timer. A sign-out only stops an existing notifier and never creates
        // one.
        if (session.value())
            syncProvider().startTimer();
        else if (holders().sync)
            holders().sync->dispose();
    };
    QObject::connect(&session, &Notifier::changed, &session, follow);
    follow();
}

SyncNotifier& syncProvider()
{
    ensureSignOutGuard();
    auto& sync = holders().sync;
    if (!sync) {
        sync = std::make_unique<SyncNotifier>(SyncService::instance(), holders().interval);
        onResetAll("sync", &resetSyncProviders);
        // The follower's own first call may have run before this notifier existed, so a notifier
        // made later while signed in starts its timer here.
        if (holders().timedSession && sessionProvider().value())
            sync->startTimer();
    }
    return *sync;
}

StateHolder<std::optional<QDateTime>>& lastSyncProvider()
{
    auto& lastSync = holders().lastSync;
    if (!lastSync) {
        SyncNotifier& sync = syncProvider();
        lastSync = std::make_unique<StateHolder<std::optional<QDateTime>>>(SyncService::instance().lastSyncTime());
        auto* holder = lastSync.get();
        // Each status change reads lastSyncTime again. Because the holder is the connection's
        // context, the connection ends when the holder is dropped.
        QObject::connect(&sync, &Notifier::changed, holder,
                         [holder] { holder->set(SyncService::instance().lastSyncTime()); });
    }
    return *lastSync;
}

SyncService& syncStatusProvider()
{
    ensureSignOutGuard();
    return SyncService::instance();
}

void setSyncProviderInterval(std::chrono::milliseconds interval)
{
    holders().interval = interval;
    onResetAll("sync", &resetSyncProviders);
}

void resetSyncProviders()
{
    Holders& h = holders();
    if (h.sync)
        h.sync->dispose();
    h.lastSync.reset();
    h.sync.reset();
    // The interval goes back to the default, so an interval set for one test does not carry into
    // the next notifier.
    h.interval = SyncNotifier::kDefaultInterval;
}

} // namespace twl
