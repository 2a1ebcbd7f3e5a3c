/*
 * Keeps running sums of sales, sale lines, customer payments, batches, purchases and supplier
 * payments in five tables. SQLite triggers keep them current: each trigger adds a row's share on
 * insert, takes it back on delete, and on update takes back the old share and adds the new one.
 * The helpers build each trigger step as an INSERT … SELECT with an upsert, using a sign of +1 or
 * -1 and a row alias of new or old. open() builds or repairs the objects, pause() stops every
 * trigger through a marker row, and resume() clears the marker and refills one business. The
 * *FromLines queries compute the same figures from the source rows: fill() rebuilds from them and
 * differences() compares against them.
 */
#include "core/database/sale_sums.h"
#include "core/database/schema_objects.h"

#include "core/database/sql_db.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QVariantList>

#include <algorithm>
#include <cmath>

namespace twl::log {
namespace {
// Only warnings and above are enabled by default; open() logs here when the sums cannot be built.
Q_LOGGING_CATEGORY(db, "twl.db", QtWarningMsg)
} // namespace
} // namespace twl::log

namespace twl::SaleSums {

namespace {

// ---- what a row adds, as SQL over a row alias ------------------------------

// The stored calendar day of a sale: the first ten characters of its date,
// '' for none. A report's range on the stored text keeps exactly the days
// of its range (the bounds are whole days).
QString dayOf(const QString& sale)
{
    // A NULL sale_date gives '', so undated sales share one day row per business.
    return QStringLiteral("COALESCE(substr(%1.sale_date, 1, 10), '')").arg(sale);
}

QString customerOf(const QString& row)
{
    // Walk-in sales have no customer and fall under the key '', which gives them one shared row
    // per business in sale_customer_sums.
    return QStringLiteral("COALESCE(%1.customer_id, '')").arg(row);
}

// What a sale counts as paid on it (OpenItems::ownPaid; a walk-in sale's as
// stored).
QString ownOf(const QString& sale)
{
    // Worked numbers for a customer's sale with total 100: paid 130 counts 100, paid -5 counts 0,
    // paid 60 counts 60. A walk-in sale paid 130 counts 130.
    return QStringLiteral("(CASE WHEN COALESCE(%1.customer_id, '') = '' THEN COALESCE(%1.amount_paid, 0) "
                          "ELSE MIN(MAX(COALESCE(%1.amount_paid, 0), 0), MAX(%1.total_amount, 0)) END)")
        .arg(sale);
}

// What is left open on a sale after its own payment: never below 0.
QString openOf(const QString& sale)
{
    // Example: total 100 with own 60 leaves 40 open. A walk-in sale with total 100 paid 130 gives
    // MAX(-30, 0) = 0.
    return QStringLiteral("MAX(%1.total_amount - %2, 0)").arg(sale, ownOf(sale));
}

QString soldOf(const QString& line)
{
    // Revenue uses the quantity and price as sold; cost below uses the base-unit quantity and the
    // cost captured at sale time.
    return QStringLiteral("%1.qty_sold * %1.selling_price_per_unit").arg(line);
}

QString boughtOf(const QString& line)
{
    return QStringLiteral("%1.qty_sold_base_unit * %1.cost_price_at_sale").arg(line);
}

QString liveLinesOf(const QString& saleId, const QString& except = {})
{
    // `except` leaves out one line by rowid. The AFTER INSERT trigger already sees its new line,
    // so excluding new.rowid asks whether another live line existed before it.
    return QStringLiteral("EXISTS (SELECT 1 FROM sale_items x WHERE x.sale_id = %1 AND x.is_deleted = 0%2)")
        .arg(saleId, except.isEmpty() ? QString() : QStringLiteral(" AND x.rowid <> %1").arg(except));
}

// A count and the sums it carries: a sum is exactly 0 once its count is,
// so that adding and taking away leave no rounding behind.
QString keep(const QString& count, const QStringList& sums)
{
    QStringList sets{QStringLiteral("%1 = %1 + excluded.%1").arg(count)};
    for (const QString& sum : sums)
        sets << QStringLiteral("%2 = CASE WHEN %1 + excluded.%1 = 0 THEN 0 ELSE %2 + excluded.%2 END").arg(count, sum);
    return sets.join(QStringLiteral(", "));
}

// The order must match every SELECT handed to intoDays: two keys, then lines/sold/bought,
// sales/total, and listed/listed_total/listed_paid.
const QString kDayColumns = QStringLiteral(
    "business_id, day, lines, sold, bought, sales, total, listed, listed_total, listed_paid");

QString dayUpsert()
{
    // Three independent groups: lines carries sold and bought, sales carries total, and listed
    // carries listed_total and listed_paid.
    return QStringLiteral(" ON CONFLICT (business_id, day) DO UPDATE SET %1, %2, %3;")
        .arg(keep(QStringLiteral("lines"), {QStringLiteral("sold"), QStringLiteral("bought")}),
             keep(QStringLiteral("sales"), {QStringLiteral("total")}),
             keep(QStringLiteral("listed"), {QStringLiteral("listed_total"), QStringLiteral("listed_paid")}));
}

QString intoDays(const QString& select)
{
    // When the SELECT yields no row (a deleted sale or line, a missing join), nothing is inserted
    // or changed. This is how each step leaves dead rows out. A key seen for the first time gets a
    // fresh row holding the incoming values.
    return QStringLiteral("INSERT INTO sale_day_sums (%1) %2%3").arg(kDayColumns, select, dayUpsert());
}

// The newest sale date of a product's live lines, read again when a line of
// that date goes (the newest can only be found among the lines).
const QString kNewestOfProduct = QStringLiteral(
    "(SELECT MAX(s2.sale_date) FROM batches b2 JOIN sale_items i2 ON i2.batch_id = b2.id "
    "JOIN sales s2 ON s2.id = i2.sale_id WHERE b2.product_id = sale_product_sums.product_id "
    "AND s2.business_id = sale_product_sums.business_id AND s2.is_deleted = 0 AND i2.is_deleted = 0)");

// The newest date kept beside a count of lines: the greater of the two when
// lines come, read again from the lines (`newest`) when one of the newest
// date goes, none once no line is left.
QString newestUpsert(const QString& newest)
{
    // Cases in order. First, when the count reaches 0, the date becomes NULL. Second, when lines
    // are added, the later of the two dates is kept; the NULL cases are spelled out because
    // SQLite's two-argument MAX returns NULL when either side is NULL. Third, when a line at or
    // after the kept date goes, the date is read again from the remaining lines; an AFTER trigger
    // no longer sees the removed or changed line. Otherwise the kept date stands: removing an
    // older line leaves the newer date alone.
    return QStringLiteral(
               "last_sale = CASE "
               "WHEN lines + excluded.lines <= 0 THEN NULL "
               "WHEN excluded.lines > 0 THEN CASE WHEN excluded.last_sale IS NULL THEN last_sale "
               "  WHEN last_sale IS NULL THEN excluded.last_sale ELSE MAX(last_sale, excluded.last_sale) END "
               "WHEN excluded.last_sale IS NOT NULL AND (last_sale IS NULL OR excluded.last_sale >= last_sale) "
               "  THEN %1 "
               "ELSE last_sale END")
        .arg(newest);
}

QString productUpsert()
{
    // lines carries qty, sold and bought, and last_sale follows the line count through
    // newestUpsert.
    return QStringLiteral(" ON CONFLICT (business_id, product_id) DO UPDATE SET %1, %2;")
        .arg(keep(QStringLiteral("lines"),
                  {QStringLiteral("qty"), QStringLiteral("sold"), QStringLiteral("bought")}),
             newestUpsert(kNewestOfProduct));
}

QString intoProducts(const QString& select)
{
    return QStringLiteral("INSERT INTO sale_product_sums (business_id, product_id, lines, qty, sold, bought, "
                          "last_sale) %1%2")
        .arg(select, productUpsert());
}

QString intoCustomers(const QString& select)
{
    return QStringLiteral("INSERT INTO sale_customer_sums (business_id, customer_id, sales, total, own, open, "
                          "payments, paid) %1 ON CONFLICT (business_id, customer_id) DO UPDATE SET %2, %3;")
        .arg(select,
             keep(QStringLiteral("sales"), {QStringLiteral("total"), QStringLiteral("own"), QStringLiteral("open")}),
             keep(QStringLiteral("payments"), {QStringLiteral("paid")}));
}

QString sign(int s)
{
    // Only a positive s adds; 0 or any negative value subtracts.
    return s > 0 ? QStringLiteral("1") : QStringLiteral("-1");
}

// One line `l` (new or old) of its live sale.
QString lineToDay(const QString& l, int s)
{
    // Counts one line with its sold and bought on its sale's day, only when both the sale and the
    // line are live. The sales and listed columns get zeros.
    return intoDays(QStringLiteral("SELECT s.business_id, %1, %2, %2 * (%3), %2 * (%4), 0, 0, 0, 0, 0 FROM sales s "
                                   "WHERE s.id = %5.sale_id AND s.is_deleted = 0 AND %5.is_deleted = 0")
                        .arg(dayOf(QStringLiteral("s")), sign(s), soldOf(l), boughtOf(l), l));
}

QString lineToProduct(const QString& l, int s)
{
    // Joining batches supplies the product, so a line whose batch row is absent adds nothing here.
    // last_sale takes the full sale_date, not the ten-character day.
    return intoProducts(QStringLiteral("SELECT s.business_id, b.product_id, %1, %1 * %2.qty_sold_base_unit, "
                                       "%1 * (%3), %1 * (%4), s.sale_date FROM sales s JOIN batches b "
                                       "ON b.id = %2.batch_id WHERE s.id = %2.sale_id AND s.is_deleted = 0 "
                                       "AND %2.is_deleted = 0")
                            .arg(sign(s), l, soldOf(l), boughtOf(l)));
}

// A live sale `sale` (a row alias) as one that has a live line, when
// `condition` holds.
QString listedToDay(const QString& sale, int s, const QString& from, const QString& condition)
{
    // `from` is empty when `sale` is the trigger's own new/old row, or "FROM sales s " (its
    // trailing space separates it from WHERE) when the sale must be looked up. `condition` decides
    // whether the sale gains or loses its listing.
    return intoDays(QStringLiteral("SELECT %1.business_id, %2, 0, 0, 0, 0, 0, %3, %3 * %1.total_amount, %3 * %4 "
                                   "%5WHERE %1.is_deleted = 0 AND %6")
                        .arg(sale, dayOf(sale), sign(s), ownOf(sale), from, condition));
}

// The sale row `S` (new or old) as a live sale.
QString saleToDay(const QString& S, int s)
{
    // A SELECT with no FROM yields one row when its WHERE holds and none otherwise, so a deleted
    // sale adds nothing.
    return intoDays(QStringLiteral("SELECT %1.business_id, %2, 0, 0, 0, %3, %3 * %1.total_amount, 0, 0, 0 "
                                   "WHERE %1.is_deleted = 0")
                        .arg(S, dayOf(S), sign(s)));
}

QString saleToCustomer(const QString& S, int s)
{
    // own and open use the same rules as ownOf and openOf, so a customer row's open equals the sum
    // of its sales' open parts.
    return intoCustomers(QStringLiteral("SELECT %1.business_id, %2, %3, %3 * %1.total_amount, %3 * %4, %3 * %5, 0, 0 "
                                        "WHERE %1.is_deleted = 0")
                             .arg(S, customerOf(S), sign(s), ownOf(S), openOf(S)));
}

// The live lines of the sale row `S` (new or old, lines still pointing at
// its id).
QString saleLinesToDay(const QString& S, int s)
{
    // Because of the GROUP BY, a sale with no live lines yields no row at all instead of a zero
    // row. Used when a whole sale appears, goes, or moves to another day or business while its
    // lines stay put.
    return intoDays(QStringLiteral("SELECT %1.business_id, %2, %3 * COUNT(*), %3 * TOTAL(%4), %3 * TOTAL(%5), "
                                   "0, 0, 0, 0, 0 FROM sale_items i WHERE i.sale_id = %1.id AND i.is_deleted = 0 "
                                   "AND %1.is_deleted = 0 GROUP BY i.sale_id")
                        .arg(S, dayOf(S), sign(s), soldOf(QStringLiteral("i")), boughtOf(QStringLiteral("i"))));
}

QString saleLinesToProducts(const QString& S, int s)
{
    // Produces one upsert row per product the sale's live lines touch, each dated with the sale's
    // date.
    return intoProducts(QStringLiteral("SELECT %1.business_id, b.product_id, %2 * COUNT(*), "
                                       "%2 * TOTAL(i.qty_sold_base_unit), %2 * TOTAL(%3), %2 * TOTAL(%4), "
                                       "%1.sale_date FROM sale_items i JOIN batches b ON b.id = i.batch_id "
                                       "WHERE i.sale_id = %1.id AND i.is_deleted = 0 AND %1.is_deleted = 0 "
                                       "GROUP BY b.product_id")
                            .arg(S, sign(s), soldOf(QStringLiteral("i")), boughtOf(QStringLiteral("i"))));
}

// The live lines of live sales on the batch row `B`.
QString batchLinesToProducts(const QString& B, int s)
{
    // Moves a batch's already-recorded lines to the product it names when the batch row appears,
    // goes, or changes id or product. Grouping by business_id adds one row for each business whose
    // live sales hold the batch's lines, dated with the latest of them.
    return intoProducts(QStringLiteral("SELECT s.business_id, %1.product_id, %2 * COUNT(*), "
                                       "%2 * TOTAL(i.qty_sold_base_unit), %2 * TOTAL(%3), %2 * TOTAL(%4), "
                                       "MAX(s.sale_date) FROM sale_items i JOIN sales s ON s.id = i.sale_id "
                                       "WHERE i.batch_id = %1.id AND i.is_deleted = 0 AND s.is_deleted = 0 "
                                       "GROUP BY s.business_id")
                            .arg(B, sign(s), soldOf(QStringLiteral("i")), boughtOf(QStringLiteral("i"))));
}

QString paymentToCustomer(const QString& P, int s)
{
    // A payment touches only payments and paid; the sales columns stay 0.
    return intoCustomers(QStringLiteral("SELECT %1.business_id, %2, 0, 0, 0, 0, %3, %3 * %1.amount "
                                        "WHERE %1.is_deleted = 0")
                             .arg(P, customerOf(P), sign(s)));
}

// The newest sale date of a batch's live lines in the business's live
// sales, read again when a line of that date goes.
const QString kNewestOfBatch = QStringLiteral(
    "(SELECT MAX(s2.sale_date) FROM sale_items i2 JOIN sales s2 ON s2.id = i2.sale_id "
    "WHERE i2.batch_id = sale_batch_sums.batch_id AND s2.business_id = sale_batch_sums.business_id "
    "AND s2.is_deleted = 0 AND i2.is_deleted = 0)");

QString intoBatches(const QString& select)
{
    // lines carries qty; last_sale follows the lines as for products, read again through
    // kNewestOfBatch.
    return QStringLiteral("INSERT INTO sale_batch_sums (business_id, batch_id, lines, qty, last_sale) %1 "
                          "ON CONFLICT (business_id, batch_id) DO UPDATE SET %2, %3;")
        .arg(select, keep(QStringLiteral("lines"), {QStringLiteral("qty")}), newestUpsert(kNewestOfBatch));
}

QString lineToBatch(const QString& l, int s)
{
    // Like lineToProduct but keyed by the line's own batch_id, so no join to batches is needed.
    return intoBatches(QStringLiteral("SELECT s.business_id, %2.batch_id, %1, %1 * %2.qty_sold_base_unit, "
                                      "s.sale_date FROM sales s WHERE s.id = %2.sale_id AND s.is_deleted = 0 "
                                      "AND %2.is_deleted = 0")
                           .arg(sign(s), l));
}

QString saleLinesToBatches(const QString& S, int s)
{
    // One row per batch among the sale's live lines; a sale without live lines yields none.
    return intoBatches(QStringLiteral("SELECT %1.business_id, i.batch_id, %2 * COUNT(*), "
                                      "%2 * TOTAL(i.qty_sold_base_unit), %1.sale_date FROM sale_items i "
                                      "WHERE i.sale_id = %1.id AND i.is_deleted = 0 AND %1.is_deleted = 0 "
                                      "GROUP BY i.batch_id")
                           .arg(S, sign(s)));
}

// ---- the business's stock and what it owes its suppliers -------------------

const QString kStockColumns = QStringLiteral(
    "business_id, batches, stock_value, low_stock, purchase_lines, goods, payments, paid");

QString intoStock(const QString& select)
{
    // low_stock is added without keep() because it is a count with no sum beside it. The three
    // kept groups are batches with stock_value, purchase_lines with goods, and payments with paid.
    return QStringLiteral("INSERT INTO business_stock_sums (%1) %2 ON CONFLICT (business_id) DO UPDATE SET "
                          "%3, low_stock = low_stock + excluded.low_stock, %4, %5;")
        .arg(kStockColumns, select, keep(QStringLiteral("batches"), {QStringLiteral("stock_value")}),
             keep(QStringLiteral("purchase_lines"), {QStringLiteral("goods")}),
             keep(QStringLiteral("payments"), {QStringLiteral("paid")}));
}

// A batch low in stock: some left, below ten base units (the dashboard's
// count).
QString lowOf(const QString& batch)
{
    // Examples: 5 base units is low, 0 or 10 is not. In SQL the test is 1 or 0, so sign × lowOf
    // moves low_stock by ±1 or not at all.
    return QStringLiteral("(%1.current_qty_base_unit > 0 AND %1.current_qty_base_unit < 10)").arg(batch);
}

QString batchToStock(const QString& B, int s)
{
    // A live batch adds one batch and its current quantity times its cost per base unit.
    return intoStock(QStringLiteral("SELECT %1.business_id, %2, %2 * (%1.current_qty_base_unit * "
                                    "%1.cost_per_base_unit), %2 * %3, 0, 0, 0, 0 WHERE %1.is_deleted = 0")
                         .arg(B, sign(s), lowOf(B)));
}

QString purchaseLineToStock(const QString& L, int s)
{
    // Counts only when both the purchase and the line are live, so deleting either takes the line
    // out of goods.
    return intoStock(QStringLiteral("SELECT p.business_id, 0, 0, 0, %1, %1 * %2.line_total, 0, 0 FROM purchases p "
                                    "WHERE p.id = %2.purchase_id AND p.is_deleted = 0 AND %2.is_deleted = 0")
                         .arg(sign(s), L));
}

QString purchaseLinesToStock(const QString& P, int s)
{
    // Used when a purchase row appears, goes, or changes; a purchase with no live lines yields no
    // row.
    return intoStock(QStringLiteral("SELECT %1.business_id, 0, 0, 0, %2 * COUNT(*), %2 * TOTAL(i.line_total), 0, 0 "
                                    "FROM purchase_items i WHERE i.purchase_id = %1.id AND i.is_deleted = 0 "
                                    "AND %1.is_deleted = 0 GROUP BY i.purchase_id")
                         .arg(P, sign(s)));
}

QString supplierPaymentToStock(const QString& P, int s)
{
    return intoStock(QStringLiteral("SELECT %1.business_id, 0, 0, 0, 0, 0, %2, %2 * %1.amount WHERE %1.is_deleted = 0")
                         .arg(P, sign(s)));
}

// Whether any of `columns` differs between old and new.
QString changed(const QStringList& columns)
{
    // IS NOT compares NULLs as values: NULL to NULL counts as unchanged and NULL to a value as
    // changed, where <> would give NULL and the WHEN would fail.
    QStringList tests;
    for (const QString& column : columns)
        tests << QStringLiteral("old.%1 IS NOT new.%1").arg(column);
    return QLatin1Char('(') + tests.join(QStringLiteral(" OR ")) + QLatin1Char(')');
}

// Every trigger's WHEN starts with this test, so a single row in sale_sums_paused stops all of
// them.
const QString kNotPaused = QStringLiteral("NOT EXISTS (SELECT 1 FROM sale_sums_paused)");

// ---- the objects ------------------------------------------------------------

using Object = SchemaObject;

Object trigger(const QString& name, const QString& event, const QString& when, const QStringList& steps)
{
    // AFTER triggers, so each step sees the source row already written or removed. Each step
    // already ends in ';', so the steps are joined with spaces. An empty `when` leaves only the
    // pause test.
    return {name, QStringLiteral("CREATE TRIGGER %1 AFTER %2 WHEN %3%4 BEGIN %5 END")
                      .arg(name, event, kNotPaused,
                           when.isEmpty() ? QString() : QStringLiteral(" AND ") + when, steps.join(u' '))};
}

// Only these columns feed the line sums; an UPDATE on sale_items that changes none of them skips
// sale_sums_line_update, because changed() forms its WHEN.
const QStringList kLineColumns = {"id",           "sale_id", "batch_id", "qty_sold", "qty_sold_base_unit",
                                  "selling_price_per_unit", "cost_price_at_sale", "is_deleted"};
const QStringList kSaleColumns = {"id",          "business_id", "customer_id", "total_amount",
                                  "amount_paid", "sale_date",   "is_deleted"};
// One UPDATE on sales can fire both sale_sums_sale_update and sale_sums_sale_move: the first moves
// the sale row's own figures (its day's sales, its customer, its listing), the second moves its
// lines' figures to the new day, business or date.
const QStringList kSaleMoveColumns = {"id", "business_id", "sale_date", "is_deleted"};
const QStringList kPaymentColumns = {"id", "business_id", "customer_id", "amount", "is_deleted"};
// Stock sums are keyed by business alone, so a batch's id does not matter here;
// sale_sums_batch_update separately moves the lines when id or product_id changes.
const QStringList kBatchStockColumns = {"business_id", "current_qty_base_unit", "cost_per_base_unit", "is_deleted"};
const QStringList kPurchaseLineColumns = {"id", "purchase_id", "line_total", "is_deleted"};
const QStringList kPurchaseColumns = {"id", "business_id", "is_deleted"};
const QStringList kSupplierPaymentColumns = {"id", "business_id", "amount", "is_deleted"};

// Built once. Order matters: build() creates the objects in this order and fills the sums when it
// reaches sale_sums_paused, which comes after every sum table and before any trigger.
const QList<Object>& objects()
{
    static const QList<Object> list = [] {
        // The trigger row aliases: new for the row as written, old for the row as it was.
        const QString n = QStringLiteral("new"), o = QStringLiteral("old");
        // A listed sale loses or gains its listing when its last live line
        // goes or its first comes.
        const auto listedFrom = [](const QString& sale, int s, const QString& condition) {
            // A line trigger holds the line rather than the sale, so the sale is looked up in
            // sales by id; listedToDay then requires it to be live.
            return listedToDay(QStringLiteral("s"), s, QStringLiteral("FROM sales s "),
                               QStringLiteral("s.id = %1 AND %2").arg(sale, condition));
        };
        // Listing rules for the line triggers. Insert lists a sale when the new line is live and
        // no other live line exists (new.rowid excluded). Delete unlists when the removed line was
        // live and none remains. Update unlists the old sale when the line was live there and is
        // no longer live on the same sale with none left, and lists the new sale under the mirror
        // test. IS keeps a NULL sale_id comparable.
        QList<Object> out{
            {QStringLiteral("sale_day_sums"),
             QStringLiteral("CREATE TABLE sale_day_sums (business_id TEXT NOT NULL, day TEXT NOT NULL, "
                            "lines INTEGER NOT NULL, sold REAL NOT NULL, bought REAL NOT NULL, "
                            "sales INTEGER NOT NULL, total REAL NOT NULL, listed INTEGER NOT NULL, "
                            "listed_total REAL NOT NULL, listed_paid REAL NOT NULL, "
                            "PRIMARY KEY (business_id, day)) WITHOUT ROWID")},
            {QStringLiteral("sale_product_sums"),
             QStringLiteral("CREATE TABLE sale_product_sums (business_id TEXT NOT NULL, product_id TEXT NOT NULL, "
                            "lines INTEGER NOT NULL, qty REAL NOT NULL, sold REAL NOT NULL, bought REAL NOT NULL, "
                            "last_sale TEXT, PRIMARY KEY (business_id, product_id)) WITHOUT ROWID")},
            {QStringLiteral("idx_sale_product_sums_value"),
             QStringLiteral("CREATE INDEX idx_sale_product_sums_value ON sale_product_sums (business_id, sold DESC)")},
            {QStringLiteral("sale_customer_sums"),
             QStringLiteral("CREATE TABLE sale_customer_sums (business_id TEXT NOT NULL, customer_id TEXT NOT NULL, "
                            "sales INTEGER NOT NULL, total REAL NOT NULL, own REAL NOT NULL, open REAL NOT NULL, "
                            "payments INTEGER NOT NULL, paid REAL NOT NULL, "
                            "PRIMARY KEY (business_id, customer_id)) WITHOUT ROWID")},
            {QStringLiteral("sale_batch_sums"),
             QStringLiteral("CREATE TABLE sale_batch_sums (business_id TEXT NOT NULL, batch_id TEXT NOT NULL, "
                            "lines INTEGER NOT NULL, qty REAL NOT NULL, last_sale TEXT, "
                            "PRIMARY KEY (business_id, batch_id)) WITHOUT ROWID")},
            // The inventory report's opening: its best sellers first, and
            // every live batch's stock by product without the batch's row.
            {QStringLiteral("idx_sale_batch_sums_sold"),
             QStringLiteral("CREATE INDEX idx_sale_batch_sums_sold ON sale_batch_sums (business_id, qty DESC, lines, "
                            "last_sale)")},
            {QStringLiteral("idx_batches_business_stock"),
             QStringLiteral("CREATE INDEX idx_batches_business_stock ON batches (business_id, is_deleted, product_id, "
                            "current_qty_base_unit, cost_per_base_unit)")},
            {QStringLiteral("business_stock_sums"),
             QStringLiteral("CREATE TABLE business_stock_sums (business_id TEXT NOT NULL PRIMARY KEY, "
                            "batches INTEGER NOT NULL, stock_value REAL NOT NULL, low_stock INTEGER NOT NULL, "
                            "purchase_lines INTEGER NOT NULL, goods REAL NOT NULL, payments INTEGER NOT NULL, "
                            "paid REAL NOT NULL) WITHOUT ROWID")},
            {QStringLiteral("sale_sums_paused"),
             QStringLiteral("CREATE TABLE sale_sums_paused (paused INTEGER PRIMARY KEY)")},
            trigger(QStringLiteral("sale_sums_line_insert"), QStringLiteral("INSERT ON sale_items"), {},
                    {lineToDay(n, 1), lineToProduct(n, 1), lineToBatch(n, 1),
                     listedFrom(QStringLiteral("new.sale_id"), 1,
                                QStringLiteral("new.is_deleted = 0 AND NOT ")
                                    + liveLinesOf(QStringLiteral("new.sale_id"), QStringLiteral("new.rowid")))}),
            trigger(QStringLiteral("sale_sums_line_delete"), QStringLiteral("DELETE ON sale_items"), {},
                    {lineToDay(o, -1), lineToProduct(o, -1), lineToBatch(o, -1),
                     listedFrom(QStringLiteral("old.sale_id"), -1,
                                QStringLiteral("old.is_deleted = 0 AND NOT ") + liveLinesOf(QStringLiteral("old.sale_id")))}),
            trigger(QStringLiteral("sale_sums_line_update"), QStringLiteral("UPDATE ON sale_items"),
                    changed(kLineColumns),
                    {lineToDay(o, -1), lineToProduct(o, -1), lineToBatch(o, -1), lineToDay(n, 1),
                     lineToProduct(n, 1), lineToBatch(n, 1),
                     listedFrom(QStringLiteral("old.sale_id"), -1,
                                QStringLiteral("old.is_deleted = 0 AND NOT (new.is_deleted = 0 AND new.sale_id IS "
                                               "old.sale_id) AND NOT ")
                                    + liveLinesOf(QStringLiteral("old.sale_id"))),
                     listedFrom(QStringLiteral("new.sale_id"), 1,
                                QStringLiteral("new.is_deleted = 0 AND NOT (old.is_deleted = 0 AND old.sale_id IS "
                                               "new.sale_id) AND NOT ")
                                    + liveLinesOf(QStringLiteral("new.sale_id"), QStringLiteral("new.rowid")))}),
            trigger(QStringLiteral("sale_sums_sale_insert"), QStringLiteral("INSERT ON sales"), {},
                    {saleToDay(n, 1), saleToCustomer(n, 1),
                     listedToDay(n, 1, {}, liveLinesOf(QStringLiteral("new.id"))), saleLinesToDay(n, 1),
                     saleLinesToProducts(n, 1), saleLinesToBatches(n, 1)}),
            trigger(QStringLiteral("sale_sums_sale_delete"), QStringLiteral("DELETE ON sales"), {},
                    {saleToDay(o, -1), saleToCustomer(o, -1),
                     listedToDay(o, -1, {}, liveLinesOf(QStringLiteral("old.id"))), saleLinesToDay(o, -1),
                     saleLinesToProducts(o, -1), saleLinesToBatches(o, -1)}),
            trigger(QStringLiteral("sale_sums_sale_update"), QStringLiteral("UPDATE ON sales"), changed(kSaleColumns),
                    {saleToDay(o, -1), saleToCustomer(o, -1),
                     listedToDay(o, -1, {}, liveLinesOf(QStringLiteral("old.id"))), saleToDay(n, 1),
                     saleToCustomer(n, 1), listedToDay(n, 1, {}, liveLinesOf(QStringLiteral("new.id")))}),
            trigger(QStringLiteral("sale_sums_sale_move"), QStringLiteral("UPDATE ON sales"),
                    changed(kSaleMoveColumns),
                    {saleLinesToDay(o, -1), saleLinesToProducts(o, -1), saleLinesToBatches(o, -1),
                     saleLinesToDay(n, 1), saleLinesToProducts(n, 1), saleLinesToBatches(n, 1)}),
            trigger(QStringLiteral("sale_sums_payment_insert"), QStringLiteral("INSERT ON customer_payments"), {},
                    {paymentToCustomer(n, 1)}),
            trigger(QStringLiteral("sale_sums_payment_delete"), QStringLiteral("DELETE ON customer_payments"), {},
                    {paymentToCustomer(o, -1)}),
            trigger(QStringLiteral("sale_sums_payment_update"), QStringLiteral("UPDATE ON customer_payments"),
                    changed(kPaymentColumns), {paymentToCustomer(o, -1), paymentToCustomer(n, 1)}),
            trigger(QStringLiteral("sale_sums_batch_insert"), QStringLiteral("INSERT ON batches"), {},
                    {batchLinesToProducts(n, 1), batchToStock(n, 1)}),
            trigger(QStringLiteral("sale_sums_batch_delete"), QStringLiteral("DELETE ON batches"), {},
                    {batchLinesToProducts(o, -1), batchToStock(o, -1)}),
            trigger(QStringLiteral("sale_sums_batch_update"), QStringLiteral("UPDATE ON batches"),
                    changed({QStringLiteral("id"), QStringLiteral("product_id")}),
                    {batchLinesToProducts(o, -1), batchLinesToProducts(n, 1)}),
            trigger(QStringLiteral("sale_sums_batch_stock"), QStringLiteral("UPDATE ON batches"),
                    changed(kBatchStockColumns), {batchToStock(o, -1), batchToStock(n, 1)}),
            trigger(QStringLiteral("sale_sums_purchase_line_insert"), QStringLiteral("INSERT ON purchase_items"), {},
                    {purchaseLineToStock(n, 1)}),
            trigger(QStringLiteral("sale_sums_purchase_line_delete"), QStringLiteral("DELETE ON purchase_items"), {},
                    {purchaseLineToStock(o, -1)}),
            trigger(QStringLiteral("sale_sums_purchase_line_update"), QStringLiteral("UPDATE ON purchase_items"),
                    changed(kPurchaseLineColumns), {purchaseLineToStock(o, -1), purchaseLineToStock(n, 1)}),
            trigger(QStringLiteral("sale_sums_purchase_insert"), QStringLiteral("INSERT ON purchases"), {},
                    {purchaseLinesToStock(n, 1)}),
            trigger(QStringLiteral("sale_sums_purchase_delete"), QStringLiteral("DELETE ON purchases"), {},
                    {purchaseLinesToStock(o, -1)}),
            trigger(QStringLiteral("sale_sums_purchase_update"), QStringLiteral("UPDATE ON purchases"),
                    changed(kPurchaseColumns), {purchaseLinesToStock(o, -1), purchaseLinesToStock(n, 1)}),
            trigger(QStringLiteral("sale_sums_supplier_payment_insert"), QStringLiteral("INSERT ON supplier_payments"),
                    {}, {supplierPaymentToStock(n, 1)}),
            trigger(QStringLiteral("sale_sums_supplier_payment_delete"), QStringLiteral("DELETE ON supplier_payments"),
                    {}, {supplierPaymentToStock(o, -1)}),
            trigger(QStringLiteral("sale_sums_supplier_payment_update"), QStringLiteral("UPDATE ON supplier_payments"),
                    changed(kSupplierPaymentColumns), {supplierPaymentToStock(o, -1), supplierPaymentToStock(n, 1)}),
        };
        return out;
    }();
    return list;
}

// ---- the sums from the lines: what the kept rows must equal ----------------

// Each with one ? for a business, or none (every business) when `business`
// is false.
QString businessTest(const QString& column, bool business)
{
    // Appends one '?' for the business id; fill() counts these marks to bind that many copies.
    return business ? QStringLiteral(" AND %1 = ?").arg(column) : QString();
}

QString daySumsFromLines(bool business)
{
    const QString s = QStringLiteral("s");
    // Three groups joined with UNION ALL and summed per business and day: live lines of live
    // sales, live sales, and live sales holding at least one live line. With a business, %5 adds
    // three '?' marks. TOTAL gives 0.0 for columns that have no rows.
    return QStringLiteral(
               "SELECT business_id, day, SUM(lines) AS lines, TOTAL(sold) AS sold, TOTAL(bought) AS bought, "
               "SUM(sales) AS sales, TOTAL(total) AS total, SUM(listed) AS listed, TOTAL(listed_total) AS "
               "listed_total, TOTAL(listed_paid) AS listed_paid FROM ("
               " SELECT s.business_id, %1 AS day, COUNT(*) AS lines, TOTAL(%2) AS sold, TOTAL(%3) AS bought, "
               "  0 AS sales, 0 AS total, 0 AS listed, 0 AS listed_total, 0 AS listed_paid "
               "  FROM sale_items i JOIN sales s ON s.id = i.sale_id WHERE s.is_deleted = 0 AND i.is_deleted = 0%5 "
               "  GROUP BY 1, 2"
               " UNION ALL SELECT s.business_id, %1, 0, 0, 0, COUNT(*), TOTAL(s.total_amount), 0, 0, 0 "
               "  FROM sales s WHERE s.is_deleted = 0%5 GROUP BY 1, 2"
               " UNION ALL SELECT s.business_id, %1, 0, 0, 0, 0, 0, COUNT(*), TOTAL(s.total_amount), TOTAL(%4) "
               "  FROM sales s WHERE s.is_deleted = 0 AND EXISTS (SELECT 1 FROM sale_items x WHERE x.sale_id = s.id "
               "  AND x.is_deleted = 0)%5 GROUP BY 1, 2"
               ") GROUP BY business_id, day")
        .arg(dayOf(s), soldOf(QStringLiteral("i")), boughtOf(QStringLiteral("i")), ownOf(s),
             businessTest(QStringLiteral("s.business_id"), business));
}

QString productSumsFromLines(bool business)
{
    // The same figures as the product triggers, in one pass over live lines of live sales with
    // their batch's product; last_sale is the latest full sale_date.
    return QStringLiteral("SELECT s.business_id, b.product_id, COUNT(*) AS lines, TOTAL(i.qty_sold_base_unit) AS qty, "
                          "TOTAL(%1) AS sold, TOTAL(%2) AS bought, MAX(s.sale_date) AS last_sale "
                          "FROM sale_items i JOIN sales s ON s.id = i.sale_id JOIN batches b ON b.id = i.batch_id "
                          "WHERE s.is_deleted = 0 AND i.is_deleted = 0%3 GROUP BY 1, 2")
        .arg(soldOf(QStringLiteral("i")), boughtOf(QStringLiteral("i")),
             businessTest(QStringLiteral("s.business_id"), business));
}

QString customerSumsFromLines(bool business)
{
    const QString s = QStringLiteral("s");
    // Sales and customer payments are grouped apart and then added per customer, with walk-in rows
    // under ''. With a business the query carries two '?' marks.
    return QStringLiteral(
               "SELECT business_id, customer_id, SUM(sales) AS sales, TOTAL(total) AS total, TOTAL(own) AS own, "
               "TOTAL(open) AS open, SUM(payments) AS payments, TOTAL(paid) AS paid FROM ("
               " SELECT s.business_id, %1 AS customer_id, COUNT(*) AS sales, TOTAL(s.total_amount) AS total, "
               "  TOTAL(%2) AS own, TOTAL(%3) AS open, 0 AS payments, 0 AS paid FROM sales s "
               "  WHERE s.is_deleted = 0%4 GROUP BY 1, 2"
               " UNION ALL SELECT p.business_id, %5, 0, 0, 0, 0, COUNT(*), TOTAL(p.amount) FROM customer_payments p "
               "  WHERE p.is_deleted = 0%6 GROUP BY 1, 2"
               ") GROUP BY business_id, customer_id")
        .arg(customerOf(s), ownOf(s), openOf(s), businessTest(QStringLiteral("s.business_id"), business),
             customerOf(QStringLiteral("p")), businessTest(QStringLiteral("p.business_id"), business));
}

QString batchSumsFromLines(bool business)
{
    // With a business the query carries one '?' mark.
    return QStringLiteral("SELECT s.business_id, i.batch_id, COUNT(*) AS lines, TOTAL(i.qty_sold_base_unit) AS qty, "
                          "MAX(s.sale_date) AS last_sale FROM sale_items i JOIN sales s ON s.id = i.sale_id "
                          "WHERE s.is_deleted = 0 AND i.is_deleted = 0%1 GROUP BY 1, 2")
        .arg(businessTest(QStringLiteral("s.business_id"), business));
}

QString stockSumsFromLines(bool business)
{
    // Live batches, live lines of live purchases, and live supplier payments, each grouped per
    // business and then added together. With a business the query carries three '?' marks.
    return QStringLiteral(
               "SELECT business_id, SUM(batches) AS batches, TOTAL(stock_value) AS stock_value, "
               "SUM(low_stock) AS low_stock, SUM(purchase_lines) AS purchase_lines, TOTAL(goods) AS goods, "
               "SUM(payments) AS payments, TOTAL(paid) AS paid FROM ("
               " SELECT b.business_id, COUNT(*) AS batches, TOTAL(b.current_qty_base_unit * b.cost_per_base_unit) "
               "  AS stock_value, COUNT(CASE WHEN %1 THEN 1 END) AS low_stock, 0 AS purchase_lines, 0 AS goods, "
               "  0 AS payments, 0 AS paid FROM batches b WHERE b.is_deleted = 0%2 GROUP BY 1"
               " UNION ALL SELECT p.business_id, 0, 0, 0, COUNT(*), TOTAL(i.line_total), 0, 0 FROM purchase_items i "
               "  JOIN purchases p ON p.id = i.purchase_id WHERE p.is_deleted = 0 AND i.is_deleted = 0%3 GROUP BY 1"
               " UNION ALL SELECT y.business_id, 0, 0, 0, 0, 0, COUNT(*), TOTAL(y.amount) FROM supplier_payments y "
               "  WHERE y.is_deleted = 0%4 GROUP BY 1"
               ") GROUP BY business_id")
        .arg(lowOf(QStringLiteral("b")), businessTest(QStringLiteral("b.business_id"), business),
             businessTest(QStringLiteral("p.business_id"), business),
             businessTest(QStringLiteral("y.business_id"), business));
}

// One kept table: its name, its key columns, its counts and its sums.
struct Kept {
    // The sum table's name. Every column listed below must exist both in this table and as an
    // alias in fromLines' result, because fill() and differences() select them by name.
    QString table;
    QStringList keys;
    QStringList counts;
    QStringList sums;
    // Columns compared as text (last_sale); every other non-key column is a count or a sum.
    QStringList texts;
    // Returns the query computing this table from the source rows; true narrows it to one business
    // through '?' marks.
    QString (*fromLines)(bool business);
};

const QList<Kept>& kept()
{
    // One entry per sum table; sale_sums_paused has none because it holds no figures.
    static const QList<Kept> list = {
        {QStringLiteral("sale_day_sums"),
         {QStringLiteral("business_id"), QStringLiteral("day")},
         {QStringLiteral("lines"), QStringLiteral("sales"), QStringLiteral("listed")},
         {QStringLiteral("sold"), QStringLiteral("bought"), QStringLiteral("total"), QStringLiteral("listed_total"),
          QStringLiteral("listed_paid")},
         {},
         &daySumsFromLines},
        {QStringLiteral("sale_product_sums"),
         {QStringLiteral("business_id"), QStringLiteral("product_id")},
         {QStringLiteral("lines")},
         {QStringLiteral("qty"), QStringLiteral("sold"), QStringLiteral("bought")},
         {QStringLiteral("last_sale")},
         &productSumsFromLines},
        {QStringLiteral("sale_customer_sums"),
         {QStringLiteral("business_id"), QStringLiteral("customer_id")},
         {QStringLiteral("sales"), QStringLiteral("payments")},
         {QStringLiteral("total"), QStringLiteral("own"), QStringLiteral("open"), QStringLiteral("paid")},
         {},
         &customerSumsFromLines},
        {QStringLiteral("sale_batch_sums"),
         {QStringLiteral("business_id"), QStringLiteral("batch_id")},
         {QStringLiteral("lines")},
         {QStringLiteral("qty")},
         {QStringLiteral("last_sale")},
         &batchSumsFromLines},
        {QStringLiteral("business_stock_sums"),
         {QStringLiteral("business_id")},
         {QStringLiteral("batches"), QStringLiteral("low_stock"), QStringLiteral("purchase_lines"),
          QStringLiteral("payments")},
         {QStringLiteral("stock_value"), QStringLiteral("goods"), QStringLiteral("paid")},
         {},
         &stockSumsFromLines},
    };
    return list;
}

QString columnsOf(const Kept& table)
{
    // Keys first, then counts, sums and texts, e.g. "business_id, batch_id, lines, qty, last_sale"
    // for batches.
    return (table.keys + table.counts + table.sums + table.texts).join(QStringLiteral(", "));
}

// Empties a sum table, or only one business's rows, then inserts what fromLines computes. The
// caller supplies the transaction.
void fill(SqlDb& db, const std::optional<QString>& businessId)
{
    for (const Kept& table : kept()) {
        const QString columns = columnsOf(table);
        QVariantList args;
        if (businessId) {
            db.execute(QStringLiteral("DELETE FROM %1 WHERE business_id = ?").arg(table.table), {*businessId});
            // The business id is bound once per mark: for days, the three marks give [id, id, id].
            const int marks = int(table.fromLines(true).count(u'?'));
            for (int i = 0; i < marks; ++i)
                args << *businessId;
        } else {
            db.exec(QStringLiteral("DELETE FROM %1").arg(table.table));
        }
        db.execute(QStringLiteral("INSERT INTO %1 (%2) SELECT %2 FROM (%3)")
                       .arg(table.table, columns, table.fromLines(businessId.has_value())),
                   args);
    }
}

bool isPaused(SqlDb& db)
{
    // Any row in sale_sums_paused means paused, whatever its value.
    return db.scalar(QStringLiteral("SELECT EXISTS (SELECT 1 FROM sale_sums_paused)")).toBool();
}

void dropAll(SqlDb& db)
{
    // Triggers and indexes go before the tables. idx_batches_business_stock sits on batches, so it
    // is dropped here too. Dropping sale_sums_paused also removes any pause.
    for (const Object& object : objects()) {
        if (object.sql.startsWith(QLatin1String("CREATE TRIGGER")))
            db.exec(QStringLiteral("DROP TRIGGER IF EXISTS ") + object.name);
        else if (object.sql.startsWith(QLatin1String("CREATE INDEX")))
            db.exec(QStringLiteral("DROP INDEX IF EXISTS ") + object.name);
    }
    for (const QString& table : tables())
        db.exec(QStringLiteral("DROP TABLE IF EXISTS ") + table);
}

// The sums made afresh from the lines, in one transaction.
void build(SqlDb& db)
{
    // All in one immediate write transaction, so the sums appear complete or not at all. Filling
    // when sale_sums_paused is created means all five sum tables exist and no trigger does yet.
    // Because dropAll removed the marker, the build always ends unpaused.
    runTransaction(db, QStringLiteral("BEGIN IMMEDIATE"), [&db] {
        dropAll(db);
        for (const Object& object : objects()) {
            db.exec(object.sql);
            if (object.name == QLatin1String("sale_sums_paused"))
                fill(db, std::nullopt);
        }
    });
}

bool sameMoney(double a, double b)
{
    // Relative tolerance of 1e-6 of the larger magnitude, at least 1e-6 absolute. Examples:
    // 1000000 against 1000000.5 differ by 0.5, within the allowed 1.0, so they match; 0.5 against
    // 0.5000021 differ by 2.1e-6, so they do not.
    return std::abs(a - b) <= 1e-6 * std::max(1.0, std::max(std::abs(a), std::abs(b)));
}

} // namespace

void open(SqlDb& db)
{
    try {
        // Indexes alone of another layout are made again alone: the sums
        // they index stand.
        QList<Object> indexes, others;
        for (const Object& object : objects())
            (object.sql.startsWith(QLatin1String("CREATE INDEX")) ? indexes : others).append(object);
        // A pause left in the file means the triggers skipped writes, so the sums may lag the
        // source rows. Any table or trigger that objectsAsWritten reports as differing also forces
        // a full rebuild.
        if (!objectsAsWritten(db, others) || isPaused(db)) {
            build(db);
        } else if (!objectsAsWritten(db, indexes)) {
            // Only the indexes differ, so they are dropped and made again from the SQL above while
            // the sums stay.
            runTransaction(db, QStringLiteral("BEGIN IMMEDIATE"), [&db, &indexes] {
                for (const Object& index : indexes) {
                    db.exec(QStringLiteral("DROP INDEX IF EXISTS ") + index.name);
                    db.exec(index.sql);
                }
            });
        }
    } catch (const DbError& error) {
        // The figures then read the lines (present() is false).
        qCWarning(log::db).noquote() << "sale sums not built:" << error.message();
    }
}

void drop(SqlDb& db)
{
    dropAll(db);
}

bool present(SqlDb& db)
{
    // Readers use the kept figures only when every object matches and no pause is set.
    return objectsAsWritten(db, objects()) && !isPaused(db);
}

void pause(SqlDb& tx)
{
    // The marker's primary key is fixed at 1, so pausing twice leaves a single row.
    tx.execute(QStringLiteral("INSERT OR IGNORE INTO sale_sums_paused (paused) VALUES (1)"));
}

void resume(SqlDb& tx, const QString& businessId)
{
    // Only businessId is refilled. Rows of other businesses keep what they held when the triggers
    // stopped, since every write in between was skipped.
    tx.execute(QStringLiteral("DELETE FROM sale_sums_paused"));
    rebuildBusiness(tx, businessId);
}

bool paused(SqlDb& db)
{
    return objectsAsWritten(db, objects()) && isPaused(db);
}

void rebuildBusiness(SqlDb& tx, const QString& businessId)
{
    fill(tx, businessId);
}

QStringList tables()
{
    // Includes sale_sums_paused, so dropAll removes the marker table along with the sums.
    return {QStringLiteral("sale_day_sums"),   QStringLiteral("sale_product_sums"),
            QStringLiteral("sale_customer_sums"), QStringLiteral("sale_batch_sums"),
            QStringLiteral("business_stock_sums"), QStringLiteral("sale_sums_paused")};
}

QStringList indexes()
{
    return {QStringLiteral("idx_sale_product_sums_value"), QStringLiteral("idx_sale_batch_sums_sold"),
            QStringLiteral("idx_batches_business_stock")};
}

QStringList differences(SqlDb& db)
{
    // Computes every business from the source rows and checks each kept row against it, key by
    // key, in sorted key order. A key present on only one side reads as 0 or empty on the other,
    // so a stray kept row shows up as counts against 0.
    QStringList out;
    for (const Kept& table : kept()) {
        // Joins the key values with spaces, e.g. "b1 c7" for a business and customer.
        const auto keyOf = [&table](const Row& row) {
            QStringList parts;
            for (const QString& key : table.keys)
                parts << row.text(key);
            return parts.join(u' ');
        };
        QHash<QString, Row> fromLines;
        for (const Row& row : db.query(table.fromLines(false)))
            fromLines.insert(keyOf(row), row);
        QHash<QString, Row> keptRows;
        for (const Row& row : db.query(QStringLiteral("SELECT %1 FROM %2").arg(columnsOf(table), table.table)))
            keptRows.insert(keyOf(row), row);
        QStringList keys = fromLines.keys();
        for (auto it = keptRows.cbegin(); it != keptRows.cend(); ++it) {
            if (!fromLines.contains(it.key()))
                keys << it.key();
        }
        keys.sort();
        for (const QString& key : keys) {
            const Row have = keptRows.value(key);
            const Row want = fromLines.value(key);
            const auto report = [&](const QString& column, const QString& k, const QString& w) {
                // Reads like "sale_batch_sums b1 x9 lines: kept 3 against 2 from the lines"; an
                // empty value prints as none.
                out << QStringLiteral("%1 %2 %3: kept %4 against %5 from the lines")
                           .arg(table.table, key, column, k.isEmpty() ? QStringLiteral("none") : k,
                                w.isEmpty() ? QStringLiteral("none") : w);
            };
            for (const QString& column : table.counts) {
                if (have.integer(column) != want.integer(column))
                    report(column, QString::number(have.integer(column)), QString::number(want.integer(column)));
            }
            for (const QString& column : table.sums) {
                if (!sameMoney(have.real(column), want.real(column)))
                    report(column, QString::number(have.real(column), 'g', 17),
                           QString::number(want.real(column), 'g', 17));
            }
            for (const QString& column : table.texts) {
                if (have.text(column) != want.text(column))
                    report(column, have.text(column), want.text(column));
            }
        }
    }
    return out;
}

DaySums days(SqlDb& db, const QString& businessId, const std::optional<QString>& from,
             const std::optional<QString>& until)
{
    // The range is half-open: from is inclusive and until exclusive, both compared as stored day
    // text.
    QString where = QStringLiteral("business_id = ?");
    QVariantList args{businessId};
    if (from) {
        where += QStringLiteral(" AND day >= ?");
        args << *from;
    }
    if (until) {
        where += QStringLiteral(" AND day < ?");
        args << *until;
    }
    // Undated sales sit under the day '', which sorts below every day and would pass "day <
    // until", so any bounded range leaves them out.
    if (from || until)
        where += QStringLiteral(" AND day <> ''");
    Statement sums = db.prepare(QStringLiteral("SELECT TOTAL(lines), TOTAL(sold), TOTAL(bought), TOTAL(sales), "
                                               "TOTAL(total), TOTAL(listed), TOTAL(listed_total), TOTAL(listed_paid) "
                                               "FROM sale_day_sums WHERE ")
                                + where);
    sums.bind(args);
    DaySums out;
    // With no GROUP BY the aggregate always yields one row; TOTAL returns 0.0 when nothing
    // matches, so an empty range reads as zeros.
    if (sums.step()) {
        // TOTAL always returns a float, so the counts are read as reals and cast back.
        out.lines = qint64(sums.real(0));
        out.sold = sums.real(1);
        out.bought = sums.real(2);
        out.sales = qint64(sums.real(3));
        out.total = sums.real(4);
        out.listed = qint64(sums.real(5));
        out.listedTotal = sums.real(6);
        out.listedPaid = sums.real(7);
    }
    return out;
}

// The walk-in row counts its open part. A customer counts its net balance, total minus payments,
// only above ?2: total 500 and paid 200 gives 300, while a surplus or a difference of 0.0005 gives
// NULL, which TOTAL skips.
double receivables(SqlDb& db, const QString& businessId)
{
    // The walk-in row's open part is what its sales leave unpaid.
    return db
        .scalar(QStringLiteral("SELECT TOTAL(CASE WHEN customer_id = '' THEN open "
                               "WHEN total - paid > ?2 THEN total - paid END) "
                               "FROM sale_customer_sums WHERE business_id = ?1"),
                {businessId, 0.001})
        .toDouble();
}

// Worked numbers: paid 150, own 100, open 80 gives a pool of 50, which adds min(50, 80) = 50. Paid
// 20, own 100 gives a pool of -80, which takes off min(80, 100) = 80.
double appliedOnAccount(SqlDb& db, const QString& businessId)
{
    // The pool of a customer is its payments less what its sales hold as
    // paid: settling its open sales oldest first takes all of it or all
    // they leave open, whichever is less; a negative pool gives back from
    // the newest, at most all they hold. Only the business's own customers
    // (OpenItems reads those).
    Statement pools = db.prepare(QStringLiteral(
        "SELECT k.paid - k.own, k.open, k.own FROM sale_customer_sums k JOIN customers c ON c.id = k.customer_id "
        "WHERE k.business_id = ? AND c.business_id = k.business_id AND k.customer_id <> ''"));
    pools.bind({businessId});
    // Pools within ±1e-9 count as 0 and change nothing.
    constexpr double kNoise = 1e-9; // kMoneyNoise
    double applied = 0;
    while (pools.step()) {
        const double pool = pools.real(0);
        if (pool > kNoise)
            applied += std::min(pool, pools.real(1));
        else if (pool < -kNoise)
            applied -= std::min(-pool, pools.real(2));
    }
    return applied;
}

// For each listed customer, gives the payment pool, the open part of sales before `from` (undated
// ones included), and the own part of sales on or after `until`. Only customers with a sum row
// whose customer record belongs to the same business get an entry; the sales of any other id are
// skipped.
QHash<QString, CustomerEdges> customerEdges(SqlDb& db, const QString& businessId, const QStringList& customerIds,
                                            const QString& from, const QString& until)
{
    QHash<QString, CustomerEdges> edges;
    // The ids travel as one JSON array, e.g. ["c1","c2"], which json_each expands inside IN, so
    // one statement serves any number of ids.
    const QString ids =
        QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(customerIds)).toJson(QJsonDocument::Compact));
    {
        Statement pools = db.prepare(QStringLiteral(
            "SELECT k.customer_id, k.paid - k.own FROM sale_customer_sums k JOIN customers c ON c.id = k.customer_id "
            "WHERE k.business_id = ?1 AND c.business_id = ?1 AND k.customer_id IN (SELECT value FROM json_each(?2))"));
        pools.bind({businessId, ids});
        while (pools.step())
            edges[pools.text(0)].pool = pools.real(1);
    }
    const QString s = QStringLiteral("s");
    // Every live sale of the customer, as the balance rule orders them: from
    // the customer's own index alone.
    Statement sides = db.prepare(
        QStringLiteral("SELECT s.customer_id, TOTAL(CASE WHEN s.sale_date IS NULL OR s.sale_date < ?1 THEN %1 END), "
                       "TOTAL(CASE WHEN s.sale_date >= ?2 THEN %2 END) FROM sales s WHERE s.is_deleted = 0 "
                       "AND s.customer_id IN (SELECT value FROM json_each(?3)) GROUP BY s.customer_id")
            .arg(openOf(s), ownOf(s)));
    sides.bind({from, until, ids});
    while (sides.step()) {
        // Sales of a customer without a pool entry are dropped rather than given a fresh entry.
        const auto found = edges.find(sides.text(0));
        if (found == edges.end())
            continue;
        found->openBefore = sides.real(1);
        found->ownAfter = sides.real(2);
    }
    return edges;
}

