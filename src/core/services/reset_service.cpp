#include "core/services/reset_service.h"

#include "core/database/db_notifier.h"
#include "core/database/db_worker.h"
#include "core/database/local_db.h"
#include "core/database/sale_sums.h"
#include "core/network/api_client.h"
#include "core/platform/app_services.h"
#include "core/platform/preferences.h"
#include "core/database/schema.h"
#include "core/services/audit_service.h"
#include "core/services/role_rules.h"
#include "core/services/walk_in_service.h"
#include "core/sync/sync_answer.h"
#include "core/sync/sync_service.h"
#include "core/session/user_session.h"

#include <QCoreApplication>
#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>

#include <exception>

namespace twl::log {
namespace {
Q_LOGGING_CATEGORY(reset, "twl.reset", QtWarningMsg)
} // namespace
} // namespace twl::log

namespace twl {

namespace {

// One table of a business's records: its own `business_id`, or a line
// table that belongs through its parent. These names are the only ones that
// reach the SQL text.
struct BusinessTable {
    QString table;
    QString parent;    // empty for a table with its own business_id
    QString parentKey; // the line's column holding the parent's id
};

BusinessTable ownTable(const char* name)
{
    return {QString::fromLatin1(name), {}, {}};
}

// Counting order.
const QList<BusinessTable>& countOrder()
{
    static const QList<BusinessTable> list = {
        ownTable("products"),
        ownTable("product_units"),
        ownTable("customers"),
        ownTable("suppliers"),
        ownTable("sales"),
        {QStringLiteral("sale_items"), QStringLiteral("sales"), QStringLiteral("sale_id")},
        ownTable("purchases"),
        {QStringLiteral("purchase_items"), QStringLiteral("purchases"), QStringLiteral("purchase_id")},
        ownTable("batches"),
        ownTable("customer_payments"),
        ownTable("supplier_payments"),
    };
    return list;
}

// Deletion order: rows that point at others go before what they point at.
const QStringList& deleteOrder()
{
    static const QStringList list = {
        QStringLiteral("sale_items"),     QStringLiteral("customer_payments"), QStringLiteral("sales"),
        QStringLiteral("purchase_items"), QStringLiteral("batches"),           QStringLiteral("supplier_payments"),
        QStringLiteral("purchases"),      QStringLiteral("customers"),         QStringLiteral("suppliers"),
        QStringLiteral("product_units"),  QStringLiteral("products"),
    };
    return list;
}

const BusinessTable& tableDef(const QString& name)
{
    for (const BusinessTable& def : countOrder()) {
        if (def.table == name)
            return def;
    }
    Q_UNREACHABLE();
}

// The condition that selects the business's rows of `def`, the business id
// its one argument.
QString ownedBy(const BusinessTable& def)
{
    if (def.parent.isEmpty())
        return QStringLiteral("business_id=?");
    return QStringLiteral("%1 IN (SELECT id FROM %2 WHERE business_id=?)").arg(def.parentKey, def.parent);
}

// The condition that a queue row's record is a row of the business in
// `def`: a key lookup per queue row, whatever the size of the table.
QString queuedRowOf(const BusinessTable& def)
{
    if (def.parent.isEmpty()) {
        return QStringLiteral("EXISTS (SELECT 1 FROM %1 t WHERE t.id = sync_queue.record_id AND t.business_id=?)")
            .arg(def.table);
    }
    return QStringLiteral("EXISTS (SELECT 1 FROM %1 t JOIN %2 p ON p.id = t.%3 "
                          "WHERE t.id = sync_queue.record_id AND p.business_id=?)")
        .arg(def.table, def.parent, def.parentKey);
}

const QString kQueuedChange = QStringLiteral("table_name=? AND operation IN ('INSERT', 'UPDATE') AND ");

// The row id, or 0 when the count cannot be read.
qint64 countRows(SqlDb& db, const BusinessTable& def, const QString& businessId)
{
    try {
        return db
            .scalar(QStringLiteral("SELECT COUNT(*) AS c FROM %1 WHERE %2").arg(def.table, ownedBy(def)), {businessId})
            .toLongLong();
    } catch (const DbError& error) {
        qCWarning(twl::log::reset).noquote() << "Count of" << def.table << "failed:" << error.message();
        return 0;
    }
}

QString textOf(const QJsonValue& value)
{
    if (value.isString())
        return value.toString();
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        const QJsonValue reason = object.value(QStringLiteral("error"));
        if (reason.isString()) {
            return QStringLiteral("%1 %2: %3")
                .arg(object.value(QStringLiteral("table")).toString(),
                     object.value(QStringLiteral("record_id")).toString(), reason.toString());
        }
        return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
    }
    if (value.isArray())
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    return value.toVariant().toString();
}

QString errorText(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const ApiError& error) {
        return error.description();
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

QString recordsText(qint64 total)
{
    return QStringLiteral("%1 record%2").arg(total).arg(total > 1 ? "s" : "");
}

AuditEntry auditEntry(const QString& businessId, const QString& businessName, const QString& detail)
{
    const std::optional<UserSession>& session = sessionProvider().value();
    AuditEntry entry;
    entry.action = AuditAction::businessReset;
    entry.businessId = businessId;
    entry.entityId = businessId;
    entry.entityName = businessName;
    entry.entityType = QStringLiteral("business");
    entry.userId = session ? session->id : QString();
    entry.username = session ? session->username : QString();
    entry.detail = detail;
    return entry;
}

// After a reset of this device: markers that describe this business would
// make the next sync fetch only what changed since, so they go; the next
// sync pulls all of it again.
void dropMarkersOf(const QString& businessId)
{
    Preferences& prefs = AppServices::preferences();
    const QString owner = QString::fromLatin1(SyncService::kMarkerBusinessKey);
    if (prefs.getString(owner) != businessId)
        return;
    for (const QString& table : Schema::tables())
        prefs.remove(QStringLiteral("last_sync_") + table);
    prefs.remove(QString::fromLatin1(SyncService::kLegacyMarkerKey));
    prefs.remove(owner);
}

// The deletion records of a chunk that the server did not take, queued as
// ordinary deletions for the next push (all in one transaction); the issue
// to report when they could not be queued.
std::optional<QString> queueDeletions(SyncService& engine, const QJsonArray& records, qsizetype chunk)
{
    try {
        LocalDb::instance().transaction([&](SqlDb& tx) {
            for (const QJsonValue& value : records) {
                const QJsonObject record = value.toObject();
                const QString id = record.value(QStringLiteral("record_id")).toString();
                engine.enqueueInTransaction(tx, record.value(QStringLiteral("table")).toString(), id,
                                            QStringLiteral("DELETE"), Row{{QStringLiteral("id"), id}});
            }
        });
        return std::nullopt;
    } catch (const std::exception& e) {
        qCWarning(twl::log::reset).noquote() << "Chunk" << chunk << "not queued:" << e.what();
        return QStringLiteral("Chunk %1 could not be queued to send again: %2")
            .arg(chunk)
            .arg(QString::fromUtf8(e.what()));
    }
}

// Whether the last pull-only run of `engine` finished every module of the
// role without a problem.
bool pullSucceeded(const SyncService& engine, const QString& role)
{
    if (engine.lastError())
        return false;
    for (SyncModule module : SyncService::modulesForRole(role)) {
        if (engine.statusOf(module).state != ModuleSyncState::success)
            return false;
    }
    return true;
}

// Tells `progress` on the UI thread, from whichever thread calls.
void tell(const ResetProgress& progress, int done, int steps)
{
    if (!progress)
        return;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [progress, done, steps] { progress(done, steps); }, Qt::QueuedConnection);
}

// A reset that stopped on a failure of the database, the server or a file.
ResetError failed(QString message, bool localCleared = false)
{
    return {Error::storage(std::move(message)), localCleared};
}

ResetError refused(Error error)
{
    return {std::move(error), false};
}

} // namespace

