// The kept sale sums against the lines they sum, after every kind of write
// (a sale recorded, edited, voided, pulled from another machine, a payment
// on account, a stock count or write-off, a replaced row, a reset, a file
// written before the sums), and the figures read from them against the same
// figures from the lines: the sales report's summary and top five of all
// time, this month's sales, what customers owe, the inventory report's rows,
// the stock's value and what is owed to suppliers.

#include "core/database/local_db.h"
#include "core/database/sale_sums.h"
#include "core/platform/app_services.h"
#include "core/platform/clock.h"
#include "core/repositories/purchase_repository.h"
#include "core/repositories/sale_repository.h"
#include "core/services/balances.h"
#include "core/services/reset_service.h"
#include "core/session/user_session.h"
#include "core/sync/pull_store.h"
#include "core/utils/formatters.h"
#include "screens/customers/customers_logic.h"
#include "screens/reports/screens/inventory_report_logic.h"
#include "screens/reports/screens/sales_report_figures_logic.h"
#include "screens/reports/screens/sales_report_logic.h"
#include "screens/stock/stock_adjustment_logic.h"
#include "support/rows.h"
#include "support/session_fixture.h"
#include "support/shop_fixture.h"
#include "support/task_wait.h"
#include "support/test_env.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

#include <functional>

using namespace twl;
using namespace twl::reports;

namespace {

// The one business that every fixture row, sale, pulled record and query in these tests belongs
// to, so each check reads only what the test itself wrote.
const QString kBusiness = QStringLiteral("b1");

// Every check reads through the shared database's connection, so a reopen by the test environment
// is seen by all later calls without handing a handle around.
SqlDb& db()
{
    return LocalDb::instance().db();
}

// Rice by the piece and the bag of 10 from two batches, flour by the kg;
// the customers Ama and Kofi.
struct Shop {
    // The fixture is built first, as the first member, so the product, unit, batch and customer
    // ids below can be taken from it in the constructor.
    ShopFixture fx{kBusiness};
    QString rice, piece, bag, flour, kg, riceA, riceB, flourA, ama, kofi;

    // Signing in comes last, after the stock and customers exist, so the repositories' later
    // writes run under this business.
    Shop()
    {
        rice = fx.addProduct("Rice", "piece", 3, "rice");
        piece = fx.baseUnitOf(rice);
        bag = fx.addUnit(rice, "bag", 10, 25, "bag");
        flour = fx.addProduct("Flour", "kg", 8, "flour");
        kg = fx.baseUnitOf(flour);
        riceA = fx.addBatch(rice, 500, 2, "R-A", "rice-a");
        riceB = fx.addBatch(rice, 500, 2.2, "R-B", "rice-b");
        flourA = fx.addBatch(flour, 500, 5, "F-A", "flour-a");
        ama = fx.addCustomer("Ama", "ama");
        kofi = fx.addCustomer("Kofi", "kofi");
        signInForTest(kBusiness);
    }

    // An admin session for the stock adjustment calls, which take the acting user as an argument.
    static UserSession admin()
    {
        UserSession session;
        session.id = QStringLiteral("u1");
        session.username = QStringLiteral("admin");
        session.role = QStringLiteral("Admin");
        session.businessId = kBusiness;
        return session;
    }

    // Records a sale under user u1 with cash; a failed sale stops the whole run with qFatal, since
    // every later check would compare sums built on a missing sale.
    QString sell(const QList<SaleLineItem>& lines, double paid, const std::optional<QString>& to) const
    {
        const Result<QString> sale =
            SaleRepository::instance().createSale(kBusiness, to, lines, "Cash", std::nullopt, paid, "u1");
        if (!sale)
            qFatal("sell: %s", qPrintable(sale.errorText()));
        return sale.value();
    }

