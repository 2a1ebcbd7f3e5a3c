// Working the forms by keyboard: the field each screen starts in, Enter as
// the submit of a form, and Tab through a unit row.

#include "core/database/local_db.h"
#include "core/security/secure_storage.h"
#include "widgets/theme/app_theme.h"
#include "screens/auth/login_screen.h"
#include "screens/customers/customer_detail.h"
#include "screens/customers/customer_form.h"
#include "screens/customers/customer_payment_form.h"
#include "screens/payments/payment_form.h"
#include "screens/products/product_form.h"
#include "screens/purchases/add_line_sheet.h"
#include "screens/purchases/new_purchase_screen.h"
#include "screens/purchases/supplier_picker.h"
#include "screens/reports/widgets/export_bar.h"
#include "support/add_item_views.h"
#include "screens/sales/customer_picker.h"
#include "screens/sales/new_sale_screen.h"
#include "screens/setup/setup_screen.h"
#include "screens/shared/sign_in_ui.h"
#include "screens/stock/adjust_sheet.h"
#include "screens/stock/stock_adjustment_logic.h"
#include "screens/suppliers/supplier_form.h"
#include "screens/suppliers/supplier_payment_form.h"
#include "support/counter_fixture.h"
#include "support/counter_window.h"
#include "support/new_sale_views.h"
#include "support/rows.h"
#include "support/test_env.h"
#include "support/ui_helpers.h"
#include "widgets/amount_field.h"
#include "widgets/dialogs.h"
#include "widgets/form.h"
#include "widgets/pill.h"
#include "widgets/record_list_view.h"
#include "widgets/role_gate.h"
#include "widgets/search_field.h"
#include "widgets/sheet.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

using namespace twl;
namespace add_item = twl::testing::add_item;
using twl::testing::CounterWindow;
namespace new_sale = twl::testing::new_sale;

namespace {

// Focus checks need the window to be the active one. Waiting here keeps the first assertions from
// racing the window manager. On timeout it only warns, so a failure shows up at the later
// comparisons instead.
void activate(QWidget& window)
{
    window.activateWindow();
    if (!QTest::qWaitForWindowActive(&window))
        qWarning("window not active");
}

// The application-wide focus widget, or null when nothing holds focus. Every focus assertion and
// every key sent "to whatever is focused" goes through this.
QWidget* focused()
{
    return QApplication::focusWidget();
}

// Types into the field as a user does (the focus goes there first).
void type(QLineEdit* field, const QString& text)
{
    // Giving focus first makes the clicks follow a user's path, including any focus-in handling.
    // selectAll makes the text replace the starting value, so a quantity that starts at "1"
    // becomes "2" rather than "12".
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, text);
}

void pressEnter(QWidget* widget)
{
    // CounterWindow::settle runs after the key, so checks made right after Enter see what the key
    // set off, such as a sheet closing or a line added.
    QTest::keyClick(widget, Qt::Key_Return);
    CounterWindow::settle();
}

// Finds a descendant by object name and type. It returns null with a warning when none matches, so
// a renamed widget shows as that warning plus the caller's failed check.
template <typename Field>
Field* field(const QWidget* root, const char* name)
{
    auto* found = root->findChild<Field*>(QString::fromLatin1(name));
    if (!found)
        qWarning("no field %s", name);
    return found;
}

// Passes through to ShopFixture::count with bound arguments. The tests use it to see how many rows
// a form or sale wrote, or that none were.
qint64 count(const QString& sql, const QVariantList& args = {})
{
    return ShopFixture::count(sql, args);
}

// What shows on top: the content of the topmost layer by object name, else
// the page's class.
QString shownOnTop(CounterWindow& w)
{
    // The topmost overlay wins. For a Sheet it reports its content's object name (a form shown in
    // a sheet reports the form's name), otherwise the overlay's own name.
    if (Overlay* layer = w.top()) {
        auto* sheet = qobject_cast<Sheet*>(layer);
        return sheet && sheet->content() ? sheet->content()->objectName() : layer->objectName();
    }
    // With nothing on top, the current page counts. A RoleGate is unwrapped to what it guards, so
    // the reported class is the real screen.
    QWidget* page = w.router().currentPage();
    if (auto* gate = qobject_cast<RoleGate*>(page))
        page = gate->content();
    // section("::", -1) keeps the last part of a qualified class name, e.g. A::NewSaleScreen gives
    // NewSaleScreen. It yields an empty string when there is no page.
    return page ? QString::fromLatin1(page->metaObject()->className()).section(QStringLiteral("::"), -1) : QString();
}

QString focusedText()
{
    // A button reports its label, any other widget its object name. One string column can then
    // hold either, as in counterPickFocusesWhatComesNext, where "Add Item" is a label and
    // "amountPaid" a field name.
    auto* button = qobject_cast<QAbstractButton*>(focused());
    return button ? button->text() : (focused() ? focused()->objectName() : QStringLiteral("no focus"));
}

// The names of the controls Tab reaches from the focused one, `steps` of
// them (a control without an object name by its button text or class).
QStringList tabWalk(int steps)
{
    // Each step sends Tab to whatever holds focus now and records where focus lands. The name used
    // is the object name, else the button text, else the class name, so unnamed chips read "Chip".
    // The loop ends early once nothing has focus.
    QStringList names;
    for (int i = 0; i < steps && focused(); ++i) {
        QTest::keyClick(focused(), Qt::Key_Tab);
        QWidget* at = focused();
        auto* button = qobject_cast<QAbstractButton*>(at);
        names << (!at->objectName().isEmpty() ? at->objectName()
                      : button                ? button->text()
                                              : QString::fromLatin1(at->metaObject()->className()));
    }
    return names;
}

