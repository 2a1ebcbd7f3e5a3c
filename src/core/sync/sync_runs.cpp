// The runs of the sync engine: full sync, pull only, push only, one module up
// or down, and the queuing of every local row.
//
// Every run makes its checks and its busy claim synchronously, before its
// first wait, so the busy flags alone keep runs from overlapping.

#include "core/sync/sync_service.h"

#include "core/database/local_db.h"
#include "core/logging/log_categories.h"
#include "core/platform/app_services.h"
#include "core/platform/clock.h"
#include "core/platform/connectivity.h"
#include "core/services/role_rules.h"
#include "core/sync/sync_internal.h"
#include "core/sync/sync_payload.h"
#include "core/utils/formatters.h"

#include <QDebug>
#include <QPointer>
#include <QSet>

#include <algorithm>

namespace twl {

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

// The tables of pushAllLocalData, parents first; line tables are read
// through their parent.
struct LocalTable {
    QString table;
    QString parent;    // empty for tables with their own business_id
    QString parentKey; // the line's column that holds the parent's id
};

const QList<LocalTable>& localTables()
{
    static const QList<LocalTable> list = {
        {QStringLiteral("products"), {}, {}},
        {QStringLiteral("product_units"), {}, {}},
        {QStringLiteral("customers"), {}, {}},
        {QStringLiteral("suppliers"), {}, {}},
        {QStringLiteral("purchases"), {}, {}},
        {QStringLiteral("batches"), {}, {}},
        {QStringLiteral("purchase_items"), QStringLiteral("purchases"), QStringLiteral("purchase_id")},
        {QStringLiteral("sales"), {}, {}},
        {QStringLiteral("sale_items"), QStringLiteral("sales"), QStringLiteral("sale_id")},
        {QStringLiteral("customer_payments"), {}, {}},
        {QStringLiteral("supplier_payments"), {}, {}},
    };
    return list;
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

QString SyncService::_parseError(std::exception_ptr failure)
{
    const QString text = describeException(failure);
    if (text.contains(QStringLiteral("401")))
        return QStringLiteral("Session expired");
    if (text.contains(QStringLiteral("403")))
        return QStringLiteral("Access denied");
    if (text.contains(QStringLiteral("500")))
        return QStringLiteral("Server error");
    if (text.contains(QStringLiteral("SocketException")) || text.contains(QStringLiteral("Connection")))
        return QStringLiteral("No connection to server");
    return QString(text).remove(QStringLiteral("Exception: "));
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

QCoro::Task<SyncService::Shortfall> SyncService::_pullModule(SyncModule module, QString businessId, bool forced,
                                                             RunEpoch epoch)
{
    Shortfall unstored;
    for (const QString& table : details(module).pullTables)
        unstored.add(co_await _pullTable(table, businessId, forced, epoch));
    co_return unstored;
}

namespace {

// The run's error: what it left undone, in the order it happened.
std::optional<QString> joinedProblems(const QStringList& problems)
{
    return problems.isEmpty() ? std::nullopt : std::optional<QString>(problems.join(QStringLiteral("; ")));
}

} // namespace

bool SyncService::_claimRun(const RunClaim& claim)
{
    if (claim.forModule()) {
        const ModuleStatus current = statusOf(claim.module);
        if (isTransferring(current) || isSyncing_ || runsHeld())
            return false;
        if (!isOnline()) {
            _setModuleStatus(claim.module, current.copyWith({.state = ModuleSyncState::error, .error = kNoConnection}));
            return false;
        }
        _setModuleStatus(claim.module,
                         transferStatus(claim.kind == RunKind::moduleUp ? ModuleSyncState::uploading
                                                                        : ModuleSyncState::downloading));
        return true;
    }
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

void SyncService::_failRun(const RunClaim& claim, const RunState& state, const QString& message)
{
    if (claim.forModule()) {
        _setModuleStatus(claim.module, errorStatus(message));
        return;
    }
    const char* what = claim.kind == RunKind::syncAll ? "Sync" : claim.kind == RunKind::pullOnly ? "Pull" : "Push";
    qCWarning(twl::log::sync).noquote() << QStringLiteral("✗ %1 failed:").arg(QLatin1String(what)) << message;
    lastError_ = message;
    if (state.pulling)
        moduleStatuses_.insert_or_assign(*state.pulling, errorStatus(message));
}

QCoro::Task<> SyncService::_run(RunClaim claim, RunBody body)
{
    if (!_claimRun(claim))
        co_return;
    QPointer<SyncService> self(this);
    RunState state{epoch_, std::nullopt};
    try {
        co_await body(&state);
    } catch (const RunAbandoned&) {
        co_return;
    } catch (...) {
        // The engine may be gone, or the run abandoned, while it waited.
        if (!self || self->epoch_ != state.epoch)
            co_return;
        _failRun(claim, state, _parseError(std::current_exception()));
    }
    // A module run has published its outcome with its status.
    if (!self || claim.forModule())
        co_return;
    isSyncing_ = false;
    notifyChanged();
}

QCoro::Task<QList<std::pair<SyncModule, QString>>> SyncService::_pullModules(RunState* state, QString businessId,
                                                                             QString role, bool forced)
{
    QList<std::pair<SyncModule, QString>> unstored;
    for (SyncModule module : modulesForRole(role)) {
        state->pulling = module;
        _setModuleStatus(module, transferStatus(ModuleSyncState::downloading));
        const Shortfall missed = co_await _pullModule(module, businessId, forced, state->epoch);
        state->pulling.reset();
        if (missed.count > 0) {
            unstored.append({module, unstoredMessage(missed)});
            _setModuleStatus(module, errorStatus(unstored.last().second));
        } else {
            _setModuleStatus(module, successStatus());
        }
    }
    co_return unstored;
}

QCoro::Task<> SyncService::syncAll(QString businessId, QString role, bool forceFull)
{
    return _run({.kind = RunKind::syncAll, .businessId = businessId},
                [this, businessId, role, forceFull](RunState* state) -> QCoro::Task<> {
                    const Shortfall refused = co_await _pushQueue(state->epoch);
                    const QList<std::pair<SyncModule, QString>> unstored =
                        co_await _pullModules(state, businessId, role, forceFull);
                    lastSyncTime_ = AppServices::clock().now();
                    QStringList problems;
                    // Refused changes are still queued, and changes made while
                    // the run waited were queued after its push: count what
                    // the queue holds (the modules keep their outcomes).
                    recountQueue();
                    if (refused.count > 0)
                        problems.append(refusedMessage(refused));
                    for (const auto& [module, message] : unstored)
                        problems.append(message);
                    lastError_ = joinedProblems(problems);
                });
}

QCoro::Task<> SyncService::pullOnly(QString businessId, QString role)
{
    return _run({.kind = RunKind::pullOnly, .businessId = businessId},
                [this, businessId, role](RunState* state) -> QCoro::Task<> {
                    const QList<std::pair<SyncModule, QString>> unstored =
                        co_await _pullModules(state, businessId, role, true);
                    QStringList problems;
                    for (const auto& [module, message] : unstored)
                        problems.append(message);
                    lastSyncTime_ = AppServices::clock().now();
                    lastError_ = joinedProblems(problems);
                });
}

QCoro::Task<> SyncService::pushOnly()
{
    return _run({.kind = RunKind::pushOnly}, [this](RunState* state) -> QCoro::Task<> {
        qCInfo(twl::log::sync).noquote() << QStringLiteral("↑ Push only…");
        const Shortfall refused = co_await _pushQueue(state->epoch);
        refreshPendingCounts();
        if (refused.count > 0)
            lastError_ = refusedMessage(refused);
    });
}

QCoro::Task<> SyncService::syncModuleUp(SyncModule module)
{
    return _run({.kind = RunKind::moduleUp, .module = module}, [this, module](RunState* state) -> QCoro::Task<> {
        const Shortfall refused = co_await _pushQueueForTables(details(module).tables, state->epoch);
        if (refused.count > 0) {
            _setModuleStatus(
                module, ModuleStatus{ModuleSyncState::error, refusedMessage(refused), refused.count, std::nullopt});
        } else {
            _setModuleStatus(module, successStatus());
            qCInfo(twl::log::sync).noquote() << QStringLiteral("↑ Module %1 push complete").arg(details(module).label);
        }
        // The total follows what is left in the queue.
        if (recountQueue())
            notifyChanged();
    });
}

QCoro::Task<> SyncService::syncModuleDown(QString businessId, SyncModule module)
{
    return _run({.kind = RunKind::moduleDown, .module = module, .businessId = businessId},
                [this, businessId, module](RunState* state) -> QCoro::Task<> {
                    const Shortfall missed = co_await _pullModule(module, businessId, true, state->epoch);
                    if (missed.count > 0) {
                        _setModuleStatus(module, errorStatus(unstoredMessage(missed)));
                    } else {
                        _setModuleStatus(module, successStatus());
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
        for (const LocalTable& local : localTables()) {
            LocalDb::QuietTransaction tx;
            SqlDb& db = tx.db();
            QSet<QString> held;
            for (const Row& row :
                 db.query(QStringLiteral("SELECT record_id FROM sync_queue WHERE table_name=?"), {local.table}))
                held.insert(row.text(QStringLiteral("record_id")));

            // Table and column names come from the fixed list above.
            const QString sql = local.parent.isEmpty()
                ? QStringLiteral("SELECT * FROM %1 WHERE business_id=? AND is_deleted=0").arg(local.table)
                : QStringLiteral("SELECT t.* FROM %1 t JOIN %2 p ON t.%3 = p.id "
                                 "WHERE p.business_id=? AND t.is_deleted=0 AND p.is_deleted=0")
                      .arg(local.table, local.parent, local.parentKey);
            const QString createdAt = nowTimestamp();
            int queued = 0;
            for (Row row : db.query(sql, {businessId})) {
                const QString id = row.text(QStringLiteral("id"));
                if (id.isEmpty() || held.contains(id))
                    continue;
                row.remove(QStringLiteral("is_synced"));
                row.remove(QStringLiteral("last_synced_at"));
                const std::optional<QString> json = encodeSyncPayload(row);
                if (!json) {
                    qCWarning(twl::log::sync).noquote()
                        << QStringLiteral("pushAllLocalData: no JSON form, skipped:") << local.table << id;
                    continue;
                }
                db.insertNew(QStringLiteral("sync_queue"),
                             sync_detail::queueRowFor(local.table, id, QStringLiteral("INSERT"), *json, createdAt));
                held.insert(id);
                ++queued;
            }
            tx.commit();
            if (queued > 0) {
                qCInfo(twl::log::sync).noquote()
                    << QStringLiteral("pushAllLocalData: queued %1 %2 record(s)").arg(queued).arg(local.table);
            }
            total += queued;
        }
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
