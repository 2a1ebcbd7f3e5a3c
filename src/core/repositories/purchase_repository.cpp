#include "core/repositories/purchase_repository.h"

#include "core/database/local_db.h"
#include "core/platform/app_services.h"
#include "core/platform/clock.h"
#include "core/repositories/repository_support.h"
#include "core/services/audit_service.h"
#include "core/services/balances.h"
#include "core/utils/formatters.h"
#include "core/utils/numbers.h"
#include "core/utils/quantity_text.h"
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

// Why an edit may not replace the lines, and a void not cancel the purchase;
// %1 says what happened to the stock since it was received.
const QString kLinesFixed = QStringLiteral(
    "Cannot change the lines of this purchase: %1 since it was received. Record a new purchase for the "
    "difference instead, or keep the lines as they are and change only the supplier, reference or amount paid.");
const QString kVoidSold =
    QStringLiteral("Cannot void this purchase: %1 since it was received. Void the related sales first.");
const QString kVoidWrittenOff = QStringLiteral("Cannot void this purchase: %1 since it was received. Correct the "
                                               "stock count back to what was received on the stock screen first.");
const QString kPaymentsBeyond =
    QStringLiteral("Payments of %1 are recorded against this purchase, more than the amount paid of %2. Change or "
                   "delete them on the payments screen first.");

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

