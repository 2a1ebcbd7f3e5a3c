// The sales report's figures against their floors, and what keeping the
// sale sums costs the writes (see bench_sales_figures.h).

#include "bench_sales_figures.h"

#include "kept_sums.h"

#include "core/database/local_db.h"
#include "core/database/sale_sums.h"
#include "core/database/schema.h"
#include "providers/auth_provider.h"
#include "screens/reports/report_logic.h"
#include "screens/reports/screens/sales_report_logic.h"
#include "screens/reports/screens/sales_report_screen.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUuid>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace twl::bench {

namespace {

using namespace twl::reports;

// Runs every statement in `sql` in turn and throws with the connection's error text on the first
// failure.
void run(sqlite3* db, const char* sql)
{
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(db));
}

sqlite3* openRaw(const QString& path)
{
    sqlite3* fresh = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &fresh, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        throw std::runtime_error("the raw connection did not open");
    for (const QString& pragma : Schema::readerPragmas())
        sqlite3_exec(fresh, pragma.toUtf8().constData(), nullptr, nullptr, nullptr);
    return fresh;
}

// Turns a list of strings into a compact JSON array, so one statement can take any number of ids
// through json_each. For example, {"a","b"} gives ["a","b"].
QByteArray jsonOf(const std::vector<std::string>& texts)
{
    QJsonArray array;
    for (const std::string& text : texts)
        array.append(QString::fromStdString(text));
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

// The least work to a range's figures from its lines, written plainly: one
// pass over the lines of the range summing sold and bought per product row
// and meeting each sale once, then what the balance rule needs of those
// sales' customers (their pools from the kept sums, what their sales before
// the range leave open and after it hold as paid), and the names of the
// products that sold.
class PlainRangePass {
public:
    // The lines query covers the half-open range from ?2 up to ?3. The sides query works per
    // customer. For sales dated before `from`, or with no date, it sums what is left open: the
    // total minus the paid amount clamped to between 0 and the total, floored at 0. For sales on
    // or after `until`, it sums that clamped paid amount. For example, total 50 with paid 70 gives
    // paid 50 and open 0; paid -5 gives paid 0 and open 50.
    explicit PlainRangePass(sqlite3* db)
        : lines_(db,
                 "SELECT p.rowid, si.qty_sold * si.selling_price_per_unit, "
                 "si.qty_sold_base_unit * si.cost_price_at_sale, s.rowid, s.customer_id, s.total_amount, "
                 "s.amount_paid FROM sale_items si JOIN sales s ON si.sale_id = s.id "
                 "JOIN batches b ON si.batch_id = b.id JOIN products p ON b.product_id = p.id "
                 "JOIN product_units pu ON si.product_unit_id = pu.id "
                 "WHERE s.business_id = ?1 AND s.is_deleted = 0 AND si.is_deleted = 0 "
                 "AND s.sale_date >= ?2 AND s.sale_date < ?3"),
          pools_(db,
                 "SELECT k.customer_id, k.paid - k.own FROM sale_customer_sums k JOIN customers c "
                 "ON c.id = k.customer_id WHERE k.business_id = ?1 AND c.business_id = ?1 "
                 "AND k.customer_id IN (SELECT value FROM json_each(?2))"),
          sides_(db,
                 "SELECT customer_id, TOTAL(CASE WHEN sale_date IS NULL OR sale_date < ?1 THEN MAX(total_amount - "
                 "MIN(MAX(COALESCE(amount_paid, 0), 0), MAX(total_amount, 0)), 0) END), "
                 "TOTAL(CASE WHEN sale_date >= ?2 THEN MIN(MAX(COALESCE(amount_paid, 0), 0), MAX(total_amount, 0)) "
                 "END) FROM sales WHERE is_deleted = 0 "
                 "AND customer_id IN (SELECT value FROM json_each(?3)) GROUP BY customer_id"),
          names_(db, "SELECT rowid, name FROM products WHERE rowid IN (SELECT value FROM json_each(?1))")
    {}
    // Each line adds its sold and bought amounts to its product's row and to the totals. A sale's
    // total and customer are taken only from the first of its lines to arrive, through the insert
    // into `sales`. For example, a sale of three lines with a total of 90 adds three line amounts
    // to `sold` but 90 once to `total`.
    void run(const QByteArray& business, const QByteArray& from, const QByteArray& until)
    {
        std::unordered_map<sqlite3_int64, std::pair<double, double>> products;
        std::unordered_set<sqlite3_int64> sales;
        std::unordered_set<std::string> customers;
        double sold = 0, bought = 0, total = 0;
        lines_.text(1, business).text(2, from).text(3, until);
        while (lines_.step()) {
            // The product and sale rowids are read through real() and cast back to integers to
            // serve as keys.
            auto& sums = products[sqlite3_int64(lines_.real(0))];
            sums.first += lines_.real(1);
            sums.second += lines_.real(2);
            sold += lines_.real(1);
            bought += lines_.real(2);
            if (sales.insert(sqlite3_int64(lines_.real(3))).second) {
                total += lines_.real(5);
                customers.insert(lines_.textAt(4).toStdString());
            }
        }
        // The reset lets the next call bind and step the statement again.
        lines_.reset();
        const QByteArray parties = jsonOf({customers.begin(), customers.end()});
        // drain steps through every row of the pools, sides and names queries without keeping any
        // of them. Only the three sums go into sink_, which is only ever added to.
        pools_.text(1, business).text(2, parties).drain();
        sides_.text(1, from).text(2, until).text(3, parties).drain();
        QJsonArray ids;
        for (const auto& [id, sums] : products)
            ids.append(qint64(id));
        names_.text(1, QJsonDocument(ids).toJson(QJsonDocument::Compact)).drain();
        sink_ += sold + bought + total;
    }

private:
    Raw lines_, pools_, sides_, names_;
    double sink_ = 0;
};

// Unlike the account session in the reset figures, this one carries the business id and an Admin
// role for the report screen.
void signIn(const QString& business)
{
    UserSession session;
    session.id = QStringLiteral("bench-user");
    session.businessId = business;
    session.businessName = QStringLiteral("Bench Shop");
    session.username = QStringLiteral("bench");
    session.role = QStringLiteral("Admin");
    authProvider().set(AuthState{session});
}

} // namespace

