/*
 * ShopFixture builds a small shop for one business through the row writers and reads it back for
 * assertions. A product gets a base unit whose id comes from the product id, and each batch comes
 * with its own fully paid purchase and a purchase line. Readers fetch a row by table and id, or
 * the sync queue with its JSON payloads decoded. The checks compare each queued payload with the
 * stored row it names. failWrites adds temporary triggers so a test can make a table reject
 * writes.
 */
#include "support/shop_fixture.h"

#include "core/database/local_db.h"
#include "core/database/schema.h"
#include "core/utils/formatters.h"
#include "support/rows.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace twl {

namespace {

// Shared by every writer here except supplier payments, which use the current time.
const QString kStamp = QStringLiteral("2024-03-01T09:00:00.000");

SqlDb& db()
{
    return LocalDb::instance().db();
}

} // namespace

ShopFixture::ShopFixture(QString businessId, QString userId)
    : businessId_(std::move(businessId)), userId_(std::move(userId))
{}

// The base unit gets factor 1 by default and the id baseUnitOf(productId). If id is empty, the
// product id is generated first, so the unit id still follows it.
QString ShopFixture::addProduct(const QString& name, const QString& baseUnit, double basePrice, const QString& id)
{
    const QString productId =
        fixture::addProduct({.business = businessId_, .name = name, .baseUnit = baseUnit, .id = id, .stamp = kStamp});
    fixture::addUnit({.business = businessId_,
                      .product = productId,
                      .name = baseUnit,
                      .price = basePrice,
                      .base = true,
                      .id = baseUnitOf(productId),
                      .stamp = kStamp});
    return productId;
}

QString ShopFixture::baseUnitOf(const QString& productId) const
{
    // For example, "p1" gives "p1-base". addProduct and addBatch both rely on this form.
    return productId + QStringLiteral("-base");
}

QString ShopFixture::addUnit(const QString& productId, const QString& unitName, double conversionFactor,
                             double sellingPrice, const QString& id)
{
    // The new unit is not a base unit, and its id is generated when id is empty.
    return fixture::addUnit({.business = businessId_,
                             .product = productId,
                             .name = unitName,
                             .factor = conversionFactor,
                             .price = sellingPrice,
                             .id = id,
                             .stamp = kStamp});
}

QString ShopFixture::addCustomer(const QString& name, const QString& id)
{
    return fixture::addCustomer({.business = businessId_, .name = name, .id = id, .stamp = kStamp});
}

QString ShopFixture::addSupplier(const QString& name, double balanceOwed, const QString& id)
{
    return fixture::addSupplier(
        {.business = businessId_, .name = name, .balanceOwed = balanceOwed, .id = id, .stamp = kStamp});
}

QString ShopFixture::addStandalonePayment(const QString& customerId, double amount)
{
    // No document is given, so sale_id is null and the payment is on account.
    return fixture::addCustomerPayment(
        {.business = businessId_, .party = customerId, .amount = amount, .date = kStamp, .stamp = kStamp});
}

QString ShopFixture::addSupplierPaymentFor(const QString& supplierId, const QString& purchaseId, double amount)
{
    // nowTimestamp fills both payment_date and the row stamps, so these rows are not on the fixed
    // stamp.
    const QString now = nowTimestamp();
    return fixture::addSupplierPayment({.business = businessId_,
                                        .party = supplierId,
                                        .amount = amount,
                                        .document = purchaseId,
                                        .date = now,
                                        .stamp = now});
}

QString ShopFixture::addBatch(const QString& productId, double baseQty, double costPerBase, const QString& batchNumber,
                              const QString& id)
{
    // For example, 10 base units at 2.5 make 25, written as both total and paid, so the purchase
    // is fully paid. No row is written here for its supplier id.
    const double cost = baseQty * costPerBase;
    const QString purchaseId = fixture::addPurchase({.business = businessId_,
                                                     .supplier = QStringLiteral("fixture-supplier"),
                                                     .total = cost,
                                                     .paid = cost,
                                                     .date = kStamp,
                                                     .stamp = kStamp});
    const QString batchId = fixture::addBatch({.business = businessId_,
                                               .product = productId,
                                               .qty = baseQty,
                                               .cost = costPerBase,
                                               .id = id,
                                               .purchase = purchaseId,
                                               .number = batchNumber,
                                               .stamp = kStamp});
    // The line uses the product's derived base-unit id, so it names the unit that addProduct
    // created.
    fixture::addPurchaseLine({.purchase = purchaseId,
                              .batch = batchId,
                              .product = productId,
                              .unit = baseUnitOf(productId),
                              .qty = baseQty,
                              .cost = costPerBase,
                              .stamp = kStamp});
    return batchId;
}

