#include "core/repositories/purchase_repository.h"

#include "core/database/local_db.h"
#include "core/platform/app_services.h"
#include "core/platform/clock.h"
#include "core/repositories/repository_support.h"
#include "core/services/balances.h"
#include "core/utils/formatters.h"
#include "core/utils/numbers.h"
#include "core/validation/validation_service.h"

#include <algorithm>
#include <cmath>

namespace twl {

using namespace repository_support;

namespace {

const QString kPurchases = QStringLiteral("purchases");
const QString kPurchaseItems = QStringLiteral("purchase_items");
const QString kBatches = QStringLiteral("batches");
const QString kSupplierPayments = QStringLiteral("supplier_payments");

// What the server receives of each row.
const QStringList kPurchaseKeys = {"id",          "business_id",   "supplier_id", "reference_no", "total_amount",
                                   "amount_paid", "purchase_date", "created_at",  "updated_at"};
const QStringList kPurchaseUpdateKeys = {"id",           "business_id", "supplier_id", "reference_no",
                                         "total_amount", "amount_paid", "updated_at"};
const QStringList kBatchKeys = {"id",
                                "business_id",
                                "purchase_id",
                                "product_id",
                                "batch_number",
                                "initial_qty_base_unit",
                                "current_qty_base_unit",
                                "cost_per_base_unit",
                                "total_batch_cost",
                                "expiry_date",
                                "created_at",
                                "updated_at"};
const QStringList kLineKeys = {"id",
                               "purchase_id",
                               "batch_id",
                               "product_id",
                               "product_unit_id",
                               "qty_purchased",
                               "qty_in_base_units",
                               "cost_per_unit",
                               "line_total",
                               "created_at",
                               "updated_at"};
const QStringList kPaymentKeys = {"id",           "business_id", "supplier_id",
                                  "purchase_id",  "amount",      "payment_method",
                                  "payment_date", "created_at",  "updated_at"};
const QStringList kPaymentUpdateKeys = {"id", "business_id", "supplier_id", "purchase_id", "amount", "updated_at"};

const QString kEditConsumed =
    QStringLiteral("Cannot fully edit: some stock from this purchase has already been sold (%1 units consumed). "
                   "Record a new purchase instead, or only edit the payment.");
const QString kVoidConsumed =
    QStringLiteral("Cannot void: stock from this purchase has already been sold. Void the related sales first.");

double purchaseTotal(const QList<PurchaseLineItem>& items)
{
    double total = 0;
    for (const PurchaseLineItem& item : items)
        total += item.lineTotal();
    return total;
}

Row livePurchase(SqlDb& db, const QString& purchaseId)
{
    return db.queryOne(QStringLiteral("SELECT * FROM purchases WHERE id=? AND is_deleted=0 LIMIT 1"), {purchaseId});
}

// What of the purchase was added to its supplier's balance_owed.
double owedOf(const Row& purchase)
{
    return std::max(0.0, purchase.real("total_amount") - purchase.real("amount_paid"));
}

Rows liveBatches(SqlDb& db, const QString& purchaseId)
{
    return db.query(QStringLiteral("SELECT id, initial_qty_base_unit, current_qty_base_unit, product_id FROM batches "
                                   "WHERE purchase_id=? AND is_deleted=0 ORDER BY rowid"),
                    {purchaseId});
}

// What the first batch that has lost stock has lost; none while every batch
// is untouched.
std::optional<double> firstConsumed(const Rows& batches)
{
    for (const Row& batch : batches) {
        const double consumed = batch.real("initial_qty_base_unit") - batch.real("current_qty_base_unit");
        if (consumed > kQuantityTolerance)
            return consumed;
    }
    return std::nullopt;
}

void changeSupplierOwed(SqlDb& tx, const QString& supplierId, double change, const QString& now)
{
    if (change < 0) {
        tx.execute(QStringLiteral("UPDATE suppliers SET balance_owed = MAX(0, balance_owed - ?), updated_at=? "
                                  "WHERE id=?"),
                   {-change, now, supplierId});
    } else {
        tx.execute(QStringLiteral("UPDATE suppliers SET balance_owed = balance_owed + ?, updated_at=? WHERE id=?"),
                   {change, now, supplierId});
    }
}

// Writes one batch and one line per item; queues each batch, then its line.
void writeLines(SqlDb& tx, const QString& businessId, const QString& purchaseId, const QList<PurchaseLineItem>& items,
                const QString& now, QueuedChanges& changes)
{
    for (const PurchaseLineItem& item : items) {
        const QString batchId = generateUuid();
        const double base = item.baseQty();
        const Row batch{{"id", batchId},
                        {"business_id", businessId},
                        {"purchase_id", purchaseId},
                        {"product_id", item.productId},
                        {"batch_number", PurchaseRepository::batchNumber()},
                        {"initial_qty_base_unit", base},
                        {"current_qty_base_unit", base},
                        {"cost_per_base_unit", base > 0 ? item.lineTotal() / base : 0.0},
                        {"total_batch_cost", item.lineTotal()},
                        {"expiry_date", QVariant()},
                        {"created_at", now},
                        {"updated_at", now},
                        {"is_deleted", 0}};
        tx.insertNew(kBatches, batch);
        changes.append({kBatches, batchId, QStringLiteral("INSERT"), livePayload(batch, kBatchKeys)});

        const QString lineId = generateUuid();
        const Row line{{"id", lineId},
                       {"purchase_id", purchaseId},
                       {"batch_id", batchId},
                       {"product_id", item.productId},
                       {"product_unit_id", item.productUnitId},
                       {"qty_purchased", item.qty},
                       {"qty_in_base_units", base},
                       {"cost_per_unit", item.costPerUnit},
                       {"line_total", item.lineTotal()},
                       {"created_at", now},
                       {"updated_at", now},
                       {"is_deleted", 0}};
        tx.insertNew(kPurchaseItems, line);
        changes.append({kPurchaseItems, lineId, QStringLiteral("INSERT"), livePayload(line, kLineKeys)});
    }
}

void insertCashPayment(SqlDb& tx, const QString& businessId, const QString& supplierId, const QString& purchaseId,
                       double amount, const QString& now, QueuedChanges& changes)
{
    const QString id = generateUuid();
    const Row payment{{"id", id},
                      {"business_id", businessId},
                      {"supplier_id", supplierId},
                      {"purchase_id", purchaseId},
                      {"amount", amount},
                      {"payment_method", QStringLiteral("Cash")},
                      {"payment_date", now},
                      {"created_at", now},
                      {"updated_at", now},
                      {"is_deleted", 0},
                      {"is_synced", 0}};
    tx.insertNew(kSupplierPayments, payment);
    changes.append({kSupplierPayments, id, QStringLiteral("INSERT"), livePayload(payment, kPaymentKeys)});
}

// Retires the purchase's live rows of `table` (batches or lines); queues each.
void retireRows(SqlDb& tx, const QString& table, const QString& purchaseId, const QString& now, QueuedChanges& changes)
{
    const QString where = QStringLiteral(" WHERE purchase_id=? AND is_deleted=0");
    const Rows rows =
        tx.query(QStringLiteral("SELECT id FROM ") + table + where + QStringLiteral(" ORDER BY rowid"), {purchaseId});
    tx.execute(QStringLiteral("UPDATE ") + table + QStringLiteral(" SET is_deleted=1, updated_at=?") + where,
               {now, purchaseId});
    for (const Row& row : rows)
        changes.append(retiredChange(table, row.text("id"), now));
}

// Sets a payment row's amount and supplier; queues the change.
void updatePayment(SqlDb& tx, const Row& payment, double amount, const QString& businessId, const QString& supplierId,
                   const QString& now, QueuedChanges& changes)
{
    const QString id = payment.text("id");
    tx.execute(QStringLiteral("UPDATE supplier_payments SET amount=?, supplier_id=?, updated_at=? WHERE id=?"),
               {amount, supplierId, now, id});
    const Row written{{"id", id},
                      {"business_id", businessId},
                      {"supplier_id", supplierId},
                      {"purchase_id", payment.value("purchase_id")},
                      {"amount", amount},
                      {"updated_at", now}};
    changes.append({kSupplierPayments, id, QStringLiteral("UPDATE"), livePayload(written, kPaymentUpdateKeys)});
}

// Keeps the purchase's own payment row (its first live supplier payment) in
// step with its amount paid, so that its payment rows add up to the amount
// paid: updated, inserted as "Cash" or retired. Later payments recorded
// against the purchase keep their amounts and count towards it. Every live
// payment of the purchase follows it to its supplier.
void reconcilePayment(SqlDb& tx, const QString& businessId, const QString& supplierId, const QString& purchaseId,
                      double amountPaid, const QString& now, QueuedChanges& changes)
{
    const Rows rows = tx.query(QStringLiteral("SELECT * FROM supplier_payments WHERE purchase_id=? AND is_deleted=0 "
                                              "ORDER BY created_at, rowid"),
                               {purchaseId});
    double others = 0;
    for (qsizetype i = 1; i < rows.size(); ++i)
        others += rows[i].real("amount");
    const double target = amountPaid - others;

    if (rows.isEmpty()) {
        if (target > kSettledTolerance)
            insertCashPayment(tx, businessId, supplierId, purchaseId, target, now, changes);
        return;
    }
    const Row& own = rows.first();
    if (target <= kSettledTolerance) {
        const QString id = own.text("id");
        tx.execute(QStringLiteral("UPDATE supplier_payments SET is_deleted=1, updated_at=? WHERE id=?"), {now, id});
        changes.append(retiredChange(kSupplierPayments, id, now));
    } else if (std::abs(own.real("amount") - target) > kEpsilon || own.text("supplier_id") != supplierId) {
        updatePayment(tx, own, target, businessId, supplierId, now, changes);
    }
    for (qsizetype i = 1; i < rows.size(); ++i) {
        if (rows[i].text("supplier_id") != supplierId)
            updatePayment(tx, rows[i], rows[i].real("amount"), businessId, supplierId, now, changes);
    }
}

// The live lines of live sales that take from any batch the purchase ever
// had (the batches an earlier edit retired included): how many, and the base
// quantity they take.
struct SaleUse {
    qint64 lines = 0;
    double baseQty = 0;
};

SaleUse saleUseOfBatches(SqlDb& db, const QString& purchaseId)
{
    const Row use =
        db.queryOne(QStringLiteral("SELECT COUNT(*) AS lines, COALESCE(SUM(si.qty_sold_base_unit), 0) AS qty "
                                   "FROM sale_items si "
                                   "JOIN sales s ON s.id = si.sale_id "
                                   "JOIN batches b ON b.id = si.batch_id "
                                   "WHERE b.purchase_id=? AND si.is_deleted=0 AND s.is_deleted=0"),
                    {purchaseId});
    return {use.integer("lines"), use.real("qty")};
}

// Why the purchase's batches may not be replaced: stock has left one of them,
// or a live sale line still uses one (its stock may have come back through a
// correction). None while the edit may go ahead.
std::optional<QString> editRefusal(SqlDb& db, const QString& purchaseId)
{
    if (const std::optional<double> consumed = firstConsumed(liveBatches(db, purchaseId)))
        return kEditConsumed.arg(twoDecimals(*consumed));
    if (const SaleUse use = saleUseOfBatches(db, purchaseId); use.lines > 0)
        return kEditConsumed.arg(twoDecimals(use.baseQty));
    return std::nullopt;
}

} // namespace

PurchaseRepository& PurchaseRepository::instance()
{
    static PurchaseRepository repository;
    return repository;
}

PurchaseRepository::PurchaseRepository() : validation_(ValidationService::instance()) {}

QString PurchaseRepository::batchNumber()
{
    return QStringLiteral("B") + QString::number(AppServices::clock().now().toMSecsSinceEpoch()).mid(6);
}

std::optional<QString> PurchaseRepository::validateItems(const QList<PurchaseLineItem>& items) const
{
    if (items.isEmpty())
        return QStringLiteral("No items added.");
    for (const PurchaseLineItem& item : items) {
        const QString name = item.productName + QStringLiteral(": ");
        if (!isFiniteNumber(item.qty))
            return name + QStringLiteral("Quantity must be a valid number.");
        if (!(item.qty > 0))
            return name + QStringLiteral("Quantity must be greater than zero.");
        if (!isFiniteNumber(item.costPerUnit))
            return name + QStringLiteral("Cost per unit must be a valid number.");
        if (!(item.costPerUnit > 0))
            return name + QStringLiteral("Cost per unit must be greater than zero.");
        if (!isFiniteNumber(item.conversionFactor))
            return name + QStringLiteral("Unit conversion factor must be a valid number.");
        if (!(item.conversionFactor > 0))
            return name + QStringLiteral("Unit conversion factor must be greater than zero.");
        if (!isFiniteNumber(item.baseQty()))
            return name + QStringLiteral("Quantity must be a valid number.");
        if (!isFiniteNumber(item.lineTotal()))
            return name + QStringLiteral("Line total must be a valid number.");
        if (isTooLarge(item.qty) || isTooLarge(item.baseQty()))
            return name + quantityTooLargeMessage();
        if (isTooLarge(item.costPerUnit) || isTooLarge(item.lineTotal()))
            return name + amountTooLargeMessage();
    }
    if (isTooLarge(purchaseTotal(items)))
        return amountTooLargeMessage();
    return std::nullopt;
}

std::optional<QString> PurchaseRepository::checkLinesAndPayment(const QList<PurchaseLineItem>& items,
                                                                double amountPaid) const
{
    if (std::optional<QString> message = validateItems(items))
        return message;
    if (isTooLarge(amountPaid))
        return amountTooLargeMessage();
    const ValidationResult payment = validation_.validatePayment(amountPaid, purchaseTotal(items));
    if (!payment.valid)
        return payment.error.value_or(QString());
    return std::nullopt;
}

PurchaseResult PurchaseRepository::createPurchase(const QString& businessId, const QList<PurchaseLineItem>& items,
                                                  const std::optional<QString>& referenceNo, const QString& supplierId,
                                                  double amountPaid) const
{
    try {
        if (const std::optional<QString> message = checkLinesAndPayment(items, amountPaid))
            return PurchaseResult::failed(*message);
        const double total = purchaseTotal(items);

        const QString purchaseId = generateUuid();
        const QString now = nowTimestamp();
        const double stored = std::clamp(amountPaid, 0.0, total);

        const QStringList queued = LocalDb::instance().transaction([&](SqlDb& tx) {
            QueuedChanges written;
            const Row purchase{{"id", purchaseId},          {"business_id", businessId},
                               {"supplier_id", supplierId}, {"reference_no", textOrNull(referenceNo)},
                               {"total_amount", total},     {"amount_paid", stored},
                               {"purchase_date", now},      {"created_at", now},
                               {"updated_at", now},         {"is_deleted", 0}};
            tx.insertNew(kPurchases, purchase);
            written.append({kPurchases, purchaseId, QStringLiteral("INSERT"), livePayload(purchase, kPurchaseKeys)});

            const double unpaid = std::max(0.0, total - stored);
            if (unpaid > kSettledTolerance)
                changeSupplierOwed(tx, supplierId, unpaid, now);
            QueuedChanges paymentChanges;
            if (stored > kSettledTolerance)
                insertCashPayment(tx, businessId, supplierId, purchaseId, stored, now, paymentChanges);
            writeLines(tx, businessId, purchaseId, items, now, written);
            written.append(paymentChanges);
            return queueInTransaction(tx, written);
        });
        noteQueued(queued);
        return PurchaseResult::ok(purchaseId);
    } catch (const std::exception& error) {
        return PurchaseResult::failed(QStringLiteral("Failed to save purchase: ") + failureText(error));
    }
}

PurchaseResult PurchaseRepository::editPurchase(const QString& businessId, const QList<PurchaseLineItem>& items,
                                                const QString& purchaseId, const std::optional<QString>& referenceNo,
                                                const QString& supplierId, double amountPaid) const
{
    try {
        if (const std::optional<QString> message = checkLinesAndPayment(items, amountPaid))
            return PurchaseResult::failed(*message);
        const double total = purchaseTotal(items);

        const QString now = nowTimestamp();
        SqlDb& db = LocalDb::instance().db();
        const Row before = livePurchase(db, purchaseId);
        if (before.isEmpty())
            return PurchaseResult::failed(QStringLiteral("Purchase not found."));
        if (const std::optional<QString> refusal = editRefusal(db, purchaseId))
            return PurchaseResult::failed(*refusal);

        const double stored = std::clamp(amountPaid, 0.0, total);
        const double newOwed = std::max(0.0, total - stored);
        // Lowering what this purchase owes its supplier must not take the
        // supplier below nothing. A change of supplier takes the purchase's
        // whole owed amount off the supplier it had (never below 0) and only
        // adds to the new one, so there is nothing to check then.
        const double oldOwed = owedOf(before);
        if (before.text("supplier_id") == supplierId && newOwed < oldOwed) {
            const ValidationResult check = validation_.validateSupplierPayment(supplierId, newOwed - oldOwed);
            if (!check.valid)
                return PurchaseResult::failed(check.error.value_or(QString()));
        }

        const QStringList queued = LocalDb::instance().transaction([&](SqlDb& tx) {
            // Read again inside the transaction: a purchase voided, edited or
            // sold from since the checks must not be rewritten.
            const Row purchase = livePurchase(tx, purchaseId);
            if (purchase.isEmpty())
                throw Refusal(QStringLiteral("Purchase not found."));
            if (const std::optional<QString> refusal = editRefusal(tx, purchaseId))
                throw Refusal(*refusal);

            const double owedBefore = owedOf(purchase);
            if (owedBefore > kSettledTolerance)
                changeSupplierOwed(tx, purchase.text("supplier_id"), -owedBefore, now);

            QueuedChanges lineChanges;
            retireRows(tx, kBatches, purchaseId, now, lineChanges);
            retireRows(tx, kPurchaseItems, purchaseId, now, lineChanges);
            writeLines(tx, businessId, purchaseId, items, now, lineChanges);

            const int changed = tx.execute(
                QStringLiteral("UPDATE purchases SET supplier_id=?, reference_no=?, total_amount=?, amount_paid=?, "
                               "updated_at=? WHERE id=? AND is_deleted=0"),
                {supplierId, textOrNull(referenceNo), total, stored, now, purchaseId});
            if (changed != 1)
                throw Refusal(QStringLiteral("Purchase not found."));
            if (newOwed > kSettledTolerance)
                changeSupplierOwed(tx, supplierId, newOwed, now);

            QueuedChanges written;
            reconcilePayment(tx, businessId, supplierId, purchaseId, stored, now, written);
            const Row header{{"id", purchaseId},          {"business_id", businessId},
                             {"supplier_id", supplierId}, {"reference_no", textOrNull(referenceNo)},
                             {"total_amount", total},     {"amount_paid", stored},
                             {"updated_at", now}};
            written.append(
                {kPurchases, purchaseId, QStringLiteral("UPDATE"), livePayload(header, kPurchaseUpdateKeys)});
            written.append(lineChanges);
            return queueInTransaction(tx, written);
        });
        noteQueued(queued);
        return PurchaseResult::ok(purchaseId);
    } catch (const Refusal& refusal) {
        return PurchaseResult::failed(refusal.message());
    } catch (const std::exception& error) {
        return PurchaseResult::failed(QStringLiteral("Failed to update purchase: ") + failureText(error));
    }
}

PurchaseResult PurchaseRepository::voidPurchase(const QString& purchaseId) const
{
    try {
        const QString now = nowTimestamp();
        const QStringList queued = LocalDb::instance().transaction([&](SqlDb& tx) {
            const Row purchase = livePurchase(tx, purchaseId);
            if (purchase.isEmpty())
                throw Refusal(QStringLiteral("Purchase not found."));
            if (firstConsumed(liveBatches(tx, purchaseId)))
                throw Refusal(kVoidConsumed);
            // A sale may still name one of the batches although its stock
            // came back (a correction restored it), or one that an earlier
            // edit retired; voiding would strand it.
            if (saleUseOfBatches(tx, purchaseId).lines > 0)
                throw Refusal(kVoidConsumed);

            const double owed = owedOf(purchase);
            if (owed > kSettledTolerance)
                changeSupplierOwed(tx, purchase.text("supplier_id"), -owed, now);
            // The retired batches and lines are queued too, so that no pull
            // brings them back live (and the stock sellable again).
            QueuedChanges changes = {deletedChange(kPurchases, purchaseId)};
            retireRows(tx, kBatches, purchaseId, now, changes);
            retireRows(tx, kPurchaseItems, purchaseId, now, changes);
            const int changed = tx.execute(
                QStringLiteral("UPDATE purchases SET is_deleted=1, updated_at=? WHERE id=? AND is_deleted=0"),
                {now, purchaseId});
            if (changed != 1)
                throw Refusal(QStringLiteral("Purchase not found."));
            return queueInTransaction(tx, changes);
        });
        noteQueued(queued);
        return PurchaseResult::ok(purchaseId);
    } catch (const Refusal& refusal) {
        return PurchaseResult::failed(refusal.message());
    } catch (const std::exception& error) {
        return PurchaseResult::failed(QStringLiteral("Failed to void purchase: ") + failureText(error));
    }
}

} // namespace twl
