/*
 * Tests the purchase-entry screen logic: the NewPurchaseModel, which moves from entering lines to
 * a payment stage and saves through PurchaseRepository; the free helpers that build, measure and
 * total purchase lines; the supplier picker's loading, filtering and owed-amount text; and
 * SupplierQuickAdd. Tests that touch the database open a TestEnv first, under which the clock
 * reads a fixed instant. Most of them then build products and suppliers through ShopFixture and
 * read the tables back to see what a save wrote. A model is usable only after start(). Passing a
 * purchase id to its constructor selects edit mode, and std::nullopt selects a new purchase.
 */
#include "core/database/db_notifier.h"
#include "core/database/local_db.h"
#include "core/platform/clock.h"
#include "core/repositories/purchase_repository.h"
#include "core/repositories/sale_repository.h"
#include "core/utils/formatters.h"
#include "screens/products/products_logic.h"
#include "screens/purchases/new_purchase_logic.h"
#include "support/shop_fixture.h"
#include "support/test_env.h"

#include <QtTest>

#include <limits>
#include <stdexcept>

using namespace twl;
using namespace twl::products;
using namespace twl::purchases;

namespace {

// Builds a line for tests that never reach the database. The product id is the lowercased name,
// the unit id appends "-unit" and the unit is always named "piece", so only quantity, cost and
// factor vary between calls.
PurchaseLineItem line(const QString& name, double qty, double cost, double factor = 1)
{
    return PurchaseLineItem{name.toLower(), name, name.toLower() + "-unit", "piece", qty, cost, factor};
}

// A shop with rice sold by the kg or the bag of 25, and two suppliers.
struct Shop {
    // Writes the rows. The ids kept below are what its add calls return, and the tests pass them
    // back as product, unit and supplier ids.
    ShopFixture fx;
    // Ids of the product, its base unit, the bag unit, and the two suppliers.
    QString rice, kg, bag, mensah, osei;

    Shop()
    {
        // The base unit is looked up rather than created. The bag's factor of 25 means a bag line
        // of qty 2 becomes a batch of 50 base units.
        rice = fx.addProduct("Rice", "kg", 0, "rice");
        kg = fx.baseUnitOf(rice);
        bag = fx.addUnit(rice, "bag", 25, 0, "bag");
        mensah = fx.addSupplier("Mensah", 0, "mensah");
        osei = fx.addSupplier("Osei", 0, "osei");
    }

    // Records a purchase for business b1 with reference P-1 and returns its id. A failed create
    // stops the whole run through qFatal, because every later check would read rows that were
    // never written.
    QString buy(const QList<PurchaseLineItem>& lines, double paid, const QString& supplier = "mensah") const
    {
        const Result<QString> result =
            PurchaseRepository::instance().createPurchase("b1", lines, "P-1", supplier, paid);
        if (!result)
            qFatal("purchase failed: %s", qPrintable(result.errorText()));
        return result.value();
    }
};

// Reduces rows to their "name" column, in order, so loaders and filters can be compared with a
// plain list.
QStringList names(const Rows& rows)
{
    QStringList list;
    for (const Row& row : rows)
        list << row.text("name");
    return list;
}

} // namespace

// Each slot ending in _data feeds rows to the slot of the same name, and QTest runs that slot once
// per row.
class NewPurchaseLogicTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void autoReferenceFromTheClock();
    void payment_data();
    void payment();
    void paidAmountStaysWhenLinesChange();
    void saveNeedsLinesAndSupplier();
    void proceedChecksTheLines();
    void editLoadsThePurchase_data();
    void editLoadsThePurchase();
    void editRefusedWhenALineCannotBeLoaded();
    void editOfAGonePurchase();
    void editAfterASaleIsRefused();
    void lineCardText();
    void makeLine_data();
    void makeLine();
    void lineFigures_data();
    void lineFigures();
    void choosableUnits_data();
    void choosableUnits();
    void productSearch();
    void supplierChoices();
    void quickAddWritesOneQueuedSupplier();
    void quickAddRefusals();
    void quickAddNeverInsertsTwice();
    void quickAddInsertFailure();
};

void NewPurchaseLogicTest::autoReferenceFromTheClock()
{
    // The reference is PURCH followed by the year, month, day, hour, minute and second digits of
    // the given time, seconds included.
    QCOMPARE(autoReference(QDateTime(QDate(2025, 3, 1), QTime(9, 45, 7))), QStringLiteral("PURCH20250301094507"));

    TestEnv env;
    NewPurchaseModel model(std::nullopt);
    QVERIFY(model.isLoading());
    // A new model reports loading until start() runs. start() then draws the reference from the
    // clock, which TestEnv holds fixed.
    model.start();
    QVERIFY(!model.isLoading());
    QCOMPARE(model.reference(), QStringLiteral("PURCH20240305140700"));
    QCOMPARE(model.title(), QStringLiteral("New Purchase"));
    QVERIFY(!model.isPaymentStage());
}