// Stores the balance owed of each supplier the write touched as the balance
// rule now has it.
void storeOwed(SqlDb& tx, const QStringList& supplierIds, const QString& now)
{
    QStringList done;
    for (const QString& id : supplierIds) {
        if (!id.isEmpty() && !done.contains(id)) {
            storeSupplierOwed(tx, id, now);
            done.append(id);
        }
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

void insertCashPayment(SqlDb& tx, const QString& businessId, const QString& supplierId, const QVariant& purchaseId,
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

// Keeps the purchase's payment rows adding up to its amount paid when an
// edit changes that amount from `paidBefore`: its own payment row (its first
// live one) takes the change, inserted as "Cash" or retired as needed, while
// later payments recorded against it keep their amounts; refused when those
// alone are more than the new amount. An edit that keeps the amount paid
// changes no payment's amount. Every live payment of the purchase follows it
// to its supplier.
void reconcilePayment(SqlDb& tx, const QString& businessId, const QString& supplierId, const QString& purchaseId,
                      double paidBefore, double amountPaid, const QString& now, QueuedChanges& changes)
{
    const Rows rows = tx.query(QStringLiteral("SELECT * FROM supplier_payments WHERE purchase_id=? AND is_deleted=0 "
                                              "ORDER BY created_at, rowid"),
                               {purchaseId});
    qsizetype rewritten = -1; // the row given a new amount, if any
    if (std::abs(amountPaid - paidBefore) > kEpsilon) {
        double others = 0;
        for (qsizetype i = 1; i < rows.size(); ++i)
            others += rows[i].real("amount");
        const double target = amountPaid - (rows.isEmpty() ? 0.0 : others);
        if (target < -kSettledTolerance)
            throw Refusal(Error::conflict(kPaymentsBeyond.arg(formatMoney(others), formatMoney(amountPaid))));
        if (rows.isEmpty()) {
            if (target > kSettledTolerance)
                insertCashPayment(tx, businessId, supplierId, purchaseId, target, now, changes);
        } else if (target <= kSettledTolerance) {
            const QString id = rows.first().text("id");
            tx.execute(QStringLiteral("UPDATE supplier_payments SET is_deleted=1, updated_at=? WHERE id=?"), {now, id});
            changes.append(retiredChange(kSupplierPayments, id, now));
            rewritten = 0;
        } else if (std::abs(rows.first().real("amount") - target) > kEpsilon) {
            updatePayment(tx, rows.first(), target, businessId, supplierId, now, changes);
            rewritten = 0;
        }
    }
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (i != rewritten && rows[i].text("supplier_id") != supplierId)
            updatePayment(tx, rows[i], rows[i].real("amount"), businessId, supplierId, now, changes);
    }
}

// How the stock of a purchase has moved since it was received: what live
// lines of live sales took from any batch it ever had (the batches an earlier
// edit retired included), and what else left its live batches (written off)
// or came in beyond what they received (a count above it).
struct StockMoves {
    qint64 saleLines = 0;
    double sold = 0;
    double writtenOff = 0;
    double countedUp = 0;
    QString unit; // the base unit of the batches that moved, or "units" when they differ

    bool untouched() const
    {
        return saleLines == 0 && writtenOff <= kQuantityTolerance && countedUp <= kQuantityTolerance;
    }
    QString quantity(double value) const { return preciseQuantity(value) + QLatin1Char(' ') + unit; }
    // "2 bag has been sold and 1 bag has been written off".
    QString happened() const
    {
        QStringList parts;
        if (saleLines > 0)
            parts.append(quantity(sold) + QStringLiteral(" has been sold"));
        if (writtenOff > kQuantityTolerance)
            parts.append(quantity(writtenOff) + QStringLiteral(" has been written off"));
        if (countedUp > kQuantityTolerance)
            parts.append(QStringLiteral("its stock has been counted up by ") + quantity(countedUp));
        const QString last = parts.takeLast();
        return parts.isEmpty() ? last : parts.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
    }
};

StockMoves stockSinceReceipt(SqlDb& db, const QString& purchaseId)
{
    const Rows batches = db.query(
        QStringLiteral("SELECT b.is_deleted, b.initial_qty_base_unit AS initial, b.current_qty_base_unit AS current, "
                       "  COALESCE(p.base_unit_name, '') AS unit, "
                       "  (SELECT COUNT(*) FROM sale_items si JOIN sales s ON s.id = si.sale_id "
                       "   WHERE si.batch_id = b.id AND si.is_deleted = 0 AND s.is_deleted = 0) AS lines, "
                       "  (SELECT COALESCE(SUM(si.qty_sold_base_unit), 0) FROM sale_items si "
                       "   JOIN sales s ON s.id = si.sale_id "
                       "   WHERE si.batch_id = b.id AND si.is_deleted = 0 AND s.is_deleted = 0) AS sold "
                       "FROM batches b LEFT JOIN products p ON p.id = b.product_id "
                       "WHERE b.purchase_id = ? ORDER BY b.rowid"),
        {purchaseId});
    StockMoves moves;
    QStringList units;
    for (const Row& batch : batches) {
        const double sold = batch.real("sold");
        moves.saleLines += batch.integer("lines");
        moves.sold += sold;
        bool moved = batch.integer("lines") > 0;
        if (batch.integer("is_deleted") == 0) {
            const double adjusted = batch.real("initial") - batch.real("current") - sold;
            if (adjusted > kQuantityTolerance)
                moves.writtenOff += adjusted;
            else if (adjusted < -kQuantityTolerance)
                moves.countedUp -= adjusted;
            moved = moved || std::abs(adjusted) > kQuantityTolerance;
        }
        if (moved && !units.contains(batch.text("unit")))
            units.append(batch.text("unit"));
    }
    moves.unit = units.size() == 1 && !units.first().isEmpty() ? units.first() : QStringLiteral("units");
    return moves;
}

bool sameFigure(double a, double b)
{
    return !above(a, b) && !above(b, a);
}

// Whether `items` are the purchase's live lines as they stand, in order: the
// same product, unit, quantity (in the unit and in base units) and, unless
// `costsToo` is false, cost.
bool sameLines(SqlDb& db, const QString& purchaseId, const QList<PurchaseLineItem>& items, bool costsToo = true)
{
    const Rows lines = db.query(QStringLiteral("SELECT product_id, product_unit_id, qty_purchased, qty_in_base_units, "
                                               "  cost_per_unit FROM purchase_items "
                                               "WHERE purchase_id=? AND is_deleted=0 ORDER BY rowid"),
                                {purchaseId});
    if (lines.size() != items.size())
        return false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const Row& line = lines[i];
        const PurchaseLineItem& item = items[i];
        if (line.text("product_id") != item.productId || line.text("product_unit_id") != item.productUnitId
            || !sameFigure(line.real("qty_purchased"), item.qty)
            || !sameFigure(line.real("qty_in_base_units"), item.baseQty())
            || (costsToo && !sameFigure(line.real("cost_per_unit"), item.costPerUnit)))
            return false;
    }
    return true;
}

// A correction of the lines' costs alone: each live line and its batch take
// the new cost where they are, so the batch keeps its id and what other
// machines sold from it or wrote off; queues what changed.
void correctCosts(SqlDb& tx, const QString& purchaseId, const QList<PurchaseLineItem>& items, const QString& now,
                  QueuedChanges& changes)
{
    const Rows lines = tx.query(
        QStringLiteral("SELECT id, batch_id FROM purchase_items WHERE purchase_id=? AND is_deleted=0 ORDER BY rowid"),
        {purchaseId});
    for (qsizetype i = 0; i < lines.size() && i < items.size(); ++i) {
        const PurchaseLineItem& item = items[i];
        const double base = item.baseQty();
        if (auto batch = updateChanged(tx, kBatches, lines[i].text("batch_id"),
                                       Row{{"cost_per_base_unit", base > 0 ? item.lineTotal() / base : 0.0},
                                           {"total_batch_cost", item.lineTotal()},
                                           {"updated_at", now}}))
            changes.append(*batch);
        if (auto line = updateChanged(
                tx, kPurchaseItems, lines[i].text("id"),
                Row{{"cost_per_unit", item.costPerUnit}, {"line_total", item.lineTotal()}, {"updated_at", now}}))
            changes.append(*line);
    }
}

// Whether the purchase's lines may be replaced: refused once its stock has
// moved since it was received.
Result<void> checkLinesReplaceable(SqlDb& db, const QString& purchaseId)
{
    const StockMoves moves = stockSinceReceipt(db, purchaseId);
    if (moves.untouched())
        return {};
    return Error::conflict(kLinesFixed.arg(moves.happened()));
}

// What was paid beyond the total, kept as a payment on account (NULL
// purchase) when there is any.
void keepOnAccount(SqlDb& tx, const QString& businessId, const QString& supplierId, double amountPaid, double stored,
                   const QString& now, QueuedChanges& changes)
{
    if (amountPaid - stored > kSettledTolerance)
        insertCashPayment(tx, businessId, supplierId, QVariant(), amountPaid - stored, now, changes);
}

// The amount paid an edit stores: the one given, within 0 … the total; the
// stored one when the given one is that amount as a form shows it (within
// half a cent), so that a save that changed nothing changes no payment.
double editedPaid(double amountPaid, double paidBefore, double total)
{
    if (std::abs(amountPaid - paidBefore) < 0.005 && paidBefore <= total + kEpsilon && paidBefore >= 0)
        return paidBefore;
    return std::clamp(amountPaid, 0.0, total);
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

Result<void> PurchaseRepository::validateItems(const QList<PurchaseLineItem>& items) const
{
    if (items.isEmpty())
        return Error::invalid(QStringLiteral("No items added."));
    for (const PurchaseLineItem& item : items) {
        const QString name = item.productName + QStringLiteral(": ");
        if (!isFiniteNumber(item.qty))
            return Error::invalid(name + QStringLiteral("Quantity must be a valid number."));
        if (!(item.qty > 0))
            return Error::invalid(name + QStringLiteral("Quantity must be greater than zero."));
        if (!isFiniteNumber(item.costPerUnit))
            return Error::invalid(name + QStringLiteral("Cost per unit must be a valid number."));
        if (!(item.costPerUnit > 0))
            return Error::invalid(name + QStringLiteral("Cost per unit must be greater than zero."));
        if (!isFiniteNumber(item.conversionFactor))
            return Error::invalid(name + QStringLiteral("Unit conversion factor must be a valid number."));
        if (!(item.conversionFactor > 0))
            return Error::invalid(name + QStringLiteral("Unit conversion factor must be greater than zero."));
        if (!isFiniteNumber(item.baseQty()))
            return Error::invalid(name + QStringLiteral("Quantity must be a valid number."));
        if (!isFiniteNumber(item.lineTotal()))
            return Error::invalid(name + QStringLiteral("Line total must be a valid number."));
        if (isTooLarge(item.qty) || isTooLarge(item.baseQty()))
            return Error::invalid(name + quantityTooLargeMessage());
        if (isTooLarge(item.costPerUnit) || isTooLarge(item.lineTotal()))
            return Error::invalid(name + amountTooLargeMessage());
    }
    if (isTooLarge(purchaseTotal(items)))
        return Error::invalid(amountTooLargeMessage());
    return {};
}

QString PurchaseRepository::paidBeyondMessage(double amountPaid, double total)
{
    return QStringLiteral("The amount paid, %1, is more than this purchase's total of %2. Lower the amount, or "
                          "record the extra %3 as a payment on account.")
        .arg(formatMoney(amountPaid), formatMoney(total), formatMoney(amountPaid - total));
}

Result<void> PurchaseRepository::checkLinesAndPayment(const QList<PurchaseLineItem>& items, double amountPaid,
                                                      PaidBeyondTotal beyond) const
{
    if (Result<void> lines = validateItems(items); !lines)
        return lines;
    if (isTooLarge(amountPaid))
        return Error::invalid(amountTooLargeMessage());
    const double total = purchaseTotal(items);
    Result<void> payment = validation_.validatePayment(amountPaid, total);
    if (!payment && isFiniteNumber(amountPaid) && amountPaid > total) {
        if (beyond == PaidBeyondTotal::onAccount)
            return {};
        return Error::conflict(paidBeyondMessage(amountPaid, total));
    }
    return payment;
}

Result<QString> PurchaseRepository::createPurchase(const QString& businessId, const QList<PurchaseLineItem>& items,
                                                   const std::optional<QString>& referenceNo, const QString& supplierId,
                                                   double amountPaid, PaidBeyondTotal beyond) const
{
    try {
        if (Result<void> check = checkLinesAndPayment(items, amountPaid, beyond); !check)
            return check.error();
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

            QueuedChanges paymentChanges;
            if (stored > kSettledTolerance)
                insertCashPayment(tx, businessId, supplierId, purchaseId, stored, now, paymentChanges);
            writeLines(tx, businessId, purchaseId, items, now, written);
            keepOnAccount(tx, businessId, supplierId, amountPaid, stored, now, paymentChanges);
            written.append(paymentChanges);
            storeOwed(tx, {supplierId}, now);
            AuditService::instance().logPurchase(tx,
                                                 {AuditAction::purchaseCreated, businessId, purchaseId, supplierId,
                                                  std::nullopt, DocumentMoney{total, stored}});
            return queueInTransaction(tx, written);
        });
        noteQueued(queued);
        return purchaseId;
    } catch (const std::exception& error) {
        return Error::storage(QStringLiteral("Failed to save purchase: ") + failureText(error));
    }
}

