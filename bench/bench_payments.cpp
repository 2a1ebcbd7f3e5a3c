// The payments and stock adjustment figures of twl-bench, each against raw
// SQLite doing the same statements in the same run:
//   stock_adjust_list  the first window of the batch list and a search
//   payment_edit       one payment edited (read, limit, update, queue, audit)

#include "bench_payments.h"

#include "core/database/local_db.h"
#include "core/services/balances.h"
#include "providers/auth_provider.h"
#include "screens/payments/payments_logic.h"
#include "screens/stock/stock_adjustment_logic.h"

#include <QElapsedTimer>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <vector>

namespace twl::bench {

namespace {

// Median milliseconds of `runs` calls.
template <typename Fn>
double medianMs(int runs, Fn&& fn)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        fn(i);
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    // Sorting and then taking index size/2 gives the upper middle on an even count; for example,
    // runs=4 with times 1, 2, 3 and 9 ms returns 3. The caller must pass runs of at least 1.
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

void print(const char* name, double ours, double baseline)
{
    // The ratio is ours divided by baseline, so a value above 1 means slower than raw SQLite; a
    // zero baseline prints ratio 0 instead of dividing by zero.
    std::printf("%s: ratio %.2f (ours %.3f ms, baseline %.3f ms)\n", name, baseline > 0 ? ours / baseline : 0.0, ours,
                baseline);
    // Each figure is flushed at once, so it still appears if a later benchmark throws.
    std::fflush(stdout);
}

// One raw statement: bound, stepped through, reset.
class RawStatement {
public:
    RawStatement(sqlite3* db, const char* sql) : db_(db)
    {
        // A length of -1 makes SQLite read the SQL up to its terminating NUL; a prepare error
        // throws with the connection's message before any timing starts.
        if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db));
    }
    // Copying is deleted, so each statement handle is finalized exactly once, by its single owner.
    ~RawStatement() { sqlite3_finalize(stmt_); }
    RawStatement(const RawStatement&) = delete;
    RawStatement& operator=(const RawStatement&) = delete;

    RawStatement& bind(int i, const QByteArray& text)
    {
        // SQLITE_TRANSIENT makes SQLite take its own copy, so temporaries such as
        // business.toUtf8() may die as soon as bind returns.
        sqlite3_bind_text(stmt_, i, text.constData(), int(text.size()), SQLITE_TRANSIENT);
        return *this;
    }
    RawStatement& bind(int i, double value)
    {
        sqlite3_bind_double(stmt_, i, value);
        return *this;
    }
    RawStatement& bind(int i, int value)
    {
        sqlite3_bind_int(stmt_, i, value);
        return *this;
    }
    // Every row, each column read as text as a row map would; the last row's
    // first column (text) is kept.
    int drain()
    {
        int rows = 0;
        const int columns = sqlite3_column_count(stmt_);
        int rc;
        // Reading every column's byte count makes SQLite produce each value, as building a row map
        // would; UPDATE and INSERT statements return no rows and leave last_ as it was.
        while ((rc = sqlite3_step(stmt_)) == SQLITE_ROW) {
            for (int c = 0; c < columns; ++c)
                bytes_ += sqlite3_column_bytes(stmt_, c);
            last_ = QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(stmt_, 0)));
            ++rows;
        }
        // Any step result other than SQLITE_DONE is an error and throws.
        if (rc != SQLITE_DONE)
            throw std::runtime_error(sqlite3_errmsg(db_));
        // The reset lets the same prepared statement be stepped again in the next run; bindings
        // persist until they are rebound.
        sqlite3_reset(stmt_);
        return rows;
    }
    const QByteArray& last() const { return last_; }

private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
    qint64 bytes_ = 0;
    QByteArray last_;
};

// Runs SQL that needs no result rows, such as BEGIN or COMMIT; any error throws.
void exec(sqlite3* db, const char* sql)
{
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(db));
}

// %1 is filled by QString::arg with either nothing or a search clause that ends in a space, which
// keeps ORDER BY separated; ?1 is the business, ?2 the row limit and ?3 the LIKE pattern.
const char* kWindowSql =
    "SELECT b.id, b.batch_number, b.current_qty_base_unit, p.name AS product_name, p.base_unit_name "
    "FROM products p CROSS JOIN batches b ON b.product_id = p.id AND b.business_id = p.business_id "
    "WHERE p.business_id=?1 AND b.is_deleted=0 AND b.current_qty_base_unit > 0 %1"
    "ORDER BY p.name, b.batch_number, b.id LIMIT ?2";

void benchStockList(sqlite3* db, const GeneratedShop& shop, int runs)
{
    const QString business = shop.businessIds.first();
    const int limit = stock::kBatchWindow + 1;
    // The first window, then one a search narrows (a few letters of a name).
    const Rows first = stock::loadBatchWindow(business, QString(), std::nullopt, limit);
    // The search term is the product name on the last row of the first window, or "a" when that
    // window is empty.
    const QString search = first.isEmpty() ? QStringLiteral("a") : first.last().text("product_name");
    // Each timed run does both loads, the plain one and the searched one, so the figure covers the
    // pair.
    const double ours = medianMs(runs, [&](int) {
        stock::loadBatchWindow(business, QString(), std::nullopt, limit);
        stock::loadBatchWindow(business, search, std::nullopt, limit);
    });
    // arg with an empty string removes the %1 placeholder, giving the unsearched statement.
    const QByteArray plain = QString::fromLatin1(kWindowSql).arg(QString()).toUtf8();
    const QByteArray searched =
        QString::fromLatin1(kWindowSql)
            .arg(QStringLiteral("AND (p.name LIKE ?3 ESCAPE '\\' OR b.batch_number LIKE ?3 ESCAPE '\\') "))
            .toUtf8();
    RawStatement all(db, plain.constData());
    RawStatement some(db, searched.constData());
    const double baseline = medianMs(runs, [&](int) {
        all.bind(1, business.toUtf8()).bind(2, limit).drain();
        // The term is wrapped in % so LIKE matches it anywhere in the product name or batch
        // number.
        some.bind(1, business.toUtf8()).bind(2, limit).bind(3, ("%" + search + "%").toUtf8()).drain();
    });
    print("stock_adjust_list", ours, baseline);
}

