#include "core/sync/sync_service.h"

#include "core/database/local_db.h"
#include "core/logging/log_categories.h"
#include "core/network/api_client.h"
#include "core/sync/sync_internal.h"
#include "core/sync/sync_payload.h"
#include "core/utils/formatters.h"

#include <QDebug>
#include <QHash>
#include <QTimer>

#include <sqlite3.h>

#include <exception>
#include <stdexcept>

namespace twl {

SyncService& SyncService::instance()
{
    static SyncService* service = new SyncService(); // lives for the process
    return *service;
}

SyncService::SyncService(QObject* parent) : Notifier(parent)
{
    for (SyncModule module : kSyncModules)
        moduleStatuses_.emplace(module, ModuleStatus{});
}

namespace {

std::optional<QueueAuthor>& author()
{
    static std::optional<QueueAuthor> current;
    return current;
}

} // namespace

void SyncService::setCurrentAuthor(std::optional<QueueAuthor> next)
{
    author() = std::move(next);
}

const std::optional<QueueAuthor>& SyncService::currentAuthor()
{
    return author();
}

Row sync_detail::queueRowFor(const QString& table, const QString& recordId, const QString& operation,
                             const QString& json, const QString& createdAt)
{
    const std::optional<QueueAuthor>& by = author();
    const std::optional<qint64> offset = ApiClient::instance().serverClockOffsetMs();
    return Row{{QStringLiteral("table_name"), table},
               {QStringLiteral("record_id"), recordId},
               {QStringLiteral("operation"), operation},
               {QStringLiteral("payload"), json},
               {QStringLiteral("attempts"), 0},
               {QStringLiteral("created_at"), createdAt},
               {QStringLiteral("user_id"), by ? QVariant(by->userId) : QVariant()},
               {QStringLiteral("user_role"), by ? QVariant(by->role) : QVariant()},
               {QStringLiteral("clock_offset_ms"), offset ? QVariant(*offset) : QVariant()}};
}

namespace {

// Writes one queue row; throws when it cannot (a payload value with no JSON
// form, or the database refuses the row).
void writeQueueRow(SqlDb& db, const QString& table, const QString& recordId, const QString& operation,
                   const Row& payload)
{
    const std::optional<QString> json = encodeSyncPayload(payload);
    if (!json) {
        qCWarning(twl::log::sync).noquote() << "Not queued, payload has no JSON form:" << table << recordId;
        throw std::invalid_argument(
            QStringLiteral("The change to %1 %2 could not be queued for the server: a value has no JSON form.")
                .arg(table, recordId)
                .toStdString());
    }
    try {
        db.insertNew(QStringLiteral("sync_queue"),
                     sync_detail::queueRowFor(table, recordId, operation, *json, nowTimestamp()));
    } catch (const DbError& error) {
        qCWarning(twl::log::sync).noquote() << "Enqueue failed:" << table << recordId << error.message();
        throw;
    }
}

} // namespace

void SyncService::enqueue(const QString& table, const QString& recordId, const QString& operation, const Row& payload)
{
    LocalDb& local = LocalDb::instance();
    if (local.inTransaction()) {
        throw DbError(
            SQLITE_MISUSE,
            QStringLiteral("a change queued on its own while a transaction runs: %1 %2").arg(table, recordId));
    }
    writeQueueRow(local.db(), table, recordId, operation, payload);
    noteEnqueued(table);
}

void SyncService::enqueueInTransaction(SqlDb& tx, const QString& table, const QString& recordId,
                                       const QString& operation, const Row& payload)
{
    writeQueueRow(tx, table, recordId, operation, payload);
}

void SyncService::noteEnqueued(const QString& table)
{
    ++totalPending_;
    if (const std::optional<SyncModule> module = moduleOfTable(table)) {
        ModuleStatus& status = moduleStatuses_.at(*module);
        status = status.copyWith({.pendingUploads = status.pendingUploads + 1});
    }
    notifyChanged();
    // The raise answers at once; the queue itself settles the figure (rows
    // queued or sent while a run was under way, by another engine, ...).
    if (!recountScheduled_) {
        recountScheduled_ = true;
        QTimer::singleShot(0, this, [this] {
            recountScheduled_ = false;
            if (recountQueue())
                notifyChanged();
        });
    }
}

bool SyncService::recountQueue()
{
    std::map<SyncModule, int> counts;
    int total = 0;
    try {
        QHash<QString, int> perTable;
        const Rows rows = LocalDb::instance().db().query(
            QStringLiteral("SELECT table_name, COUNT(*) AS c FROM sync_queue GROUP BY table_name"));
        for (const Row& row : rows) {
            const int count = row.value(QStringLiteral("c")).toInt();
            perTable.insert(row.text(QStringLiteral("table_name")), count);
            total += count;
        }
        for (SyncModule module : kSyncModules) {
            int count = 0;
            for (const QString& table : details(module).tables)
                count += perTable.value(table);
            counts[module] = count;
        }
    } catch (const std::exception& error) {
        qCWarning(twl::log::sync).noquote() << "Recount failed:" << error.what();
        return false;
    } catch (...) {
        qCWarning(twl::log::sync).noquote() << "Recount failed";
        return false;
    }
    for (const auto& [module, count] : counts)
        moduleStatuses_.at(module).pendingUploads = count;
    // Every queued row counts, also those of tables of no module ("users").
    totalPending_ = total;
    return true;
}

void SyncService::refreshPendingCounts()
{
    if (recountQueue()) {
        for (auto& [module, status] : moduleStatuses_)
            status.error.reset();
    }
    notifyChanged();
}

Rows SyncService::waitingForOthers()
{
    const std::optional<QueueAuthor>& by = author();
    return LocalDb::instance().db().query(
        QStringLiteral("SELECT q.user_id, MAX(q.user_role) AS user_role, COUNT(*) AS count, "
                       "  COALESCE((SELECT username FROM offline_users o WHERE o.id = q.user_id), "
                       "           (SELECT username FROM users u WHERE u.id = q.user_id), q.user_id) AS username "
                       "FROM sync_queue q WHERE q.user_id IS NOT NULL AND q.user_id <> ? "
                       "GROUP BY q.user_id ORDER BY count DESC, username"),
        {by ? by->userId : QString()});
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
    if (holds_++ == 0)
        notifyChanged();
    return RunHold(this);
}

SyncService::RunHold::~RunHold()
{
    if (engine_ && --engine_->holds_ == 0)
        engine_->notifyChanged();
}

void SyncService::_setModuleStatus(SyncModule module, const ModuleStatus& status)
{
    moduleStatuses_.insert_or_assign(module, status);
    notifyChanged();
}

} // namespace twl
