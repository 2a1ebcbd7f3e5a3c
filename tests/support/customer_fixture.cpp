#include "support/customer_fixture.h"

#include "core/database/local_db.h"
#include "core/utils/formatters.h"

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
    const QString id = generateUuid();
    const QString now = nowTimestamp();
    double total = 0;
    for (const FixtureLine& line : lines)
        total += line.qty * line.price;
    LocalDb::instance().transaction([&](SqlDb& tx) {
        tx.insert(QStringLiteral("sales"),
                  Row{{"id", id}, {"business_id", businessId_}, {"user_id", "user-1"},
                      {"customer_id", customerId.isEmpty() ? QVariant() : QVariant(customerId)},
                      {"total_amount", total}, {"amount_paid", paid}, {"sale_date", now}, {"created_at", now},
                      {"updated_at", now}, {"is_deleted", 0}, {"is_synced", 0}});
        for (const FixtureLine& line : lines) {
            const double factor = line.inBigUnit
                ? tx.scalar(QStringLiteral("SELECT conversion_factor FROM product_units WHERE id = ?"),
                            {line.product.unitId})
                      .toDouble()
                : 1.0;
            tx.insert(QStringLiteral("sale_items"),
                      Row{{"id", generateUuid()}, {"sale_id", id}, {"batch_id", line.product.batchId},
                          {"product_unit_id", line.inBigUnit ? line.product.unitId : line.product.baseUnitId},
                          {"qty_sold", line.qty}, {"qty_sold_base_unit", line.qty * factor},
                          {"selling_price_per_unit", line.price}, {"cost_price_at_sale", 0.5},
                          {"created_at", now}, {"updated_at", now}, {"is_deleted", 0}, {"is_synced", 0}});
            tx.execute(QStringLiteral("UPDATE batches SET current_qty_base_unit = MAX(0, current_qty_base_unit - ?), "
                                      "updated_at = ? WHERE id = ?"),
                       {line.qty * factor, now, line.product.batchId});
        }
        if (!customerId.isEmpty() && paid > 0.001) {
            tx.insert(QStringLiteral("customer_payments"),
                      Row{{"id", generateUuid()}, {"business_id", businessId_}, {"customer_id", customerId},
                          {"sale_id", id}, {"amount", paid}, {"payment_method", method},
                          {"notes", "Payment at point of sale"}, {"payment_date", now}, {"created_at", now},
                          {"updated_at", now}, {"is_deleted", 0}});
        }
    });
    return id;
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
