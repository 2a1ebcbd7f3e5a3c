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

// Who made a queued change: it is pushed only under that user's sign-in.
struct QueueAuthor {
    QString userId;
    QString role;
    bool operator==(const QueueAuthor&) const = default;
};

namespace sync_queue {

// The signed-in user, recorded with every change queued from now on (none:
// changes are queued without an author); one for the process.
void setAuthor(std::optional<QueueAuthor> author);
const std::optional<QueueAuthor>& author();

// The queue row of one change: the given fields, the current author and the
// clocks as they stand (see sync_queue.cpp).
Row rowFor(const QString& table, const QString& recordId, const QString& operation, const QString& json,
           const QString& createdAt);

// Writes one queue row on `db`; throws when it cannot (a payload value with
// no JSON form, or the database refuses the row).
void write(SqlDb& db, const QString& table, const QString& recordId, const QString& operation, const Row& payload);

// The rows that a push under the current sign-in sends, in push order: the
// author's own rows and those queued without an author, of `tables` (of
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
