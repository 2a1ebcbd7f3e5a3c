/*
 * Exercises PurchaseRepository's create, validate, edit and void paths on a small fixture shop. It
 * checks the stored purchases, batches, purchase_items and supplier_payments rows, the supplier's
 * stored balance_owed against computeSupplierBalance, and the rows queued for sync. Every test
 * builds a TestEnv first and then a Shop, whose ShopFixture supplies the product, units, suppliers
 * and row helpers. Tests that look at what one call queued clear the queue just before it, and
 * most end by asserting that queueMismatch returns an empty string.
 */
#include "core/database/local_db.h"
#include "core/platform/app_services.h"
#include "core/repositories/purchase_repository.h"
#include "core/repositories/sale_repository.h"
#include "core/services/balances.h"
#include "support/shop_fixture.h"
#include "support/test_env.h"

#include <QTest>

#include <algorithm>
#include <limits>

using namespace twl;

namespace {

// Fed into the data tables so that rejecting a non-finite quantity, cost, conversion factor or
// payment is checked.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Rice bought by the piece (base) or by the carton of 24, from the suppliers
// Mensah and Osei.
struct Shop {
    // Owns the fixture for the test's lifetime; the ids below are what its add calls return.
    ShopFixture fx;
    QString rice, piece, carton, mensah, osei;

    Shop()
    {
        rice = fx.addProduct("Rice", "piece", 3, "rice");
        piece = fx.baseUnitOf(rice);
        // A carton converts to 24 pieces, so at the default 120 a carton the batch stores 120 / 24
        // = 5 per piece, as the first test checks.
        carton = fx.addUnit(rice, "carton", 24, 80, "carton");
        // buy and edit pass the string "mensah" straight through as the default supplier id, and
        // tests using that default then read balanceOwed(shop.mensah).
        mensah = fx.addSupplier("Mensah", 0, "mensah");
        osei = fx.addSupplier("Osei", 0, "osei");
    }

    // With these defaults 3 cartons cost 360 and 10 pieces cost 60, the totals most tests reckon
    // with.
    PurchaseLineItem cartons(double qty, double cost = 120) const { return fx.purchaseLine(rice, carton, qty, cost); }
    PurchaseLineItem pieces(double qty, double cost = 6) const { return fx.purchaseLine(rice, piece, qty, cost); }

    // Passes std::nullopt as the reference, which leaves reference_no null on a new purchase.
    Result<QString> buy(const QList<PurchaseLineItem>& items, double paid, const QString& supplier = "mensah") const
    {
        return PurchaseRepository::instance().createPurchase(fx.businessId(), items, std::nullopt, supplier, paid);
    }
    // editPurchase takes the items before the purchase id, unlike this helper's own argument
    // order.
    Result<QString> edit(const QString& purchaseId, const QList<PurchaseLineItem>& items, double paid,
                         const QString& supplier = "mensah") const
    {
        return PurchaseRepository::instance().editPurchase(fx.businessId(), items, purchaseId, std::nullopt, supplier,
                                                           paid);
    }
};

// Reads only rows that are not soft-deleted, ordered by rowid so that index 0 is the first row
// written; for batches and purchase_items that follows the order of the purchase's lines. The
// table name is formatted into the SQL and the purchase id is bound.
Rows liveRows(const QString& table, const QString& purchaseId)
{
    return ShopFixture::rows(
        QStringLiteral("SELECT * FROM %1 WHERE purchase_id=? AND is_deleted=0 ORDER BY rowid").arg(table),
        {purchaseId});
}

} // namespace