// Each row types a paid text against a one-line total. It checks what paidAmount reads, whether
// the balance row shows and which save label appears.
void NewPurchaseLogicTest::payment_data()
{
    QTest::addColumn<double>("total");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<double>("paid");
    QTest::addColumn<bool>("balanceRow");
    QTest::addColumn<QString>("label");

    QTest::newRow("part payment") << 100.0 << "30" << 30.0 << true << "Save (Partial Payment)";
    // Paying more than the total is kept as typed and counts as fully paid.
    QTest::newRow("above the total: kept as typed") << 100.0 << "150" << 150.0 << false << "Save Purchase";
    // Together with the "0.02 short" and "a cent short" rows, this fixes the tolerance: 0.005 or
    // 0.01 short counts as fully paid, while 0.02 short still shows a balance and the partial
    // label.
    QTest::newRow("half a cent short") << 10.0 << "9.995" << 9.995 << false << "Save Purchase";
    QTest::newRow("0.02 short") << 10.0 << "9.98" << 9.98 << true << "Save (Partial Payment)";
    // Text that does not parse, and a negative amount, both read as 0 paid.
    QTest::newRow("letters") << 100.0 << "abc" << 0.0 << true << "Save (Partial Payment)";
    QTest::newRow("negative") << 100.0 << "-5" << 0.0 << true << "Save (Partial Payment)";
    QTest::newRow("a cent short") << 100.0 << "99.99" << 99.99 << false << "Save Purchase";
    QTest::newRow("exact") << 100.0 << "100.00" << 100.0 << false << "Save Purchase";
}

void NewPurchaseLogicTest::payment()
{
    QFETCH(double, total);
    QFETCH(QString, typed);
    QFETCH(double, paid);
    QFETCH(bool, balanceRow);
    QFETCH(QString, label);

    TestEnv env;
    NewPurchaseModel model(std::nullopt);
    model.start();
    // A single line of qty 1 makes the purchase total equal the row's total.
    model.addLine(line("Rice", 1, total));
    QVERIFY(model.proceedToPayment());
    // For a new purchase, the paid field starts at zero when the payment stage opens.
    QCOMPARE(model.initialPaidText(), QStringLiteral("0.00"));
    model.setPaidText(typed);
    QCOMPARE(model.paidAmount(), paid);
    QCOMPARE(model.showsBalanceRow(), balanceRow);
    QCOMPARE(model.saveLabel(), label);
}

void NewPurchaseLogicTest::paidAmountStaysWhenLinesChange()
{
    TestEnv env;
    Shop shop;
    NewPurchaseModel model(std::nullopt);
    model.start();
    // The lines total 3 × 20 + 1 × 40 = 100, and payFull writes that total into the paid field.
    model.addLine(shop.fx.purchaseLine(shop.rice, shop.kg, 3, 20));
    model.addLine(shop.fx.purchaseLine(shop.rice, shop.bag, 1, 40));
    QVERIFY(model.proceedToPayment());
    QCOMPARE(model.payFull(), QStringLiteral("100.00"));

    // Removing the bag line drops the total to 60 but leaves paid at 100, so the balance is 60 −
    // 100 = −40 and no balance row shows.
    model.removeLine(1);
    QCOMPARE(model.paidAmount(), 100.0);
    QCOMPARE(model.balance(), -40.0);
    QVERIFY(!model.showsBalanceRow());
    QCOMPARE(model.saveLabel(), QStringLiteral("Save Purchase"));

    model.setSupplier(ShopFixture::row("suppliers", shop.mensah));
    // 100 paid on 60: refused, nothing dropped; the extra 40 may go on account.
    const std::optional<Result<QString>> refused = model.save("b1");
    QVERIFY(refused && !*refused);
    // The refused save keeps the excess, 100 − 60 = 40, on the model for the screen to offer, and
    // writes no purchase row.
    QCOMPARE(*model.error(), PurchaseRepository::paidBeyondMessage(100, 60));
    QCOMPARE(model.excess(), std::optional<double>(40));
    QCOMPARE(ShopFixture::count("SELECT COUNT(*) FROM purchases"), 0);
    // With onAccount, the purchase's paid amount is capped at its 60 total. The extra 40 becomes a
    // separate supplier payment with no purchase id, and the excess is cleared.
    const std::optional<Result<QString>> saved = model.save("b1", PaidBeyondTotal::onAccount);
    QVERIFY(saved && *saved);
    QVERIFY(!model.excess());
    QCOMPARE(ShopFixture::row("purchases", saved->value()).real("amount_paid"), 60.0);
    const Rows payments =
        ShopFixture::rows("SELECT purchase_id, amount FROM supplier_payments WHERE is_deleted=0 ORDER BY amount");
    QCOMPARE(payments.size(), 2);
    QCOMPARE(payments[0].real("amount"), 40.0);
    QVERIFY(payments[0].isNull("purchase_id")); // on account
    QCOMPARE(payments[1].text("purchase_id"), saved->value());

    // Removing every line keeps the payment stage for the next line.
    model.removeLine(0);
    QVERIFY(model.lines().isEmpty());
    QVERIFY(model.isPaymentStage());
}

