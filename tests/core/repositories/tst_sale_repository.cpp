/*
 * Drives SaleRepository's createSale, editSale, voidSale and validateItems from Qt Test slots.
 * Each slot opens a TestEnv and builds a fresh Shop, writes through the repository, then reads
 * sales, sale_items, batches, customer_payments and the sync queue back through ShopFixture, and
 * asks the balances service for a customer's credit and balance. Data-driven checks pair a _data
 * slot, which fills named rows, with a slot of the same stem that QFETCHes one row per run.
 * Refusals and failed writes are checked for leaving no sale, the stock as it was and an empty
 * queue, so every write is expected to land whole or not at all.
 */
#include "core/database/local_db.h"
#include "core/platform/app_services.h"
#include "core/repositories/sale_repository.h"
#include "core/services/balances.h"
#include "support/shop_fixture.h"
#include "support/test_env.h"

#include <QTest>

#include <cmath>
#include <limits>

using namespace twl;

namespace {

// One cart line in a data row: which batch, the unit's factor, quantity and price.
struct CartLine {
    // Batch id as Shop creates it, "batch-a" or "batch-b"; any other id names no batch, and
    // validateItems pairs it with the number B9999999.
    QString batch;
    // Base pieces per unit: 12 sells a box and 1 sells a piece, while 0, negative and NaN factors
    // are there to be refused.
    double factor = 1;
    double qty = 0;
    double price = 0;
};

} // namespace

// Registering CartLine and its list lets QTest::addColumn and QFETCH carry cart lines through the
// data rows; the struct must be complete here, so it sits in its own anonymous namespace above.
Q_DECLARE_METATYPE(CartLine)
Q_DECLARE_METATYPE(QList<CartLine>)

namespace {

// Non-finite figures feed the rows that expect "must be a valid number" for a quantity, price,
// factor, amount paid or credit.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Rice sold by the piece (base) and by the box of 12, from batch A
// (B0000001, 100 pieces at 2) and batch B (B0000002, 24 pieces at 2.5), to the
// customers Ama and Kofi.
struct Shop {
    // The fixture owns the setup writes; its businessId and userId are what sell and edit pass to
    // the repository.
    ShopFixture fx;
    // Ids handed back by the fixture; piece is the product's base unit and box the 12-piece unit.
    QString rice, piece, box, batchA, batchB, ama, kofi;

    // By default batch A holds 100 pieces and batch B 24. Slots pass smaller figures, such as 24
    // and 23.9995, so that a cart lands exactly on or just under what a batch holds.
    explicit Shop(double stockA = 100, double stockB = 24)
    {
        // The piece sells at 3 and the box at 30, the prices that pieces() and boxes() use by
        // default; the batch costs 2 and 2.5 come back as cost_price_at_sale on sale lines.
        rice = fx.addProduct("Rice", "piece", 3, "rice");
        piece = fx.baseUnitOf(rice);
        box = fx.addUnit(rice, "box", 12, 30, "box");
        batchA = fx.addBatch(rice, stockA, 2, "B0000001", "batch-a");
        batchB = fx.addBatch(rice, stockB, 2.5, "B0000002", "batch-b");
        ama = fx.addCustomer("Ama", "ama");
        kofi = fx.addCustomer("Kofi", "kofi");
    }

    // boxes(2) takes 2 × 12 = 24 pieces off the batch at 30 a box, a line total of 60, the cart
    // most slots use.
    SaleLineItem boxes(double qty, const QString& batch = "batch-a", double price = 30) const
    {
        return fx.saleLine(batch, box, qty, price);
    }
    SaleLineItem pieces(double qty, const QString& batch = "batch-a", double price = 3) const
    {
        return fx.saleLine(batch, piece, qty, price);
    }

    // Every sale here is paid by "Cash" with no reference number; credit defaults to 0, so a sale
    // draws on customer credit only when a figure is given.
    Result<QString> sell(const QList<SaleLineItem>& items, const std::optional<QString>& customer, double paid,
                         double credit = 0) const
    {
        return SaleRepository::instance().createSale(fx.businessId(), customer, items, "Cash", std::nullopt, paid,
                                                     fx.userId(), credit);
    }
    // Passes no reference and no credit figure; the customer given may differ from the sale's,
    // which is how slots move a sale to another customer or to none.
    Result<QString> edit(const QString& saleId, const QList<SaleLineItem>& items,
                         const std::optional<QString>& customer, double paid) const
    {
        return SaleRepository::instance().editSale(fx.businessId(), customer, items, std::nullopt, saleId, paid);
    }
};

// The payload's keys, in sorted order (the queue keeps them as JSON does).
QStringList keysOf(const Row& payload)
{
    // Comparing sorted lists makes a mismatch show which key is missing or extra, whatever order
    // the payload stored them in.
    QStringList keys = payload.columns();
    keys.sort();
    return keys;
}

// Sorts an expected key list the same way keysOf sorts the payload's, so the two compare as equal
// lists.
QStringList sorted(QStringList keys)
{
    keys.sort();
    return keys;
}

// Counts rows whose is_deleted is 0, which tells live sale lines from the retired ones an edit
// leaves in the table; table and column are spliced into the SQL text while the value is bound.
qint64 liveCount(const QString& table, const QString& column, const QString& value)
{
    return ShopFixture::count(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2=? AND is_deleted=0").arg(table, column),
                              {value});
}

Rows livePayments(const QString& saleId)
{
    // Ordering by rowid lets slots read the point-of-sale cash row at [0] and a "Credit
    // (Overpayment)" row at [1].
    return ShopFixture::rows("SELECT * FROM customer_payments WHERE sale_id=? AND is_deleted=0 ORDER BY rowid",
                             {saleId});
}

} // namespace