// Qt Test runs each slot in turn; a slot ending in _data fills the table whose rows drive the slot
// of the same name without the suffix.
class TestPurchaseRepository : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The total of 420 is 3 cartons at 120 plus 10 pieces at 6; with 100 paid, Mensah owes 320,
    // both in the stored balance and by computeSupplierBalance.
    void recordsBatchesLinesOwedAndQueue()
    {
        TestEnv env;
        Shop shop;
        const qint64 counterBefore = DbNotifier::instance().value();
        const Result<QString> result = PurchaseRepository::instance().createPurchase(
            "b1", {shop.cartons(3), shop.pieces(10)}, QString("PURCH20240305140700"), shop.mensah, 100);
        QVERIFY2(result, qPrintable(result.errorText()));
        // The counter rises by exactly one for the whole purchase, not once for each row written.
        QCOMPARE(DbNotifier::instance().value(), counterBefore + 1);

        const Row purchase = ShopFixture::row("purchases", result.value());
        QCOMPARE(purchase.real("total_amount"), 420.0);
        QCOMPARE(purchase.real("amount_paid"), 100.0);
        QCOMPARE(purchase.text("reference_no"), QString("PURCH20240305140700"));
        QCOMPARE(purchase.text("purchase_date"), QString("2024-03-05T14:07:00.000"));

        const Rows batches = liveRows("batches", result.value());
        const Rows lines = liveRows("purchase_items", result.value());
        QCOMPARE(batches.size(), 2);
        QCOMPARE(lines.size(), 2);
        // 72 = 3 cartons x 24 pieces, stored as both initial and current stock; 5 per piece = 120
        // / 24, and 360 = 3 x 120.
        QCOMPARE(batches[0].real("initial_qty_base_unit"), 72.0);
        QCOMPARE(batches[0].real("current_qty_base_unit"), 72.0);
        QCOMPARE(batches[0].real("cost_per_base_unit"), 5.0);
        QCOMPARE(batches[0].real("total_batch_cost"), 360.0);
        QVERIFY(batches[0].isNull("expiry_date"));
        QCOMPARE(batches[1].real("cost_per_base_unit"), 6.0);
        // Each line points at the batch written for it and keeps the quantity and cost as bought,
        // in cartons, next to its base-unit quantity.
        QCOMPARE(lines[0].text("batch_id"), batches[0].text("id"));
        QCOMPARE(lines[0].real("qty_purchased"), 3.0);
        QCOMPARE(lines[0].real("qty_in_base_units"), 72.0);
        QCOMPARE(lines[0].real("cost_per_unit"), 120.0);
        QCOMPARE(lines[0].real("line_total"), 360.0);
        QCOMPARE(lines[0].text("product_unit_id"), shop.carton);

        QCOMPARE(ShopFixture::balanceOwed(shop.mensah), 320.0);
        const Rows payments = liveRows("supplier_payments", result.value());
        QCOMPARE(payments.size(), 1);
        QCOMPARE(payments[0].real("amount"), 100.0);
        // The single payment row for the amount paid is recorded as Cash, with no notes.
        QCOMPARE(payments[0].text("payment_method"), QString("Cash"));
        QVERIFY(payments[0].isNull("notes"));
        QCOMPARE(computeSupplierBalance(shop.mensah), 320.0);

        const QList<QueuedRow> queue = ShopFixture::queue();
        // Queue order: the purchase, then a batch and its line for each item in turn, and the
        // payment last.
        QCOMPARE(ShopFixture::queueSummary(queue),
                 QStringList({"purchases INSERT", "batches INSERT", "purchase_items INSERT", "batches INSERT",
                              "purchase_items INSERT", "supplier_payments INSERT"}));
        QCOMPARE(queue[1].recordId, batches[0].text("id"));
        QCOMPARE(queue[2].recordId, lines[0].text("id"));
        // The payment's queued payload leaves out notes, which are null here, and is_synced.
        QVERIFY(!queue[5].payload.contains("notes"));
        QVERIFY(!queue[5].payload.contains("is_synced"));
        QCOMPARE(ShopFixture::queueMismatch(queue), QString());
    }

    // Each row holds the amount paid on 3 cartons, the expected error text (empty means success),
    // the live payment rows for the purchase and Mensah's stored balance afterwards.
    void paymentOfNewPurchase_data()
    {
        QTest::addColumn<double>("paid");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("paymentRows");
        QTest::addColumn<double>("owed");
        // 3 cartons at 120: a total of 360.
        QTest::newRow("paid in full") << 360.0 << "" << 1 << 0.0;
        QTest::newRow("nothing paid") << 0.0 << "" << 0 << 360.0;
        // No payment row: the balance rule counts the whole total owed, and
        // so does the stored figure.
        QTest::newRow("0.0005 paid is no payment") << 0.0005 << "" << 0 << 360.0;
        // A refused payment leaves Mensah's balance at 0, since nothing is written.
        QTest::newRow("negative") << -5.0 << "Amount paid cannot be negative." << 0 << 0.0;
        // 360.01 is refused though only one cent over, and the message names that extra cent.
        QTest::newRow("above the total")
            << 360.01
            << "The amount paid, Le 360.01, is more than this purchase's total of Le 360.00. Lower the amount, or "
               "record the extra Le 0.01 as a payment on account."
            << 0 << 0.0;
        QTest::newRow("not a number") << kNaN << "Amount paid must be a valid number." << 0 << 0.0;
    }
    void paymentOfNewPurchase()
    {
        QFETCH(double, paid);
        QFETCH(QString, error);
        QFETCH(int, paymentRows);
        QFETCH(double, owed);
        TestEnv env;
        Shop shop;
        const Result<QString> result = shop.buy({shop.cartons(3)}, paid);
        // errorText is compared directly, so an empty expected error asserts success.
        QCOMPARE(result.errorText(), error);
        QCOMPARE(ShopFixture::balanceOwed(shop.mensah), owed);
        // A refused purchase must leave no purchase, no batch and nothing queued.
        if (!error.isEmpty()) {
            QCOMPARE(ShopFixture::count("SELECT COUNT(*) FROM purchases"), 0);
            QCOMPARE(ShopFixture::count("SELECT COUNT(*) FROM batches"), 0);
            QVERIFY(ShopFixture::queue().isEmpty());
            return;
        }
        // amount_paid keeps the value as given, 0.0005 included, even where no payment row is
        // written.
        QCOMPARE(ShopFixture::row("purchases", result.value()).real("amount_paid"), paid);
        QCOMPARE(liveRows("supplier_payments", result.value()).size(), paymentRows);
        // The last queued row is the payment when there is one, otherwise the last purchase line
        // written.
        QCOMPARE(ShopFixture::queue().last().table, QString(paymentRows ? "supplier_payments" : "purchase_items"));
    }

    void validateItems_data()
    {
        QTest::addColumn<QList<double>>("line"); // quantity, cost, factor of each line in turn
        QTest::addColumn<QString>("expected");
        QTest::newRow("no lines") << QList<double>{} << "No items added.";
        QTest::newRow("valid") << QList<double>{3, 120, 24} << "";
        QTest::newRow("zero quantity") << QList<double>{0, 120, 24} << "Rice: Quantity must be greater than zero.";
        QTest::newRow("zero cost") << QList<double>{3, 0, 24} << "Rice: Cost per unit must be greater than zero.";
        // Both quantity and cost are bad here; the quantity message wins, so quantity is checked
        // first.
        QTest::newRow("quantity before cost")
            << QList<double>{-1, 0, 24} << "Rice: Quantity must be greater than zero.";
        // The first line passes, so the error comes from the second line's cost of -4.
        QTest::newRow("second line fails")
            << QList<double>{3, 120, 24, 2, -4, 24} << "Rice: Cost per unit must be greater than zero.";
        QTest::newRow("zero conversion factor")
            << QList<double>{3, 120, 0} << "Rice: Unit conversion factor must be greater than zero.";
        QTest::newRow("conversion factor not a number")
            << QList<double>{3, 120, kNaN} << "Rice: Unit conversion factor must be a valid number.";
        QTest::newRow("quantity not a number")
            << QList<double>{kNaN, 120, 24} << "Rice: Quantity must be a valid number.";
        QTest::newRow("infinite cost") << QList<double>{3, kInf, 24} << "Rice: Cost per unit must be a valid number.";
        // 1e200 x 1e200 overflows to infinity, so the line total is not a valid number even though
        // each value is.
        QTest::newRow("line total beyond a number")
            << QList<double>{1e200, 1e200, 1} << "Rice: Line total must be a valid number.";
        QTest::newRow("quantity too large") << QList<double>{2e12, 1, 1} << "Rice: Quantity is too large.";
        // 1e6 cartons x 1e7 gives 1e13 in the base unit, which is refused though the quantity as
        // entered, 1e6, is not.
        QTest::newRow("base quantity too large") << QList<double>{1e6, 1, 1e7} << "Rice: Quantity is too large.";
        QTest::newRow("cost too large") << QList<double>{1, 1e300, 1} << "Rice: Amount is too large.";
        // 1e7 x 1e6 = 1e13 is refused as a line total while the cost itself, 1e6, passes.
        QTest::newRow("line total too large") << QList<double>{1e7, 1e6, 1} << "Rice: Amount is too large.";
        // Each line of 6e11 passes alone; their sum of 1.2e12 is refused, with no product name in
        // front of the message.
        QTest::newRow("total too large") << QList<double>{1, 6e11, 1, 1, 6e11, 1} << "Amount is too large.";
    }
    void validateItems()
    {
        QFETCH(QList<double>, line);
        QFETCH(QString, expected);
        TestEnv env;
        Shop shop;
        QList<PurchaseLineItem> items;
        // The condition i + 2 < size keeps only complete triples, so a trailing partial triple is
        // dropped.
        for (qsizetype i = 0; i + 2 < line.size(); i += 3)
            items.append({shop.rice, "Rice", shop.carton, "carton", line[i], line[i + 1], line[i + 2]});
        QCOMPARE(PurchaseRepository::instance().validateItems(items).errorText(), expected);
        // A refused item list must also stop createPurchase with the same message and write no
        // purchase.
        if (!expected.isEmpty()) {
            QCOMPARE(shop.buy(items, 0).errorText(), expected);
            QCOMPARE(ShopFixture::count("SELECT COUNT(*) FROM purchases"), 0);
        }
    }

    void batchNumbersFollowTheClock()
    {
        TestEnv env;
        Shop shop;
        // "B" followed by the clock's epoch milliseconds from the seventh digit on; a 13-digit
        // millisecond count keeps 7 digits, which gives the 8 characters checked next.
        const QString expected = "B" + QString::number(env.clock().now().toMSecsSinceEpoch()).mid(6);
        QCOMPARE(expected.size(), 8);
        QCOMPARE(PurchaseRepository::batchNumber(), expected);
        // Lines written within one millisecond share their number.
        const Result<QString> result = shop.buy({shop.cartons(1), shop.pieces(4)}, 0);
        QVERIFY(result);
        for (const Row& batch : liveRows("batches", result.value()))
            QCOMPARE(batch.text("batch_number"), expected);
    }

    void failedWriteRollsBackWholePurchase()
    {
        TestEnv env;
        Shop shop;
        // The line insert comes after the purchase row and its batch are written, and the checks
        // below show those are undone too, along with the payment and the balance change.
        ShopFixture::failWrites("purchase_items", "INSERT", "disk I/O error");
        const Result<QString> result = shop.buy({shop.cartons(3)}, 100);
        QVERIFY(!result);
        // The database's own message follows the fixed prefix.
        QVERIFY2(result.errorText().startsWith("Failed to save purchase: ")
                     && result.errorText().contains("disk I/O error"),
                 qPrintable(result.errorText()));
        QCOMPARE(ShopFixture::count("SELECT COUNT(*) FROM purchases"), 0);
        QCOMPARE(ShopFixture::count("SELECT COUNT(*) FROM batches"), 0);
        QCOMPARE(ShopFixture::count("SELECT COUNT(*) FROM supplier_payments"), 0);
        QCOMPARE(ShopFixture::balanceOwed(shop.mensah), 0.0);
        QVERIFY(ShopFixture::queue().isEmpty());
    }

    // Changed lines replace the batches and lines; a correction of the
    // reference or of the costs alone keeps them (costs written where they
    // are), so what other machines sold from a batch still counts on it.
    void editReplacesOrCorrectsBatches_data()
    {
        QTest::addColumn<double>("cartons");
        QTest::addColumn<double>("cost");
        QTest::addColumn<bool>("replaced");
        QTest::addColumn<QStringList>("queued");
        QTest::addColumn<double>("owed");
        // 4 cartons at 120 with nothing paid owes 480; the old batch and line are retired and
        // queued as updates before the new ones are inserted.
        QTest::newRow("a quantity changed")
            << 4.0 << 120.0 << true
            << QStringList{"purchases UPDATE", "batches UPDATE retired", "purchase_items UPDATE retired",
                           "batches INSERT", "purchase_items INSERT"}
            << 480.0;
        // Same lines and cost: only the purchase row changes, to take the new reference.
        QTest::newRow("the reference corrected") << 3.0 << 120.0 << false << QStringList{"purchases UPDATE"} << 360.0;
        // 125 a carton gives 3 x 125 = 375 owed, and the same batch and line are updated in place.
        QTest::newRow("a cost corrected")
            << 3.0 << 125.0 << false << QStringList{"purchases UPDATE", "batches UPDATE", "purchase_items UPDATE"}
            << 375.0;
    }
    void editReplacesOrCorrectsBatches()
    {
        QFETCH(double, cartons);
        QFETCH(double, cost);
        QFETCH(bool, replaced);
        TestEnv env;
        Shop shop;
        const Result<QString> bought = shop.buy({shop.cartons(3)}, 0);
        QVERIFY(bought);
        const Row oldBatch = liveRows("batches", bought.value())[0];
        const Row oldLine = liveRows("purchase_items", bought.value())[0];
        // Cleared so that the queue holds only what the edit writes.
        ShopFixture::clearQueue();
        // One second later, so updated_at can be told apart from purchase_date.
        env.clock().advanceSecs(1);

        const Result<QString> edited = PurchaseRepository::instance().editPurchase(
            "b1", {shop.cartons(cartons, cost)}, bought.value(), QString("REF-2"), shop.mensah, 0);
        QVERIFY2(edited, qPrintable(edited.errorText()));
        // An edit returns the same purchase id, even when its batches are replaced.
        QCOMPARE(edited.value(), bought.value());
        const Rows batches = liveRows("batches", bought.value());
        QCOMPARE(batches.size(), 1);
        QCOMPARE(batches[0].text("id") != oldBatch.text("id"), replaced);
        QCOMPARE(batches[0].real("current_qty_base_unit"), cartons * 24);
        QCOMPARE(batches[0].real("total_batch_cost"), cartons * cost);
        // For example, 125 / 24 per piece after the cost correction.
        QCOMPARE(batches[0].real("cost_per_base_unit"), cost / 24);
        QCOMPARE(liveRows("purchase_items", bought.value())[0].real("cost_per_unit"), cost);
        QCOMPARE(ShopFixture::row("batches", oldBatch.text("id")).integer("is_deleted"), replaced ? 1 : 0);
        QCOMPARE(ShopFixture::row("purchase_items", oldLine.text("id")).integer("is_deleted"), replaced ? 1 : 0);
        QTEST(ShopFixture::balanceOwed(shop.mensah), "owed");
        const Row purchase = ShopFixture::row("purchases", bought.value());
        QCOMPARE(purchase.text("reference_no"), QString("REF-2"));
        QCOMPARE(purchase.text("purchase_date"), QString("2024-03-05T14:07:00.000"));
        // The edit moves updated_at to the advanced clock and leaves purchase_date as it was.
        QCOMPARE(purchase.text("updated_at"), QString("2024-03-05T14:07:01.000"));

        const QList<QueuedRow> queue = ShopFixture::queue();
        QTEST(ShopFixture::queueSummary(queue), "queued");
        // In a replacement, the retired old batch and line are the second and third queued rows,
        // after the purchase.
        if (replaced) {
            QCOMPARE(queue[1].recordId, oldBatch.text("id"));
            QCOMPARE(queue[2].recordId, oldLine.text("id"));
        }
        QCOMPARE(ShopFixture::queueMismatch(queue), QString());
    }

    void consumedStockBlocksEditAndVoid_data()
    {
        QTest::addColumn<double>("taken");
        QTest::addColumn<QString>("editError");
        QTest::addColumn<QString>("voidError");
        const QString editError =
            "Cannot change the lines of this purchase: %1 piece has been written off since it was received. Record "
            "a new purchase for the difference instead, or keep the lines as they are and change only the "
            "supplier, reference or amount paid.";
        const QString voidError = "Cannot void this purchase: %1 piece has been written off since it was received. "
                                  "Correct the stock count back to what was received on the stock screen first.";
        // 0.0005 of a piece missing is tolerated: the edit to 90 pieces and then the void both go
        // through.
        QTest::newRow("0.0005 taken") << 0.0005 << ""
                                      << "";
        // 0.002 is already refused, and the message gives the amount as it stands.
        QTest::newRow("0.002 taken") << 0.002 << editError.arg("0.002") << voidError.arg("0.002");
        QTest::newRow("written off") << 5.0 << editError.arg("5") << voidError.arg("5");
    }
    void consumedStockBlocksEditAndVoid()
    {
        QFETCH(double, taken);
        QFETCH(QString, editError);
        QFETCH(QString, voidError);
        TestEnv env;
        Shop shop;
        // 100 pieces at 6, nothing paid, is 600 owed.
        const Result<QString> bought = shop.buy({shop.pieces(100)}, 0);
        QVERIFY(bought);
        const QString batch = liveRows("batches", bought.value())[0].text("id");
        // Lowering the stock without a sale makes the shortfall a write-off, and the messages name
        // it as such.
        ShopFixture::setBatchStock(batch, 100 - taken);
        ShopFixture::clearQueue();

        // The edit runs first and then the void, on the same purchase; in the tolerated case the
        // void acts on the edited purchase.
        QCOMPARE(shop.edit(bought.value(), {shop.pieces(90)}, 0).errorText(), editError);
        QCOMPARE(PurchaseRepository::instance().voidPurchase(bought.value()).errorText(), voidError);
        // On refusal nothing moves: the purchase and batch stay live, 600 is still owed and
        // nothing is queued.
        if (!voidError.isEmpty()) {
            QCOMPARE(ShopFixture::row("purchases", bought.value()).integer("is_deleted"), 0);
            QCOMPARE(liveRows("batches", bought.value()).size(), 1);
            QCOMPARE(ShopFixture::balanceOwed(shop.mensah), 600.0);
            QVERIFY(ShopFixture::queue().isEmpty());
            // The lines as they stand may stay: the payment and the reference
            // change, the batch and its stock do not.
            QVERIFY(bool(shop.edit(bought.value(), {shop.pieces(100)}, 100)));
            // The same batch stays, its reduced stock untouched, while 100 paid brings the balance
            // to 500.
            QCOMPARE(liveRows("batches", bought.value())[0].text("id"), batch);
            QCOMPARE(ShopFixture::batchStock(batch), 100 - taken);
            QCOMPARE(ShopFixture::balanceOwed(shop.mensah), 500.0);
        }
    }

    // The purchase's payment row follows its amount paid, so the balance
    // rule (goods less payments) and the stored balance agree.
    void editKeepsPaymentRowInStep_data()
    {
        QTest::addColumn<double>("paidFirst");
        QTest::addColumn<double>("paidAfter");
        QTest::addColumn<QStringList>("paymentQueue");
        QTest::addColumn<double>("owed");
        // Going from 0 to 360 paid creates a payment row.
        QTest::newRow("nothing to paid in full") << 0.0 << 360.0 << QStringList{"supplier_payments INSERT"} << 0.0;
        // Going from 360 to 0 retires the payment row; it is queued as an update, not removed.
        QTest::newRow("paid in full to nothing")
            << 360.0 << 0.0 << QStringList{"supplier_payments UPDATE retired"} << 360.0;
        QTest::newRow("paid in full to part") << 360.0 << 100.0 << QStringList{"supplier_payments UPDATE"} << 260.0;
        // Paying the same amount queues no change to the payment.
        QTest::newRow("unchanged payment") << 100.0 << 100.0 << QStringList{} << 260.0;
    }
    void editKeepsPaymentRowInStep()
    {
        QFETCH(double, paidFirst);
        QFETCH(double, paidAfter);
        QFETCH(QStringList, paymentQueue);
        QFETCH(double, owed);
        TestEnv env;
        Shop shop;
        const Result<QString> bought = shop.buy({shop.cartons(3)}, paidFirst);
        QVERIFY(bought);
        ShopFixture::clearQueue();
        const Result<QString> edited = shop.edit(bought.value(), {shop.cartons(3)}, paidAfter);
        QVERIFY2(edited, qPrintable(edited.errorText()));

        QCOMPARE(ShopFixture::balanceOwed(shop.mensah), owed);
        QCOMPARE(computeSupplierBalance(shop.mensah), owed);
        const Rows payments = liveRows("supplier_payments", bought.value());
        // A live payment row exists exactly when something is paid.
        QCOMPARE(payments.size(), paidAfter > 0 ? 1 : 0);
        if (paidAfter > 0) {
            QCOMPARE(payments[0].real("amount"), paidAfter);
            QCOMPARE(payments[0].text("payment_method"), QString("Cash"));
        }
        const QList<QueuedRow> queue = ShopFixture::queue();
        QCOMPARE(ShopFixture::queueSummary(queue).filter("supplier_payments"), paymentQueue);
        // When the payment changes, it is queued before the purchase update; otherwise the
        // purchase update comes first.
        QCOMPARE(queue.first().table, QString(paymentQueue.isEmpty() ? "purchases" : "supplier_payments"));
        QCOMPARE(ShopFixture::queueMismatch(queue), QString());
    }

    void editCountsLaterPaymentsOfThePurchase()
    {
        TestEnv env;
        Shop shop;
        const Result<QString> bought = shop.buy({shop.cartons(3)}, 100);
        QVERIFY(bought);
        // A later payment of 50 against the purchase (the supplier payment form).
        env.clock().advanceSecs(5);
        const QString later = shop.fx.addSupplierPaymentFor(shop.mensah, bought.value(), 50);
        // The later payment is also added into amount_paid by hand, taking it to 150, so the
        // balance rule gives 360 - 150 = 210.
        LocalDb::instance().db().execute("UPDATE purchases SET amount_paid = amount_paid + 50 WHERE id=?",
                                         {bought.value()});
        QCOMPARE(computeSupplierBalance(shop.mensah), 210.0);

        // Setting 200 paid leaves the later 50 untouched, so the balance of 160 = 360 - 200 means
        // the purchase's own payment row now carries 150.
        QVERIFY(bool(shop.edit(bought.value(), {shop.cartons(3)}, 200)));
        QCOMPARE(ShopFixture::row("supplier_payments", later).real("amount"), 50.0);
        QCOMPARE(computeSupplierBalance(shop.mensah), 160.0);
    }

    void editRefusedWhenOwedWouldFallBelowBalance()
    {
        TestEnv env;
        Shop shop;
        const Result<QString> bought = shop.buy({shop.cartons(3)}, 0);
        QVERIFY(bought);
        // 260 paid on account leaves 100 owed by the balance rule, whatever
        // the stored balance_owed says.
        shop.fx.addSupplierPaymentFor(shop.mensah, QString(), 260);
        // Detaches the on-account payment from every purchase by turning its empty purchase_id
        // into NULL.
        LocalDb::instance().db().execute("UPDATE supplier_payments SET purchase_id=NULL WHERE purchase_id=''");
        // A stored balance far above the rule's figure shows that the limit comes from the rule,
        // 100, not from this 1000.
        LocalDb::instance().db().execute("UPDATE suppliers SET balance_owed=1000 WHERE id=?", {shop.mensah});
        ShopFixture::clearQueue();
        // Raising the amount paid from 0 to 360 pays 360 more against 100 owed, so it is refused,
        // and nothing is written or queued.
        QCOMPARE(shop.edit(bought.value(), {shop.cartons(3)}, 360).errorText(),
                 QString("Payment would exceed what is owed. Supplier balance is 100.00. Maximum payment: 100.00."));
        QCOMPARE(ShopFixture::balanceOwed(shop.mensah), 1000.0);
        QCOMPARE(ShopFixture::row("purchases", bought.value()).real("amount_paid"), 0.0);
        QVERIFY(ShopFixture::queue().isEmpty());
        // Lowering by up to the balance (plus 0.01) passes.
        QVERIFY(bool(shop.edit(bought.value(), {shop.cartons(3)}, 100.009)));
        QCOMPARE(computeSupplierBalance(shop.mensah), 0.0);
    }

    void editMovesOwedAndPaymentToTheNewSupplier()
    {
        TestEnv env;
        Shop shop;
        const Result<QString> bought = shop.buy({shop.cartons(3)}, 100);
        QVERIFY(bought);
        QCOMPARE(ShopFixture::balanceOwed(shop.mensah), 260.0);
        ShopFixture::clearQueue();

        // Osei owes nothing yet; paying more on the moved purchase is no
        // payment beyond what Osei is owed.
        QVERIFY(bool(shop.edit(bought.value(), {shop.cartons(3)}, 300, shop.osei)));
        QCOMPARE(ShopFixture::balanceOwed(shop.mensah), 0.0);
        QCOMPARE(ShopFixture::balanceOwed(shop.osei), 60.0);
        QCOMPARE(computeSupplierBalance(shop.mensah), 0.0);
        QCOMPARE(computeSupplierBalance(shop.osei), 60.0);
        const Rows payments = liveRows("supplier_payments", bought.value());
        QCOMPARE(payments.size(), 1);
        QCOMPARE(payments[0].text("supplier_id"), shop.osei);
        const QList<QueuedRow> queue = ShopFixture::queue();
        // The moved payment is queued first, carrying Osei, and the next queued row carries Osei
        // as well.
        QCOMPARE(queue[0].table, QString("supplier_payments"));
        QCOMPARE(queue[0].payload.text("supplier_id"), shop.osei);
        QCOMPARE(queue[1].payload.text("supplier_id"), shop.osei);
        QCOMPARE(ShopFixture::queueMismatch(queue), QString());
    }

    // Bought for 100 from Mensah, 20 paid then and 30 later on the supplier
    // form: moved to Osei, both payments go along, each queued.
    void editMovesEveryPaymentToTheNewSupplier()
    {
        TestEnv env;
        Shop shop;
        // 10 pieces at 10 makes the 100 total, with 20 paid at once.
        const Result<QString> bought = shop.buy({shop.pieces(10, 10)}, 20);
        QVERIFY(bought);
        env.clock().advanceSecs(5);
        const QString later = shop.fx.addSupplierPaymentFor(shop.mensah, bought.value(), 30);
        // amount_paid is set by hand to the 50 paid in all.
        LocalDb::instance().db().execute("UPDATE purchases SET amount_paid = 50 WHERE id=?", {bought.value()});
        ShopFixture::clearQueue();

        // With the 50 paid moved along, Osei owes 100 - 50 = 50 and Mensah keeps no live payment.
        QVERIFY(bool(shop.edit(bought.value(), {shop.pieces(10, 10)}, 50, shop.osei)));
        QCOMPARE(computeSupplierBalance(shop.osei), 50.0);
        QCOMPARE(computeSupplierBalance(shop.mensah), 0.0);
        QCOMPARE(
            ShopFixture::count("SELECT COUNT(*) FROM supplier_payments WHERE supplier_id='mensah' AND is_deleted=0"),
            0);
        const Rows payments = liveRows("supplier_payments", bought.value());
        QCOMPARE(payments.size(), 2);
        QCOMPARE(ShopFixture::row("supplier_payments", later).real("amount"), 30.0);
        const QList<QueuedRow> queue = ShopFixture::queue();
        QCOMPARE(ShopFixture::queueSummary(queue).filter("supplier_payments"),
                 QStringList({"supplier_payments UPDATE", "supplier_payments UPDATE"}));
        // Each moved payment must have its own queued row.
        for (const Row& payment : payments) {
            QCOMPARE(payment.text("supplier_id"), shop.osei);
            const auto queued = std::find_if(queue.cbegin(), queue.cend(),
                                             [&](const QueuedRow& row) { return row.recordId == payment.text("id"); });
            QVERIFY(queued != queue.cend());
        }
        QCOMPARE(ShopFixture::queueMismatch(queue), QString());
    }

    // 10 kg bought, 1 g sold: within the consumption tolerance, yet the sale
    // line holds the batch, so the purchase may be neither edited nor voided,
    // and the sale goes on working.
    void saleLineHoldsThePurchaseBatches()
    {
        TestEnv env;
        Shop shop;
        // Flour is counted in kg; the gram unit converts at 0.001 kg.
        const QString flour = shop.fx.addProduct("Flour", "kg", 0, "flour");
        const QString gram = shop.fx.addUnit(flour, "g", 0.001, 0.01, "gram");
        const Result<QString> bought = PurchaseRepository::instance().createPurchase(
            "b1", {shop.fx.purchaseLine(flour, shop.fx.baseUnitOf(flour), 10, 5)}, std::nullopt, shop.mensah, 50);
        QVERIFY(bought);
        const QString batch = liveRows("batches", bought.value())[0].text("id");
        // A cart of one gram sold at 0.01.
        const QList<SaleLineItem> cart = {shop.fx.saleLine(batch, gram, 1, 0.01)};
        const Result<QString> sale =
            SaleRepository::instance().createSale("b1", std::nullopt, cart, "Cash", std::nullopt, 0.01, "u1");
        QVERIFY(sale);
        ShopFixture::clearQueue();

        const Result<QString> edited = PurchaseRepository::instance().editPurchase(
            "b1", {shop.fx.purchaseLine(flour, shop.fx.baseUnitOf(flour), 11, 5)}, bought.value(),
            QStringLiteral("PO-7"), shop.mensah, 50);
        // Nothing of the refused edit is kept: the batch stays live, PO-7 is not written and
        // nothing is queued.
        QCOMPARE(edited.errorText(),
                 QString("Cannot change the lines of this purchase: 0.001 kg has been sold since it was received. "
                         "Record a new purchase for the difference instead, or keep the lines as they are and change "
                         "only the supplier, reference or amount paid."));
        QCOMPARE(ShopFixture::row("batches", batch).integer("is_deleted"), 0);
        QVERIFY(ShopFixture::row("purchases", bought.value()).isNull("reference_no"));
        QVERIFY(ShopFixture::queue().isEmpty());
        // A sale's hold names a different remedy from a write-off: void the sales.
        QCOMPARE(PurchaseRepository::instance().voidPurchase(bought.value()).errorText(),
                 QString("Cannot void this purchase: 0.001 kg has been sold since it was received. Void the related "
                         "sales first."));

        // The sale can still be edited with the same cart while the purchase holds its batch; once
        // the sale is voided the batch is back to 10 kg, and an edit keeping 10 kg passes.
        QVERIFY(bool(SaleRepository::instance().editSale("b1", std::nullopt, cart, std::nullopt, sale.value(), 0.01)));
        QVERIFY(bool(SaleRepository::instance().voidSale(sale.value())));
        QCOMPARE(ShopFixture::batchStock(batch), 10.0);
        QVERIFY(PurchaseRepository::instance().editPurchase(
            "b1", {shop.fx.purchaseLine(flour, shop.fx.baseUnitOf(flour), 10, 5)}, bought.value(),
            QStringLiteral("PO-7"), shop.mensah, 50));
    }

    void voidLowersOwedAndHappensOnce()
    {
        TestEnv env;
        Shop shop;
        // 360 with 100 paid leaves 260 owed.
        const Result<QString> bought = shop.buy({shop.cartons(3)}, 100);
        QVERIFY(bought);
        // The stored balance is set below that 260 before voiding.
        LocalDb::instance().db().execute("UPDATE suppliers SET balance_owed=200 WHERE id=?", {shop.mensah});
        ShopFixture::clearQueue();

        const Result<QString> voided = PurchaseRepository::instance().voidPurchase(bought.value());
        QVERIFY(voided);
        QCOMPARE(voided.value(), bought.value());
        // The void ends the stored balance at 0, not below it, though 260 was outstanding.
        QCOMPARE(ShopFixture::balanceOwed(shop.mensah), 0.0);
        QCOMPARE(ShopFixture::row("purchases", bought.value()).integer("is_deleted"), 1);
        QVERIFY(liveRows("batches", bought.value()).isEmpty());
        QVERIFY(liveRows("purchase_items", bought.value()).isEmpty());
        // The purchase's payment row is left live.
        QCOMPARE(liveRows("supplier_payments", bought.value()).size(), 1);
        const QList<QueuedRow> queue = ShopFixture::queue();
        // The retired batch and line go too, so that no pull brings them
        // back live.
        QCOMPARE(ShopFixture::queueSummary(queue),
                 QStringList({"purchases DELETE", "batches UPDATE retired", "purchase_items UPDATE retired"}));
        // The DELETE payload carries only the id.
        QCOMPARE(queue[0].payload, Row({{"id", bought.value()}}));
        QCOMPARE(ShopFixture::queueMismatch(queue), QString());

        // A fresh stored balance shows whether a second void or an edit touches it.
        LocalDb::instance().db().execute("UPDATE suppliers SET balance_owed=500 WHERE id=?", {shop.mensah});
        // A voided purchase is not found again by void or edit, and neither call changes the
        // balance or queues anything beyond the first void's 3 rows.
        QCOMPARE(PurchaseRepository::instance().voidPurchase(bought.value()).errorText(),
                 QString("Purchase not found."));
        QCOMPARE(shop.edit(bought.value(), {shop.cartons(1)}, 0).errorText(), QString("Purchase not found."));
        QCOMPARE(ShopFixture::balanceOwed(shop.mensah), 500.0);
        QCOMPARE(ShopFixture::queue().size(), 3);
    }

    void voidRefusedWhileASaleUsesABatch_data()
    {
        QTest::addColumn<bool>("retired");
        // The sale's batch stays live, with its stock restored.
        QTest::newRow("stock put back") << false;
        // Written before edits were refused, or received so.
        QTest::newRow("batch retired by an earlier edit") << true;
    }

    void voidRefusedWhileASaleUsesABatch()
    {
        QFETCH(bool, retired);
        TestEnv env;
        Shop shop;
        // 10 pieces at 6 is 60, paid in full.
        const Result<QString> bought = shop.buy({shop.pieces(10)}, 60);
        QVERIFY(bought);
        const QString batch = liveRows("batches", bought.value())[0].text("id");
        // The sale takes 2 pieces at 3, with 6 paid.
        const Result<QString> sale = SaleRepository::instance().createSale(
            "b1", std::nullopt, {shop.fx.saleLine(batch, shop.piece, 2, 3)}, "Cash", std::nullopt, 6, "u1");
        QVERIFY(sale);
        // A correction put the stock back, yet the sale still names the batch.
        ShopFixture::setBatchStock(batch, 10);
        // In the retired case the batch is also soft-deleted, so the sale line names a batch that
        // is no longer live.
        if (retired)
            LocalDb::instance().db().execute("UPDATE batches SET is_deleted=1 WHERE id=?", {batch});
        const QString refusal = PurchaseRepository::instance().voidPurchase(bought.value()).errorText();
        // The refusal counts from the sale line, not from the stock, which is back to 10.
        QVERIFY2(refusal.startsWith("Cannot void this purchase: 2 piece has been sold")
                     && refusal.endsWith("since it was received. Void the related sales first."),
                 qPrintable(refusal));
        QVERIFY(bool(SaleRepository::instance().voidSale(sale.value())));
        // After the sale is voided, the stock is set to 10 again so that the batch matches what
        // was received before the purchase is voided.
        ShopFixture::setBatchStock(batch, 10);
        QVERIFY(bool(PurchaseRepository::instance().voidPurchase(bought.value())));
    }
};

// Runs the tests without a GUI application; the .moc include that follows is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestPurchaseRepository)
#include "tst_purchase_repository.moc"
