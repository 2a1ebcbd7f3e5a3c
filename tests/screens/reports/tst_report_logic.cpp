/*
 * Exercises the reports layer against a test database filled by the shop and supplier fixtures.
 * Several areas are covered: date ranges and their labels and SQL bounds; the row queries,
 * summaries, cells, top fives and exports of the sales, purchases, customers, suppliers and
 * inventory reports; and reading stored times in several time zones. The last group of tests
 * drives the cached report members through a substitute reader installed with setReportReader,
 * covering staleness after change notifications, retry after failure and newer reads replacing
 * older ones. cleanup runs after every test so that members and readers do not carry over into the
 * next one.
 */
#include "core/database/db_notifier.h"
#include "core/database/local_db.h"
#include "core/platform/clock.h"
#include "core/repositories/sale_repository.h"
#include "core/utils/formatters.h"
#include "screens/reports/report_logic.h"
#include "screens/reports/screens/customers_report_logic.h"
#include "screens/reports/screens/inventory_report_logic.h"
#include "screens/reports/screens/purchases_report_logic.h"
#include "screens/reports/screens/sales_report_logic.h"
#include "screens/reports/screens/suppliers_report_logic.h"
#include "support/counter_fixture.h"
#include "support/ledger_fixture.h"
#include "support/supplier_fixture.h"
#include "support/task_wait.h"
#include "support/test_env.h"

#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <QCoro/QCoroSignal>

#include <algorithm>
#include <ctime>
#include <stdexcept>

using namespace twl;
using namespace twl::reports;

namespace {

// Every query here runs on the single shared local connection, so rows written through the
// fixtures are visible to the report queries at once.
SqlDb& db()
{
    return LocalDb::instance().db();
}

// Builds a report key for the fixed id "b1", the same one the supplier and purchase fixtures write
// under; with no argument the key covers all time.
ReportKey keyFor(const DateRange& range = DateRange::allTime())
{
    return {QStringLiteral("b1"), range};
}

// Returns the first row whose column text equals the value, or nullptr when none does; most
// callers dereference the result straight away.
const Row* findRow(const Rows& rows, const QString& column, const QString& value)
{
    for (const Row& row : rows)
        if (row.text(column) == value)
            return &row;
    return nullptr;
}

// All range tests use days of December 2026, so day(1) through day(14) stay inside one month.
QDate day(int d)
{
    return QDate(2026, 12, d);
}

} // namespace