qint64 countOf(const ResetCounts& counts, const QString& table)
{
    for (const TableCount& entry : counts) {
        if (entry.table == table)
            return entry.count;
    }
    return 0;
}

qint64 totalOf(const ResetCounts& counts)
{
    qint64 total = 0;
    for (const TableCount& entry : counts)
        total += entry.count;
    return total;
}

ResetService& ResetService::instance()
{
    static ResetService service;
    return service;
}

const QStringList& ResetService::tables()
{
    static const QStringList list = [] {
        QStringList names;
        for (const BusinessTable& def : countOrder())
            names.append(def.table);
        return names;
    }();
    return list;
}

QCoro::Task<ResetCounts> ResetService::previewReset(QString businessId)
{
    auto countAll = [businessId](SqlDb& db) {
        ResetCounts counts;
        for (const BusinessTable& def : countOrder())
            counts.append({def.table, countRows(db, def, businessId)});
        return counts;
    };
    auto read = LocalDb::instance().readInBackground(std::move(countAll));
    co_return co_await std::move(read);
}

int ResetService::unsentChanges(const QString& businessId)
{
    SqlDb& db = LocalDb::instance().db();
    int total = 0;
    for (const BusinessTable& def : countOrder()) {
        total += db.scalar(QStringLiteral("SELECT COUNT(*) FROM sync_queue WHERE ") + kQueuedChange + queuedRowOf(def),
                           {def.table, businessId})
                     .toInt();
    }
    return total;
}

