#include "support/ledger_fixture.h"

#include "core/database/local_db.h"
#include "core/utils/formatters.h"

#include <QFile>

namespace twl::fixture {

namespace {

const QString kStamp = QStringLiteral("2024-03-05T14:07:00.000");

QString idOr(const QString& id)
{
    return id.isEmpty() ? generateUuid() : id;
}

QString insert(const QString& table, Row row)
{
    row.set(QStringLiteral("created_at"), kStamp);
    row.set(QStringLiteral("updated_at"), kStamp);
    LocalDb::instance().db().insertNew(table, row);
    return row.text(QStringLiteral("id"));
}

QString addPayment(const QString& table, const QString& partyColumn, const NewPayment& fields)
{
    return insert(table, {{"id", idOr(fields.id)},
                          {"business_id", fields.business},
                          {partyColumn, fields.party},
                          {"amount", fields.amount},
                          {"payment_method", "Cash"},
                          {"payment_date", kStamp},
                          {"is_deleted", fields.deleted ? 1 : 0}});
}

} // namespace

QString addSale(const NewSale& fields)
{
    return insert(QStringLiteral("sales"),
                  {{"id", idOr(fields.id)},
                   {"business_id", fields.business},
                   {"user_id", "u1"},
                   {"customer_id", fields.customer.isEmpty() ? QVariant() : QVariant(fields.customer)},
                   {"total_amount", fields.total},
                   {"amount_paid", fields.paid},
                   {"sale_date", fields.date},
                   {"is_deleted", fields.deleted ? 1 : 0}});
}

QString addCustomerPayment(const NewPayment& fields)
{
    return addPayment(QStringLiteral("customer_payments"), QStringLiteral("customer_id"), fields);
}

QString addSupplierPayment(const NewPayment& fields)
{
    return addPayment(QStringLiteral("supplier_payments"), QStringLiteral("supplier_id"), fields);
}

QString addPurchase(const NewPurchase& fields)
{
    return insert(QStringLiteral("purchases"), {{"id", idOr(fields.id)},
                                                {"business_id", fields.business},
                                                {"supplier_id", fields.supplier},
                                                {"total_amount", fields.total},
                                                {"amount_paid", fields.paid},
                                                {"purchase_date", kStamp},
                                                {"is_deleted", fields.deleted ? 1 : 0}});
}

QString addPurchaseLine(const QString& purchaseId, double lineTotal, bool deleted, const QString& productId)
{
    const QString business =
        LocalDb::instance().db().scalar("SELECT business_id FROM purchases WHERE id=?", {purchaseId}).toString();
    const QString batch = addBatch({.business = business, .product = productId, .qty = 0, .cost = lineTotal});
    return insert(QStringLiteral("purchase_items"), {{"id", generateUuid()},
                                                     {"purchase_id", purchaseId},
                                                     {"batch_id", batch},
                                                     {"product_id", productId},
                                                     {"product_unit_id", "pu1"},
                                                     {"qty_purchased", 1.0},
                                                     {"qty_in_base_units", 1.0},
                                                     {"cost_per_unit", lineTotal},
                                                     {"line_total", lineTotal},
                                                     {"is_deleted", deleted ? 1 : 0}});
}

QString addBatch(const NewBatch& fields)
{
    return insert(QStringLiteral("batches"), {{"id", idOr(fields.id)},
                                              {"business_id", fields.business},
                                              {"purchase_id", "pur1"},
                                              {"product_id", fields.product},
                                              {"batch_number", "B-1"},
                                              {"initial_qty_base_unit", fields.qty},
                                              {"current_qty_base_unit", fields.qty},
                                              {"cost_per_base_unit", fields.cost},
                                              {"total_batch_cost", fields.qty * fields.cost},
                                              {"is_deleted", fields.deleted ? 1 : 0}});
}

QString addSaleLine(const QString& saleId, const QString& batchId, double qty, bool deleted)
{
    return insert(QStringLiteral("sale_items"), {{"id", generateUuid()},
                                                 {"sale_id", saleId},
                                                 {"batch_id", batchId},
                                                 {"product_unit_id", "pu1"},
                                                 {"qty_sold", qty},
                                                 {"qty_sold_base_unit", qty},
                                                 {"selling_price_per_unit", 1.0},
                                                 {"cost_price_at_sale", 1.0},
                                                 {"is_deleted", deleted ? 1 : 0}});
}

QString addSupplier(const QString& business, const QString& name, double balanceOwed, const QString& id)
{
    return insert(QStringLiteral("suppliers"), {{"id", idOr(id)},
                                                {"business_id", business},
                                                {"name", name},
                                                {"balance_owed", balanceOwed},
                                                {"is_deleted", 0}});
}

void makeDatabaseUnreadable(const QString& path)
{
    LocalDb::instance().close();
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    file.write("this is not a database file, it cannot be opened as one");
}

} // namespace twl::fixture