void ShopFixture::setBatchStock(const QString& batchId, double currentBaseQty)
{
    // Only the current quantity changes: initial_qty_base_unit stays, and nothing is queued.
    db().execute("UPDATE batches SET current_qty_base_unit=? WHERE id=?", {currentBaseQty, batchId});
}

SaleLineItem ShopFixture::saleLine(const QString& batchId, const QString& unitId, double qty, double sellingPrice) const
{
    // Stock and cost are read as they are at call time, so call this after any setBatchStock.
    const Row batch = row("batches", batchId);
    const Row unit = row("product_units", unitId);
    const Row product = row("products", unit.text("product_id"));
    return SaleLineItem{batchId,
                        batch.text("batch_number"),
                        product.text("name"),
                        unitId,
                        unit.text("unit_name"),
                        unit.real("conversion_factor"),
                        batch.real("cost_per_base_unit"),
                        batch.real("current_qty_base_unit"),
                        qty,
                        sellingPrice};
}

PurchaseLineItem ShopFixture::purchaseLine(const QString& productId, const QString& unitId, double qty,
                                           double costPerUnit) const
{
    const Row unit = row("product_units", unitId);
    return PurchaseLineItem{productId,   row("products", productId).text("name"), unitId, unit.text("unit_name"), qty,
                            costPerUnit, unit.real("conversion_factor")};
}

double ShopFixture::batchStock(const QString& batchId)
{
    return row("batches", batchId).real("current_qty_base_unit");
}

double ShopFixture::balanceOwed(const QString& supplierId)
{
    return row("suppliers", supplierId).real("balance_owed");
}

Row ShopFixture::row(const QString& table, const QString& id)
{
    // A table name cannot be bound as a parameter, so it is checked against the schema before it
    // goes into the SQL. An unknown table gives an empty Row.
    if (!Schema::isTable(table))
        return {};
    return db().queryOne(QStringLiteral("SELECT * FROM ") + table + QStringLiteral(" WHERE id=?"), {id});
}

Rows ShopFixture::rows(const QString& sql, const QVariantList& args)
{
    return db().query(sql, args);
}

qint64 ShopFixture::count(const QString& sql, const QVariantList& args)
{
    return db().scalar(sql, args).toLongLong();
}

QList<QueuedRow> ShopFixture::queue()
{
    QList<QueuedRow> out;
    // Ordering by id keeps the queue in the order it was written. Each payload is parsed from JSON
    // into a Row.
    for (const Row& row : db().query("SELECT table_name, record_id, operation, payload FROM sync_queue ORDER BY id")) {
        out.append({row.text("table_name"), row.text("record_id"), row.text("operation"),
                    Row::fromJson(QJsonDocument::fromJson(row.text("payload").toUtf8()).object())});
    }
    return out;
}

void ShopFixture::clearQueue()
{
    db().execute("DELETE FROM sync_queue");
}

bool ShopFixture::payloadMatches(const Row& payload, const Row& row, QString* mismatch)
{
    // Both a null QVariant and one holding std::nullptr_t count as no value.
    const auto isNone = [](const QVariant& v) { return v.isNull() || v.typeId() == QMetaType::Nullptr; };
    for (const QString& key : payload.columns()) {
        // is_deleted is skipped here, and queueMismatch compares it itself for every operation
        // except DELETE.
        if (key == QLatin1String("is_deleted"))
            continue;
        const QVariant sent = payload.value(key);
        const QVariant stored = row.value(key);
        bool same = false;
        // Two missing values match, but a missing value never matches a present one.
        if (isNone(sent) || isNone(stored))
            same = isNone(sent) && isNone(stored);
        else if (sent.typeId() == QMetaType::Double || stored.typeId() == QMetaType::Double)
            same = sent.toDouble() == stored.toDouble();
        else
            same = sent.toString() == stored.toString();
        // The check also fails when the stored row has no such column. The failing key goes to
        // mismatch when one is given.
        if (!same || !row.contains(key)) {
            if (mismatch)
                *mismatch = key;
            return false;
        }
    }
    return true;
}

