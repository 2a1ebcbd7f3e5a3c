#pragma once

#include "core/database/row.h"
#include "core/state/state.h"
#include "core/sync/sync_internal.h"
#include "core/sync/sync_module.h"
#include "core/sync/sync_pull.h"
#include "core/sync/sync_push.h"
#include "core/sync/sync_queue.h"

#include <QDateTime>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <functional>
#include <map>
#include <optional>
#include <utility>

namespace twl {

class SqlDb;

// The sync engine: the queue of local changes meant for the server, the
// status of each synchronised module and the engine-wide fields that the sync
// screen and the sync indicator read. It changes its own fields and then
// emits `changed()`; watchers read the fields again.
//
// Everything runs on the UI thread. The queue lives in the local table
// `sync_queue`; counts and statuses live in memory only and start at idle / 0
// with every start of the program, until `refreshPendingCounts` runs.
//
// The queue's rows and whose they are live in sync_queue, the push and the
// pull exchanges with the server in sync_push and sync_pull (with the
// storage of pulled records in pull_store), the runs that use them in
// sync_runs.cpp.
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
    // It writes directly on the database and does not raise the change
    // counter. A change and its queue row belong in one transaction
    // (`enqueueInTransaction`); this is for a queue row that stands on its
    // own. Throws when the row cannot be written (a payload value with no
    // JSON form, a database failure, or a LocalDb transaction open), with the
    // queue and the counts as they were.
    void enqueue(const QString& table, const QString& recordId, const QString& operation, const Row& payload);

    // The same queue row, written on the connection of the LocalDb
    // transaction under way (`tx`), so that it commits or rolls back with the
    // change it records and costs no commit of its own. Throws when the row
    // cannot be written, so that the transaction rolls back and the change is
    // not written either. The counts are not raised: once the transaction has
    // committed, call `noteEnqueued` for each row written; a rolled-back
    // transaction leaves neither the row nor a count.
    // `by`: nobody's change (no author), for a change the signed-in role
    // may not send.
    void enqueueInTransaction(SqlDb& tx, const QString& table, const QString& recordId, const QString& operation,
                              const Row& payload, QueuedBy by = QueuedBy::signedIn);
    // Counts one committed queue row of `table` as `enqueue` does, then
    // notifies; once the event loop turns, the queue is counted again
    // (keeping every module's state and error text), so the figures follow
    // the queue whatever wrote to it meanwhile.
    void noteEnqueued(const QString& table);

    // Recounts the queue per module and sets `totalPending` to the number of
    // queued rows (rows of tables of no module, such as "users", count in
    // the total and in no module). Keeps each
    // module's state and last sync time and clears its error text. Never throws;
    // on a failure every count stays as it was.
    void refreshPendingCounts();

    // The signed-in user, recorded with every change queued from now on
    // (none: changes are queued without an author). The session layer sets
    // it at each sign-in and clears it at sign-out; one for the process.
    static void setCurrentAuthor(std::optional<QueueAuthor> author);
    static const std::optional<QueueAuthor>& currentAuthor();

    // The changes of other users than the signed-in one, waiting for their
    // author to sign in again: one row per author with `user_id`,
    // `user_role`, `username` (their name as this machine knows it, else
    // their id) and `count`, most changes first.
    static Rows waitingForOthers();
    // The queued changes of one other user (see sync_queue::changesOf).
    static Rows changesOf(const QString& authorId);

    // What an Account or Admin signed in on this machine may do with other
    // users' changes (those waiting for an author who may never sign in
    // again, and those the server refused). Each writes its audit entry with
    // the change to the queue, recounts the queue and notifies; each throws
    // (nothing changed) for a role that may not, while a run is busy, or on
    // a database failure.
    // Takes over every change `authorId` left queued: the next push sends
    // them under `by`'s sign-in (and rights). Gives how many.
    int takeOverChangesOf(const QString& authorId, const QueueSettler& by);
    // Discards every change `authorId` left queued; the next pull of their
    // tables starts from the beginning. Gives how many.
    int discardChangesOf(const QString& authorId, const QueueSettler& by);
    // Discards one refused change by its queue id; the next pull brings the
    // server's version of its record. False when it is no longer there.
    bool discardRefused(qint64 queueId, const QueueSettler& by);

