#pragma once

// The least-work reads of the figures the kept sale sums hold, as plain raw
// statements: the sales report's all-time summary and top five, the
// business home's five figures and the account dashboard's, each from the
// summary rows (and, for a month, the sales of its two edge days).

#include "raw_sums.h"

#include <QList>

namespace twl::bench {

// The all-time count, revenue, cost, paid and owed of a business's sales
// report, and its top five by revenue.
class KeptReportSums {
public:
    explicit KeptReportSums(sqlite3* db)
        : days_(db,
                "SELECT TOTAL(lines), TOTAL(sold), TOTAL(bought), TOTAL(sales), TOTAL(listed), TOTAL(listed_total), "
                "TOTAL(listed_paid) FROM sale_day_sums WHERE business_id = ?1"),
          applied_(db,
                   "SELECT TOTAL(CASE WHEN k.paid - k.own > 1e-9 THEN MIN(k.paid - k.own, k.open) "
                   "WHEN k.paid - k.own < -1e-9 THEN -MIN(k.own - k.paid, k.own) ELSE 0 END) "
                   "FROM sale_customer_sums k JOIN customers c ON c.id = k.customer_id "
                   "AND c.business_id = k.business_id WHERE k.business_id = ?1 AND k.customer_id <> ''"),
          topFive_(db,
                   "SELECT p.name, TOTAL(k.sold), TOTAL(k.sold - k.bought), MAX(k.last_sale) FROM sale_product_sums k "
                   "JOIN products p ON p.id = k.product_id WHERE k.business_id = ?1 AND k.lines > 0 "
                   "GROUP BY p.name ORDER BY 2 DESC LIMIT 5")
    {}
    void run(const QByteArray& business)
    {
        days_.text(1, business).drain();
        applied_.text(1, business).drain();
        topFive_.text(1, business).drain();
    }

private:
    Raw days_, applied_, topFive_;
};

// Today's and this month's sales and what customers owe: the days inside the
// month from the day sums, the two edge days and today from the sales.
class KeptSalesSums {
public:
    explicit KeptSalesSums(sqlite3* db)
        : range_(db,
                 "SELECT COALESCE(SUM(total_amount), 0) FROM sales WHERE business_id = ?1 AND sale_date >= ?2 "
                 "AND sale_date < ?3 AND is_deleted = 0"),
          days_(db, "SELECT TOTAL(total) FROM sale_day_sums WHERE business_id = ?1 AND day >= ?2 AND day < ?3"),
          owed_(db,
                "SELECT TOTAL(CASE WHEN customer_id = '' THEN open WHEN total - paid > 0.001 THEN total - paid END) "
                "FROM sale_customer_sums WHERE business_id = ?1")
    {
        const QDate today = QDateTime::currentDateTime().date();
        const QDate first(today.year(), today.month(), 1);
        const QDate last = first.addMonths(1).addDays(-1);
        const auto day = [](const QDate& d) { return d.toString(Qt::ISODate).toLatin1(); };
        today_ = {day(today), day(today.addDays(1))};
        inside_ = {day(first.addDays(1)), day(last)};
        edges_ = {day(first), day(first.addDays(1)), day(last), day(last.addDays(1))};
    }
    void run(const QByteArray& business)
    {
        range_.text(1, business).text(2, today_[0]).text(3, today_[1]).drain();
        days_.text(1, business).text(2, inside_[0]).text(3, inside_[1]).drain();
        range_.text(1, business).text(2, edges_[0]).text(3, edges_[1]).drain();
        range_.text(1, business).text(2, edges_[2]).text(3, edges_[3]).drain();
        owed_.text(1, business).drain();
    }

private:
    Raw range_, days_, owed_;
    QList<QByteArray> today_, inside_, edges_;
};

// The business home's five figures: the sales sums above, and the stock's
// value and what is owed to suppliers from the business's kept stock sums.
class KeptHomeSums {
public:
    explicit KeptHomeSums(sqlite3* db)
        : sums_(db), stock_(db, "SELECT stock_value, goods - paid FROM business_stock_sums WHERE business_id = ?1")
    {}
    void run(const QByteArray& id)
    {
        sums_.run(id);
        stock_.text(1, id).drain();
    }

private:
    KeptSalesSums sums_;
    Raw stock_;
};

// The account dashboard's figures for every business of the account.
class KeptDashboardSums {
public:
    explicit KeptDashboardSums(sqlite3* db)
        : list_(db,
                "SELECT id, name, address, logo_url FROM businesses WHERE account_id = ?1 AND is_deleted = 0 "
                "ORDER BY name"),
          sums_(db), stock_(db, "SELECT stock_value, low_stock FROM business_stock_sums WHERE business_id = ?1")
    {}
    void run(const QStringList& businesses)
    {
        list_.text(1, "bench-account").drain();
        for (const QString& business : businesses) {
            const QByteArray id = business.toUtf8();
            sums_.run(id);
            stock_.text(1, id).drain();
        }
    }

private:
    Raw list_;
    KeptSalesSums sums_;
    Raw stock_;
};

} // namespace twl::bench
