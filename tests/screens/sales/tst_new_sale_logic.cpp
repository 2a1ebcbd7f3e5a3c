/*
 * Tests the new-sale screen logic through its free helpers and through NewSaleModel. The helpers
 * read and filter sellable batches, check a new line and format figures. NewSaleModel is started
 * either empty or from a stored sale id, holds a cart of shared line objects, moves between the
 * cart and payment stages, and saves through the local database. Each slot builds its own TestEnv
 * and, where it needs stock or customers, a CounterShop, so no state carries from one slot to the
 * next. Slots whose results depend on the role sign in before building a model. Each slot named
 * with _data supplies rows to the slot of the same name without the suffix, which fetches them
 * with QFETCH.
 */
#include "core/database/local_db.h"
#include "core/platform/clock.h"
#include "core/services/balances.h"
#include "core/utils/formatters.h"
#include "core/utils/numbers.h"
#include "providers/auth_provider.h"
#include "screens/sales/new_sale_logic.h"
#include "support/counter_fixture.h"
#include "support/session_fixture.h"
#include "support/test_env.h"

#include <QSignalSpy>
#include <QTest>

using namespace twl;
using namespace twl::sales;

namespace {

// Looks up one batch joined to its product, in the shape the add-item sheet hands to checkNewLine.
// The product id is aliased as prod_id so it does not clash with the batch's own id column.
Row batchRow(const QString& batchId)
{
    // The query filters on the primary key, so it yields at most one row.
    const Rows rows = ShopFixture::rows("SELECT b.*, p.name AS product_name, p.base_unit_name, p.id AS prod_id "
                                        "FROM batches b JOIN products p ON b.product_id = p.id WHERE b.id = ?",
                                        {batchId});
    // QList::value returns a default-constructed Row when the list is empty, so an unknown id
    // gives an empty row rather than an out-of-range access.
    return rows.value(0);
}

// Collects one named column from every row as text, in row order, so that order and contents can
// be compared in a single QCOMPARE.
QStringList column(const Rows& rows, const QString& name)
{
    QStringList values;
    for (const Row& row : rows)
        values.append(row.text(name));
    return values;
}

// A model at the payment stage of a new sale with the given lines.
struct Till {
    // Public so that tests can reach the model directly, usually through a reference named model.
    NewSaleModel model;
    // Builds the cart through the same calls the screen makes: start(), then addLine() for each
    // line, then proceedToPayment(). Passing toPayment as false, or giving no lines, leaves the
    // model at the cart stage.
    explicit Till(const QList<SaleLineItem>& lines = {}, bool toPayment = true)
    {
        model.start();
        for (const SaleLineItem& line : lines)
            model.addLine(line);
        // A refused cart means the fixture data is wrong, not that the behaviour under test
        // failed, so qFatal stops the whole run and prints the model's error instead of letting
        // later checks fail in confusing ways.
        if (toPayment && !lines.isEmpty() && !model.proceedToPayment())
            qFatal("cart refused: %s", qPrintable(model.error()));
    }
};

// Makes a one-piece line whose selling price is also its line total, because qty is 1. It has no
// stock or cost figures, so a test can add it to a cart without touching the database. The batch
// id "x" does not have to exist for this purpose.
SaleLineItem priced(double total)
{
    SaleLineItem line;
    line.batchId = "x";
    line.productName = "Thing";
    line.unitName = "piece";
    line.qty = 1;
    line.sellingPrice = total;
    return line;
}

} // namespace