std::optional<Error> ResetService::refusal(const QString& businessId, const QString& businessName,
                                           const QString& typedName)
{
    const std::optional<UserSession>& session = sessionProvider().value();
    if (!session || !role_rules::mayReset(session->role))
        return Error::forbidden(notOwnerMessage());
    // The business must be one of the signed-in account's.
    SqlDb& db = LocalDb::instance().db();
    bool owned = false;
    for (const char* table : {"offline_businesses", "businesses"}) {
        owned = owned
            || !db.queryOne(
                      QStringLiteral("SELECT 1 AS found FROM %1 WHERE id=? AND account_id=?").arg(QLatin1String(table)),
                      {businessId, session->accountId})
                    .isEmpty();
    }
    if (!owned || businessId.isEmpty())
        return Error::forbidden(notOwnerMessage());
    if (typedName.trimmed() != businessName.trimmed())
        return Error::invalid(nameMismatchMessage());
    if (SyncService::instance().anyBusy())
        return Error::conflict(syncRunningMessage());
    return std::nullopt;
}

int ResetService::deleteSteps()
{
    return int(deleteOrder().size());
}

ResetService::Deleted ResetService::deleteLocal(SqlDb& tx, const QString& businessId, bool collect,
                                                const std::function<void()>& tableDone)
{
    // The business's queued inserts and updates go while their rows can
    // still be matched; deletions and staff users stay queued.
    for (const BusinessTable& def : countOrder()) {
        tx.execute(QStringLiteral("DELETE FROM sync_queue WHERE ") + kQueuedChange + queuedRowOf(def),
                   {def.table, businessId});
    }
    Deleted out;
    QHash<QString, qint64> removed;
    // The kept sale sums let go of the business at once, not row by row.
    SaleSums::pause(tx);
    for (const QString& table : deleteOrder()) {
        const BusinessTable& def = tableDef(table);
        if (collect) {
            // The walk-in parties are made again at once under the same ids;
            // a deletion on the server would outlive them there (an insert
            // never brings a deleted record back), so theirs stay.
            const QString walkIn = table == QLatin1String("customers") ? WalkInService::customerId(businessId)
                : table == QLatin1String("suppliers")                  ? WalkInService::supplierId(businessId)
                                                                       : QString();
            for (const Row& row :
                 tx.query(QStringLiteral("SELECT id FROM %1 WHERE %2").arg(def.table, ownedBy(def)), {businessId})) {
                const QString id = row.text(QStringLiteral("id"));
                if (!walkIn.isEmpty() && id == walkIn)
                    continue;
                out.records.append(QJsonObject{{QStringLiteral("table"), def.table},
                                               {QStringLiteral("record_id"), id},
                                               {QStringLiteral("operation"), QStringLiteral("DELETE")},
                                               {QStringLiteral("payload"), QJsonObject{{QStringLiteral("id"), id}}}});
            }
        }
        removed.insert(
            table, tx.execute(QStringLiteral("DELETE FROM %1 WHERE %2").arg(def.table, ownedBy(def)), {businessId}));
        tableDone();
    }
    SaleSums::resume(tx, businessId);
    for (const BusinessTable& def : countOrder())
        out.counts.append({def.table, removed.value(def.table)});
    return out;
}