void NewPurchaseLogicTest::saveNeedsLinesAndSupplier()
{
    TestEnv env;
    Shop shop;
    NewPurchaseModel model(std::nullopt);
    model.start();
    // With no lines, save returns no result at all rather than a failed one.
    QVERIFY(!model.save("b1")); // no lines: nothing at all

    model.addLine(shop.fx.purchaseLine(shop.rice, shop.bag, 2, 300));
    model.addLine(shop.fx.purchaseLine(shop.rice, shop.kg, 10, 13));
    QVERIFY(model.proceedToPayment());
    // The total is 2 bags × 300 + 10 kg × 13 = 730, of which 200 is paid.
    model.setPaidText("200");
    // Without a supplier, canSave is false and the hint names what is missing. Save then returns
    // no result, writes nothing and sets no error.
    QVERIFY(!model.canSave());
    QCOMPARE(model.saveHint(), QStringLiteral("Select a supplier"));
    QVERIFY(!model.save("b1"));
    QCOMPARE(ShopFixture::count("SELECT COUNT(*) FROM purchases"), 0);
    QVERIFY(!model.error());

    model.setSupplier(ShopFixture::row("suppliers", shop.osei));
    QVERIFY(model.canSave());
    QVERIFY(model.saveHint().isEmpty());
    // The reference is stored trimmed.
    model.setReference("  INV-77  ");
    const std::optional<Result<QString>> saved = model.save("b1");
    QVERIFY(saved && *saved);
    QVERIFY(!model.isSaving());
    const Row stored = ShopFixture::row("purchases", saved->value());
    QCOMPARE(stored.text("reference_no"), QStringLiteral("INV-77"));
    QCOMPARE(stored.text("supplier_id"), shop.osei);
    QCOMPARE(stored.real("total_amount"), 730.0);
    QCOMPARE(stored.real("amount_paid"), 200.0);
    // The supplier is owed the unpaid part, 730 − 200 = 530.
    QCOMPARE(ShopFixture::balanceOwed(shop.osei), 530.0);
    // One batch per line, with the cost per base unit.
    const Rows batches = ShopFixture::rows(
        "SELECT initial_qty_base_unit, cost_per_base_unit FROM batches WHERE purchase_id=? ORDER BY rowid",
        {saved->value()});
    QCOMPARE(batches.size(), 2);
    // The bag line becomes 2 × 25 = 50 base units at 300 / 25 = 12 each. The kg line, with factor
    // 1, stays 10 units at 13.
    QCOMPARE(batches[0].real("initial_qty_base_unit"), 50.0);
    QCOMPARE(batches[0].real("cost_per_base_unit"), 12.0);
    QCOMPARE(batches[1].real("initial_qty_base_unit"), 10.0);
    QCOMPARE(batches[1].real("cost_per_base_unit"), 13.0);

    // Without a business nothing is written.
    NewPurchaseModel orphan(std::nullopt);
    orphan.start();
    orphan.addLine(shop.fx.purchaseLine(shop.rice, shop.kg, 1, 1));
    orphan.setSupplier(ShopFixture::row("suppliers", shop.osei));
    // An empty business id still gives a result, a failed one carrying an error. The earlier
    // purchase stays the only one stored.
    QVERIFY(!*orphan.save({}));
    QCOMPARE(*orphan.error(), QStringLiteral("No business selected."));
    QCOMPARE(ShopFixture::count("SELECT COUNT(*) FROM purchases"), 1);
}

void NewPurchaseLogicTest::proceedChecksTheLines()
{
    TestEnv env;
    NewPurchaseModel model(std::nullopt);
    model.start();
    model.addLine(line("Rice", 2, 5));
    model.addLine(line("Beans", 0, 5));
    QVERIFY(!model.proceedToPayment());
    // Each error is prefixed with the offending line's product name. The invalid line blocks the
    // move to the payment stage.
    QCOMPARE(*model.error(), QStringLiteral("Beans: Quantity must be greater than zero."));
    QVERIFY(!model.isPaymentStage());
    model.removeLine(1);
    // Removing a line also clears the error.
    QVERIFY(!model.error());
    model.addLine(line("Oil", 1, 0));
    QVERIFY(!model.proceedToPayment());
    QCOMPARE(*model.error(), QStringLiteral("Oil: Cost per unit must be greater than zero."));
    model.clearError();
    QVERIFY(!model.error());
}

