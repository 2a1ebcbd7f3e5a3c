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

namespace {

void click(QAbstractButton* button)
{
    QVERIFY(button);
    QVERIFY(button->isEnabled());
    QTest::mouseClick(button, Qt::LeftButton);
    CounterWindow::settle();
}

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
    click(screen->addItemButton());
    QWidget* sheet = add_item::sheet(w);
    if (!sheet)
        return "no sheet";
    add_item::chooseBatch(sheet, batchId);
    add_item::chooseUnit(sheet, unitId);
    type(add_item::qtyField(sheet), qty);
    if (!price.isEmpty())
        type(add_item::priceField(sheet), price);
    click(add_item::addButton(sheet));
    if (QWidget* still = add_item::sheet(w)) {
        const QString error = add_item::error(still);
        w.top()->done();
        CounterWindow::settle();
        return error;
    }
    return {};
}

QStringList cardProducts(NewSaleScreen* screen)
{
    QStringList out;
    for (CartCard* card : screen->cartCards())
        out << card->line()->productName + " " + card->qtyField()->text() + " " + card->priceField()->text();
    return out;
}

// Chooses the customer at `row` of the picker, opened from the bar's button.
void pickCustomer(CounterWindow& w, NewSaleScreen* screen, const QString& button, int row)
{
    click(twl::testing::findButton(screen->customerBar(), button));
    auto* picker = w.topContent<CustomerPicker>();
    QVERIFY(picker);
    QTRY_VERIFY(picker->list()->count() > row);
    QVERIFY(twl::testing::clickTile(picker->list(), picker->list()->visibleIndex(row)));
    CounterWindow::settle();
}

QPushButton* dialogButton(CounterWindow& w, const QString& label)
{
    auto* dialog = qobject_cast<DialogPanel*>(w.top());
    return dialog ? dialog->button(label) : nullptr;
}

} // namespace

class TestNewSaleScreen : public QObject {
    Q_OBJECT

private Q_SLOTS:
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
        click(screen->addItemButton());
        QWidget* sheet = add_item::sheet(w);
        QVERIFY(sheet);
        QCOMPARE(testing::tileTexts(add_item::batchList(sheet), "stock"), (QStringList{"8", "100", "24"}));
        shop.sell({shop.fx.saleLine(shop.batchA, shop.piece, 30, 3)});
        QCOMPARE(testing::tileTexts(add_item::batchList(sheet), "stock"), (QStringList{"8", "100", "24"}));
        CounterWindow::settle();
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
        QCOMPARE(screen->titleBar()->title(), QString("New Sale"));
        QCOMPARE(screen->referenceField()->text(), QString("SALES20240305140700"));
        QVERIFY(screen->showsEmptyCart());
        QVERIFY(!screen->showsBottomSection());
        QVERIFY(screen->addItemButton()->isVisible());
        QVERIFY(screen->profitToggle()->isVisible());
        QCOMPARE(screen->profitToggle()->text(), QString("P&&L"));

        // The sheet: batches in stock by product, oldest first, with their tags.
        click(screen->addItemButton());
        QWidget* sheet = add_item::sheet(w);
        QVERIFY(sheet);
        QCOMPARE(Sheet::of(sheet)->heightLimits().initial, 0.75);
        QCOMPARE(add_item::tags(sheet), (QStringList{"LOW", "OK", "OK"}));
        QTest::keyClicks(add_item::searchField(sheet), "b0000002");
        QCOMPARE(add_item::tags(sheet), (QStringList{"FIFO"}));
        add_item::searchField(sheet)->clear();
        QCOMPARE(add_item::tags(sheet), (QStringList{"LOW", "OK", "OK"}));
        QVERIFY(testing::clickTile(add_item::batchList(sheet), testing::tileWith(add_item::batchList(sheet), "id", shop.batchA)));
        QVERIFY(!add_item::qtyField(sheet)->isVisibleTo(sheet)); // no unit chosen yet
        add_item::chooseUnit(sheet, shop.box);
        QCOMPARE(add_item::priceField(sheet)->text(), QString("30.00"));
        QCOMPARE(add_item::qtyField(sheet)->text(), QString("1"));
        QVERIFY(!add_item::showsPriceWarning(sheet));
        type(add_item::qtyField(sheet), "2");
        w.screenshot("add_item_sheet");
        click(add_item::addButton(sheet));
        QVERIFY(!add_item::sheet(w));
        QCOMPARE(screen->cartCards().size(), 1);