Result<QString> PurchaseRepository::editPurchase(const QString& businessId, const QList<PurchaseLineItem>& items,
                                                 const QString& purchaseId, const std::optional<QString>& referenceNo,
                                                 const QString& supplierId, double amountPaid,
                                                 PaidBeyondTotal beyond) const
{
    try {
        if (Result<void> check = checkLinesAndPayment(items, amountPaid, beyond); !check)
            return check.error();
        const double total = purchaseTotal(items);

        const QString now = nowTimestamp();
        SqlDb& db = LocalDb::instance().db();
        const Row before = livePurchase(db, purchaseId);
        if (before.isEmpty())
            return Error::notFound(QStringLiteral("Purchase not found."));
        // New lines need the stock untouched since it was received; lines
        // given as they stand may stay, whatever became of the stock.
        if (Result<void> replaceable = checkLinesReplaceable(db, purchaseId);
            !replaceable && !sameLines(db, purchaseId, items))
            return replaceable.error();

        const double paidBefore = before.real("amount_paid");
        const double stored = editedPaid(amountPaid, paidBefore, total);
        // Paying more of what this purchase owes must not take the supplier
        // below nothing. A change of supplier takes the purchase off the
        // supplier it had and only adds to the new one, so there is nothing
        // to check then.
        const double oldOwed = std::max(0.0, before.real("total_amount") - paidBefore);
        const double newOwed = std::max(0.0, total - stored);
        if (before.text("supplier_id") == supplierId && newOwed < oldOwed - kEpsilon) {
            if (Result<void> check = validation_.validateSupplierPayment(supplierId, newOwed - oldOwed); !check)
                return check.error();
        }

        const QStringList queued = LocalDb::instance().transaction([&](SqlDb& tx) {
            // Read again inside the transaction: a purchase voided, edited or
            // sold from since the checks must not be rewritten.
            const Row purchase = livePurchase(tx, purchaseId);
            if (purchase.isEmpty())
                throw Refusal(Error::notFound(QStringLiteral("Purchase not found.")));
            // Untouched stock is written anew with changed lines; moved stock
            // keeps its batches.
            const Result<void> replaceable = checkLinesReplaceable(tx, purchaseId);
            if (!replaceable && !sameLines(tx, purchaseId, items))
                throw Refusal(replaceable.error());
            // Lines as they stand keep their batches; new costs alone are
            // written into them; other lines replace them.
            QueuedChanges lineChanges;
            if (replaceable && !sameLines(tx, purchaseId, items)) {
                if (sameLines(tx, purchaseId, items, /*costsToo=*/false)) {
                    correctCosts(tx, purchaseId, items, now, lineChanges);
                } else {
                    retireRows(tx, kBatches, purchaseId, now, lineChanges);
                    retireRows(tx, kPurchaseItems, purchaseId, now, lineChanges);
                    writeLines(tx, businessId, purchaseId, items, now, lineChanges);
                }
            }
            const double paid = editedPaid(amountPaid, purchase.real("amount_paid"), total);

            const int changed = tx.execute(
                QStringLiteral("UPDATE purchases SET supplier_id=?, reference_no=?, total_amount=?, amount_paid=?, "
                               "updated_at=? WHERE id=? AND is_deleted=0"),
                {supplierId, textOrNull(referenceNo), total, paid, now, purchaseId});
            if (changed != 1)
                throw Refusal(Error::notFound(QStringLiteral("Purchase not found.")));

            QueuedChanges written;
            reconcilePayment(tx, businessId, supplierId, purchaseId, purchase.real("amount_paid"), paid, now, written);
            keepOnAccount(tx, businessId, supplierId, amountPaid, paid, now, written);
            storeOwed(tx, {purchase.text("supplier_id"), supplierId}, now);
            const Row header{{"id", purchaseId},          {"business_id", businessId},
                             {"supplier_id", supplierId}, {"reference_no", textOrNull(referenceNo)},
                             {"total_amount", total},     {"amount_paid", paid},
                             {"updated_at", now}};
            written.append(
                {kPurchases, purchaseId, QStringLiteral("UPDATE"), livePayload(header, kPurchaseUpdateKeys)});
            written.append(lineChanges);
            AuditService::instance().logPurchase(
                tx,
                {AuditAction::purchaseEdited, businessId, purchaseId, supplierId,
                 DocumentMoney{purchase.real("total_amount"), purchase.real("amount_paid")},
                 DocumentMoney{total, paid}});
            return queueInTransaction(tx, written);
        });
        noteQueued(queued);
        return purchaseId;
    } catch (const Refusal& refusal) {
        return refusal.error();
    } catch (const std::exception& error) {
        return Error::storage(QStringLiteral("Failed to update purchase: ") + failureText(error));
    }
}