class TestNewSaleLogic : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // autoReference stamps "SALES" followed by the date and time, with every field zero-padded.
    // For example, 9:15:02 on 7 March 2025 becomes SALES20250307091502.
    void references()
    {
        QCOMPARE(autoReference(QDateTime(QDate(2025, 3, 7), QTime(9, 15, 2))), QString("SALES20250307091502"));
        QCOMPARE(autoReference(QDateTime(QDate(2025, 12, 31), QTime(23, 5, 9))), QString("SALES20251231230509"));
        // A model reports that it is loading until start() runs. A new sale then takes its
        // reference from the environment's current time: 14:07:00 on 5 March 2024, the same moment
        // the receipt test prints.
        TestEnv env;
        NewSaleModel model;
        QVERIFY(model.isLoading());
        model.start();
        QVERIFY(!model.isLoading());
        QCOMPARE(model.reference(), QString("SALES20240305140700"));
        QCOMPARE(model.amountPaidText(), QString("0.00"));
        QCOMPARE(model.paymentMethod(), QString("Cash"));
    }

    // ---- the add-item sheet

    void listsSellableBatches()
    {
        // Batch A (100 pieces), batch B and the oil batch come from CounterShop. The slot adds
        // three batches that must not be listed: one at zero stock, one soft-deleted through
        // is_deleted, and one that belongs to another business, b2.
        TestEnv env;
        CounterShop shop;
        const QString empty = shop.fx.addBatch(shop.rice, 0, 2, "B0000004", "batch-empty");
        const QString gone = shop.fx.addBatch(shop.rice, 5, 2, "B0000005", "batch-gone");
        LocalDb::instance().db().execute("UPDATE batches SET is_deleted=1 WHERE id=?", {gone});
        ShopFixture other("b2");
        other.addBatch(other.addProduct("Beans"), 40, 1, "B0000006");
        Q_UNUSED(empty);

        // Only three batches of b1 survive the filters. The expected order puts Palm Oil ahead of
        // Rice, and batch-a ahead of batch-b.
        const Rows batches = readSellableBatches(LocalDb::instance().db(), "b1");
        QCOMPARE(column(batches, "id"), (QStringList{"batch-oil", "batch-a", "batch-b"}));
        QCOMPARE(column(batches, "product_name"), (QStringList{"Palm Oil", "Rice", "Rice"}));
        QCOMPARE(batches[1].text("base_unit_name"), QString("piece"));
        QCOMPARE(batches[1].text("prod_id"), QString("rice"));
        // Passing true forces the cost part of the detail text. Its cost is shown per base unit,
        // 2.00 per piece for batch A.
        QCOMPARE(batchDetailText(batches[1], true), QString("Batch: B0000001  ·  Cost: Le 2.00/piece"));
        // By default the signed-in role decides: "Sales" sees no cost.
        signInForTest("b1", "Kamara Stores", "Sales");
        QCOMPARE(batchDetailText(batches[1]), QString("Batch: B0000001"));
        signInForTest("b1", "Kamara Stores", "Admin");
        QCOMPARE(batchDetailText(batches[1]), QString("Batch: B0000001  ·  Cost: Le 2.00/piece"));
        // A business id that matches nothing yields an empty list, not an error.
        QVERIFY(readSellableBatches(LocalDb::instance().db(), "nobody").isEmpty());

        // The sale units for rice are the piece and a box of 12 pieces. The chip detail shows the
        // conversion factor with one decimal place and the unit's price as money.
        const Rows units = loadSaleUnits(shop.rice);
        QCOMPARE(column(units, "unit_name"), (QStringList{"piece", "box"}));
        QCOMPARE(unitChipDetail(units[1]), QString("×12.0  |  Le 30.00"));
        QCOMPARE(unitPriceText(units[1]), QString("30.00"));
    }

    void batchTags_data()
    {
        // search is the text typed in the sheet. tags and stock are the expected batchTag and
        // stockText for each row that remains, in order.
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("tags");
        QTest::addColumn<QStringList>("stock");
        // Palm Oil 8 (low), Rice B0000001 100, Rice B0000002 24, Sugar B0000007 7.5, Sugar B0000008 12.
        QTest::newRow("all rows") << "" << QStringList{"LOW", "OK", "OK", "LOW", "OK"}
                                  << QStringList{"8", "100", "24", "7.5", "12"};
        // The first row shown is normally tagged FIFO, but a low batch keeps its LOW tag even in
        // first place, so oil at 8 pieces reads LOW.
        QTest::newRow("a low first row gives no FIFO") << "oil" << QStringList{"LOW"} << QStringList{"8"};
        QTest::newRow("the first row shown") << "rice" << QStringList{"FIFO", "OK"} << QStringList{"100", "24"};
        // The search also matches batch numbers. The match here is B0000008 typed in lower case.
        // Because it is now the only row shown, index 0 makes it FIFO.
        QTest::newRow("a batch number moves FIFO") << "b0000008" << QStringList{"FIFO"} << QStringList{"12"};
        QTest::newRow("a product in capitals") << "SUGAR" << QStringList{"LOW", "OK"} << QStringList{"7.5", "12"};
        QTest::newRow("no match") << "salt" << QStringList{} << QStringList{};
    }

    // Adds a sugar product with two batches, 7.5 kg and 12 kg, next to the shop's own stock. The
    // tag depends only on the stock figure and on the row's position in the filtered list, so the
    // position is i, not the row's place among all batches.
    void batchTags()
    {
        QFETCH(QString, search);
        QFETCH(QStringList, tags);
        QFETCH(QStringList, stock);
        TestEnv env;
        CounterShop shop;
        const QString sugar = shop.fx.addProduct("Sugar", "kg");
        shop.fx.addBatch(sugar, 7.5, 1, "B0000007");
        shop.fx.addBatch(sugar, 12, 1, "B0000008");
        const Rows shown = filterBatches(readSellableBatches(LocalDb::instance().db(), "b1"), search);
        QStringList gotTags, gotStock;
        for (int i = 0; i < shown.size(); ++i) {
            gotTags.append(batchTag(shown[i].real("current_qty_base_unit"), i));
            // stockText drops a trailing ".0": 100 reads as "100", while 7.5 keeps its decimal.
            gotStock.append(stockText(shown[i].real("current_qty_base_unit")));
        }
        QCOMPARE(gotTags, tags);
        QCOMPARE(gotStock, stock);
    }

    void addItemChecks_data()
    {
        QTest::addColumn<QString>("unit");
        QTest::addColumn<QString>("qty");
        QTest::addColumn<QString>("price");
        // Whatever other cart lines take from the batch comes off the batch's 30 pieces before the
        // check. The row names state the outcome of each case.
        QTest::addColumn<double>("inCart"); // base units other cart lines take from the batch
        QTest::addColumn<QString>("error");

        // Batch B holds 30 pieces here.
        QTest::newRow("quantity 0") << "box"
                                    << "0"
                                    << "30" << 0.0 << "Quantity must be greater than zero.";
        // Each error row expects an exact message, so the wording is part of the tested behaviour.
        QTest::newRow("quantity -1") << "box"
                                     << "-1"
                                     << "30" << 0.0 << "Quantity must be greater than zero.";
        // Text that does not parse counts as no quantity. The quantity is checked first, so its
        // message wins even though the price 0.00 is also invalid.
        QTest::newRow("quantity abc, before the price") << "box"
                                                        << "abc"
                                                        << "0.00" << 0.0 << "Quantity must be greater than zero.";
        QTest::newRow("no price") << "box"
                                  << "1"
                                  << "0.00" << 0.0 << "Selling price must be greater than zero.";
        // A box holds 12 pieces, so 2.5 boxes make exactly 30 pieces and still fit. 2.6 boxes
        // would make 31.2 pieces and are refused.
        QTest::newRow("2.5 boxes fit 30 pieces") << "box"
                                                 << "2.5"
                                                 << "30" << 0.0 << "";
        QTest::newRow("2.6 boxes do not") << "box"
                                          << "2.6"
                                          << "30" << 0.0 << "Insufficient stock. Max: 2.50 box (30.00 piece).";
        // With 12 pieces already in the cart only 18 remain, which is 1.5 boxes. The message gives
        // the limit in the chosen unit and in base units.
        QTest::newRow("the cart's other lines count")
            << "box"
            << "2"
            << "30" << 12.0 << "Insufficient stock. Max: 1.50 box (18.00 piece).";
        QTest::newRow("what is left fits") << "piece"
                                           << "18"
                                           << "3" << 12.0 << "";
        // With nothing left the message still reads "Max" with zeros instead of skipping the
        // check.
        QTest::newRow("the cart took it all") << "piece"
                                              << "1"
                                              << "3" << 30.0 << "Insufficient stock. Max: 0.00 piece (0.00 piece).";
    }

    // Sets batch B to 30 pieces so that the row data can reason in whole boxes. The fifth argument
    // to checkNewLine is the stock still free after the other cart lines.
    void addItemChecks()
    {
        QFETCH(QString, unit);
        QFETCH(QString, qty);
        QFETCH(QString, price);
        QFETCH(double, inCart);
        QFETCH(QString, error);
        TestEnv env;
        CounterShop shop;
        ShopFixture::setBatchStock(shop.batchB, 30);
        const Row batch = batchRow(shop.batchB);
        const Row unitRow = ShopFixture::row("product_units", unit == "box" ? shop.box : shop.piece);
        // checkNewLine returns a Result: false with errorText set when the line is refused,
        // otherwise a SaleLineItem built from the batch row, the unit row and the typed text.
        const Result<SaleLineItem> check = checkNewLine(batch, unitRow, qty, price, 30 - inCart);
        QCOMPARE(check.errorText(), error);
        QCOMPARE(bool(check), error.isEmpty());
        // A line that is accepted carries batch B's number, its product, its cost of 2.5 per piece
        // and the free stock that was passed in, so later checks in the cart use the same figures.
        if (check) {
            const SaleLineItem& line = check.value();
            QCOMPARE(line.batchId, shop.batchB);
            QCOMPARE(line.batchNumber, QString("B0000002"));
            QCOMPARE(line.productName, QString("Rice"));
            QCOMPARE(line.unitName, unit);
            QCOMPARE(line.costPerBaseUnit, 2.5);
            QCOMPARE(line.availableBaseQty, 30 - inCart);
            QCOMPARE(line.qty, qty.toDouble());
        }
    }

    // The sheet's stock figure for a batch: its stock less the cart's lines on
    // it, plus (for an edit) what the edited sale held there.
    void availableCountsTheCart()
    {
        // Batch B holds 24 pieces and batch A holds 100. The cart takes one box (12 pieces) and
        // then 4 pieces from B, so 24 - 12 - 4 = 8 remain, and 5 pieces from A leave 95. The oil
        // batch is untouched at 8.
        TestEnv env;
        signInForTest("b1", "Kamara Stores", "Admin");
        CounterShop shop;
        Till counter({shop.fx.saleLine(shop.batchB, shop.box, 1, 30), shop.fx.saleLine(shop.batchA, shop.piece, 5, 3),
                      shop.fx.saleLine(shop.batchB, shop.piece, 4, 3)},
                     false);
        QCOMPARE(counter.model.availableFor(shop.batchB, 24), 8.0);
        QCOMPARE(counter.model.availableFor(shop.batchA, 100), 95.0);
        QCOMPARE(counter.model.availableFor(shop.oilBatch, 8), 8.0);

        // After selling 10 pieces, batch B stores 14. The edit adds back the 10 the sale already
        // holds and subtracts its own cart line of 10, so the figure stays at 14.
        const QString saleId = shop.sell({shop.fx.saleLine(shop.batchB, shop.piece, 10, 3)});
        NewSaleModel edit(saleId);
        edit.start();
        QCOMPARE(edit.availableFor(shop.batchB, ShopFixture::batchStock(shop.batchB)), 14.0 + 10.0 - 10.0);
        // Removing the edited line releases those 10 pieces as well, giving 14 + 10 = 24.
        edit.removeLine(edit.cart().first());
        QCOMPARE(edit.availableFor(shop.batchB, ShopFixture::batchStock(shop.batchB)), 24.0);
    }

    void unitPrices()
    {
        // The unit's price formats with two decimal places, and a null price reads as "0.00".
        QCOMPARE(unitPriceText(Row{{"selling_price", 12.5}}), QString("12.50"));
        QCOMPARE(unitPriceText(Row{{"selling_price", 0.0}}), QString("0.00"));
        QCOMPARE(unitPriceText(Row{{"selling_price", QVariant()}}), QString("0.00"));
        // isPriceMissing compares the text itself. "0.00" and an empty string count as missing. A
        // typed "0" does not, because it is a different string, even though its value is zero.
        QVERIFY(isPriceMissing("0.00"));
        QVERIFY(isPriceMissing(""));
        QVERIFY(!isPriceMissing("0"));
        QVERIFY(!isPriceMissing("4.00"));
    }

    // ---- the cart

    void lowStock_data()
    {
        // Every line reads 100 pieces available, so each entry in the list is also the percentage
        // of that stock the line takes.
        QTest::addColumn<QList<double>>("takes"); // pieces of the 100 of batch A, one line each
        QTest::addColumn<QString>("note");
        QTest::newRow("80 % is not low") << QList<double>{80} << "";
        // With a single low line, the note names the product and its available stock in the line's
        // own unit, formatted with one decimal place.
        QTest::newRow("81 % is low") << QList<double>{81} << "Low stock: \"Rice\" — only 100.0 piece available.";
        // With more than one low line, the note counts them instead of naming each one.
        QTest::newRow("two low lines") << QList<double>{90, 85} << "2 items are low or near stock limit.";
    }

    void lowStock()
    {
        QFETCH(QList<double>, takes);
        QFETCH(QString, note);
        QList<CartLine> cart;
        for (double take : takes) {
            // priced(3) supplies the unit and price. Only the product name, the stock and the
            // quantity change for each row.
            SaleLineItem line = priced(3);
            line.productName = "Rice";
            line.availableBaseQty = 100;
            line.qty = take;
            cart.append(std::make_shared<SaleLineItem>(line));
        }
        QCOMPARE(lowStockNote(cart), note);

        // In boxes of 12 the stock left reads in boxes; lines of an edit are never low.
        SaleLineItem boxes = priced(30);
        boxes.unitName = "box";
        boxes.conversionFactor = 12;
        boxes.availableBaseQty = 30;
        boxes.qty = 2.5;
        QVERIFY(isLowOnStock(boxes));
        QCOMPARE(lowStockTag(boxes), QString("Low: 2.5 left"));
        // An available stock of 0 is what lines loaded from a stored sale carry (see
        // editLoadsTheSale), and isLowOnStock treats it as no warning.
        boxes.availableBaseQty = 0;
        QVERIFY(!isLowOnStock(boxes));
    }

    void cardEdits()
    {
        TestEnv env;
        // Three lines priced 10, 20 and 30, each one piece. The cart-stage editors take typed text
        // and return whether it was accepted.
        Till counter({priced(10), priced(20), priced(30)}, false);
        NewSaleModel& model = counter.model;
        const CartLine middle = model.cart()[1];
        // A zero or non-numeric quantity is refused and leaves the line untouched at 1.
        QVERIFY(!model.setLineQtyText(middle, "0"));
        QVERIFY(!model.setLineQtyText(middle, "abc"));
        QCOMPARE(middle->qty, 1.0);
        // 2.5 pieces at 20 gives a line total of 50.
        QVERIFY(model.setLineQtyText(middle, "2.5"));
        QCOMPARE(middle->lineTotal(), 50.0);
        // A zero price is accepted here, unlike in the add-item check. proceedChecksTheCart shows
        // that validateCart refuses it later.
        QVERIFY(model.setLinePriceText(middle, "0"));
        QCOMPARE(middle->lineTotal(), 0.0);
        QVERIFY(!model.setLinePriceText(middle, "-1"));
        // After the edits the totals are 10 + 0 + 30 = 40. The rejected -1 left the price at 0.
        QCOMPARE(model.total(), 40.0);

        // The remaining lines are the same objects, in order.
        const CartLine last = model.cart()[2];
        model.removeLine(middle);
        QCOMPARE(model.cart().size(), 2);
        QCOMPARE(model.cart()[1], last);
        QCOMPARE(last->sellingPrice, 30.0);
    }

    void profitFigures()
    {
        TestEnv env;
        // Sold at 5 with a cost of 8 for the single piece, the profit is 5 - 8 = -3, and the
        // margin is -3 / 5 = -60 percent of the selling price.
        SaleLineItem belowCost = priced(5);
        belowCost.costPerBaseUnit = 8;
        QCOMPARE(belowCost.lineProfit(), -3.0);
        QCOMPARE(belowCost.margin(), -60.0);

        // For each role, the profit can be seen and toggled on except by Sales. grossProfit is
        // computed the same way for every role; only its visibility changes.
        for (const QString role : {"Account", "Admin", "Sales"}) {
            signInForTest("b1", "Kamara Stores", role);
            Till counter({belowCost}, false);
            QCOMPARE(counter.model.canSeeProfit(), role != "Sales");
            counter.model.toggleProfit();
            QCOMPARE(counter.model.showsProfit(), role != "Sales");
            QCOMPARE(counter.model.grossProfit(), -3.0);
        }
    }

    void proceedChecksTheCart()
    {
        TestEnv env;
        signInForTest("b1", "Kamara Stores", "Sales");
        CounterShop shop;
        // An empty cart cannot move on, and that refusal also sets the error text.
        NewSaleModel model;
        model.start();
        QVERIFY(!model.proceedToPayment());
        QCOMPARE(model.error(), QString("Add at least one item."));

        // Two lines on batch B that fit one by one but not together.
        model.addLine(shop.fx.saleLine(shop.batchB, shop.box, 1, 30));
        QVERIFY(model.error().isEmpty());
        model.addLine(shop.fx.saleLine(shop.batchB, shop.piece, 13, 3));
        // A refused proceed keeps the model at the cart stage. The message starts with the product
        // name and batch number, and the available figure after that is not compared.
        QVERIFY(!model.proceedToPayment());
        QVERIFY(!model.isPaymentStage());
        QVERIFY2(model.error().startsWith("Rice (B0000002): Insufficient stock. Available: "),
                 qPrintable(model.error()));

        // Cutting the second line to 12 makes 12 + 12 = 24, which fits exactly. The move to
        // payment then also clears the earlier error.
        model.setLineQtyText(model.cart()[1], "12");
        QVERIFY(model.proceedToPayment());
        QVERIFY(model.isPaymentStage());
        QVERIFY(model.error().isEmpty());

        // A price of 0 taken by a card is refused here.
        model.setLinePriceText(model.cart()[0], "0");
        QVERIFY(!model.validateCart());
        QCOMPARE(model.error(), QString("Rice: Selling price must be greater than zero."));
    }

    // ---- the payment stage

    void paymentStage_data()
    {
        // typed is the amount-paid text. The remaining columns are the flags and the save label
        // the payment view shows for a cart of 100.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("withCustomer");
        QTest::addColumn<double>("paid");
        QTest::addColumn<bool>("balanceRow");
        QTest::addColumn<bool>("warning");
        QTest::addColumn<bool>("overpaid");
        QTest::addColumn<QString>("label");

        // A walk-in sale that leaves a balance shows a warning; picking a customer removes it,
        // while the balance row stays.
        QTest::newRow("40 of 100, walk-in") << "40" << false << 40.0 << true << true << false << "Record Partial Sale";
        QTest::newRow("40 of 100, customer") << "40" << true << 40.0 << true << false << false << "Record Partial Sale";
        QTest::newRow("paid in full") << "100" << false << 100.0 << false << false << false << "Complete Sale";
        // A remainder of 0.01 counts as settled and 0.02 counts as due, so the paid/unpaid cutoff
        // sits between one and two cents.
        QTest::newRow("0.01 left is paid") << "99.99" << false << 99.99 << false << false << false << "Complete Sale";
        QTest::newRow("0.02 left is due")
            << "99.98" << false << 99.98 << true << true << false << "Record Partial Sale";
        QTest::newRow("120 is an overpayment") << "120" << false << 120.0 << false << false << true << "Complete Sale";
        // Negative or unreadable text counts as 0 paid and leaves the full 100 due.
        QTest::newRow("-5 counts as 0") << "-5" << false << 0.0 << true << true << false << "Record Partial Sale";
        QTest::newRow("abc counts as 0") << "abc" << true << 0.0 << true << false << false << "Record Partial Sale";
    }

    void paymentStage()
    {
        QFETCH(QString, typed);
        QFETCH(bool, withCustomer);
        QFETCH(double, paid);
        QFETCH(bool, balanceRow);
        QFETCH(bool, warning);
        QFETCH(bool, overpaid);
        QFETCH(QString, label);
        TestEnv env;
        CounterShop shop;
        // 10 pieces at 10 gives a total of 100. Till moves the model to the payment stage.
        Till counter({shop.fx.saleLine(shop.batchA, shop.piece, 10, 10)});
        NewSaleModel& model = counter.model;
        if (withCustomer)
            model.pickCustomer(ShopFixture::row("customers", shop.kofi));
        model.setAmountTyped(typed);
        QCOMPARE(model.amountPaid(), paid);
        // amountPaidText is the value the model pushes to the field. It is separate from what the
        // cashier types, so typing alone leaves it at its initial "0.00".
        QCOMPARE(model.amountPaidText(), QString("0.00")); // typing never changes it
        QCOMPARE(model.showsBalanceDue(), balanceRow);
        if (balanceRow)
            QCOMPARE(model.balance(), 100 - paid);
        QCOMPARE(model.showsWalkInWarning(), warning);
        QCOMPARE(model.hasOverpayment(), overpaid);
        if (overpaid)
            QCOMPARE(model.overpayment(), 20.0);
        QCOMPARE(model.saveLabel(), label);
    }

    void ownActionsSetTheAmountText()
    {
        TestEnv env;
        CounterShop shop;
        Till counter({shop.fx.saleLine(shop.batchA, shop.piece, 10, 10)});
        NewSaleModel& model = counter.model;
        // amountTextSet fires only when the model itself sets the field. The spy counts the two
        // payInFull calls, and the typed "30" between them adds no emission.
        QSignalSpy set(&model, &NewSaleModel::amountTextSet);
        model.payInFull();
        model.setAmountTyped("30");
        model.payInFull(); // the same amount again still replaces what was typed
        QCOMPARE(set.size(), 2);
        // The second emission carries the total as money text, and the paid figure follows it back
        // to 100.
        QCOMPARE(set.at(1).at(0).toString(), QString("100.00"));
        QCOMPARE(model.amountPaid(), 100.0);

        // Going back to the cart resets the cash to 0 and pushes "0.00" to the field again.
        model.backToCart();
        QVERIFY(!model.isPaymentStage());
        QCOMPARE(model.amountPaid(), 0.0);
        QCOMPARE(model.amountPaidText(), QString("0.00"));
        QCOMPARE(set.last().at(0).toString(), QString("0.00"));
    }

    void emptyingTheCartAtPaymentReturnsToTheCart()
    {
        TestEnv env;
        CounterShop shop;
        // Removing the only line at the payment stage sends the model back to the cart and drops
        // the 100 paid, so an empty sale cannot be saved.
        Till counter({shop.fx.saleLine(shop.batchA, shop.piece, 10, 10)});
        NewSaleModel& model = counter.model;
        model.payInFull();
        model.removeLine(model.cart().first());
        QVERIFY(!model.isPaymentStage());
        QCOMPARE(model.amountPaid(), 0.0);
        QCOMPARE(model.amountPaidText(), QString("0.00"));
        QVERIFY(!model.canSave());
    }

    void methodOnlyForNewSales()
    {
        TestEnv env;
        signInForTest("b1", "Kamara Stores", "Admin");
        CounterShop shop;
        Till counter({shop.fx.saleLine(shop.batchA, shop.piece, 1, 3)});
        // A new sale lets the payment method change. An edit keeps its method: the setter is
        // ignored and the method reads Cash.
        QVERIFY(counter.model.canChooseMethod());
        counter.model.setPaymentMethod("Mobile Money");
        QCOMPARE(counter.model.paymentMethod(), QString("Mobile Money"));

        NewSaleModel edit(shop.sell({shop.fx.saleLine(shop.batchA, shop.piece, 1, 3)}));
        edit.start();
        QVERIFY(!edit.canChooseMethod());
        edit.setPaymentMethod("Other");
        QCOMPARE(edit.paymentMethod(), QString("Cash"));
    }

    // ---- the customer and their credit

    // Cash paid and credit applied are two figures: credit comes only from
    // "Apply" and goes with "Clear" or another customer; typing and "Full"
    // change the cash alone.
    void creditApplied_data()
    {
        // cartTotal is the cart when the customer is picked, where 0 means empty. applied is the
        // credit used out of Ama's 30.
        QTest::addColumn<double>("cartTotal");
        QTest::addColumn<double>("applied"); // by "Apply" (with a cart of 25 when it was empty)
        // The credit applied is the smaller of the credit and the total: a cart of 25 uses 25, and
        // a cart of 50 uses all 30.
        QTest::newRow("credit above the total") << 25.0 << 25.0;
        QTest::newRow("credit below the total") << 50.0 << 30.0;
        // The credit is sized when applyCredit runs, not when she is picked, so a cart filled to
        // 25 afterwards still uses 25.
        QTest::newRow("empty cart when picked") << 0.0 << 25.0;
    }

    void creditApplied()
    {
        QFETCH(double, cartTotal);
        QFETCH(double, applied);
        TestEnv env;
        CounterShop shop;
        // A standalone payment of 30 with no sale gives Ama 30 of credit.
        shop.fx.addStandalonePayment(shop.ama, 30);
        NewSaleModel model;
        model.start();
        if (cartTotal > 0)
            model.addLine(priced(cartTotal));
        model.pickCustomer(ShopFixture::row("customers", shop.ama));
        QCOMPARE(model.customerCredit(), 30.0);
        QCOMPARE(model.customerDetail(), QString("Credit: Le 30.00 available"));
        // Picking her offers the credit and applies none of it.
        QCOMPARE(model.amountPaid(), 0.0);
        QCOMPARE(model.creditApplied(), 0.0);
        if (cartTotal == 0)
            model.addLine(priced(25));
        QVERIFY(model.canApplyCredit());
        QCOMPARE(model.creditText(), QString("Ama Mensah has Le 30.00 credit"));
        model.applyCredit();
        QCOMPARE(model.creditApplied(), applied);
        QCOMPARE(model.amountPaid(), 0.0);
        QCOMPARE(model.creditText(), "Credit applied: " + formatMoney(applied));
        QVERIFY(!model.canApplyCredit());
        QVERIFY(model.canClearCredit());
        // The credit counts against the balance like cash, so the balance due is the total less
        // the credit applied.
        QCOMPARE(model.balance(), model.total() - applied);

        model.payInFull(); // the cash for what the credit leaves
        QCOMPARE(model.amountPaid(), model.total() - applied);
        QCOMPARE(model.creditApplied(), applied);
        // Clearing the credit leaves the cash from "Full" in place, so the balance is again due by
        // the amount of the cleared credit.
        model.clearCredit();
        QCOMPARE(model.creditApplied(), 0.0);
        QCOMPARE(model.amountPaid(), model.total() - applied);
        QVERIFY(model.canApplyCredit());
    }

    // The fault: her credit filled the amount, the cashier typed the cash she
    // handed over, and the sale used the credit as well.
    void typingChangesTheCashNeverTheCredit()
    {
        // The cart is 50 and Ama has 30 of credit. Typed cash of 50 plus the 30 applied overpays
        // by 30.
        TestEnv env;
        signInForTest("b1", "Kamara Stores", "Sales");
        CounterShop shop;
        shop.fx.addStandalonePayment(shop.ama, 30);
        Till counter({shop.fx.saleLine(shop.batchA, shop.piece, 25, 2)}); // 50
        NewSaleModel& model = counter.model;
        model.pickCustomer(ShopFixture::row("customers", shop.ama));
        model.applyCredit();
        model.setAmountTyped("50");
        QCOMPARE(model.creditApplied(), 30.0);
        QCOMPARE(model.amountPaid(), 50.0);
        QVERIFY(model.showsOverpaymentCredit());
        QCOMPARE(model.overpayment(), 30.0);
        // Clearing the credit makes the cash of 50 cover the total exactly. The saved sale then
        // has one payment row of 50, and her 30 of credit is still there.
        model.clearCredit();
        QVERIFY(!model.hasOverpayment());
        QCOMPARE(model.saveLabel(), QString("Complete Sale"));
        const Result<QString> result = model.save();
        QVERIFY2(result, qPrintable(result.errorText()));
        const Rows rows =
            ShopFixture::rows("SELECT amount FROM customer_payments WHERE sale_id=? AND is_deleted=0", {result.value()});
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].real("amount"), 50.0);
        QCOMPARE(computeCustomerCredit(shop.ama), 30.0);
    }

    // Credit belongs to its customer: clearing or changing the customer
    // undoes it, and the cash typed stays.
    void creditLeavesWithItsCustomer()
    {
        // The cart is 50. After 30 of credit is applied, 20 of cash is typed.
        TestEnv env;
        CounterShop shop;
        shop.fx.addStandalonePayment(shop.ama, 30);
        NewSaleModel model;
        model.start();
        model.addLine(priced(50));
        model.pickCustomer(ShopFixture::row("customers", shop.ama));
        model.applyCredit();
        model.setAmountTyped("20");
        model.pickCustomer(ShopFixture::row("customers", shop.ama)); // the same one again keeps it
        QCOMPARE(model.creditApplied(), 30.0);
        // Clearing the customer takes her credit with it and hides the credit row, but the 20
        // typed stays.
        model.clearCustomer();
        QVERIFY(!model.customer());
        QCOMPARE(model.creditApplied(), 0.0);
        QCOMPARE(model.amountPaid(), 20.0);
        QVERIFY(!model.showsCreditRow());

        model.pickCustomer(ShopFixture::row("customers", shop.ama));
        model.applyCredit();
        // Switching to Kofi, who has no credit, drops Ama's applied credit without offering any
        // credit of his own.
        model.pickCustomer(ShopFixture::row("customers", shop.kofi));
        QCOMPARE(model.customerCredit(), 0.0);
        QCOMPARE(model.amountPaid(), 20.0);
        QCOMPARE(model.creditApplied(), 0.0);
        QVERIFY(!model.canApplyCredit());

        // A customer created on the spot is taken from the row given. With nothing owed, the
        // detail text is empty and the cash again stays at 20.
        model.setNewCustomer(Row{{"id", "new"}, {"name", "Fatu"}, {"balance_owed", 0.0}});
        QCOMPARE(model.customer()->text("name"), QString("Fatu"));
        QCOMPARE(model.customerDetail(), QString());
        QCOMPARE(model.amountPaid(), 20.0);
    }

    // Paid beyond the total: a customer's excess is her credit, a walk-in
    // customer's is change and the sale is paid in full.
    void overpaidSale_data()
    {
        QTest::addColumn<bool>("withCustomer");
        QTest::addColumn<bool>("applyCredit");
        QTest::addColumn<QString>("cash");
        // rows lists the amounts of the sale's customer_payments rows in insertion order.
        // creditAfter is Ama's credit after saving. receiptPaid and receiptBalance are the figures
        // the receipt shows.
        QTest::addColumn<QList<double>>("rows"); // point-of-sale row, then the overpayment row
        QTest::addColumn<double>("creditAfter");
        QTest::addColumn<double>("receiptPaid");
        QTest::addColumn<double>("receiptBalance");
        // The cart is 50; Ama has 30 of credit.
        QTest::newRow("customer, cash") << true << false << "60" << QList<double>{50, 10} << 40.0 << 50.0 << 0.0;
        // 30 of credit plus 30 cash on a cart of 50: 20 of the cash settles the sale and 10 is
        // overpayment, so her credit becomes 30 - 30 + 10 = 10.
        QTest::newRow("customer, credit and cash")
            << true << true << "30" << QList<double>{20, 10} << 10.0 << 50.0 << 0.0;
        // A walk-in sale writes no payment rows and leaves Ama's credit at 30. The receipt shows
        // 60 paid and a balance of -10, which is the change.
        QTest::newRow("walk-in") << false << false << "60" << QList<double>{} << 30.0 << 60.0 << -10.0;
    }
    void overpaidSale()
    {
        QFETCH(bool, withCustomer);
        QFETCH(bool, applyCredit);
        QFETCH(QString, cash);
        QFETCH(QList<double>, rows);
        QFETCH(double, creditAfter);
        QFETCH(double, receiptPaid);
        QFETCH(double, receiptBalance);
        TestEnv env;
        signInForTest("b1", "Kamara Stores", "Sales");
        CounterShop shop;
        shop.fx.addStandalonePayment(shop.ama, 30);
        // 25 pieces at 2 gives a cart of 50. Each row ends up 10 over it.
        Till counter({shop.fx.saleLine(shop.batchA, shop.piece, 25, 2)});
        NewSaleModel& model = counter.model;
        if (withCustomer)
            model.pickCustomer(ShopFixture::row("customers", shop.ama));
        if (applyCredit)
            model.applyCredit();
        model.setAmountTyped(cash);
        QCOMPARE(model.overpayment(), 10.0);
        QCOMPARE(model.showsOverpaymentCredit(), withCustomer);
        QCOMPARE(model.showsChange(), !withCustomer);
        // An overpaid sale leaves nothing owed, so saving asks no walk-in question.
        QVERIFY(!model.asksBeforeSaving());
        const ReceiptContent receipt = model.receiptFor("s");
        QCOMPARE(receipt.amountPaid, receiptPaid);
        QCOMPARE(receipt.balance, receiptBalance);
        const Result<QString> result = model.save();
        QVERIFY2(result, qPrintable(result.errorText()));
        // The sale's amount_paid is capped at the total of 50 in every row, whatever was handed
        // over.
        QCOMPARE(ShopFixture::row("sales", result.value()).real("amount_paid"), 50.0);
        const Rows written = ShopFixture::rows("SELECT amount, payment_method FROM customer_payments WHERE sale_id=? "
                                               "ORDER BY rowid",
                                               {result.value()});
        QList<double> amounts;
        for (const Row& row : written)
            amounts.append(row.real("amount"));
        QCOMPARE(amounts, rows);
        // When there is a second row, it carries a distinct payment method so the overpayment can
        // be told apart from the sale's own payment.
        if (rows.size() == 2)
            QCOMPARE(written[1].text("payment_method"), QString("Credit (Overpayment)"));
        QCOMPARE(computeCustomerCredit(shop.ama), creditAfter);
    }

    void walkInBalanceQuestion()
    {
        TestEnv env;
        CounterShop shop;
        // 100 owed by a walk-in customer, with nothing paid yet, triggers a question before
        // saving.
        Till counter({shop.fx.saleLine(shop.batchA, shop.piece, 10, 10)});
        NewSaleModel& model = counter.model;
        QVERIFY(model.asksBeforeSaving());
        QCOMPARE(model.walkInQuestion(), QString("Record Le 100.00 owed by a walk-in customer?"));
        model.setAmountTyped("99.99");
        QVERIFY(!model.asksBeforeSaving()); // a cent left is settled
        model.setAmountTyped("60");
        QCOMPARE(model.walkInQuestion(), QString("Record Le 40.00 owed by a walk-in customer?"));
        // Once a customer is picked, the balance has an owner and no question is asked.
        model.pickCustomer(ShopFixture::row("customers", shop.kofi));
        QVERIFY(!model.asksBeforeSaving());
    }

    // An edit shows the cash the sale's rows record and the credit it used
    // as two figures; saved as it opens nothing moves, and clearing the
    // credit gives it back.
    void editShowsCashAndCredit()
    {
        TestEnv env;
        signInForTest("b1", "Kamara Stores", "Admin");
        CounterShop shop;
        shop.fx.addStandalonePayment(shop.ama, 30);
        // Sells 50 to Ama as 20 cash and 30 of her credit. The last argument to createSale sets
        // the credit part, which the edit below reads back as creditApplied.
        const Result<QString> sold = SaleRepository::instance().createSale(
            "b1", shop.ama, {shop.fx.saleLine(shop.batchA, shop.piece, 25, 2)}, "Cash", std::nullopt, 50, "u1", 30);
        QVERIFY(sold);
        // A snapshot of every payment amount and update time, used to show that saving the edit
        // unchanged rewrites no payment row.
        const QString before = ShopFixture::rows("SELECT group_concat(amount || ':' || updated_at) AS rows "
                                                 "FROM customer_payments")[0]
                                   .text("rows");
        {
            NewSaleModel model(sold.value());
            model.start();
            // The edit splits the 50 paid back into the 20 cash and the 30 credit instead of
            // loading one combined figure.
            QCOMPARE(model.amountPaid(), 20.0);
            QCOMPARE(model.creditApplied(), 30.0);
            QVERIFY(model.showsCreditRow());
            QVERIFY(model.canClearCredit());
            QVERIFY(!model.canApplyCredit());
            QCOMPARE(model.creditText(), QString("Credit applied: Le 30.00"));
            QVERIFY(model.save());
        }
        QCOMPARE(ShopFixture::rows("SELECT group_concat(amount || ':' || updated_at) AS rows "
                                   "FROM customer_payments")[0]
                     .text("rows"),
                 before);
        NewSaleModel model(sold.value());
        model.start();
        // With the credit cleared, the 30 is owed on the sale. Saving stores 20 paid, and the 30
        // standalone payment and the 30 now owed leave her with no balance and no credit.
        model.clearCredit();
        QCOMPARE(model.balance(), 30.0);
        QVERIFY(model.save());
        QCOMPARE(ShopFixture::row("sales", sold.value()).real("amount_paid"), 20.0);
        QCOMPARE(computeCustomerBalanceInfo(shop.ama).balance, 0.0);
        QCOMPARE(computeCustomerCredit(shop.ama), 0.0);
    }

    // A walk-in sale cut below what it was paid gives the rest back as
    // change and stays paid in full.
    void editOfAnOverpaidWalkInSale()
    {
        TestEnv env;
        signInForTest("b1", "Kamara Stores", "Admin");
        CounterShop shop;
        // Sells 10 pieces at 10, paid 100, to no customer.
        const QString saleId = shop.sell({shop.fx.saleLine(shop.batchA, shop.piece, 10, 10)}, std::nullopt, 100);
        NewSaleModel model(saleId);
        model.start();
        // Cutting the line to 6 makes the total 60 while the 100 paid stays, so 40 shows as
        // change. The saved amount_paid is capped at 60, and a walk-in sale writes no payment row.
        model.setLineQtyText(model.cart().first(), "6");
        QCOMPARE(model.amountPaid(), 100.0);
        QVERIFY(model.showsChange());
        QCOMPARE(model.overpayment(), 40.0);
        QVERIFY(model.save());
        QCOMPARE(ShopFixture::row("sales", saleId).real("amount_paid"), 60.0);
        QCOMPARE(ShopFixture::count("SELECT COUNT(*) FROM customer_payments"), 0);
    }

    void customerDetails()
    {
        TestEnv env;
        CounterShop shop;
        NewSaleModel model;
        model.start();
        // The detail reads computed_balance from the row it is given.
        model.pickCustomer(Row{{"id", shop.kofi}, {"name", "Kofi"}, {"computed_balance", 120.0}});
        QCOMPARE(model.customerDetail(), QString("Owes: Le 120.00"));
        QVERIFY(model.customerOwes());
        // The stored figure is not kept up to date: only the balance rule counts.
        model.pickCustomer(Row{{"id", shop.kofi}, {"name", "Kofi"}, {"balance_owed", 15.0}});
        QCOMPARE(model.customerDetail(), QString());
        model.pickCustomer(Row{{"id", shop.kofi}, {"name", "Kofi"}, {"computed_balance", 0.0}});
        QCOMPARE(model.customerDetail(), QString());
        QVERIFY(!model.customerOwes());
    }

    // ---- saving

    void creditIsNotBookedAsCash()
    {
        // The cart is 10 pieces at 5, which is 50. Ama's 30 of credit is applied and "Full" adds
        // the 20 in cash.
        TestEnv env;
        signInForTest("b1", "Kamara Stores", "Sales");
        CounterShop shop;
        shop.fx.addStandalonePayment(shop.ama, 30);
        Till counter({shop.fx.saleLine(shop.batchA, shop.piece, 10, 5)});
        NewSaleModel& model = counter.model;
        model.pickCustomer(ShopFixture::row("customers", shop.ama));
        model.applyCredit();
        model.payInFull();
        model.setPaymentMethod("Mobile Money");
        const Result<QString> result = model.save();
        QVERIFY2(result, qPrintable(result.errorText()));

        const Rows payments = ShopFixture::rows("SELECT amount, payment_method, notes FROM customer_payments "
                                                "WHERE sale_id = ?",
                                                {result.value()});
        // Only the cash is written as a payment row, under the chosen method. The credit shows
        // only in amount_paid, which is 50, so she ends with no balance and no credit.
        QCOMPARE(payments.size(), 1);
        QCOMPARE(payments[0].real("amount"), 20.0);
        QCOMPARE(payments[0].text("payment_method"), QString("Mobile Money"));
        QCOMPARE(ShopFixture::row("sales", result.value()).real("amount_paid"), 50.0);
        QCOMPARE(computeCustomerBalance(shop.ama), 0.0);
        QCOMPARE(computeCustomerCredit(shop.ama), 0.0);
    }

    void savesOnce()
    {
        TestEnv env;
        signInForTest("b1", "Kamara Stores", "Sales");
        CounterShop shop;
        // One box from batch A at 30, with 12 paid by a walk-in customer.
        Till counter({shop.fx.saleLine(shop.batchA, shop.box, 1, 30)});
        NewSaleModel& model = counter.model;
        // A reference of only spaces is stored as NULL.
        model.setReference("  ");
        model.setAmountTyped("12");
        const Result<QString> result = model.save();
        QVERIFY(result);
        QVERIFY(model.isSaved());
        QVERIFY(!model.canSave());
        const Row sale = ShopFixture::row("sales", result.value());
        QVERIFY(sale.isNull("reference_no"));
        QCOMPARE(sale.real("amount_paid"), 12.0);
        // The stored user_id is "user-1", a value this slot never sets; it differs from the "u1"
        // passed to createSale elsewhere in this file.
        QCOMPARE(sale.text("user_id"), QString("user-1"));
        QVERIFY(sale.isNull("customer_id"));
        QCOMPARE(ShopFixture::count("SELECT COUNT(*) FROM customer_payments"), 0);

        // Once saved, the model refuses a second save. The sales table still holds one row, and
        // batch A has lost exactly one box: 100 - 12 = 88.
        QVERIFY(!model.save());
        QCOMPARE(ShopFixture::count("SELECT COUNT(*) FROM sales"), 1);
        QCOMPARE(ShopFixture::batchStock(shop.batchA), 88.0);
    }

    void refusedSaveKeepsEverything()
    {
        TestEnv env;
        signInForTest("b1", "Kamara Stores", "Sales");
        CounterShop shop;
        // Kofi's credit limit is set to 5. Paying 4 of a sale of 10 would leave him owing 6.
        LocalDb::instance().db().execute("UPDATE customers SET credit_limit=5 WHERE id=?", {shop.kofi});
        Till counter({shop.fx.saleLine(shop.batchA, shop.piece, 2, 5)});
        NewSaleModel& model = counter.model;
        model.pickCustomer(ShopFixture::row("customers", shop.kofi));
        model.setAmountTyped("4");
        // A refused save keeps the payment stage, the cash, the cart and the customer, so the
        // cashier can correct the sale and try again. No sale is written.
        const Result<QString> result = model.save();
        QVERIFY(!result);
        QCOMPARE(model.error(), QString("This sale would take Kofi's balance to Le 6.00, beyond the credit limit of "
                                        "Le 5.00."));
        QVERIFY(model.isPaymentStage());
        QCOMPARE(model.amountPaid(), 4.0);
        QCOMPARE(model.cart().size(), 1);
        QVERIFY(model.customer());
        QVERIFY(model.canSave());
        QCOMPARE(ShopFixture::count("SELECT COUNT(*) FROM sales"), 0);

        // Signing in with no business makes save fail before anything else is checked.
        signInForTest("", {}, "Sales");
        QVERIFY(!model.save());
        QCOMPARE(model.error(), QString("No business selected."));
    }

    void receipt()
    {
        TestEnv env;
        signInForTest("b1", "Kamara Stores", "Sales");
        CounterShop shop;
        // Two boxes at 30 make 60 and three bottles at 12 make 36, so the total is 96. With 50
        // paid, the balance is 46.
        Till counter(
            {shop.fx.saleLine(shop.batchA, shop.box, 2, 30), shop.fx.saleLine(shop.oilBatch, shop.bottle, 3, 12)});
        counter.model.setAmountTyped("50");
        ReceiptContent receipt = counter.model.receiptFor("3f2a9c1d-0000");
        QCOMPARE(receipt.businessName, QString("Kamara Stores"));
        QCOMPARE(receipt.customerName, QString("Walk-in"));
        // servedBy and dateText come from the session and the clock, not from the model's lines.
        QCOMPARE(receipt.servedBy, QString("ama"));
        QCOMPARE(receipt.dateText, QString("05 Mar 2024, 14:07"));
        QCOMPARE(receipt.saleId, QString("3f2a9c1d-0000"));
        QCOMPARE(receipt.items.size(), 2);
        QCOMPARE(receipt.items[0].productName, QString("Rice"));
        QCOMPARE(receipt.items[0].unitName, QString("box"));
        QCOMPARE(receipt.items[0].amount, 60.0);
        QCOMPARE(receipt.items[1].price, 12.0);
        QCOMPARE(receipt.total, 96.0);
        QCOMPARE(receipt.amountPaid, 50.0);
        QCOMPARE(receipt.balance, 46.0);

        // With an empty business name, the receipt falls back to a fixed name instead of printing
        // a blank.
        signInForTest("b1", "", "Sales");
        QCOMPARE(counter.model.receiptFor("x").businessName, QString("Tarnwell"));
    }

    // ---- editing

    void editLoadsTheSale()
    {
        TestEnv env;
        signInForTest("b1", "Kamara Stores", "Admin");
        CounterShop shop;
        // Sells 2 boxes (24 pieces) from batch A and 4 pieces from batch B to Ama, paid 40, which
        // leaves batch A at 76.
        const QString saleId =
            shop.sell({shop.fx.saleLine(shop.batchA, shop.box, 2, 30), shop.fx.saleLine(shop.batchB, shop.piece, 4, 3)},
                      shop.ama, 40);
        // isEdit is known from construction. Loading happens in start(), which opens the payment
        // stage directly with the stored cash.
        NewSaleModel model(saleId);
        QVERIFY(model.isEdit());
        model.start();
        QVERIFY(!model.isLoading());
        QVERIFY(model.isPaymentStage());
        QVERIFY(model.reference().startsWith("SALES")); // none was stored
        QCOMPARE(model.amountPaid(), 40.0);
        QCOMPARE(model.amountPaidText(), QString("40.00"));
        QCOMPARE(model.customer()->text("name"), QString("Ama Mensah"));
        // Her credit reads 0 in the edit, though the sale leaves her owing and no credit was used.
        QCOMPARE(model.customerCredit(), 0.0);
        QCOMPARE(model.saveLabel(), QString("Save Changes"));
        QCOMPARE(model.cart().size(), 2);
        const SaleLineItem& boxes = *model.cart()[0];
        QCOMPARE(boxes.batchNumber, QString("B0000001"));
        QCOMPARE(boxes.unitName, QString("box"));
        QCOMPARE(boxes.conversionFactor, 12.0);
        QCOMPARE(boxes.costPerBaseUnit, 2.0);
        // Lines loaded from a stored sale carry an available stock of 0, and the next check
        // confirms that this gives no low-stock note.
        QCOMPARE(boxes.availableBaseQty, 0.0);
        QCOMPARE(boxes.qty, 2.0);
        QCOMPARE(boxes.sellingPrice, 30.0);
        QVERIFY(lowStockNote(model.cart()).isEmpty());
        QVERIFY(model.canSave());
        QVERIFY(!model.canApplyCredit());

        // Its own 24 pieces count as available: batch A may go back to 100 - 24 + 24.
        ShopFixture::setBatchStock(shop.batchA, 10);
        // Unlike backToCart on a new sale, the loaded cash stays at 40 here.
        model.backToCart(); // what the sale was paid stays
        QCOMPARE(model.amountPaidText(), QString("40.00"));
        model.setLineQtyText(model.cart()[0], "2.8");
        QVERIFY(model.proceedToPayment());
        model.setLineQtyText(model.cart()[0], "3");
        QVERIFY(!model.proceedToPayment());

        model.setLineQtyText(model.cart()[0], "2");
        QVERIFY(model.proceedToPayment());
        model.setReference("REF-7");
        model.setAmountTyped("50");
        // After saving 2 boxes again, the sale's 24 pieces are returned and taken again, so the
        // batch stays at 10.
        const Result<QString> result = model.save();
        QVERIFY2(result, qPrintable(result.errorText()));
        const Row sale = ShopFixture::row("sales", saleId);
        QCOMPARE(sale.text("reference_no"), QString("REF-7"));
        QCOMPARE(sale.real("amount_paid"), 50.0);
        QCOMPARE(ShopFixture::batchStock(shop.batchA), 10.0);
    }

    void editKeepsAStoredReference()
    {
        TestEnv env;
        signInForTest("b1", "Kamara Stores", "Admin");
        CounterShop shop;
        // This sale has a stored reference, no customer and nothing paid.
        const Result<QString> sold = SaleRepository::instance().createSale(
            "b1", std::nullopt, {shop.fx.saleLine(shop.batchA, shop.piece, 1, 3)}, "Cash", QString("SALES1"), 0, "u1");
        NewSaleModel model(sold.value());
        model.start();
        QCOMPARE(model.reference(), QString("SALES1"));
        QCOMPARE(model.amountPaidText(), QString("0.00"));
        QVERIFY(!model.customer());
    }

    void editRefusesLinesThatCannotLoad_data()
    {
        // Each row deletes one thing that the sale's first line needs.
        QTest::addColumn<QString>("gone");
        QTest::newRow("unit") << "DELETE FROM product_units WHERE id='box'";
        QTest::newRow("batch") << "DELETE FROM batches WHERE id='batch-a'";
        QTest::newRow("product") << "DELETE FROM products WHERE id='rice'";
    }

    void editRefusesLinesThatCannotLoad()
    {
        QFETCH(QString, gone);
        TestEnv env;
        signInForTest("b1", "Kamara Stores", "Admin");
        CounterShop shop;
        const QString saleId = shop.sell(
            {shop.fx.saleLine(shop.batchA, shop.box, 1, 30), shop.fx.saleLine(shop.oilBatch, shop.bottle, 1, 12)});
        // Foreign keys are switched off so the DELETE can remove a row the sale still refers to.
        LocalDb::instance().db().exec("PRAGMA foreign_keys = OFF");
        LocalDb::instance().db().execute(gone);

        NewSaleModel model(saleId);
        model.start();
        // Only the oil line loads. The refusal message appears both as refusal() and as the error,
        // and it blocks saving.
        QCOMPARE(model.cart().size(), 1);
        const QString message = "This sale cannot be edited: one of its lines refers to a product, unit or batch "
                                "that is no longer on this device.";
        QCOMPARE(model.refusal(), message);
        QCOMPARE(model.error(), message);
        QVERIFY(!model.canSave());
        QVERIFY(!model.save());
        // Clearing the error does not lift the refusal: the next proceed sets the same message
        // again.
        model.clearError();
        QVERIFY(!model.proceedToPayment());
        QCOMPARE(model.error(), message);
        // The stored sale is untouched at its original total of 30 + 12 = 42.
        QCOMPARE(ShopFixture::row("sales", saleId).real("total_amount"), 42.0);
        QCOMPARE(missingLinesMessage(2),
                 QString("This sale cannot be edited: 2 of its lines refer to a product, "
                         "unit or batch that is no longer on this device."));
    }

    void editOfAMissingSale()
    {
        TestEnv env;
        signInForTest("b1", "Kamara Stores", "Admin");
        // An unknown sale id loads as an empty model with no error, staying at the cart stage.
        NewSaleModel model(QString("nope"));
        model.start();
        QVERIFY(!model.isLoading());
        QVERIFY(!model.isPaymentStage());
        QVERIFY(model.cart().isEmpty());
        QVERIFY(model.error().isEmpty());
    }

    void editNeedsAManager()
    {
        TestEnv env;
        signInForTest("b1", "Kamara Stores", "Sales");
        CounterShop shop;
        // A Sales user can open an edit, but save refuses it and leaves the stored amount_paid at
        // 0.
        const QString saleId = shop.sell({shop.fx.saleLine(shop.batchA, shop.piece, 1, 3)});
        NewSaleModel model(saleId);
        model.start();
        model.setAmountTyped("3");
        QVERIFY(!model.save());
        QCOMPARE(model.error(), QString("Only Account and Admin users can edit sales."));
        QCOMPARE(ShopFixture::row("sales", saleId).real("amount_paid"), 0.0);
    }
};

// Runs the slots with a core application only; nothing here needs widgets.
QTEST_GUILESS_MAIN(TestNewSaleLogic)
#include "tst_new_sale_logic.moc"
