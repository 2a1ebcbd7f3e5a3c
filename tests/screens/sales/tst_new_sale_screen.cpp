/*
 * Drives the new-sale and edit-sale screen through its widgets, as a user would, against a seeded
 * shop, and checks both the text on screen and the rows written to the database. Every test below
 * builds its own TestEnv, a CounterShop fixture and a CounterWindow for one role, pushes a route,
 * then clicks and types through the helpers in the anonymous namespace. Each helper follows its
 * action with CounterWindow::settle(), so the next check sees what that action led to. addItem
 * walks the add-item sheet from opening to closing and returns the sheet's error text. Within a
 * test the order of steps matters: lines are added on the cart stage before proceeding, and the
 * payment stage's figures depend on the customer chosen and on any credit applied.
 */
#include "core/database/local_db.h"
#include "core/platform/print_service.h"
#include "core/services/balances.h"
#include "widgets/theme/app_theme.h"
#include "support/add_item_views.h"
#include "screens/sales/cart_card.h"
#include "screens/sales/customer_picker.h"
#include "screens/sales/new_sale_screen.h"
#include "support/counter_fixture.h"
#include "support/counter_window.h"
#include "support/new_sale_views.h"
#include "support/fakes/print_service.h"
#include "support/pdf_probe.h"
#include "support/list_helpers.h"
#include "support/test_env.h"
#include "support/ui_helpers.h"
#include "widgets/amount_field.h"
#include "widgets/dialogs.h"
#include "widgets/form.h"
#include "widgets/method_chooser.h"
#include "widgets/pill.h"
#include "widgets/search_field.h"
#include "widgets/sheet.h"
#include "widgets/title_bar.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using namespace twl;
namespace add_item = twl::testing::add_item;
using twl::testing::CounterWindow;
namespace new_sale = twl::testing::new_sale;

namespace {

// Clicks a button that must exist and be enabled, then settles the window so the following check
// sees the result of the click. A disabled button fails the check instead of being clicked with no
// effect.
void click(QAbstractButton* button)
{
    QVERIFY(button);
    QVERIFY(button->isEnabled());
    QTest::mouseClick(button, Qt::LeftButton);
    CounterWindow::settle();
}

// Replaces the field's whole text through key events. Select-all and Backspace empty the field,
// then each character is typed, so the field reacts as it would to a user's edit. The settle
// afterwards lets the screen recompute its totals and messages before a check reads them.
void type(QLineEdit* field, const QString& text)
{
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, text);
    CounterWindow::settle();
}

// Adds one line through the add-item sheet; gives the sheet's error (empty
// when the line was added and the sheet closed).
QString addItem(CounterWindow& w, NewSaleScreen* screen, const QString& batchId, const QString& unitId,
                const QString& qty, const QString& price = {})
{
    // If no sheet appears, the string "no sheet" stands in for the error, so the caller's
    // comparison against an empty string fails.
    click(new_sale::addItemButton(screen));
    QWidget* sheet = add_item::sheet(w);
    if (!sheet)
        return "no sheet";
    add_item::chooseBatch(sheet, batchId);
    add_item::chooseUnit(sheet, unitId);
    // The quantity is typed only after a unit is chosen, because the quantity field stays hidden
    // until then, as cartStage checks.
    type(add_item::qtyField(sheet), qty);
    // With no price given, the sheet keeps its own price for the unit, for example 30.00 for a box
    // in cartStage.
    if (!price.isEmpty())
        type(add_item::priceField(sheet), price);
    click(add_item::addButton(sheet));
    // A sheet still open after Add means the line was refused. Its message is read first, then the
    // sheet is closed through the top panel's done(), so the next call starts with no sheet on
    // top.
    if (QWidget* still = add_item::sheet(w)) {
        const QString error = add_item::error(still);
        w.top()->done();
        CounterWindow::settle();
        return error;
    }
    return {};
}

// Describes each card as "product quantity price", in cart order, from the editable fields'
// current text. A typed "0" therefore reads as "0", not "0.00", as cardsKeepTheirLines shows.
QStringList cardProducts(NewSaleScreen* screen)
{
    QStringList out;
    for (CartCard* card : new_sale::cartCards(screen))
        out << new_sale::cardProduct(card) + " " + new_sale::cardQty(card)->text() + " "
                + new_sale::cardPrice(card)->text();
    return out;
}

// Chooses the customer at `row` of the picker, opened from the bar's button.
void pickCustomer(CounterWindow& w, NewSaleScreen* screen, const QString& button, int row)
{
    // The button is found by its label on the customer bar, such as "Select" or "Change",
    // depending on whether a customer is already set.
    click(twl::testing::findButton(new_sale::customerBar(screen), button));
    auto* picker = w.topContent<CustomerPicker>();
    QVERIFY(picker);
    // The picker's list fills after it opens, so this polls until it holds more than `row` entries
    // before clicking.
    QTRY_VERIFY(new_sale::pickerList(picker)->count() > row);
    // visibleIndex turns the row number into the index that clickTile takes.
    QVERIFY(twl::testing::clickTile(new_sale::pickerList(picker), new_sale::pickerList(picker)->visibleIndex(row)));
    CounterWindow::settle();
}

// Returns the labelled button of the dialog on top, or nullptr when the top panel is not a
// DialogPanel, in which case the caller's click() fails its null check.
QPushButton* dialogButton(CounterWindow& w, const QString& label)
{
    auto* dialog = qobject_cast<DialogPanel*>(w.top());
    return dialog ? dialog->button(label) : nullptr;
}

} // namespace