    // Three sales: Ama partly paid, Kofi unpaid, a walk-in paid.
    QStringList sellDay() const
    {
        // At face value the first sale's lines come to 2 × 25 + 3 × 8 = 74 with 40 paid, the
        // second's to 7 × 3 = 21 with nothing paid, and the walk-in's to 4 × 3 + 8.5 = 20.5 with
        // 20.5 paid. The returned ids keep this order, which the steps rely on as sales[0],
        // sales[1] and sales[2].
        return {sell({fx.saleLine(riceA, bag, 2, 25), fx.saleLine(flourA, kg, 3, 8)}, 40, ama),
                sell({fx.saleLine(riceB, piece, 7, 3)}, 0, kofi),
                sell({fx.saleLine(riceA, piece, 4, 3), fx.saleLine(flourA, kg, 1, 8.5)}, 20.5, std::nullopt)};
    }

    // Pays through the customers screen's own logic, with the amount passed as text the way the
    // screen would pass it; a refusal stops the run.
    void pay(const QString& customer, double amount) const
    {
        const Result<Row> paid =
            customers::recordPayment(ShopFixture::row("customers", customer), QString::number(amount), "Cash", {});
        if (!paid)
            qFatal("pay: %s", qPrintable(paid.errorText()));
    }
};

// Figures are compared as formatted money, so two sums that differ only below what the format
// shows count as equal.
QString money(double amount)
{
    return formatMoney(amount);
}

// What the customers owe, customer by customer, and the walk-in sales'
// unpaid part, from the lines' own tables.
double receivablesFromLines()
{
    // A customer with credit gives a negative balance here and so lowers the total, while the
    // walk-in part below only adds sales with something unpaid; the caller clamps the result at
    // zero.
    double owed = 0;
    for (const Row& customer : ShopFixture::rows("SELECT id FROM customers WHERE business_id = ?", {kBusiness}))
        owed += computeCustomerBalance(customer.text("id"));
    owed += db().scalar("SELECT TOTAL(total_amount - COALESCE(amount_paid, 0)) FROM sales WHERE business_id = ? "
                        "AND is_deleted = 0 AND COALESCE(customer_id, '') = '' "
                        "AND total_amount - COALESCE(amount_paid, 0) > 0",
                        {kBusiness})
                 .toDouble();
    return owed;
}

// The kept sums equal the lines' own, and every figure read from them
// equals the same figure from the lines, to the cent.
void checkAgainstLines()
{
    // Each difference between kept and recomputed sums comes back as a line of text, so a failure
    // prints every mismatch at once.
    const QStringList differences = SaleSums::differences(db());
    QVERIFY2(differences.isEmpty(), qPrintable(differences.join('\n')));
    QVERIFY(SaleSums::present(db()));

    const ReportKey key{kBusiness, DateRange::allTime()};
    const Rows lines = salesreport::query(db(), key);
    const salesreport::Summary want = salesreport::summarize(lines);
    // The figures come two ways: read from the kept sums, and counted over the lines in one pass.
    // Both must agree with the summary made from the listed lines, including the line count in the
    // first row and the top five.
    const std::optional<Rows> kept = salesreport::figuresFromSums(db(), kBusiness);
    // An empty optional here would mean the sums are not trusted, as after a pause, so it fails
    // the check.
    QVERIFY(kept);
    const Rows passed = salesreport::figuresInOnePass(db(), key, {});
    for (const Rows& figures : {*kept, passed}) {
        const salesreport::Summary got = salesreport::summaryOf(figures);
        QCOMPARE(figures.first().integer("line_count"), qint64(lines.size()));
        QCOMPARE(money(got.revenue), money(want.revenue));
        QCOMPARE(money(got.cost), money(want.cost));
        QCOMPARE(money(got.profit), money(want.profit));
        QCOMPARE(money(got.paid), money(want.paid));
        QCOMPARE(money(got.owed), money(want.owed));
        QCOMPARE(salesreport::topFiveOf(figures), salesreport::topFive(lines));
    }
    // Ranges in one pass, what the pools settle of them from the sums: the
    // day of the recorded sales (the pulled ones after it), a pulled day
    // (the recorded ones before it), and one around the pulled days.
    const QDate today = AppServices::clock().now().toLocalTime().date();
    // Today holds the sales recorded in the test, one range is a single pulled day, and the last
    // spans all the pulled days, so both the recorded and the pulled sales fall on an edge of some
    // range.
    for (const DateRange& range : {DateRange::between(today, today), DateRange::between(QDate(2026, 11, 2), QDate(2026, 11, 2)),
                                   DateRange::between(QDate(2026, 10, 30), QDate(2026, 11, 4))}) {
        const ReportKey days{kBusiness, range};
        const Rows listed = salesreport::query(db(), days);
        const salesreport::Summary want = salesreport::summarize(listed);
        const Rows figures = salesreport::figuresInOnePass(db(), days, {});
        const salesreport::Summary got = salesreport::summaryOf(figures);
        // Only the one-pass figures are checked here, against the lines listed for the same range.
        QCOMPARE(figures.first().integer("line_count"), qint64(listed.size()));
        QCOMPARE(money(got.revenue), money(want.revenue));
        QCOMPARE(money(got.profit), money(want.profit));
        QCOMPARE(money(got.paid), money(want.paid));
        QCOMPARE(money(got.owed), money(want.owed));
        QCOMPARE(salesreport::topFiveOf(figures), salesreport::topFive(listed));
    }
    // The receivables are clamped at zero on both sides, so credits from overpayments may cancel
    // debts but never make the figure negative.
    QCOMPARE(money(computeReceivables(db(), kBusiness)), money(std::max(0.0, receivablesFromLines())));
    // The month is matched on the first seven characters of the stored sale date, the local year
    // and month as text.
    const double monthFromLines =
        db().scalar("SELECT TOTAL(total_amount) FROM sales WHERE business_id = ? AND is_deleted = 0 "
                    "AND substr(sale_date, 1, 7) = ?",
                    {kBusiness, AppServices::clock().now().toLocalTime().date().toString("yyyy-MM")})
            .toDouble();
    QCOMPARE(money(salesThisMonth(db(), kBusiness)), money(monthFromLines));

    // The inventory report's rows, in their order, as from the lines.
    const auto inventoryCells = [](const Rows& batches) {
        QList<QStringList> out;
        for (const Row& batch : batches)
            out << inventory::cells(batch);
        return out;
    };
    QCOMPARE(inventoryCells(inventory::query(db(), key)), inventoryCells(inventory::queryFromLines(db(), key)));

    // The stock at cost, its low batches and what the suppliers are owed.
    const Row stock = ShopFixture::rows(
        "SELECT TOTAL(current_qty_base_unit * cost_per_base_unit) AS value, "
        "COUNT(CASE WHEN current_qty_base_unit > 0 AND current_qty_base_unit < 10 THEN 1 END) AS low "
        "FROM batches WHERE business_id = ? AND is_deleted = 0",
        {kBusiness})[0];
    // Goods bought are the purchase line totals where neither the purchase nor the line is
    // deleted.
    const double goods = db().scalar("SELECT TOTAL(pi.line_total) FROM purchase_items pi JOIN purchases p "
                                     "ON p.id = pi.purchase_id WHERE p.business_id = ? AND p.is_deleted = 0 "
                                     "AND pi.is_deleted = 0",
                                     {kBusiness})
                             .toDouble();
    const double paid = db().scalar("SELECT TOTAL(amount) FROM supplier_payments WHERE business_id = ? "
                                    "AND is_deleted = 0",
                                    {kBusiness})
                            .toDouble();
    const BusinessStats stats = computeBusinessStats(db(), kBusiness);
    QCOMPARE(money(stats.stockValue), money(stock.real("value")));
    // What is owed to suppliers is what was bought less what was paid, and never below zero when
    // payments exceed purchases.
    QCOMPARE(money(stats.payables), money(std::max(goods - paid, 0.0)));
    const StockFigures figures = computeStockFigures(db(), kBusiness);
    QCOMPARE(money(figures.value), money(stock.real("value")));
    QCOMPARE(qint64(figures.lowStock), stock.integer("low"));
}

// A sale as another machine would send it, with user u2; an empty customer becomes a JSON null,
// which makes it a walk-in sale. The date also fills both timestamps, and deleted set to 1 sends
// it voided.
QJsonObject saleRecord(const QString& id, const QString& customer, double total, double paid, const QString& date,
                       int deleted = 0)
{
    return {{"id", id},
            {"business_id", kBusiness},
            {"user_id", "u2"},
            {"customer_id", customer.isEmpty() ? QJsonValue() : QJsonValue(customer)},
            {"total_amount", total},
            {"amount_paid", paid},
            {"sale_date", date},
            {"created_at", date},
            {"updated_at", date},
            {"is_deleted", deleted}};
}

// A sale line as pulled, with fixed timestamps. The quantity and its base-unit quantity are given
// apart, so a bag line passes 1 and 10 itself.
QJsonObject lineRecord(const QString& id, const QString& sale, const QString& batch, const QString& unit, double qty,
                       double base, double price, double cost, int deleted = 0)
{
    return {{"id", id},
            {"sale_id", sale},
            {"batch_id", batch},
            {"product_unit_id", unit},
            {"qty_sold", qty},
            {"qty_sold_base_unit", base},
            {"selling_price_per_unit", price},
            {"cost_price_at_sale", cost},
            {"created_at", "2026-11-02T10:00:00.000"},
            {"updated_at", "2026-11-02T10:00:00.000"},
            {"is_deleted", deleted}};
}

// The records are stored inside an immediate transaction, as a pull does. If any record is left
// unstored the run stops with its first reason, so a test never goes on with half a page.
void store(const QString& table, const QJsonArray& records)
{
    runTransaction(db(), QStringLiteral("BEGIN IMMEDIATE"), [&] {
        const sync_detail::StoredPage page = sync_detail::storeRecords(db(), table, kBusiness, records);
        if (page.unstored > 0)
            qFatal("store: %s", qPrintable(page.firstReason));
    });
}

} // namespace