// The all-time totals are compared with the kept sums, first on open connections and then, for the
// cold figure, on a connection opened and closed within each run on both sides.
void benchSalesFigures(sqlite3* db, const QString& business, QDate today, int runs, const TimeFn& time,
                       const ReportFn& report)
{
    SqlDb& handle = LocalDb::instance().db();
    const QByteArray id = business.toUtf8();
    const QString path = LocalDb::databasePath();
    const ReportKey allTime{business, DateRange::allTime()};
    KeptReportSums kept(db);

    report("report_sales_totals", time(runs, [&] { salesreport::totals(handle, allTime, {}); }),
           time(runs, [&] { kept.run(id); }));
    report("report_sales_totals_cold", time(runs, [&] {
               SqlDb fresh(path, SqlDb::Mode::ReadOnly);
               Schema::openReader(fresh);
               salesreport::totals(fresh, allTime, {});
           }),
           time(runs, [&] {
               sqlite3* fresh = openRaw(path);
               KeptReportSums(fresh).run(id);
               sqlite3_close(fresh);
           }));

    // A range that cuts the months: its figures in one pass over its lines.
    const QDate first = today.addDays(-29);
    const ReportKey lastDays{business, DateRange::between(first, today)};
    PlainRangePass plain(db);
    // ISO dates compare correctly as text against sale_date.
    const QByteArray from = first.toString(Qt::ISODate).toLatin1();
    const QByteArray until = today.addDays(1).toString(Qt::ISODate).toLatin1();
    report("report_sales_range_30d", time(runs, [&] { salesreport::totals(handle, lastDays, {}); }),
           time(runs, [&] { plain.run(id, from, until); }));

    // The screen of a first visit, from its making to its summary and top
    // five painted.
    signIn(business);
    std::vector<double> figuresMs;
    for (int i = 0; i < runs; ++i) {
        // The report caches are cleared before each run, so every run is a first visit.
        clearReportFamilies();
        QElapsedTimer timer;
        timer.start();
        auto screen = std::make_unique<SalesReportScreen>();
        screen->resize(1100, 820);
        screen->show();
        // Events are processed with waits of up to 5 ms until the screen reports that it is both
        // loaded and settled. grab then forces the paint into the timing.
        while (!(screen->isLoaded() && screen->isSettled()))
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        screen->grab();
        figuresMs.push_back(timer.nsecsElapsed() / 1e6);
    }
    clearReportFamilies();
    std::sort(figuresMs.begin(), figuresMs.end());
    // This takes the median of the sorted runs, the same way as the cold preview.
    const double ours = figuresMs[figuresMs.size() / 2];
    // The floor is the same kept-sums run used for the all-time totals.
    report("report_sales_figures", ours, time(runs, [&] { kept.run(id); }));
    std::printf("# report_sales_figures: %.1f ms from opening to its summary and top five painted (aim 300 ms)\n",
                ours);
    std::fflush(stdout);
}

