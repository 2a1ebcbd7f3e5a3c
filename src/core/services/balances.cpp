#include "core/services/balances.h"

#include "core/database/local_db.h"
#include "core/database/sale_sums.h"
#include "core/platform/app_services.h"
#include "core/platform/clock.h"

#include <algorithm>

namespace twl {

namespace {

// The one number a summing query gives; a sum over no rows is 0.
double sum(SqlDb& db, const QString& sql, const QString& id)
{
    return db.scalar(sql, {id}).toDouble();
}

double sum(const QString& sql, const QString& id)
{
    return sum(LocalDb::instance().db(), sql, id);
}

// Line totals of the live lines of the live purchases that `condition` selects.
const QString kPurchaseLinesSum = QStringLiteral("SELECT COALESCE(SUM(pi.line_total), 0) FROM purchase_items pi "
                                                 "JOIN purchases p ON pi.purchase_id = p.id "
                                                 "WHERE %1 AND p.is_deleted = 0 AND pi.is_deleted = 0");

} // namespace

CustomerBalanceInfo splitBalance(double difference)
{
    CustomerBalanceInfo info;
    info.balance = difference > kSettledTolerance ? difference : 0.0;
    info.credit = difference < -kSettledTolerance ? -difference : 0.0;
    return info;
}

bool isOwedAmount(double outstanding)
{
    return outstanding > kOwedCutoff;
}

CustomerBalanceInfo computeCustomerBalanceInfo(const QString& customerId)
{
    const double invoiced = sum(QStringLiteral("SELECT COALESCE(SUM(total_amount), 0) FROM sales "
                                               "WHERE customer_id = ? AND is_deleted = 0"),
                                customerId);
    const double payments = sum(QStringLiteral("SELECT COALESCE(SUM(amount), 0) FROM customer_payments "
                                               "WHERE customer_id = ? AND is_deleted = 0"),
                                customerId);
    return splitBalance(invoiced - payments);
}

double computeCustomerBalance(const QString& customerId)
{
    return computeCustomerBalanceInfo(customerId).balance;
}

double computeCustomerCredit(const QString& customerId)
{
    return computeCustomerBalanceInfo(customerId).credit;
}

SupplierBalanceInfo computeSupplierBalanceInfo(const QString& supplierId)
{
    return SupplierBalanceInfo{computeSupplierBalance(LocalDb::instance().db(), supplierId)};
}

double computeSupplierBalance(const QString& supplierId)
{
    return computeSupplierBalanceInfo(supplierId).balance;
}

double computeSupplierBalance(SqlDb& db, const QString& supplierId)
{
    const double goods = sum(db, kPurchaseLinesSum.arg(QStringLiteral("p.supplier_id = ?")), supplierId);
    const double paid = sum(db,
                            QStringLiteral("SELECT COALESCE(SUM(amount), 0) FROM supplier_payments "
                                           "WHERE supplier_id = ? AND is_deleted = 0"),
                            supplierId);
    return splitBalance(goods - paid).balance;
}

double computeReceivables(const QString& businessId)
{
    return computeReceivables(LocalDb::instance().db(), businessId);
}

double computeReceivables(SqlDb& db, const QString& businessId)
{
    if (SaleSums::present(db))
        return std::max(0.0, SaleSums::receivables(db, businessId));
    // Each customer's sales less its payments, counted only where the
    // customer owes (one customer's credit is not another's payment), plus
    // the unpaid part of the sales without a customer, which have no payment
    // rows. Both grouped sums walk their indexes in customer order.
    static const QString sql = QStringLiteral(
        "SELECT "
        "  (SELECT COALESCE(SUM(CASE WHEN s.invoiced - COALESCE(p.paid, 0) > ?2 "
        "       THEN s.invoiced - COALESCE(p.paid, 0) END), 0) "
        "   FROM (SELECT customer_id, SUM(total_amount) AS invoiced FROM sales "
        "         WHERE business_id = ?1 AND is_deleted = 0 AND customer_id IS NOT NULL AND customer_id <> '' "
        "         GROUP BY customer_id) s "
        "   LEFT JOIN (SELECT customer_id, SUM(amount) AS paid FROM customer_payments "
        "         WHERE business_id = ?1 AND is_deleted = 0 GROUP BY customer_id) p "
        "   ON p.customer_id = s.customer_id) "
        "+ (SELECT COALESCE(SUM(total_amount - COALESCE(amount_paid, 0)), 0) FROM sales "
        "   WHERE business_id = ?1 AND is_deleted = 0 AND (customer_id IS NULL OR customer_id = '') "
        "     AND total_amount - COALESCE(amount_paid, 0) > 0)");
    return std::max(0.0, db.scalar(sql, {businessId, kSettledTolerance}).toDouble());
}

namespace {

// The local calendar day of a stored sale date: the date part of a local
// text as written, and for a text with an offset or "Z" its day in the local
// time zone (at most a day away from the date part).
const QString kLocalSaleDay =
    QStringLiteral("(CASE WHEN substr(sale_date, 20) GLOB '*[Z+-]*' THEN date(sale_date, 'localtime') "
                   "ELSE substr(sale_date, 1, 10) END)");

QString isoDay(const QDate& day)
{
    return day.toString(Qt::ISODate);
}

// Live sales of the business stored on the days from … until (not
// included) whose local day lies in first … last.
double salesStoredBetween(SqlDb& db, const QString& businessId, const QDate& from, const QDate& until,
                          const QDate& first, const QDate& last)
{
    return db
        .scalar(QStringLiteral("SELECT COALESCE(SUM(total_amount), 0) FROM sales "
                               "WHERE business_id = ? AND is_deleted = 0 AND sale_date >= ? AND sale_date < ? "
                               "AND %1 BETWEEN ? AND ?")
                    .arg(kLocalSaleDay),
                {businessId, isoDay(from), isoDay(until), isoDay(first), isoDay(last)})
        .toDouble();
}

// Live sales of the business whose local day lies in first … last. The range
// on the stored text, a day wider on each side, only lets the sales index
// find the rows the test of the local day can accept; that test decides.
// A sale stored on a day strictly inside the range is in it whatever its
// offset (a local day is at most a day from the stored one): those days come
// from the kept day sums, and only the days at the edges from the sales.
double salesBetween(SqlDb& db, const QString& businessId, const QDate& first, const QDate& last)
{
    if (first.daysTo(last) < 2 || !SaleSums::present(db))
        return salesStoredBetween(db, businessId, first.addDays(-1), last.addDays(2), first, last);
    return SaleSums::days(db, businessId, isoDay(first.addDays(1)), isoDay(last)).total
        + salesStoredBetween(db, businessId, first.addDays(-1), first.addDays(1), first, last)
        + salesStoredBetween(db, businessId, last, last.addDays(2), first, last);
}

// Today on the app's clock, in local time.
QDate localToday()
{
    return AppServices::clock().now().toLocalTime().date();
}

} // namespace

double salesToday(const QString& businessId)
{
    return salesToday(LocalDb::instance().db(), businessId);
}

double salesThisMonth(const QString& businessId)
{
    return salesThisMonth(LocalDb::instance().db(), businessId);
}

double salesToday(SqlDb& db, const QString& businessId)
{
    const QDate today = localToday();
    return salesBetween(db, businessId, today, today);
}

double salesThisMonth(SqlDb& db, const QString& businessId)
{
    const QDate today = localToday();
    const QDate first(today.year(), today.month(), 1);
    return salesBetween(db, businessId, first, first.addMonths(1).addDays(-1));
}

BusinessStats computeBusinessStats(const QString& businessId)
{
    return computeBusinessStats(LocalDb::instance().db(), businessId);
}

BusinessStats computeBusinessStats(SqlDb& db, const QString& businessId)
{
    BusinessStats stats;
    stats.todaySales = salesToday(db, businessId);
    stats.monthSales = salesThisMonth(db, businessId);

    stats.receivables = computeReceivables(db, businessId);

    if (SaleSums::present(db)) {
        const SaleSums::StockSums kept = SaleSums::stock(db, businessId);
        stats.stockValue = kept.stockValue;
        stats.payables = std::max(kept.goods - kept.paid, 0.0);
        return stats;
    }
    stats.stockValue = computeStockFigures(db, businessId).value;
    const double goods = sum(db, kPurchaseLinesSum.arg(QStringLiteral("p.business_id = ?")), businessId);
    const double paid = sum(db,
                            QStringLiteral("SELECT COALESCE(SUM(amount), 0) FROM supplier_payments "
                                           "WHERE business_id = ? AND is_deleted = 0"),
                            businessId);
    stats.payables = std::max(goods - paid, 0.0);
    return stats;
}

StockFigures computeStockFigures(SqlDb& db, const QString& businessId)
{
    if (SaleSums::present(db)) {
        const SaleSums::StockSums kept = SaleSums::stock(db, businessId);
        return {kept.stockValue, int(kept.lowStock)};
    }
    Statement row = db.prepare(QStringLiteral(
        "SELECT COALESCE(SUM(current_qty_base_unit * cost_per_base_unit), 0), "
        "COUNT(CASE WHEN current_qty_base_unit > 0 AND current_qty_base_unit < 10 THEN 1 END) "
        "FROM batches WHERE business_id = ? AND is_deleted = 0"));
    row.bind({businessId});
    StockFigures out;
    if (row.step())
        out = {row.real(0), int(row.real(1))};
    return out;
}

} // namespace twl
