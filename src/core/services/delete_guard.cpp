/*
 * Decides whether a product or a supplier may be deleted by counting its live history in the local
 * database and collecting each reason found into one Conflict error. An empty list of reasons
 * means the deletion may go ahead. Each check runs its queries one after another on the shared
 * connection and keeps no state between calls.
 */
#include "core/services/delete_guard.h"

#include "core/database/local_db.h"
#include "core/services/balances.h"
#include "core/services/walk_in_service.h"

#include <QStringList>

#include <cmath>

namespace twl {

namespace {

// Runs a one-row, one-column query with `id` as its only bound value and reads the result as an
// integer, so the SQL must have exactly one placeholder.
qint64 count(const QString& sql, const QString& id)
{
    return LocalDb::instance().db().scalar(sql, {id}).toLongLong();
}

// "1 batch", "2 batches": the plural from 2 on.
QString counted(qint64 n, const QString& singular, const QString& plural)
{
    return QStringLiteral("%1 %2").arg(n).arg(n < 2 ? singular : plural);
}

} // namespace

DeleteGuard& DeleteGuard::instance()
{
    // A function-local static, built on the first call and shared by every later one.
    static DeleteGuard guard;
    return guard;
}

Result<void> DeleteGuard::checkProduct(const QString& productId) const
{
    const qint64 batches =
        count(QStringLiteral("SELECT COUNT(*) FROM batches WHERE product_id = ? AND is_deleted = 0"), productId);
    // A line counts through its batch whether or not the batch is deleted.
    const qint64 saleLines =
        count(QStringLiteral("SELECT COUNT(*) FROM sale_items si JOIN batches b ON si.batch_id = b.id "
                             "WHERE b.product_id = ? AND si.is_deleted = 0"),
              productId);
    const double qty = LocalDb::instance()
                           .db()
                           .scalar(QStringLiteral("SELECT COALESCE(SUM(current_qty_base_unit), 0) FROM batches "
                                                  "WHERE product_id = ? AND is_deleted = 0"),
                                   {productId})
                           .toDouble();
    // Rounded to the nearest whole base unit, so 0.4 left counts as no stock while 2.6 reports 3
    // units; a negative sum counts 0.
    const qint64 inStock = qty > 0 ? qint64(std::round(qty)) : 0;

    QStringList reasons;
    if (inStock > 0)
        reasons.append(QStringLiteral("%1 units in stock").arg(inStock));
    // Batches are named only when no live sale line exists, because the sale lines already explain
    // why the product stays: 2 sale lines on 3 batches give just "2 sale lines".
    if (saleLines > 0)
        reasons.append(counted(saleLines, QStringLiteral("sale line"), QStringLiteral("sale lines")));
    else if (batches > 0)
        reasons.append(counted(batches, QStringLiteral("batch"), QStringLiteral("batches")));

    if (reasons.isEmpty())
        return {};
    return Error::conflict(
        QStringLiteral("Cannot delete: product has %1. Products with history are kept for reporting accuracy.")
            .arg(reasons.join(QStringLiteral(", "))));
}

Result<void> DeleteGuard::checkSupplier(const QString& supplierId) const
{
    const QString businessId =
        LocalDb::instance()
            .db()
            .scalar(QStringLiteral("SELECT business_id FROM suppliers WHERE id = ?"), {supplierId})
            .toString();
    // The walk-in check comes first and refuses on its own, whatever history the supplier has.
    if (WalkInService::isWalkInSupplier(businessId, supplierId))
        return Error::conflict(QStringLiteral("Cannot delete: the walk-in supplier is part of every business."));

    const qint64 purchases =
        count(QStringLiteral("SELECT COUNT(*) FROM purchases WHERE supplier_id = ? AND is_deleted = 0"), supplierId);
    const qint64 payments = count(
        QStringLiteral("SELECT COUNT(*) FROM supplier_payments WHERE supplier_id = ? AND is_deleted = 0"), supplierId);
    // The payment made when a purchase is recorded is also a payment row, so
    // the purchases' own paid amounts do not enter.
    const double outstanding = computeSupplierBalance(supplierId);

    QStringList reasons;
    if (purchases > 0)
        reasons.append(counted(purchases, QStringLiteral("purchase"), QStringLiteral("purchases")));
    if (payments > 0)
        reasons.append(counted(payments, QStringLiteral("payment"), QStringLiteral("payments")));
    // isOwedAmount leaves out exactly a cent and a supplier in credit, so neither becomes a
    // reason.
    if (isOwedAmount(outstanding))
        reasons.append(QStringLiteral("outstanding balance"));

    if (reasons.isEmpty())
        return {};
    return Error::conflict(QStringLiteral("Cannot delete: supplier has %1. Settle balance first.")
                               .arg(reasons.join(QStringLiteral(", "))));
}

} // namespace twl
