#pragma once

// Raw prepared statements for the baselines, and the business home's figures
// as raw statements (shared by the figures' benchmark and the baseline
// program of the start-up).

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <stdexcept>

namespace twl::bench {

// A raw prepared statement for the baselines.
class Raw {
public:
    Raw(sqlite3* db, const char* sql) : db_(db)
    {
        if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db));
    }
    ~Raw() { sqlite3_finalize(stmt_); }
    Raw(const Raw&) = delete;
    Raw& operator=(const Raw&) = delete;
    Raw& text(int i, const QByteArray& value)
    {
        sqlite3_bind_text(stmt_, i, value.constData(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Raw& real(int i, double value)
    {
        sqlite3_bind_double(stmt_, i, value);
        return *this;
    }
    Raw& null(int i)
    {
        sqlite3_bind_null(stmt_, i);
        return *this;
    }
    bool step()
    {
        const int rc = sqlite3_step(stmt_);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE)
            throw std::runtime_error(sqlite3_errmsg(db_));
        return rc == SQLITE_ROW;
    }
    void run()
    {
        step();
        sqlite3_reset(stmt_);
    }
    // Steps through every row, touching each column; returns the row count.
    int drain()
    {
        int rows = 0;
        const int columns = sqlite3_column_count(stmt_);
        while (step()) {
            for (int c = 0; c < columns; ++c)
                sink_ += sqlite3_column_bytes(stmt_, c);
            ++rows;
        }
        sqlite3_reset(stmt_);
        return rows;
    }
    double real(int column) const { return sqlite3_column_double(stmt_, column); }
    QString textAt(int column) const
    {
        return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column)));
    }
    void reset() { sqlite3_reset(stmt_); }
    // The first column of the first row as a number (a sum's one value).
    double value()
    {
        const double result = step() ? real(0) : 0;
        sqlite3_reset(stmt_);
        return result;
    }

private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
    qint64 sink_ = 0;
};

// The sums the home page and the dashboard share, as raw statements over
// indexed ranges: today's and this month's sales (UTC days, as the
// application counts them) and what customers owe, customer by customer.
class SalesSums {
public:
    explicit SalesSums(sqlite3* db)
        : range_(db,
                 "SELECT COALESCE(SUM(total_amount), 0) FROM sales WHERE business_id = ?1 AND sale_date >= ?2 "
                 "AND sale_date < ?3 AND is_deleted = 0"),
          owed_(db,
                "SELECT (SELECT COALESCE(SUM(CASE WHEN s.invoiced - COALESCE(p.paid, 0) > 0.001 "
                "THEN s.invoiced - COALESCE(p.paid, 0) END), 0) FROM (SELECT customer_id, SUM(total_amount) "
                "AS invoiced FROM sales WHERE business_id = ?1 AND is_deleted = 0 AND customer_id IS NOT NULL "
                "AND customer_id <> '' GROUP BY customer_id) s LEFT JOIN (SELECT customer_id, SUM(amount) AS paid "
                "FROM customer_payments WHERE business_id = ?1 AND is_deleted = 0 GROUP BY customer_id) p "
                "ON p.customer_id = s.customer_id) + (SELECT COALESCE(SUM(total_amount - COALESCE(amount_paid, "
                "0)), 0) FROM sales WHERE business_id = ?1 AND is_deleted = 0 AND (customer_id IS NULL OR "
                "customer_id = '') AND total_amount - COALESCE(amount_paid, 0) > 0)")
    {
        const QDate today = QDateTime::currentDateTimeUtc().date();
        const QDate first(today.year(), today.month(), 1);
        from_ = today.toString(Qt::ISODate).toLatin1();
        to_ = today.addDays(1).toString(Qt::ISODate).toLatin1();
        monthFrom_ = first.toString(Qt::ISODate).toLatin1();
        monthTo_ = first.addMonths(1).toString(Qt::ISODate).toLatin1();
    }
    void run(const QByteArray& business)
    {
        range_.text(1, business).text(2, from_).text(3, to_).drain();
        range_.text(1, business).text(2, monthFrom_).text(3, monthTo_).drain();
        owed_.text(1, business).drain();
    }
    // Today's sales, this month's and what customers owe.
    std::array<double, 3> values(const QByteArray& business)
    {
        return {range_.text(1, business).text(2, from_).text(3, to_).value(),
                range_.text(1, business).text(2, monthFrom_).text(3, monthTo_).value(),
                owed_.text(1, business).value()};
    }

private:
    Raw range_, owed_;
    QByteArray from_, to_, monthFrom_, monthTo_;
};

// The home page's five figures as raw statements.
class HomeSums {
public:
    explicit HomeSums(sqlite3* db)
        : sums_(db), stockValue_(db,
                                 "SELECT COALESCE(SUM(current_qty_base_unit * cost_per_base_unit), 0) FROM batches "
                                 "WHERE business_id = ?1 AND is_deleted = 0"),
          goods_(db,
                 "SELECT COALESCE(SUM(pi.line_total), 0) FROM purchases p JOIN purchase_items pi "
                 "ON pi.purchase_id = p.id WHERE p.business_id = ?1 AND p.is_deleted = 0 AND pi.is_deleted = 0"),
          paid_(db, "SELECT COALESCE(SUM(amount), 0) FROM supplier_payments WHERE business_id = ?1 AND is_deleted = 0")
    {}
    void run(const QByteArray& id)
    {
        sums_.run(id);
        stockValue_.text(1, id).drain();
        goods_.text(1, id).drain();
        paid_.text(1, id).drain();
    }
    // The five figures in the home's order: today's sales, this month's,
    // what customers owe, the stock's value and what is owed to suppliers.
    std::array<double, 5> figures(const QByteArray& id)
    {
        const std::array<double, 3> sales = sums_.values(id);
        return {sales[0], sales[1], sales[2], stockValue_.text(1, id).value(),
                std::max(goods_.text(1, id).value() - paid_.text(1, id).value(), 0.0)};
    }

private:
    SalesSums sums_;
    Raw stockValue_, goods_, paid_;
};

} // namespace twl::bench