class TestSaleSums : public QObject {
    Q_OBJECT

private slots:
    void keptThroughEveryWrite_data();
    void keptThroughEveryWrite();
    void fileWithoutSumsGetsThemFromItsLines();
    void pauseLeftInTheFileRebuildsAtOpen();
    void indexOfAnotherLayoutIsMadeAlone_data();
    void indexOfAnotherLayoutIsMadeAlone();
    void monthEdgesFollowTheLocalDay();
    void equalSumsRankByTheNewestSale();
};

// Each row is one kind of write, applied after the standard day of sales and an overpayment. Some
// steps check midway as well, so every state along the way is compared, not only the last.
void TestSaleSums::keptThroughEveryWrite_data()
{
    using Step = std::function<void(Shop&, const QStringList&)>;
    QTest::addColumn<Step>("step");
    QTest::newRow("sales recorded") << Step([](Shop&, const QStringList&) {});
    QTest::newRow("sale edited: lines, customer and payment") << Step([](Shop& shop, const QStringList& sales) {
        // The first sale is moved to the second customer, its lines are replaced by a rice bag
        // from the other batch and two kilos of flour, and its payment is set to 30.
        const Result<QString> edited = SaleRepository::instance().editSale(
            kBusiness, shop.kofi, {shop.fx.saleLine(shop.riceB, shop.bag, 1, 24), shop.fx.saleLine(shop.flourA, shop.kg, 2, 8)},
            std::nullopt, sales[0], 30);
        QVERIFY2(edited, qPrintable(edited.errorText()));
    });
    QTest::newRow("sale voided") << Step([](Shop&, const QStringList& sales) {
        QVERIFY(SaleRepository::instance().voidSale(sales[1]));
    });
    // The second customer is paid 100 against 21 owed, so this step leaves them with a credit.
    QTest::newRow("payments on account and beyond") << Step([](Shop& shop, const QStringList&) {
        shop.pay(shop.ama, 10);
        shop.pay(shop.kofi, 100);
    });
    // The payment is made before the void, so the sums must take back a sale whose balance has
    // already been partly settled.
    QTest::newRow("voided after a payment on account") << Step([](Shop& shop, const QStringList& sales) {
        shop.pay(shop.ama, 25);
        QVERIFY(SaleRepository::instance().voidSale(sales[0]));
    });
    QTest::newRow("count and write-off") << Step([](Shop& shop, const QStringList&) {
        // A write-off of 3 and a count to 400 change stock only, and the inventory and stock-value
        // figures must follow them.
        QVERIFY(stock::adjustStock(ShopFixture::row("batches", shop.riceA), kBusiness, stock::AdjustmentType::writeOff,
                                   "3", "Damaged", Shop::admin()));
        QVERIFY(stock::adjustStock(ShopFixture::row("batches", shop.flourA), kBusiness,
                                   stock::AdjustmentType::correction, "400", "Count", Shop::admin()));
    });
    QTest::newRow("pulled: lines before their sale, then changed and voided")
        << Step([](Shop& shop, const QStringList&) {
               // The lines come before their sale, so the sums must hold lines whose sale does not
               // exist yet and place them once the sale arrives.
               store("sale_items", {lineRecord("pl1", "ps1", shop.riceA, shop.bag, 1, 10, 26, 2),
                                    lineRecord("pl2", "ps1", shop.flourA, shop.kg, 2, 2, 9, 5)});
               store("sales", {saleRecord("ps1", shop.ama, 44, 10, "2026-11-02T10:00:00.000"),
                               saleRecord("ps2", {}, 6, 6, "2026-11-03T09:00:00.000")});
               store("sale_items", {lineRecord("pl3", "ps2", shop.riceB, shop.piece, 2, 2, 3, 2.2)});
               checkAgainstLines();
               // Another machine's edit moves a line and the day; then voids.
               store("sale_items", {lineRecord("pl2", "ps1", shop.riceB, shop.piece, 3, 3, 3, 2.2),
                                    lineRecord("pl1", "ps1", shop.riceA, shop.bag, 1, 10, 26, 2, 1)});
               store("sales", {saleRecord("ps1", shop.ama, 9, 10, "2026-10-30T18:00:00.000")});
               checkAgainstLines();
               // The walk-in pulled sale comes back with deleted set, so it is voided from the
               // other machine.
               store("sales", {saleRecord("ps2", {}, 6, 6, "2026-11-03T09:00:00.000", 1)});
           });
    QTest::newRow("a row replaced whole") << Step([](Shop& shop, const QStringList& sales) {
        // The walk-in sale's first line is read with all its columns, given quantity 9, and
        // written back whole under its own id; then the sale itself is written back with a
        // customer, so both a line and its sale are replaced.
        Row line = ShopFixture::rows("SELECT * FROM sale_items WHERE sale_id = ? ORDER BY rowid", {sales[2]})[0];
        line.set("qty_sold", 9.0);
        line.set("qty_sold_base_unit", 9.0);
        db().insert("sale_items", line);
        Row sale = ShopFixture::row("sales", sales[2]);
        sale.set("customer_id", shop.kofi);
        db().insert("sales", sale);
    });
    QTest::newRow("a batch pulled after its lines") << Step([](Shop& shop, const QStringList&) {
        // The line names a batch that is not yet in the file, so it has no product until the batch
        // comes.
        store("sale_items", {lineRecord("late1", "ps9", "late-batch", shop.piece, 2, 2, 3, 1)});
        store("sales", {saleRecord("ps9", {}, 6, 6, "2026-11-05T09:00:00.000")});
        // Until its batch comes the line has no product (nor a row in the
        // report).
        QVERIFY(SaleSums::differences(db()).isEmpty());
        // The batch is inserted directly as flour stock, so it is only the batch's arrival that
        // gives the earlier line its product.
        db().execute("INSERT INTO batches (id, business_id, purchase_id, product_id, batch_number, "
                     "initial_qty_base_unit, current_qty_base_unit, cost_per_base_unit, total_batch_cost, "
                     "is_deleted) VALUES ('late-batch', ?, 'late-purchase', ?, 'LATE', 10, 8, 1, 10, 0)",
                     {kBusiness, shop.flour});
    });
    QTest::newRow("purchase recorded, edited and voided; supplier paid") << Step([](Shop& shop, const QStringList&) {
        const QString supplier = shop.fx.addSupplier("Mensah Wholesale");
        // Three bags and seven kilos are bought with 20 paid; the edit then cuts this to six
        // pieces with 5 paid, and a supplier payment of 4 is added. A second purchase is voided at
        // once, so goods, payments and voids all reach the payables.
        const Result<QString> bought = PurchaseRepository::instance().createPurchase(
            kBusiness, {shop.fx.purchaseLine(shop.rice, shop.bag, 3, 21), shop.fx.purchaseLine(shop.flour, shop.kg, 7, 4.5)},
            std::nullopt, supplier, 20);
        QVERIFY2(bought, qPrintable(bought.errorText()));
        checkAgainstLines();
        const Result<QString> edited = PurchaseRepository::instance().editPurchase(
            kBusiness, {shop.fx.purchaseLine(shop.rice, shop.piece, 6, 2.5)}, bought.value(), std::nullopt, supplier, 5);
        QVERIFY2(edited, qPrintable(edited.errorText()));
        shop.fx.addSupplierPaymentFor(supplier, bought.value(), 4);
        checkAgainstLines();
        const Result<QString> other = PurchaseRepository::instance().createPurchase(
            kBusiness, {shop.fx.purchaseLine(shop.flour, shop.kg, 2, 6)}, std::nullopt, supplier, 0);
        QVERIFY2(other, qPrintable(other.errorText()));
        QVERIFY(PurchaseRepository::instance().voidPurchase(other.value()));
    });
    QTest::newRow("stock and supplier rows pulled, changed and retired") << Step([](Shop& shop, const QStringList&) {
        const QString stamp = QStringLiteral("2026-11-02T10:00:00.000");
        // A supplier payment arrives, then arrives again with deleted set and a later update
        // stamp, which must take it back out of what was paid.
        store("supplier_payments", {QJsonObject{{"id", "sp1"}, {"business_id", kBusiness}, {"supplier_id", "fixture-supplier"},
                                                {"amount", 12.5}, {"payment_date", stamp}, {"created_at", stamp},
                                                {"updated_at", stamp}, {"is_deleted", 0}}});
        checkAgainstLines();
        store("supplier_payments", {QJsonObject{{"id", "sp1"}, {"business_id", kBusiness}, {"supplier_id", "fixture-supplier"},
                                                {"amount", 12.5}, {"payment_date", stamp}, {"created_at", stamp},
                                                {"updated_at", "2026-11-03T10:00:00.000"}, {"is_deleted", 1}}});
        // A batch moved to below ten, another's cost changed, one retired.
        db().execute("UPDATE batches SET current_qty_base_unit = 4 WHERE id = ?", {shop.riceB});
        db().execute("UPDATE batches SET cost_per_base_unit = 5.25 WHERE id = ?", {shop.flourA});
        checkAgainstLines();
        // The retired batch and its purchase lines leave both the stock value and the goods
        // bought.
        db().execute("UPDATE batches SET is_deleted = 1 WHERE id = ?", {shop.riceB});
        db().execute("UPDATE purchase_items SET is_deleted = 1 WHERE batch_id = ?", {shop.riceB});
    });
    QTest::newRow("business reset") << Step([](Shop&, const QStringList&) {
        // The reset looks for the business in the offline businesses table and runs under an
        // account sign-in, so both are set up first.
        db().insert("offline_businesses",
                    Row{{"id", kBusiness}, {"account_id", "account-1"}, {"name", "Kamara Stores"}, {"is_deleted", 0}});
        signInForTest({}, {}, "Account");
        const ResetResult reset = waitTask(ResetService::instance().resetLocal(kBusiness, "Kamara Stores", "Kamara Stores"));
        QVERIFY2(reset, qPrintable(reset.errorText()));
        // After the reset no day sums are left for the business, and the check that follows finds
        // the lines gone as well.
        QCOMPARE(db().scalar("SELECT COUNT(*) FROM sale_day_sums WHERE business_id = ?", {kBusiness}).toInt(), 0);
    });
}