// Each row checks that the stored paid amount comes back as the initial paid text with two
// decimals.
void NewPurchaseLogicTest::editLoadsThePurchase_data()
{
    QTest::addColumn<double>("paid");
    QTest::addColumn<QString>("paidText");
    QTest::newRow("nothing paid") << 0.0 << "0.00";
    QTest::newRow("12.5 paid") << 12.5 << "12.50";
}

void NewPurchaseLogicTest::editLoadsThePurchase()
{
    QFETCH(double, paid);
    QFETCH(QString, paidText);

    TestEnv env;
    Shop shop;
    // The stored total is 2 × 300 + 4 × 12 = 648.
    const QString id = shop.buy(
        {shop.fx.purchaseLine(shop.rice, shop.bag, 2, 300), shop.fx.purchaseLine(shop.rice, shop.kg, 4, 12)}, paid);
    // A supplier deleted since still names the purchase.
    LocalDb::instance().db().execute("UPDATE suppliers SET is_deleted=1 WHERE id=?", {shop.mensah});

    // An id opens the model in edit mode. start() loads the purchase straight into the payment
    // stage, with its reference, supplier and lines.
    NewPurchaseModel model(id);
    model.start();
    QCOMPARE(model.title(), QStringLiteral("Edit Purchase"));
    QVERIFY(!model.editRefusal());
    QVERIFY(model.isPaymentStage());
    QCOMPARE(model.reference(), QStringLiteral("P-1"));
    QCOMPARE(model.initialPaidText(), paidText);
    QCOMPARE(model.supplier()->text("name"), QStringLiteral("Mensah"));
    QCOMPARE(model.lines().size(), 2);
    // Lines come back in stored order. The bag line carries factor 25 from its unit.
    const PurchaseLineItem& bag = model.lines()[0];
    QCOMPARE(bag.productId, shop.rice);
    QCOMPARE(bag.productName, QStringLiteral("Rice"));
    QCOMPARE(bag.productUnitId, shop.bag);
    QCOMPARE(bag.unitName, QStringLiteral("bag"));
    QCOMPARE(bag.qty, 2.0);
    QCOMPARE(bag.costPerUnit, 300.0);
    QCOMPARE(bag.conversionFactor, 25.0);
    QCOMPARE(model.saveLabel(), QStringLiteral("Save Changes"));

    // Saved untouched but for one line less: the same purchase, new batches.
    model.removeLine(1);
    // The edit saves under the same id. The total becomes 600, and only one undeleted batch
    // remains for the purchase.
    const std::optional<Result<QString>> saved = model.save("b1");
    QVERIFY(saved && *saved);
    QCOMPARE(saved->value(), id);
    QCOMPARE(ShopFixture::row("purchases", id).real("total_amount"), 600.0);
    QCOMPARE(ShopFixture::row("purchases", id).text("supplier_id"), shop.mensah);
    QCOMPARE(ShopFixture::count("SELECT COUNT(*) FROM batches WHERE purchase_id=? AND is_deleted=0", {id}), 1);
}

void NewPurchaseLogicTest::editRefusedWhenALineCannotBeLoaded()
{
    TestEnv env;
    Shop shop;
    const QString id = shop.buy(
        {shop.fx.purchaseLine(shop.rice, shop.bag, 2, 300), shop.fx.purchaseLine(shop.rice, shop.kg, 4, 12)}, 0);
    // Deleting the bag unit leaves one of the two stored lines with no unit to load.
    LocalDb::instance().db().execute("DELETE FROM product_units WHERE id=?", {shop.bag});

    NewPurchaseModel model(id);
    model.start();
    // The refusal text is also set as the error and used as the save hint. The line that could be
    // loaded is still shown.
    QCOMPARE(*model.editRefusal(),
             QStringLiteral("This purchase cannot be edited: 1 of its 2 lines could not be "
                            "loaded (its product or unit is not on this device)."));
    QCOMPARE(*model.error(), *model.editRefusal());
    QCOMPARE(model.lines().size(), 1);
    QVERIFY(!model.canSave());
    QCOMPARE(model.saveHint(), *model.editRefusal());
    // clearError does not lift the refusal. Save still returns no result, and the stored purchase
    // keeps its 648 total and both items.
    model.clearError();
    QVERIFY(!model.save("b1"));
    QCOMPARE(ShopFixture::row("purchases", id).real("total_amount"), 648.0);
    QCOMPARE(ShopFixture::count("SELECT COUNT(*) FROM purchase_items WHERE purchase_id=? AND is_deleted=0", {id}), 2);

    // A read that fails refuses the edit as well.
    env.reopenDatabase();
    // Dropping the items table makes the load itself fail, and its error text is carried inside
    // the refusal.
    LocalDb::instance().db().exec("DROP TABLE purchase_items");
    NewPurchaseModel failing(id);
    failing.start();
    QVERIFY(failing.editRefusal()->startsWith(QStringLiteral("Could not load the purchase: ")));
    QVERIFY(!failing.canSave());
}

