/*
 * Keeps the local queue of changes that wait for the server. write and rowFor add rows stamped
 * with the signed-in author, set through setAuthor, and with the clock reading, while ownRows
 * picks what this sign-in may push and pushOrder puts parents first. count, refused, refusedCount,
 * waitingForOthers and changesOf only read the queue. takeOverChangesOf, discardChangesOf and
 * discardRefused let a permitted settler handle other users' rows, with the audit entry in the
 * same transaction, and a discard then sends its tables back to a full pull. queueAllLocal queues
 * every live record of a business that the queue does not yet hold.
 */
#include "core/sync/sync_queue.h"

#include "core/database/local_db.h"
#include "core/network/server_clock.h"
#include "core/services/audit_service.h"
#include "core/services/role_rules.h"
#include "core/sync/sync_internal.h"
#include "core/sync/sync_payload.h"
#include "core/sync/sync_pull.h"
#include "core/utils/formatters.h"

#include <QHash>
#include <QLoggingCategory>
#include <QSet>

#include <algorithm>
#include <stdexcept>

namespace twl::log {
namespace {
Q_LOGGING_CATEGORY(sync, "twl.sync", QtWarningMsg)
} // namespace
} // namespace twl::log

namespace twl::sync_queue {

namespace {

// A function-local static, so it starts empty (nobody signed in) and is the one author read by
// rowFor, ownRows and waitingForOthers; setAuthor replaces it.
std::optional<QueueAuthor>& currentAuthor()
{
    static std::optional<QueueAuthor> current;
    return current;
}

// Parents before the rows that point at them; any other table goes last.
int tableRank(const QString& table)
{
    static const QHash<QString, int> ranks = {
        {QStringLiteral("products"), 0},           {QStringLiteral("product_units"), 1},
        {QStringLiteral("customers"), 2},          {QStringLiteral("suppliers"), 3},
        {QStringLiteral("purchases"), 4},          {QStringLiteral("batches"), 5},
        {QStringLiteral("purchase_items"), 6},     {QStringLiteral("sales"), 7},
        {QStringLiteral("sale_items"), 8},         {QStringLiteral("customer_payments"), 9},
        {QStringLiteral("supplier_payments"), 10},
    };
    // A table not in the list gets 999, so its rows sort after supplier_payments (10) and keep
    // their queue order among themselves.
    return ranks.value(table, 999);
}

// The signed-in user's rows, and rows queued without an author (before
// authors were recorded): a clause for a WHERE, its arguments appended.
QString ownRowsClause(QVariantList& args)
{
    // With no author only unauthored rows match; with one, its id is appended after whatever the
    // caller already put in `args`, so the clause must come last in the WHERE, as ownRows places
    // it.
    const std::optional<QueueAuthor>& by = currentAuthor();
    if (!by)
        return QStringLiteral("user_id IS NULL");
    args.append(by->userId);
    return QStringLiteral("(user_id IS NULL OR user_id = ?)");
}

// Whether `role` may make the change of a queue row (an "INSERT" taken as a
// new record).
bool roleMaySend(const QString& role, const Row& row)
{
    const QString operation = row.text(QStringLiteral("operation"));
    // Any operation text other than "DELETE" or "UPDATE" is checked as a create.
    const role_rules::Write write = operation == QLatin1String("DELETE") ? role_rules::Write::remove
        : operation == QLatin1String("UPDATE")                           ? role_rules::Write::change
                                                                         : role_rules::Write::create;
    return role_rules::mayWrite(role, row.text(QStringLiteral("table_name")), write);
}

// "2 changes", "1 change".
QString changesText(qsizetype count)
{
    return QStringLiteral("%1 %2").arg(count).arg(count == 1 ? QStringLiteral("change") : QStringLiteral("changes"));
}

// The changes as the audit entry lists them: table, operation and the
// record's id, the first 20 of them.
QString listOf(const Rows& rows)
{
    constexpr qsizetype kListed = 20;
    QStringList items;
    // With 25 rows the loop stops at 20, and the tail below adds "and 5 more"; with 3 rows all
    // three are listed and nothing is added.
    for (qsizetype i = 0; i < std::min(kListed, rows.size()); ++i) {
        const Row& row = rows.at(i);
        items.append(QStringLiteral("%1 %2 %3")
                         .arg(row.text(QStringLiteral("table_name")), row.text(QStringLiteral("operation")),
                              row.text(QStringLiteral("record_id"))));
    }
    if (rows.size() > kListed)
        items.append(QStringLiteral("and %1 more").arg(rows.size() - kListed));
    return items.join(QStringLiteral(", "));
}

// The author's name and role as the queue knows them (the name kept with
// the change, else as this machine knows the user, else the id).
Row authorOf(SqlDb& db, const QString& authorId)
{
    // GROUP BY gives one row per author; MAX picks a role and a kept name from the author's rows,
    // and the fallback chain ends at the id itself, so a found author always has some username
    // text.
    return db.queryOne(
        QStringLiteral("SELECT MAX(q.user_role) AS user_role, "
                       "  COALESCE(MAX(q.user_name), (SELECT username FROM offline_users o WHERE o.id = q.user_id), "
                       "           (SELECT username FROM users u WHERE u.id = q.user_id), "
                       "           (SELECT username FROM audit_log a WHERE a.user_id = q.user_id LIMIT 1), "
                       "           q.user_id) AS username "
                       "FROM sync_queue q WHERE q.user_id = ? GROUP BY q.user_id"),
        {authorId});
}

// Refuses a settler whose role may not handle other users' changes.
void requireSettler(const QueueSettler& by)
{
    // Checked before anything is read or written, so a refused settler leaves the queue untouched.
    if (!role_rules::handlesOthersChanges(by.role))
        throw std::invalid_argument(
            QStringLiteral("The %1 role cannot send or discard other users' changes.").arg(by.role).toStdString());
}

// The next pull of every table of `rows` starts from the beginning (and of
// batches after a sale line, whose stock this machine kept), so the server's
// versions of their records come back.
void pullTablesAgain(const Rows& rows)
{
    // A set, so each table is sent back to the start once however many rows name it; a sale line
    // also resets batches because the stock this machine kept for them may differ from the
    // server's.
    QSet<QString> tables;
    for (const Row& row : rows) {
        tables.insert(row.text(QStringLiteral("table_name")));
        if (row.text(QStringLiteral("table_name")) == QLatin1String("sale_items"))
            tables.insert(QStringLiteral("batches"));
    }
    for (const QString& table : tables)
        sync_detail::pullFromStart(table);
}

// Every settlement entry is typed "sync" and names the settler as its user, and the author as its
// entity.
AuditEntry settlementEntry(AuditAction action, const QueueSettler& by, const QString& entityId,
                           const QString& entityName, const QString& detail)
{
    AuditEntry entry;
    entry.action = action;
    entry.businessId = by.businessId;
    entry.entityId = entityId;
    entry.entityName = entityName;
    entry.entityType = QStringLiteral("sync");
    entry.userId = by.userId;
    entry.username = by.username;
    entry.detail = detail;
    return entry;
}

// The tables of queueAllLocal, parents first; line tables are read through
// their parent.
struct LocalTable {
    // Table and column names here are pasted into SQL text by liveRows, so they must stay fixed
    // literals.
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

// The live rows of one local table of the business. Table and column names
// come from the fixed list above.
Rows liveRows(SqlDb& db, const LocalTable& local, const QString& businessId)
{
    // Line tables carry no business_id, so they are filtered through their parent; a line is
    // skipped when either it or its parent is marked deleted.
    const QString sql = local.parent.isEmpty()
        ? QStringLiteral("SELECT * FROM %1 WHERE business_id=? AND is_deleted=0").arg(local.table)
        : QStringLiteral("SELECT t.* FROM %1 t JOIN %2 p ON t.%3 = p.id "
                         "WHERE p.business_id=? AND t.is_deleted=0 AND p.is_deleted=0")
              .arg(local.table, local.parent, local.parentKey);
    return db.query(sql, {businessId});
}

// Queues the rows of one table that the queue does not hold yet, in one
// transaction; gives how many.
int queueTable(const LocalTable& local, const QString& businessId)
{
    // One transaction per table: a failure in a later table leaves the earlier tables' rows
    // queued.
    LocalDb::QuietTransaction tx;
    SqlDb& db = tx.db();
    // Ids already queued for this table under any operation or author, so a record with a pending
    // UPDATE or DELETE is not queued again as an INSERT.
    QSet<QString> held;
    for (const Row& row :
         db.query(QStringLiteral("SELECT record_id FROM sync_queue WHERE table_name=?"), {local.table}))
        held.insert(row.text(QStringLiteral("record_id")));
    // One timestamp is shared by every row queued from this table.
    const QString createdAt = nowTimestamp();
    int queued = 0;
    for (Row row : liveRows(db, local, businessId)) {
        const QString id = row.text(QStringLiteral("id"));
        // Rows without an id cannot be matched by the server or by `held`, so they are left out.
        if (id.isEmpty() || held.contains(id))
            continue;
        // The local sync bookkeeping columns are dropped before encoding.
        row.remove(QStringLiteral("is_synced"));
        row.remove(QStringLiteral("last_synced_at"));
        const std::optional<QString> json = encodeSyncPayload(row);
        if (!json) {
            qCWarning(twl::log::sync).noquote()
                << QStringLiteral("pushAllLocalData: no JSON form, skipped:") << local.table << id;
            continue;
        }
        db.insertNew(QStringLiteral("sync_queue"), rowFor(local.table, id, QStringLiteral("INSERT"), *json, createdAt));
        // Added so the same id appearing twice in the result is queued only once.
        held.insert(id);
        ++queued;
    }
    tx.commit();
    return queued;
}

} // namespace

void setAuthor(std::optional<QueueAuthor> author)
{
    // Later rows are stamped with this author, and ownRows and waitingForOthers filter by it from
    // then on.
    currentAuthor() = std::move(author);
}

const std::optional<QueueAuthor>& author()
{
    return currentAuthor();
}

// Beside the author, the clocks as they stand (server_clock::readingNow):
// the server clock's offset when it is trusted now (`clock_offset_ms`), the
// steady clock's run (`clock_run`) and the wall clock less the steady one
// (`clock_base_ms`), from which the push finds the change's time on the
// server's clock.
Row rowFor(const QString& table, const QString& recordId, const QString& operation, const QString& json,
           const QString& createdAt, QueuedBy queuedBy)
{
    // Any QueuedBy other than signedIn leaves the row authorless, which makes it subject to
    // ownRows' role check at push time.
    const std::optional<QueueAuthor> by = queuedBy == QueuedBy::signedIn ? currentAuthor() : std::nullopt;
    // Read at queue time, so the push can later move the change's stamps onto the server's clock
    // even if the offset was unknown now.
    const server_clock::Reading clock = server_clock::readingNow();
    return Row{{QStringLiteral("table_name"), table},
               {QStringLiteral("record_id"), recordId},
               {QStringLiteral("operation"), operation},
               {QStringLiteral("payload"), json},
               {QStringLiteral("attempts"), 0},
               {QStringLiteral("created_at"), createdAt},
               {QStringLiteral("user_id"), by ? QVariant(by->userId) : QVariant()},
               {QStringLiteral("user_role"), by ? QVariant(by->role) : QVariant()},
               {QStringLiteral("clock_offset_ms"), clock.offsetMs ? QVariant(*clock.offsetMs) : QVariant()},
               {QStringLiteral("clock_run"), clock.run},
               {QStringLiteral("clock_base_ms"), clock.wallLessSteadyMs},
               {QStringLiteral("user_name"), by && !by->username.isEmpty() ? QVariant(by->username) : QVariant()}};
}

void write(SqlDb& db, const QString& table, const QString& recordId, const QString& operation, const Row& payload,
           QueuedBy by)
{
    // A value without a JSON form stops the change by throwing before anything is written, so a
    // caller's transaction around the change can roll back with it.
    const std::optional<QString> json = encodeSyncPayload(payload);
    if (!json) {
        qCWarning(twl::log::sync).noquote() << "Not queued, payload has no JSON form:" << table << recordId;
        throw std::invalid_argument(
            QStringLiteral("The change to %1 %2 could not be queued for the server: a value has no JSON form.")
                .arg(table, recordId)
                .toStdString());
    }
    // A database failure is logged with the record and rethrown unchanged.
    try {
        db.insertNew(QStringLiteral("sync_queue"), rowFor(table, recordId, operation, *json, nowTimestamp(), by));
    } catch (const DbError& error) {
        qCWarning(twl::log::sync).noquote() << "Enqueue failed:" << table << recordId << error.message();
        throw;
    }
}

Rows ownRows(const QStringList& tables)
{
    QVariantList args;
    for (const QString& table : tables)
        args.append(table);
    // An empty `tables` adds no table filter, so every table's rows are considered.
    const QString ofTables = tables.isEmpty()
        ? QString()
        : QStringLiteral("table_name IN (%1) AND ").arg(sync_detail::placeholders(tables.size()));
    // Called after the table names are in `args`, matching the order of the two clauses in the
    // statement below.
    const QString own = ownRowsClause(args);
    Rows rows = LocalDb::instance().db().query(
        QStringLiteral("SELECT * FROM sync_queue WHERE %1%2 ORDER BY id ASC").arg(ofTables, own), args);
    // A change of nobody's that this role may not make waits for one that may
    // (a walk-in supplier made under a "Sales" sign-in).
    if (const std::optional<QueueAuthor>& by = currentAuthor()) {
        // Only authorless rows are dropped; rows the signed-in user wrote stay whatever the role,
        // and with no author set nothing is filtered.
        rows.erase(std::remove_if(rows.begin(), rows.end(),
                                  [&by](const Row& row) {
                                      return row.isNull(QStringLiteral("user_id")) && !roleMaySend(by->role, row);
                                  }),
                   rows.end());
    }
    // The SQL order by id is only the tie-break; pushOrder re-sorts by table rank.
    return pushOrder(rows);
}

Rows pushOrder(const Rows& rows)
{
    Rows sorted = rows;
    // Rows (id 5, sales), (id 3, sale_items), (id 7, products) come out as 7, 5, 3: ranks 0, 7, 8
    // decide before ids do.
    std::stable_sort(sorted.begin(), sorted.end(), [](const Row& a, const Row& b) {
        const int rankA = tableRank(a.text(QStringLiteral("table_name")));
        const int rankB = tableRank(b.text(QStringLiteral("table_name")));
        if (rankA != rankB)
            return rankA < rankB;
        return a.integer(QStringLiteral("id")) < b.integer(QStringLiteral("id"));
    });
    return sorted;
}

Counts count()
{
    Counts counts;
    QHash<QString, int> perTable;
    const Rows rows = LocalDb::instance().db().query(
        QStringLiteral("SELECT table_name, COUNT(*) AS c FROM sync_queue GROUP BY table_name"));
    for (const Row& row : rows) {
        // A table that belongs to no module adds to the total only.
        const int n = row.value(QStringLiteral("c")).toInt();
        perTable.insert(row.text(QStringLiteral("table_name")), n);
        counts.total += n;
    }
    for (SyncModule module : kSyncModules) {
        int n = 0;
        for (const QString& table : details(module).tables)
            n += perTable.value(table);
        counts.perModule[module] = n;
    }
    return counts;
}

Rows waitingForOthers()
{
    const std::optional<QueueAuthor>& by = currentAuthor();
    // With no author set the bound id is an empty string, so every authored row counts as another
    // user's; rows are grouped per author, most changes first, then by name.
    return LocalDb::instance().db().query(
        QStringLiteral("SELECT q.user_id, MAX(q.user_role) AS user_role, COUNT(*) AS count, "
                       "  COALESCE(MAX(q.user_name), (SELECT username FROM offline_users o WHERE o.id = q.user_id), "
                       "           (SELECT username FROM users u WHERE u.id = q.user_id), "
                       "           (SELECT username FROM audit_log a WHERE a.user_id = q.user_id LIMIT 1), "
                       "           q.user_id) AS username "
                       "FROM sync_queue q WHERE q.user_id IS NOT NULL AND q.user_id <> ? "
                       "GROUP BY q.user_id ORDER BY count DESC, username"),
        {by ? by->userId : QString()});
}

Rows changesOf(const QString& authorId)
{
    return LocalDb::instance().db().query(
        QStringLiteral("SELECT id, table_name, record_id, operation, created_at FROM sync_queue WHERE user_id=? "
                       "ORDER BY id ASC"),
        {authorId});
}

int takeOverChangesOf(const QString& authorId, const QueueSettler& by)
{
    requireSettler(by);
    // An empty id or the settler's own id changes nothing and gives 0, though the role check above
    // has already run.
    if (authorId.isEmpty() || authorId == by.userId)
        return 0;
    int taken = 0;
    LocalDb::instance().transaction([&](SqlDb& tx) {
        const Rows rows = tx.query(QStringLiteral("SELECT id, table_name, record_id, operation FROM sync_queue "
                                                  "WHERE user_id=? ORDER BY id ASC"),
                                   {authorId});
        // Returning from the lambda ends the transaction with nothing changed, and `taken` stays
        // 0.
        if (rows.isEmpty())
            return;
        // Read before the UPDATE below, while the rows still carry the old author's kept name and
        // role.
        const Row author = authorOf(tx, authorId);
        const QString name = author.text(QStringLiteral("username"));
        // Every row of the author moves, refused ones included, keeping their attempts, last_error
        // and clock columns.
        tx.execute(QStringLiteral("UPDATE sync_queue SET user_id=?, user_role=?, user_name=? WHERE user_id=?"),
                   {by.userId, by.role, by.username, authorId});
        // Logged inside the same transaction, so the reassignment and its audit entry commit or
        // fail together.
        AuditService::instance().logInTransaction(
            tx,
            settlementEntry(AuditAction::queuedChangesSent, by, authorId, name,
                            QStringLiteral("%1 of %2 (%3) sent under %4's sign-in: %5")
                                .arg(changesText(rows.size()), name, author.text(QStringLiteral("user_role")),
                                     by.username, listOf(rows))));
        // Set only once the reassignment and the audit entry have both run inside the transaction.
        taken = int(rows.size());
    });
    if (taken > 0)
        qCInfo(twl::log::sync).noquote()
            << QStringLiteral("%1 of %2 taken over by %3").arg(changesText(taken), authorId, by.userId);
    return taken;
}

int discardChangesOf(const QString& authorId, const QueueSettler& by)
{
    requireSettler(by);
    if (authorId.isEmpty() || authorId == by.userId)
        return 0;
    Rows discarded;
    LocalDb::instance().transaction([&](SqlDb& tx) {
        discarded = tx.query(QStringLiteral("SELECT id, table_name, record_id, operation FROM sync_queue "
                                            "WHERE user_id=? ORDER BY id ASC"),
                             {authorId});
        if (discarded.isEmpty())
            return;
        const Row author = authorOf(tx, authorId);
        const QString name = author.text(QStringLiteral("username"));
        // Removes every row of the author, refused or not, in the transaction that logs the
        // discard.
        tx.execute(QStringLiteral("DELETE FROM sync_queue WHERE user_id=?"), {authorId});
        AuditService::instance().logInTransaction(
            tx,
            settlementEntry(AuditAction::queuedChangesDiscarded, by, authorId, name,
                            QStringLiteral("%1 of %2 (%3) discarded, never sent: %4")
                                .arg(changesText(discarded.size()), name, author.text(QStringLiteral("user_role")),
                                     listOf(discarded))));
    });
    // Runs after the commit; if the transaction throws it is never reached, and an empty
    // `discarded` resets no table. Without it the discarded local edits would stay in the tables
    // with nothing left to send them.
    pullTablesAgain(discarded);
    return int(discarded.size());
}

bool discardRefused(qint64 queueId, const QueueSettler& by)
{
    requireSettler(by);
    Row refusedRow;
    LocalDb::instance().transaction([&](SqlDb& tx) {
        // Only a row the server refused (last_error set) qualifies; any other id, queued or not,
        // gives false and deletes nothing.
        refusedRow = tx.queryOne(QStringLiteral("SELECT id, table_name, record_id, operation, last_error "
                                                "FROM sync_queue WHERE id=? AND last_error IS NOT NULL"),
                                 {queueId});
        if (refusedRow.isEmpty())
            return;
        tx.execute(QStringLiteral("DELETE FROM sync_queue WHERE id=?"), {queueId});
        AuditService::instance().logInTransaction(
            tx,
            settlementEntry(AuditAction::queuedChangesDiscarded, by, refusedRow.text(QStringLiteral("record_id")),
                            refusedRow.text(QStringLiteral("table_name")),
                            QStringLiteral("A change refused by the server discarded: %1. Reason: %2")
                                .arg(listOf({refusedRow}), refusedRow.text(QStringLiteral("last_error")))));
    });
    if (refusedRow.isEmpty())
        return false;
    // The record's table starts its next pull from the beginning, so the server's version replaces
    // the discarded local one.
    pullTablesAgain({refusedRow});
    return true;
}

Rows refused(int limit)
{
    // A negative limit is bound as 0, so it yields no rows.
    return LocalDb::instance().db().query(
        QStringLiteral("SELECT id, table_name, record_id, operation, attempts, last_error FROM sync_queue "
                       "WHERE last_error IS NOT NULL ORDER BY id ASC LIMIT ?"),
        {std::max(0, limit)});
}

int refusedCount()
{
    return LocalDb::instance()
        .db()
        .scalar(QStringLiteral("SELECT COUNT(*) FROM sync_queue WHERE last_error IS NOT NULL"))
        .toInt();
}

void queueAllLocal(const QString& businessId, int& queued)
{
    // Tables go parents first; `queued` is added to, not reset, so a caller can total over several
    // calls, and a throw from a later table leaves the earlier counts already added.
    for (const LocalTable& local : localTables()) {
        const int n = queueTable(local, businessId);
        if (n > 0) {
            qCInfo(twl::log::sync).noquote()
                << QStringLiteral("pushAllLocalData: queued %1 %2 record(s)").arg(n).arg(local.table);
        }
        queued += n;
    }
}

} // namespace twl::sync_queue
