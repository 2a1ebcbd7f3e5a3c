#pragma once

// The queue of local changes meant for the server (`sync_queue`): how a row
// is written, whose rows a sign-in may push, the order they go in, and what
// the queue holds.

#include "core/database/row.h"
#include "core/sync/sync_module.h"

#include <QString>
#include <QStringList>

#include <map>
#include <optional>

namespace twl {

class SqlDb;

// Who made a queued change: it is pushed only under that user's sign-in
// (or, once an Account or Admin on the machine takes it over, under theirs).
// The name is kept with the change, so that it can be named after the user
// is gone.
struct QueueAuthor {
    QString userId;
    QString role;
    QString username = {};
    bool operator==(const QueueAuthor&) const = default;
};

// The signed-in user who sends or discards changes that are not their own,
// and the business of the audit entry that says so.
struct QueueSettler {
    QString userId;
    QString username;
    QString role;
    QString businessId;
};

// Whose a queued change is: the signed-in user's, or nobody's (sent by the
// first sign-in whose role may make it).
enum class QueuedBy { signedIn, nobody };

namespace sync_queue {

// The signed-in user, recorded with every change queued from now on (none:
// changes are queued without an author); one for the process.
void setAuthor(std::optional<QueueAuthor> author);
const std::optional<QueueAuthor>& author();

// The queue row of one change: the given fields, the current author and the
// clocks as they stand (see sync_queue.cpp).
Row rowFor(const QString& table, const QString& recordId, const QString& operation, const QString& json,
           const QString& createdAt, QueuedBy by = QueuedBy::signedIn);

// Writes one queue row on `db`; throws when it cannot (a payload value with
// no JSON form, or the database refuses the row).
void write(SqlDb& db, const QString& table, const QString& recordId, const QString& operation, const Row& payload,
           QueuedBy by = QueuedBy::signedIn);

// The rows that a push under the current sign-in sends, in push order: the
// author's own rows and those queued without an author that the author's
// role may write (the others wait for a role that may), of `tables` (of
// every table when empty).
Rows ownRows(const QStringList& tables = {});

// Push order: the rows sorted by table rank (parents first, tables outside
// the list last), equal ranks by queue id.
Rows pushOrder(const Rows& rows);

// The queued rows per module and in all (rows of tables of no module, such
// as "users", count in the total only). Throws on a database failure.
struct Counts {
    std::map<SyncModule, int> perModule;
    int total = 0;
};
Counts count();

// The rows of other authors than the signed-in one, one row per author (see
// SyncService::waitingForOthers).
Rows waitingForOthers();
// The queued changes of one author, oldest first: `id`, `table_name`,
// `record_id`, `operation`, `created_at`.
Rows changesOf(const QString& authorId);

// Takes over every change that `authorId` left queued: from now on they go
// with `by`'s pushes (the server checks `by`'s rights), and the business's
// audit trail says whose they were. Gives how many; refused for a role that
// may not (see role_rules::handlesOthersChanges). Throws on a database
// failure, with the queue as it was.
int takeOverChangesOf(const QString& authorId, const QueueSettler& by);
// Discards every change that `authorId` left queued (their records stay on
// this machine as they are; the next pull of their tables starts from the
// beginning, so the server's versions come back). Audited; gives how many.
int discardChangesOf(const QString& authorId, const QueueSettler& by);
// Discards one refused change (queue id `queueId`), audited with the
// server's reason; the next pull of its table brings the server's version.
// False when it is no longer queued or no longer refused.
bool discardRefused(qint64 queueId, const QueueSettler& by);
// The rows the server refused, oldest first, at most `limit`.
Rows refused(int limit);
int refusedCount();

// Queues an "INSERT" of every live row of the business that the queue does
// not hold yet, one table per transaction, parents first. `queued` counts
// the rows queued so far, also when a table fails (which throws; the tables
// before it stay queued).
void queueAllLocal(const QString& businessId, int& queued);

} // namespace sync_queue

} // namespace twl