        QCOMPARE(addItem(w, screen, shop.batchB, shop.piece, "3"), QString());
        QCOMPARE(addItem(w, screen, shop.oilBatch, shop.bottle, "7"), QString());
        QCOMPARE(cardProducts(screen), (QStringList{"Rice 2.00 30.00", "Rice 3.00 3.00", "Palm Oil 7.00 12.00"}));
        QCOMPARE(screen->totalText(), QString("Le 153.00"));
        QCOMPARE(screen->lowStockNoteText(), QString("Low stock: \"Palm Oil\" — only 8.0 bottle available."));
        QVERIFY(screen->cartCards()[2]->showsLowTag());
        QVERIFY(!screen->cartCards()[0]->showsLowTag());
        QVERIFY(screen->grossProfitText().isEmpty());

        click(screen->profitToggle());
        QCOMPARE(screen->profitToggle()->text(), QString("Hide P&&L"));
        // 153 less 48 + 7.5 + 63 of cost.
        QCOMPARE(screen->grossProfitText(), QString("Le 34.50"));
        w.screenshot("new_sale_cart_stage");
    }

    void cardsKeepTheirLines()
    {
        TestEnv env;
        CounterShop shop;
        CounterWindow w("Sales");
        w.push("/sales/new");
        NewSaleScreen* screen = w.page<NewSaleScreen>();
        QVERIFY(!screen->profitToggle()->isVisible());
        QCOMPARE(addItem(w, screen, shop.batchA, shop.piece, "1"), QString());
        QCOMPARE(addItem(w, screen, shop.batchA, shop.box, "1"), QString());
        QCOMPARE(addItem(w, screen, shop.oilBatch, shop.bottle, "2"), QString());

        // A quantity of 0, or letters, is refused with a message; left, the
        // field shows again what the line charges.
        CartCard* middle = screen->cartCards()[1];
        type(middle->qtyField(), "0");
        QCOMPARE(middle->lineTotalText(), QString("Le 30.00"));
        QCOMPARE(middle->qtyMessage(), QString("Quantity must be a number greater than zero."));
        QTest::keyClick(middle->qtyField(), Qt::Key_Return);
        CounterWindow::settle();
        QCOMPARE(middle->qtyField()->text(), QString("1.00"));
        type(middle->qtyField(), "3");
        QVERIFY(middle->qtyMessage().isEmpty());
        QTest::keyClicks(middle->qtyField(), "x");
        QCOMPARE(middle->qtyField()->text(), QString("3"));
        QCOMPARE(middle->qtyMessage(), QString("Quantity must be a number greater than zero."));
        type(middle->qtyField(), "2");
        QCOMPARE(middle->lineTotalText(), QString("Le 60.00"));
        type(screen->cartCards()[2]->priceField(), "11.5");
        type(screen->cartCards()[0]->priceField(), "0");
        QCOMPARE(screen->cartCards()[0]->lineTotalText(), QString("Le 0.00"));
        QCOMPARE(screen->totalText(), QString("Le 83.00"));

        click(middle->removeButton());
        QCOMPARE(cardProducts(screen), (QStringList{"Rice 1.00 0", "Palm Oil 2.00 11.5"}));
        QCOMPARE(screen->cartCards()[1]->lineTotalText(), QString("Le 23.00"));

        // The price of 0 is refused by the proceed check.
        click(screen->proceedButton());
        QCOMPARE(screen->bannerText(), QString("Rice: Selling price must be greater than zero."));
        click(screen->findChild<QToolButton*>("closeErrorBanner"));
        QVERIFY(screen->bannerText().isEmpty());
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
        QCOMPARE(addItem(w, screen, shop.batchB, shop.box, "1.5"), QString());
        QCOMPARE(addItem(w, screen, shop.batchB, shop.piece, "7"),
                 QString("Insufficient stock. Max: 6.00 piece (6.00 piece)."));
        QCOMPARE(addItem(w, screen, shop.batchB, shop.piece, "6"), QString());
        QCOMPARE(addItem(w, screen, shop.batchB, shop.box, "0.1"),
                 QString("Insufficient stock. Max: 0.00 box (0.00 piece)."));
        QCOMPARE(addItem(w, screen, shop.batchA, shop.piece, "0"), QString("Quantity must be greater than zero."));
        QCOMPARE(screen->cartCards().size(), 2);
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
        click(screen->proceedButton());
        QVERIFY(screen->saveButton()->isVisible());
        QVERIFY(!screen->addItemButton()->isVisible());
        QCOMPARE(screen->amountField()->text(), QString("0.00"));
        QVERIFY(screen->methodChooser()->isEnabled());

        type(screen->amountField(), "40");
        QCOMPARE(screen->balanceDueText(), QString("Le 56.00"));
        QVERIFY(screen->showsWalkInWarning());
        QCOMPARE(screen->saveButton()->text(), QString("Record Partial Sale"));
        screen->methodChooser()->setCurrentText("Mobile Money");
        Q_EMIT screen->methodChooser()->methodChosen("Mobile Money");
        w.screenshot("payment_stage_balance_due");

        // A walk-in customer paying beyond the total is given change.
        type(screen->amountField(), "120");
        QVERIFY(screen->overpaymentText().isEmpty());
        QCOMPARE(screen->changeText(), QString("Le 24.00"));
        QVERIFY(screen->balanceDueText().isEmpty());
        click(screen->fullButton());
        QCOMPARE(screen->amountField()->text(), QString("96.00"));
        QVERIFY(screen->balanceDueText().isEmpty());
        QCOMPARE(screen->saveButton()->text(), QString("Complete Sale"));

        click(screen->backToCartButton());
        QVERIFY(!screen->saveButton()->isVisible());
        QVERIFY(screen->addItemButton()->isVisible());
        click(screen->proceedButton());
        QCOMPARE(screen->amountField()->text(), QString("0.00"));

        // Emptying the cart on the payment stage leads back to the cart stage.
        click(screen->cartCards()[0]->removeButton());
        click(screen->cartCards()[0]->removeButton());
        QVERIFY(screen->showsEmptyCart());
        QVERIFY(screen->addItemButton()->isVisible());
        QVERIFY(!screen->showsBottomSection());
    }

    // At common window sizes the floating button leaves the cart's lines
    // clear, and the payment stage keeps its labels beside their fields
    // within a readable width.
    void layoutAtWindowSizes_data() { testing::windowSizeRows(); }

    void layoutAtWindowSizes()
    {
        QFETCH(QSize, size);
        TestEnv env;
        CounterShop shop;
        CounterWindow w("Admin");
        w.window().resize(size);
        w.push("/sales/new");
        NewSaleScreen* screen = w.page<NewSaleScreen>();
        QCOMPARE(addItem(w, screen, shop.batchA, shop.box, "2"), QString());
        QCOMPARE(addItem(w, screen, shop.oilBatch, shop.bottle, "3"), QString());
        click(screen->profitToggle());
        const QString tag = testing::sizeTag(size);
        w.screenshot("cart_with_pnl_" + tag);

        QPushButton* fab = screen->addItemButton();
        const QRect fabRect(fab->mapTo(&w.window(), QPoint(0, 0)), fab->size());
        for (CartCard* card : screen->cartCards()) {
            // The part of the card its scroll area shows.
            QWidget* viewport = card->parentWidget()->parentWidget();
            const QRect shown = QRect(card->mapTo(viewport, QPoint(0, 0)), card->size()).intersected(viewport->rect());
            const QRect onWindow(viewport->mapTo(&w.window(), shown.topLeft()), shown.size());
            QVERIFY2(!onWindow.intersects(fabRect), qPrintable(card->line()->productName));
        }

        click(screen->proceedButton());
        w.screenshot("payment_stage_" + tag);
        QWidget* stage = screen->findChild<QWidget*>("paymentStage");
        QVERIFY(stage->width() <= kReadableWidth);
        QLabel* method = nullptr;
        for (auto* label : stage->findChildren<QLabel*>()) {
            if (label->text() == "Method")
                method = label;
        }
        QVERIFY(method);
        const int gap = screen->methodChooser()->mapTo(stage, QPoint(0, 0)).x()
            - (method->mapTo(stage, QPoint(0, 0)).x() + method->width());
        QVERIFY2(gap >= 0 && gap <= 24, qPrintable(QString::number(gap)));
    }

    void customerChoice()
    {
        TestEnv env;
        CounterShop shop;
        shop.fx.addStandalonePayment(shop.ama, 30);
        const QString gone = shop.fx.addCustomer("Zainab");
        LocalDb::instance().db().execute("UPDATE customers SET is_deleted=1 WHERE id=?", {gone});
        shop.sell({shop.fx.saleLine(shop.batchA, shop.box, 4, 30)}, shop.kofi, 0);
        CounterWindow w("Sales");
        w.push("/sales/new");
        NewSaleScreen* screen = w.page<NewSaleScreen>();
        QCOMPARE(screen->customerBar()->nameText(), QString("Walk-in / Cash Customer"));
        QCOMPARE(addItem(w, screen, shop.batchA, shop.piece, "25", "2"), QString());

        click(twl::testing::findButton(screen->customerBar(), "Select"));
        auto* picker = w.topContent<CustomerPicker>();
        QVERIFY(picker);
        // The business home below has made the business's walk-in customer.
        QTRY_COMPARE(picker->names(), (QStringList{"Ama Mensah", "Kofi", "Walk-in Customer"}));
        QCOMPARE(picker->list()->count(), 3);
        QCOMPARE(picker->list()->tileText(picker->list()->visibleIndex(1), "owes"), QString("Owes: Le 120.00"));
        w.screenshot("customer_picker");
        QVERIFY(twl::testing::clickTile(picker->list(), picker->list()->visibleIndex(1)));
        CounterWindow::settle();
        QVERIFY(!w.topContent<CustomerPicker>());
        QCOMPARE(screen->customerBar()->nameText(), QString("Kofi"));
        QCOMPARE(screen->customerBar()->detailText(), QString("Owes: Le 120.00"));

        click(twl::testing::findButton(screen->customerBar(), "Change"));
        picker = w.topContent<CustomerPicker>();
        QTRY_COMPARE(picker->list()->count(), 3);
        QVERIFY(twl::testing::clickTile(picker->list(), picker->list()->visibleIndex(0)));
        CounterWindow::settle();
        QCOMPARE(screen->customerBar()->detailText(), QString("Credit: Le 30.00 available"));
        click(screen->proceedButton());
        QCOMPARE(screen->amountField()->text(), QString("0.00"));
        QCOMPARE(screen->creditRowText(), QString("Ama Mensah has Le 30.00 credit"));
        QVERIFY(!screen->showsWalkInWarning());
        QCOMPARE(screen->balanceDueText(), QString("Le 50.00"));

        click(twl::testing::findButton(screen->customerBar(), "Clear"));
        QCOMPARE(screen->customerBar()->nameText(), QString("Walk-in / Cash Customer"));
        QCOMPARE(screen->amountField()->text(), QString("0.00"));
        QVERIFY(screen->creditRowText().isEmpty());
        QVERIFY(screen->showsWalkInWarning());

        // A customer added from the picker becomes the sale's customer.
        click(twl::testing::findButton(screen->customerBar(), "Select"));
        click(twl::testing::findButton(w.topContent<CustomerPicker>(), "Add New Customer"));
        auto* name = w.top()->findChild<QLineEdit*>("NameField");
        QVERIFY(name);
        QTest::keyClicks(name, "Fatu Bangura");
        click(w.top()->findChild<QPushButton*>("SaveButton"));
        QTRY_COMPARE(screen->customerBar()->nameText(), QString("Fatu Bangura"));
        QCOMPARE(screen->customerBar()->detailText(), QString());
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
        click(screen->proceedButton());
        pickCustomer(w, screen, "Select", 0);
        QCOMPARE(screen->creditRowText(), QString("Ama Mensah has Le 30.00 credit"));
        QCOMPARE(screen->amountField()->text(), QString("0.00"));

        click(screen->applyButton());
        QCOMPARE(screen->creditRowText(), QString("Credit applied: Le 30.00"));
        QVERIFY(screen->clearCreditButton()->isVisible());
        QVERIFY(!screen->applyButton()->isVisible());
        QCOMPARE(screen->amountField()->text(), QString("0.00"));
        QCOMPARE(screen->balanceDueText(), QString("Le 20.00"));
        // She hands over 50 in cash: the credit stays as shown, the excess is hers.
        type(screen->amountField(), "50");
        QCOMPARE(screen->creditRowText(), QString("Credit applied: Le 30.00"));
        QCOMPARE(screen->overpaymentText(), QString("Overpayment → Credit  Le 30.00"));
        w.screenshot("payment_stage_credit_and_cash");
        click(screen->clearCreditButton());
        QCOMPARE(screen->creditRowText(), QString("Ama Mensah has Le 30.00 credit"));
        QVERIFY(screen->overpaymentText().isEmpty());
        QCOMPARE(screen->saveButton()->text(), QString("Complete Sale"));

        click(screen->applyButton());
        pickCustomer(w, screen, "Change", 1); // Kofi: Ama's credit goes with her
        QVERIFY(screen->creditRowText().isEmpty());
        QCOMPARE(screen->amountField()->text(), QString("50"));
        pickCustomer(w, screen, "Change", 0);
        click(screen->applyButton());
        click(screen->fullButton());
        QCOMPARE(screen->amountField()->text(), QString("20.00"));
        click(screen->saveButton());
        QCOMPARE(ShopFixture::count("SELECT COUNT(*) FROM sales"), 1);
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
        QCOMPARE(addItem(w, screen, shop.batchA, shop.piece, "2", "5"), QString());
        click(screen->proceedButton());
        if (withCustomer)
            pickCustomer(w, screen, "Select", 1);
        type(screen->amountField(), "12");
        QCOMPARE(screen->changeText(), withCustomer ? QString() : QString("Le 2.00"));
        QCOMPARE(screen->overpaymentText(), withCustomer ? QString("Overpayment → Credit  Le 2.00") : QString());
        click(screen->saveButton());
        QVERIFY(screen->bannerText().isEmpty());
        auto* dialog = qobject_cast<DialogPanel*>(w.top());
        QVERIFY(dialog);
        QCOMPARE(dialog->titleLabel()->text(), QString("Sale Recorded!"));
        const Rows sales = ShopFixture::rows("SELECT * FROM sales");
        QCOMPARE(sales.size(), 1);
        QCOMPARE(sales[0].real("amount_paid"), 10.0);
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
        click(screen->proceedButton());
        type(screen->amountField(), "4");
        QTest::keyClick(screen->amountField(), Qt::Key_Return);
        CounterWindow::settle();
        auto* question = qobject_cast<DialogPanel*>(w.top());
        QVERIFY(question);
        QCOMPARE(question->titleLabel()->text(), QString("Record Le 6.00 owed by a walk-in customer?"));
        w.screenshot("walk_in_balance_question");
        QTest::keyClick(question, Qt::Key_Return);
        CounterWindow::settle();
        QVERIFY(!w.top());
        QCOMPARE(ShopFixture::count("SELECT COUNT(*) FROM sales"), 0);
        QVERIFY(screen->saveButton()->isEnabled());

        click(screen->saveButton());
        click(dialogButton(w, "Yes"));
        QCOMPARE(ShopFixture::count("SELECT COUNT(*) FROM sales"), 1);
        QVERIFY(dialogButton(w, "No Thanks"));
    }

    void refusedSaveStays()
    {
        TestEnv env;
        CounterShop shop;
        LocalDb::instance().db().execute("UPDATE customers SET credit_limit=5 WHERE id=?", {shop.kofi});
        CounterWindow w("Sales");
        w.push("/sales/new");
        NewSaleScreen* screen = w.page<NewSaleScreen>();
        QCOMPARE(addItem(w, screen, shop.batchA, shop.piece, "2", "5"), QString());
        click(screen->proceedButton());
        pickCustomer(w, screen, "Select", 1);
        click(screen->saveButton());
        QCOMPARE(screen->bannerText(),
                 QString("This sale would take Kofi's balance to Le 10.00, beyond the credit limit of Le 5.00."));
        QCOMPARE(w.page<NewSaleScreen>(), screen);
        QVERIFY(!w.top());
        QCOMPARE(ShopFixture::count("SELECT COUNT(*) FROM sales"), 0);
        QVERIFY(screen->saveButton()->isEnabled());
    }

    void receiptOffer_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("printerFails");
        QTest::addColumn<int>("jobs");
        QTest::addColumn<QString>("snack");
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
        if (printerFails)
            env.printer().failWith("The printer is offline.");
        CounterShop shop;
        CounterWindow w("Sales");
        w.push("/sales");
        w.push("/sales/new");
        NewSaleScreen* screen = w.page<NewSaleScreen>();
        QCOMPARE(addItem(w, screen, shop.batchA, shop.piece, "3", "10"), QString());
        click(screen->proceedButton());
        click(screen->fullButton());
        click(screen->saveButton());
        QCOMPARE(ShopFixture::count("SELECT COUNT(*) FROM sales"), 1);
        QVERIFY(!screen->saveButton()->isEnabled());

        auto* dialog = qobject_cast<DialogPanel*>(w.top());
        QVERIFY(dialog);
        QCOMPARE(dialog->titleLabel()->text(), QString("Sale Recorded!"));
        auto* check = dialog->findChild<QLabel*>("DialogTitleIcon");
        QVERIFY(check && check->isVisible()); // the green check before the title
        QVERIFY(!dialog->dismiss());          // a tap beside it does not close it
        click(dialogButton(w, answer));
        QTRY_COMPARE(w.router().location(), QString("/sales"));
        QCOMPARE(env.printer().jobs().size(), jobs);
        QCOMPARE(w.snackText(), snack);
        QCOMPARE(ShopFixture::count("SELECT COUNT(*) FROM sales"), 1);
        if (jobs) {
            const RecordingPrintService::Record& job = env.printer().jobs().first();
            QVERIFY(job.name.startsWith("Receipt_"));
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
        const QString saleId = shop.sell({shop.fx.saleLine(shop.batchA, shop.box, 1, 30)}, shop.ama, 10);
        CounterWindow w("Admin");
        w.push("/sales");
        w.push("/sales/edit/" + saleId);
        NewSaleScreen* screen = w.page<NewSaleScreen>();
        QVERIFY(screen);
        QCOMPARE(screen->titleBar()->title(), QString("Edit Sale"));
        QVERIFY(screen->saveButton()->isVisible());
        QCOMPARE(screen->saveButton()->text(), QString("Save Changes"));
        QCOMPARE(screen->amountField()->text(), QString("10.00"));
        QVERIFY(!screen->methodChooser()->isEnabled());
        QCOMPARE(screen->customerBar()->nameText(), QString("Ama Mensah"));
        type(screen->amountField(), "25");
        click(screen->saveButton());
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
        const QString saleId = shop.sell({shop.fx.saleLine(shop.batchA, shop.piece, 50, 2)}, shop.ama, 100);
        QVERIFY(bool(SaleRepository::instance().editSale("b1", shop.ama, {shop.fx.saleLine(shop.batchA, shop.piece, 30, 2)},
                                                         std::nullopt, saleId, 100)));
        LocalDb::instance().db().execute("UPDATE customers SET balance_owed=999 WHERE id=?", {shop.ama});
        CounterWindow w("Admin");
        w.push("/sales");
        w.push("/sales/edit/" + saleId);
        NewSaleScreen* screen = w.page<NewSaleScreen>();
        QVERIFY(screen);
        QCOMPARE(screen->amountField()->text(), QString("100.00"));
        QCOMPARE(screen->overpaymentText(), QString("Overpayment → Credit  Le 40.00"));
        QCOMPARE(screen->customerBar()->detailText(), QString("Credit: Le 40.00 available"));
        w.screenshot("edit_sale_after_overpayment");
        type(screen->amountField(), "110");
        click(screen->saveButton());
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
        click(w.page<NewSaleScreen>()->addItemButton());
        QWidget* sheet = add_item::sheet(w);
        QVERIFY(sheet);
        // The batch tiles' detail lines, as painted.
        const QStringList texts = testing::tileTexts(add_item::batchList(sheet), "detail");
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
        LocalDb::instance().db().exec("PRAGMA foreign_keys = OFF");
        LocalDb::instance().db().execute("DELETE FROM product_units WHERE id='box'");
        CounterWindow w("Account");
        w.push("/sales/edit/" + saleId);
        NewSaleScreen* screen = w.page<NewSaleScreen>();
        QVERIFY(screen);
        QVERIFY(screen->bannerText().startsWith("This sale cannot be edited: one of its lines"));
        QVERIFY(!screen->saveButton()->isEnabled());
        QCOMPARE(screen->cartCards().size(), 1);
    }
};

QTEST_MAIN(TestNewSaleScreen)
#include "tst_new_sale_screen.moc"