Result<QString> PurchaseRepository::voidPurchase(const QString& purchaseId) const
{
    try {
        const QString now = nowTimestamp();
        const QStringList queued = LocalDb::instance().transaction([&](SqlDb& tx) {
            const Row purchase = livePurchase(tx, purchaseId);
            if (purchase.isEmpty())
                throw Refusal(Error::notFound(QStringLiteral("Purchase not found.")));
            // A sale may still name one of the batches although its stock
            // came back (a correction restored it), or one that an earlier
            // edit retired; voiding would strand it. Stock written off would
            // vanish from the books with the batch. Stock counted above what
            // was received goes with the purchase.
            const StockMoves moves = stockSinceReceipt(tx, purchaseId);
            if (moves.saleLines > 0)
                throw Refusal(Error::conflict(kVoidSold.arg(moves.happened())));
            if (moves.writtenOff > kQuantityTolerance)
                throw Refusal(Error::conflict(kVoidWrittenOff.arg(moves.happened())));

            // The retired batches and lines are queued too, so that no pull
            // brings them back live (and the stock sellable again).
            QueuedChanges changes = {deletedChange(kPurchases, purchaseId)};
            retireRows(tx, kBatches, purchaseId, now, changes);
            retireRows(tx, kPurchaseItems, purchaseId, now, changes);
            const int changed = tx.execute(
                QStringLiteral("UPDATE purchases SET is_deleted=1, updated_at=? WHERE id=? AND is_deleted=0"),
                {now, purchaseId});
            if (changed != 1)
                throw Refusal(Error::notFound(QStringLiteral("Purchase not found.")));
            storeOwed(tx, {purchase.text("supplier_id")}, now);
            AuditService::instance().logPurchase(
                tx,
                {AuditAction::purchaseVoided, purchase.text("business_id"), purchaseId, purchase.text("supplier_id"),
                 DocumentMoney{purchase.real("total_amount"), purchase.real("amount_paid")}, std::nullopt});
            return queueInTransaction(tx, changes);
        });
        noteQueued(queued);
        return purchaseId;
    } catch (const Refusal& refusal) {
        return refusal.error();
    } catch (const std::exception& error) {
        return Error::storage(QStringLiteral("Failed to void purchase: ") + failureText(error));
    }
}

} // namespace twl
