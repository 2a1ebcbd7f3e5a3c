/*
 * Helpers the repositories share while a write transaction is open. They build sync payloads for
 * live, retired and deleted rows, write a row while queuing only the columns that changed,
 * re-store a supplier's owed balance, and take unbacked customer credit back off sales. Each
 * writing helper appends to or returns QueuedChange values. queueInTransaction hands those to the
 * sync service on the same transaction and returns their tables, which noteQueued then takes. The
 * rest are small formatting and tolerance helpers.
 */
#include "core/repositories/repository_support.h"

#include "core/database/same_value.h"
#include "core/database/sql_db.h"
#include "core/services/balances.h"
#include "core/sync/sync_service.h"
#include "core/utils/numbers.h"

#include <algorithm>
#include <cmath>

namespace twl::repository_support {

// Copies only the listed keys and forces is_deleted to 0, so the queued row always arrives as
// live.
Row livePayload(const Row& row, const QStringList& keys)
{
    Row payload;
    for (const QString& key : keys)
        payload.set(key, row.value(key));
    payload.set(QStringLiteral("is_deleted"), 0);
    return payload;
}

// Retiring is sent as an UPDATE that sets is_deleted to 1 with the given timestamp, not as a
// DELETE.
QueuedChange retiredChange(const QString& table, const QString& id, const QString& now)
{
    return {table, id, QStringLiteral("UPDATE"),
            Row{{QStringLiteral("id"), id}, {QStringLiteral("is_deleted"), 1}, {QStringLiteral("updated_at"), now}}};
}

QueuedChange deletedChange(const QString& table, const QString& id)
{
    return {table, id, QStringLiteral("DELETE"), Row{{QStringLiteral("id"), id}}};
}

// Writes every given column, but queues only the id plus the columns whose values differ from the
// stored ones. For example, stored {amount 5, note null} and columns {amount 5, note "x",
// updated_at t} queue {id, note, updated_at}. A missing row writes nothing and gives nullopt.
std::optional<QueuedChange> updateChanged(SqlDb& tx, const QString& table, const QString& id, const Row& columns)
{
    const Row stored = tx.queryOne(QStringLiteral("SELECT * FROM %1 WHERE id=?").arg(table), {id});
    if (stored.isEmpty())
        return std::nullopt;
    tx.update(table, columns, QStringLiteral("id=?"), {id});
    // updated_at is never compared, so a change that only touches it queues nothing, and it is
    // added only when another column changed.
    const QString updatedAt = QStringLiteral("updated_at");
    Row payload{{QStringLiteral("id"), id}};
    for (int i = 0; i < columns.size(); ++i) {
        const QString& column = columns.columns()[i];
        if (column != updatedAt && !sameValue(stored.value(column), columns.values()[i]))
            payload.set(column, columns.values()[i]);
    }
    if (payload.size() == 1)
        return std::nullopt;
    if (columns.contains(updatedAt))
        payload.set(updatedAt, columns.value(updatedAt));
    return QueuedChange{table, id, QStringLiteral("UPDATE"), payload};
}

// Recomputes the balance with computeSupplierBalance. It writes and queues nothing when the stored
// value is non-null and within kEpsilon of the result.
std::optional<QueuedChange> storeSupplierOwed(SqlDb& tx, const QString& supplierId, const QString& now)
{
    const Row stored = tx.queryOne(QStringLiteral("SELECT balance_owed FROM suppliers WHERE id=?"), {supplierId});
    if (stored.isEmpty())
        return std::nullopt;
    const double owed = computeSupplierBalance(supplierId);
    if (!stored.isNull(QStringLiteral("balance_owed"))
        && std::abs(stored.real(QStringLiteral("balance_owed")) - owed) <= kEpsilon)
        return std::nullopt;
    tx.execute(QStringLiteral("UPDATE suppliers SET balance_owed=?, updated_at=? WHERE id=?"), {owed, now, supplierId});
    // The payload is read back after the update, so it carries the values as stored.
    const Row supplier = tx.queryOne(
        QStringLiteral("SELECT id, business_id, balance_owed, updated_at FROM suppliers WHERE id=?"), {supplierId});
    return QueuedChange{QStringLiteral("suppliers"), supplierId, QStringLiteral("UPDATE"), supplier};
}

// A sale's credit is its amount_paid minus its own payments that are not overpayment credit. When
// the credit used this way exceeds what stands on account, the excess is taken off amount_paid,
// newest sale first. Example: credits 30 (newest) and 20 with 35 on account give a shortfall of
// 15, so only the newest sale drops by 15.
double settleCreditUse(SqlDb& tx, const QString& customerId, const QString& now, QueuedChanges& changes)
{
    if (customerId.isEmpty())
        return 0;
    static const QString overpayment = QStringLiteral("Credit (Overpayment)");
    const Rows sales =
        tx.query(QStringLiteral(
                     "SELECT s.id, s.business_id, s.amount_paid, "
                     "  s.amount_paid - COALESCE((SELECT SUM(cp.amount) FROM customer_payments cp "
                     "    WHERE cp.sale_id = s.id AND cp.is_deleted = 0 AND COALESCE(cp.payment_method, '') <> ?2), 0) "
                     "  AS credit "
                     "FROM sales s WHERE s.customer_id = ?1 AND s.is_deleted = 0 "
                     "ORDER BY s.sale_date DESC, s.rowid DESC"),
                 {customerId, overpayment});
    double used = 0;
    for (const Row& sale : sales)
        used += std::max(0.0, sale.real(QStringLiteral("credit")));
    if (used <= kSettledTolerance)
        return 0;
    // Counts overpayment-method payments and payments not tied to a live sale as on account.
    const double onAccount =
        tx.scalar(QStringLiteral("SELECT COALESCE(SUM(cp.amount), 0) FROM customer_payments cp "
                                 "WHERE cp.customer_id = ?1 AND cp.is_deleted = 0 AND NOT ("
                                 "  COALESCE(cp.payment_method, '') <> ?2 AND EXISTS (SELECT 1 FROM sales s "
                                 "    WHERE s.id = cp.sale_id AND s.is_deleted = 0))"),
                  {customerId, overpayment})
            .toDouble();
    double shortfall = used - onAccount;
    if (shortfall <= kSettledTolerance)
        return 0;
    const double settled = shortfall;
    for (const Row& sale : sales) {
        const double credit = sale.real(QStringLiteral("credit"));
        if (shortfall <= kEpsilon)
            break;
        if (credit <= kEpsilon)
            continue;
        const double taken = std::min(credit, shortfall);
        shortfall -= taken;
        const QString id = sale.text(QStringLiteral("id"));
        const double paid = std::max(0.0, sale.real(QStringLiteral("amount_paid")) - taken);
        tx.execute(QStringLiteral("UPDATE sales SET amount_paid=?, updated_at=?, is_synced=0 WHERE id=?"),
                   {paid, now, id});
        changes.append({QStringLiteral("sales"), id, QStringLiteral("UPDATE"),
                        Row{{QStringLiteral("id"), id},
                            {QStringLiteral("business_id"), sale.value(QStringLiteral("business_id"))},
                            {QStringLiteral("amount_paid"), paid},
                            {QStringLiteral("updated_at"), now},
                            {QStringLiteral("is_deleted"), 0}}});
    }
    // Gives the amount actually taken off sales, which can be less than the shortfall if the
    // credits run out.
    return settled - std::max(0.0, shortfall);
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

// An empty string is stored as null as well, through the QString overload.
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

// Uses a tolerance scaled by the larger magnitude, never below 1. Comparing 1000 with 999
// therefore allows 1000 times kEpsilon.
bool above(double value, double limit)
{
    return value - limit > kEpsilon * std::max({1.0, std::abs(value), std::abs(limit)});
}

} // namespace twl::repository_support
