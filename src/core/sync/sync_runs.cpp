// The runs of the sync engine: full sync, pull only, push only, one module up
// or down, and the queuing of every local row.
//
// Every run makes its checks and its busy claim synchronously, before its
// first wait, so the busy flags alone keep runs from overlapping.

#include "core/sync/sync_service.h"

#include "core/platform/app_services.h"
#include "core/platform/clock.h"
#include "core/platform/connectivity.h"
#include "core/services/role_rules.h"

#include <QLoggingCategory>
#include <QPointer>

#include <algorithm>
#include <exception>

namespace twl::log {
namespace {
Q_LOGGING_CATEGORY(sync, "twl.sync", QtWarningMsg)
} // namespace
} // namespace twl::log

namespace twl {

using sync_detail::refusedMessage;
using sync_detail::unstoredMessage;

namespace {

const QString kNoConnection = QStringLiteral("No internet connection");

bool isTransferring(const ModuleStatus& status)
{
    return status.state == ModuleSyncState::uploading || status.state == ModuleSyncState::downloading;
}

ModuleStatus transferStatus(ModuleSyncState state)
{
    return ModuleStatus{state, std::nullopt, 0, std::nullopt};
}

ModuleStatus successStatus()
{
    return ModuleStatus{ModuleSyncState::success, std::nullopt, 0, AppServices::clock().now()};
}

ModuleStatus errorStatus(const QString& message)
{
    return ModuleStatus{ModuleSyncState::error, message, 0, std::nullopt};
}

using Unstored = QList<std::pair<SyncModule, QString>>;

bool isAbandonment(const std::exception_ptr& failure)
{
    if (!failure)
        return false;
    try {
        std::rethrow_exception(failure);
    } catch (const sync_detail::RunAbandoned&) {
        return true;
    } catch (...) {
        return false;
    }
}

// The run's error: what it left undone, in the order it happened (none when
// it did everything).
std::optional<QString> runError(const sync_detail::Shortfall& refused, const Unstored& unstored)
{
    QStringList problems;
    if (refused.count > 0)
        problems.append(refusedMessage(refused));
    for (const auto& [module, message] : unstored)
        problems.append(message);
    return problems.isEmpty() ? std::nullopt : std::optional<QString>(problems.join(QStringLiteral("; ")));
}

} // namespace

bool SyncService::isOnline() const
{
    const std::optional<ConnectionReport> report = AppServices::connectivity().current();
    return !report || !isOfflineReport(*report);
}

QList<SyncModule> SyncService::modulesForRole(const QString& role)
{
    // A role of the role table pulls the modules whose tables it reads; any
    // other text pulls them all (and the server answers what it may read).
    QList<SyncModule> modules;
    for (SyncModule module : kSyncModules) {
        const QStringList& tables = details(module).pullTables;
        if (!role_rules::roles().contains(role) || std::all_of(tables.begin(), tables.end(), [&](const QString& table) {
                return role_rules::mayRead(role, table);
            }))
            modules.append(module);
    }
    return modules;
}

void SyncService::abandonRuns()
{
    ++epoch_;
    bool changed = isSyncing_ || pushProgress_;
    isSyncing_ = false;
    pushProgress_.reset();
    for (auto& [module, status] : moduleStatuses_) {
        if (isTransferring(status)) {
            status = status.copyWith({.state = ModuleSyncState::idle});
            changed = true;
        }
    }
    if (changed)
        notifyChanged();
}

sync_detail::StillWanted SyncService::stillWanted(RunEpoch epoch)
{
    return [self = QPointer<SyncService>(this), epoch] { return self && self->epoch_ == epoch; };
}

bool SyncService::claimModule(const RunClaim& claim)
{
    const ModuleStatus current = statusOf(claim.module);
    if (isTransferring(current) || isSyncing_ || runsHeld())
        return false;
    if (!isOnline()) {
        setModuleStatus(claim.module, current.copyWith({.state = ModuleSyncState::error, .error = kNoConnection}));
        return false;
    }
    setModuleStatus(
        claim.module,
        transferStatus(claim.kind == RunKind::moduleUp ? ModuleSyncState::uploading : ModuleSyncState::downloading));
    return true;
}

bool SyncService::claimRun(const RunClaim& claim)
{
    if (claim.forModule())
        return claimModule(claim);
    if (anyBusy())
        return false;
    if (!isOnline()) {
        lastError_ = kNoConnection;
        notifyChanged();
        return false;
    }
    if (claim.kind != RunKind::pushOnly && claim.businessId.isEmpty()) {
        // A full sync says why it did not start; a pull starts nothing.
        if (claim.kind == RunKind::syncAll) {
            lastError_ = QStringLiteral("No business selected");
            notifyChanged();
        }
        return false;
    }
    isSyncing_ = true;
    lastError_.reset();
    notifyChanged();
    return true;
}

void SyncService::failRun(const RunClaim& claim, const RunState& state, const QString& message)
{
    if (claim.forModule()) {
        setModuleStatus(claim.module, errorStatus(message));
        return;
    }
    const char* what = claim.kind == RunKind::syncAll ? "Sync" : claim.kind == RunKind::pullOnly ? "Pull" : "Push";
    qCWarning(twl::log::sync).noquote() << QStringLiteral("✗ %1 failed:").arg(QLatin1String(what)) << message;
    lastError_ = message;
    if (state.pulling)
        moduleStatuses_.insert_or_assign(*state.pulling, errorStatus(message));
}

QCoro::Task<> SyncService::run(RunClaim claim, RunBody body)
{
    if (!claimRun(claim))
        co_return;
    QPointer<SyncService> self(this);
    RunState state{epoch_, std::nullopt};
    try {
        auto task = body(&state);
        co_await std::move(task);
    } catch (const sync_detail::RunAbandoned&) {
        co_return;
    } catch (...) {
        // The engine may be gone, or the run abandoned, while it waited.
        if (!self || self->epoch_ != state.epoch)
            co_return;
        failRun(claim, state, sync_detail::failureMessage(std::current_exception()));
    }
    // A module run has published its outcome with its status.
    if (!self || claim.forModule())
        co_return;
    isSyncing_ = false;
    notifyChanged();
}

QCoro::Task<SyncService::Shortfall> SyncService::push(QStringList tables, RunEpoch epoch)
{
    Rows rows = sync_queue::ownRows(tables);
    if (rows.isEmpty())
        co_return Shortfall{};
    // Only the push of the whole queue shows how far it has come.
    const bool showProgress = tables.isEmpty();
    if (showProgress) {
        pushProgress_ = PushProgress{0, int(rows.size())};
        notifyChanged();
    }
    const sync_detail::PushAnswered answered = [this, showProgress](int sent, int total) {
        // The answered rows have left the queue: the counts show it.
        recountQueue();
        if (showProgress)
            pushProgress_ = PushProgress{sent, total};
        notifyChanged();
    };
    QPointer<SyncService> self(this);
    try {
        auto pushing = sync_detail::pushRows(std::move(rows), stillWanted(epoch), answered);
        const Shortfall refused = co_await std::move(pushing);
        if (showProgress) {
            pushProgress_.reset();
            notifyChanged();
        }
        co_return refused;
    } catch (...) {
        if (self && showProgress)
            pushProgress_.reset();
        throw;
    }
}

QCoro::Task<SyncService::Shortfall> SyncService::pullModule(SyncModule module, QString businessId, bool forced,
                                                            RunEpoch epoch)
{
    const sync_detail::StillWanted wanted = stillWanted(epoch);
    Shortfall unstored;
    for (const QString& table : details(module).pullTables) {
        auto pulling = sync_detail::pullTable(table, businessId, forced, wanted);
        unstored.add(co_await std::move(pulling));
    }
    co_return unstored;
}

QCoro::Task<Unstored> SyncService::pullModules(RunState* state, QString businessId, QString role, bool forced)
{
    Unstored unstored;
    std::exception_ptr failure;
    try {
        for (SyncModule module : modulesForRole(role)) {
            state->pulling = module;
            setModuleStatus(module, transferStatus(ModuleSyncState::downloading));
            auto pulling = pullModule(module, businessId, forced, state->epoch);
            const Shortfall missed = co_await std::move(pulling);
            state->pulling.reset();
            if (missed.count > 0) {
                unstored.append({module, unstoredMessage(missed)});
                setModuleStatus(module, errorStatus(unstored.last().second));
            } else {
                setModuleStatus(module, successStatus());
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // The sale sums that a first pull paused are made again, also after a
    // failed pull; an abandoned run leaves them to the next open. The
    // writer's settings are set back either way.
    try {
        auto ending = sync_detail::endFirstPulls(businessId, !isAbandonment(failure));
        co_await std::move(ending);
    } catch (...) {
        if (!failure)
            throw;
    }
    if (failure)
        std::rethrow_exception(failure);
    co_return unstored;
}

QCoro::Task<> SyncService::syncAll(QString businessId, QString role, bool forceFull)
{
    return run({.kind = RunKind::syncAll, .businessId = businessId},
               [this, businessId, role, forceFull](RunState* state) -> QCoro::Task<> {
                   auto pushing = push({}, state->epoch);
                   const Shortfall refused = co_await std::move(pushing);
                   auto pulling = pullModules(state, businessId, role, forceFull);
                   const Unstored unstored = co_await std::move(pulling);
                   lastSyncTime_ = AppServices::clock().now();
                   // Refused changes are still queued, and changes made while
                   // the run waited were queued after its push: count what
                   // the queue holds (the modules keep their outcomes).
                   recountQueue();
                   lastError_ = runError(refused, unstored);
               });
}

QCoro::Task<> SyncService::pullOnly(QString businessId, QString role)
{
    return run({.kind = RunKind::pullOnly, .businessId = businessId},
               [this, businessId, role](RunState* state) -> QCoro::Task<> {
                   auto pulling = pullModules(state, businessId, role, true);
                   const Unstored unstored = co_await std::move(pulling);
                   lastSyncTime_ = AppServices::clock().now();
                   lastError_ = runError({}, unstored);
               });
}

QCoro::Task<> SyncService::pushOnly()
{
    return run({.kind = RunKind::pushOnly}, [this](RunState* state) -> QCoro::Task<> {
        qCInfo(twl::log::sync).noquote() << QStringLiteral("↑ Push only…");
        auto pushing = push({}, state->epoch);
        const Shortfall refused = co_await std::move(pushing);
        refreshPendingCounts();
        if (refused.count > 0)
            lastError_ = refusedMessage(refused);
    });
}

QCoro::Task<> SyncService::syncModuleUp(SyncModule module)
{
    return run({.kind = RunKind::moduleUp, .module = module}, [this, module](RunState* state) -> QCoro::Task<> {
        auto pushing = push(details(module).tables, state->epoch);
        const Shortfall refused = co_await std::move(pushing);
        if (refused.count > 0) {
            setModuleStatus(module,
                            ModuleStatus{ModuleSyncState::error, refusedMessage(refused), refused.count, std::nullopt});
        } else {
            setModuleStatus(module, successStatus());
            qCInfo(twl::log::sync).noquote() << QStringLiteral("↑ Module %1 push complete").arg(details(module).label);
        }
        // The total follows what is left in the queue.
        if (recountQueue())
            notifyChanged();
    });
}

QCoro::Task<> SyncService::syncModuleDown(QString businessId, SyncModule module)
{
    return run({.kind = RunKind::moduleDown, .module = module, .businessId = businessId},
               [this, businessId, module](RunState* state) -> QCoro::Task<> {
                   auto pulling = pullModule(module, businessId, true, state->epoch);
                   const Shortfall missed = co_await std::move(pulling);
                   if (missed.count > 0) {
                       setModuleStatus(module, errorStatus(unstoredMessage(missed)));
                   } else {
                       setModuleStatus(module, successStatus());
                       qCInfo(twl::log::sync).noquote()
                           << QStringLiteral("↓ Module %1 pull complete").arg(details(module).label);
                   }
               });
}

QCoro::Task<> SyncService::pushAllLocalData(QString businessId)
{
    // While a push runs, rows it has read are still in the queue; queuing
    // next to a run would make its outcome hard to tell apart.
    if (anyBusy()) {
        qCInfo(twl::log::sync).noquote() << QStringLiteral("pushAllLocalData: a sync is running, nothing queued");
        co_return;
    }
    qCInfo(twl::log::sync).noquote() << QStringLiteral("pushAllLocalData: scanning local DB...");
    int total = 0;
    try {
        sync_queue::queueAllLocal(businessId, total);
    } catch (...) {
        // The tables queued before the failure stay queued and counted.
        if (total > 0) {
            totalPending_ += total;
            notifyChanged();
        }
        throw;
    }
    qCInfo(twl::log::sync).noquote() << QStringLiteral("pushAllLocalData: %1 record(s) queued total").arg(total);
    if (total > 0) {
        totalPending_ += total;
        notifyChanged();
    }
}

} // namespace twl
