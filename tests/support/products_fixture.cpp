/*
 * Gives tests a short positional form of the table writers in rows: each helper fills the matching
 * writer's struct from its arguments and one fixed stamp, then returns the id that writer hands
 * back. Batch, sale and purchase lines point at freshly generated purchase or sale ids, and no row
 * is written for those ids here. count runs one scalar query on the open local database.
 */
#include "support/products_fixture.h"

#include "core/database/local_db.h"
#include "core/utils/formatters.h"
#include "support/rows.h"

namespace twl::fixture {

namespace {

// Every row written through these helpers gets this same created_at and updated_at, so their
// stamps never differ.
const QString kStamp = QStringLiteral("2024-03-01T09:00:00.000");

} // namespace

QString addProduct(const QString& businessId, const QString& name, const QString& baseUnitName)
{
    return addProduct(NewProduct{.business = businessId, .name = name, .baseUnit = baseUnitName, .stamp = kStamp});
}

QString addUnit(const QString& businessId, const QString& productId, const QString& unitName, double factor,
                double price, bool base)
{
    return addUnit(NewUnit{.business = businessId,
                           .product = productId,
                           .name = unitName,
                           .factor = factor,
                           .price = price,
                           .base = base,
                           .stamp = kStamp});
}

// Cost is fixed at 1.0 per base unit, so a batch of 12 base units gets a total batch cost of 12
// (qty times cost in the batch writer).
QString addBatch(const QString& businessId, const QString& productId, double qtyBaseUnits)
{
    return addBatch(NewBatch{.business = businessId,
                             .product = productId,
                             .qty = qtyBaseUnits,
                             .cost = 1.0,
                             .purchase = generateUuid(),
                             .stamp = kStamp});
}

QString addSaleItem(const QString& batchId, const QString& unitId, bool deleted)
{
    return addSaleLine(NewSaleLine{
        .sale = generateUuid(), .batch = batchId, .unit = unitId, .price = 2.0, .deleted = deleted, .stamp = kStamp});
}

// Quantity and cost stay at their defaults of 1, giving a line total of 1.
QString addPurchaseItem(const QString& batchId, const QString& productId, const QString& unitId, bool deleted)
{
    return addPurchaseLine(NewPurchaseLine{.purchase = generateUuid(),
                                           .batch = batchId,
                                           .product = productId,
                                           .unit = unitId,
                                           .deleted = deleted,
                                           .stamp = kStamp});
}

// The scalar is read with toInt, so a null result reads as 0.
int count(const QString& sql, const QVariantList& args)
{
    return LocalDb::instance().db().scalar(sql, args).toInt();
}

} // namespace twl::fixture