    // The current status of a module (every module has one).
    const ModuleStatus& statusOf(SyncModule module) const;
    const std::map<SyncModule, ModuleStatus>& moduleStatuses() const { return moduleStatuses_; }

    // True while a full, pull-only or push-only run is under way, any
    // module is uploading or downloading, or runs are held.
    bool anyBusy() const;

    // Keeps every run from starting while it lives (a reset that must not
    // see a pull write the business back half-way). While any hold lives,
    // `anyBusy()` is true and each run is refused as if another were busy.
    // Holds nest; the engine notifies when the first is taken and when the
    // last ends. A hold may outlive its engine.
    class [[nodiscard]] RunHold {
    public:
        RunHold(RunHold&& other) noexcept : engine_(std::exchange(other.engine_, nullptr)) {}
        RunHold& operator=(RunHold&&) = delete;
        RunHold(const RunHold&) = delete;
        RunHold& operator=(const RunHold&) = delete;
        ~RunHold();

    private:
        friend class SyncService;
        explicit RunHold(SyncService* engine) : engine_(engine) {}
        QPointer<SyncService> engine_;
    };
    RunHold holdRuns();
    bool runsHeld() const { return holds_ > 0; }

    // How far the push of the whole queue has come: the rows of its
    // selection that the server has answered, of all; none while no such push
    // runs. It moves, and the engine notifies, as each batch is answered.
    struct PushProgress {
        int sent = 0;
        int total = 0;
    };
    const std::optional<PushProgress>& pushProgress() const { return pushProgress_; }

    // The bounds of one push request. A push sends its rows in batches of at
    // most this many rows, and of at most this many bytes of records (well
    // under the server's 32 MB body limit), one after the other; a row larger
    // than that goes alone.
    static constexpr int kPushBatchRows = sync_detail::kPushBatchRows;
    static constexpr qsizetype kPushBatchBytes = sync_detail::kPushBatchBytes;

    bool isSyncing() const { return isSyncing_; }
    const std::optional<QString>& lastError() const { return lastError_; }
    const std::optional<QDateTime>& lastSyncTime() const { return lastSyncTime_; }
    int totalPending() const { return totalPending_; }
    // Why the queue could not be counted at its last count (its counts are
    // then unknown, not 0); none once a count succeeds.
    const std::optional<QString>& queueError() const { return queueError_; }

    // ---- runs ---------------------------------------------------------------
    // Each run checks and claims its busy state before its first wait, so two
    // runs that exclude each other never overlap; a refused run changes
    // nothing and notifies nobody. Apart from `pushAllLocalData` no run lets a
    // failure reach its caller: the outcome is in `lastError` or in the
    // module's status.

    // Full sync: pushes the whole queue, then pulls the tables of the role's
    // modules for the business (from the beginning when `forceFull`, else
    // from each table's marker). "No internet connection" without a
    // connection, "No business selected" for an empty business id.
    QCoro::Task<> syncAll(QString businessId, QString role, bool forceFull = false);
    // The pulls of a full sync, always from the beginning, without the push;
    // an empty business id does nothing.
    QCoro::Task<> pullOnly(QString businessId, QString role);
    // Pushes the signed-in user's queued changes (and those queued without
    // an author), then recounts the queue.
    QCoro::Task<> pushOnly();
    // Pushes the queued rows of one module's tables.
    QCoro::Task<> syncModuleUp(SyncModule module);
    // Pulls one module's tables from the beginning.
    QCoro::Task<> syncModuleDown(QString businessId, SyncModule module);
    // Queues an "INSERT" of every live row of the business that the queue
    // does not hold yet. Refused (nothing queued) while a run is busy.
    // Throws on a database failure; the tables queued before it stay queued.
    QCoro::Task<> pushAllLocalData(QString businessId);

    // False when the connectivity monitor reports no connection kind other
    // than none; true also when it cannot tell.
    bool isOnline() const;