void TestSaleSums::keptThroughEveryWrite()
{
    // QFETCH is the one place the step is taken from the data row above.
    QFETCH(std::function<void(Shop&, const QStringList&)>, step);
    TestEnv env;
    Shop shop;
    // The sales are made fresh in each row, so no step sees another step's writes.
    const QStringList sales = shop.sellDay();
    // Five kilos at 8 come to 40 with 100 paid, which leaves 60 as credit for the first customer.
    shop.sell({shop.fx.saleLine(shop.flourA, shop.kg, 5, 8)}, 100, shop.ama); // an overpayment credit
    checkAgainstLines();
    step(shop, sales);
    // A QVERIFY inside the step lambda returns only from the lambda, so the test function has to
    // stop here itself, or it would report failures piled on the first one.
    if (QTest::currentTestFailed())
        return;
    checkAgainstLines();
}

void TestSaleSums::fileWithoutSumsGetsThemFromItsLines()
{
    TestEnv env;
    Shop shop;
    shop.sellDay();
    shop.pay(shop.kofi, 5);
    // A file as an earlier release left it: lines and no sums.
    SaleSums::drop(db());
    QVERIFY(!SaleSums::present(db()));
    env.reopenDatabase();
    QVERIFY(SaleSums::present(db()));
    checkAgainstLines();
    // Rice and flour were both sold, so at least two product sums must have been built.
    QVERIFY(db().scalar("SELECT COUNT(*) FROM sale_product_sums").toInt() >= 2);
}