// The add-item sheet of a new sale with batch A chosen, by the box.
QWidget* openAddItem(CounterWindow& w, const CounterShop& shop)
{
    // Route, then button, then settle, so the sheet exists before it is looked up. Null is
    // returned when it never appeared, and callers QVERIFY that.
    w.push("/sales/new");
    NewSaleScreen* screen = w.page<NewSaleScreen>();
    new_sale::addItemButton(screen)->click();
    CounterWindow::settle();
    QWidget* sheet = add_item::sheet(w);
    if (!sheet)
        return nullptr;
    // The batch is chosen before the unit because a chosen batch is what offers the unit chips.
    // The last settle lets focus move on to the quantity.
    add_item::chooseBatch(sheet, shop.batchA);
    add_item::chooseUnit(sheet, shop.box);
    CounterWindow::settle();
    return sheet;
}

// The purchase's add-line sheet opened by keyboard from a new purchase,
// with rice by the box chosen when `shop` is given.
AddLineSheet* openAddLine(CounterWindow& w, const CounterShop* shop)
{
    // Space goes to the focused widget. This relies on a new purchase starting with focus on "Add
    // Item", which newDocumentStartsOnAddItem checks.
    w.push("/purchases/new");
    QTest::keyClick(focused(), Qt::Key_Space); // "Add Item"
    CounterWindow::settle();
    auto* sheet = w.topContent<AddLineSheet>();
    // Product before unit, with a settle between, because the unit rows belong to the chosen
    // product. With a null shop the sheet is left at its product choice for tests that choose by
    // key.
    if (sheet && shop) {
        sheet->chooseProduct(ShopFixture::row("products", shop->rice));
        CounterWindow::settle();
        sheet->chooseUnit(ShopFixture::row("product_units", shop->box));
        CounterWindow::settle();
    }
    return sheet;
}

} // namespace