void NewPurchaseLogicTest::editOfAGonePurchase()
{
    TestEnv env;
    Shop shop;
    // An id with no stored purchase loads nothing and raises no refusal. The screen starts empty
    // like a new purchase but keeps its edit title.
    NewPurchaseModel model(QStringLiteral("no-such-purchase"));
    model.start();
    QCOMPARE(model.title(), QStringLiteral("Edit Purchase"));
    QVERIFY(model.reference().isEmpty());
    QVERIFY(model.lines().isEmpty());
    QVERIFY(!model.isPaymentStage());
    QVERIFY(!model.editRefusal());

    model.addLine(shop.fx.purchaseLine(shop.rice, shop.kg, 1, 10));
    model.setSupplier(ShopFixture::row("suppliers", shop.mensah));
    QVERIFY(model.proceedToPayment());
    QCOMPARE(model.saveLabel(), QStringLiteral("Save Changes"));
    // The missing purchase shows up only on save, which reports it and keeps the entered line.
    QVERIFY(!*model.save("b1"));
    QCOMPARE(*model.error(), QStringLiteral("Purchase not found."));
    QCOMPARE(model.lines().size(), 1);
}

void NewPurchaseLogicTest::editAfterASaleIsRefused()
{
    TestEnv env;
    Shop shop;
    // Two bags make one batch of 50 base units.
    const QString id = shop.buy({shop.fx.purchaseLine(shop.rice, shop.bag, 2, 300)}, 0);
    const QString batch = ShopFixture::rows("SELECT id FROM batches WHERE purchase_id=?", {id}).first().text("id");
    // The sale takes 3 kg out of that batch.
    QVERIFY(SaleRepository::instance().createSale("b1", std::nullopt, {shop.fx.saleLine(batch, shop.kg, 3, 20)}, "Cash",
                                                  std::nullopt, 60, "u1"));

    // The lines as loaded stay with their batch: only the payment changes.
    NewPurchaseModel model(id);
    model.start();
    model.setPaidText("100");
    // The save changes only the paid amount. The sold batch is neither deleted nor replaced and
    // still holds 50 − 3 = 47.
    QVERIFY(*model.save("b1"));
    QCOMPARE(ShopFixture::row("purchases", id).real("amount_paid"), 100.0);
    QCOMPARE(ShopFixture::row("batches", batch).integer("is_deleted"), 0);
    QCOMPARE(ShopFixture::batchStock(batch), 47.0);
}

void NewPurchaseLogicTest::lineCardText()
{
    // The base units are 2 × 12 = 24 at 30 / 12 = 2.50 each. A factor below one works the same
    // way: 3 × 0.5 = 1.5 units at 10 / 0.5 = 20.
    QCOMPARE(lineBaseText(line("Rice", 2, 30, 12)), QStringLiteral("24.00 base units  ·  Cost/base: Le 2.50"));
    QCOMPARE(lineBaseText(line("Rice", 3, 10, 0.5)), QStringLiteral("1.50 base units  ·  Cost/base: Le 20.00"));
    // A zero factor gives a cost per base unit of 0 rather than a division by zero.
    QCOMPARE(costPerBase(line("Rice", 2, 30, 0)), 0.0);
    // linesTotal sums qty × cost and ignores factors: 2 × 30 + 0.5 × 3 = 61.5.
    QCOMPARE(linesTotal({line("A", 2, 30, 12), line("B", 0.5, 3)}), 61.5);
}

void NewPurchaseLogicTest::makeLine_data()
{
    QTest::addColumn<QString>("qty");
    QTest::addColumn<QString>("cost");
    QTest::addColumn<QString>("error"); // empty: the line is made

    QTest::newRow("cost left empty") << "1"
                                     << ""
                                     << "Cost must be greater than zero.";
    // When both fields are invalid, only the quantity error is reported.
    QTest::newRow("both 0: quantity first") << "0"
                                            << "0"
                                            << "Quantity must be greater than zero.";
    QTest::newRow("letters for cost") << "2"
                                      << "abc"
                                      << "Cost must be greater than zero.";
    QTest::newRow("negative quantity") << "-1"
                                       << "5"
                                       << "Quantity must be greater than zero.";
    QTest::newRow("empty quantity") << ""
                                    << "5"
                                    << "Quantity must be greater than zero.";
    QTest::newRow("made") << "2"
                          << "30"
                          << "";
}

