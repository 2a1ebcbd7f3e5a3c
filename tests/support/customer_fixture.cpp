/*
 * Seeds the data that customer tests need for one business: customers, products with a base unit,
 * a larger unit and one batch, sales and customer payments. Products come from the fixture::
 * helpers. A sale turns each FixtureLine into a SaleLineItem by reading unit and batch details
 * back from the database, then records it through SaleRepository so stock and balances go through
 * the real sale path. Timestamps come from nowTimestamp at the moment of each call.
 */
#include "support/customer_fixture.h"

#include "core/database/local_db.h"
#include "core/repositories/sale_repository.h"
#include "core/utils/formatters.h"
#include "support/rows.h"

#include <stdexcept>

namespace twl {

CustomerFixture::CustomerFixture(QString businessId) : businessId_(std::move(businessId)) {}

QString CustomerFixture::addCustomer(const QString& name, const QVariant& phone, const QVariant& email,
                                     const QString& businessId)
{
    // An empty businessId falls back to the fixture's business, so a test can also seed a customer
    // of another business.
    return fixture::addCustomer({.business = businessId.isEmpty() ? businessId_ : businessId,
                                 .name = name,
                                 .phone = phone,
                                 .email = email,
                                 .stamp = nowTimestamp()});
}

void CustomerFixture::deleteCustomer(const QString& customerId)
{
    // Marks the customer deleted through is_deleted; the row stays in the table.
    setColumn(QStringLiteral("customers"), customerId, QStringLiteral("is_deleted"), 1);
}

FixtureProduct CustomerFixture::addProduct(const QString& name, const QString& bigUnit, double factor, double stockBase)
{
    const QString now = nowTimestamp();
    FixtureProduct p;
    p.productId = fixture::addProduct({.business = businessId_, .name = name, .stamp = now});
    // The base unit is priced 1.0 and the larger unit is priced at its factor, so both cost the
    // same per base unit; with factor 12 the larger unit sells at 12.
    p.baseUnitId =
        fixture::addUnit({.business = businessId_, .product = p.productId, .price = 1.0, .base = true, .stamp = now});
    p.unitId = fixture::addUnit({.business = businessId_,
                                 .product = p.productId,
                                 .name = bigUnit,
                                 .factor = factor,
                                 .price = factor,
                                 .stamp = now});
    // Every product made here gets the batch number "B-001", a cost of 0.5 per base unit and a
    // fresh purchase id.
    p.batchNumber = QStringLiteral("B-001");
    p.batchId = fixture::addBatch({.business = businessId_,
                                   .product = p.productId,
                                   .qty = stockBase,
                                   .cost = 0.5,
                                   .purchase = generateUuid(),
                                   .number = p.batchNumber,
                                   .stamp = now});
    return p;
}

QString CustomerFixture::sale(const QString& customerId, const QList<FixtureLine>& lines, double paid,
                              const QString& method)
{
    SqlDb& db = LocalDb::instance().db();
    QList<SaleLineItem> items;
    for (const FixtureLine& line : lines) {
        // The line's inBigUnit flag picks the product's larger unit or its base unit, and that
        // unit's name and factor are read back here.
        const QString unitId = line.inBigUnit ? line.product.unitId : line.product.baseUnitId;
        const Row unit = db.queryOne(
            QStringLiteral("SELECT unit_name, conversion_factor FROM product_units WHERE id = ?"), {unitId});
        // The stock is read at the moment of the sale and copied into availableBaseQty. A later
        // sale therefore sees what earlier sales left in the batch.
        const Row batch =
            db.queryOne(QStringLiteral("SELECT b.batch_number, b.cost_per_base_unit, b.current_qty_base_unit, p.name "
                                       "FROM batches b JOIN products p ON p.id = b.product_id WHERE b.id = ?"),
                        {line.product.batchId});
        SaleLineItem item;
        item.batchId = line.product.batchId;
        item.batchNumber = batch.text(QStringLiteral("batch_number"));
        item.productName = batch.text(QStringLiteral("name"));
        item.productUnitId = unitId;
        item.unitName = unit.text(QStringLiteral("unit_name"));
        item.conversionFactor = unit.real(QStringLiteral("conversion_factor"));
        item.costPerBaseUnit = batch.real(QStringLiteral("cost_per_base_unit"));
        item.availableBaseQty = batch.real(QStringLiteral("current_qty_base_unit"));
        item.qty = line.qty;
        item.sellingPrice = line.price;
        items.append(item);
    }
    // An empty customerId records a sale with no customer. The seller is always "user-1". A
    // refusal throws with the repository's reason, so the calling test fails with that text.
    const Result<QString> result = SaleRepository::instance().createSale(
        businessId_, customerId.isEmpty() ? std::nullopt : std::optional<QString>(customerId), items, method,
        std::nullopt, paid, QStringLiteral("user-1"));
    if (!result)
        throw std::runtime_error(result.errorText().toStdString());
    return result.value();
}

QString CustomerFixture::sale(const QString& customerId, double total, double paid, const QString& method)
{
    // The default product is made on the first call and kept, so every later sale of this form
    // sells from the same batch.
    if (defaultProduct_.productId.isEmpty())
        defaultProduct_ = addProduct();
    return sale(customerId, {FixtureLine{defaultProduct_, true, 1, total}}, paid, method);
}

QString CustomerFixture::payment(const QString& customerId, double amount, const QVariant& method,
                                 const QVariant& notes)
{
    const QString now = nowTimestamp();
    // The payment's date and stamp are the same moment.
    return fixture::addCustomerPayment({.business = businessId_,
                                        .party = customerId,
                                        .amount = amount,
                                        .method = method,
                                        .notes = notes,
                                        .date = now,
                                        .stamp = now});
}

void CustomerFixture::setColumn(const QString& table, const QString& id, const QString& column, const QVariant& value)
{
    // Updates one column of the row with this id in any table. deleteCustomer relies on it.
    LocalDb::instance().db().update(table, Row{{column, value}}, QStringLiteral("id = ?"), {id});
}

} // namespace twl