    // Ends every run under way as far as this engine is concerned: they write
    // nothing more (no queue deletion, no pulled row, no marker, no field),
    // and the busy flags are released. Called when the user signs out.
    void abandonRuns();

    // The modules a role synchronises: products, customers and sales for
    // "Sales", all five for any other role.
    static QList<SyncModule> modulesForRole(const QString& role);

    // The queued changes the server refused, oldest first, at most `limit`:
    // `table_name`, `record_id`, `operation`, `attempts` and the server's
    // reason in `last_error`. They stay queued and go with every push.
    static Rows refusedChanges(int limit = 100);
    static int refusedCount();

    // Preference key of the business that the stored markers belong to.
    static constexpr auto kMarkerBusinessKey = sync_detail::kMarkerBusinessKey;
    // Read when a table has no marker of its own.
    static constexpr auto kLegacyMarkerKey = sync_detail::kLegacyMarkerKey;
    // The `since` of a pull from the beginning.
    static constexpr auto kEpochSince = sync_detail::kEpochSince;

private:
    // The test seam: a test engine sets the fields as the runs do.
    friend class TestSyncEngine;

    using Shortfall = sync_detail::Shortfall;
    // Marks the runs started under one sign-in; `abandonRuns` moves it on.
    using RunEpoch = quint64;

    // The five runs share one shape (`run`): a claim made before the first
    // wait, the epoch they started under, one failure handler that first
    // checks that the engine and the run are still there, and one publish
    // at the end. A module run claims its module, the others the engine.
    enum class RunKind { syncAll, pullOnly, pushOnly, moduleUp, moduleDown };
    struct RunClaim {
        RunKind kind;
        SyncModule module = {};  // of a module run
        QString businessId = {}; // a full sync and a pull need one
        bool forModule() const { return kind == RunKind::moduleUp || kind == RunKind::moduleDown; }
    };
    // What a run's body shares with the run around it: the epoch it runs
    // under, and the module it is pulling (marked failed when the run fails).
    struct RunState {
        RunEpoch epoch;
        std::optional<SyncModule> pulling;
    };
    using RunBody = std::function<QCoro::Task<>(RunState*)>;
    QCoro::Task<> run(RunClaim claim, RunBody body);
    // Makes the claim, or says why not (false: the run does not start).
    bool claimRun(const RunClaim& claim);
    bool claimModule(const RunClaim& claim);
    void failRun(const RunClaim& claim, const RunState& state, const QString& message);
    // True while this engine exists and no sign-out has abandoned the runs
    // of `epoch`.
    sync_detail::StillWanted stillWanted(RunEpoch epoch);

    // Pulls the role's modules one after the other, each marked downloading
    // and then done or failed; gives the error of each that left records
    // unstored.
    QCoro::Task<QList<std::pair<SyncModule, QString>>> pullModules(RunState* state, QString businessId, QString role,
                                                                   bool forced);
    QCoro::Task<Shortfall> pullModule(SyncModule module, QString businessId, bool forced, RunEpoch epoch);
    // Pushes the signed-in user's queued rows of `tables` (all when empty),
    // recounting the queue as each batch is answered; the push of the whole
    // queue shows its progress. Gives the changes the server refused.
    QCoro::Task<Shortfall> push(QStringList tables, RunEpoch epoch);

    // Stores the status for the module and notifies.
    void setModuleStatus(SyncModule module, const ModuleStatus& status);
    // Sets every module's pending count and `totalPending` from the queue,
    // leaving states and errors; false (counts unchanged) on a failure.
    bool recountQueue();

    RunEpoch epoch_ = 0;
    int holds_ = 0;
    std::map<SyncModule, ModuleStatus> moduleStatuses_;
    bool isSyncing_ = false;
    std::optional<QString> lastError_;
    std::optional<QString> queueError_;
    std::optional<QDateTime> lastSyncTime_;
    int totalPending_ = 0;
    std::optional<PushProgress> pushProgress_;
    bool recountScheduled_ = false;
};

} // namespace twl