void NewPurchaseLogicTest::makeLine()
{
    QFETCH(QString, qty);
    QFETCH(QString, cost);
    QFETCH(QString, error);

    // The product and unit rows hold just the columns makeLine reads.
    const Row product{{"id", "rice"}, {"name", "Rice"}};
    const Row unit{{"id", "box"}, {"unit_name", "box"}, {"conversion_factor", 12.0}};
    const Result<PurchaseLineItem> outcome = purchases::makeLine(product, unit, qty, cost);
    // The call succeeds exactly when the row expects no error, and a success carries empty error
    // text.
    QCOMPARE(bool(outcome), error.isEmpty());
    QCOMPARE(outcome.errorText(), error);
    if (outcome) {
        const PurchaseLineItem& made = outcome.value();
        QCOMPARE(made.productId, QStringLiteral("rice"));
        QCOMPARE(made.productName, QStringLiteral("Rice"));
        QCOMPARE(made.productUnitId, QStringLiteral("box"));
        QCOMPARE(made.unitName, QStringLiteral("box"));
        QCOMPARE(made.qty, 2.0);
        QCOMPARE(made.costPerUnit, 30.0);
        QCOMPARE(made.conversionFactor, 12.0);
    }

    // Without a product, a unit, or with a unit that cannot be chosen, nothing
    // is made and the sheet says nothing.
    Row broken = unit;
    // A zero factor makes the unit unchoosable. A missing product, a missing unit or such a unit
    // each fails with empty error text, unlike bad typed input.
    broken.set("conversion_factor", 0.0);
    for (const Result<PurchaseLineItem>& ignored :
         {purchases::makeLine(std::nullopt, unit, qty, cost), purchases::makeLine(product, std::nullopt, qty, cost),
          purchases::makeLine(product, broken, qty, cost)}) {
        QVERIFY(!ignored);
        QVERIFY(ignored.errorText().isEmpty());
    }
}

void NewPurchaseLogicTest::lineFigures_data()
{
    QTest::addColumn<QString>("qty");
    QTest::addColumn<QString>("cost");
    QTest::addColumn<double>("factor");
    QTest::addColumn<QString>("baseUnits");
    QTest::addColumn<QString>("lineTotal");

    // The base units are 2 × 12 = 24.00 and the total is 2 × 30 = "Le 60.00". Fields that are
    // unparsable or empty count as 0.
    QTest::newRow("two boxes of 12") << "2"
                                     << "30" << 12.0 << "24.00"
                                     << "Le 60.00";
    QTest::newRow("letters count as 0") << "2"
                                        << "abc" << 12.0 << "24.00"
                                        << "Le 0.00";
    QTest::newRow("empty quantity") << ""
                                    << "30" << 12.0 << "0.00"
                                    << "Le 0.00";
    // 0.125 shows as 0.13 because halves round away from zero, while the total uses the full
    // value: 0.125 × 1000 = 125.
    QTest::newRow("halves away from zero") << "0.125"
                                           << "1000" << 1.0 << "0.13"
                                           << "Le 125.00";
}

void NewPurchaseLogicTest::lineFigures()
{
    QFETCH(QString, qty);
    QFETCH(QString, cost);
    QFETCH(double, factor);
    QFETCH(QString, baseUnits);
    QFETCH(QString, lineTotal);

    const LineFigures figures = purchases::lineFigures(qty, cost, factor);
    QCOMPARE(figures.baseUnits, baseUnits);
    QCOMPARE(figures.lineTotal, lineTotal);
}

void NewPurchaseLogicTest::choosableUnits_data()
{
    // The factor is a QVariant so rows can hold an integer, text, nothing or infinity.
    QTest::addColumn<QVariant>("factor");
    QTest::addColumn<bool>("choosable");
    QTest::addColumn<QString>("text");

    QTest::newRow("12") << QVariant(12.0) << true << "× 12.0";
    QTest::newRow("half") << QVariant(0.5) << true << "× 0.5";
    // An integer factor is accepted and shown with one decimal.
    QTest::newRow("integer 6") << QVariant(qint64(6)) << true << "× 6.0";
    QTest::newRow("0") << QVariant(0.0) << false << "× 0.0";
    QTest::newRow("negative") << QVariant(-2.0) << false << "× -2.0";
    // A missing or non-numeric factor reads as 0.0, so the unit is not choosable.
    QTest::newRow("none") << QVariant() << false << "× 0.0";
    QTest::newRow("text") << QVariant("twelve") << false << "× 0.0";
    // Infinity is not choosable. Its empty expected text skips the text check.
    QTest::newRow("infinite") << QVariant(std::numeric_limits<double>::infinity()) << false << "";
}

