// The sales history's search and the purchases list's date range, read
// over every record on a reader, against the least-work statements raw. See
// bench_history.h.

#include "bench_history.h"

#include "raw_sums.h"
#include "stall_probe.h"

#include "core/state/business_rows.h"
#include "screens/purchases/purchases_screen.h"
#include "screens/sales/sales_screen.h"
#include "support/session_fixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

namespace twl::bench {

namespace {

void waitFor(const std::function<bool()>& done)
{
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
}

double medianOf(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The screen shown at the bench's size, its first reads done; then, `runs`
// times, `prepare` and its reads untimed, and `act` timed until its reads
// are done and the screen painted. Gives the median and the longest UI
// stall over all of it.
template <typename Screen>
std::pair<double, double> timedOnScreen(Screen& screen, int runs, const std::function<void()>& prepare,
                                        const std::function<void()>& act)
{
    screen.resize(1100, 820);
    screen.show();
    waitFor([&] { return !screen.isReading(); });
    std::vector<double> times;
    StallProbe probe;
    for (int i = 0; i < runs; ++i) {
        prepare();
        waitFor([&] { return !screen.isReading(); });
        QElapsedTimer timer;
        timer.start();
        act();
        waitFor([&] { return !screen.isReading(); });
        screen.grab();
        times.push_back(timer.nsecsElapsed() / 1e6);
    }
    return {medianOf(times), probe.longestMs()};
}

// A customer's name typed into the history: its first window of sales and
// their summary, against the customers matched in one plain pass, their
// newest 200 sales through the customers index with their line sums, and the
// sums of all their lines.
void salesHistorySearch(sqlite3* db, const QString& business, int runs, const TimeFn& time, const ReportFn& report)
{
    const QString needle = QStringLiteral("customer 00042");
    SalesScreen screen;
    const auto [ours, stall] = timedOnScreen(
        screen, runs, [&] { screen.setFilter({}); },
        [&] { screen.setFilter({.search = needle, .from = std::nullopt, .to = std::nullopt}); });

    const QByteArray id = business.toUtf8();
    Raw customers(db, "SELECT json_group_array(id) FROM customers WHERE business_id = ? AND instr(lower(name), ?) > 0");
    Raw window(db,
               "SELECT s.id, s.sale_date, s.total_amount, s.amount_paid, s.customer_id, s.user_id, "
               "  (SELECT SUM(si.qty_sold * si.selling_price_per_unit) FROM sale_items si "
               "    WHERE si.sale_id = s.id AND si.is_deleted = 0), "
               "  (SELECT SUM(si.qty_sold_base_unit * si.cost_price_at_sale) FROM sale_items si "
               "    WHERE si.sale_id = s.id AND si.is_deleted = 0) "
               "FROM sales s WHERE s.customer_id IN (SELECT value FROM json_each(?)) AND s.is_deleted = 0 "
               "ORDER BY s.sale_date DESC LIMIT 200");
    Raw sums(db,
             "SELECT COUNT(DISTINCT s.id), TOTAL(si.qty_sold * si.selling_price_per_unit), "
             "  TOTAL(si.qty_sold_base_unit * si.cost_price_at_sale) "
             "FROM sales s JOIN sale_items si ON si.sale_id = s.id AND si.is_deleted = 0 "
             "WHERE s.customer_id IN (SELECT value FROM json_each(?)) AND s.is_deleted = 0");
    const double baseline = time(runs, [&] {
        customers.text(1, id).text(2, needle.toUtf8());
        customers.step();
        const QByteArray ids = customers.textAt(0).toUtf8();
        customers.reset();
        window.text(1, ids).drain();
        sums.text(1, ids).drain();
    });
    report("sales_history_search", ours, baseline);
    reportStall("sales_history_search", stall);
}

// The To day of the last 30 days picked on the purchases list (From
// already set): its first window shown, against the range read through the
// business's date index with the supplier names.
void purchasesListRange(sqlite3* db, const QString& business, QDate today, int runs, const TimeFn& time,
                        const ReportFn& report)
{
    const QDate from = today.addDays(-29);
    PurchasesScreen screen;
    const auto [ours, stall] = timedOnScreen(
        screen, runs,
        [&] {
            screen.setToDate(std::nullopt);
            screen.setFromDate(from);
        },
        [&] { screen.setToDate(today); });

    Raw range(db,
              "SELECT p.*, s.name FROM purchases p JOIN suppliers s ON p.supplier_id = s.id "
              "WHERE p.business_id = ? AND p.is_deleted = 0 AND p.purchase_date >= ? AND p.purchase_date < ? "
              "ORDER BY p.purchase_date DESC LIMIT 100");
    const QByteArray id = business.toUtf8();
    const QByteArray first = from.toString(Qt::ISODate).toUtf8();
    const QByteArray after = today.addDays(1).toString(Qt::ISODate).toUtf8();
    const double baseline = time(runs, [&] { range.text(1, id).text(2, first).text(3, after).drain(); });
    report("purchases_list_range", ours, baseline);
    reportStall("purchases_list_range", stall);
}

} // namespace

void benchHistory(sqlite3* db, const QString& business, QDate today, int runs, const TimeFn& time,
                  const ReportFn& report)
{
    signInForTest(business, QStringLiteral("Bench Shop"), QStringLiteral("Admin"));
    salesHistorySearch(db, business, runs, time, report);
    purchasesListRange(db, business, today, runs, time, report);
    signOutForTest();
    resetAll();
}

} // namespace twl::bench
