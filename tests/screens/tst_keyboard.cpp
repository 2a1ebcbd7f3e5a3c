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
#include "screens/sales/add_item_sheet.h"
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
#include "support/test_env.h"
#include "support/ui_helpers.h"
#include "widgets/amount_field.h"
#include "widgets/dialogs.h"
#include "widgets/form.h"
#include "widgets/sheet.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

using namespace twl;
using twl::testing::CounterWindow;

namespace {

void activate(QWidget& window)
{
    window.activateWindow();
    if (!QTest::qWaitForWindowActive(&window))
        qWarning("window not active");
}

QWidget* focused()
{
    return QApplication::focusWidget();
}

// Types into the field as a user does (the focus goes there first).
void type(QLineEdit* field, const QString& text)
{
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, text);
}

void pressEnter(QWidget* widget)
{
    QTest::keyClick(widget, Qt::Key_Return);
    CounterWindow::settle();
}

template <typename Field>
Field* field(const QWidget* root, const char* name)
{
    auto* found = root->findChild<Field*>(QString::fromLatin1(name));
    if (!found)
        qWarning("no field %s", name);
    return found;
}

qint64 count(const QString& sql, const QVariantList& args = {})
{
    return ShopFixture::count(sql, args);
}

// The add-item sheet of a new sale with batch A chosen, by the box.
AddItemSheet* openAddItem(CounterWindow& w, const CounterShop& shop)
{
    w.push("/sales/new");
    NewSaleScreen* screen = w.page<NewSaleScreen>();
    screen->addItemButton()->click();
    CounterWindow::settle();
    auto* sheet = w.topContent<AddItemSheet>();
    if (!sheet)
        return nullptr;
    sheet->chooseBatch(shop.batchA);
    sheet->chooseUnit(shop.box);
    CounterWindow::settle();
    return sheet;
}

} // namespace