void NewPurchaseLogicTest::choosableUnits()
{
    QFETCH(QVariant, factor);
    QFETCH(bool, choosable);
    QFETCH(QString, text);

    const Row unit{{"id", "u"}, {"unit_name", "box"}, {"conversion_factor", factor}};
    QCOMPARE(isChoosableUnit(unit), choosable);
    if (!text.isEmpty())
        QCOMPARE(unitFactorText(unit), text);
}

void NewPurchaseLogicTest::productSearch()
{
    const Rows products{Row{{"name", "Brick"}}, Row{{"name", "Maize"}}, Row{{"name", "Rice"}}};
    // The filter keeps rows whose name contains the trimmed query, ignoring case, so "ric" also
    // finds Brick. A blank query keeps every row in order.
    QCOMPARE(names(filterProducts(products, "ric")), (QStringList{"Brick", "Rice"}));
    QCOMPARE(names(filterProducts(products, "  RIC ")), (QStringList{"Brick", "Rice"}));
    QCOMPARE(names(filterProducts(products, "   ")), (QStringList{"Brick", "Maize", "Rice"}));
}

void NewPurchaseLogicTest::supplierChoices()
{
    TestEnv env;
    ShopFixture shop;
    shop.addSupplier("Osei", 1500, "osei");
    shop.addSupplier("Abu", 0, "abu");
    shop.addSupplier("Gone", 0, "gone");
    // A supplier of business b2 and a deleted supplier must both stay out of b1's list.
    ShopFixture("b2").addSupplier("Elsewhere");
    LocalDb::instance().db().execute("UPDATE suppliers SET is_deleted=1 WHERE id='gone'");
    LocalDb::instance().db().execute("UPDATE suppliers SET phone='+232 077 123' WHERE id='abu'");
    LocalDb::instance().db().execute("UPDATE suppliers SET phone='076 500' , balance_owed=NULL WHERE id='osei'");

    const Rows rows = loadSupplierChoices("b1");
    // The list holds only b1's undeleted suppliers, sorted by name whatever the order they were
    // added in. An empty business id gives no rows.
    QCOMPARE(names(rows), (QStringList{"Abu", "Osei"}));
    QVERIFY(loadSupplierChoices({}).isEmpty());
    // filterSuppliers matches the phone as well as the name. It trims the query and ignores case,
    // so " 50 " finds "076 500".
    QCOMPARE(names(filterSuppliers(rows, "077")), QStringList{"Abu"});
    QCOMPARE(names(filterSuppliers(rows, " 50 ")), QStringList{"Osei"});
    QCOMPARE(names(filterSuppliers(rows, "OSE")), QStringList{"Osei"});
    QCOMPARE(names(filterSuppliers(rows, "")), (QStringList{"Abu", "Osei"}));

    // The figure is the balance rule's: Osei's stored 1500 (and Abu's none)
    // does not count, a purchase of 100 paid 40 then 60 on the supplier form
    // leaves nothing owed.
    QVERIFY(!weOweText(rows[0]));
    QVERIFY(!weOweText(rows[1]));
    const QString rice = shop.addProduct("Rice");
    const Result<QString> bought = PurchaseRepository::instance().createPurchase(
        "b1", {shop.purchaseLine(rice, shop.baseUnitOf(rice), 1, 100)}, std::nullopt, "abu", 40);
    QVERIFY(bought);
    // The amount owed is worked out from the purchase, 100 − 40 = 60.
    QCOMPARE(*weOweText(loadSupplierChoices("b1")[0]), QStringLiteral("We owe: Le 60.00"));
    shop.addSupplierPaymentFor("abu", bought.value(), 60);
    // A further payment of 60 leaves nothing owed, and that gives no text.
    QVERIFY(!weOweText(loadSupplierChoices("b1")[0]));
    // A row just added through quick add carries only its stored figure.
    QCOMPARE(*weOweText(Row{{"balance_owed", 1500.0}}), QStringLiteral("We owe: Le 1,500.00"));
    // Only a positive stored figure gives text, formatted with thousands separators as in
    // 1,500.00. A negative figure gives none.
    QVERIFY(!weOweText(Row{{"balance_owed", -3.0}}));
}