// Keyboard-behaviour slots run by QTest. Most build a TestEnv, a CounterShop and a CounterWindow
// as locals, so each slot's data and windows go away when it returns. The _data slots feed their
// namesakes row by row through QFETCH.
class TestKeyboard : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Applied once for the whole run, before any slot creates a window.
    void initTestCase() { AppTheme::apply(*qApp); }

    // This slot uses the full app window and the shared router provider rather than CounterWindow,
    // so routes are installed before the window follows the router.
    void signInPagesStartInTheirFirstField()
    {
        TestEnv env;
        installAppRoutes();
        TwlApp window;
        window.followRouter();
        window.show();
        activate(window);
        routerProvider().router().go("/login");
        // QTRY_ because the route change and the page's focus can arrive after go() returns. The
        // cast is repeated once the check has passed.
        QTRY_VERIFY(qobject_cast<LoginScreen*>(routerProvider().router().currentPage()));
        auto* login = qobject_cast<LoginScreen*>(routerProvider().router().currentPage());
        QTRY_COMPARE(focused(), login->usernameField()->edit());

        // Signed in on a computer not set up yet: the setup page.
        signInForTest("b1");
        QTRY_VERIFY(qobject_cast<SetupScreen*>(routerProvider().router().currentPage()));
        auto* setup = qobject_cast<SetupScreen*>(routerProvider().router().currentPage());
        QTRY_COMPARE(focused(), setup->emailField()->edit());
        // Signing out and resetting the provider keep the shared router state from reaching later
        // slots.
        signOutForTest();
        resetRouterProvider();
    }

    void saleFocusesWhatIsTypedNext()
    {
        TestEnv env;
        CounterShop shop;
        CounterWindow w;
        activate(w.window());
        QWidget* sheet = openAddItem(w, shop);
        QVERIFY(sheet);
        // A unit chosen: the quantity, all of it selected for typing over.
        QCOMPARE(focused(), add_item::qtyField(sheet));
        // The sheet starts the quantity at 1, all selected, so the single "2" typed next replaces
        // it.
        QCOMPARE(add_item::qtyField(sheet)->selectedText(), QString("1"));
        QTest::keyClicks(add_item::qtyField(sheet), "2");
        // Enter in the quantity adds the line and closes the sheet, leaving exactly one cart card.
        pressEnter(add_item::qtyField(sheet));
        NewSaleScreen* screen = w.page<NewSaleScreen>();
        QCOMPARE(new_sale::cartCards(screen).size(), 1);

        // The payment stage: the amount paid.
        new_sale::proceedButton(screen)->click();
        CounterWindow::settle();
        QCOMPARE(focused(), new_sale::amountField(screen));
        // The whole amount is selected, so typing replaces it instead of appending.
        QCOMPARE(new_sale::amountField(screen)->selectedText(), new_sale::amountField(screen)->text());

        // "Back to Cart" by keyboard: the focus is back on the way to the
        // payment, not on a line's remove button.
        new_sale::backToCartButton(screen)->setFocus();
        QTest::keyClick(new_sale::backToCartButton(screen), Qt::Key_Space);
        CounterWindow::settle();
        QCOMPARE(focused(), new_sale::proceedButton(screen));
    }

    // A new sale or purchase starts on "Add Item", not on the back arrow.
    void newDocumentStartsOnAddItem_data()
    {
        // Each row gives only the route. Both document screens must put focus on the same
        // "addItem" control.
        QTest::addColumn<QString>("path");
        QTest::newRow("sale") << "/sales/new";
        QTest::newRow("purchase") << "/purchases/new";
    }
    void newDocumentStartsOnAddItem()
    {
        QFETCH(QString, path);
        TestEnv env;
        CounterShop shop;
        CounterWindow w;
        activate(w.window());
        w.push(path);
        // Focus is set after the page appears, hence the wait before reading its name.
        QTRY_VERIFY(focused());
        QCOMPARE(focused()->objectName(), QString("addItem"));
        // The focused "addItem" must belong to the current page, not to some other widget with the
        // same object name.
        QVERIFY(w.router().currentPage()->isAncestorOf(focused()));
    }

    // Enter in the amount paid completes the sale; "Sale Recorded!" opens
    // whole with "Print Receipt" focused, and Esc is its "No Thanks".
    void saleCompletesFromTheAmountPaid()
    {
        TestEnv env;
        CounterShop shop;
        CounterWindow w;
        activate(w.window());
        QWidget* sheet = openAddItem(w, shop);
        QVERIFY(sheet);
        // With the quantity left at 1, Enter adds one box and closes the sheet.
        pressEnter(add_item::qtyField(sheet));
        NewSaleScreen* screen = w.page<NewSaleScreen>();
        new_sale::proceedButton(screen)->click();
        CounterWindow::settle();
        QCOMPARE(focused(), new_sale::amountField(screen));
        // The amount it starts with leaves the walk-in customer owing the
        // whole: Enter asks, and Enter on the question answers No.
        pressEnter(new_sale::amountField(screen));
        QTRY_VERIFY(w.top() && w.top()->findChild<QLabel*>("DialogTitle"));
        QCOMPARE(w.top()->findChild<QLabel*>("DialogTitle")->text(),
                 QString("Record Le 30.00 owed by a walk-in customer?"));
        pressEnter(focused());
        QTRY_VERIFY(!w.top());
        QCOMPARE(count("SELECT COUNT(*) FROM sales"), 0);
        // Typing 30, the 30.00 total shown in the question, leaves nothing owed. Enter then
        // records at once and the "Sale Recorded!" dialog opens.
        type(new_sale::amountField(screen), "30");
        pressEnter(new_sale::amountField(screen));
        QTRY_VERIFY(w.top() && w.top()->findChild<QLabel*>("DialogTitle"));
        Overlay* recorded = w.top();
        QCOMPARE(recorded->findChild<QLabel*>("DialogTitle")->text(), QString("Sale Recorded!"));
        QCOMPARE(count("SELECT COUNT(*) FROM sales"), 1);
        QCOMPARE(testing::dialogLayoutFault(recorded), QString());
        auto* print = qobject_cast<QPushButton*>(focused());
        QVERIFY(print);
        QCOMPARE(print->text(), QString("Print Receipt"));
        // Backtab from "Print Receipt" reaching "No Thanks" pins the order of the dialog's two
        // buttons.
        QTest::keyClick(focused(), Qt::Key_Backtab);
        QCOMPARE(qobject_cast<QPushButton*>(focused())->text(), QString("No Thanks"));
        // Esc answers "No Thanks": the dialog and the finished sale close.
        QTest::keyClick(focused(), Qt::Key_Escape);
        QTRY_VERIFY(!w.top());
        QTRY_VERIFY(!w.page<NewSaleScreen>());
        QCOMPARE(count("SELECT COUNT(*) FROM sales"), 1);
    }

    // A customer added from the counter's picker leaves the focus on
    // "Change", as a customer picked from the list does; a cancelled form
    // leaves it on "Select".
    void counterCustomerKeepsTheFocus_data()
    {
        // save picks typing a name and Enter, or Esc on the form. name is the customer the sale
        // should then show. focus is the text of the button expected to hold focus.
        QTest::addColumn<bool>("save");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("focus");
        QTest::newRow("added") << true << "Fatu Bangura"
                               << "Change";
        QTest::newRow("cancelled") << false << "Walk-in / Cash Customer"
                                   << "Select";
    }
    void counterCustomerKeepsTheFocus()
    {
        QFETCH(bool, save);
        QFETCH(QString, name);
        QFETCH(QString, focus);
        TestEnv env;
        CounterShop shop;
        CounterWindow w;
        activate(w.window());
        w.push("/sales/new");
        NewSaleScreen* screen = w.page<NewSaleScreen>();
        // The picker and its "Add New Customer" are opened by Space on focused buttons, so focus
        // follows a keyboard user's path into the form.
        QAbstractButton* select = testing::findButton(new_sale::customerBar(screen), "Select");
        select->setFocus();
        QTest::keyClick(select, Qt::Key_Space);
        CounterWindow::settle();
        QAbstractButton* addNew = testing::findButton(w.topContent<CustomerPicker>(), "Add New Customer");
        QVERIFY(addNew);
        addNew->setFocus();
        QTest::keyClick(addNew, Qt::Key_Space);
        CounterWindow::settle();
        // The customer form is found by its name field inside the top overlay.
        auto* nameField = w.top() ? w.top()->findChild<QLineEdit*>("NameField") : nullptr;
        QVERIFY(nameField);
        if (save) {
            type(nameField, name);
            pressEnter(nameField);
        } else {
            QTest::keyClick(focused(), Qt::Key_Escape);
        }
        QTRY_VERIFY(!w.top());
        // One more settle after the overlay goes, so the focus the screen restores is in place
        // before it is read.
        CounterWindow::settle();
        QCOMPARE(new_sale::customerName(screen), name);
        auto* button = qobject_cast<QAbstractButton*>(focused());
        // The failure message names the focused widget's class, or "no focus", when focus is not
        // on a button.
        QVERIFY2(button, focused() ? focused()->metaObject()->className() : "no focus");
        QCOMPARE(button->text(), focus);
    }

    // The customer picker opens on its customers (it has no search field):
    // arrows and Enter pick one, and the focus then goes where the sale goes
    // on, not to what follows the hidden "Select".
    void counterPickFocusesWhatComesNext_data()
    {
        // paying moves the sale to its payment stage before the picker opens. next is what
        // focusedText() must then return: a button label in the cart, the amount field's object
        // name at payment.
        QTest::addColumn<bool>("paying");
        QTest::addColumn<QString>("next");
        QTest::newRow("cart") << false << "Add Item";
        QTest::newRow("payment") << true << "amountPaid";
    }
    void counterPickFocusesWhatComesNext()
    {
        QFETCH(bool, paying);
        QFETCH(QString, next);
        TestEnv env;
        CounterShop shop;
        CounterWindow w;
        activate(w.window());
        QWidget* sheet = openAddItem(w, shop);
        QVERIFY(sheet);
        // Enter adds one box and the sheet closes, so Select is reachable on the screen.
        pressEnter(add_item::qtyField(sheet));
        QTRY_VERIFY(!w.top());
        NewSaleScreen* screen = w.page<NewSaleScreen>();
        if (paying) {
            new_sale::proceedButton(screen)->click();
            CounterWindow::settle();
        }
        QAbstractButton* select = testing::findButton(new_sale::customerBar(screen), "Select");
        QVERIFY(select);
        select->setFocus();
        QTest::keyClick(select, Qt::Key_Space);
        CounterWindow::settle();
        auto* picker = w.topContent<CustomerPicker>();
        QVERIFY(picker);
        RecordListView* customers = new_sale::pickerList(picker);
        // The list may fill after the picker shows. Focus is expected on the list itself, since
        // the picker has no search field.
        QTRY_VERIFY(customers->count() > 0);
        QCOMPARE(focused(), customers);
        QTest::keyClick(customers, Qt::Key_Down);
        // The name is read from whichever row Down made current, so the check does not depend on
        // the list's order.
        const QString chosen = RecordListModel::rowOf(customers->currentIndex()).text("name");
        QVERIFY(!chosen.isEmpty());
        pressEnter(customers);
        QTRY_VERIFY(!w.top());
        CounterWindow::settle();
        QCOMPARE(new_sale::customerName(screen), chosen);
        QCOMPARE(focusedText(), next);
        if (paying)
            QCOMPARE(new_sale::amountField(screen)->selectedText(), new_sale::amountField(screen)->text());
    }

    // The purchase's line sheet works as the sale's: a unit chosen puts the
    // focus in the quantity, Enter adds the line; the payment stage starts
    // in "Amount Paid".
    void purchaseLineAndPaymentByKeyboard()
    {
        TestEnv env;
        CounterShop shop;
        CounterWindow w;
        activate(w.window());
        AddLineSheet* sheet = openAddLine(w, &shop);
        auto* screen = w.page<NewPurchaseScreen>();
        QVERIFY(screen && sheet);
        QCOMPARE(focused(), sheet->quantityField());
        // The quantity starts at 1, selected, so "3" replaces it.
        QCOMPARE(sheet->quantityField()->selectedText(), QString("1"));
        QTest::keyClicks(sheet->quantityField(), "3");
        // Tab goes from quantity straight to cost. Enter in the cost then adds the line and closes
        // the sheet.
        QTest::keyClick(sheet->quantityField(), Qt::Key_Tab);
        QCOMPARE(focused(), sheet->costField());
        QTest::keyClicks(sheet->costField(), "12.5");
        pressEnter(sheet->costField());
        // QTRY_ because the line count and the sheet's closing settle after Enter.
        QTRY_COMPARE(screen->model().lines().size(), 1);
        QTRY_VERIFY(!w.top());

        // At the purchase's payment stage focus and selection land in the pay field, as in the
        // sale.
        screen->findChild<QPushButton*>("proceedToPayment")->click();
        CounterWindow::settle();
        QCOMPARE(focused(), screen->payField());
        QCOMPARE(screen->payField()->selectedText(), screen->payField()->text());
    }

    // A unit chosen by Enter on its chip puts the focus in the quantity,
    // though the chip pressed is gone with the chips made anew.
    void unitChosenByKeyFocusesTheQuantity_data()
    {
        // place picks the sheet. quantity is the object name its quantity field has.
        QTest::addColumn<QString>("place");
        QTest::addColumn<QString>("quantity");
        QTest::newRow("purchase line") << "purchase line"
                                       << "lineQuantity";
        QTest::newRow("sale item") << "sale item"
                                   << "itemQty";
    }
    void unitChosenByKeyFocusesTheQuantity()
    {
        QFETCH(QString, place);
        QFETCH(QString, quantity);
        TestEnv env;
        CounterShop shop;
        CounterWindow w;
        activate(w.window());
        QWidget* sheet = nullptr;
        if (place == "purchase line") {
            // A null shop leaves the unit unchosen, so the chip pressed below is what chooses it.
            // The product is chosen directly here.
            AddLineSheet* line = openAddLine(w, nullptr);
            QVERIFY(line);
            line->chooseProduct(ShopFixture::row("products", shop.rice));
            sheet = line;
        } else {
            w.push("/sales/new");
            new_sale::addItemButton(w.page<NewSaleScreen>())->click();
            CounterWindow::settle();
            sheet = add_item::sheet(w);
            QVERIFY(sheet);
            // Only the batch is chosen on the sale side, so the unit chips show and no unit is
            // chosen yet.
            QVERIFY(add_item::chooseBatch(sheet, shop.batchA));
        }
        CounterWindow::settle();
        // It looks for the chip whose unitId property is the box unit and that is visible in the
        // sheet, so hidden chips are skipped. The last match is the one kept.
        Chip* box = nullptr;
        for (Chip* chip : sheet->findChildren<Chip*>())
            if (chip->property("unitId").toString() == shop.box && chip->isVisibleTo(sheet))
                box = chip;
        QVERIFY(box);
        box->setFocus();
        // The chips are made anew when a unit is chosen, so focus cannot stay on the pressed chip.
        // It has to end in the quantity field named in the row.
        QTest::keyClick(box, Qt::Key_Return);
        CounterWindow::settle();
        QVERIFY(focused());
        QCOMPARE(focused()->objectName(), quantity);
    }

    // After a payment recorded from the customer's detail, the rebuilt
    // detail keeps the focus, so Esc still closes it.
    void customerDetailKeepsTheFocusAfterAPayment()
    {
        TestEnv env;
        CounterShop shop;
        // One box at 30 sold to the customer on credit gives a balance of 30, so the detail offers
        // a payment to record.
        shop.sell({shop.fx.saleLine(shop.batchA, shop.box, 1, 30)}, shop.kofi); // Kofi owes 30
        CounterWindow w;
        activate(w.window());
        openCustomerDetail(w.router().currentPage(), ShopFixture::row("customers", shop.kofi), {});
        CounterWindow::settle();
        // The detail overlay is kept so the test can check it is on top again once the payment
        // form closes.
        Overlay* detail = w.top();
        auto* record = detail->findChild<QPushButton*>("RecordPaymentButton");
        record->setFocus();
        QTest::keyClick(record, Qt::Key_Space);
        CounterWindow::settle();
        QVERIFY(w.top() != detail);
        auto* amount = w.top()->findChild<AmountField*>("AmountField");
        QCOMPARE(focused(), amount);
        // The amount starts as the balance, all selected. The "5" typed replaces it, giving one
        // payment of 5.
        QCOMPARE(amount->selectedText(), amount->text()); // the balance, typed over
        QTest::keyClicks(amount, "5");
        pressEnter(amount);
        QTRY_COMPARE(w.top(), detail);
        QTRY_COMPARE(count("SELECT COUNT(*) FROM customer_payments WHERE amount=5"), 1);
        CounterWindow::settle();
        // Focus must be inside the detail, or on the detail itself, or the Esc below would not
        // reach it.
        QVERIFY(focused() && (detail->isAncestorOf(focused()) || focused() == detail));
        QTest::keyClick(focused(), Qt::Key_Escape);
        QTRY_VERIFY(!w.top());
    }

    // A focused button, and a tile, press on Enter as on Space; a detail
    // sheet opens on its main action. `action`: the button a page's test
    // focuses, or what a detail sheet focuses first (opened from the list's
    // first tile by `tileKey`).
    void keysPressTheMainAction_data()
    {
        // tileKey 0 means the action is a page button focused directly. Otherwise it is the key
        // that opens the list's tile, and action is what the detail sheet must focus first.
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("tileKey"); // 0: no tile
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("opens");
        // Keys are held in int columns and cast back to Qt::Key when sent. The rows mix Enter and
        // Space for both the tile and the action.
        const int enter = Qt::Key_Return;
        const int space = Qt::Key_Space;
        QTest::newRow("customers") << "/customers" << 0 << "Add Customer" << enter << "CustomerForm";
        QTest::newRow("customer detail") << "/customers" << space << "Record Payment" << enter << "CustomerPaymentForm";
        QTest::newRow("customer detail, Space")
            << "/customers" << enter << "Record Payment" << space << "CustomerPaymentForm";
        QTest::newRow("suppliers") << "/suppliers" << 0 << "Add Supplier" << enter << "SupplierForm";
        QTest::newRow("supplier detail") << "/suppliers" << enter << "Record Payment" << enter << "SupplierPaymentForm";
        QTest::newRow("supplier detail, Space")
            << "/suppliers" << space << "Record Payment" << space << "SupplierPaymentForm";
        QTest::newRow("products") << "/products" << 0 << "Add Product" << enter << "ProductForm";
        QTest::newRow("sales") << "/sales" << 0 << "New Sale" << enter << "NewSaleScreen";
        QTest::newRow("sale detail") << "/sales" << enter << "Edit Sale" << enter << "NewSaleScreen";
        QTest::newRow("purchases") << "/purchases" << 0 << "New Purchase" << enter << "NewPurchaseScreen";
        QTest::newRow("purchase detail") << "/purchases" << space << "Edit Purchase" << enter << "NewPurchaseScreen";
        QTest::newRow("new sale") << "/sales/new" << 0 << "Add Item" << enter << "AddItemSheet";
    }
    void keysPressTheMainAction()
    {
        QFETCH(QString, path);
        QFETCH(int, tileKey);
        QFETCH(QString, action);
        QFETCH(int, key);
        QFETCH(QString, opens);
        TestEnv env;
        CounterShop shop;
        // A customer owing 30 and a purchase with a 40 line from the added supplier give the
        // customer and supplier lists tiles whose details have "Record Payment".
        shop.sell({shop.fx.saleLine(shop.batchA, shop.box, 1, 30)}, shop.ama); // Ama owes 30
        const QString supplier = shop.fx.addSupplier("Mensah Traders");
        const QString purchase = fixture::addPurchase({.supplier = supplier, .total = 40});
        fixture::addPurchaseLine({.purchase = purchase,
                                  .batch = shop.batchA,
                                  .product = shop.rice,
                                  .unit = shop.box,
                                  .cost = 40}); // we owe 40
        CounterWindow w;
        activate(w.window());
        w.push(path);
        QWidget* page = w.router().currentPage();
        if (tileKey) {
            auto* list = page->findChild<RecordListView*>();
            QVERIFY(list);
            QTRY_VERIFY(list->count() > 0);
            list->setFocus();
            // Our supplier's tile (the walk-in supplier may be listed too).
            const QModelIndex ours = list->indexOfId(supplier);
            list->setCurrentIndex(ours.isValid() ? ours : list->visibleIndex(0));
            QTest::keyClick(list, Qt::Key(tileKey));
            QTRY_VERIFY(w.top());
            // The sheet rests on its main action once its content is in.
            QTRY_COMPARE(focusedText(), action);
        } else {
            QAbstractButton* button = testing::findButton(page, action);
            QVERIFY(button);
            button->setFocus();
        }
        // The key goes to whatever is focused: the page button, or the action the detail sheet
        // chose.
        QTest::keyClick(focused(), Qt::Key(key));
        CounterWindow::settle();
        // shownOnTop gives a sheet content's object name or the page's bare class, so one column
        // covers forms, sheets and whole screens.
        QTRY_COMPARE(shownOnTop(w), opens);
    }

    // Tab walks each sheet and the cart from top to bottom as they read,
    // controls made after the others (unit chips, cart cards) included.
    void tabFollowsThePage_data()
    {
        // order is the names tabWalk must record from the start widget. "Chip" entries are the
        // unnamed unit chips. from is used only by the cart row, as the label of its start button.
        QTest::addColumn<QString>("place");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QStringList>("order");
        QTest::newRow("purchase line") << "purchase line"
                                       << "search" << QStringList{"productChoices", "Chip",     "Chip",
                                                                  "lineQuantity",   "lineCost", "addToPurchase"};
        QTest::newRow("sale item") << "sale item"
                                   << "batchSearch"
                                   << QStringList{"batchList", "Chip", "Chip", "itemQty", "itemPrice", "addToCart"};
        QTest::newRow("cart") << "cart"
                              << "Select"
                              << QStringList{"removeLine", "cartQty", "cartPrice", "addItem", "proceedToPayment"};
    }
    void tabFollowsThePage()
    {
        QFETCH(QString, place);
        QFETCH(QString, from);
        QFETCH(QStringList, order);
        TestEnv env;
        CounterShop shop;
        CounterWindow w;
        activate(w.window());
        QWidget* start = nullptr;
        if (place == "purchase line") {
            AddLineSheet* sheet = openAddLine(w, &shop);
            QVERIFY(sheet);
            // The purchase line starts from its search field, found by type.
            start = sheet->findChild<SearchField*>();
        } else if (place == "sale item") {
            QWidget* sheet = openAddItem(w, shop);
            QVERIFY(sheet);
            start = field<QWidget>(sheet, "batchSearch");
        } else {
            QWidget* sheet = openAddItem(w, shop);
            QVERIFY(sheet);
            // Enter adds one line and closes the sheet. The cart's card controls then sit between
            // "Select" and "addItem".
            pressEnter(add_item::qtyField(sheet));
            QTRY_VERIFY(!w.top());
            start = testing::findButton(new_sale::customerBar(w.page<NewSaleScreen>()), from);
        }
        QVERIFY(start);
        start->setFocus();
        // One Tab per expected name, so a control missing from or added to the chain changes the
        // list.
        QCOMPARE(tabWalk(int(order.size())), order);
        // Shift+Tab walks it back.
        QStringList back;
        // From the last control, size-1 Backtabs walk back to the first. With 6 names, 5 steps
        // visit entries 4 down to 0, and prepending gives entries 0 to 4 in order.
        for (qsizetype i = 0; i + 1 < order.size(); ++i) {
            QTest::keyClick(focused(), Qt::Key_Backtab);
            back.prepend(focused()->objectName().isEmpty() ? qobject_cast<QAbstractButton*>(focused())->text()
                                                           : focused()->objectName());
        }
        QCOMPARE(back, order.mid(0, order.size() - 1));
    }

    // An edited sale opens at its payment with the focus in the amount paid,
    // all of it selected: what is typed replaces it.
    void editedSaleStartsInTheAmountPaid()
    {
        TestEnv env;
        CounterShop shop;
        // The edit route opens this sale at its payment stage.
        const QString sale = shop.sell({shop.fx.saleLine(shop.batchA, shop.box, 1, 30)}, shop.kofi, 10);
        CounterWindow w;
        activate(w.window());
        w.push("/sales/edit/" + sale);
        NewSaleScreen* screen = w.page<NewSaleScreen>();
        QVERIFY(screen);
        // The amount is fully selected, so typing "25" leaves exactly "25", not the old value with
        // 25 added.
        QTRY_COMPARE(focused(), new_sale::amountField(screen));
        QCOMPARE(new_sale::amountField(screen)->selectedText(), new_sale::amountField(screen)->text());
        QTest::keyClicks(new_sale::amountField(screen), "25");
        QCOMPARE(new_sale::amountField(screen)->text(), QString("25"));
    }

    // Enter in a picker's search chooses the one match left; with several it
    // chooses nothing.
    void pickerSearchChoosesTheOneMatch_data()
    {
        // search is typed into the picker's search box. chosen says whether Enter must then pick.
        // The "two" rows match more than one entry.
        QTest::addColumn<QString>("picker");
        QTest::addColumn<QString>("search");
        QTest::addColumn<bool>("chosen");
        QTest::newRow("supplier, one") << "supplier"
                                       << "mens" << true;
        QTest::newRow("supplier, two") << "supplier"
                                       << "a" << false;
        QTest::newRow("purchase product, one") << "product"
                                               << "oil" << true;
        QTest::newRow("sale batch, one") << "batch"
                                         << "B0000003" << true;
        QTest::newRow("sale batch, two") << "batch"
                                         << "rice" << false;
    }
    void pickerSearchChoosesTheOneMatch()
    {
        QFETCH(QString, picker);
        QFETCH(QString, search);
        QFETCH(bool, chosen);
        TestEnv env;
        CounterShop shop;
        // Two suppliers are added so a short search can match both while a longer one matches one.
        shop.fx.addSupplier("Mensah Traders");
        shop.fx.addSupplier("Bangura Wholesale");
        CounterWindow w;
        activate(w.window());
        // Each branch sets wasChosen to the visible sign of a choice: the supplier chip's text,
        // visible unit chips, or any visible chip on the sale side.
        std::function<bool()> wasChosen;
        QLineEdit* box = nullptr;
        if (picker == "supplier") {
            w.push("/purchases/new");
            auto* screen = w.page<NewPurchaseScreen>();
            QVERIFY(screen);
            screen->supplierChip()->click();
            CounterWindow::settle();
            QVERIFY(w.topContent<SupplierPicker>());
            box = w.topContent<SupplierPicker>()->findChild<SearchField*>();
            wasChosen = [screen] { return screen->supplierChipText().contains("Mensah Traders"); };
        } else if (picker == "product") {
            AddLineSheet* sheet = openAddLine(w, nullptr);
            QVERIFY(sheet);
            box = sheet->findChild<SearchField*>();
            wasChosen = [sheet] { return sheet->findChild<QWidget*>("unitChips")->isVisibleTo(sheet); };
        } else {
            w.push("/sales/new");
            new_sale::addItemButton(w.page<NewSaleScreen>())->click();
            CounterWindow::settle();
            QWidget* sheet = add_item::sheet(w);
            QVERIFY(sheet);
            box = field<QLineEdit>(sheet, "batchSearch");
            // A chosen batch offers its units.
            wasChosen = [sheet] {
                const QList<Chip*> chips = sheet->findChildren<Chip*>();
                return std::any_of(chips.begin(), chips.end(), [sheet](Chip* c) { return c->isVisibleTo(sheet); });
            };
        }
        QVERIFY(box);
        type(box, search);
        // Typing alone must not choose. Only the Enter below may.
        QVERIFY(!wasChosen());
        pressEnter(box);
        QCOMPARE(wasChosen(), chosen);
        // Whatever Enter chose, no sale was written.
        QCOMPARE(count("SELECT COUNT(*) FROM sales"), 0); // Enter chose; it added nothing
    }

    // Enter in the page range of a print prints that range.
    void printRangeTakesEnter()
    {
        TestEnv env;
        CounterWindow w;
        activate(w.window());
        // The range is asked for a 5-page print. The task resolves once the dialog is answered.
        auto task = reports::askPrintRange(w.router().currentPage(), 5);
        CounterWindow::settle();
        QCOMPARE(testing::dialogLayoutFault(w.top()), QString());
        auto* from = w.top()->findChild<QLineEdit*>("PrintFrom");
        QCOMPARE(focused(), from);
        QTest::keyClicks(from, "2");
        pressEnter(from);
        // From is typed as 2 and To is left as it starts. The result must be pages 2 to 5.
        const std::optional<reports::PageRange> range = waitTask(std::move(task));
        QVERIFY(range);
        QCOMPARE(range->from, 2);
        QCOMPARE(range->to, 5);
    }

    // Enter in a field of a filled form does what its button does.
    void enterSubmits_data()
    {
        QTest::addColumn<QString>("form");
        // Each name picks one branch of enterSubmits below.
        for (const char* form : {"product", "customer", "customer payment", "payment", "stock adjustment", "supplier",
                                 "supplier payment", "quick supplier"})
            QTest::newRow(form) << form;
    }
    void enterSubmits()
    {
        QFETCH(QString, form);
        TestEnv env;
        CounterShop shop;
        CounterWindow w;
        activate(w.window());
        // The current page is the parent each form opens over.
        QWidget* anchor = w.router().currentPage();
        // The id is copied so the saved lambdas capture it by value.
        const QString kofi = shop.kofi;
        std::function<bool()> saved;
        QWidget* content = nullptr;
        // last is the field Enter is pressed in. It is set inside the typing calls and is not
        // always the last field typed; the supplier payment types its amount after it.
        QLineEdit* last = nullptr;
        if (form == "product") {
            content = openProductForm(anchor, "b1", std::nullopt, {});
            type(field<QLineEdit>(content, "productName"), "Beans");
            type(last = field<QLineEdit>(content, "baseUnitName"), "cup");
            saved = [] { return count("SELECT COUNT(*) FROM products WHERE name='Beans'") == 1; };
        } else if (form == "customer") {
            openCustomerForm(anchor, "b1");
            content = w.top()->findChild<QWidget*>("CustomerForm");
            type(last = field<QLineEdit>(content, "NameField"), "Esi Mensah");
            saved = [] { return count("SELECT COUNT(*) FROM customers WHERE name='Esi Mensah'") == 1; };
        } else if (form == "customer payment") {
            openCustomerPaymentForm(anchor, ShopFixture::row("customers", kofi), {});
            content = w.top()->findChild<QWidget*>("CustomerPaymentForm");
            type(last = field<QLineEdit>(content, "AmountField"), "5");
            saved = [kofi] { return count("SELECT COUNT(*) FROM customer_payments WHERE customer_id=?", {kofi}) == 1; };
        } else if (form == "payment") {
            shop.sell({shop.fx.saleLine(shop.batchA, shop.box, 1, 30)}, kofi); // Kofi owes 30
            openPaymentForm(anchor, payments::PartyKind::customer, ShopFixture::row("customers", kofi), "b1",
                            std::nullopt, 100, {});
            content = w.top()->findChild<QWidget*>("PaymentForm");
            type(last = field<QLineEdit>(content, "AmountField"), "7");
            saved = [kofi] { return count("SELECT COUNT(*) FROM customer_payments WHERE customer_id=?", {kofi}) == 1; };
        } else if (form == "stock adjustment") {
            Row batch;
            // The window is searched for batch A. If no row matches, batch stays an empty Row.
            for (const Row& row : stock::loadBatchWindow("b1", QString(), std::nullopt)) {
                if (row.text("id") == shop.batchA)
                    batch = row;
            }
            openAdjustSheet(anchor, batch, "b1", {});
            content = w.top()->findChild<QWidget*>("AdjustSheet");
            type(field<QLineEdit>(content, "QuantityField"), "4");
            type(last = field<QLineEdit>(content, "ReasonField"), "Damaged");
            const QString batchId = shop.batchA;
            // The check compares to 96 within 0.001 rather than with ==, because stock is a
            // fractional value.
            saved = [batchId] { return qAbs(ShopFixture::batchStock(batchId) - 96) < 0.001; };
        } else if (form == "supplier") {
            openSupplierForm(anchor, "b1", std::nullopt, {});
            content = w.top()->findChild<QWidget*>("SupplierForm");
            type(last = field<QLineEdit>(content, "SupplierNameField"), "Mensah Traders");
            saved = [] { return count("SELECT COUNT(*) FROM suppliers WHERE name='Mensah Traders'") == 1; };
        } else if (form == "supplier payment") {
            const QString supplier = shop.fx.addSupplier("Mensah Traders");
            // The screen behind closes the sheet once the payment is recorded.
            openSupplierPaymentForm(anchor, ShopFixture::row("suppliers", supplier), [&w] { w.top()->done(true); });
            content = w.top()->findChild<QWidget*>("SupplierPaymentForm");
            type(last = field<QLineEdit>(content, "PaymentNotes"), "cash at the gate");
            type(field<QLineEdit>(content, "PaymentAmount"), "12");
            saved = [supplier] {
                return count("SELECT COUNT(*) FROM supplier_payments WHERE supplier_id=?", {supplier}) == 1;
            };
        } else if (form == "quick supplier") {
            openSupplierQuickAdd(anchor, "b1", {});
            content = w.topContent<QuickAddSupplier>();
            type(field<QLineEdit>(content, "supplierNameField"), "Bangura & Sons");
            type(last = field<QLineEdit>(content, "supplierPhoneField"), "076 555 111");
            saved = [] { return count("SELECT COUNT(*) FROM suppliers WHERE name='Bangura & Sons'") == 1; };
        }
        QVERIFY(content && last);
        QVERIFY(!saved());
        // A QPointer, because the error box may be destroyed with the sheet. Its text, if any,
        // explains a failed save.
        QPointer<FormErrorBox> error = content->findChild<FormErrorBox*>();
        pressEnter(last);
        QTRY_VERIFY2(saved(), qPrintable(error ? error->error() : QString()));
        // Enter must close the sheet, as a click on the form's button does.
        QTRY_VERIFY(!w.top()); // the sheet closed as after a click on its button
    }

    // Enter leaves a form that does not pass its checks open with nothing
    // written, and gives a multi-line field its new line.
    void enterNeverSubmitsPastTheChecksOrInANoteField()
    {
        TestEnv env;
        CounterShop shop;
        CounterWindow w;
        activate(w.window());
        ProductForm* form = openProductForm(w.router().currentPage(), "b1", std::nullopt, {});
        type(field<QLineEdit>(form, "productName"), "Beans");
        // Without a base unit the checks fail: the form stays open and nothing is written.
        pressEnter(field<QLineEdit>(form, "productName")); // no base unit yet
        QVERIFY(w.top());
        type(field<QLineEdit>(form, "baseUnitName"), "cup");
        // Enter in a multi-line field must insert a newline, giving "dry\n", and neither submit
        // nor close the form.
        auto* description = field<QPlainTextEdit>(form, "productDescription");
        description->setFocus();
        QTest::keyClicks(description, "dry");
        pressEnter(description);
        QCOMPARE(description->toPlainText(), QString("dry\n"));
        QVERIFY(w.top());
        QCOMPARE(count("SELECT COUNT(*) FROM products WHERE name='Beans'"), 0);
    }

    // In an added unit row Tab goes name, factor, price, then the remove
    // button, as they are laid out.
    void unitRowTabsInVisualOrder()
    {
        TestEnv env;
        CounterShop shop;
        CounterWindow w;
        activate(w.window());
        ProductForm* form = openProductForm(w.router().currentPage(), "b1", std::nullopt, {});
        // Adding a unit row puts focus in its name. The three Tabs then must go factor, price,
        // remove.
        field<QPushButton>(form, "addDraft")->click();
        CounterWindow::settle();
        QCOMPARE(focused(), field<QWidget>(form, "draftName"));
        QStringList order;
        for (int i = 0; i < 3; ++i) {
            QTest::keyClick(focused(), Qt::Key_Tab);
            order << focused()->objectName();
        }
        QCOMPARE(order, (QStringList{"draftFactor", "draftPrice", "removeDraft"}));
    }
};

// QTEST_MAIN creates the application object and runs every private slot in declaration order.
QTEST_MAIN(TestKeyboard)
#include "tst_keyboard.moc"