QCoro::Task<ResetResult> ResetService::resetLocal(QString businessId, QString businessName, QString typedName,
                                                  ResetProgress progress)
{
    try {
        if (std::optional<Error> refusedBy = refusal(businessId, businessName, typedName))
            co_return refused(std::move(*refusedBy));
    } catch (const std::exception& e) {
        co_return failed(QStringLiteral("Local reset failed: ") + QString::fromUtf8(e.what()));
    }
    SyncService& engine = SyncService::instance();
    const SyncService::RunHold hold = engine.holdRuns();
    ResetCounts counts;
    try {
        // The entry is made here (it reads the session); its detail waits
        // for the counts.
        const AuditEntry entry = auditEntry(businessId, businessName, QString());
        const int steps = deleteSteps();
        auto deletion = writeInBackground([businessId, entry, progress, steps](SqlDb& tx) {
            int done = 0;
            Deleted deleted = deleteLocal(tx, businessId, false, [&] { tell(progress, ++done, steps); });
            AuditEntry withCounts = entry;
            withCounts.detail = QStringLiteral("This device: ") + recordsText(totalOf(deleted.counts));
            AuditService::instance().logInTransaction(tx, withCounts);
            return deleted.counts;
        });
        counts = co_await std::move(deletion);
    } catch (const std::exception& e) {
        co_return failed(QStringLiteral("Local reset failed: ") + QString::fromUtf8(e.what()));
    }
    DbNotifier::instance().notify();
    dropMarkersOf(businessId);
    engine.refreshPendingCounts();
    qCInfo(twl::log::reset).noquote() << QStringLiteral("Local reset complete for ") + businessName;
    co_return counts;
}