QList<BatchSales> batchSales(SqlDb& db, const QString& businessId)
{
    Statement rows = db.prepare(
        QStringLiteral("SELECT batch_id, qty, last_sale FROM sale_batch_sums WHERE business_id = ? AND lines > 0"));
    rows.bind({businessId});
    QList<BatchSales> out;
    while (rows.step())
        out.append({rows.text(0), rows.real(1), rows.text(2)});
    return out;
}

void batchSalesBySold(SqlDb& db, const QString& businessId, const std::function<bool(const BatchSales&)>& take)
{
    // Rows come by quantity sold, highest first, and reading stops as soon as `take` returns
    // false; idx_sale_batch_sums_sold starts with business_id and qty DESC, which matches this
    // order.
    Statement rows = db.prepare(QStringLiteral("SELECT batch_id, qty, last_sale FROM sale_batch_sums "
                                               "WHERE business_id = ? AND lines > 0 ORDER BY qty DESC"));
    rows.bind({businessId});
    while (rows.step()) {
        if (!take({rows.text(0), rows.real(1), rows.text(2)}))
            return;
    }
}

StockSums stock(SqlDb& db, const QString& businessId)
{
    Statement row = db.prepare(QStringLiteral(
        "SELECT stock_value, low_stock, goods, paid FROM business_stock_sums WHERE business_id = ?"));
    row.bind({businessId});
    StockSums out;
    // A business with no stock row keeps a default-built StockSums.
    if (row.step())
        out = {row.real(0), qint64(row.real(1)), row.real(2), row.real(3)};
    return out;
}

} // namespace twl::SaleSums
