/*
 * Writes one row per call into a named table of the open local database through insertNew,
 * building a Row from the caller's designated-initialiser struct. insert adds created_at and
 * updated_at (both the given stamp) and is_deleted to each row, then returns the id column. idOr
 * generates a uuid when no id is given, and textOrNull turns an empty reference into a null value.
 * The two payment tables share one builder that differs only in table and column names.
 */
#include "support/rows.h"

#include "core/database/local_db.h"
#include "core/utils/formatters.h"

namespace twl::fixture {

namespace {

// For example, NewProduct{} gets a generated id, while NewProduct{.id = "p1"} keeps "p1".
QString idOr(const QString& id)
{
    return id.isEmpty() ? generateUuid() : id;
}

// An empty string becomes an invalid QVariant, so the column gets no value rather than empty text.
QVariant textOrNull(const QString& text)
{
    return text.isEmpty() ? QVariant() : QVariant(text);
}

// The row is taken by value so the stamps can be added. The id returned is read from that row, not
// from the database, so it is the id the caller gave or idOr generated.
QString insert(const QString& table, Row row, const QString& stamp, bool deleted = false)
{
    row.set(QStringLiteral("created_at"), stamp);
    row.set(QStringLiteral("updated_at"), stamp);
    row.set(QStringLiteral("is_deleted"), deleted ? 1 : 0);
    LocalDb::instance().db().insertNew(table, row);
    return row.text(QStringLiteral("id"));
}

// partyColumn and documentColumn name the payment table's own columns. An empty document becomes
// null, which is a payment on account. Method and notes go in as the QVariants given.
QString addPayment(const QString& table, const QString& partyColumn, const QString& documentColumn,
                   const NewPayment& fields)
{
    return insert(table,
                  {{"id", idOr(fields.id)},
                   {"business_id", fields.business},
                   {partyColumn, fields.party},
                   {documentColumn, textOrNull(fields.document)},
                   {"amount", fields.amount},
                   {"payment_method", fields.method},
                   {"notes", fields.notes},
                   {"payment_date", fields.date}},
                  fields.stamp, fields.deleted);
}

} // namespace

QString addProduct(const NewProduct& fields)
{
    return insert(QStringLiteral("products"),
                  {{"id", idOr(fields.id)},
                   {"business_id", fields.business},
                   {"name", fields.name},
                   {"base_unit_name", fields.baseUnit}},
                  fields.stamp);
}

QString addUnit(const NewUnit& fields)
{
    // The base flag is stored as 1 or 0.
    return insert(QStringLiteral("product_units"),
                  {{"id", idOr(fields.id)},
                   {"business_id", fields.business},
                   {"product_id", fields.product},
                   {"unit_name", fields.name},
                   {"conversion_factor", fields.factor},
                   {"selling_price", fields.price},
                   {"is_base_unit", fields.base ? 1 : 0}},
                  fields.stamp);
}

QString addCustomer(const NewCustomer& fields)
{
    // balance_owed and credit_limit always start at zero. Phone and email are null unless given.
    return insert(QStringLiteral("customers"),
                  {{"id", idOr(fields.id)},
                   {"business_id", fields.business},
                   {"name", fields.name},
                   {"phone", fields.phone},
                   {"customer_email", fields.email},
                   {"balance_owed", 0.0},
                   {"credit_limit", 0.0}},
                  fields.stamp);
}

QString addSupplier(const NewSupplier& fields)
{
    return insert(QStringLiteral("suppliers"),
                  {{"id", idOr(fields.id)},
                   {"business_id", fields.business},
                   {"name", fields.name},
                   {"balance_owed", fields.balanceOwed}},
                  fields.stamp);
}

QString addSale(const NewSale& fields)
{
    // Every sale gets the same user_id. An empty customer becomes null.
    return insert(QStringLiteral("sales"),
                  {{"id", idOr(fields.id)},
                   {"business_id", fields.business},
                   {"user_id", "u1"},
                   {"customer_id", textOrNull(fields.customer)},
                   {"total_amount", fields.total},
                   {"amount_paid", fields.paid},
                   {"sale_date", fields.date}},
                  fields.stamp, fields.deleted);
}

QString addSaleLine(const NewSaleLine& fields)
{
    // Line ids are always generated, because NewSaleLine has no id field. qty fills both qty_sold
    // and qty_sold_base_unit with no unit factor applied: qty 3 on a unit with factor 12 still
    // stores 3 base units.
    return insert(QStringLiteral("sale_items"),
                  {{"id", generateUuid()},
                   {"sale_id", fields.sale},
                   {"batch_id", fields.batch},
                   {"product_unit_id", fields.unit},
                   {"qty_sold", fields.qty},
                   {"qty_sold_base_unit", fields.qty},
                   {"selling_price_per_unit", fields.price},
                   {"cost_price_at_sale", fields.cost}},
                  fields.stamp, fields.deleted);
}

QString addPurchase(const NewPurchase& fields)
{
    return insert(QStringLiteral("purchases"),
                  {{"id", idOr(fields.id)},
                   {"business_id", fields.business},
                   {"supplier_id", fields.supplier},
                   {"total_amount", fields.total},
                   {"amount_paid", fields.paid},
                   {"purchase_date", fields.date}},
                  fields.stamp, fields.deleted);
}

QString addPurchaseLine(const NewPurchaseLine& fields)
{
    // qty fills both quantity columns, and line_total is qty times cost: qty 4 at cost 2.5 gives
    // 10.
    return insert(QStringLiteral("purchase_items"),
                  {{"id", generateUuid()},
                   {"purchase_id", fields.purchase},
                   {"batch_id", fields.batch},
                   {"product_id", fields.product},
                   {"product_unit_id", fields.unit},
                   {"qty_purchased", fields.qty},
                   {"qty_in_base_units", fields.qty},
                   {"cost_per_unit", fields.cost},
                   {"line_total", fields.qty * fields.cost}},
                  fields.stamp, fields.deleted);
}

QString addBatch(const NewBatch& fields)
{
    // Initial and current quantity are both qty, so a new batch has had nothing taken from it. The
    // total cost is qty times cost, for example 10 at 2.5 gives 25.
    return insert(QStringLiteral("batches"),
                  {{"id", idOr(fields.id)},
                   {"business_id", fields.business},
                   {"purchase_id", fields.purchase},
                   {"product_id", fields.product},
                   {"batch_number", fields.number},
                   {"initial_qty_base_unit", fields.qty},
                   {"current_qty_base_unit", fields.qty},
                   {"cost_per_base_unit", fields.cost},
                   {"total_batch_cost", fields.qty * fields.cost}},
                  fields.stamp, fields.deleted);
}

QString addCustomerPayment(const NewPayment& fields)
{
    // Customer payments refer to a sale through sale_id.
    return addPayment(QStringLiteral("customer_payments"), QStringLiteral("customer_id"), QStringLiteral("sale_id"),
                      fields);
}

QString addSupplierPayment(const NewPayment& fields)
{
    // Supplier payments refer to a purchase through purchase_id.
    return addPayment(QStringLiteral("supplier_payments"), QStringLiteral("supplier_id"), QStringLiteral("purchase_id"),
                      fields);
}

} // namespace twl::fixture