QCoro::Task<ResetResult> ResetService::resetEverywhere(QString businessId, QString businessName, QString typedName,
                                                       ResetProgress progress)
{
    QString role;
    try {
        if (std::optional<Error> refusedBy = refusal(businessId, businessName, typedName))
            co_return refused(std::move(*refusedBy));
        role = sessionProvider().value()->role;
    } catch (const std::exception& e) {
        co_return failed(QStringLiteral("Reset everywhere failed: ") + QString::fromUtf8(e.what()));
    }

    // What other devices sent first, so that their rows go too; a pull
    // that does not complete deletes nothing.
    SyncService& engine = SyncService::instance();
    co_await engine.pullOnly(businessId, role);
    if (!pullSucceeded(engine, role)) {
        co_return failed(QStringLiteral("Reset everywhere failed: ")
                         + engine.lastError().value_or(QStringLiteral("the server's records could not be read"))
                         + QStringLiteral(". Nothing was deleted."));
    }
    // Signed out, or another run came first, while the pull ran.
    if (std::optional<Error> refusedBy = refusal(businessId, businessName, typedName))
        co_return refused(std::move(*refusedBy));

    // Taken before anything can wait, and held until the last chunk.
    const SyncService::RunHold hold = engine.holdRuns();
    Deleted deleted;
    int steps = deleteSteps();
    try {
        // The entry commits with the deletion; server issues met afterwards
        // are added to its detail.
        const AuditEntry entry = auditEntry(businessId, businessName, QString());
        auto deletion = writeInBackground([businessId, entry, progress, steps](SqlDb& tx) {
            int done = 0;
            Deleted out = deleteLocal(tx, businessId, /*collect=*/true, [&] { tell(progress, ++done, steps); });
            AuditEntry withCounts = entry;
            withCounts.detail = QStringLiteral("Everywhere: ") + recordsText(totalOf(out.counts));
            out.auditId = AuditService::instance().logInTransaction(tx, withCounts);
            return out;
        });
        deleted = co_await std::move(deletion);
    } catch (const std::exception& e) {
        co_return failed(QStringLiteral("Reset everywhere failed: ") + QString::fromUtf8(e.what()));
    }
    DbNotifier::instance().notify();
    engine.refreshPendingCounts();
    qCInfo(twl::log::reset).noquote() << QStringLiteral("Local reset complete for ") + businessName;

    QStringList issues;
    qsizetype sent = 0;
    const qsizetype total = deleted.records.size();
    const int chunks = int((total + kChunkSize - 1) / kChunkSize);
    const int deletedSteps = steps;
    steps += chunks;
    tell(progress, deletedSteps, steps);
    if (total > 0) {
        qCInfo(twl::log::reset).noquote() << QStringLiteral("Sending %1 delete operations to server...").arg(total);
        try {
            co_await ApiClient::instance().init();
        } catch (...) {
            // Each chunk then fails on its own and is queued.
        }
        for (qsizetype start = 0, chunk = 1; start < total; start += kChunkSize, ++chunk) {
            QJsonArray records;
            for (qsizetype i = start; i < std::min<qsizetype>(start + kChunkSize, total); ++i)
                records.append(deleted.records.at(i));
            QJsonObject body;
            body.insert(QStringLiteral("records"), records);
            bool delivered = false;
            try {
                const ApiResponse response = co_await ApiClient::instance().post(QStringLiteral("/sync/push"), body);
                // The same rule as a sync push: only an answer that reports a
                // result acknowledges the chunk; otherwise the server may
                // still hold every record of it.
                std::optional<QString> failure;
                if (response.statusCode != 200)
                    failure = QStringLiteral("HTTP %1").arg(response.statusCode);
                else
                    failure = pushAnswerFailure(response.body);
                if (failure) {
                    issues.append(QStringLiteral("Chunk %1: %2").arg(chunk).arg(*failure));
                } else {
                    const QJsonArray errors = response.body.toObject()
                                                  .value(QStringLiteral("data"))
                                                  .toObject()
                                                  .value(QStringLiteral("errors"))
                                                  .toArray();
                    for (const QJsonValue& entry : errors)
                        issues.append(textOf(entry));
                    sent += records.size();
                    delivered = true;
                }
            } catch (...) {
                const QString text = errorText(std::current_exception());
                issues.append(QStringLiteral("Chunk %1: %2").arg(chunk).arg(text));
                qCWarning(twl::log::reset).noquote() << QStringLiteral("Server chunk error: ") + text;
            }
            if (!delivered) {
                if (std::optional<QString> notQueued = queueDeletions(engine, records, chunk))
                    issues.append(*notQueued);
            }
            tell(progress, deletedSteps + int(chunk), steps);
        }
        engine.refreshPendingCounts();
    }

    if (!issues.isEmpty()) {
        try {
            LocalDb::instance().transaction([&deleted](SqlDb& tx) {
                tx.execute(QStringLiteral("UPDATE audit_log SET detail = detail || ? WHERE id=?"),
                           {QStringLiteral(" — server issues"), deleted.auditId});
            });
        } catch (const std::exception& e) {
            issues.append(QStringLiteral("the audit entry could not note the server issues: ")
                          + QString::fromUtf8(e.what()));
        }
        qCWarning(twl::log::reset).noquote()
            << QStringLiteral("Server delete issues: ") + issues.join(QStringLiteral(", "));
        co_return failed(QStringLiteral("Local data cleared but server delete had issues: ") + issues.first()
                             + QStringLiteral(". Records may still appear on server. Contact support if needed."),
                         /*localCleared=*/true);
    }
    if (total > 0)
        qCInfo(twl::log::reset).noquote()
            << QStringLiteral("Server reset complete — %1 records soft-deleted").arg(sent);
    co_return deleted.counts;
}

} // namespace twl