class TestReportLogic : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Drops every cached report member and restores the default reader, so a member or substitute
    // reader made by one test is never seen by the next.
    void cleanup()
    {
        clearReportFamilies();
        setReportReader({});
    }

    // Each row sets either end of the range or leaves it open; an open end is an invalid QDate,
    // and the expected label depends on which ends are set.
    void rangeLabels_data()
    {
        QTest::addColumn<QDate>("from");
        QTest::addColumn<QDate>("to");
        QTest::addColumn<QString>("label");
        QTest::newRow("all time") << QDate() << QDate() << "All time";
        QTest::newRow("both days") << day(1) << day(14) << "01 Dec 2026 \u2013 14 Dec 2026";
        QTest::newRow("first day only") << day(1) << QDate() << "From 01 Dec 2026";
        QTest::newRow("last day only") << QDate() << day(14) << "Until 14 Dec 2026";
    }
    void rangeLabels()
    {
        QFETCH(QDate, from);
        QFETCH(QDate, to);
        QFETCH(QString, label);
        // A default DateRange has both ends unset, which the "all time" row expects to read as
        // "All time".
        DateRange range;
        if (from.isValid())
            range.rangeFrom = from;
        if (to.isValid())
            range.rangeTo = to;
        QCOMPARE(range.label(), label);
    }

    // The bounds are the picked days as written, whatever the machine's
    // zone; sales are recorded at local moments of the clock.
    void rangeBounds_data()
    {
        QTest::addColumn<QDate>("from");
        QTest::addColumn<QDate>("to");
        QTest::addColumn<QDateTime>("soldAt"); // invalid: a sale without a date
        QTest::addColumn<bool>("listed");
        // Builds a local-clock moment on a December day, so every bound is tested on the
        // wall-clock time a sale would record.
        const auto at = [](int d, int h, int m) { return QDateTime(day(d), QTime(h, m), Qt::LocalTime); };
        QTest::newRow("last day 23:30 in") << day(1) << day(14) << at(14, 23, 30) << true;
        QTest::newRow("next day 00:00 out") << day(1) << day(14) << at(15, 0, 0) << false;
        QTest::newRow("first day 00:00 in") << day(1) << day(14) << at(1, 0, 0) << true;
        QTest::newRow("day before 23:59 out")
            << day(1) << day(14) << QDateTime(QDate(2026, 11, 30), QTime(23, 59), Qt::LocalTime) << false;
        QTest::newRow("one day, that day") << day(7) << day(7) << at(7, 12, 0) << true;
        QTest::newRow("one day, the next") << day(7) << day(7) << at(8, 0, 0) << false;
        QTest::newRow("one day, the one before") << day(7) << day(7) << at(6, 23, 59) << false;
        QTest::newRow("from only, later") << day(7) << QDate() << at(20, 9, 0) << true;
        QTest::newRow("until only, that day") << QDate() << day(7) << at(7, 23, 59) << true;
        // With a range set, a sale with no date is left out; only all time keeps it.
        QTest::newRow("no date, a range") << day(1) << day(14) << QDateTime() << false;
        QTest::newRow("no date, all time") << QDate() << QDate() << QDateTime() << true;
    }
    void rangeBounds()
    {
        QFETCH(QDate, from);
        QFETCH(QDate, to);
        QFETCH(QDateTime, soldAt);
        QFETCH(bool, listed);
        TestEnv env;
        CounterShop shop;
        // A sale without a date is first recorded at a fixed moment inside the range and has its
        // date removed afterwards, because recording always stamps the clock's time.
        env.clock().set(soldAt.isValid() ? soldAt : QDateTime(day(3), QTime(10, 0), Qt::LocalTime));
        const QString sale = shop.sell({shop.fx.saleLine(shop.batchA, shop.piece, 2, 3)}, shop.ama, 6);
        if (!soldAt.isValid()) {
            // Clearing the sale date and every purchase date together keeps the sales, customers
            // and purchases checks below on the same footing.
            db().execute("UPDATE sales SET sale_date = NULL WHERE id = ?", {sale});
            db().execute("UPDATE purchases SET purchase_date = NULL");
        } else {
            // The purchases get the sale's moment too, so the purchases report answers to the same
            // bound as the sales report.
            db().execute("UPDATE purchases SET purchase_date = ?", {toTimestamp(soldAt)});
        }
        fixture::addSupplier("b1", "Fixture Supplier", 0, "fixture-supplier");
        DateRange range;
        if (from.isValid())
            range.rangeFrom = from;
        if (to.isValid())
            range.rangeTo = to;

        // One line is sold, so the sales report lists exactly one row when the moment is in range
        // and none otherwise.
        QCOMPARE(salesreport::query(db(), keyFor(range)).size(), listed ? 1 : 0);
        const Rows customers = queryParties(db(), keyFor(range), customers::kind());
        // The customer row exists even when nothing is in range; only its in-range sale count
        // drops to zero.
        QCOMPARE(findRow(customers, "id", shop.ama)->integer("sale_count"), listed ? 1 : 0);
        // The purchases that made the shop's batches carry the same date.
        QCOMPARE(purchases::query(db(), keyFor(range)).size(), listed ? 3 : 0);
    }

    void rangeConditionBindsDays()
    {
        // The upper bound is exclusive and falls on the day after the last picked day. For 1 to 14
        // December the arguments are 2026-12-01 and 2026-12-15, so 14 Dec 23:30 is counted and 15
        // Dec 00:00 is not.
        const DateRange::Condition condition = DateRange::between(day(1), day(14)).sqlWhere("s.sale_date");
        QCOMPARE(condition.sql, QStringLiteral("s.sale_date >= ? AND s.sale_date < ?"));
        QCOMPARE(condition.args, (QVariantList{"2026-12-01", "2026-12-15"}));
        // All time adds no condition at all, so undated rows are not filtered out.
        QVERIFY(DateRange::allTime().sqlWhere("s.sale_date").isEmpty());
    }

    void salesLinesAndSummary()
    {
        TestEnv env;
        CounterShop shop;
        // One box of 12 pieces at 120 from a batch that cost 2 per piece.
        shop.sell({shop.fx.saleLine(shop.batchA, shop.box, 1, 120)}, std::nullopt, 120);
        // Moving the clock on a minute gives the second sale a later time, which fixes the
        // newest-first order checked below.
        env.clock().advanceSecs(60);
        // Three lines, 150 in all, 100 paid.
        shop.sell({shop.fx.saleLine(shop.batchA, shop.piece, 10, 5), shop.fx.saleLine(shop.batchB, shop.piece, 10, 5),
                   shop.fx.saleLine(shop.oilBatch, shop.bottle, 5, 10)},
                  shop.kofi, 100);
        // Four rows come back, one per sale line: one line from the walk-in sale and three from
        // Kofi's sale.
        const Rows lines = salesreport::query(db(), keyFor());
        QCOMPARE(lines.size(), 4);
        // Newest sale first, then by product name.
        QCOMPARE(lines[0].text("product_name"), QStringLiteral("Palm Oil"));
        QCOMPARE(lines[0].text("customer_name"), QStringLiteral("Kofi"));

        // The box line is last because its sale is older. Its cost is 12 pieces at 2, which is 24,
        // so the profit is 120 - 24 = 96 and the margin is 96 / 120 = 80%.
        const Row& box = lines[3];
        QCOMPARE(qtyText(box), QStringLiteral("1.0 box"));
        QCOMPARE(salesreport::marginText(box), QStringLiteral("80.0%"));
        QCOMPARE(salesreport::cells(box),
                 (QStringList{"Rice", "B0000001", "box", "1.00", "Le 120.00", "Le 24.00", "Le 24.00", "Le 120.00",
                              "Le 96.00", "Le 120.00", "Le 0.00", "Walk-in", "05 Mar 2024"}));

        // Revenue is 120 + 150 = 270. Paid is 120 + 100 = 220 and owed is 0 + 50 = 50, each sale's
        // payment counted once rather than once per line.
        const salesreport::Summary all = salesreport::summarize(lines);
        QCOMPARE(all.revenue, 270.0);
        QCOMPARE(all.cost, 24.0 + 20 + 25 + 45);
        QCOMPARE(all.paid, 220.0);
        QCOMPARE(all.owed, 50.0);

        // A search that keeps two lines of the three-line sale still counts
        // that sale once.
        const Rows rice = searchRows(lines, "RICE", salesreport::kSearchFields);
        QCOMPARE(rice.size(), 3);
        // The three Kofi lines belong to one sale, so paid and owed come out as that sale's 100
        // and 50, not three times as much.
        const salesreport::Summary some = salesreport::summarize(searchRows(lines, "kofi", salesreport::kSearchFields));
        QCOMPARE(some.paid, 100.0);
        QCOMPARE(some.owed, 50.0);
        QCOMPARE(searchRows(lines, "walk", salesreport::kSearchFields).size(), 1);
        // The search text is not trimmed: " oil" matches inside "Palm Oil", while " rice" finds no
        // space before "Rice" and matches nothing.
        QCOMPARE(searchRows(lines, " oil", salesreport::kSearchFields).size(), 1);
        QCOMPARE(searchRows(lines, " rice", salesreport::kSearchFields).size(), 0);
        QCOMPARE(salesreport::subtitle(DateRange::allTime(), rice.size()),
                 QStringLiteral("Sales · All time · 3 lines"));

        // Lines are grouped by product. Rice earns 120 + 50 + 50 = 220 and costs 24 + 20 + 25 =
        // 69, a profit of 151. Palm Oil follows with the smaller total.
        const QList<TopFiveItem> top = salesreport::topFive(lines);
        QCOMPARE(top.size(), 2);
        QCOMPARE(top[0], (TopFiveItem{"Rice", {}, "Le 220.00", QStringLiteral("Profit: Le 151.00"), std::nullopt}));
        QCOMPARE(top[1].title, QStringLiteral("Palm Oil"));
    }

    void voidedSalesAndRemovedLinesAreNotListed()
    {
        TestEnv env;
        CounterShop shop;
        const QString voided = shop.sell({shop.fx.saleLine(shop.batchA, shop.piece, 1, 3)});
        // voidSale returns something that tests true on success; the voided sale must then
        // disappear from the report.
        QVERIFY(bool(SaleRepository::instance().voidSale(voided)));
        const QString kept = shop.sell(
            {shop.fx.saleLine(shop.batchA, shop.piece, 1, 3), shop.fx.saleLine(shop.batchB, shop.piece, 1, 3)});
        // Only the batchB line of the kept sale is marked deleted, leaving exactly one live line,
        // the batchA one.
        db().execute("UPDATE sale_items SET is_deleted = 1 WHERE sale_id = ? AND batch_id = ?", {kept, shop.batchB});
        // A deleted customer's, product's or batch's line still shows.
        db().execute("UPDATE products SET is_deleted = 1");
        // The products are all marked deleted, and the line still shows, so the report does not
        // filter on product deletion.
        const Rows lines = salesreport::query(db(), keyFor());
        QCOMPARE(lines.size(), 1);
        QCOMPARE(lines[0].text("batch_number"), QStringLiteral("B0000001"));

        // Inventory counts only live sales: B0000001 shows the one kept piece, while B0000002
        // shows nothing because its only line was removed.
        const Rows batches = inventory::query(db(), keyFor());
        QCOMPARE(findRow(batches, "batch_number", "B0000001")->real("sold_qty"), 1.0);
        QCOMPARE(findRow(batches, "batch_number", "B0000002")->real("sold_qty"), 0.0);
    }

    // Sold 100, paid 40 at the counter and 30 later: paid 70, owes 30. The
    // payment at the counter is a payment row and counts once.
    void customerBalanceByTheBalanceRule()
    {
        TestEnv env;
        CounterShop shop;
        // 50 pieces at 2 make a sale of 100, with 40 paid at the counter.
        shop.sell({shop.fx.saleLine(shop.batchA, shop.piece, 50, 2)}, shop.ama, 40);
        fixture::addCustomerPayment({.party = shop.ama, .amount = 30});

        const Rows rows = queryParties(db(), keyFor(), customers::kind());
        const Row* ama = findRow(rows, "id", shop.ama);
        QVERIFY(ama);
        // Both total_paid and total_payments are 70 (40 + 30), which shows the counter payment is
        // stored as a payment row and counted only once.
        QCOMPARE(ama->real("total_sales"), 100.0);
        QCOMPARE(ama->real("total_paid"), 70.0);
        QCOMPARE(ama->real("total_payments"), 70.0);
        QCOMPARE(ama->real("balance_owed"), 30.0);
        // Rows come largest in-range sales total first, so Ama, with the only sales, leads.
        QCOMPARE(rows[0].text("id"), shop.ama); // largest in-range total first
        // The top five shows an owed line only when something is owed, which is why Kofi's entry
        // below has none.
        QCOMPARE(partyTopFive(rows, customers::kind())[0].owed, std::optional<QString>("Owes: Le 30.00"));
        const Row* kofi = findRow(rows, "id", shop.kofi);
        // A customer with no sales still gets a row, with zero sums, a zero count and dashes where
        // there is nothing to show.
        QCOMPARE(partyCells(*kofi, customers::kind()),
                 (QStringList{"Kofi", "—", "01 Mar 2024", "Le 0.00", "0", "Le 0.00", "Le 0.00", "—"}));
        QCOMPARE(partyTopFive(rows, customers::kind())[1].owed, std::nullopt);
    }

    // Sales of 100 and 50, paid 40 and 0 at the counter, payments of 30
    // later: owes 80 whatever the range.
    void customerBalanceIgnoresTheRange()
    {
        TestEnv env;
        CounterShop shop;
        // The first sale, 50 pieces at 2 = 100 with 40 paid, is recorded at the fixture clock's
        // starting time.
        shop.sell({shop.fx.saleLine(shop.batchA, shop.piece, 50, 2)}, shop.kofi, 40);
        // Moving the clock into April puts the second sale, 25 at 2 = 50 paid 0, in a different
        // month from the first.
        env.clock().set(QDateTime(QDate(2024, 4, 2), QTime(9, 0), Qt::LocalTime));
        shop.sell({shop.fx.saleLine(shop.batchA, shop.piece, 25, 2)}, shop.kofi, 0);
        fixture::addCustomerPayment({.party = shop.kofi, .amount = 30});

        const Row all = *findRow(queryParties(db(), keyFor(), customers::kind()), "id", shop.kofi);
        // The balance owed is (100 + 50) - (40 + 30) = 80.
        QCOMPARE(all.real("balance_owed"), 80.0);
        QCOMPARE(all.integer("sale_count"), 2);
        QCOMPARE(all.text("last_sale").left(10), QStringLiteral("2024-04-02"));

        const DateRange april = DateRange::between(QDate(2024, 4, 1), QDate(2024, 4, 30));
        const Row inApril = *findRow(queryParties(db(), keyFor(april), customers::kind()), "id", shop.kofi);
        // In April only the second sale is in range: 50 sold, nothing paid with it. The balance is
        // still 80 because it is taken over all time.
        QCOMPARE(inApril.real("total_sales"), 50.0);
        QCOMPARE(inApril.real("total_paid"), 0.0);
        QCOMPARE(inApril.real("balance_owed"), 80.0);
        QCOMPARE(partySubtitle(april, customers::kind()), QStringLiteral("Customers · 01 Apr 2024 \u2013 30 Apr 2024"));

        const DateRange may = DateRange::between(QDate(2024, 5, 1), QDate(2024, 5, 31));
        const Row inMay = *findRow(queryParties(db(), keyFor(may), customers::kind()), "id", shop.kofi);
        // In May there are no sales: the in-range sums and count are zero and last_sale is empty,
        // yet the balance owed remains 80.
        QCOMPARE(inMay.real("total_sales"), 0.0);
        QCOMPARE(inMay.integer("sale_count"), 0);
        QCOMPARE(inMay.text("last_sale"), QString());
        QCOMPARE(inMay.real("balance_owed"), 80.0);
    }

    // Purchases of 500 and 200, paid 100 and 0 with them, 150 paid later:
    // the business owes 450 whatever the range.
    void supplierBalanceByLineTotalsAndPayments()
    {
        TestEnv env;
        ShopFixture shop;
        const QString supplier = fixture::addSupplier("b1", "Kola Traders");
        // Each item is given as a pair of numbers, and both rows make line totals of 500 and 200,
        // with 100 and 0 paid at purchase.
        fixture::buyFrom("b1", supplier, {{5, 100}}, 100, "2024-03-01T10:00:00.000");
        fixture::buyFrom("b1", supplier, {{2, 100}}, 0, "2024-03-20T10:00:00.000");
        fixture::addSupplierPayment({.party = supplier, .amount = 150});

        const Row all = *findRow(queryParties(db(), keyFor(), suppliers::kind()), "id", supplier);
        QCOMPARE(all.real("total_purchases"), 700.0);
        QCOMPARE(all.integer("purchase_count"), 2);
        // Payments are 100 paid at purchase plus 150 paid later, 250 in all, so the business owes
        // 700 - 250 = 450.
        QCOMPARE(all.real("total_payments"), 250.0);
        QCOMPARE(all.real("balance_owed"), 450.0);

        // Only the purchase of 20 March is in this range, so in-range purchases are 200 while the
        // balance stays 450.
        const DateRange late = DateRange::between(QDate(2024, 3, 15), QDate(2024, 3, 31));
        const Rows rows = queryParties(db(), keyFor(late), suppliers::kind());
        const Row inRange = *findRow(rows, "id", supplier);
        QCOMPARE(inRange.real("total_purchases"), 200.0);
        QCOMPARE(inRange.real("balance_owed"), 450.0);
        QCOMPARE(partyCells(inRange, suppliers::kind()),
                 (QStringList{"Kola Traders", "—", "05 Mar 2024", "Le 200.00", "1", "Le 250.00", "Le 450.00",
                              "20 Mar 2024"}));
        // A supplier's top-five entry shows its in-range total, the purchase count with a singular
        // noun for one, and an owed line that reads "Owe", where a customer's reads "Owes".
        QCOMPARE(partyTopFive(rows, suppliers::kind())[0],
                 (TopFiveItem{
                     "Kola Traders", {}, "Le 200.00", QStringLiteral("1 purchase"), QStringLiteral("Owe: Le 450.00")}));
    }

    // A purchase of three lines, 100 paid of 150: Paid 100 and Owed 50 once,
    // and the top five's owed line takes each line's share of the 50.
    void purchasesCountEachPurchaseOnce()
    {
        TestEnv env;
        const QString supplier = fixture::addSupplier("b1", "Kola Traders");
        // The three lines total 50 + 50 + 50 = 150, of which 100 is paid.
        const QString id = fixture::buyFrom("b1", supplier, {{1, 50}, {2, 25}, {5, 10}}, 100);
        const Rows lines = purchases::query(db(), keyFor());
        QCOMPARE(lines.size(), 3);
        // Every line carries the id of the one purchase, which is how the summary counts that
        // purchase's paid amount only once.
        for (const Row& line : lines)
            QCOMPARE(line.text("purchase_id"), id);
        const purchases::Totals totals = purchases::summarize(lines);
        QCOMPARE(totals.total, 150.0);
        QCOMPARE(totals.paid, 100.0);
        QCOMPARE(totals.owed, 50.0);
        // Each line takes a share of the amount owed in proportion to its total: 50 of 150 gives a
        // third of the 50 owed.
        QCOMPARE(purchases::owedShare(lines[0]), 50.0 / 150 * 50);

        const QList<TopFiveItem> top = purchases::topFive(lines);
        QCOMPARE(top.size(), 1);
        QCOMPARE(top[0].figure, QStringLiteral("Le 150.00"));
        QCOMPARE(top[0].owed, std::optional<QString>("Owe: Le 50.00"));
        // The last four cells are paid, owed, supplier and date, shown for the purchase as a
        // whole.
        QCOMPARE(purchases::cells(lines[0]).mid(8),
                 (QStringList{"Le 100.00", "Le 50.00", "Kola Traders", "01 Mar 2024"}));

        // Paid in full: no owed line.
        db().execute("UPDATE purchases SET amount_paid = total_amount");
        db().execute("UPDATE supplier_payments SET amount = 150");
        QCOMPARE(purchases::topFive(purchases::query(db(), keyFor()))[0].owed, std::nullopt);
    }

    // Sold quantities are what live sales took; a write-off is not a sale.
    void inventorySoldQuantity()
    {
        TestEnv env;
        CounterShop shop;
        // One box of 12 pieces is taken from batchA, which starts with 100 pieces.
        shop.sell({shop.fx.saleLine(shop.batchA, shop.box, 1, 30)});
        // Setting the stock to zero takes batchB's 24 pieces away without any sale.
        ShopFixture::setBatchStock(shop.batchB, 0); // written off
        const Rows batches = inventory::query(db(), keyFor());
        // batchA comes first because it has sales. Of the two with no sales, the emptier batchB
        // comes before the oil batch.
        QCOMPARE(batches.size(), 3);
        QCOMPARE(batches[0].text("batch_number"), QStringLiteral("B0000001"));
        QCOMPARE(batches[0].real("sold_qty"), 12.0);
        QCOMPARE(batches[0].real("in_stock"), 88.0);
        QVERIFY(!batches[0].text("last_sold").isEmpty());
        QVERIFY(!batches[0].text("last_purchased").isEmpty());
        // Nothing sold: the emptier batch first.
        QCOMPARE(batches[1].text("batch_number"), QStringLiteral("B0000002"));
        QCOMPARE(batches[1].real("sold_qty"), 0.0);
        QCOMPARE(inventory::stockState(batches[1]), inventory::StockState::Out);
        QCOMPARE(inventory::stockState(batches[2]), inventory::StockState::Low);
        // What left it other than by sale shows, so that the card, the PDF and
        // the workbook add up: initial = in stock + sold + adjusted.
        QCOMPARE(inventory::cells(batches[1]).mid(2, 4), (QStringList{"0.00", "24.00", "0.00", "24.00"}));
        QCOMPARE(inventory::soldLine(batches[1]), QStringLiteral("0% sold  ·  0.0 of 24.0 piece  ·  written off 24.0"));
        QCOMPARE(inventory::cells(batches[0])[5], QStringLiteral("0.00"));
        // After the sale, batchA should hold 100 - 12 = 88 pieces. Setting it to 90 gives an
        // adjustment of -2, so 100 = 90 + 12 - 2, which the sold line reads as "counted up 2.0".
        ShopFixture::setBatchStock(shop.batchA, 90); // a count found 2 more than the sale left
        const Rows counted = inventory::query(db(), keyFor());
        QCOMPARE(inventory::adjustedQty(counted[0]), -2.0);
        QCOMPARE(inventory::soldLine(counted[0]),
                 QStringLiteral("12% sold  ·  12.0 of 100.0 piece  ·  counted up 2.0"));
        // With no sale on record, the last-sold cell reads "Not sold".
        QCOMPARE(inventory::cells(batches[1]).last(), QStringLiteral("Not sold"));

        const inventory::Summary summary = inventory::summarize(batches);
        // Two batches count as low stock: the empty batchB and the oil batch, which is under the
        // threshold tested further down.
        QCOMPARE(summary.lowStock, 2);
        QCOMPARE(inventory::summaryText(summary), QStringLiteral("3 batches  ·  Stock Value: Le 248.00"));
        QCOMPARE(inventory::lowStockOnly(batches, true).size(), 2);
        QCOMPARE(inventory::soldLine(batches[0]), QStringLiteral("12% sold  ·  12.0 of 100.0 piece"));
        QCOMPARE(inventory::topFive(batches)[0],
                 (TopFiveItem{"Rice", "Batch: B0000001", "12.0 piece sold", QStringLiteral("In stock: 88.0"),
                              std::nullopt}));
        // The range plays no part.
        QCOMPARE(inventory::query(db(), keyFor(DateRange::between(day(1), day(2)))).size(), 3);
    }

    // Every export row has one cell per column, under the report's title
    // and subtitle.
    void exportsMatchTheirColumns()
    {
        TestEnv env;
        CounterShop shop;
        shop.sell({shop.fx.saleLine(shop.batchA, shop.piece, 2, 3)}, shop.ama, 6);
        fixture::addSupplier("b1", "Fixture Supplier", 0, "fixture-supplier");
        const DateRange range = DateRange::allTime();
        const QList<ReportExport> exports{
            salesreport::exportOf(salesreport::query(db(), keyFor()), range),
            purchases::exportOf(purchases::query(db(), keyFor()), range),
            partyExport(queryParties(db(), keyFor(), customers::kind()), range, customers::kind()),
            partyExport(queryParties(db(), keyFor(), suppliers::kind()), range, suppliers::kind()),
            inventory::exportOf(inventory::query(db(), keyFor())),
        };
        // Each export has a fixed column count, in the same order as the exports listed above, and
        // every row must have exactly that many cells.
        const QList<int> widths{13, 12, 8, 8, 11};
        const QStringList titles{"Sales Report", "Purchases Report", "Customers Report", "Suppliers Report",
                                 "Inventory Report"};
        for (int i = 0; i < exports.size(); ++i) {
            QCOMPARE(exports[i].title, titles[i]);
            QCOMPARE(exports[i].columns.size(), widths[i]);
            // allRows must not be empty even though some reports have only one data row.
            const QList<QStringList> rows = exports[i].allRows();
            QVERIFY(!rows.isEmpty());
            for (const QStringList& row : rows)
                QCOMPARE(row.size(), widths[i]);
        }
        QCOMPARE(exports[0].subtitle, QStringLiteral("Sales · All time · 1 line"));
        QCOMPARE(exports[2].subtitle, QStringLiteral("Customers · All time"));
        QCOMPARE(exports[4].subtitle, QStringLiteral("Inventory · 3 batches"));
        // The sales export highlights one column, and the suppliers export labels its seventh
        // column "Balance Owed".
        QVERIFY(exports[0].columns[10].columnHighlight);
        QCOMPARE(exports[3].columns[6].columnLabel, QStringLiteral("Balance Owed"));
    }

    // A report reads a day's stored times as that day, and a day the clock
    // changes time by time, as each time reads alone.
    void storedTimesReadAsTheirDays_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QStringList>("stored");
        // The list covers times before and after midnight on a day the clock changes, a date with
        // no time, an impossible day and a time with a zone mark.
        const QStringList days{
            "2024-03-10T10:00:00.000", "2024-03-10T23:45:00.000", "2024-03-10T23:15:00.000", "2024-03-11T00:15:00.000",
            "2024-03-11T09:00:00.000", "2024-11-03T00:30:00.000", "2024-11-03T01:30:00.000", "2024-03-10",
            "2024-02-30T10:00:00.000", "2024-03-10T10:00:00Z"};
        // Forward at 23:30 into the next day, back at 01:00.
        QTest::newRow("clock forward before midnight") << QByteArray("XST0XDT,M3.2.0/23:30,M11.1.0/1") << days;
        QTest::newRow("clock forward at midnight") << QByteArray("YST3YDT,M3.2.0/0,M11.1.0/0") << days;
        QTest::newRow("no change") << QByteArray("UTC0") << days;
    }
    void storedTimesReadAsTheirDays()
    {
        QFETCH(QByteArray, zone);
        QFETCH(QStringList, stored);
        // Sets TZ and calls tzset for the duration of the test. On leaving, it puts back the
        // earlier value, or removes TZ if none was set, and calls tzset again so the process's
        // local time follows.
        struct Zone {
            std::optional<QByteArray> before;
            explicit Zone(const QByteArray& zone)
            {
                if (qEnvironmentVariableIsSet("TZ"))
                    before = qgetenv("TZ");
                qputenv("TZ", zone);
                tzset();
            }
            ~Zone()
            {
                if (before)
                    qputenv("TZ", *before);
                else
                    qunsetenv("TZ");
                tzset();
            }
        } inZone(zone);
        for (const QString& text : stored)
            QCOMPARE(dateText(text), formatDate(parseDate(text)));
        // A plain midday time always reads as its own written day.
        QCOMPARE(dateText(QStringLiteral("2024-03-09T12:00:00.000")), QStringLiteral("09 Mar 2024"));
    }

    void inventoryStockStates_data()
    {
        QTest::addColumn<double>("stock");
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("low");
        // Zero stock is Out and still counts as low; anything under 10 is Low; exactly 10 is In
        // and not low.
        QTest::newRow("empty") << 0.0 << int(inventory::StockState::Out) << true;
        QTest::newRow("9.5") << 9.5 << int(inventory::StockState::Low) << true;
        QTest::newRow("exactly 10") << 10.0 << int(inventory::StockState::In) << false;
    }
    void inventoryStockStates()
    {
        QFETCH(double, stock);
        QFETCH(int, state);
        QFETCH(bool, low);
        // A row holding only in_stock is enough for the stock state and the low-stock test.
        const Row batch{{"in_stock", stock}};
        QCOMPARE(int(inventory::stockState(batch)), state);
        QCOMPARE(inventory::isLowStock(batch), low);
    }

    // The summary's stock value is the listed values' exact sum rounded
    // once: the same in whatever order the batches come (summed in turn,
    // 0.1 + 0.2 + 0.3 would give 0.6000000000000001).
    void inventoryStockValueInAnyOrder()
    {
        const auto batch = [](double value) { return Row{{"stock_value", value}, {"in_stock", 20.0}}; };
        // A value of 1e-17 is far below what rounding keeps, so the exact sum rounds to 0.6 in
        // either order.
        const Rows rows{batch(0.1), batch(0.2), batch(0.3), batch(1e-17)};
        Rows reversed = rows;
        std::reverse(reversed.begin(), reversed.end());
        QVERIFY(inventory::summarize(rows).stockValue == 0.6);
        QVERIFY(inventory::summarize(reversed).stockValue == 0.6);
        // An empty list gives a stock value of zero.
        QCOMPARE(inventory::summarize({}).stockValue, 0.0);
    }

    // A member is read when first watched and kept; it is read again when
    // next watched after the change counter rose, or after a failure.
    void membersReadOnceAndAgainWhenStale()
    {
        TestEnv env;
        CounterShop shop;
        // Reads that complete at once, so each watch gives its rows.
        setReportReader([](ReportRead read) -> QCoro::Task<Rows> { co_return read(LocalDb::instance().db()); });
        ReportMember& member = salesreport::family()(keyFor());
        // The first watch reads; readCount counts the reads the member has run.
        QVERIFY(member.watch().hasData());
        QCOMPARE(member.readCount(), 1);
        const auto found = [&member](const QString& search) {
            // The search index is built over the member's current rows, so after a reread it
            // searches the new rows.
            return member.searchIndex(salesreport::kSearchFields).find(member.state().value(), search).size();
        };
        QCOMPARE(found("rice"), 0);
        // Recording a sale raises the change counter, which marks the member stale without reading
        // again.
        shop.sell({shop.fx.saleLine(shop.batchA, shop.piece, 1, 3)});
        // Recording raised the counter: the next watch reads again, and the
        // search goes over the rows read then.
        QVERIFY(member.isStale());
        QCOMPARE(member.watch().value().size(), 1);
        QCOMPARE(member.readCount(), 2);
        QCOMPARE(found("rice"), 1);
        QCOMPARE(found("RI"), 1);
        QCOMPARE(found("oil"), 0);
        // A watch on a member that is not stale reuses the kept rows, so the read count stays at
        // 2.
        member.watch();
        QCOMPARE(member.readCount(), 2);
        // The same key is the same member; another range is another.
        QCOMPARE(&salesreport::family()(keyFor()), &member);
        QVERIFY(&salesreport::family()(keyFor(DateRange::between(day(1), day(2)))) != &member);

        // Only the customers and suppliers reports follow listRefreshProvider.
        ReportMember& customers = customers::family()(keyFor());
        customers.watch();
        member.watch();
        // A list refresh marks the customers member stale but leaves the sales member fresh.
        listRefreshProvider().notify();
        QVERIFY(customers.isStale());
        QVERIFY(!member.isStale());
        // The default reader is restored here as well, so nothing after this point reads through
        // the synchronous reader.
        setReportReader({});
    }

    // The default reader runs the query on a worker's own connection: the
    // rows arrive later, with what the UI thread had committed.
    void defaultReadsRunInTheBackground()
    {
        TestEnv env;
        CounterShop shop;
        shop.sell({shop.fx.saleLine(shop.batchA, shop.piece, 1, 3)});
        ReportMember& member = salesreport::family()(keyFor());
        // With the default reader, the first watch returns a loading state, and QTRY_VERIFY waits
        // on the event loop until the rows arrive.
        QVERIFY(member.watch().isLoading());
        QTRY_VERIFY(member.state().hasData());
        // The worker sees the sale committed before the watch, so it returns one row.
        QCOMPARE(member.state().value().size(), 1);
    }

    void failedMembersAreReadAgain()
    {
        TestEnv env;
        int reads = 0;
        // The first read throws and the next one returns a single row, so the member fails once
        // and then recovers.
        setReportReader([&reads](ReportRead) -> QCoro::Task<Rows> {
            if (++reads == 1)
                throw std::runtime_error("disk gone");
            co_return Rows{Row{{"product_name", "Rice"}}};
        });
        ReportMember& member = inventory::family()(keyFor());
        // The exception's message becomes the state's error text.
        QCOMPARE(member.watch().errorText(), QStringLiteral("disk gone"));
        // A failed member counts as needing a read, so the next watch reads again and this time
        // gets the row.
        QCOMPARE(member.watch().value().size(), 1);
        QCOMPARE(reads, 2);
        setReportReader({});
    }

    // A read that suspends reports its rows when they arrive; a newer read
    // of the same member drops the older one's result.
    void suspendedReadsNotifyAndNewerWins()
    {
        TestEnv env;
        QList<std::shared_ptr<Notifier>> gates;
        int n = 0;
        // Each read numbers itself and waits on its own notifier. The test opens the gates in an
        // order of its choosing, so results can arrive out of order.
        setReportReader([&](ReportRead) -> QCoro::Task<Rows> {
            const int mine = ++n;
            auto gate = std::make_shared<Notifier>();
            gates.append(gate);
            co_await qCoro(gate.get(), &Notifier::changed);
            co_return Rows{Row{{"read", mine}}};
        });
        ReportMember& member = salesreport::family()(keyFor());
        // The read is suspended, so the watch returns loading and the member reports that a read
        // is under way.
        QVERIFY(member.watch().isLoading());
        QVERIFY(member.isReading());
        // A change notification makes the member stale, and the next watch starts a second read
        // while the first is still waiting.
        dbChangeProvider().notify();
        QVERIFY(member.watch().isLoading());
        QCOMPARE(gates.size(), 2);
        QSignalSpy changed(&member, &Notifier::changed);
        // Opening the second gate first lets the newer read finish, and the member signals changed
        // once with that read's rows.
        QTimer::singleShot(0, gates[1].get(), &Notifier::notifyChanged);
        QTRY_COMPARE(changed.size(), 1);
        QCOMPARE(member.state().value()[0].integer("read"), 2);
        // The older read finishes later, and its result is dropped: no further changed signal, and
        // the rows still come from read 2.
        QTimer::singleShot(0, gates[0].get(), &Notifier::notifyChanged);
        QTest::qWait(20);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(member.state().value()[0].integer("read"), 2);
        setReportReader({});
    }
};

// QTEST_MAIN supplies the application object and event loop that the QTRY checks, timers and
// coroutines above depend on.
QTEST_MAIN(TestReportLogic)
#include "tst_report_logic.moc"