void benchSumsWrites(sqlite3* db, const QString& business, const QString& user, const QString& customer, int runs,
                     const TimeFn& time)
{
    const QByteArray id = business.toUtf8();
    // A sale of five lines written raw, as the counter writes it: with the
    // triggers, and with them paused in its own transaction.
    Raw lines(db, "SELECT batch_id, product_unit_id, cost_price_at_sale FROM sale_items LIMIT 5");
    // Up to five existing lines supply their batch, unit and cost. If the table has fewer lines,
    // each written sale has fewer lines too.
    QList<std::array<QByteArray, 3>> picked;
    while (lines.step())
        picked.append({lines.textAt(0).toUtf8(), lines.textAt(1).toUtf8(), QByteArray::number(lines.real(2))});
    lines.reset();
    Raw sale(db,
             "INSERT INTO sales (id, business_id, user_id, customer_id, total_amount, amount_paid, sale_date, "
             "created_at, updated_at, is_deleted, is_synced) VALUES (?1,?2,?3,?4,50,20,?5,?5,?5,0,0)");
    Raw line(db,
             "INSERT INTO sale_items (id, sale_id, batch_id, product_unit_id, qty_sold, qty_sold_base_unit, "
             "selling_price_per_unit, cost_price_at_sale, created_at, updated_at, is_deleted, is_synced) "
             "VALUES (?1,?2,?3,?4,1,1,10,?5,?6,?6,0,0)");
    // Each call commits one new sale with fresh UUIDs. Its lines have qty 1 and price 10, giving
    // the sale's total of 50 with 20 paid. When `paused`, the pause row is added and removed
    // inside the same transaction. These committed sales stay in the database and are covered by
    // the rebuild at 747.
    const auto writeSale = [&](bool paused) {
        const QByteArray now = QDateTime::currentDateTime().toString("yyyy-MM-ddTHH:mm:ss.zzz").toLatin1();
        const QByteArray saleId = QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
        run(db, "BEGIN");
        if (paused)
            run(db, "INSERT INTO sale_sums_paused (paused) VALUES (1)");
        sale.text(1, saleId).text(2, id).text(3, user.toUtf8()).text(4, customer.toUtf8()).text(5, now).run();
        for (const auto& [batch, unit, cost] : picked) {
            line.text(1, QUuid::createUuid().toByteArray(QUuid::WithoutBraces))
                .text(2, saleId)
                .text(3, batch)
                .text(4, unit)
                .real(5, cost.toDouble())
                .text(6, now)
                .run();
        }
        if (paused)
            run(db, "DELETE FROM sale_sums_paused");
        run(db, "COMMIT");
    };
    // At least 15 sales are timed on each side, so runs 5 gives 15.
    const int saleRuns = std::max(runs, 15);
    const double kept = time(saleRuns, [&] { writeSale(false); });
    const double without = time(saleRuns, [&] { writeSale(true); });
    std::printf("# sums record_sale: a sale of 5 lines written raw in %.3f ms with the sums' triggers, %.3f ms "
                "with them paused\n",
                kept, without);

    // Pages of a pull: 20,000 sales and then their lines, inserted in one
    // transaction (rolled back), with and without the triggers.
    const auto bulk = [&](bool paused) {
        // The timer starts before BEGIN and is read before ROLLBACK, so the rollback is not timed.
        // The rollback also drops the temp table and the copies, so the second call can create
        // them again.
        QElapsedTimer timer;
        timer.start();
        run(db, "BEGIN");
        if (paused)
            run(db, "INSERT INTO sale_sums_paused (paused) VALUES (1)");
        // Up to 20,000 sales of the business are chosen in rowid order. Their ids are held in a
        // temp table that both copies below join against.
        run(db,
            ("CREATE TEMP TABLE bulk_sales AS SELECT id FROM sales WHERE business_id = '" + id
             + "' ORDER BY rowid LIMIT 20000")
                .constData());
        // Appending 'c' to the ids gives the copies new keys. For the lines, the same suffix on
        // sale_id links each copied line to its copied sale.
        run(db, "INSERT INTO sales (id, business_id, user_id, customer_id, total_amount, amount_paid, sale_date, "
                "created_at, updated_at, is_deleted, is_synced) SELECT s.id || 'c', s.business_id, s.user_id, "
                "s.customer_id, s.total_amount, s.amount_paid, s.sale_date, s.created_at, s.updated_at, s.is_deleted, "
                "1 FROM sales s JOIN bulk_sales k ON k.id = s.id");
        run(db, "INSERT INTO sale_items (id, sale_id, batch_id, product_unit_id, qty_sold, qty_sold_base_unit, "
                "selling_price_per_unit, cost_price_at_sale, created_at, updated_at, is_deleted, is_synced) "
                "SELECT i.id || 'c', i.sale_id || 'c', i.batch_id, i.product_unit_id, i.qty_sold, "
                "i.qty_sold_base_unit, i.selling_price_per_unit, i.cost_price_at_sale, i.created_at, i.updated_at, "
                "i.is_deleted, 1 FROM sale_items i JOIN bulk_sales k ON k.id = i.sale_id");
        const double ms = timer.nsecsElapsed() / 1e6;
        run(db, "ROLLBACK");
        return ms;
    };
    // Each bulk figure comes from a single run, not from `time`.
    const double keptMs = bulk(false);
    const double bareMs = bulk(true);
    std::printf("# sums bulk: 20,000 sales and their lines inserted in %.0f ms with the sums' triggers, %.0f ms "
                "with them paused\n",
                keptMs, bareMs);
    // The sums of the business again from its lines (the paused sales above).
    const double rebuildMs = time(1, [&] {
        // BEGIN IMMEDIATE takes the write lock before the rebuild starts reading.
        runTransaction(LocalDb::instance().db(), QStringLiteral("BEGIN IMMEDIATE"),
                       [&] { SaleSums::rebuildBusiness(LocalDb::instance().db(), business); });
    });
    std::printf("# sums rebuild: one business's sums from its lines in %.0f ms\n", rebuildMs);
    std::fflush(stdout);
}

} // namespace twl::bench