void NewPurchaseLogicTest::quickAddWritesOneQueuedSupplier()
{
    TestEnv env;
    SupplierQuickAdd quickAdd("b1");
    // The counter is read before the save, so the check after it can show the insert raised
    // nothing.
    const int counterBefore = DbNotifier::instance().value();
    std::optional<Row> handed;
    // The name is trimmed and a blank phone is stored as NULL. The callback receives the inserted
    // row.
    QVERIFY(quickAdd.save("  Fresh Farms  ", "   ", [&](const Row& row) { handed = row; }));
    QVERIFY(handed);
    QCOMPARE(DbNotifier::instance().value(), counterBefore); // a plain insert raises no counter

    const Row stored = ShopFixture::row("suppliers", handed->text("id"));
    QCOMPARE(stored.text("name"), QStringLiteral("Fresh Farms"));
    QVERIFY(stored.isNull("phone"));
    QCOMPARE(stored.text("business_id"), QStringLiteral("b1"));
    QCOMPARE(stored.real("balance_owed"), 0.0);
    // Both timestamps come from the fixed test clock, and updated_at equals created_at on insert.
    QCOMPARE(stored.text("created_at"), QStringLiteral("2024-03-05T14:07:00.000"));
    QCOMPARE(stored.text("updated_at"), stored.text("created_at"));
    QVERIFY(stored.isNull("supplier_email") && stored.isNull("last_synced_at"));
    // The handed row holds exactly these columns, in this order.
    QCOMPARE(
        handed->columns(),
        (QStringList{"id", "business_id", "name", "phone", "balance_owed", "created_at", "updated_at", "is_deleted"}));

    // The insert queues exactly one suppliers INSERT under the new id, and queueMismatch finds no
    // difference from the stored row.
    const QList<QueuedRow> queue = ShopFixture::queue();
    QCOMPARE(ShopFixture::queueSummary(queue), QStringList{"suppliers INSERT"});
    QCOMPARE(queue[0].recordId, handed->text("id"));
    QCOMPARE(ShopFixture::queueMismatch(queue), QString());

    // The picker's next opening finds it.
    QCOMPARE(names(loadSupplierChoices("b1")), QStringList{"Fresh Farms"});

    SupplierQuickAdd withPhone("b1");
    QVERIFY(withPhone.save("Kamara", " 077 123 ", [](const Row&) {}));
    // The phone is trimmed as well, and inserted() returns the row that was written.
    QCOMPARE(withPhone.inserted()->text("phone"), QStringLiteral("077 123"));
}

void NewPurchaseLogicTest::quickAddRefusals()
{
    TestEnv env;
    SupplierQuickAdd quickAdd("b1");
    bool handed = false;
    QCOMPARE(quickAdd.save("   ", "077", [&](const Row&) { handed = true; }).errorText(),
             QStringLiteral("Name is required"));
    QCOMPARE(SupplierQuickAdd({}).save("Fresh Farms", "", [&](const Row&) { handed = true; }).errorText(),
             QStringLiteral("No business selected."));
    // Neither refusal calls the callback, writes a supplier or queues anything.
    QVERIFY(!handed);
    QCOMPARE(ShopFixture::count("SELECT COUNT(*) FROM suppliers"), 0);
    QVERIFY(ShopFixture::queue().isEmpty());
}

void NewPurchaseLogicTest::quickAddNeverInsertsTwice()
{
    TestEnv env;
    SupplierQuickAdd quickAdd("b1");
    int calls = 0;
    // Throws on the first call only, so the first save fails after its insert has already been
    // made.
    const auto failingOnce = [&](const Row&) {
        if (++calls == 1)
            throw std::runtime_error("the screen went away");
    };
    // The exception comes back as error text prefixed "Error: ", yet the inserted row is kept.
    QCOMPARE(quickAdd.save("Fresh Farms", "", failingOnce).errorText(), QStringLiteral("Error: the screen went away"));
    QVERIFY(quickAdd.inserted());
    // The retry hands over the kept row without inserting again: the callback runs twice, but
    // there is one row and one queued entry.
    QVERIFY(quickAdd.save("Fresh Farms", "", failingOnce));
    QCOMPARE(calls, 2);
    QCOMPARE(ShopFixture::count("SELECT COUNT(*) FROM suppliers"), 1);
    QCOMPARE(ShopFixture::queue().size(), 1);
}

void NewPurchaseLogicTest::quickAddInsertFailure()
{
    TestEnv env;
    // From here on, every suppliers INSERT fails with the given message.
    ShopFixture::failWrites("suppliers", "INSERT", "disk is full");
    SupplierQuickAdd quickAdd("b1");
    bool handed = false;
    const QString error = quickAdd.save("Fresh Farms", "", [&](const Row&) { handed = true; }).errorText();
    // The failure is reported with an "Error: " prefix around the database message, and nothing is
    // inserted, queued or handed on.
    QVERIFY2(error.startsWith(QStringLiteral("Error: ")) && error.contains(QStringLiteral("disk is full")),
             qPrintable(error));
    QVERIFY(!handed);
    QVERIFY(!quickAdd.inserted());
    QVERIFY(ShopFixture::queue().isEmpty());
}

// Runs the tests under a console application object, with no GUI.
QTEST_GUILESS_MAIN(NewPurchaseLogicTest)
#include "tst_new_purchase_logic.moc"