void benchPaymentEdit(sqlite3* db, const GeneratedShop& shop, int runs)
{
    const QString business = shop.businessIds.first();
    UserSession session;
    // value(0) yields an empty id if the shop has no users, rather than failing.
    session.id = shop.userIds.value(0);
    session.username = QStringLiteral("bench");
    session.role = QStringLiteral("Admin");
    session.businessId = business;

    // A standalone payment of a customer who owes, edited back and forth by a
    // cent so the limit always passes.
    const Row payment = LocalDb::instance().db().queryOne(
        "SELECT p.* FROM customer_payments p WHERE p.business_id=? AND p.is_deleted=0 AND p.sale_id IS NULL "
        "ORDER BY p.id LIMIT 1",
        {business});
    // With no standalone payment in the first business, this figure is skipped and nothing is
    // printed.
    if (payment.isEmpty())
        return;
    const Row party =
        LocalDb::instance().db().queryOne("SELECT * FROM customers WHERE id=?", {payment.text("customer_id")});
    const double amount = payment.real("amount");
    // Even runs write amount minus 0.01 and odd runs write the amount back; for example, 50.00
    // becomes "49.99" and then "50.00", so the row ends where it started after an even run count.
    const double ours = medianMs(runs, [&](int i) {
        const payments::PaymentResult result = payments::editPayment(
            payments::PartyKind::customer, party, payment,
            {QString::number(amount - (i % 2 ? 0.0 : 0.01), 'f', 2), QStringLiteral("Cash"), QString()}, session);
        // A rejected edit throws and ends the benchmark, so a timing is never reported for work
        // that failed.
        if (!result)
            throw std::runtime_error(result.errorText().toStdString());
    });

    // The same statements raw: read the payment, the two sums of the balance,
    // the update, the queue row and the audit entry, in one transaction.
    RawStatement read(db, "SELECT * FROM customer_payments WHERE id=?1 AND is_deleted=0");
    RawStatement sales(db, "SELECT COALESCE(SUM(total_amount), 0) FROM sales WHERE customer_id=?1 AND is_deleted=0");
    RawStatement paid(db,
                      "SELECT COALESCE(SUM(amount), 0) FROM customer_payments WHERE customer_id=?1 AND is_deleted=0");
    RawStatement update(db,
                        "UPDATE customer_payments SET amount=?1, payment_method='Cash', notes=NULL, updated_at=?2 "
                        "WHERE id=?3 AND is_deleted=0");
    RawStatement queue(db,
                       "INSERT INTO sync_queue (table_name, record_id, operation, payload, attempts, created_at) "
                       "VALUES ('customer_payments', ?1, 'UPDATE', ?2, 0, ?3)");
    RawStatement audit(db,
                       "INSERT INTO audit_log (business_id, user_id, username, action, entity_type, entity_id, "
                       "entity_name, detail, before_json, after_json, created_at) VALUES (?1, 'u', 'bench', "
                       "'Payment recorded', 'customer_payment', ?2, 'x', 'Payment edited', '{}', '{}', ?3)");
    const QByteArray id = payment.text("id").toUtf8();
    const QByteArray customer = payment.text("customer_id").toUtf8();
    const QByteArray now = QByteArrayLiteral("2024-03-05T14:07:00.000");
    const QByteArray payload = QByteArrayLiteral(
        "{\"amount\":1,\"business_id\":\"b\",\"customer_id\":\"c\",\"id\":\"i\",\"is_deleted\":0,\"notes\":null,"
        "\"payment_method\":\"Cash\",\"updated_at\":\"2024-03-05T14:07:00.000\"}");
    // BEGIN IMMEDIATE takes the write lock up front, and each run commits, so every run pays for
    // one full write transaction.
    const double baseline = medianMs(runs, [&](int i) {
        exec(db, "BEGIN IMMEDIATE");
        read.bind(1, id).drain();
        sales.bind(1, customer).drain();
        paid.bind(1, customer).drain();
        // This follows the same alternation as the timed edit above, so both sides write the same
        // amounts.
        update.bind(1, amount - (i % 2 ? 0.0 : 0.01)).bind(2, now).bind(3, id).drain();
        queue.bind(1, id).bind(2, payload).bind(3, now).drain();
        audit.bind(1, business.toUtf8()).bind(2, id).bind(3, now).drain();
        exec(db, "COMMIT");
    });
    print("payment_edit", ours, baseline);
}

} // namespace

// The stock list figure runs first and the payment edit second; both use the same connection, shop
// and run count.
void benchPayments(sqlite3* db, const GeneratedShop& shop, int runs)
{
    benchStockList(db, shop, runs);
    benchPaymentEdit(db, shop, runs);
}

} // namespace twl::bench
