/*
 * Tests for the sales screen logic against a local database that each TestEnv sets up, with sales
 * seeded either through the shop fixtures (with lines and stock) or by writing rows straight into
 * the sales table. loadSales and readSalesWindow produce the list rows with figures from live
 * lines. filterSales and summarize work on those rows in memory, and the tests check that the SQL
 * windows and summary agree with them. The void tests need a signed-in session first, because
 * voidSaleWithAudit checks the role before it writes the void and its audit entry.
 */
#include "core/database/db_notifier.h"
#include "core/database/local_db.h"
#include "core/database/sql_db.h"
#include "core/utils/formatters.h"
#include "providers/auth_provider.h"
#include "screens/sales/sales_logic.h"
#include "screens/shared/money_logic.h"
#include "support/counter_fixture.h"
#include "support/session_fixture.h"
#include "support/test_env.h"

#include <QTest>

using namespace twl;
using namespace twl::sales;

namespace {

// A sale row written straight to the table, with no lines.
void insertSale(const QString& id, const QString& saleDate, double total, double paid, const QVariant& customerId = {},
                const QString& businessId = QStringLiteral("b1"))
{
    // The row has no sale items, so any figures derived from lines come out as zero whatever
    // total_amount says. created_at and updated_at copy the sale date, and business b1 is the
    // default so that most callers land in the shop under test.
    LocalDb::instance().db().insertNew("sales",
                                       Row{{"id", id},
                                           {"business_id", businessId},
                                           {"user_id", "u1"},
                                           {"customer_id", customerId},
                                           {"total_amount", total},
                                           {"amount_paid", paid},
                                           {"sale_date", saleDate},
                                           {"created_at", saleDate},
                                           {"updated_at", saleDate},
                                           {"is_deleted", 0},
                                           {"is_synced", 0}});
}

// Collects the id column in row order, so a single comparison checks both which rows are present
// and how they are ordered.
QStringList idsOf(const Rows& rows)
{
    QStringList ids;
    for (const Row& row : rows)
        ids.append(row.text("id"));
    return ids;
}

} // namespace