void TestSaleSums::pauseLeftInTheFileRebuildsAtOpen()
{
    TestEnv env;
    Shop shop;
    shop.sellDay();
    // A bulk write that stopped between its pause and its resume.
    SaleSums::pause(db());
    shop.sellDay();
    QVERIFY(!SaleSums::present(db()));
    QVERIFY(!SaleSums::differences(db()).isEmpty());
    // Until then the figures come from the lines.
    QVERIFY(!salesreport::figuresFromSums(db(), kBusiness));
    env.reopenDatabase();
    checkAgainstLines();
}

void TestSaleSums::indexOfAnotherLayoutIsMadeAlone_data()
{
    QTest::addColumn<QString>("change");
    // One row removes an index outright, the other puts back an index of the same name on other
    // columns; both must make the sums count as not present.
    QTest::newRow("missing") << "DROP INDEX idx_batches_business_stock";
    QTest::newRow("another layout") << "DROP INDEX idx_sale_batch_sums_sold; "
                                       "CREATE INDEX idx_sale_batch_sums_sold ON sale_batch_sums (business_id)";
}

void TestSaleSums::indexOfAnotherLayoutIsMadeAlone()
{
    QFETCH(QString, change);
    TestEnv env;
    Shop shop;
    shop.sellDay();
    db().exec(change);
    QVERIFY(!SaleSums::present(db()));
    // A kept row marked beforehand shows that the sums are not made again.
    db().exec("UPDATE sale_day_sums SET lines = lines + 1000");
    env.reopenDatabase();
    QVERIFY(SaleSums::present(db()));
    // A minimum still above 1000 shows that only the index was made again and the kept rows
    // survived.
    QVERIFY(db().scalar("SELECT MIN(lines) FROM sale_day_sums").toInt() > 1000);
    // The mark is taken off before the full check, which would otherwise report every day as off
    // by 1000.
    db().exec("UPDATE sale_day_sums SET lines = lines - 1000");
    checkAgainstLines();
}

