#include "support/customer_fixture.h"

#include "core/database/local_db.h"
#include "core/repositories/sale_repository.h"
#include "core/utils/formatters.h"

#include <stdexcept>

namespace twl {

CustomerFixture::CustomerFixture(QString businessId) : businessId_(std::move(businessId)) {}

QString CustomerFixture::addCustomer(const QString& name, const QVariant& phone, const QVariant& email,
                                     const QString& businessId)
{
    const QString id = generateUuid();
    const QString now = nowTimestamp();
    LocalDb::instance().db().insert(
        QStringLiteral("customers"),
        Row{{"id", id}, {"business_id", businessId.isEmpty() ? businessId_ : businessId}, {"name", name},
            {"phone", phone}, {"customer_email", email}, {"credit_limit", 0.0}, {"balance_owed", 0.0},
            {"created_at", now}, {"updated_at", now}, {"is_deleted", 0}});
    return id;
}

void CustomerFixture::deleteCustomer(const QString& customerId)
{
    setColumn(QStringLiteral("customers"), customerId, QStringLiteral("is_deleted"), 1);
}

FixtureProduct CustomerFixture::addProduct(const QString& name, const QString& bigUnit, double factor, double stockBase)
{
    SqlDb& db = LocalDb::instance().db();
    const QString now = nowTimestamp();
    FixtureProduct p{generateUuid(), generateUuid(), generateUuid(), generateUuid(), QStringLiteral("B-001")};
    db.insert(QStringLiteral("products"), Row{{"id", p.productId}, {"business_id", businessId_}, {"name", name},
                                              {"base_unit_name", "piece"}, {"created_at", now},
                                              {"updated_at", now}, {"is_deleted", 0}});
    db.insert(QStringLiteral("product_units"),
              Row{{"id", p.baseUnitId}, {"business_id", businessId_}, {"product_id", p.productId},
                  {"unit_name", "piece"}, {"conversion_factor", 1.0}, {"selling_price", 1.0},
                  {"is_base_unit", 1}, {"created_at", now}, {"updated_at", now}, {"is_deleted", 0}});
    db.insert(QStringLiteral("product_units"),
              Row{{"id", p.unitId}, {"business_id", businessId_}, {"product_id", p.productId},
                  {"unit_name", bigUnit}, {"conversion_factor", factor}, {"selling_price", factor},
                  {"is_base_unit", 0}, {"created_at", now}, {"updated_at", now}, {"is_deleted", 0}});
    db.insert(QStringLiteral("batches"),
              Row{{"id", p.batchId}, {"business_id", businessId_}, {"purchase_id", generateUuid()},
                  {"product_id", p.productId}, {"batch_number", p.batchNumber},
                  {"initial_qty_base_unit", stockBase}, {"current_qty_base_unit", stockBase},
                  {"cost_per_base_unit", 0.5}, {"total_batch_cost", stockBase * 0.5}, {"created_at", now},
                  {"updated_at", now}, {"is_deleted", 0}});
    return p;
}

QString CustomerFixture::sale(const QString& customerId, const QList<FixtureLine>& lines, double paid,
                              const QString& method)
{
    SqlDb& db = LocalDb::instance().db();
    QList<SaleLineItem> items;
    for (const FixtureLine& line : lines) {
        const QString unitId = line.inBigUnit ? line.product.unitId : line.product.baseUnitId;
        const Row unit = db.queryOne(QStringLiteral("SELECT unit_name, conversion_factor FROM product_units WHERE id = ?"),
                                     {unitId});
        const Row batch = db.queryOne(
            QStringLiteral("SELECT b.batch_number, b.cost_per_base_unit, b.current_qty_base_unit, p.name "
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
    const SaleResult result = SaleRepository::instance().createSale(
        businessId_, customerId.isEmpty() ? std::nullopt : std::optional<QString>(customerId), items, method,
        std::nullopt, paid, QStringLiteral("user-1"));
    if (!result.success)
        throw std::runtime_error(result.error.value_or(QStringLiteral("sale failed")).toStdString());
    return *result.saleId;
}

QString CustomerFixture::sale(const QString& customerId, double total, double paid, const QString& method)
{
    if (defaultProduct_.productId.isEmpty())
        defaultProduct_ = addProduct();
    return sale(customerId, {FixtureLine{defaultProduct_, true, 1, total}}, paid, method);
}

QString CustomerFixture::payment(const QString& customerId, double amount, const QVariant& method,
                                 const QVariant& notes)
{
    const QString id = generateUuid();
    const QString now = nowTimestamp();
    LocalDb::instance().db().insert(
        QStringLiteral("customer_payments"),
        Row{{"id", id}, {"business_id", businessId_}, {"customer_id", customerId}, {"sale_id", QVariant()},
            {"amount", amount}, {"payment_method", method}, {"notes", notes}, {"payment_date", now},
            {"created_at", now}, {"updated_at", now}, {"is_deleted", 0}});
    return id;
}

void CustomerFixture::setColumn(const QString& table, const QString& id, const QString& column, const QVariant& value)
{
    LocalDb::instance().db().update(table, Row{{column, value}}, QStringLiteral("id = ?"), {id});
}

} // namespace twl
