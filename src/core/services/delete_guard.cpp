#include "core/services/delete_guard.h"

#include "core/database/local_db.h"
#include "core/services/balances.h"
#include "core/services/walk_in_service.h"

#include <QStringList>

#include <cmath>

namespace twl {

namespace {

qint64 count(const QString& sql, const QString& id)
{
    return LocalDb::instance().db().scalar(sql, {id}).toLongLong();
}

// "1 batch", "2 batches": the plural from 2 on.
QString counted(qint64 n, const QString& singular, const QString& plural)
{
    return QStringLiteral("%1 %2").arg(n).arg(n < 2 ? singular : plural);
}

DeleteGuardResult refuse(const QString& reason, QMap<QString, qint64> counts)
{
    DeleteGuardResult result;
    result.allowed = false;
    result.reason = reason;
    result.counts = std::move(counts);
    return result;
}

} // namespace

DeleteGuard& DeleteGuard::instance()
{
    static DeleteGuard guard;
    return guard;
}

DeleteGuardResult DeleteGuard::checkProduct(const QString& productId) const
{
    QMap<QString, qint64> counts;
    counts.insert(
        QStringLiteral("batches"),
        count(QStringLiteral("SELECT COUNT(*) FROM batches WHERE product_id = ? AND is_deleted = 0"), productId));
    // A line counts through its batch whether or not the batch is deleted.
    counts.insert(QStringLiteral("sale_lines"),
                  count(QStringLiteral("SELECT COUNT(*) FROM sale_items si JOIN batches b ON si.batch_id = b.id "
                                       "WHERE b.product_id = ? AND si.is_deleted = 0"),
                        productId));
    const double qty = LocalDb::instance()
                           .db()
                           .scalar(QStringLiteral("SELECT COALESCE(SUM(current_qty_base_unit), 0) FROM batches "
                                                  "WHERE product_id = ? AND is_deleted = 0"),
                                   {productId})
                           .toDouble();
    if (qty > 0)
        counts.insert(QStringLiteral("in_stock"), qint64(std::round(qty)));

    QStringList reasons;
    if (counts.value(QStringLiteral("in_stock")) > 0)
        reasons.append(QStringLiteral("%1 units in stock").arg(counts.value(QStringLiteral("in_stock"))));
    if (const qint64 lines = counts.value(QStringLiteral("sale_lines")); lines > 0)
        reasons.append(counted(lines, QStringLiteral("sale line"), QStringLiteral("sale lines")));
    else if (const qint64 batches = counts.value(QStringLiteral("batches")); batches > 0)
        reasons.append(counted(batches, QStringLiteral("batch"), QStringLiteral("batches")));

    if (reasons.isEmpty())
        return DeleteGuardResult::allow();
    return refuse(
        QStringLiteral("Cannot delete: product has %1. Products with history are kept for reporting accuracy.")
            .arg(reasons.join(QStringLiteral(", "))),
        counts);
}

DeleteGuardResult DeleteGuard::checkSupplier(const QString& supplierId) const
{
    QMap<QString, qint64> counts;
    counts.insert(
        QStringLiteral("purchases"),
        count(QStringLiteral("SELECT COUNT(*) FROM purchases WHERE supplier_id = ? AND is_deleted = 0"), supplierId));
    counts.insert(
        QStringLiteral("payments"),
        count(QStringLiteral("SELECT COUNT(*) FROM supplier_payments WHERE supplier_id = ? AND is_deleted = 0"),
              supplierId));

    const QString businessId =
        LocalDb::instance()
            .db()
            .scalar(QStringLiteral("SELECT business_id FROM suppliers WHERE id = ?"), {supplierId})
            .toString();
    if (WalkInService::isWalkInSupplier(businessId, supplierId)) {
        return refuse(QStringLiteral("Cannot delete: the walk-in supplier is part of every business."), counts);
    }

    // The payment made when a purchase is recorded is also a payment row, so
    // the purchases' own paid amounts do not enter.
    const double outstanding = computeSupplierBalance(supplierId);

    QStringList reasons;
    if (const qint64 purchases = counts.value(QStringLiteral("purchases")); purchases > 0)
        reasons.append(counted(purchases, QStringLiteral("purchase"), QStringLiteral("purchases")));
    if (const qint64 payments = counts.value(QStringLiteral("payments")); payments > 0)
        reasons.append(counted(payments, QStringLiteral("payment"), QStringLiteral("payments")));
    if (isOwedAmount(outstanding))
        reasons.append(QStringLiteral("outstanding balance"));

    if (reasons.isEmpty())
        return DeleteGuardResult::allow();
    return refuse(
        QStringLiteral("Cannot delete: supplier has %1. Settle balance first.").arg(reasons.join(QStringLiteral(", "))),
        counts);
}

} // namespace twl