void TestSaleSums::monthEdgesFollowTheLocalDay()
{
    TestEnv env;
    Shop shop;
    const QDate today = AppServices::clock().now().toLocalTime().date();
    const QDate first(today.year(), today.month(), 1);
    const QDate last = first.addMonths(1).addDays(-1);
    // Appends a time to the date of a day, giving the local text form that the sales store.
    const auto at = [](const QDate& day, const char* time) { return day.toString(Qt::ISODate) + time; };
    // Stored local texts on the month's edges and inside it, and texts with
    // an offset whose local day is another than the date they start with.
    const QDateTime lastInstantBefore(first, QTime(0, 30));
    const QDateTime firstInstantAfter(last.addDays(1), QTime(0, 30));
    // Each total is a different power of two, so the sum returned shows exactly which sales
    // counted. The expected 1 + 4 + 16 + 32 = 53 takes the first instant, the last second, a day
    // inside and the offset text inside the month, and leaves out the day before, the day after
    // and the offset text after the month.
    const QList<std::pair<QString, double>> sales = {
        {at(first, "T00:00:00.000"), 1},
        {at(first.addDays(-1), "T23:59:59.000"), 2},
        {at(last, "T23:59:59.000"), 4},
        {at(last.addDays(1), "T00:00:00.000"), 8},
        {at(first.addDays(10), "T12:00:00.000"), 16},
        {lastInstantBefore.toUTC().toString(Qt::ISODateWithMs), 32},
        {firstInstantAfter.toUTC().toString(Qt::ISODateWithMs), 64},
    };
    for (const auto& [date, total] : sales)
        fixture::addSale({.total = total, .paid = total, .date = date});
    QCOMPARE(salesThisMonth(db(), kBusiness), 1 + 4 + 16 + 32.0);
    QVERIFY(SaleSums::differences(db()).isEmpty());
}

