/*
 * Checks the balance and dashboard figures computed from ledger rows: per-customer balance and
 * credit, per-supplier balance, and a business's sales for today and this month, receivables,
 * stock value and payables. Every slot starts with its own TestEnv, writes rows through the ledger
 * fixture helpers, then compares the computed values. Data-driven slots pair a _data slot, which
 * declares the columns and rows, with a slot that fetches the columns in the same order. The
 * helpers in the anonymous namespace turn the app clock's local date into sale-date texts, so the
 * date-bound expectations follow whatever day the clock reports.
 */
#include "core/database/local_db.h"
#include "core/platform/app_services.h"
#include "core/platform/clock.h"
#include "core/services/balances.h"
#include "support/ledger_fixture.h"
#include "support/test_env.h"

#include <QTest>

using namespace twl;
using namespace twl::fixture;

namespace {

// Today, earlier this month and last month on the app's clock, as stored
// (local) sale dates.
QDate clockToday()
{
    return AppServices::clock().now().toLocalTime().date();
}

QString sqliteToday()
{
    return clockToday().toString(Qt::ISODate) + "T10:00:00.000";
}

QString sqliteEarlierThisMonthOrToday()
{
    // On the first of a month this is also today, a case businessStats checks for when it picks
    // its expected total for today.
    return QDate(clockToday().year(), clockToday().month(), 1).toString(Qt::ISODate) + "T09:00:00.000";
}

QString sqliteLastMonth()
{
    // One day before the first of this month is the last day of the previous month, whatever its
    // length; in January it reaches December of the year before.
    return QDate(clockToday().year(), clockToday().month(), 1).addDays(-1).toString(Qt::ISODate) + "T09:00:00.000";
}

} // namespace