class TestKeyboard : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { AppTheme::apply(*qApp); }

    void signInPagesStartInTheirFirstField()
    {
        TestEnv env;
        installAppRoutes();
        TwlApp window;
        window.followRouter();
        window.show();
        activate(window);
        routerProvider().router().go("/login");
        QTRY_VERIFY(qobject_cast<LoginScreen*>(routerProvider().router().currentPage()));
        auto* login = qobject_cast<LoginScreen*>(routerProvider().router().currentPage());
        QTRY_COMPARE(focused(), login->usernameField()->edit());

        // Signed in on a computer not set up yet: the setup page.
        signInForTest("b1");
        QTRY_VERIFY(qobject_cast<SetupScreen*>(routerProvider().router().currentPage()));
        auto* setup = qobject_cast<SetupScreen*>(routerProvider().router().currentPage());
        QTRY_COMPARE(focused(), setup->emailField()->edit());
        signOutForTest();
        resetRouterProvider();
    }

    void saleFocusesWhatIsTypedNext()
    {
        TestEnv env;
        CounterShop shop;
        CounterWindow w;
        activate(w.window());
        AddItemSheet* sheet = openAddItem(w, shop);
        QVERIFY(sheet);
        // A unit chosen: the quantity, all of it selected for typing over.
        QCOMPARE(focused(), sheet->qtyField());
        QCOMPARE(sheet->qtyField()->selectedText(), QString("1"));
        QTest::keyClicks(sheet->qtyField(), "2");
        pressEnter(sheet->qtyField());
        NewSaleScreen* screen = w.page<NewSaleScreen>();
        QCOMPARE(screen->cartCards().size(), 1);

        // The payment stage: the amount paid.
        screen->proceedButton()->click();
        CounterWindow::settle();
        QCOMPARE(focused(), screen->amountField());
        QCOMPARE(screen->amountField()->selectedText(), screen->amountField()->text());

        // "Back to Cart" by keyboard: the focus is back on the way to the
        // payment, not on a line's remove button.
        screen->backToCartButton()->setFocus();
        QTest::keyClick(screen->backToCartButton(), Qt::Key_Space);
        CounterWindow::settle();
        QCOMPARE(focused(), screen->proceedButton());
    }

    // A new sale or purchase starts on "Add Item", not on the back arrow.
    void newDocumentStartsOnAddItem_data()
    {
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
        QTRY_VERIFY(focused());
        QCOMPARE(focused()->objectName(), QString("addItem"));
        QVERIFY(w.router().currentPage()->isAncestorOf(focused()));
    }

    // Enter in the amount paid completes the sale; "Sale Recorded!" opens
    // whole with "Print Receipt" focused.
    void saleCompletesFromTheAmountPaid()
    {
        TestEnv env;
        CounterShop shop;
        CounterWindow w;
        activate(w.window());
        AddItemSheet* sheet = openAddItem(w, shop);
        QVERIFY(sheet);
        pressEnter(sheet->qtyField());
        NewSaleScreen* screen = w.page<NewSaleScreen>();
        screen->proceedButton()->click();
        CounterWindow::settle();
        QCOMPARE(focused(), screen->amountField());
        // The amount it starts with leaves the walk-in customer owing the
        // whole: Enter asks, and Enter on the question answers No.
        pressEnter(screen->amountField());
        QTRY_VERIFY(w.top() && w.top()->findChild<QLabel*>("DialogTitle"));
        QCOMPARE(w.top()->findChild<QLabel*>("DialogTitle")->text(),
                 QString("Record Le 30.00 owed by a walk-in customer?"));
        pressEnter(focused());
        QTRY_VERIFY(!w.top());
        QCOMPARE(count("SELECT COUNT(*) FROM sales"), 0);
        type(screen->amountField(), "30");
        pressEnter(screen->amountField());
        QTRY_VERIFY(w.top() && w.top()->findChild<QLabel*>("DialogTitle"));
        Overlay* recorded = w.top();
        QCOMPARE(recorded->findChild<QLabel*>("DialogTitle")->text(), QString("Sale Recorded!"));
        QCOMPARE(count("SELECT COUNT(*) FROM sales"), 1);
        QCOMPARE(testing::dialogLayoutFault(recorded), QString());
        auto* print = qobject_cast<QPushButton*>(focused());
        QVERIFY(print);
        QCOMPARE(print->text(), QString("Print Receipt"));
        // It asks for an answer (Esc does not close it): Shift+Tab, Enter.
        QTest::keyClick(focused(), Qt::Key_Backtab);
        QCOMPARE(qobject_cast<QPushButton*>(focused())->text(), QString("No Thanks"));
        pressEnter(focused());
        QTRY_VERIFY(!w.top());
    }

    // A customer added from the counter's picker leaves the focus on
    // "Change", as a customer picked from the list does; a cancelled form
    // leaves it on "Select".
    void counterCustomerKeepsTheFocus_data()
    {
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
        QAbstractButton* select = testing::findButton(screen->customerBar(), "Select");
        select->setFocus();
        QTest::keyClick(select, Qt::Key_Space);
        CounterWindow::settle();
        QAbstractButton* addNew = testing::findButton(w.topContent<CustomerPicker>(), "Add New Customer");
        QVERIFY(addNew);
        addNew->setFocus();
        QTest::keyClick(addNew, Qt::Key_Space);
        CounterWindow::settle();
        auto* nameField = w.top() ? w.top()->findChild<QLineEdit*>("NameField") : nullptr;
        QVERIFY(nameField);
        if (save) {
            type(nameField, name);
            pressEnter(nameField);
        } else {
            QTest::keyClick(focused(), Qt::Key_Escape);
        }
        QTRY_VERIFY(!w.top());
        CounterWindow::settle();
        QCOMPARE(screen->customerBar()->nameText(), name);
        auto* button = qobject_cast<QAbstractButton*>(focused());
        QVERIFY2(button, focused() ? focused()->metaObject()->className() : "no focus");
        QCOMPARE(button->text(), focus);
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
        w.push("/purchases/new");
        auto* screen = w.page<NewPurchaseScreen>();
        QVERIFY(screen);
        QTest::keyClick(focused(), Qt::Key_Space); // "Add Item"
        CounterWindow::settle();
        auto* sheet = w.topContent<AddLineSheet>();
        QVERIFY(sheet);
        sheet->chooseProduct(ShopFixture::row("products", shop.rice));
        CounterWindow::settle();
        sheet->chooseUnit(ShopFixture::row("product_units", shop.box));
        CounterWindow::settle();
        QCOMPARE(focused(), sheet->quantityField());
        QCOMPARE(sheet->quantityField()->selectedText(), QString("1"));
        QTest::keyClicks(sheet->quantityField(), "3");
        QTest::keyClick(sheet->quantityField(), Qt::Key_Tab);
        QCOMPARE(focused(), sheet->costField());
        QTest::keyClicks(sheet->costField(), "12.5");
        pressEnter(sheet->costField());
        QTRY_COMPARE(screen->model().lines().size(), 1);
        QTRY_VERIFY(!w.top());

        screen->findChild<QPushButton*>("proceedToPayment")->click();
        CounterWindow::settle();
        QCOMPARE(focused(), screen->payField());
        QCOMPARE(screen->payField()->selectedText(), screen->payField()->text());
    }

    // After a payment recorded from the customer's detail, the rebuilt
    // detail keeps the focus, so Esc still closes it.
    void customerDetailKeepsTheFocusAfterAPayment()
    {
        TestEnv env;
        CounterShop shop;
        shop.sell({shop.fx.saleLine(shop.batchA, shop.box, 1, 30)}, shop.kofi); // Kofi owes 30
        CounterWindow w;
        activate(w.window());
        openCustomerDetail(w.router().currentPage(), ShopFixture::row("customers", shop.kofi), {});
        CounterWindow::settle();
        Overlay* detail = w.top();
        auto* record = detail->findChild<QPushButton*>("RecordPaymentButton");
        record->setFocus();
        QTest::keyClick(record, Qt::Key_Space);
        CounterWindow::settle();
        QVERIFY(w.top() != detail);
        auto* amount = w.top()->findChild<AmountField*>("AmountField");
        QCOMPARE(focused(), amount);
        QCOMPARE(amount->selectedText(), amount->text()); // the balance, typed over
        QTest::keyClicks(amount, "5");
        pressEnter(amount);
        QTRY_COMPARE(w.top(), detail);
        QTRY_COMPARE(count("SELECT COUNT(*) FROM customer_payments WHERE amount=5"), 1);
        CounterWindow::settle();
        QVERIFY(focused() && (detail->isAncestorOf(focused()) || focused() == detail));
        QTest::keyClick(focused(), Qt::Key_Escape);
        QTRY_VERIFY(!w.top());
    }

    // Enter in the page range of a print prints that range.
    void printRangeTakesEnter()
    {
        TestEnv env;
        CounterWindow w;
        activate(w.window());
        auto task = reports::askPrintRange(w.router().currentPage(), 5);
        CounterWindow::settle();
        QCOMPARE(testing::dialogLayoutFault(w.top()), QString());
        auto* from = w.top()->findChild<QLineEdit*>("PrintFrom");
        QCOMPARE(focused(), from);
        QTest::keyClicks(from, "2");
        pressEnter(from);
        const std::optional<reports::PageRange> range = waitTask(std::move(task));
        QVERIFY(range);
        QCOMPARE(range->from, 2);
        QCOMPARE(range->to, 5);
    }

    // Enter in a field of a filled form does what its button does.
    void enterSubmits_data()
    {
        QTest::addColumn<QString>("form");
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
        QWidget* anchor = w.router().currentPage();
        const QString kofi = shop.kofi;
        std::function<bool()> saved;
        QWidget* content = nullptr;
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
            for (const Row& row : stock::loadBatchWindow("b1", QString(), std::nullopt)) {
                if (row.text("id") == shop.batchA)
                    batch = row;
            }
            openAdjustSheet(anchor, batch, "b1", {});
            content = w.top()->findChild<QWidget*>("AdjustSheet");
            type(field<QLineEdit>(content, "QuantityField"), "4");
            type(last = field<QLineEdit>(content, "ReasonField"), "Damaged");
            const QString batchId = shop.batchA;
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
        QPointer<FormErrorBox> error = content->findChild<FormErrorBox*>();
        pressEnter(last);
        QTRY_VERIFY2(saved(), qPrintable(error ? error->error() : QString()));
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
        pressEnter(field<QLineEdit>(form, "productName")); // no base unit yet
        QVERIFY(w.top());
        type(field<QLineEdit>(form, "baseUnitName"), "cup");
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

QTEST_MAIN(TestKeyboard)
#include "tst_keyboard.moc"
