/*
 * Holds the engine's bookkeeping outside the runs: the single process-wide instance, queue writes
 * through sync_queue, the pending counts, the settling of other authors' changes, the busy test
 * and the run holds. Each queued row raises the counts at once, and a recount from the queue table
 * follows on the next event-loop turn. Each settling action is refused while the engine is busy,
 * then recounts the queue. Fields are changed first and `notifyChanged` follows, so watchers
 * always read settled values.
 */
#include "core/sync/sync_service.h"

#include "core/database/local_db.h"

#include <QLoggingCategory>
#include <QTimer>

#include <sqlite3.h>

#include <exception>
#include <stdexcept>

namespace twl::log {
namespace {
Q_LOGGING_CATEGORY(sync, "twl.sync", QtWarningMsg)
} // namespace
} // namespace twl::log

namespace twl {

SyncService& SyncService::instance()
{
    static SyncService* service = new SyncService(); // lives for the process
    return *service;
}

SyncService::SyncService(QObject* parent) : Notifier(parent)
{
    // Every module gets a default status here, so the `.at()` lookups in statusOf, noteEnqueued
    // and recountQueue find an entry for each module of kSyncModules.
    for (SyncModule module : kSyncModules)
        moduleStatuses_.emplace(module, ModuleStatus{});
}

void SyncService::setCurrentAuthor(std::optional<QueueAuthor> next)
{
    sync_queue::setAuthor(std::move(next));
}

const std::optional<QueueAuthor>& SyncService::currentAuthor()
{
    return sync_queue::author();
}

void SyncService::enqueue(const QString& table, const QString& recordId, const QString& operation, const Row& payload)
{
    LocalDb& local = LocalDb::instance();
    // Throws SQLITE_MISUSE before anything is written, so the queue and the counts stay as they
    // were; a row that belongs to a transaction goes through enqueueInTransaction instead.
    if (local.inTransaction()) {
        throw DbError(
            SQLITE_MISUSE,
            QStringLiteral("a change queued on its own while a transaction runs: %1 %2").arg(table, recordId));
    }
    sync_queue::write(local.db(), table, recordId, operation, payload);
    // The counts are raised only after the write has succeeded; a throwing write skips this.
    noteEnqueued(table);
}

void SyncService::enqueueInTransaction(SqlDb& tx, const QString& table, const QString& recordId,
                                       const QString& operation, const Row& payload, QueuedBy by)
{
    sync_queue::write(tx, table, recordId, operation, payload, by);
}

void SyncService::noteEnqueued(const QString& table)
{
    ++totalPending_;
    // A table of no module, such as "users", raises the total only.
    if (const std::optional<SyncModule> module = moduleOfTable(table)) {
        ModuleStatus& status = moduleStatuses_.at(*module);
        status = status.copyWith({.pendingUploads = status.pendingUploads + 1});
    }
    notifyChanged();
    // The raise answers at once; the queue itself settles the figure (rows
    // queued or sent while a run was under way, by another engine, ...).
    if (!recountScheduled_) {
        // The flag folds a burst into one recount: ten rows noted in one handler raise the counts
        // ten times but schedule a single count.
        recountScheduled_ = true;
        QTimer::singleShot(0, this, [this] {
            recountScheduled_ = false;
            const bool counted = recountQueue();
            // A failed count still notifies, so watchers see the new queueError_.
            if (counted || queueError_)
                notifyChanged();
        });
    }
}

bool SyncService::recountQueue()
{
    sync_queue::Counts counts;
    try {
        counts = sync_queue::count();
    } catch (const std::exception& error) {
        qCWarning(twl::log::sync).noquote() << "Recount failed:" << error.what();
        queueError_ = QString::fromUtf8(error.what());
        // This returns before any count is touched, so the last figures stay; queueError_ marks
        // them as unknown rather than 0.
        return false;
    } catch (...) {
        qCWarning(twl::log::sync).noquote() << "Recount failed";
        queueError_ = QStringLiteral("The queue of changes could not be read.");
        return false;
    }
    queueError_.reset();
    for (const auto& [module, count] : counts.perModule)
        moduleStatuses_.at(module).pendingUploads = count;
    // Every queued row counts, also those of tables of no module ("users").
    totalPending_ = counts.total;
    return true;
}

void SyncService::refreshPendingCounts()
{
    // Error texts are cleared only when the count succeeded; the notification goes out either way.
    if (recountQueue()) {
        for (auto& [module, status] : moduleStatuses_)
            status.error.reset();
    }
    notifyChanged();
}

Rows SyncService::waitingForOthers()
{
    return sync_queue::waitingForOthers();
}

Rows SyncService::changesOf(const QString& authorId)
{
    return sync_queue::changesOf(authorId);
}

namespace {

void requireIdle(const SyncService& engine)
{
    // Each settling action calls this before it touches the queue, so the rows a running push has
    // read are not taken over or discarded under it.
    if (engine.anyBusy())
        throw std::runtime_error("A sync is running. Try again when it has finished.");
}

} // namespace

int SyncService::takeOverChangesOf(const QString& authorId, const QueueSettler& by)
{
    requireIdle(*this);
    const int taken = sync_queue::takeOverChangesOf(authorId, by);
    refreshPendingCounts();
    return taken;
}

int SyncService::discardChangesOf(const QString& authorId, const QueueSettler& by)
{
    requireIdle(*this);
    const int discarded = sync_queue::discardChangesOf(authorId, by);
    refreshPendingCounts();
    return discarded;
}

bool SyncService::discardRefused(qint64 queueId, const QueueSettler& by)
{
    requireIdle(*this);
    const bool discarded = sync_queue::discardRefused(queueId, by);
    refreshPendingCounts();
    return discarded;
}

Rows SyncService::refusedChanges(int limit)
{
    return sync_queue::refused(limit);
}

int SyncService::refusedCount()
{
    return sync_queue::refusedCount();
}

const ModuleStatus& SyncService::statusOf(SyncModule module) const
{
    return moduleStatuses_.at(module);
}

bool SyncService::anyBusy() const
{
    if (isSyncing_ || holds_ > 0)
        return true;
    for (const auto& [module, status] : moduleStatuses_) {
        if (status.state == ModuleSyncState::uploading || status.state == ModuleSyncState::downloading)
            return true;
    }
    return false;
}

SyncService::RunHold SyncService::holdRuns()
{
    // The post-increment notifies only when the count goes from 0 to 1; nested holds stay silent.
    if (holds_++ == 0)
        notifyChanged();
    return RunHold(this);
}

SyncService::RunHold::~RunHold()
{
    // engine_ is a QPointer, so a hold that outlives its engine finds null and does nothing.
    if (engine_ && --engine_->holds_ == 0)
        engine_->notifyChanged();
}

void SyncService::setModuleStatus(SyncModule module, const ModuleStatus& status)
{
    moduleStatuses_.insert_or_assign(module, status);
    // Each status change notifies at once, so a multi-module pull notifies at every module step.
    notifyChanged();
}

} // namespace twl