class TestBalances : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void customerBalance_data()
    {
        QTest::addColumn<QList<double>>("sales");
        QTest::addColumn<QList<double>>("payments");
        QTest::addColumn<double>("balance");
        QTest::addColumn<double>("credit");
        QTest::newRow("nothing") << QList<double>{} << QList<double>{} << 0.0 << 0.0;
        // Sold 60 + 40 = 100 and paid 30, so 70 is owed and there is no credit.
        QTest::newRow("owes") << QList<double>{60, 40} << QList<double>{30} << 70.0 << 0.0;
        // Paying 0.0005 more than was sold is expected to count as settled, so neither a balance
        // nor a credit shows.
        QTest::newRow("settled within tolerance") << QList<double>{100} << QList<double>{100.0005} << 0.0 << 0.0;
        QTest::newRow("credit") << QList<double>{100} << QList<double>{120} << 0.0 << 20.0;
        QTest::newRow("payments only") << QList<double>{} << QList<double>{15} << 0.0 << 15.0;
    }
    void customerBalance()
    {
        QFETCH(QList<double>, sales);
        QFETCH(QList<double>, payments);
        QFETCH(double, balance);
        QFETCH(double, credit);
        TestEnv env;
        // Each sale is marked fully paid, so in the owes row, reading its paid amount would give 0
        // instead of the expected 70.
        for (double total : sales)
            addSale({.customer = "c1", .total = total, .paid = total}); // amount_paid never enters
        for (double amount : payments)
            addCustomerPayment({.party = "c1", .amount = amount});
        // Someone else's rows never count.
        addSale({.customer = "c2", .total = 999});
        addCustomerPayment({.party = "c2", .amount = 5});

        const CustomerBalanceInfo info = computeCustomerBalanceInfo("c1");
        QCOMPARE(info.balance, balance);
        QCOMPARE(info.credit, credit);
        QCOMPARE(computeCustomerBalance("c1"), balance);
        QCOMPARE(computeCustomerCredit("c1"), credit);
    }

    void customerBalanceIgnoresDeletedRowsAndBusiness()
    {
        TestEnv env;
        addSale({.business = "b1", .customer = "c1", .total = 100});
        addSale({.business = "b2", .customer = "c1", .total = 50}); // no business filter
        addSale({.customer = "c1", .total = 70, .deleted = true});
        addCustomerPayment({.party = "c1", .amount = 30});
        addCustomerPayment({.party = "c1", .amount = 500, .deleted = true});
        // 120 = 100 + 50 - 30: sales from both businesses count for the customer, while the
        // deleted 70 sale and the deleted 500 payment are left out.
        QCOMPARE(computeCustomerBalance("c1"), 120.0);
    }

    void supplierBalance()
    {
        TestEnv env;
        // The header's total and paid of 999 differ from its lines, so the expected 250 shows the
        // balance comes from live lines (200 + 100, with the deleted 40 left out) less live
        // payments of 50.
        const QString live = addPurchase({.supplier = "s1", .total = 999, .paid = 999});
        addPurchaseLine(live, 200);
        addPurchaseLine(live, 100);
        addPurchaseLine(live, 40, /*deleted=*/true);
        // A deleted purchase takes its live lines with it.
        const QString gone = addPurchase({.supplier = "s1", .total = 500, .deleted = true});
        addPurchaseLine(gone, 500);
        addSupplierPayment({.party = "s1", .amount = 50});
        addSupplierPayment({.party = "s1", .amount = 1000, .deleted = true});
        QCOMPARE(computeSupplierBalance("s1"), 250.0);
        QCOMPARE(computeSupplierBalanceInfo("s1").balance, 250.0);

        addSupplierPayment({.party = "s1", .amount = 400}); // overpaid: no credit
        // Payments now reach 450 against 300 of lines, and the balance stops at 0 rather than
        // going to -150.
        QCOMPARE(computeSupplierBalance("s1"), 0.0);
        QCOMPARE(computeSupplierBalance("nobody"), 0.0);
    }

    void businessStatsOfEmptyBusiness()
    {
        TestEnv env;
        const BusinessStats stats = computeBusinessStats("b1");
        QCOMPARE(stats.todaySales, 0.0);
        QCOMPARE(stats.monthSales, 0.0);
        QCOMPARE(stats.receivables, 0.0);
        QCOMPARE(stats.stockValue, 0.0);
        QCOMPARE(stats.payables, 0.0);
    }

    void businessStats()
    {
        TestEnv env;
        addSale({.customer = "c1", .total = 500, .date = sqliteToday()});
        addSale({.customer = "c1", .total = 200, .date = sqliteEarlierThisMonthOrToday()});
        addSale({.customer = "c1", .total = 300, .date = sqliteLastMonth()});
        addSale({.customer = "c1", .total = 4000, .date = sqliteToday(), .deleted = true});
        addSale({.business = "b2", .customer = "c9", .total = 7000, .date = sqliteToday()});
        addCustomerPayment({.party = "c1", .amount = 100});
        // 4 × 2.5 + 10 × 1 = 20 of stock value; the deleted batch's 100 × 100 is left out.
        addBatch({.qty = 4, .cost = 2.5});
        addBatch({.qty = 10, .cost = 1});
        addBatch({.qty = 100, .cost = 100, .deleted = true});
        const QString purchase = addPurchase({.total = 300, .paid = 300});
        addPurchaseLine(purchase, 300);
        addSupplierPayment({.party = "s1", .amount = 120});

        const BusinessStats stats = computeBusinessStats("b1");
        // On the first of a month the earlier-this-month sale also falls today, making today's
        // total 500 + 200 = 700; on any other day it is 500.
        const bool firstOfMonth = sqliteToday().left(10) == sqliteEarlierThisMonthOrToday().left(10);
        QCOMPARE(stats.todaySales, firstOfMonth ? 700.0 : 500.0);
        QCOMPARE(stats.monthSales, 700.0);
        // Receivables are not limited to the month: c1 bought 500 + 200 + 300 and paid 100,
        // leaving 900.
        QCOMPARE(stats.receivables, 900.0);
        // The purchase line's own batch has no stock, so only the two live batches count.
        QCOMPARE(stats.stockValue, 20.0);
        // 300 of purchase lines less the 120 supplier payment; the purchase's own paid field of
        // 300 does not lower it.
        QCOMPARE(stats.payables, 180.0);
    }

    // Near midnight the local day decides, not the UTC one: the clock and
    // the stored texts are local times (one with an offset).
    void todayIsTheLocalDay_data()
    {
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QString>("saleDate");
        QTest::addColumn<double>("today");
        QTest::addColumn<double>("month");
        // The last day of a month, so crossing midnight changes both the day and the month, and
        // each row checks both totals together.
        const QDate day(2024, 3, 31);
        QTest::newRow("late the same evening") << QDateTime(day, QTime(23, 50)) << "2024-03-31T23:10:00.000" << 100.0
                                              << 100.0;
        // At 00:20 both the day and the month have turned, so the sale from 23:50 counts towards
        // neither total.
        QTest::newRow("just after midnight, last night's sale")
            << QDateTime(day.addDays(1), QTime(0, 20)) << "2024-03-31T23:50:00.000" << 0.0 << 0.0;
        QTest::newRow("just after midnight, this morning's sale")
            << QDateTime(day.addDays(1), QTime(0, 20)) << "2024-04-01T00:05:00.000" << 100.0 << 100.0;
        const QDateTime evening(day, QTime(23, 10));
        // The sale text is the UTC form of 23:10 local time, ending in Z; read back in local time
        // it is still that evening, before 23:50, so it counts for today.
        QTest::newRow("a stamp with its offset, read in local time")
            << QDateTime(day, QTime(23, 50)) << evening.toUTC().toString(Qt::ISODateWithMs) << 100.0 << 100.0;
    }
    void todayIsTheLocalDay()
    {
        QFETCH(QDateTime, now);
        QFETCH(QString, saleDate);
        QFETCH(double, today);
        QFETCH(double, month);
        TestEnv env;
        env.clock().set(now);
        addSale({.customer = "c1", .total = 100, .date = saleDate});
        QCOMPARE(salesToday("b1"), today);
        QCOMPARE(salesThisMonth("b1"), month);
    }

    void receivables_data()
    {
        QTest::addColumn<double>("customerSales");
        QTest::addColumn<double>("customerPayments");
        QTest::addColumn<double>("cashTotal");
        QTest::addColumn<double>("cashPaid");
        QTest::addColumn<double>("expected");
        QTest::newRow("sales without payment rows") << 500.0 << 0.0 << 0.0 << 0.0 << 500.0;
        QTest::newRow("payments above sales give 0") << 100.0 << 250.0 << 0.0 << 0.0 << 0.0;
        QTest::newRow("cash sale paid in full adds nothing") << 100.0 << 40.0 << 80.0 << 80.0 << 60.0;
        QTest::newRow("cash sale paid in part adds its unpaid part") << 0.0 << 0.0 << 80.0 << 30.0 << 50.0;
        // c1's 50 of credit is not set against the cash sale's unpaid 50, so the total stays 50
        // rather than 0.
        QTest::newRow("customer credit does not absorb a cash sale's debt") << 100.0 << 150.0 << 80.0 << 30.0 << 50.0;
        QTest::newRow("overpaid cash sale adds nothing") << 0.0 << 0.0 << 80.0 << 90.0 << 0.0;
    }
    void receivables()
    {
        QFETCH(double, customerSales);
        QFETCH(double, customerPayments);
        QFETCH(double, cashTotal);
        QFETCH(double, cashPaid);
        QFETCH(double, expected);
        TestEnv env;
        // A zero column means no row at all; the cash sale is added without a customer, and its
        // own paid amount decides what it adds.
        if (customerSales > 0)
            addSale({.customer = "c1", .total = customerSales});
        if (customerPayments > 0)
            addCustomerPayment({.party = "c1", .amount = customerPayments});
        if (cashTotal > 0)
            addSale({.total = cashTotal, .paid = cashPaid});
        QCOMPARE(computeBusinessStats("b1").receivables, expected);
    }

    // Ama owes 100 and Kofi paid 100 in advance: the business is still owed
    // 100 (Kofi's credit is no payment of Ama's), plus a walk-in's unpaid 30.
    void oneCustomersCreditIsNotAnothersPayment()
    {
        TestEnv env;
        addSale({.customer = "ama", .total = 100});
        addCustomerPayment({.party = "kofi", .amount = 100});
        // Receivables are kept per customer: the other customer's advance of 100 is not netted
        // against this sale, so the result is 100, not 0.
        QCOMPARE(computeReceivables("b1"), 100.0);
        addSale({.total = 50, .paid = 20});
        QCOMPARE(computeBusinessStats("b1").receivables, 130.0);
    }

    void payablesNeverNegative()
    {
        TestEnv env;
        const QString purchase = addPurchase({.total = 300});
        addPurchaseLine(purchase, 300);
        QCOMPARE(computeBusinessStats("b1").payables, 300.0);
        addSupplierPayment({.party = "s1", .amount = 450});
        QCOMPARE(computeBusinessStats("b1").payables, 0.0);
    }
};

QTEST_GUILESS_MAIN(TestBalances)
#include "tst_balances.moc"