// Each private slot is one test. Those ending in _data supply the rows for the slot of the same
// name, which reads them with QFETCH.
class TestNewSaleScreen : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Applies the app's theme to the whole application once, before any test builds a window.
    void initTestCase() { AppTheme::apply(*qApp); }

    // The sheet's batches are read on a reader: a sale recorded while it is
    // open leaves the rows on show until the new ones are read, which then
    // show the stock left.
    void sheetFollowsTheStock()
    {
        TestEnv env;
        CounterShop shop;
        CounterWindow w("Admin");
        w.push("/sales/new");
        NewSaleScreen* screen = w.page<NewSaleScreen>();
        QVERIFY(screen);
        click(new_sale::addItemButton(screen));
        QWidget* sheet = add_item::sheet(w);
        QVERIFY(sheet);
        // These are the stock figures of the three batches, in list order. The 100 belongs to the
        // rice batch that is sold from next.
        QCOMPARE(testing::tileTexts(add_item::batchList(sheet), "stock"), (QStringList{"8", "100", "24"}));
        // Records a sale of 30 pieces from that batch straight through the fixture while the sheet
        // is still open.
        shop.sell({shop.fx.saleLine(shop.batchA, shop.piece, 30, 3)});
        // The reader's new rows have not arrived yet without a settle, so the tiles still show the
        // old figures.
        QCOMPARE(testing::tileTexts(add_item::batchList(sheet), "stock"), (QStringList{"8", "100", "24"}));
        CounterWindow::settle();
        // After settling, the 100 less the 30 just sold shows as 70, and the other two batches are
        // unchanged.
        QCOMPARE(testing::tileTexts(add_item::batchList(sheet), "stock"), (QStringList{"8", "70", "24"}));
    }

    void cartStage()
    {
        TestEnv env;
        CounterShop shop;
        CounterWindow w("Admin");
        w.push("/sales/new");
        NewSaleScreen* screen = w.page<NewSaleScreen>();
        QVERIFY(screen);
        QCOMPARE(new_sale::titleBar(screen)->title(), QString("New Sale"));
        QCOMPARE(new_sale::referenceField(screen)->text(), QString("SALES20240305140700"));
        // A new sale starts with an empty cart and no bottom section, so neither the total nor the
        // proceed controls show until a line is added.
        QVERIFY(new_sale::showsEmptyCart(screen));
        QVERIFY(!new_sale::showsBottomSection(screen));
        QVERIFY(new_sale::addItemButton(screen)->isVisible());
        QVERIFY(new_sale::profitToggle(screen)->isVisible());
        // The doubled ampersand is Qt's escape for a literal "&" in button text, so the button
        // reads "P&L" with no shortcut mark.
        QCOMPARE(new_sale::profitToggle(screen)->text(), QString("P&&L"));

        // The sheet: batches in stock by product, oldest first, with their tags.
        click(new_sale::addItemButton(screen));
        QWidget* sheet = add_item::sheet(w);
        QVERIFY(sheet);
        QCOMPARE(Sheet::of(sheet)->heightLimits().initial, 0.75);
        // The tags are listed in tile order. Searching the second batch's id leaves a single tile,
        // tagged FIFO, and clearing the search brings back all three.
        QCOMPARE(add_item::tags(sheet), (QStringList{"LOW", "OK", "OK"}));
        QTest::keyClicks(add_item::searchField(sheet), "b0000002");
        QCOMPARE(add_item::tags(sheet), (QStringList{"FIFO"}));
        add_item::searchField(sheet)->clear();
        QCOMPARE(add_item::tags(sheet), (QStringList{"LOW", "OK", "OK"}));
        QVERIFY(testing::clickTile(add_item::batchList(sheet),
                                   testing::tileWith(add_item::batchList(sheet), "id", shop.batchA)));
        QVERIFY(!add_item::qtyField(sheet)->isVisibleTo(sheet)); // no unit chosen yet
        add_item::chooseUnit(sheet, shop.box);
        // Choosing the box unit fills in its price, 30.00, and a quantity of 1, with no price
        // warning shown.
        QCOMPARE(add_item::priceField(sheet)->text(), QString("30.00"));
        QCOMPARE(add_item::qtyField(sheet)->text(), QString("1"));
        QVERIFY(!add_item::showsPriceWarning(sheet));
        type(add_item::qtyField(sheet), "2");
        w.screenshot("add_item_sheet");
        click(add_item::addButton(sheet));
        QVERIFY(!add_item::sheet(w));
        QCOMPARE(new_sale::cartCards(screen).size(), 1);

        // Two more lines are added at their default prices: 3 pieces from the second rice batch
        // and 7 bottles of oil.
        QCOMPARE(addItem(w, screen, shop.batchB, shop.piece, "3"), QString());
        QCOMPARE(addItem(w, screen, shop.oilBatch, shop.bottle, "7"), QString());
        QCOMPARE(cardProducts(screen), (QStringList{"Rice 2.00 30.00", "Rice 3.00 3.00", "Palm Oil 7.00 12.00"}));
        // The total is 2 × 30 + 3 × 3 + 7 × 12 = 60 + 9 + 84 = 153.
        QCOMPARE(new_sale::totalText(screen), QString("Le 153.00"));
        // The oil batch holds 8 bottles and the line takes 7, so only the third card carries the
        // LOW tag, and the note names that product.
        QCOMPARE(new_sale::lowStockNoteText(screen), QString("Low stock: \"Palm Oil\" — only 8.0 bottle available."));
        QVERIFY(new_sale::cardShowsLowTag(new_sale::cartCards(screen)[2]));
        QVERIFY(!new_sale::cardShowsLowTag(new_sale::cartCards(screen)[0]));
        // Gross profit stays empty until the toggle is pressed.
        QVERIFY(new_sale::grossProfitText(screen).isEmpty());

        click(new_sale::profitToggle(screen));
        QCOMPARE(new_sale::profitToggle(screen)->text(), QString("Hide P&&L"));
        // 153 less 48 + 7.5 + 63 of cost.
        QCOMPARE(new_sale::grossProfitText(screen), QString("Le 34.50"));
        w.screenshot("new_sale_cart_stage");
    }

    void cardsKeepTheirLines()
    {
        TestEnv env;
        CounterShop shop;
        // Under the "Sales" role the profit toggle is hidden.
        CounterWindow w("Sales");
        w.push("/sales/new");
        NewSaleScreen* screen = w.page<NewSaleScreen>();
        QVERIFY(!new_sale::profitToggle(screen)->isVisible());
        QCOMPARE(addItem(w, screen, shop.batchA, shop.piece, "1"), QString());
        QCOMPARE(addItem(w, screen, shop.batchA, shop.box, "1"), QString());
        QCOMPARE(addItem(w, screen, shop.oilBatch, shop.bottle, "2"), QString());

        // A quantity of 0, or letters, is refused with a message; left, the
        // field shows again what the line charges.
        CartCard* middle = new_sale::cartCards(screen)[1];
        // The refused "0" leaves the line total at the last valid quantity, 1 × 30.
        type(new_sale::cardQty(middle), "0");
        QCOMPARE(new_sale::cardLineTotal(middle), QString("Le 30.00"));
        QCOMPARE(new_sale::cardQtyMessage(middle), QString("Quantity must be a number greater than zero."));
        QTest::keyClick(new_sale::cardQty(middle), Qt::Key_Return);
        CounterWindow::settle();
        QCOMPARE(new_sale::cardQty(middle)->text(), QString("1.00"));
        type(new_sale::cardQty(middle), "3");
        QVERIFY(new_sale::cardQtyMessage(middle).isEmpty());
        // The letter is not taken into the text, which stays "3", yet the refusal message shows
        // again.
        QTest::keyClicks(new_sale::cardQty(middle), "x");
        QCOMPARE(new_sale::cardQty(middle)->text(), QString("3"));
        QCOMPARE(new_sale::cardQtyMessage(middle), QString("Quantity must be a number greater than zero."));
        type(new_sale::cardQty(middle), "2");
        // Two boxes at 30 give 60.
        QCOMPARE(new_sale::cardLineTotal(middle), QString("Le 60.00"));
        type(new_sale::cardPrice(new_sale::cartCards(screen)[2]), "11.5");
        type(new_sale::cardPrice(new_sale::cartCards(screen)[0]), "0");
        QCOMPARE(new_sale::cardLineTotal(new_sale::cartCards(screen)[0]), QString("Le 0.00"));
        QCOMPARE(new_sale::totalText(screen), QString("Le 83.00"));

        // Removing the middle card leaves the other two with their edited values; the oil line
        // still totals 2 × 11.5 = 23.
        click(new_sale::cardRemove(middle));
        QCOMPARE(cardProducts(screen), (QStringList{"Rice 1.00 0", "Palm Oil 2.00 11.5"}));
        QCOMPARE(new_sale::cardLineTotal(new_sale::cartCards(screen)[1]), QString("Le 23.00"));

        // The price of 0 is refused by the proceed check.
        click(new_sale::proceedButton(screen));
        // The banner names the product of the refused line before its message. The close button,
        // found by object name, empties the banner.
        QCOMPARE(new_sale::bannerText(screen), QString("Rice: Selling price must be greater than zero."));
        click(screen->findChild<QToolButton*>("closeErrorBanner"));
        QVERIFY(new_sale::bannerText(screen).isEmpty());
    }

    // The sheet holds a new line to what the batch can still give after the
    // cart's other lines on it.
    void sheetCountsTheCart()
    {
        TestEnv env;
        CounterShop shop;
        CounterWindow w("Sales");
        w.push("/sales/new");
        NewSaleScreen* screen = w.page<NewSaleScreen>();
        // With 1.5 boxes of the second batch already in the cart, the sheet limits a further line
        // from that batch to the 6 pieces left.
        QCOMPARE(addItem(w, screen, shop.batchB, shop.box, "1.5"), QString());
        QCOMPARE(addItem(w, screen, shop.batchB, shop.piece, "7"),
                 QString("Insufficient stock. Max: 6.00 piece (6.00 piece)."));
        // Six pieces uses up the rest exactly, so afterwards even 0.1 box is refused with a
        // maximum of 0.00.
        QCOMPARE(addItem(w, screen, shop.batchB, shop.piece, "6"), QString());
        QCOMPARE(addItem(w, screen, shop.batchB, shop.box, "0.1"),
                 QString("Insufficient stock. Max: 0.00 box (0.00 piece)."));
        // The sheet refuses a zero quantity with its own message, worded differently from the
        // card's.
        QCOMPARE(addItem(w, screen, shop.batchA, shop.piece, "0"), QString("Quantity must be greater than zero."));
        // Only the two accepted lines reached the cart.
        QCOMPARE(new_sale::cartCards(screen).size(), 2);
    }

    void paymentStage()
    {
        TestEnv env;
        CounterShop shop;
        CounterWindow w("Admin");
        w.push("/sales/new");
        NewSaleScreen* screen = w.page<NewSaleScreen>();
        QCOMPARE(addItem(w, screen, shop.batchA, shop.box, "2"), QString());
        QCOMPARE(addItem(w, screen, shop.oilBatch, shop.bottle, "3"), QString());
        // Proceeding swaps the stages: the save button shows, the add button hides, and the amount
        // starts at 0.00.
        click(new_sale::proceedButton(screen));
        QVERIFY(new_sale::saveButton(screen)->isVisible());
        QVERIFY(!new_sale::addItemButton(screen)->isVisible());
        QCOMPARE(new_sale::amountField(screen)->text(), QString("0.00"));
        QVERIFY(new_sale::methodChooser(screen)->isEnabled());

        // The total is 2 × 30 + 3 × 12 = 96. Paying 40 leaves 56 due, shows the walk-in warning
        // and labels the save as partial.
        type(new_sale::amountField(screen), "40");
        QCOMPARE(new_sale::balanceDueText(screen), QString("Le 56.00"));
        QVERIFY(new_sale::showsWalkInWarning(screen));
        QCOMPARE(new_sale::saveButton(screen)->text(), QString("Record Partial Sale"));
        // Setting the text alone is not enough here, so the chooser's methodChosen signal is
        // emitted by hand, as a user's pick would emit it.
        new_sale::methodChooser(screen)->setCurrentText("Mobile Money");
        Q_EMIT new_sale::methodChooser(screen)->methodChosen("Mobile Money");
        w.screenshot("payment_stage_balance_due");

        // A walk-in customer paying beyond the total is given change.
        type(new_sale::amountField(screen), "120");
        QVERIFY(new_sale::overpaymentText(screen).isEmpty());
        // The change is 120 − 96 = 24. A walk-in gets change rather than an overpayment credit.
        QCOMPARE(new_sale::changeText(screen), QString("Le 24.00"));
        QVERIFY(new_sale::balanceDueText(screen).isEmpty());
        // "Full" fills in the whole total, 96.00, which clears the balance due and turns the
        // button into "Complete Sale".
        click(new_sale::fullButton(screen));
        QCOMPARE(new_sale::amountField(screen)->text(), QString("96.00"));
        QVERIFY(new_sale::balanceDueText(screen).isEmpty());
        QCOMPARE(new_sale::saveButton(screen)->text(), QString("Complete Sale"));

        click(new_sale::backToCartButton(screen));
        QVERIFY(!new_sale::saveButton(screen)->isVisible());
        QVERIFY(new_sale::addItemButton(screen)->isVisible());
        click(new_sale::proceedButton(screen));
        // Going back to the cart and proceeding again resets the amount to 0.00 instead of keeping
        // 96.00.
        QCOMPARE(new_sale::amountField(screen)->text(), QString("0.00"));

        // Emptying the cart on the payment stage leads back to the cart stage.
        click(new_sale::cardRemove(new_sale::cartCards(screen)[0]));
        click(new_sale::cardRemove(new_sale::cartCards(screen)[0]));
        QVERIFY(new_sale::showsEmptyCart(screen));
        QVERIFY(new_sale::addItemButton(screen)->isVisible());
        QVERIFY(!new_sale::showsBottomSection(screen));
    }

    // At common window sizes the floating button leaves the cart's lines
    // clear, and the payment stage keeps its labels beside their fields
    // within a readable width.
    void layoutAtWindowSizes_data() { testing::windowSizeRows(); }

    void layoutAtWindowSizes()
    {
        // Each row from windowSizeRows gives one window size. The window is resized before the
        // route is pushed, so the screen is first laid out at that size.
        QFETCH(QSize, size);
        TestEnv env;
        CounterShop shop;
        CounterWindow w("Admin");
        w.window().resize(size);
        w.push("/sales/new");
        NewSaleScreen* screen = w.page<NewSaleScreen>();
        QCOMPARE(addItem(w, screen, shop.batchA, shop.box, "2"), QString());
        QCOMPARE(addItem(w, screen, shop.oilBatch, shop.bottle, "3"), QString());
        // The profit toggle is on, so the cart is laid out with its extra profit figures while the
        // overlap is checked.
        click(new_sale::profitToggle(screen));
        const QString tag = testing::sizeTag(size);
        w.screenshot("cart_with_pnl_" + tag);

        QPushButton* fab = new_sale::addItemButton(screen);
        // The add button's rectangle is mapped into window coordinates so it can be compared with
        // each card's shown part.
        const QRect fabRect(fab->mapTo(&w.window(), QPoint(0, 0)), fab->size());
        for (CartCard* card : new_sale::cartCards(screen)) {
            // The part of the card its scroll area shows.
            QWidget* viewport = card->parentWidget()->parentWidget();
            // Only the part of the card inside the viewport is kept, so a card scrolled out of
            // view cannot count as overlapping.
            const QRect shown = QRect(card->mapTo(viewport, QPoint(0, 0)), card->size()).intersected(viewport->rect());
            const QRect onWindow(viewport->mapTo(&w.window(), shown.topLeft()), shown.size());
            // On failure, the message names the card's product.
            QVERIFY2(!onWindow.intersects(fabRect), qPrintable(new_sale::cardProduct(card)));
        }

        click(new_sale::proceedButton(screen));
        w.screenshot("payment_stage_" + tag);
        QWidget* stage = screen->findChild<QWidget*>("paymentStage");
        // The payment stage must not grow wider than kReadableWidth, even in wide windows.
        QVERIFY(stage->width() <= kReadableWidth);
        QLabel* method = nullptr;
        // The "Method" label is found by its text. If more than one label matched, the last one
        // found would be used.
        for (auto* label : stage->findChildren<QLabel*>()) {
            if (label->text() == "Method")
                method = label;
        }
        QVERIFY(method);
        // The gap is the chooser's left edge minus the label's right edge, both in the stage's
        // coordinates. It must lie between 0 and 24 pixels, so the label sits beside its field
        // without overlapping it or drifting away.
        const int gap = new_sale::methodChooser(screen)->mapTo(stage, QPoint(0, 0)).x()
            - (method->mapTo(stage, QPoint(0, 0)).x() + method->width());
        QVERIFY2(gap >= 0 && gap <= 24, qPrintable(QString::number(gap)));
    }

    void customerChoice()
    {
        TestEnv env;
        CounterShop shop;
        // A standalone payment of 30 gives the first customer 30 of credit.
        shop.fx.addStandalonePayment(shop.ama, 30);
        // This customer is marked deleted through SQL and must not appear in the picker.
        const QString gone = shop.fx.addCustomer("Zainab");
        LocalDb::instance().db().execute("UPDATE customers SET is_deleted=1 WHERE id=?", {gone});
        // A sale of 4 boxes at 30 with nothing paid leaves the second customer owing 120.
        shop.sell({shop.fx.saleLine(shop.batchA, shop.box, 4, 30)}, shop.kofi, 0);
        CounterWindow w("Sales");
        w.push("/sales/new");
        NewSaleScreen* screen = w.page<NewSaleScreen>();
        QCOMPARE(new_sale::customerName(screen), QString("Walk-in / Cash Customer"));
        // Twenty-five pieces at 2 make a cart total of 50.
        QCOMPARE(addItem(w, screen, shop.batchA, shop.piece, "25", "2"), QString());

        click(twl::testing::findButton(new_sale::customerBar(screen), "Select"));
        auto* picker = w.topContent<CustomerPicker>();
        QVERIFY(picker);
        // The business home below has made the business's walk-in customer.
        QTRY_COMPARE(new_sale::pickerNames(picker), (QStringList{"Ama Mensah", "Kofi", "Walk-in Customer"}));
        // Three entries show: the deleted customer is absent.
        QCOMPARE(new_sale::pickerList(picker)->count(), 3);
        QCOMPARE(new_sale::pickerList(picker)->tileText(new_sale::pickerList(picker)->visibleIndex(1), "owes"),
                 QString("Owes: Le 120.00"));
        w.screenshot("customer_picker");
        QVERIFY(twl::testing::clickTile(new_sale::pickerList(picker), new_sale::pickerList(picker)->visibleIndex(1)));
        CounterWindow::settle();
        // Choosing a tile closes the picker and fills in the customer bar.
        QVERIFY(!w.topContent<CustomerPicker>());
        QCOMPARE(new_sale::customerName(screen), QString("Kofi"));
        QCOMPARE(new_sale::customerDetail(screen), QString("Owes: Le 120.00"));

        click(twl::testing::findButton(new_sale::customerBar(screen), "Change"));
        picker = w.topContent<CustomerPicker>();
        QTRY_COMPARE(new_sale::pickerList(picker)->count(), 3);
        QVERIFY(twl::testing::clickTile(new_sale::pickerList(picker), new_sale::pickerList(picker)->visibleIndex(0)));
        CounterWindow::settle();
        QCOMPARE(new_sale::customerDetail(screen), QString("Credit: Le 30.00 available"));
        click(new_sale::proceedButton(screen));
        // Proceeding does not put the credit into the amount. The row only offers it, so the full
        // 50 stays due.
        QCOMPARE(new_sale::amountField(screen)->text(), QString("0.00"));
        QCOMPARE(new_sale::creditRowText(screen), QString("Ama Mensah has Le 30.00 credit"));
        QVERIFY(!new_sale::showsWalkInWarning(screen));
        QCOMPARE(new_sale::balanceDueText(screen), QString("Le 50.00"));

        // "Clear" returns the sale to walk-in, removes the credit row, brings back the warning and
        // leaves the amount at 0.00.
        click(twl::testing::findButton(new_sale::customerBar(screen), "Clear"));
        QCOMPARE(new_sale::customerName(screen), QString("Walk-in / Cash Customer"));
        QCOMPARE(new_sale::amountField(screen)->text(), QString("0.00"));
        QVERIFY(new_sale::creditRowText(screen).isEmpty());
        QVERIFY(new_sale::showsWalkInWarning(screen));

        // A customer added from the picker becomes the sale's customer.
        click(twl::testing::findButton(new_sale::customerBar(screen), "Select"));
        click(twl::testing::findButton(w.topContent<CustomerPicker>(), "Add New Customer"));
        // The add-customer form on top is reached through its fields' object names.
        auto* name = w.top()->findChild<QLineEdit*>("NameField");
        QVERIFY(name);
        QTest::keyClicks(name, "Fatu Bangura");
        click(w.top()->findChild<QPushButton*>("SaveButton"));
        // The new customer becomes the sale's customer only after the save completes, hence the
        // polling comparison.
        QTRY_COMPARE(new_sale::customerName(screen), QString("Fatu Bangura"));
        // A new customer owes nothing and has no credit, so no detail line shows.
        QCOMPARE(new_sale::customerDetail(screen), QString());
    }

    // Cash and credit are two figures on the screen: "Apply" puts the credit
    // in, typing changes only the cash, "Clear" and another customer take
    // the credit out; the payment rows are what the screen showed.
    void creditAndCashAreTwoFigures()
    {
        TestEnv env;
        CounterShop shop;
        shop.fx.addStandalonePayment(shop.ama, 30);
        CounterWindow w("Sales");
        w.push("/sales/new");
        NewSaleScreen* screen = w.page<NewSaleScreen>();
        QCOMPARE(addItem(w, screen, shop.batchA, shop.piece, "25", "2"), QString()); // 50
        click(new_sale::proceedButton(screen));
        // Row 0 of the picker is the customer holding 30 of credit.
        pickCustomer(w, screen, "Select", 0);
        QCOMPARE(new_sale::creditRowText(screen), QString("Ama Mensah has Le 30.00 credit"));
        QCOMPARE(new_sale::amountField(screen)->text(), QString("0.00"));

        // Applying changes the row's text and swaps in the clear button. The cash stays 0.00 and
        // the amount due becomes 50 − 30 = 20.
        click(new_sale::applyButton(screen));
        QCOMPARE(new_sale::creditRowText(screen), QString("Credit applied: Le 30.00"));
        QVERIFY(new_sale::clearCreditButton(screen)->isVisible());
        QVERIFY(!new_sale::applyButton(screen)->isVisible());
        QCOMPARE(new_sale::amountField(screen)->text(), QString("0.00"));
        QCOMPARE(new_sale::balanceDueText(screen), QString("Le 20.00"));
        // She hands over 50 in cash: the credit stays as shown, the excess is hers.
        type(new_sale::amountField(screen), "50");
        QCOMPARE(new_sale::creditRowText(screen), QString("Credit applied: Le 30.00"));
        // The overpayment is 50 cash + 30 credit − 50 total = 30.
        QCOMPARE(new_sale::overpaymentText(screen), QString("Overpayment → Credit  Le 30.00"));
        w.screenshot("payment_stage_credit_and_cash");
        // Once the credit is taken out, the 50 cash covers the 50 total exactly, so there is no
        // overpayment and the button reads "Complete Sale".
        click(new_sale::clearCreditButton(screen));
        QCOMPARE(new_sale::creditRowText(screen), QString("Ama Mensah has Le 30.00 credit"));
        QVERIFY(new_sale::overpaymentText(screen).isEmpty());
        QCOMPARE(new_sale::saveButton(screen)->text(), QString("Complete Sale"));

        click(new_sale::applyButton(screen));
        pickCustomer(w, screen, "Change", 1); // Kofi: Ama's credit goes with her
        QVERIFY(new_sale::creditRowText(screen).isEmpty());
        // The typed cash of 50 survives the change of customer; only the credit leaves.
        QCOMPARE(new_sale::amountField(screen)->text(), QString("50"));
        pickCustomer(w, screen, "Change", 0);
        click(new_sale::applyButton(screen));
        // "Full" fills in the total less the applied credit: 50 − 30 = 20.
        click(new_sale::fullButton(screen));
        QCOMPARE(new_sale::amountField(screen)->text(), QString("20.00"));
        click(new_sale::saveButton(screen));
        QCOMPARE(ShopFixture::count("SELECT COUNT(*) FROM sales"), 1);
        // The sale leaves one payment row, for the 20 cash. The applied 30 credit is spent, so the
        // customer's credit and balance both end at 0.
        const Rows rows = ShopFixture::rows("SELECT amount FROM customer_payments WHERE sale_id IS NOT NULL "
                                            "AND is_deleted=0");
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].real("amount"), 20.0);
        QCOMPARE(computeCustomerBalanceInfo(shop.ama).credit, 0.0);
        QCOMPARE(computeCustomerBalanceInfo(shop.ama).balance, 0.0);
    }

    // A named customer's overpayment is recorded as her credit; a walk-in
    // sale paid beyond its total is paid in full, the change shown.
    void overpaidSaleIsSaved_data()
    {
        QTest::addColumn<bool>("withCustomer");
        QTest::addColumn<int>("rows");
        QTest::addColumn<double>("credit");
        // In the customer row, two payment rows and 2 of credit are expected; the walk-in row
        // expects neither.
        QTest::newRow("customer") << true << 2 << 2.0;
        QTest::newRow("walk-in") << false << 0 << 0.0;
    }
    void overpaidSaleIsSaved()
    {
        QFETCH(bool, withCustomer);
        QFETCH(int, rows);
        QFETCH(double, credit);
        TestEnv env;
        CounterShop shop;
        CounterWindow w("Sales");
        w.push("/sales/new");
        NewSaleScreen* screen = w.page<NewSaleScreen>();
        // Two pieces at 5 total 10, so the later payment of 12 is 2 over.
        QCOMPARE(addItem(w, screen, shop.batchA, shop.piece, "2", "5"), QString());
        click(new_sale::proceedButton(screen));
        // Row 1 is the customer whose credit is read at the end through shop.kofi.
        if (withCustomer)
            pickCustomer(w, screen, "Select", 1);
        type(new_sale::amountField(screen), "12");
        QCOMPARE(new_sale::changeText(screen), withCustomer ? QString() : QString("Le 2.00"));
        QCOMPARE(new_sale::overpaymentText(screen),
                 withCustomer ? QString("Overpayment → Credit  Le 2.00") : QString());
        click(new_sale::saveButton(screen));
        QVERIFY(new_sale::bannerText(screen).isEmpty());
        auto* dialog = qobject_cast<DialogPanel*>(w.top());
        QVERIFY(dialog);
        QCOMPARE(dialog->titleLabel()->text(), QString("Sale Recorded!"));
        const Rows sales = ShopFixture::rows("SELECT * FROM sales");
        QCOMPARE(sales.size(), 1);
        // In both rows the sale's amount_paid stops at the total, 10. The extra 2 becomes change
        // or credit.
        QCOMPARE(sales[0].real("amount_paid"), 10.0);
        // This counts every customer_payments row, not only those tied to the sale.
        QCOMPARE(ShopFixture::count("SELECT COUNT(*) FROM customer_payments"), qint64(rows));
        QCOMPARE(computeCustomerCredit(shop.kofi), credit);
    }

    // Saving a walk-in sale with a balance asks once; Enter on the question
    // answers No, and Yes saves it.
    void walkInBalanceAsksOnce()
    {
        TestEnv env;
        CounterShop shop;
        CounterWindow w("Sales");
        w.push("/sales/new");
        NewSaleScreen* screen = w.page<NewSaleScreen>();
        QCOMPARE(addItem(w, screen, shop.batchA, shop.piece, "2", "5"), QString());
        click(new_sale::proceedButton(screen));
        // With a total of 10 and 4 paid, 6 is left owed.
        type(new_sale::amountField(screen), "4");
        // Return in the amount field starts the save, which raises the question.
        QTest::keyClick(new_sale::amountField(screen), Qt::Key_Return);
        CounterWindow::settle();
        auto* question = qobject_cast<DialogPanel*>(w.top());
        QVERIFY(question);
        QCOMPARE(question->titleLabel()->text(), QString("Record Le 6.00 owed by a walk-in customer?"));
        w.screenshot("walk_in_balance_question");
        // Return on the question closes it with nothing saved and leaves the save button usable.
        QTest::keyClick(question, Qt::Key_Return);
        CounterWindow::settle();
        QVERIFY(!w.top());
        QCOMPARE(ShopFixture::count("SELECT COUNT(*) FROM sales"), 0);
        QVERIFY(new_sale::saveButton(screen)->isEnabled());

        click(new_sale::saveButton(screen));
        // Yes records the sale, and the panel that follows offers the receipt with a "No Thanks"
        // button.
        click(dialogButton(w, "Yes"));
        QCOMPARE(ShopFixture::count("SELECT COUNT(*) FROM sales"), 1);
        QVERIFY(dialogButton(w, "No Thanks"));
    }

    void refusedSaveStays()
    {
        TestEnv env;
        CounterShop shop;
        // Sets a credit limit of 5 for the customer who is chosen at row 1.
        LocalDb::instance().db().execute("UPDATE customers SET credit_limit=5 WHERE id=?", {shop.kofi});
        CounterWindow w("Sales");
        w.push("/sales/new");
        NewSaleScreen* screen = w.page<NewSaleScreen>();
        QCOMPARE(addItem(w, screen, shop.batchA, shop.piece, "2", "5"), QString());
        click(new_sale::proceedButton(screen));
        pickCustomer(w, screen, "Select", 1);
        // With nothing paid, the customer would owe the whole 10, which is beyond the limit of 5.
        // The screen stays with a banner, no dialog opens, nothing is saved, and save remains
        // enabled.
        click(new_sale::saveButton(screen));
        QCOMPARE(new_sale::bannerText(screen),
                 QString("This sale would take Kofi's balance to Le 10.00, beyond the credit limit of Le 5.00."));
        QCOMPARE(w.page<NewSaleScreen>(), screen);
        QVERIFY(!w.top());
        QCOMPARE(ShopFixture::count("SELECT COUNT(*) FROM sales"), 0);
        QVERIFY(new_sale::saveButton(screen)->isEnabled());
    }

    void receiptOffer_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("printerFails");
        QTest::addColumn<int>("jobs");
        QTest::addColumn<QString>("snack");
        // Each row gives the button pressed, whether the fake printer fails, the number of print
        // jobs expected and the snack text expected.
        QTest::newRow("no thanks") << "No Thanks" << false << 0 << "";
        QTest::newRow("printed") << "Print Receipt" << false << 1 << "";
        QTest::newRow("printer fails") << "Print Receipt" << true << 0
                                       << "The receipt could not be printed: The printer is offline.";
    }

    void receiptOffer()
    {
        QFETCH(QString, answer);
        QFETCH(bool, printerFails);
        QFETCH(int, jobs);
        QFETCH(QString, snack);
        TestEnv env;
        // The fake printer is set to fail with this message; the snack is expected to quote it.
        if (printerFails)
            env.printer().failWith("The printer is offline.");
        CounterShop shop;
        CounterWindow w("Sales");
        // /sales is pushed first so that leaving the screen after the dialog lands there.
        w.push("/sales");
        w.push("/sales/new");
        NewSaleScreen* screen = w.page<NewSaleScreen>();
        QCOMPARE(addItem(w, screen, shop.batchA, shop.piece, "3", "10"), QString());
        click(new_sale::proceedButton(screen));
        // Three pieces at 10 make 30, paid in full.
        click(new_sale::fullButton(screen));
        click(new_sale::saveButton(screen));
        QCOMPARE(ShopFixture::count("SELECT COUNT(*) FROM sales"), 1);
        // Once the sale is recorded, save is disabled, and the count stays 1 through the answer.
        QVERIFY(!new_sale::saveButton(screen)->isEnabled());

        auto* dialog = qobject_cast<DialogPanel*>(w.top());
        QVERIFY(dialog);
        QCOMPARE(dialog->titleLabel()->text(), QString("Sale Recorded!"));
        auto* check = dialog->findChild<QLabel*>("DialogTitleIcon");
        QVERIFY(check && check->isVisible()); // the green check before the title
        // dismiss() returns false, so a tap beside the dialog leaves it open.
        QVERIFY(!dialog->dismiss());          // a tap beside it does not close it
        click(dialogButton(w, answer));
        QTRY_COMPARE(w.router().location(), QString("/sales"));
        QCOMPARE(env.printer().jobs().size(), jobs);
        QCOMPARE(w.snackText(), snack);
        QCOMPARE(ShopFixture::count("SELECT COUNT(*) FROM sales"), 1);
        if (jobs) {
            const RecordingPrintService::Record& job = env.printer().jobs().first();
            QVERIFY(job.name.startsWith("Receipt_"));
            // The job's PDF is written to a temporary file under the documents path. Its text is
            // flattened with simplified() so line breaks cannot split the phrases searched for.
            const QString path = PdfProbe::writeTemp(job.pdf, env.documentsPath(), "receipt.pdf");
            const QString text = PdfProbe::text(path).simplified();
            QVERIFY2(text.contains("Customer: Walk-in"), qPrintable(text));
            QVERIFY(text.contains("Served by: ama"));
            QVERIFY(text.contains("Rice 3.0"));
            QVERIFY(text.contains("Total: Le 30.00"));
        }
    }

    void editOpensAtPayment()
    {
        TestEnv env;
        CounterShop shop;
        // A sale of 1 box at 30 with 10 paid is recorded, and its id is kept for the edit route.
        const QString saleId = shop.sell({shop.fx.saleLine(shop.batchA, shop.box, 1, 30)}, shop.ama, 10);
        CounterWindow w("Admin");
        w.push("/sales");
        w.push("/sales/edit/" + saleId);
        NewSaleScreen* screen = w.page<NewSaleScreen>();
        QVERIFY(screen);
        QCOMPARE(new_sale::titleBar(screen)->title(), QString("Edit Sale"));
        QVERIFY(new_sale::saveButton(screen)->isVisible());
        QCOMPARE(new_sale::saveButton(screen)->text(), QString("Save Changes"));
        QCOMPARE(new_sale::amountField(screen)->text(), QString("10.00"));
        // Editing opens straight at the payment stage with the method chooser disabled.
        QVERIFY(!new_sale::methodChooser(screen)->isEnabled());
        QCOMPARE(new_sale::customerName(screen), QString("Ama Mensah"));
        // Changing the paid amount from 10 to 25 must be saved to the sale's amount_paid.
        type(new_sale::amountField(screen), "25");
        click(new_sale::saveButton(screen));
        QTRY_COMPARE(w.router().location(), QString("/sales"));
        QCOMPARE(w.snackText(), QString("Sale updated."));
        QCOMPARE(ShopFixture::row("sales", saleId).real("amount_paid"), 25.0);
    }

    // An edit shows all that was paid for the sale, its overpayment credit
    // among it, and the customer's balance by the balance rule; paying 10
    // more adds 10 to that credit.
    void editAfterAnOverpayment()
    {
        TestEnv env;
        CounterShop shop;
        // A sale of 50 pieces at 2 totals 100, with 100 paid.
        const QString saleId = shop.sell({shop.fx.saleLine(shop.batchA, shop.piece, 50, 2)}, shop.ama, 100);
        // The edit cuts the sale to 30 pieces at 2, which is 60, while 100 stays paid, 40 over.
        QVERIFY(bool(SaleRepository::instance().editSale(
            "b1", shop.ama, {shop.fx.saleLine(shop.batchA, shop.piece, 30, 2)}, std::nullopt, saleId, 100)));
        // The stored balance_owed is set to 999, so the credit shown must be worked out by the
        // balance rule and not read from that column.
        LocalDb::instance().db().execute("UPDATE customers SET balance_owed=999 WHERE id=?", {shop.ama});
        CounterWindow w("Admin");
        w.push("/sales");
        w.push("/sales/edit/" + saleId);
        NewSaleScreen* screen = w.page<NewSaleScreen>();
        QVERIFY(screen);
        QCOMPARE(new_sale::amountField(screen)->text(), QString("100.00"));
        // The overpayment is 100 − 60 = 40.
        QCOMPARE(new_sale::overpaymentText(screen), QString("Overpayment → Credit  Le 40.00"));
        QCOMPARE(new_sale::customerDetail(screen), QString("Credit: Le 40.00 available"));
        w.screenshot("edit_sale_after_overpayment");
        // Paying 110 makes 50 over, so the credit rises to 50 and the payments sum to 110.
        type(new_sale::amountField(screen), "110");
        click(new_sale::saveButton(screen));
        QTRY_COMPARE(w.router().location(), QString("/sales"));
        QCOMPARE(computeCustomerCredit(shop.ama), 50.0);
        QCOMPARE(ShopFixture::rows("SELECT COALESCE(SUM(amount), 0) AS cash FROM customer_payments "
                                   "WHERE is_deleted=0")[0]
                     .real("cash"),
                 110.0);
    }

    // The batch list of the add-item sheet names each batch's cost only to
    // roles that see costs.
    void addItemCostIsForManagers_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("showsCost");
        QTest::newRow("Admin") << "Admin" << true;
        QTest::newRow("Sales") << "Sales" << false;
    }
    void addItemCostIsForManagers()
    {
        QFETCH(QString, role);
        QFETCH(bool, showsCost);
        TestEnv env;
        CounterShop shop;
        CounterWindow w(role);
        w.push("/sales/new");
        click(new_sale::addItemButton(w.page<NewSaleScreen>()));
        QWidget* sheet = add_item::sheet(w);
        QVERIFY(sheet);
        // The batch tiles' detail lines, as painted.
        const QStringList texts = testing::tileTexts(add_item::batchList(sheet), "detail");
        // Every role sees the batch number; "Cost:" appears only when the row's showsCost is true.
        QVERIFY(texts.join('|').contains("B0000001"));
        QCOMPARE(texts.join('|').contains("Cost:"), showsCost);
    }

    void editIsForManagers()
    {
        TestEnv env;
        CounterShop shop;
        const QString saleId = shop.sell({shop.fx.saleLine(shop.batchA, shop.box, 1, 30)});
        CounterWindow w("Sales");
        w.push("/sales/edit/" + saleId);
        // For the Sales role, the edit route's page is a RoleGate that refuses entry, so no
        // NewSaleScreen is built.
        auto* gate = qobject_cast<RoleGate*>(w.router().currentPage());
        QVERIFY(gate);
        QVERIFY(!gate->isAllowed());
        QVERIFY(!w.page<NewSaleScreen>());
    }

    void editRefusedWhenALineCannotLoad()
    {
        TestEnv env;
        CounterShop shop;
        const QString saleId = shop.sell(
            {shop.fx.saleLine(shop.batchA, shop.box, 1, 30), shop.fx.saleLine(shop.oilBatch, shop.bottle, 1, 12)});
        // Foreign keys are turned off so the unit row can be deleted even though a sale line still
        // points at it.
        LocalDb::instance().db().exec("PRAGMA foreign_keys = OFF");
        LocalDb::instance().db().execute("DELETE FROM product_units WHERE id='box'");
        CounterWindow w("Account");
        w.push("/sales/edit/" + saleId);
        NewSaleScreen* screen = w.page<NewSaleScreen>();
        QVERIFY(screen);
        // The line whose unit is gone cannot load. The banner says why, save is disabled, and only
        // the oil line's card shows.
        QVERIFY(new_sale::bannerText(screen).startsWith("This sale cannot be edited: one of its lines"));
        QVERIFY(!new_sale::saveButton(screen)->isEnabled());
        QCOMPARE(new_sale::cartCards(screen).size(), 1);
    }
};

// QTEST_MAIN supplies main(), which creates the application and runs the private slots in order.
// The .moc include is needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestNewSaleScreen)
#include "tst_new_sale_screen.moc"