void TestSaleSums::equalSumsRankByTheNewestSale()
{
    TestEnv env;
    Shop shop;
    // Rice, flour and a second product named Rice sell 12 each in the
    // range; flour's newest line is the newest, the undated sale's rice
    // counts nowhere in the range.
    const QString rice2 = shop.fx.addProduct("Rice", "piece", 3, "rice-2");
    const QString rice2Batch = shop.fx.addBatch(rice2, 50, 1, "R2-A", "rice-2-a");
    // The last line belongs to a sale with no date, so its rice counts in all time but in no date
    // range.
    store("sale_items", {lineRecord("e1", "es1", shop.riceA, shop.piece, 2, 2, 3, 2),
                         lineRecord("e2", "es2", shop.flourA, shop.kg, 1, 1, 12, 5),
                         lineRecord("e3", "es3", rice2Batch, shop.fx.baseUnitOf(rice2), 2, 2, 3, 1),
                         lineRecord("e4", "es4", shop.riceA, shop.piece, 1, 1, 3, 2)});
    store("sales", {saleRecord("es1", {}, 6, 6, "2026-11-01T09:00:00.000"),
                    saleRecord("es2", {}, 12, 12, "2026-11-03T09:00:00.000"),
                    saleRecord("es3", {}, 6, 6, "2026-11-02T09:00:00.000"),
                    saleRecord("es4", {}, 3, 3, QString())});
    // Each range is checked two ways, so ties must fall the same way in the one-pass figures as in
    // the listed lines. The size check makes sure there is something to rank.
    for (const DateRange& range : {DateRange::between(QDate(2026, 10, 30), QDate(2026, 11, 4)), DateRange::allTime()}) {
        const ReportKey key{kBusiness, range};
        const QList<TopFiveItem> want = salesreport::topFive(salesreport::query(db(), key));
        QCOMPARE(salesreport::topFiveOf(salesreport::figuresInOnePass(db(), key, {})), want);
        QVERIFY(want.size() >= 2);
    }
    const ReportKey days{kBusiness, DateRange::between(QDate(2026, 10, 30), QDate(2026, 11, 4))};
    const QList<TopFiveItem> ranked = salesreport::topFiveOf(salesreport::figuresInOnePass(db(), days, {}));
    // Within the range flour's sale is the newest, so flour must come first among the products
    // tied with it.
    QCOMPARE(ranked.first().title, QStringLiteral("Flour"));
}

QTEST_GUILESS_MAIN(TestSaleSums)
#include "tst_sale_sums.moc"