// Each slot builds its own TestEnv, so no slot sees rows or a session left behind by another.
class TestSalesLogic : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The row of a sale in units of 12: its figures come from its live lines.
    void listsSalesWithTheirFigures()
    {
        TestEnv env;
        CounterShop shop;
        // The atThree name and the cogs check below both give a cost of 3 per piece for this
        // batch: one box of 12 costs 12 × 3 = 36 against a line of 50.
        const QString atThree = shop.fx.addBatch(shop.rice, 60, 3, "B0000009", "batch-3");
        const QString boxSale = shop.sell({shop.fx.saleLine(atThree, shop.box, 1, 50)}, shop.ama, 20);
        // Moving the clock makes the walk-in sale strictly later than the box sale, so the
        // newest-first order between the two is fixed.
        env.clock().advanceSecs(60);
        const QString walkIn = shop.sell({shop.fx.saleLine(shop.batchA, shop.piece, 2, 5)}, std::nullopt, 10);
        insertSale("no-lines", "2024-03-05T15:00:00.000", 40, 0);
        // This row belongs to business b2, so it must never show up in the b1 list.
        insertSale("other-shop", "2024-03-05T16:00:00.000", 40, 0, {}, "b2");

        const Rows rows = loadSales("b1");
        // Rows come newest first. The hand-written 15:00 sale sorts ahead of both fixture sales,
        // and the b2 row is absent.
        QCOMPARE(idsOf(rows), (QStringList{"no-lines", walkIn, boxSale}));
        const Row& box = rows[2];
        QCOMPARE(box.columns(),
                 (QStringList{"id", "sale_date", "total_amount", "amount_paid", "customer_id", "user_id",
                              "customer_name", "revenue", "cogs", "gross_profit"}));
        QCOMPARE(box.text("customer_name"), QString("Ama Mensah"));
        QCOMPARE(box.real("revenue"), 50.0);
        // Revenue is summed from the lines, and it matches the stored total here only because the
        // single line is the whole sale.
        QCOMPARE(box.real("revenue"), box.real("total_amount"));
        QCOMPARE(box.real("cogs"), 36.0);
        QCOMPARE(box.real("gross_profit"), 14.0);
        // The margin is 14 / 50 = 28%.
        QCOMPARE(shared::percentText(shared::marginPercent(box.real("gross_profit"), box.real("revenue"))),
                 QString("28.0%"));
        // 50 total minus 20 paid leaves 30 owed.
        QCOMPARE(paymentStatusText(box), QString("Owed: Le 30.00"));

        QCOMPARE(rows[1].text("customer_name"), QString("Walk-in"));
        // total_amount is 40 for this row, but it has no lines, so revenue and profit read 0 and
        // do not fall back to the stored total.
        QCOMPARE(rows[0].real("revenue"), 0.0);
        QCOMPARE(rows[0].real("gross_profit"), 0.0);
        // When both profit and revenue are zero, the margin reads 0.0% instead of dividing by
        // zero.
        QCOMPARE(shared::percentText(shared::marginPercent(0, 0)), QString("0.0%"));

        // A void takes the sale out; a customer row that is gone reads as Walk-in.
        QVERIFY(bool(SaleRepository::instance().voidSale(walkIn)));
        // Deleting the customer leaves the sale's customer_id pointing nowhere, and the name then
        // falls back to Walk-in just as for a null id.
        LocalDb::instance().db().execute("DELETE FROM customers WHERE id='ama'");
        const Rows after = loadSales("b1");
        QCOMPARE(idsOf(after), (QStringList{"no-lines", boxSale}));
        QCOMPARE(after[1].text("customer_name"), QString("Walk-in"));
        // An empty business id matches no sales, even though rows exist.
        QVERIFY(loadSales("").isEmpty());
    }

    // The first window is the newest 200; the filter and the next windows
    // reach the older ones.
    void firstWindowIsTheLatestTwoHundred()
    {
        TestEnv env;
        const QDateTime start(QDate(2024, 1, 1), QTime(8, 0));
        // Zero-padded ids (s000 to s204) sort as text in the same order as their numbers, one sale
        // per hour starting 2024-01-01 08:00.
        for (int i = 0; i < 205; ++i)
            insertSale(QString("s%1").arg(i, 3, 10, QChar('0')), toTimestamp(start.addSecs(i * 3600)), 10, 10);
        const Rows rows = loadSales("b1");
        QCOMPARE(rows.size(), kSalesListLimit);
        QCOMPARE(rows.first().text("id"), QString("s204"));
        // Newest first, 200 rows reach from s204 down to s005, which leaves exactly five older
        // sales outside the first window.
        QCOMPARE(rows.last().text("id"), QString("s005"));
        SqlDb& db = LocalDb::instance().db();
        // Passing the last row of a window as the cursor continues strictly after it, giving the
        // remaining five.
        QCOMPARE(idsOf(readSalesWindow(db, "b1", {}, rows.last())),
                 (QStringList{"s004", "s003", "s002", "s001", "s000"}));
        // The oldest day is found whole, beyond the first window.
        const SalesFilter oldest{.search = {}, .from = QDate(2024, 1, 1), .to = QDate(2024, 1, 1)};
        // The filter runs in SQL over every sale, not only the first window of 200. Hourly sales
        // from 08:00 to 23:00 on the first day make 16.
        QCOMPARE(readSalesWindow(db, "b1", oldest, std::nullopt).size(), 16); // 08:00 to 23:00
        QCOMPARE(readSalesSummary(db, "b1", oldest).count, 16);
        // A to-date earlier than every sale returns nothing.
        const SalesFilter before{.search = {}, .from = std::nullopt, .to = QDate(2023, 12, 31)};
        QVERIFY(readSalesWindow(db, "b1", before, std::nullopt).isEmpty());
    }

    // Windows read one after another give every sale that passes, in order,
    // once: sales of the same moment are told apart by their ids across a
    // window's end, and undated ones come last. The summary covers them all.
    void windowsFollowOneAnother_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QDate>("from");
        QTest::addColumn<QDate>("to");
        const QDate none;
        QTest::newRow("every sale") << "" << none << none;
        QTest::newRow("a customer (few)") << "zain" << none << none;
        QTest::newRow("a customer among many") << "a" << none << none;
        QTest::newRow("walk-in") << "walk" << none << none;
        QTest::newRow("a day as stored") << "2024-01-03" << none << none;
        QTest::newRow("a range") << "" << QDate(2024, 1, 2) << QDate(2024, 1, 4);
        QTest::newRow("a range and a customer") << "kofi" << QDate(2024, 1, 3) << none;
    }
    void windowsFollowOneAnother()
    {
        QFETCH(QString, search);
        QFETCH(QDate, from);
        QFETCH(QDate, to);
        TestEnv env;
        ShopFixture fx;
        // The empty entry stands for a walk-in, so i % 4 cycles each sale through three customers
        // and no customer.
        const QStringList customers{fx.addCustomer("Ama Mensah", "ama"), fx.addCustomer("Kofi", "kofi"),
                                    fx.addCustomer("Zainab Old", "zainab"), QString()};
        // Enough others that one name is a small share of the customers.
        for (int i = 0; i < 60; ++i)
            fx.addCustomer(QString("Customer %1").arg(i));
        const QDateTime start(QDate(2024, 1, 1), QTime(8, 0));
        for (int i = 0; i < 140; ++i) {
            // Two sales at each moment.
            const QString customer = customers.at(i % customers.size());
            // i / 2 puts two sales on each hour, so a window of 7 often ends between two sales of
            // the same moment. The totals 10 + i all differ, so the revenue check can catch a row
            // that is dropped or repeated.
            insertSale(QString("s%1").arg(i, 3, 10, QChar('0')), toTimestamp(start.addSecs((i / 2) * 3600)), 10 + i, 5,
                       customer.isEmpty() ? QVariant() : QVariant(customer));
        }
        // insertSale can only write a string date. The UPDATE below turns the second undated row
        // into a real NULL, so both empty and NULL dates are covered.
        insertSale("undated", "", 7, 0);
        insertSale("undated-2", "", 7, 0, "zainab");
        SqlDb& db = LocalDb::instance().db();
        db.execute("UPDATE sales SET sale_date=NULL WHERE id='undated-2'");

        SalesFilter filter{.search = search, .from = std::nullopt, .to = std::nullopt};
        if (from.isValid())
            filter.from = from;
        if (to.isValid())
            filter.to = to;
        // The expected rows come from one unfiltered window large enough to hold every sale,
        // filtered in memory. The paged SQL reads are then compared against that result.
        const Rows expected = filterSales(readSalesWindow(db, "b1", {}, std::nullopt, 10000), filter);
        QVERIFY(!expected.isEmpty());
        Rows read;
        // Each later window starts after the last row read so far, and the loop ends at the first
        // empty window. A window size of 7 forces many window ends.
        for (Rows window = readSalesWindow(db, "b1", filter, std::nullopt, 7); !window.isEmpty();
             window = readSalesWindow(db, "b1", filter, read.last(), 7))
            read.append(window);
        QCOMPARE(idsOf(read), idsOf(expected));
        const SalesSummary sums = readSalesSummary(db, "b1", filter);
        QCOMPARE(sums.count, int(expected.size()));
        // The SQL summary must count and sum the same rows that the windows returned.
        QCOMPARE(sums.revenue, summarize(expected).revenue);
    }

    void filters_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QDate>("from");
        QTest::addColumn<QDate>("to");
        QTest::addColumn<QStringList>("kept");

        const QDate none;
        const QDate dec14(2026, 12, 14);
        // This order shows the text-descending sort on sale_date: "not a date" sorts above the ISO
        // dates and the empty date comes last.
        QTest::newRow("no filter keeps every row")
            << "" << none << none << QStringList{"junk", "kofi", "late", "noon", "early", "blank"};
        QTest::newRow("walk finds every walk-in")
            << "walk" << none << none << QStringList{"junk", "late", "noon", "early", "blank"};
        QTest::newRow("letter case is ignored")
            << "WALK" << none << none << QStringList{"junk", "late", "noon", "early", "blank"};
        QTest::newRow("a customer's name") << "kof" << none << none << QStringList{"kofi"};
        // The search matches the stored ISO text, not a displayed date.
        QTest::newRow("a day as shown finds nothing") << "14 Dec 2026" << none << none << QStringList{};
        QTest::newRow("a day as stored") << "2026-12-14" << none << none << QStringList{"late", "noon", "early"};
        QTest::newRow("a month as stored") << "2026-12" << none << none << QStringList{"kofi", "late", "noon", "early"};
        // The search is used as typed, so a leading space matches no customer name.
        QTest::newRow("the search is not trimmed") << " walk" << none << none << QStringList{};
        QTest::newRow("from and to on one day") << "" << dec14 << dec14 << QStringList{"late", "noon", "early"};
        QTest::newRow("only from") << "" << dec14 << none << QStringList{"kofi", "late", "noon", "early"};
        // A to-date includes its whole day, so the 23:59 sale is kept.
        QTest::newRow("only to") << "" << none << dec14 << QStringList{"late", "noon", "early"};
        // The junk and blank rows drop out whenever any date bound is set, and a from-date after
        // the to-date keeps nothing.
        QTest::newRow("from after to") << "" << QDate(2026, 12, 15) << dec14 << QStringList{};
        QTest::newRow("search and dates together") << "kofi" << dec14 << none << QStringList{"kofi"};
    }

    void filters()
    {
        QFETCH(QString, search);
        QFETCH(QDate, from);
        QFETCH(QDate, to);
        QFETCH(QStringList, kept);

        TestEnv env;
        ShopFixture fx;
        fx.addCustomer("Kofi", "kofi");
        insertSale("late", "2026-12-14T23:59:00.000", 10, 10);
        insertSale("noon", "2026-12-14T12:00:00.000", 10, 10);
        insertSale("early", "2026-12-14T00:00:00.000", 10, 10);
        insertSale("kofi", "2026-12-20T09:00:00.000", 10, 10, "kofi");
        insertSale("blank", "", 10, 10);
        insertSale("junk", "not a date", 10, 10);

        SalesFilter filter;
        filter.search = search;
        if (from.isValid())
            filter.from = from;
        if (to.isValid())
            filter.to = to;
        const Rows all = loadSales("b1");
        // The in-memory filter and the SQL window below must keep the same rows in the same order.
        QCOMPARE(idsOf(filterSales(all, filter)), kept);
        // The same in SQL over every sale.
        QCOMPARE(idsOf(readSalesWindow(LocalDb::instance().db(), "b1", filter, std::nullopt)), kept);
    }

    void summaryAndStatus_data()
    {
        QTest::addColumn<QList<double>>("revenues");
        QTest::addColumn<QList<double>>("profits");
        QTest::addColumn<QString>("count");
        QTest::addColumn<QString>("margin");

        QTest::newRow("one row reads 1 Sales") << QList<double>{50} << QList<double>{14} << "1 Sales"
                                               << "28.0%";
        // 200 revenue and 10 profit across the two rows give 10 / 200 = 5.0%.
        QTest::newRow("sums over the rows") << QList<double>{50, 150} << QList<double>{14, -4} << "2 Sales"
                                            << "5.0%";
        // Unlike marginPercent, which gave 0.0% for zero revenue, the summary shows a dash.
        QTest::newRow("no revenue gives a dash") << QList<double>{0, 0} << QList<double>{0, 0} << "2 Sales"
                                                 << "—";
        QTest::newRow("nothing shown") << QList<double>{} << QList<double>{} << "0 Sales"
                                       << "—";
        // -10 / 40 gives -25.0%, so the sign is kept.
        QTest::newRow("a loss margin") << QList<double>{40} << QList<double>{-10} << "1 Sales"
                                       << "-25.0%";
    }

    void summaryAndStatus()
    {
        QFETCH(QList<double>, revenues);
        QFETCH(QList<double>, profits);
        QFETCH(QString, count);
        QFETCH(QString, margin);
        Rows rows;
        for (int i = 0; i < revenues.size(); ++i)
            rows.append(Row{{"revenue", revenues[i]}, {"gross_profit", profits[i]}});
        const SalesSummary summary = summarize(rows);
        QCOMPARE(summary.countLabel(), count);
        QCOMPARE(summary.marginText(), margin);
    }

    void owedOrPaid_data()
    {
        QTest::addColumn<double>("total");
        QTest::addColumn<QVariant>("paid");
        QTest::addColumn<QString>("status");
        QTest::newRow("paid in full") << 100.0 << QVariant(100.0) << "Paid";
        // A shortfall of 0.01 still counts as paid, while 0.02 already reads as owed.
        QTest::newRow("0.01 unpaid counts as paid") << 100.0 << QVariant(99.99) << "Paid";
        QTest::newRow("0.02 unpaid is owed") << 100.0 << QVariant(99.98) << "Owed: Le 0.02";
        // A null amount_paid counts as nothing paid, and the owed amount is printed with a
        // thousands separator and two decimals.
        QTest::newRow("no amount paid") << 1250.5 << QVariant() << "Owed: Le 1,250.50";
    }

    void owedOrPaid()
    {
        QFETCH(double, total);
        QFETCH(QVariant, paid);
        QFETCH(QString, status);
        QCOMPARE(paymentStatusText(Row{{"total_amount", total}, {"amount_paid", paid}}), status);
    }

    void emptyText()
    {
        // Only a filter with no search and no dates gives the no-sales-yet text. Any search or
        // either date switches to the filter message.
        QCOMPARE(emptySalesText({}), QString("No sales yet"));
        QCOMPARE(emptySalesText({.search = "x", .from = {}, .to = {}}), QString("No sales match your filter"));
        QCOMPARE(emptySalesText({.search = {}, .from = {}, .to = QDate(2024, 1, 1)}),
                 QString("No sales match your filter"));
    }

    void providerFollowsTheSessionAndWrites()
    {
        TestEnv env;
        insertSale("s1", "2024-03-05T10:00:00.000", 10, 10);
        // The provider already holds data before sign-in, but it is an empty list while no
        // business is signed in.
        AsyncProvider<Rows>& provider = salesListProvider();
        QVERIFY(provider.state().hasData());
        QVERIFY(provider.state().value().isEmpty()); // signed out

        signInForTest("b1", "Kamara Stores", "Sales");
        // The reload is asynchronous, so QTRY_COMPARE polls until the row count settles.
        QTRY_COMPARE(provider.state().value().size(), 1);
        insertSale("s2", "2024-03-05T11:00:00.000", 10, 10);
        // Writing straight to the table does not refresh the list by itself. Notifying the change
        // provider is what triggers the reload.
        dbChangeProvider().notify();
        QTRY_COMPARE(provider.state().value().size(), 2);
    }

    // A line of 2 boxes of 12 at 60 with a cost of 4 per piece.
    void detailLines()
    {
        TestEnv env;
        CounterShop shop;
        const QString atFour = shop.fx.addBatch(shop.rice, 50, 4, "B0000009", "batch-4");
        const QString saleId =
            shop.sell({shop.fx.saleLine(atFour, shop.box, 2, 60), shop.fx.saleLine(shop.batchA, shop.piece, 3, 5)},
                      std::nullopt, 0);
        // Items come back in the order they were sold, so the box line is first.
        Rows items = loadSaleItems(saleId);
        QCOMPARE(items.size(), 2);
        const Row& boxes = items[0];
        QCOMPARE(boxes.text("product_name"), QString("Rice"));
        QCOMPARE(boxes.text("batch_number"), QString("B0000009"));
        // Two boxes of 12 at 60 give revenue 120. At a cost of 4 per piece, 24 pieces cost 96,
        // leaving a profit of 24.
        QCOMPARE(saleItemQuantityText(boxes), QString("2.0 box  @  Le 60.00"));
        QCOMPARE(boxes.real("line_revenue"), 120.0);
        QCOMPARE(boxes.real("line_profit"), 24.0);

        // A line whose batch is no longer on this device is not shown.
        LocalDb::instance().db().exec("PRAGMA foreign_keys = OFF");
        LocalDb::instance().db().execute("DELETE FROM batches WHERE id='batch-a'");
        items = loadSaleItems(saleId);
        // The item whose batch is gone is left out, not listed with empty batch details.
        QCOMPARE(items.size(), 1);
        QCOMPARE(items[0].text("batch_number"), QString("B0000009"));
    }

    void roles_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("manages");
        QTest::newRow("Account") << "Account" << true;
        QTest::newRow("Admin") << "Admin" << true;
        QTest::newRow("Sales") << "Sales" << false;
        // The role check is case-sensitive, so lowercase admin does not manage sales.
        QTest::newRow("unknown") << "admin" << false;
        QTest::newRow("signed out") << "" << false;
    }

    void roles()
    {
        QFETCH(QString, role);
        QFETCH(bool, manages);
        TestEnv env;
        if (!role.isEmpty())
            signInForTest("b1", "Kamara Stores", role);
        QCOMPARE(canManageSales(sessionProvider().value()), manages);

        CounterShop shop;
        const QString saleId = shop.sell({shop.fx.saleLine(shop.batchA, shop.piece, 2, 5)}, std::nullopt, 10);
        const Row sale = loadSales("b1").first();
        const Result<QString> result = voidSaleWithAudit(sale, "Wrong item", sessionProvider().value());
        QCOMPARE(bool(result), manages);
        // A refused void leaves the sale undeleted.
        QCOMPARE(ShopFixture::row("sales", saleId).integer("is_deleted"), manages ? 1 : 0);
        if (!manages)
            QCOMPARE(result.errorText(), QString("Only Account and Admin users can void sales."));
    }

    void voidWritesTheAuditEntry_data()
    {
        QTest::addColumn<bool>("withCustomer");
        QTest::addColumn<QString>("entityName");
        QTest::newRow("customer sale") << true << "Ama Mensah";
        QTest::newRow("walk-in sale") << false << "Walk-in";
    }

    void voidWritesTheAuditEntry()
    {
        QFETCH(bool, withCustomer);
        QFETCH(QString, entityName);
        TestEnv env;
        signInForTest("b1", "Kamara Stores", "Admin");
        CounterShop shop;
        const QString saleId = shop.sell({shop.fx.saleLine(shop.batchA, shop.box, 2, 50)},
                                         withCustomer ? std::optional<QString>(shop.ama) : std::nullopt, 40);
        // Two boxes of 12 take 24 pieces from the batch, which leaves 76. The void must return
        // them and bring the stock back to 100.
        QCOMPARE(ShopFixture::batchStock(shop.batchA), 76.0);
        const Row sale = loadSales("b1").first();

        const int before = dbChangeProvider().value();
        // The padding and newline around the reason are trimmed before it is stored in the detail.
        const Result<QString> result = voidSaleWithAudit(sale, "  Customer cancelled \n", sessionProvider().value());
        QVERIFY(result);
        QCOMPARE(ShopFixture::batchStock(shop.batchA), 100.0);
        // The void and its audit entry raise the change counter once, not once for each write.
        QCOMPARE(dbChangeProvider().value(), before + 1); // the void and its entry commit together
        const Rows audit = ShopFixture::rows("SELECT * FROM audit_log WHERE action='Sale voided'");
        QCOMPARE(audit.size(), 1);
        QCOMPARE(audit[0].text("action"), QString("Sale voided"));
        QCOMPARE(audit[0].text("entity_type"), QString("sale"));
        QCOMPARE(audit[0].text("entity_id"), saleId);
        QCOMPARE(audit[0].text("entity_name"), entityName);
        QCOMPARE(audit[0].text("detail"), QString("Reason: Customer cancelled"));
        QCOMPARE(audit[0].text("user_id"), QString("user-1"));
        QCOMPARE(audit[0].text("username"), QString("ama"));
        QCOMPARE(audit[0].text("business_id"), QString("b1"));
        // The voided sale no longer appears in the list.
        QVERIFY(loadSales("b1").isEmpty());

        // Once voided, the sale is no longer there to void; no second entry.
        const Result<QString> again = voidSaleWithAudit(sale, "again", sessionProvider().value());
        // The second call works from the same row object, so it is the database state that refuses
        // it.
        QCOMPARE(again.errorText(), QString("Sale not found."));
        QCOMPARE(ShopFixture::count("SELECT COUNT(*) FROM audit_log WHERE action='Sale voided'"), 1);
    }

    void voidNeedsAReason()
    {
        TestEnv env;
        signInForTest("b1", "Kamara Stores", "Account");
        CounterShop shop;
        const QString saleId = shop.sell({shop.fx.saleLine(shop.batchA, shop.piece, 1, 5)}, std::nullopt, 5);
        // A reason made only of whitespace counts as missing. The sale stays live and no audit
        // entry is written.
        const Result<QString> result = voidSaleWithAudit(loadSales("b1").first(), " \t ", sessionProvider().value());
        QVERIFY(!result);
        QCOMPARE(result.errorText(), QString("A reason is required to void a sale."));
        QCOMPARE(ShopFixture::row("sales", saleId).integer("is_deleted"), 0);
        QCOMPARE(ShopFixture::count("SELECT COUNT(*) FROM audit_log WHERE action='Sale voided'"), 0);
    }
};

// The test class is declared in this .cpp file, so its moc output has to be included here, and no
// GUI application is created.
QTEST_GUILESS_MAIN(TestSalesLogic)
#include "tst_sales_logic.moc"
