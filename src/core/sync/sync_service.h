#pragma once

#include "core/database/row.h"
#include "core/state/state.h"
#include "core/sync/sync_module.h"

#include <QDateTime>
#include <QString>

#include <map>
#include <optional>
#include <utility>

namespace twl {

// The sync engine: the queue of local changes meant for the server, the
// status of each synchronised module and the engine-wide fields that the sync
// screen and the sync indicator read. It changes its own fields and then
// emits `changed()`; watchers read the fields again.
//
// Everything runs on the UI thread. The queue lives in the local table
// `sync_queue`; counts and statuses live in memory only and start at idle / 0
// with every start of the program, until `refreshPendingCounts` runs.
//
// The push and pull runs are members of this class too, defined beside the
// protocol code; they move the fields below through `_setModuleStatus` and the
// protected setters.
class SyncService : public Notifier {
    Q_OBJECT
public:
    // The one engine of the process, created on first use.
    static SyncService& instance();

    // A separate engine with its own in-memory status (tests); it shares the
    // one local database.
    explicit SyncService(QObject* parent = nullptr);

    // Records one change for the server: a `sync_queue` row with the table,
    // the changed row's id, the operation ("INSERT", "UPDATE" or "DELETE") and
    // the payload as JSON text. Raises `totalPending` and the pending count of
    // the table's module (clearing that module's error text), then notifies.
    // Never throws: a failure loses this one change for the server and leaves
    // the counts as they were. It writes directly on the database and does not
    // raise the change counter. Call it after your transaction has committed;
    // a call while a LocalDb transaction is open queues nothing, since the row
    // would otherwise share the fate of a transaction that may still roll back.
    void enqueue(const QString& table, const QString& recordId, const QString& operation,
                 const Row& payload);

    // Recounts the queue per module and sets `totalPending` to the sum of the
    // module counts (rows of tables of no module are not counted). Keeps each
    // module's state and last sync time and clears its error text. Never throws;
    // on a failure the modules recounted so far keep their new counts and
    // `totalPending` stays as it was.
    void refreshPendingCounts();

    // The current status of a module (every module has one).
    const ModuleStatus& statusOf(SyncModule module) const;
    const std::map<SyncModule, ModuleStatus>& moduleStatuses() const { return moduleStatuses_; }

    // True while a full, pull-only or push-only run is under way, or any
    // module is uploading or downloading.
    bool anyBusy() const;

    bool isSyncing() const { return isSyncing_; }
    const std::optional<QString>& lastError() const { return lastError_; }
    const std::optional<QDateTime>& lastSyncTime() const { return lastSyncTime_; }
    int totalPending() const { return totalPending_; }

protected:
    // Stores the status for the module and notifies.
    void _setModuleStatus(SyncModule module, const ModuleStatus& status);

    // Field setters for the runs; they do not notify, so a run can change
    // several fields and notify once.
    void setSyncing(bool syncing) { isSyncing_ = syncing; }
    void setLastError(std::optional<QString> error) { lastError_ = std::move(error); }
    void setLastSyncTime(std::optional<QDateTime> time) { lastSyncTime_ = std::move(time); }
    void setTotalPending(int count) { totalPending_ = count; }

private:
    std::map<SyncModule, ModuleStatus> moduleStatuses_;
    bool isSyncing_ = false;
    std::optional<QString> lastError_;
    std::optional<QDateTime> lastSyncTime_;
    int totalPending_ = 0;
};

} // namespace twl