// Each private slot is one test. Its TestEnv is declared before its Shop, so the Shop's setup
// writes go into that environment.
class TestSaleRepository : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void recordsSaleLinesStockAndPayment()
    {
        TestEnv env;
        Shop shop;
        // The notifier's counter is read before the sale; one committed sale is expected to raise
        // it by exactly one, however many rows it writes.
        const qint64 counterBefore = DbNotifier::instance().value();
        const Result<QString> result =
            SaleRepository::instance().createSale("b1", shop.ama, {shop.boxes(2), shop.pieces(3, "batch-b")},
                                                  "Mobile Money", QString("SALES20240305140700"), 50, "u1");
        // QVERIFY2 prints the repository's error text if the sale is refused.
        QVERIFY2(result, qPrintable(result.errorText()));
        QCOMPARE(DbNotifier::instance().value(), counterBefore + 1);

        const Row sale = ShopFixture::row("sales", result.value());
        // 2 boxes at 30 plus 3 pieces at 3 gives 60 + 9 = 69; with 50 paid, 19 stays owed.
        QCOMPARE(sale.real("total_amount"), 69.0);
        QCOMPARE(sale.real("amount_paid"), 50.0);
        QCOMPARE(sale.text("customer_id"), shop.ama);
        QCOMPARE(sale.text("reference_no"), QString("SALES20240305140700"));
        QCOMPARE(sale.text("sale_date"), QString("2024-03-05T14:07:00.000"));
        // A new sale has one timestamp for created and updated, and no sync time until it is
        // pushed.
        QCOMPARE(sale.text("created_at"), sale.text("updated_at"));
        QVERIFY(sale.isNull("last_synced_at"));

        const Rows lines =
            ShopFixture::rows("SELECT * FROM sale_items WHERE sale_id=? ORDER BY rowid", {result.value()});
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines[0].real("qty_sold"), 2.0);
        // The box line's base quantity is 2 × 12 = 24 pieces; the piece line's is 3.
        QCOMPARE(lines[0].real("qty_sold_base_unit"), 24.0);
        QCOMPARE(lines[0].real("selling_price_per_unit"), 30.0);
        // Cost price comes from the batch sold from: 2 for batch A and 2.5 for batch B.
        QCOMPARE(lines[0].real("cost_price_at_sale"), 2.0);
        QCOMPARE(lines[1].real("qty_sold_base_unit"), 3.0);
        QCOMPARE(lines[1].real("cost_price_at_sale"), 2.5);
        // Stock falls by base quantity: 100 − 24 = 76 and 24 − 3 = 21.
        QCOMPARE(ShopFixture::batchStock(shop.batchA), 76.0);
        QCOMPARE(ShopFixture::batchStock(shop.batchB), 21.0);
        // The batch's updated_at matches the sale's, so the stock change and the sale carry the
        // same time.
        QCOMPARE(ShopFixture::row("batches", shop.batchA).text("updated_at"), sale.text("updated_at"));

        // Only the 50 actually paid becomes a payment row, under the sale's method and customer.
        const Rows payments = livePayments(result.value());
        QCOMPARE(payments.size(), 1);
        QCOMPARE(payments[0].real("amount"), 50.0);
        QCOMPARE(payments[0].text("payment_method"), QString("Mobile Money"));
        QCOMPARE(payments[0].text("notes"), QString("Payment at point of sale"));
        QCOMPARE(payments[0].text("customer_id"), shop.ama);

        const QList<QueuedRow> queue = ShopFixture::queue();
        // Queue order is the header, then one line per cart line in cart order, then the payment.
        QCOMPARE(ShopFixture::queueSummary(queue),
                 QStringList({"sales INSERT", "sale_items INSERT", "sale_items INSERT", "customer_payments INSERT"}));
        // An insert's payload carries the whole header, including user_id, sale_date and
        // created_at, which an edit's update payload leaves out.
        QCOMPARE(keysOf(queue[0].payload),
                 sorted({"id", "business_id", "user_id", "customer_id", "reference_no", "total_amount", "amount_paid",
                         "sale_date", "created_at", "updated_at", "is_deleted"}));
        // Queued record ids are the ids of the rows written, so queue[1] is the first sale line.
        QCOMPARE(queue[1].recordId, lines[0].text("id"));
        QCOMPARE(queue[3].payload.text("notes"), QString("Payment at point of sale"));
        // An empty text from queueMismatch is the pass condition for the queue agreeing with the
        // rows.
        QCOMPARE(ShopFixture::queueMismatch(queue), QString());
    }

    void lineFigures()
    {
        // Line cost is factor × quantity × cost: 12 × 2 × 2 = 48. Revenue is 2 × 30 = 60, profit
        // 60 − 48 = 12, and margin 12 / 60 = 20 percent.
        const SaleLineItem line{"b", "B1", "Rice", "u", "box", 12, 2, 100, 2, 30};
        QCOMPARE(line.lineCost(), 48.0);
        QCOMPARE(line.lineProfit(), 12.0);
        QCOMPARE(line.margin(), 20.0);
        // At a price of 0 there is no revenue, and margin comes back as 0 rather than a division
        // by zero.
        const SaleLineItem free{"b", "B1", "Rice", "u", "box", 12, 2, 100, 2, 0};
        QCOMPARE(free.margin(), 0.0);
    }

    void paymentOfNewSale_data()
    {
        QTest::addColumn<bool>("withCustomer");
        QTest::addColumn<double>("paid");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("paymentRows");
        // The cart is 2 boxes at 30: a total of 60.
        QTest::newRow("nothing paid") << true << 0.0 << "" << 0;
        // A payment this small counts as none: no payment row is written, though the header still
        // stores 0.0005 as amount_paid.
        QTest::newRow("0.0005 paid is no payment") << true << 0.0005 << "" << 0;
        QTest::newRow("paid in full") << true << 60.0 << "" << 1;
        QTest::newRow("negative") << true << -1.0 << "Amount paid cannot be negative." << 0;
        QTest::newRow("not a number") << true << kNaN << "Amount paid must be a valid number." << 0;
        // 1e300 is above the largest amount the repository accepts.
        QTest::newRow("too large") << true << 1e300 << "Amount is too large." << 0;
        // A walk-in sale stores its 40 on the header but keeps no payment row, since no customer
        // owns one.
        QTest::newRow("walk-in keeps no payment row") << false << 40.0 << "" << 0;
    }
    void paymentOfNewSale()
    {
        QFETCH(bool, withCustomer);
        QFETCH(double, paid);
        QFETCH(QString, error);
        QFETCH(int, paymentRows);
        TestEnv env;
        Shop shop;
        const Result<QString> result =
            shop.sell({shop.boxes(2)}, withCustomer ? std::optional<QString>(shop.ama) : std::nullopt, paid);
        // A refused payment leaves no sale, the full 100 pieces in batch A and nothing queued.
        if (!error.isEmpty()) {
            QVERIFY(!result);
            QCOMPARE(result.errorText(), error);
            QCOMPARE(ShopFixture::count("SELECT COUNT(*) FROM sales"), 0);
            QCOMPARE(ShopFixture::batchStock(shop.batchA), 100.0);
            QVERIFY(ShopFixture::queue().isEmpty());
            return;
        }
        QVERIFY2(result, qPrintable(result.errorText()));
        // The header keeps the figure as typed, 0.0005 included.
        QCOMPARE(ShopFixture::row("sales", result.value()).real("amount_paid"), paid);
        QCOMPARE(livePayments(result.value()).size(), paymentRows);
        // The payment insert joins the queue only when a payment row was written.
        QStringList expected = {"sales INSERT", "sale_items INSERT"};
        if (paymentRows)
            expected << "customer_payments INSERT";
        QCOMPARE(ShopFixture::queueSummary(ShopFixture::queue()), expected);
        QCOMPARE(ShopFixture::row("sales", result.value()).isNull("customer_id"), !withCustomer);
    }

    void validateItems_data()
    {
        QTest::addColumn<QList<CartLine>>("lines");
        QTest::addColumn<QString>("expected");
        // Batch A holds exactly 24 pieces, batch B 23.9995.
        QTest::newRow("empty cart") << QList<CartLine>{} << "Cart is empty.";
        // 2 boxes × 12 = 24 pieces, exactly batch A's stock, passes.
        QTest::newRow("exactly the stock") << QList<CartLine>{{"batch-a", 12, 2, 30}} << "";
        // 24 pieces against 23.9995 fails here although the message rounds both to 24.00; the
        // recheck inside the transaction lets the same shortfall pass.
        QTest::newRow("no tolerance before saving")
            << QList<CartLine>{{"batch-b", 12, 2, 30}}
            << "Rice (B0000002): Insufficient stock. Available: 24.00 units. Requested: 24.00.";
        // With quantity and price both 0, the price is checked first.
        QTest::newRow("price before quantity")
            << QList<CartLine>{{"batch-a", 1, 0, 0}} << "Rice: Selling price must be greater than zero.";
        QTest::newRow("zero quantity") << QList<CartLine>{{"batch-a", 1, 0, 5}}
                                       << "Rice: Quantity must be greater than zero.";
        // Lines are checked in cart order: the second line's −1 fails before the third line's
        // price of 0 is reached.
        QTest::newRow("first failing line in cart order")
            << QList<CartLine>{{"batch-a", 1, 1, 5}, {"batch-a", 1, -1, 5}, {"batch-a", 1, 1, 0}}
            << "Rice: Quantity must be greater than zero.";
        // A batch id that does not exist reports the line's batch number.
        QTest::newRow("missing batch") << QList<CartLine>{{"gone", 1, 1, 5}} << "Rice (B9999999): Batch not found.";
        // Lines on one batch are summed: 12 + 18 = 30 pieces against 24.
        QTest::newRow("two lines on one batch beyond its stock")
            << QList<CartLine>{{"batch-a", 12, 1, 30}, {"batch-a", 12, 1.5, 30}}
            << "Rice (B0000001): Insufficient stock. Available: 24.00 units. Requested: 30.00.";
        // A box and 12 pieces make 12 + 12 = 24 pieces, which the batch holds.
        QTest::newRow("two lines on one batch within its stock")
            << QList<CartLine>{{"batch-a", 12, 1, 30}, {"batch-a", 1, 12, 3}} << "";
        // 0.3 × 80 in doubles need not be exactly 24; the check is expected to let such a product
        // pass against 24 pieces.
        QTest::newRow("rounding noise is no shortage") << QList<CartLine>{{"batch-a", 0.3, 80, 1}} << "";
        QTest::newRow("quantity not a number")
            << QList<CartLine>{{"batch-a", 1, kNaN, 5}} << "Rice: Quantity must be a valid number.";
        QTest::newRow("infinite price") << QList<CartLine>{{"batch-a", 1, 1, kInf}}
                                        << "Rice: Selling price must be a valid number.";
        QTest::newRow("zero conversion factor")
            << QList<CartLine>{{"batch-a", 0, 1, 5}} << "Rice: Unit conversion factor must be greater than zero.";
        QTest::newRow("negative conversion factor")
            << QList<CartLine>{{"batch-a", -12, 1, 5}} << "Rice: Unit conversion factor must be greater than zero.";
        QTest::newRow("conversion factor not a number")
            << QList<CartLine>{{"batch-a", kNaN, 1, 5}} << "Rice: Unit conversion factor must be a valid number.";
        // Above 1,000,000,000,000 a figure no longer keeps its cents.
        QTest::newRow("quantity too large")
            << QList<CartLine>{{"batch-a", 1, 1.5e12, 5}} << "Rice: Quantity is too large.";
        // The quantity 2000 is small, but its base quantity 1e9 × 2000 = 2e12 passes the limit.
        QTest::newRow("base quantity too large")
            << QList<CartLine>{{"batch-a", 1e9, 2000, 5}} << "Rice: Quantity is too large.";
        QTest::newRow("price too large") << QList<CartLine>{{"batch-a", 1, 1, 1e300}} << "Rice: Amount is too large.";
        // The base quantity, 0.000001 × 2e6 = 2 pieces, fits the stock, but the line total 2e6 ×
        // 1e6 = 2e12 exceeds the limit.
        QTest::newRow("line total too large")
            << QList<CartLine>{{"batch-a", 0.000001, 2e6, 1e6}} << "Rice: Amount is too large.";
        // A price of exactly 1e12 passes, so the limit itself is allowed.
        QTest::newRow("largest price passes") << QList<CartLine>{{"batch-a", 1, 1, 1e12}} << "";
        // Each line of 6e11 passes alone, but the cart totals 1.2e12; this message has no product
        // in front because it is about the whole cart.
        QTest::newRow("cart total too large")
            << QList<CartLine>{{"batch-a", 1, 1, 6e11}, {"batch-a", 1, 1, 6e11}} << "Amount is too large.";
    }
    void validateItems()
    {
        QFETCH(QList<CartLine>, lines);
        QFETCH(QString, expected);
        TestEnv env;
        // Batch A holds exactly 24 pieces and batch B 23.9995.
        Shop shop(24, 23.9995);
        QList<SaleLineItem> items;
        for (const CartLine& line : lines) {
            // Maps each batch id to the number the error messages show; any unknown id gets
            // B9999999.
            const QString number = line.batch == "batch-a" ? "B0000001"
                : line.batch == "batch-b"                  ? "B0000002"
                                                           : "B9999999";
            // Each line sells in the box unit but with the row's factor, at a cost of 2, so
            // factor, quantity and price come only from the data row.
            items.append({line.batch, number, "Rice", shop.box, "box", line.factor, 2, 0, line.qty, line.price});
        }
        // errorText is empty when the cart passes, which the rows with "" expect.
        QCOMPARE(SaleRepository::instance().validateItems(items).errorText(), expected);
        // A cart that fails the check writes nothing.
        if (!expected.isEmpty()) {
            // createSale runs the same checks, so a cart that validateItems refuses is also
            // refused as a sale, leaving batch A at 24.
            QVERIFY(!bool(shop.sell(items, shop.ama, 0)));
            QCOMPARE(ShopFixture::count("SELECT COUNT(*) FROM sales"), 0);
            QCOMPARE(ShopFixture::batchStock(shop.batchA), 24.0);
        }
    }

    void heldQuantityCountsAsAvailable()
    {
        TestEnv env;
        // Batch A holds 5 pieces, and the map passed next counts 2 more as held by the sale being
        // edited: 7 in all.
        Shop shop(5);
        const QList<SaleLineItem> seven = {shop.pieces(7)};
        // 7 pieces equals 5 in stock plus 2 held, so it passes.
        QCOMPARE(SaleRepository::instance().validateItems(seven, {{shop.batchA, 2}}).errorText(), QString());
        // 4 + 3.0001 = 7.0001 exceeds 7 and fails, though the message rounds it to 7.00; this
        // check keeps no tolerance.
        const QList<SaleLineItem> more = {shop.pieces(4), shop.pieces(3.0001)};
        QCOMPARE(SaleRepository::instance().validateItems(more, {{shop.batchA, 2}}).errorText(),
                 QString("Rice (B0000001): Insufficient stock. Available: 7.00 units. Requested: 7.00."));
    }

    // Another write takes stock after the checks and before the transaction.
    void stockRecheckInsideTransaction_data()
    {
        QTest::addColumn<QList<double>>("boxes");
        QTest::addColumn<double>("stockLeft"); // -1: the batch is gone
        QTest::addColumn<QString>("error");
        QTest::addColumn<double>("stockAfter");
        // Quoted product, requested and available base quantities to two places, then the hint
        // about another transaction.
        const QString taken = "Not enough stock for \"Rice\". Requested: 24.00, Available: 20.00. "
                              "Another transaction may have taken the stock.";
        // 2 boxes need 24 pieces but 20 are left; the sale is refused and the 20 stay.
        QTest::newRow("stock taken") << QList<double>{2} << 20.0 << taken << 20.0;
        // 1 + 1 boxes on one batch are rechecked together as 24 pieces, not as two lines of 12.
        QTest::newRow("lines on one batch together") << QList<double>{1, 1} << 20.0 << taken << 20.0;
        // 24 against 23.9995 is within the recheck's tolerance, so the sale goes through and the
        // test expects the stock to end at 0 rather than below it.
        QTest::newRow("within the tolerance") << QList<double>{2} << 23.9995 << "" << 0.0;
        // A stockLeft of −1 marks the batch deleted instead; its 24 pieces stay on the row and the
        // error is NotFound.
        QTest::newRow("batch gone") << QList<double>{2} << -1.0
                                    << "Batch not found for \"Rice\": it was deleted after it was added to the cart."
                                    << 24.0;
    }
    void stockRecheckInsideTransaction()
    {
        QFETCH(QList<double>, boxes);
        QFETCH(double, stockLeft);
        QFETCH(QString, error);
        QFETCH(double, stockAfter);
        TestEnv env;
        Shop shop(24);
        QList<SaleLineItem> items;
        for (double qty : boxes)
            items.append(shop.boxes(qty));
        // The app clock becomes an InterruptingClock holding the environment's current time and a
        // callback that either deletes batch A or sets its stock, so the change lands while the
        // repository is writing the sale.
        AppServices::setClock(std::make_shared<InterruptingClock>(env.clock().now(), [&] {
            if (stockLeft < 0)
                LocalDb::instance().db().execute("UPDATE batches SET is_deleted=1 WHERE id=?", {shop.batchA});
            else
                ShopFixture::setBatchStock(shop.batchA, stockLeft);
        }));
        const Result<QString> result = shop.sell(items, shop.ama, 10);
        QCOMPARE(result.errorText(), error);
        // Success and an empty error text must agree.
        QCOMPARE(bool(result), error.isEmpty());
        // A refusal of the records as they stand, never a storage failure.
        if (!result)
            QCOMPARE(result.error().kind, stockLeft < 0 ? ErrorKind::NotFound : ErrorKind::Conflict);
        QCOMPARE(ShopFixture::batchStock(shop.batchA), stockAfter);
        // Nothing of a refused sale is left: no header, no lines, no queued rows.
        QCOMPARE(ShopFixture::count("SELECT COUNT(*) FROM sales"), error.isEmpty() ? 1 : 0);
        QCOMPARE(ShopFixture::count("SELECT COUNT(*) FROM sale_items"), error.isEmpty() ? qint64(items.size()) : 0);
        QCOMPARE(ShopFixture::queue().isEmpty(), !error.isEmpty());
    }

    void failedWriteRollsBackWholeSale()
    {
        TestEnv env;
        Shop shop;
        // The payment insert is made to fail after the header, lines and stock changes have been
        // written, so all of them must roll back.
        ShopFixture::failWrites("customer_payments", "INSERT", "disk I/O error");
        const qint64 counterBefore = DbNotifier::instance().value();
        const Result<QString> result = shop.sell({shop.boxes(2), shop.pieces(1, "batch-b")}, shop.ama, 10);
        QVERIFY(!result);
        // The message starts with the repository's prefix and carries the storage error's text.
        QVERIFY2(result.errorText().startsWith("Failed to save sale: ")
                     && result.errorText().contains("disk I/O error"),
                 qPrintable(result.errorText()));
        QCOMPARE(ShopFixture::count("SELECT COUNT(*) FROM sales"), 0);
        QCOMPARE(ShopFixture::count("SELECT COUNT(*) FROM sale_items"), 0);
        QCOMPARE(ShopFixture::batchStock(shop.batchA), 100.0);
        QCOMPARE(ShopFixture::batchStock(shop.batchB), 24.0);
        QVERIFY(ShopFixture::queue().isEmpty());
        // No notification goes out for a sale that was rolled back.
        QCOMPARE(DbNotifier::instance().value(), counterBefore);
    }

    // The sale and its rows for the server commit together: a queue that
    // refuses them fails the sale, and the stock stays.
    void queueFailureSavesNothing()
    {
        TestEnv env;
        Shop shop;
        // Refusing the queue insert must undo the whole sale, as the comment above says.
        ShopFixture::failWrites("sync_queue", "INSERT", "the queue refuses the row");
        const Result<QString> result = shop.sell({shop.boxes(1)}, shop.ama, 30);
        QVERIFY(!result);
        QVERIFY2(result.errorText().startsWith("Failed to save sale: ")
                     && result.errorText().contains("the queue refuses"),
                 qPrintable(result.errorText()));
        QCOMPARE(ShopFixture::count("SELECT COUNT(*) FROM sales"), 0);
        QCOMPARE(ShopFixture::count("SELECT COUNT(*) FROM sale_items"), 0);
        QCOMPARE(ShopFixture::batchStock(shop.batchA), 100.0);
    }

    void creditApplied_data()
    {
        QTest::addColumn<bool>("withCustomer");
        QTest::addColumn<double>("paid");
        QTest::addColumn<double>("credit");
        QTest::addColumn<QString>("error");
        QTest::addColumn<double>("cashRow"); // 0: no payment row
        QTest::addColumn<double>("creditLeft");
        // Ama has paid 30 ahead; the cart is 25 pieces at 2 (a total of 50).
        QTest::newRow("paid partly from credit") << true << 50.0 << 20.0 << "" << 30.0 << 10.0;
        // Paying 30 wholly from credit writes no cash row, leaves no credit, and the sale still
        // owes 20 of its 50.
        QTest::newRow("paid wholly from credit") << true << 30.0 << 30.0 << "" << 0.0 << 0.0;
        // Credit cannot exceed what is paid: 25 against 20.
        QTest::newRow("more credit than paid")
            << true << 20.0 << 25.0 << "Credit applied (25.00) cannot exceed amount paid (20.00)." << 0.0 << 30.0;
        // Credit cannot exceed what the customer holds: 40 against 30.
        QTest::newRow("more credit than the customer has")
            << true << 50.0 << 40.0 << "Credit applied (40.00) cannot exceed the customer's credit (30.00)." << 0.0
            << 30.0;
        QTest::newRow("walk-in") << false << 10.0 << 10.0 << "Credit can only be applied to a sale with a customer."
                                 << 0.0 << 30.0;
        QTest::newRow("negative") << true << 10.0 << -1.0 << "Credit applied cannot be negative." << 0.0 << 30.0;
        QTest::newRow("not a number") << true << 10.0 << kNaN << "Credit applied must be a valid number." << 0.0
                                      << 30.0;
    }
    void creditApplied()
    {
        QFETCH(bool, withCustomer);
        QFETCH(double, paid);
        QFETCH(double, credit);
        QFETCH(QString, error);
        QFETCH(double, cashRow);
        QFETCH(double, creditLeft);
        TestEnv env;
        Shop shop;
        // A payment of 30 on account, tied to no sale, gives Ama 30 of credit.
        shop.fx.addStandalonePayment(shop.ama, 30);
        const Result<QString> result =
            shop.sell({shop.pieces(25, "batch-a", 2)}, withCustomer ? std::optional<QString>(shop.ama) : std::nullopt,
                      paid, credit);
        QCOMPARE(result.errorText(), error);
        // The credit left is checked on refusals too, where it must still be 30.
        QCOMPARE(computeCustomerCredit(shop.ama), creditLeft);
        if (!result)
            return;
        QCOMPARE(ShopFixture::row("sales", result.value()).real("amount_paid"), paid);
        const Rows payments = livePayments(result.value());
        // A cash row exists only when some of the amount paid was cash.
        QCOMPARE(payments.size(), cashRow > 0 ? 1 : 0);
        if (cashRow > 0)
            QCOMPARE(payments[0].real("amount"), cashRow);
    }

    // The check of the issue: 25 paid from a credit of 30 leaves 5, and an
    // edit that keeps the sale as it was does not book the credit as cash.
    void creditUsedStaysUsedAcrossEdits()
    {
        TestEnv env;
        Shop shop;
        shop.fx.addStandalonePayment(shop.ama, 30);
        // 25 pieces at 1 makes a total of 25, all paid from Ama's 30 of credit, which leaves 5.
        const QList<SaleLineItem> cart = {shop.pieces(25, "batch-a", 1)};
        const Result<QString> sale = shop.sell(cart, shop.ama, 25, 25);
        QVERIFY(sale);
        QCOMPARE(computeCustomerCredit(shop.ama), 5.0);
        // The edit helper passes no credit figure; the credit the sale used must stay used and no
        // cash row may appear.
        QVERIFY(bool(shop.edit(sale.value(), cart, shop.ama, 25)));
        QCOMPARE(computeCustomerCredit(shop.ama), 5.0);
        QVERIFY(livePayments(sale.value()).isEmpty());
    }

    void editWithoutChangesKeepsStock()
    {
        TestEnv env;
        Shop shop;
        const QList<SaleLineItem> cart = {shop.boxes(2), shop.pieces(5, "batch-b")};
        // A cart of 60 + 5 × 3 = 75, with 60 paid.
        const Result<QString> sale = shop.sell(cart, shop.ama, 60);
        QVERIFY(sale);
        const Rows oldLines =
            ShopFixture::rows("SELECT id FROM sale_items WHERE sale_id=? ORDER BY rowid", {sale.value()});
        const QString posId = livePayments(sale.value())[0].text("id");
        // Clearing the queue and moving the clock 60 seconds on lets the slot see only the edit's
        // rows and a new updated_at.
        ShopFixture::clearQueue();
        env.clock().advanceSecs(60);

        const Result<QString> edited =
            SaleRepository::instance().editSale("b1", shop.ama, cart, QString("REF-2"), sale.value(), 60);
        QVERIFY2(edited, qPrintable(edited.errorText()));
        QCOMPARE(edited.value(), sale.value());
        // Stock matches what it was after the sale, 100 − 24 = 76 and 24 − 5 = 19: the old lines
        // give their pieces back and the new lines take them again.
        QCOMPARE(ShopFixture::batchStock(shop.batchA), 76.0);
        QCOMPARE(ShopFixture::batchStock(shop.batchB), 19.0);
        // The table holds 4 lines for this sale, the 2 retired old ones and 2 new ones; only 2 are
        // live.
        QCOMPARE(ShopFixture::count("SELECT COUNT(*) FROM sale_items WHERE sale_id=?", {sale.value()}), 4);
        QCOMPARE(liveCount("sale_items", "sale_id", sale.value()), 2);
        for (const Row& old : oldLines)
            QCOMPARE(ShopFixture::row("sale_items", old.text("id")).integer("is_deleted"), 1);
        const Row header = ShopFixture::row("sales", sale.value());
        QCOMPARE(header.text("reference_no"), QString("REF-2"));
        // updated_at follows the clock to 60 seconds later, while sale_date keeps the time of the
        // sale.
        QCOMPARE(header.text("updated_at"), QString("2024-03-05T14:08:00.000"));
        QCOMPARE(header.text("sale_date"), QString("2024-03-05T14:07:00.000"));

        // The payment the user did not change stays as it was, unqueued.
        QCOMPARE(ShopFixture::row("customer_payments", posId).text("updated_at"), QString("2024-03-05T14:07:00.000"));
        const QList<QueuedRow> queue = ShopFixture::queue();
        // The header update comes first, then a retirement for each old line in its old order,
        // then the new lines' inserts.
        QCOMPARE(ShopFixture::queueSummary(queue),
                 QStringList({"sales UPDATE", "sale_items UPDATE retired", "sale_items UPDATE retired",
                              "sale_items INSERT", "sale_items INSERT"}));
        // The update payload leaves out user_id, sale_date and created_at, which an edit does not
        // change.
        QCOMPARE(keysOf(queue[0].payload),
                 sorted({"id", "business_id", "customer_id", "reference_no", "total_amount", "amount_paid",
                         "updated_at", "is_deleted"}));
        QCOMPARE(queue[1].recordId, oldLines[0].text("id"));
        // A retirement carries only the id, the deleted flag and the edit's time.
        QCOMPARE(keysOf(queue[1].payload), sorted({"id", "is_deleted", "updated_at"}));
        QCOMPARE(queue[1].payload.integer("is_deleted"), 1);
        QCOMPARE(queue[1].payload.text("updated_at"), QString("2024-03-05T14:08:00.000"));
        QCOMPARE(ShopFixture::queueMismatch(queue), QString());
    }

    void editMayUseHeldStock()
    {
        TestEnv env;
        // Batch A holds 30 pieces; selling 24 leaves 6, and the sale's 24 are held for its edits,
        // 30 in all.
        Shop shop(30);
        const Result<QString> sale = shop.sell({shop.pieces(24)}, std::nullopt, 0);
        QVERIFY(sale);
        QCOMPARE(ShopFixture::batchStock(shop.batchA), 6.0);
        // 20 + 11 = 31 pieces against 30 is refused.
        const Result<QString> tooMuch = shop.edit(sale.value(), {shop.pieces(20), shop.pieces(11)}, std::nullopt, 0);
        QCOMPARE(tooMuch.errorText(),
                 QString("Rice (B0000001): Insufficient stock. Available: 30.00 units. Requested: 31.00."));
        // 20 + 10 = 30 pieces fits exactly and empties the batch.
        QVERIFY(bool(shop.edit(sale.value(), {shop.pieces(20), shop.pieces(10)}, std::nullopt, 0)));
        QCOMPARE(ShopFixture::batchStock(shop.batchA), 0.0);
    }

    // Paid beyond the total, a customer's cash becomes her credit (the
    // "Credit (Overpayment)" row beside the point-of-sale row) and a walk-in
    // sale is paid in full, the rest given back as change; new sales and
    // edits alike.
    void paidBeyondTheTotal_data()
    {
        QTest::addColumn<bool>("edit");
        QTest::addColumn<bool>("withCustomer");
        QTest::addColumn<double>("standalone");
        QTest::addColumn<double>("paid");
        QTest::addColumn<double>("counterRow"); // 0: none
        QTest::addColumn<double>("overpayment");
        QTest::addColumn<QString>("notes");
        // The cart is 2 boxes at 30: a total of 60 (an edit's sale was 1 box paid 30).
        QTest::newRow("new, customer") << false << true << 0.0 << 75.0 << 60.0 << 15.0
                                       << "Overpayment credit at point of sale";
        // 0.0009 over is within tolerance: the cash row is 60, no overpayment row is written, and
        // the header stores 60.
        QTest::newRow("new, within the tolerance") << false << true << 0.0 << 60.0009 << 60.0 << 0.0 << "";
        // A walk-in paying 75 on 60 has 60 recorded and no rows; the 15 is change.
        QTest::newRow("new, walk-in") << false << false << 0.0 << 75.0 << 0.0 << 0.0 << "";
        // From 1 box paid 30 to 2 boxes paid 80: a cash row of 60 and an overpayment row of 20,
        // noted as coming from the edit.
        QTest::newRow("edit, customer") << true << true << 0.0 << 80.0 << 60.0 << 20.0
                                        << "Overpayment credit from sale edit";
        // Ama has 20 on account; paying 50 on 60 is no overpayment, and her credit becomes 20 − 10
        // = 10.
        QTest::newRow("edit, customer with standalone payments")
            << true << true << 20.0 << 50.0 << 50.0 << 0.0 << "";
        QTest::newRow("edit, walk-in") << true << false << 0.0 << 75.0 << 0.0 << 0.0 << "";
    }
    void paidBeyondTheTotal()
    {
        QFETCH(bool, edit);
        QFETCH(bool, withCustomer);
        QFETCH(double, standalone);
        QFETCH(double, paid);
        QFETCH(double, counterRow);
        QFETCH(double, overpayment);
        QFETCH(QString, notes);
        TestEnv env;
        Shop shop;
        const std::optional<QString> customer = withCustomer ? std::optional<QString>(shop.ama) : std::nullopt;
        if (standalone > 0)
            shop.fx.addStandalonePayment(shop.ama, standalone);
        // For edit rows, the sale starts as 1 box paid 30 and is then edited to 2 boxes with the
        // row's amount paid.
        Result<QString> sale = shop.sell({edit ? shop.boxes(1) : shop.boxes(2)}, customer, edit ? 30 : paid);
        if (edit) {
            QVERIFY(sale);
            ShopFixture::clearQueue();
            sale = shop.edit(sale.value(), {shop.boxes(2)}, customer, paid);
        }
        QVERIFY2(sale, qPrintable(sale.errorText()));
        const Row header = ShopFixture::row("sales", sale.value());
        // The header never records more than the total: min(75, 60) = 60.
        QCOMPARE(header.real("amount_paid"), std::min(paid, 60.0));
        const Rows rows = livePayments(sale.value());
        QCOMPARE(rows.size(), (counterRow > 0 ? 1 : 0) + (overpayment > 0 ? 1 : 0));
        if (counterRow > 0)
            QCOMPARE(rows[0].real("amount"), counterRow);
        if (overpayment > 0) {
            QCOMPARE(rows[1].text("payment_method"), QString("Credit (Overpayment)"));
            QCOMPARE(rows[1].real("amount"), overpayment);
            QCOMPARE(rows[1].text("notes"), notes);
        }
        // Credit is the standalone payments plus what was paid beyond 60, floored at 0; round
        // drops the 0.0009, so 0 + 75 − 60 = 15, and 20 + 50 − 60 = 10.
        QCOMPARE(computeCustomerCredit(shop.ama), std::max(0.0, standalone + (withCustomer ? std::round(paid) - 60 : 0)));
        QCOMPARE(ShopFixture::queueMismatch(ShopFixture::queue()), QString());
    }

    // A sale of 100 paid 100, cut to 60, holds 40 of credit; the customer
    // then pays 10 more on the edit (all that was paid: 110). The cash moves
    // by those 10 and the credit row keeps its 40 with them; raised back to
    // 100 with nothing more paid, the sale takes that credit's cash again.
    void editAfterAnOverpaymentMovesOnlyTheCashTyped()
    {
        TestEnv env;
        Shop shop;
        // Sums every live payment in the database, across all customers, so money created or lost
        // by an edit would show.
        const auto cash = [] {
            return ShopFixture::rows("SELECT COALESCE(SUM(amount), 0) AS cash FROM customer_payments "
                                     "WHERE is_deleted=0")[0]
                .real("cash");
        };
        // 50 pieces at 2 makes 100, paid in full.
        const Result<QString> sale = shop.sell({shop.pieces(50, "batch-a", 2)}, shop.ama, 100);
        QVERIFY(sale);
        // Cut to 30 pieces, 60, with the same 100 paid: 40 becomes Ama's credit.
        QVERIFY(bool(shop.edit(sale.value(), {shop.pieces(30, "batch-a", 2)}, shop.ama, 100)));
        QCOMPARE(computeCustomerCredit(shop.ama), 40.0);
        // 10 more paid: cash totals 110, credit is 50, split as a 60 cash row and a 50 overpayment
        // row.
        QVERIFY(bool(shop.edit(sale.value(), {shop.pieces(30, "batch-a", 2)}, shop.ama, 110)));
        QCOMPARE(cash(), 110.0);
        QCOMPARE(computeCustomerCredit(shop.ama), 50.0);
        Rows rows = livePayments(sale.value());
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[0].real("amount"), 60.0);
        QCOMPARE(rows[1].real("amount"), 50.0);

        ShopFixture::clearQueue();
        // Raised back to 100 with 110 still paid: no cash moves, the overpayment row falls to 10,
        // and the header stores 100.
        QVERIFY(bool(shop.edit(sale.value(), {shop.pieces(50, "batch-a", 2)}, shop.ama, 110)));
        QCOMPARE(cash(), 110.0);
        QCOMPARE(computeCustomerCredit(shop.ama), 10.0);
        QCOMPARE(ShopFixture::row("sales", sale.value()).real("amount_paid"), 100.0);
        rows = livePayments(sale.value());
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[1].real("amount"), 10.0);
        QCOMPARE(ShopFixture::queueMismatch(ShopFixture::queue()), QString());
    }

    // The credit an edit keeps using is what the screen shows: at most what
    // the sale used, none for another customer.
    void editCreditApplied()
    {
        TestEnv env;
        Shop shop;
        shop.fx.addStandalonePayment(shop.ama, 30);
        // 25 pieces at 2 makes 50, paid with 30 of credit and 20 of cash.
        const QList<SaleLineItem> cart = {shop.pieces(25, "batch-a", 2)}; // 50
        const Result<QString> sale = shop.sell(cart, shop.ama, 50, 30);
        QVERIFY(sale);
        // Unlike the edit helper, this passes a credit figure and returns only the error text.
        const auto edit = [&](const std::optional<QString>& to, double paid, double credit) {
            return SaleRepository::instance()
                .editSale(shop.fx.businessId(), to, cart, std::nullopt, sale.value(), paid, credit)
                .errorText();
        };
        // The sale used 30 of Ama's credit, so an edit may keep at most 30, whatever else she
        // holds.
        QCOMPARE(edit(shop.ama, 60, 40), QString("Credit applied (40.00) cannot exceed the credit this sale used "
                                                 "(30.00)."));
        // Moved to Kofi, the sale used none of his credit, so at most 0.
        QCOMPARE(edit(shop.kofi, 50, 30), QString("Credit applied (30.00) cannot exceed the credit this sale used "
                                                  "(0.00)."));
        // Credit cannot exceed the amount paid, on an edit as on a sale.
        QCOMPARE(edit(shop.ama, 10, 20), QString("Credit applied (20.00) cannot exceed amount paid (10.00)."));
        // Unchanged, nothing moves; the credit cleared, the 20 cash stays, the
        // sale owes 30 and her 30 of credit are hers again: they settle.
        QCOMPARE(edit(shop.ama, 50, 30), QString());
        QCOMPARE(livePayments(sale.value())[0].real("amount"), 20.0);
        QCOMPARE(computeCustomerBalanceInfo(shop.ama).balance, 0.0);
        // With credit cleared, the 20 cash row stays; the sale owes 30, and Ama's 30 of credit,
        // hers again, balance it, leaving balance and credit at 0.
        QCOMPARE(edit(shop.ama, 20, 0), QString());
        QCOMPARE(ShopFixture::row("sales", sale.value()).real("amount_paid"), 20.0);
        QCOMPARE(livePayments(sale.value())[0].real("amount"), 20.0);
        QCOMPARE(computeCustomerBalanceInfo(shop.ama).balance, 0.0);
        QCOMPARE(computeCustomerCredit(shop.ama), 0.0);
    }

    // A credit limit above 0 blocks a sale or an edit that takes the balance
    // beyond it; 0 is no limit, and a write that adds nothing to an earlier
    // excess passes.
    void creditLimit_data()
    {
        QTest::addColumn<double>("limit");
        QTest::addColumn<double>("owedBefore"); // an earlier unpaid sale of this much
        QTest::addColumn<bool>("edit");         // else a new sale of 60
        QTest::addColumn<double>("paid");
        QTest::addColumn<QString>("error");
        // A limit of 0 means no limit, so an unpaid 60 passes.
        QTest::newRow("no limit") << 0.0 << 0.0 << false << 0.0 << "";
        // An unpaid 60 against a limit of 60 passes: reaching the limit is allowed.
        QTest::newRow("up to the limit") << 60.0 << 0.0 << false << 0.0 << "";
        // 20 pieces at 3 leave 60 owed; the new 60 less 10 paid brings the balance to 110, past
        // 100.
        QTest::newRow("beyond the limit")
            << 100.0 << 60.0 << false << 10.0
            << "This sale would take Ama's balance to Le 110.00, beyond the credit limit of Le 100.00.";
        // The earlier 60 already exceeds the limit of 30, but a new sale paid in full adds
        // nothing, so it passes.
        QTest::newRow("paid in full beyond an earlier excess") << 30.0 << 60.0 << false << 60.0 << "";
        // A first sale of 1 box unpaid owes 30; edited to 2 boxes unpaid, the balance would be 60,
        // past 50.
        QTest::newRow("an edit raising the balance")
            << 50.0 << 0.0 << true << 0.0
            << "This sale would take Ama's balance to Le 60.00, beyond the credit limit of Le 50.00.";
        // The balance of 30 is already past 20; the edit to 60 with 35 paid leaves 25, lower than
        // before, so it passes while still over the limit.
        QTest::newRow("an edit paying down an excess") << 20.0 << 0.0 << true << 35.0 << "";
    }
    void creditLimit()
    {
        QFETCH(double, limit);
        QFETCH(double, owedBefore);
        QFETCH(bool, edit);
        QFETCH(double, paid);
        QFETCH(QString, error);
        TestEnv env;
        Shop shop;
        if (owedBefore > 0)
            QVERIFY(shop.sell({shop.pieces(owedBefore / 3)}, shop.ama, 0));
        std::optional<QString> sale;
        if (edit) {
            const Result<QString> first = shop.sell({shop.boxes(1)}, shop.ama, 0); // 30 owed
            QVERIFY(first);
            sale = first.value();
        }
        // The limit is set only after the earlier sales, so they are not blocked by it.
        LocalDb::instance().db().execute("UPDATE customers SET credit_limit=? WHERE id=?", {limit, shop.ama});
        // Clearing the queue lets a refusal be checked as adding nothing to it.
        ShopFixture::clearQueue();
        const double stock = ShopFixture::batchStock(shop.batchA);
        const Result<QString> result =
            sale ? shop.edit(*sale, {shop.boxes(2)}, shop.ama, paid) : shop.sell({shop.boxes(2)}, shop.ama, paid);
        QCOMPARE(result.errorText(), error);
        if (error.isEmpty())
            return;
        QCOMPARE(ShopFixture::batchStock(shop.batchA), stock);
        // On a refusal only the earlier sale, if any, exists.
        QCOMPARE(ShopFixture::count("SELECT COUNT(*) FROM sales"), qint64(edit || owedBefore > 0 ? 1 : 0));
        QVERIFY(ShopFixture::queue().isEmpty());
    }

    void editKeepsPointOfSaleRowInStep_data()
    {
        QTest::addColumn<double>("paidFirst");
        QTest::addColumn<double>("paidAfter");
        QTest::addColumn<QStringList>("paymentQueue");
        QTest::addColumn<QString>("notes"); // of the live row after the edit; empty: none
        // Paid lowered to 0: the cash row is retired and no live row remains.
        QTest::newRow("lowered to nothing retires the row")
            << 60.0 << 0.0 << QStringList{"customer_payments UPDATE retired"} << "";
        // Raised from 0: a new row is inserted under "Cash", since editSale takes no payment
        // method, with the "(updated)" note.
        QTest::newRow("raised from nothing inserts a cash row")
            << 0.0 << 40.0 << QStringList{"customer_payments INSERT"} << "Payment at point of sale (updated)";
        // A changed amount updates the existing row, which keeps its "Mobile Money" method and its
        // note.
        QTest::newRow("changed amount updates the row")
            << 60.0 << 45.0 << QStringList{"customer_payments UPDATE"} << "Payment at point of sale";
    }
    void editKeepsPointOfSaleRowInStep()
    {
        QFETCH(double, paidFirst);
        QFETCH(double, paidAfter);
        QFETCH(QStringList, paymentQueue);
        QFETCH(QString, notes);
        TestEnv env;
        Shop shop;
        // createSale is called directly to pay by "Mobile Money", so the slot can check which
        // method the live row keeps.
        const Result<QString> sale = SaleRepository::instance().createSale(
            "b1", shop.ama, {shop.boxes(2)}, "Mobile Money", std::nullopt, paidFirst, "u1");
        QVERIFY(sale);
        ShopFixture::clearQueue();
        QVERIFY(bool(shop.edit(sale.value(), {shop.boxes(2)}, shop.ama, paidAfter)));

        const Rows live = livePayments(sale.value());
        QCOMPARE(live.size(), notes.isEmpty() ? 0 : 1);
        if (!notes.isEmpty()) {
            QCOMPARE(live[0].real("amount"), paidAfter);
            QCOMPARE(live[0].text("notes"), notes);
            QCOMPARE(live[0].text("payment_method"), QString(paidFirst > 0 ? "Mobile Money" : "Cash"));
        }
        // Only the customer_payments entries matter here; the sale's own updates are filtered out.
        QCOMPARE(ShopFixture::queueSummary(ShopFixture::queue()).filter("customer_payments"), paymentQueue);
        // Ama owes the 60 total less whatever is paid after the edit.
        QCOMPARE(computeCustomerBalance(shop.ama), 60.0 - paidAfter);
        QCOMPARE(ShopFixture::queueMismatch(ShopFixture::queue()), QString());
    }

    void editMovesPaymentsWithTheCustomer()
    {
        TestEnv env;
        Shop shop;
        // 100 on account gives Ama credit that stays with her through the moves below.
        shop.fx.addStandalonePayment(shop.ama, 100);
        const Result<QString> sale = shop.sell({shop.boxes(1)}, shop.ama, 30);
        QVERIFY(sale);
        // Paying 50 on 30 books 20 as an overpayment row.
        QVERIFY(bool(shop.edit(sale.value(), {shop.boxes(1)}, shop.ama, 50)));
        // The 30 cash row plus the 20 overpayment row.
        QCOMPARE(livePayments(sale.value()).size(), 2);
        ShopFixture::clearQueue();

        // All that was paid goes with the sale.
        QVERIFY(bool(shop.edit(sale.value(), {shop.boxes(1)}, shop.kofi, 50)));
        const Rows moved = livePayments(sale.value());
        QCOMPARE(moved.size(), 2);
        for (const Row& payment : moved)
            QCOMPARE(payment.text("customer_id"), shop.kofi);
        // Ama keeps only her own 100; Kofi gets the 20 overpayment that moved with the sale.
        QCOMPARE(computeCustomerBalanceInfo(shop.ama).credit, 100.0);
        QCOMPARE(computeCustomerBalanceInfo(shop.kofi).credit, 20.0);
        const QList<QueuedRow> queue = ShopFixture::queue();
        // Both payment updates are queued before the sale's header update.
        QCOMPARE(ShopFixture::queueSummary(queue).mid(0, 3),
                 QStringList({"customer_payments UPDATE", "customer_payments UPDATE", "sales UPDATE"}));
        QCOMPARE(queue[0].payload.text("customer_id"), shop.kofi);
        QCOMPARE(queue[1].payload.text("customer_id"), shop.kofi);
        QCOMPARE(ShopFixture::queueMismatch(queue), QString());

        // Without a customer the sale keeps no payment rows.
        ShopFixture::clearQueue();
        QVERIFY(bool(shop.edit(sale.value(), {shop.boxes(1)}, std::nullopt, 30)));
        QVERIFY(livePayments(sale.value()).isEmpty());
        QVERIFY(ShopFixture::row("sales", sale.value()).isNull("customer_id"));
        // With no customer, Kofi keeps neither credit nor a balance from this sale.
        QCOMPARE(computeCustomerBalanceInfo(shop.kofi).credit, 0.0);
        QCOMPARE(computeCustomerBalanceInfo(shop.kofi).balance, 0.0);
        QCOMPARE(ShopFixture::queueSummary(ShopFixture::queue()).mid(0, 3),
                 QStringList({"customer_payments UPDATE retired", "customer_payments UPDATE retired", "sales UPDATE"}));
        QCOMPARE(ShopFixture::queueMismatch(ShopFixture::queue()), QString());
    }

    // Ama pays 50 on account, then a sale of 100 is paid 100, 50 of it from
    // that credit. Moved to Kofi (or to no customer) the sale takes only the
    // 50 of cash with it; Ama's credit use is undone and no money appears.
    void saleLeavingItsCustomerHandsCreditBack_data()
    {
        QTest::addColumn<bool>("toKofi");
        QTest::newRow("to another customer") << true;
        QTest::newRow("to no customer") << false;
    }

    void saleLeavingItsCustomerHandsCreditBack()
    {
        QFETCH(bool, toKofi);
        TestEnv env;
        Shop shop;
        shop.fx.addStandalonePayment(shop.ama, 50);
        // 50 pieces at 2 makes 100, paid as 50 of Ama's credit and 50 of cash, which leaves her
        // balance at 0.
        const QList<SaleLineItem> cart = {shop.pieces(50, "batch-a", 2)};
        const Result<QString> sale = shop.sell(cart, shop.ama, 100, 50);
        QVERIFY(sale);
        QCOMPARE(computeCustomerBalanceInfo(shop.ama).balance, 0.0);
        ShopFixture::clearQueue();

        const std::optional<QString> to = toKofi ? std::optional<QString>(shop.kofi) : std::nullopt;
        // The 100 paid is passed again, but only the 50 of cash can go with the sale.
        QVERIFY(bool(shop.edit(sale.value(), cart, to, 100)));
        const auto livePaid = [] {
            return ShopFixture::rows("SELECT COALESCE(SUM(amount), 0) AS paid FROM customer_payments "
                                     "WHERE is_deleted=0")[0]
                .real("paid");
        };
        QCOMPARE(computeCustomerBalanceInfo(shop.ama).credit, 50.0);
        // The header keeps the 50 of cash, not the 100 that included Ama's credit.
        QCOMPARE(ShopFixture::row("sales", sale.value()).real("amount_paid"), 50.0);
        const Rows rows = livePayments(sale.value());
        if (toKofi) {
            // Live payments total 100: Ama's 50 on account plus the sale's 50 row, now Kofi's, so
            // no money appears.
            QCOMPARE(livePaid(), 100.0);
            QCOMPARE(rows.size(), 1);
            QCOMPARE(rows[0].text("customer_id"), shop.kofi);
            QCOMPARE(rows[0].real("amount"), 50.0);
            // Kofi owes the 50 the cash did not cover.
            QCOMPARE(computeCustomerBalanceInfo(shop.kofi).balance, 50.0);
        } else {
            QVERIFY(rows.isEmpty());
            // With no customer and no payment rows, the business's receivables come to 50.
            QCOMPARE(computeReceivables(shop.fx.businessId()), 50.0);
        }
        QCOMPARE(ShopFixture::queueMismatch(ShopFixture::queue()), QString());

        // Back to Ama, the sale is paid what it says: nothing is booked twice.
        QVERIFY(bool(shop.edit(sale.value(), cart, shop.ama, 50)));
        // Her 50 on account pays the 50 left owing, so balance and credit are both 0, and Kofi
        // owes nothing.
        QCOMPARE(computeCustomerBalanceInfo(shop.ama).balance, 0.0);
        QCOMPARE(computeCustomerBalanceInfo(shop.ama).credit, 0.0);
        QCOMPARE(computeCustomerBalanceInfo(shop.kofi).balance, 0.0);
    }

    // Ama pays 60 on account; a sale of 100 is paid 100, 60 of it from that
    // credit (40 cash). Cut to 30 with the same 100 paid, only the 40 of cash
    // can be beyond the total: Ama holds 70 of credit, not 100.
    void creditUsedIsNoCashWhenTheTotalFalls()
    {
        TestEnv env;
        Shop shop;
        shop.fx.addStandalonePayment(shop.ama, 60);
        // 50 pieces at 2 makes 100, paid with 60 of credit and 40 of cash.
        const Result<QString> sale = shop.sell({shop.pieces(50, "batch-a", 2)}, shop.ama, 100, 60);
        QVERIFY(sale);
        ShopFixture::clearQueue();
        QVERIFY(bool(shop.edit(sale.value(), {shop.pieces(15, "batch-a", 2)}, shop.ama, 100)));
        QCOMPARE(ShopFixture::row("sales", sale.value()).real("amount_paid"), 30.0);
        // Her 60 on account plus the 40 cash makes 100 paid in; less the 30 the sale now costs, 70
        // of credit is left.
        QCOMPARE(computeCustomerBalanceInfo(shop.ama).credit, 70.0);
        const Rows rows = livePayments(sale.value());
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].text("payment_method"), QString("Credit (Overpayment)"));
        QCOMPARE(rows[0].real("amount"), 40.0);
        QCOMPARE(ShopFixture::queueMismatch(ShopFixture::queue()), QString());
    }

    void editShortageRollsBackEverything()
    {
        TestEnv env;
        Shop shop;
        const Result<QString> sale = shop.sell({shop.boxes(2)}, shop.ama, 60);
        QVERIFY(sale);
        ShopFixture::clearQueue();
        // Another write empties the batch as soon as the edit returns its stock.
        LocalDb::instance().db().exec(
            "CREATE TEMP TRIGGER take_returned AFTER UPDATE OF current_qty_base_unit ON batches "
            "WHEN NEW.current_qty_base_unit > OLD.current_qty_base_unit "
            "BEGIN UPDATE batches SET current_qty_base_unit = 10 WHERE id = NEW.id; END");
        // The edit needs 12 pieces for one box but finds only 10.
        const Result<QString> edited = shop.edit(sale.value(), {shop.boxes(1)}, shop.ama, 30);
        QCOMPARE(edited.errorText(),
                 QString("Not enough stock for \"Rice\". Requested: 12.00, Available: 10.00. "
                         "Another transaction may have taken the stock."));
        // The rollback restores everything: 76 pieces, the one old live line, a total of 60 and
        // the 60 payment, with nothing queued.
        QCOMPARE(ShopFixture::batchStock(shop.batchA), 76.0);
        QCOMPARE(liveCount("sale_items", "sale_id", sale.value()), 1);
        QCOMPARE(ShopFixture::row("sales", sale.value()).real("total_amount"), 60.0);
        QCOMPARE(livePayments(sale.value())[0].real("amount"), 60.0);
        QVERIFY(ShopFixture::queue().isEmpty());
    }

    void voidReturnsStockOnce()
    {
        TestEnv env;
        Shop shop(24);
        // Two lines of 1 box take 24 pieces, emptying the batch.
        const Result<QString> sale = shop.sell({shop.boxes(1), shop.boxes(1)}, shop.ama, 60);
        QVERIFY(sale);
        QCOMPARE(ShopFixture::batchStock(shop.batchA), 0.0);
        ShopFixture::clearQueue();

        const Result<QString> voided = SaleRepository::instance().voidSale(sale.value());
        QVERIFY(voided);
        QCOMPARE(voided.value(), sale.value());
        // Voiding returns the 24 pieces.
        QCOMPARE(ShopFixture::batchStock(shop.batchA), 24.0);
        QCOMPARE(ShopFixture::row("sales", sale.value()).integer("is_deleted"), 1);
        QCOMPARE(liveCount("sale_items", "sale_id", sale.value()), 0);
        // The payment row stays live, so Ama's 60 becomes her credit.
        QCOMPARE(livePayments(sale.value()).size(), 1);
        QCOMPARE(computeCustomerBalanceInfo(shop.ama).credit, 60.0);
        const QList<QueuedRow> queue = ShopFixture::queue();
        // The retired lines go too, so that no pull brings them back live.
        QCOMPARE(ShopFixture::queueSummary(queue),
                 QStringList({"sales DELETE", "sale_items UPDATE retired", "sale_items UPDATE retired"}));
        // The delete payload carries only the sale's id.
        QCOMPARE(queue[0].payload, Row({{"id", sale.value()}}));
        QCOMPARE(ShopFixture::queueMismatch(queue), QString());

        // A second void finds no live sale, so the stock is not returned twice.
        const Result<QString> again = SaleRepository::instance().voidSale(sale.value());
        QCOMPARE(again.errorText(), QString("Sale not found."));
        QCOMPARE(ShopFixture::batchStock(shop.batchA), 24.0);
        // Editing a voided sale is refused the same way, and the stock stays at 24.
        QCOMPARE(shop.edit(sale.value(), {shop.boxes(1)}, shop.ama, 0).errorText(), QString("Sale not found."));
        QCOMPARE(ShopFixture::batchStock(shop.batchA), 24.0);
        // The queue still holds only the first void's 3 rows.
        QCOMPARE(ShopFixture::queue().size(), 3);
    }
};

// Creates a core application without a GUI and runs every slot; the moc include that follows is
// needed because a Q_OBJECT class is declared in this .cpp.
QTEST_GUILESS_MAIN(TestSaleRepository)
#include "tst_sale_repository.moc"
