#include "support/products_fixture.h"

#include "core/database/local_db.h"
#include "core/utils/formatters.h"

namespace twl::fixture {

namespace {

const QString kStamp = QStringLiteral("2024-03-01T09:00:00.000");

QString insert(const QString& table, Row row)
{
    const QString id = generateUuid();
    row.set(QStringLiteral("id"), id);
    row.set(QStringLiteral("created_at"), kStamp);
    row.set(QStringLiteral("updated_at"), kStamp);
    if (!row.contains(QStringLiteral("is_deleted")))
        row.set(QStringLiteral("is_deleted"), 0);
    LocalDb::instance().db().insertNew(table, row);
    return id;
}

} // namespace

QString addProduct(const QString& businessId, const QString& name, const QString& baseUnitName)
{
    return insert(QStringLiteral("products"), Row{{"business_id", businessId},
                                                  {"name", name},
                                                  {"base_unit_name", baseUnitName}});
}

QString addUnit(const QString& businessId, const QString& productId, const QString& unitName,
                double factor, double price, bool base)
{
    return insert(QStringLiteral("product_units"), Row{{"business_id", businessId},
                                                       {"product_id", productId},
                                                       {"unit_name", unitName},
                                                       {"conversion_factor", factor},
                                                       {"selling_price", price},
                                                       {"is_base_unit", base ? 1 : 0}});
}

QString addBatch(const QString& businessId, const QString& productId, double qtyBaseUnits)
{
    return insert(QStringLiteral("batches"), Row{{"business_id", businessId},
                                                 {"purchase_id", generateUuid()},
                                                 {"product_id", productId},
                                                 {"batch_number", "B-1"},
                                                 {"initial_qty_base_unit", qtyBaseUnits},
                                                 {"current_qty_base_unit", qtyBaseUnits},
                                                 {"cost_per_base_unit", 1.0},
                                                 {"total_batch_cost", qtyBaseUnits}});
}

QString addSaleItem(const QString& batchId, const QString& unitId, bool deleted)
{
    return insert(QStringLiteral("sale_items"), Row{{"sale_id", generateUuid()},
                                                    {"batch_id", batchId},
                                                    {"product_unit_id", unitId},
                                                    {"qty_sold", 1.0},
                                                    {"qty_sold_base_unit", 1.0},
                                                    {"selling_price_per_unit", 2.0},
                                                    {"cost_price_at_sale", 1.0},
                                                    {"is_deleted", deleted ? 1 : 0}});
}

QString addPurchaseItem(const QString& batchId, const QString& productId, const QString& unitId,
                        bool deleted)
{
    return insert(QStringLiteral("purchase_items"), Row{{"purchase_id", generateUuid()},
                                                        {"batch_id", batchId},
                                                        {"product_id", productId},
                                                        {"product_unit_id", unitId},
                                                        {"qty_purchased", 1.0},
                                                        {"qty_in_base_units", 1.0},
                                                        {"cost_per_unit", 1.0},
                                                        {"line_total", 1.0},
                                                        {"is_deleted", deleted ? 1 : 0}});
}

int count(const QString& sql, const QVariantList& args)
{
    return LocalDb::instance().db().scalar(sql, args).toInt();
}

} // namespace twl::fixture