QStringList ShopFixture::queueSummary(const QList<QueuedRow>& queue)
{
    QStringList out;
    for (const QueuedRow& row : queue) {
        // An UPDATE that sets is_deleted to 1 is labelled "retired", as in "products UPDATE
        // retired".
        const bool retired = row.operation == "UPDATE" && row.payload.integer("is_deleted") == 1;
        out.append(row.table + " " + row.operation + (retired ? " retired" : ""));
    }
    return out;
}

qint64 ShopFixture::documentsPaidBeyond()
{
    // Counts live sales and purchases whose live payments add up to more than amount_paid plus
    // 0.001. For example, paid 10 with payments of 6 and 4.5 is counted, because 10.001 < 10.5.
    // Customer payments with method 'Credit (Overpayment)' are left out of the sum.
    return count(QStringLiteral(
        "SELECT (SELECT COUNT(*) FROM sales s WHERE s.is_deleted = 0 AND s.amount_paid + 0.001 < "
        "   (SELECT COALESCE(SUM(amount), 0) FROM customer_payments WHERE sale_id = s.id AND is_deleted = 0 "
        "    AND payment_method <> 'Credit (Overpayment)')) "
        "+ (SELECT COUNT(*) FROM purchases p WHERE p.is_deleted = 0 AND p.amount_paid + 0.001 < "
        "   (SELECT COALESCE(SUM(amount), 0) FROM supplier_payments WHERE purchase_id = p.id AND is_deleted = 0))"));
}

QString ShopFixture::queueMismatch(const QList<QueuedRow>& queue)
{
    // The checks run in order and return the first failure as "table id: reason". An empty string
    // means every row matched.
    for (const QueuedRow& queued : queue) {
        const QString where = queued.table + " " + queued.recordId;
        const Row stored = row(queued.table, queued.recordId);
        if (stored.isEmpty())
            return where + ": no such row";
        if (queued.payload.text("id") != queued.recordId)
            return where + ": payload id " + queued.payload.text("id");
        if (queued.table == "batches" && queued.payload.contains("stock_adjustment_id")) {
            // A stock adjustment travels as what happened, not as the batch's
            // columns.
            const QString type = queued.payload.text("adjustment_type");
            // Needs an adjustment id, a type of write_off or count, and a quantity of at least 0.
            // The negated >= also rejects NaN.
            if (queued.payload.text("stock_adjustment_id").isEmpty() || (type != "write_off" && type != "count")
                || !(queued.payload.real("adjustment_qty_base_unit") >= 0))
                return where + ": not a stock adjustment";
            continue;
        }
        QString key;
        if (!payloadMatches(queued.payload, stored, &key))
            return where + ": " + key + " differs";
        // A DELETE entry skips the is_deleted comparison.
        if (queued.operation != "DELETE" && queued.payload.integer("is_deleted") != stored.integer("is_deleted"))
            return where + ": is_deleted differs";
        if (queued.payload.contains("is_synced"))
            return where + ": sends is_synced";
    }
    return {};
}

void ShopFixture::failWrites(const QString& table, const QString& event, const QString& message)
{
    // Only known tables and the INSERT or UPDATE events are accepted; any other call does nothing.
    if (!Schema::isTable(table) || (event != "INSERT" && event != "UPDATE"))
        return;
    // The trigger is named fail_<table>_<event> and aborts each matching write with the message.
    // Single quotes in the message are doubled for the SQL literal, so O'Neil becomes O''Neil.
    db().exec(QStringLiteral("CREATE TEMP TRIGGER fail_%1_%2 BEFORE %2 ON %1 BEGIN SELECT RAISE(ABORT, '%3'); END")
                  .arg(table, event, QString(message).replace("'", "''")));
}

} // namespace twl
