#include "core/repositories/repository_support.h"

#include "core/database/sql_db.h"
#include "core/sync/sync_service.h"
#include "core/utils/numbers.h"

#include <algorithm>
#include <cmath>

namespace twl::repository_support {

Row livePayload(const Row& row, const QStringList& keys)
{
    Row payload;
    for (const QString& key : keys)
        payload.set(key, row.value(key));
    payload.set(QStringLiteral("is_deleted"), 0);
    return payload;
}

QueuedChange retiredChange(const QString& table, const QString& id, const QString& now)
{
    return {table, id, QStringLiteral("UPDATE"),
            Row{{QStringLiteral("id"), id}, {QStringLiteral("is_deleted"), 1}, {QStringLiteral("updated_at"), now}}};
}

QueuedChange deletedChange(const QString& table, const QString& id)
{
    return {table, id, QStringLiteral("DELETE"), Row{{QStringLiteral("id"), id}}};
}

std::optional<QueuedChange> moveSupplierOwed(SqlDb& tx, const QString& supplierId, double change, const QString& now)
{
    const int changed = tx.execute(
        QStringLiteral("UPDATE suppliers SET balance_owed = COALESCE(balance_owed, 0) + ?, updated_at=? WHERE id=?"),
        {change, now, supplierId});
    if (changed != 1)
        return std::nullopt;
    const Row supplier = tx.queryOne(
        QStringLiteral("SELECT id, business_id, balance_owed, updated_at FROM suppliers WHERE id=?"), {supplierId});
    return QueuedChange{QStringLiteral("suppliers"), supplierId, QStringLiteral("UPDATE"), supplier};
}

QStringList queueInTransaction(SqlDb& tx, const QueuedChanges& changes)
{
    SyncService& sync = SyncService::instance();
    QStringList tables;
    for (const QueuedChange& change : changes) {
        sync.enqueueInTransaction(tx, change.table, change.recordId, change.operation, change.payload);
        tables.append(change.table);
    }
    return tables;
}

void noteQueued(const QStringList& tables)
{
    SyncService& sync = SyncService::instance();
    for (const QString& table : tables)
        sync.noteEnqueued(table);
}

QString failureText(const std::exception& error)
{
    return QString::fromUtf8(error.what());
}

QVariant textOrNull(const std::optional<QString>& text)
{
    return text ? textOrNull(*text) : QVariant();
}

QVariant textOrNull(const QString& text)
{
    return text.isEmpty() ? QVariant() : QVariant(text);
}

QString twoDecimals(double value)
{
    return toFixed(value, 2);
}

bool isFiniteNumber(double value)
{
    return std::isfinite(value);
}

bool above(double value, double limit)
{
    return value - limit > kEpsilon * std::max({1.0, std::abs(value), std::abs(limit)});
}

} // namespace twl::repository_support
