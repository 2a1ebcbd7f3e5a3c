// A form that refuses what was typed says why, under the field, and keeps
// what was typed; nothing is written. And what a single-line field is given
// by a paste stays on one line.

#include "screens/customers/customer_form.h"
#include "screens/products/product_form.h"
#include "screens/sales/sale_detail_sheet.h"
#include "screens/sales/sales_screen.h"
#include "screens/suppliers/supplier_form.h"
#include "support/counter_fixture.h"
#include "support/counter_window.h"
#include "support/list_helpers.h"
#include "support/sales_views.h"
#include "support/test_env.h"
#include "support/ui_helpers.h"
#include "widgets/dialogs.h"
#include "widgets/form.h"
#include "widgets/theme/app_theme.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace twl;
using twl::testing::CounterWindow;

namespace {

// Focus and selectAll come first, so the keys replace whatever the field held instead of appending
// to it.
void type(QLineEdit* field, const QString& text)
{
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, text);
}

// Runs a count query with no bound values.
qint64 count(const QString& sql)
{
    return ShopFixture::count(sql, {});
}

} // namespace

class TestFormRefusals : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { AppTheme::apply(*qApp); }

    // form, the field typed into (with `typed`) and the field that says
    // why, the refusal, and the table that stays as it was.
    void refusalSaysWhyUnderItsField_data()
    {
        QTest::addColumn<QString>("form");
        QTest::addColumn<QString>("typedField");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("refusedField");
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<QString>("table");
        const QString email = "Enter an e-mail address such as name@example.com";
        // The product rows type only into the other field, leaving the refused one empty. The
        // supplier row types spaces, which are refused like an empty name.
        QTest::newRow("product without a name") << "product"
                                                << "baseUnitName"
                                                << "cup"
                                                << "productName"
                                                << "Enter the product's name"
                                                << "products";
        QTest::newRow("product without a base unit") << "product"
                                                     << "productName"
                                                     << "Beans"
                                                     << "baseUnitName"
                                                     << "Enter the base unit's name (e.g. piece)"
                                                     << "products";
        QTest::newRow("supplier named with blanks") << "supplier"
                                                    << "SupplierNameField"
                                                    << "   "
                                                    << "SupplierNameField"
                                                    << "Name is required"
                                                    << "suppliers";
        QTest::newRow("supplier e-mail") << "supplier"
                                         << "EmailField"
                                         << "notanemail"
                                         << "EmailField" << email << "suppliers";
        QTest::newRow("customer e-mail") << "customer"
                                         << "EmailField"
                                         << "owner"
                                         << "EmailField" << email << "customers";
    }
    void refusalSaysWhyUnderItsField()
    {
        QFETCH(QString, form);
        QFETCH(QString, typedField);
        QFETCH(QString, typed);
        QFETCH(QString, refusedField);
        QFETCH(QString, refusal);
        QFETCH(QString, table);
        TestEnv env;
        CounterShop shop;
        CounterWindow w;
        QWidget* anchor = w.router().currentPage();
        const qint64 before = count("SELECT COUNT(*) FROM " + table);
        QWidget* content = nullptr;
        // The product form is opened as its content widget. The supplier and customer forms are
        // found in the top sheet, and a valid name is typed first, so only the field under test is
        // at fault.
        if (form == "product") {
            content = openProductForm(anchor, "b1", std::nullopt, {});
        } else if (form == "supplier") {
            openSupplierForm(anchor, "b1", std::nullopt, {});
            content = w.top()->findChild<QWidget*>("SupplierForm");
            type(content->findChild<QLineEdit*>("SupplierNameField"), "Mensah Traders");
        } else {
            openCustomerForm(anchor, "b1");
            content = w.top()->findChild<QWidget*>("CustomerForm");
            type(content->findChild<QLineEdit*>("NameField"), "Esi Mensah");
        }
        QVERIFY(content);
        CounterWindow::settle();
        auto* field = content->findChild<QLineEdit*>(typedField);
        auto* refused = content->findChild<QLineEdit*>(refusedField);
        QVERIFY(field && refused);
        type(field, typed);
        // Return submits the form from the typed field.
        QTest::keyClick(field, Qt::Key_Return);
        CounterWindow::settle();

        QVERIFY(w.top()); // still open
        QCOMPARE(fieldError(refused), refusal);
        QCOMPARE(refused->property("invalid").toBool(), true);
        // Focus moves to the refused field, even when it is not the one typed into.
        QCOMPARE(QApplication::focusWidget(), refused);
        // The line stands under its field, inside the sheet.
        auto* line = refused->parentWidget()->findChild<QLabel*>("FieldError");
        QVERIFY(line && line->isVisible());
        // The error label's top lies below the field's top, both mapped into the form content.
        QVERIFY(line->mapTo(content, QPoint(0, 0)).y() > refused->mapTo(content, QPoint(0, 0)).y());
        QVERIFY(testing::wholeInSheet(qobject_cast<Sheet*>(w.top()), line));
        QCOMPARE(count("SELECT COUNT(*) FROM " + table), before);
        QCOMPARE(field->text(), typed); // what was typed is kept

        // Typing in the field takes the refusal away.
        QTest::keyClicks(refused, "x");
        QCOMPARE(fieldError(refused), QString());
        QCOMPARE(refused->property("invalid").toBool(), false);
    }

    // "Void Sale" waits for a reason; blanks, or Enter without one, are
    // answered under the field and nothing is voided.
    void voidWithoutAReasonSaysWhy()
    {
        TestEnv env;
        CounterShop shop;
        // One sale is recorded, so the sales list has a tile to open.
        shop.sell({shop.fx.saleLine(shop.batchA, shop.box, 1, 30)}, shop.kofi);
        CounterWindow w;
        w.push("/sales");
        auto* screen = w.page<SalesScreen>();
        testing::settleList();
        QVERIFY(testing::clickTile(testing::sales_views::list(screen), testing::sales_views::list(screen)->visibleIndex(0)));
        CounterWindow::settle();
        auto* detail = w.topContent<SaleDetailSheet>();
        QVERIFY(detail);
        testing::sales_views::voidButton(detail)->click();
        CounterWindow::settle();
        auto* dialog = qobject_cast<DialogPanel*>(w.top());
        QVERIFY(dialog);
        auto* reason = dialog->findChild<QLineEdit*>("voidReason");
        // Return with an empty reason leaves the dialog on top and shows the message under the
        // field.
        QTest::keyClick(reason, Qt::Key_Return);
        CounterWindow::settle();
        QCOMPARE(w.top(), dialog);
        QCOMPARE(fieldError(reason), QString("A reason is required to void a sale."));
        QCOMPARE(testing::dialogLayoutFault(dialog), QString());
        // Spaces alone count as no reason: the message stays and "Void Sale" stays disabled.
        QTest::keyClicks(reason, "  ");
        CounterWindow::settle();
        QCOMPARE(fieldError(reason), QString("A reason is required to void a sale."));
        QVERIFY(!dialog->button("Void Sale")->isEnabled());
        QTest::keyClicks(reason, "Wrong item");
        CounterWindow::settle();
        QCOMPARE(fieldError(reason), QString());
        QTest::keyClick(reason, Qt::Key_Return);
        // A void sets is_deleted=1 on the sale, not removing the row; QTRY waits for it to be
        // written.
        QTRY_COMPARE(count("SELECT COUNT(*) FROM sales WHERE is_deleted=1"), 1);
    }

    // A pasted or typed line break in a single-line field becomes a space;
    // a name saved from it holds none.
    void pastedLinesBecomeOne()
    {
        TestEnv env;
        CounterShop shop;
        CounterWindow w;
        openCustomerForm(w.router().currentPage(), "b1");
        QWidget* content = w.top()->findChild<QWidget*>("CustomerForm");
        auto* name = content->findChild<QLineEdit*>("NameField");
        name->setFocus();
        // Both "\r\n" and "\n" become a single space, so "Esi\r\nMensah\nTraders" becomes "Esi
        // Mensah Traders".
        QGuiApplication::clipboard()->setText("Esi\r\nMensah\nTraders");
        name->paste();
        QCOMPARE(name->text(), QString("Esi Mensah Traders"));
        // After the paste the cursor sits at the end of the joined text.
        QCOMPARE(name->cursorPosition(), name->text().size());
        QTest::keyClick(name, Qt::Key_Return);
        // Return saves the customer, and exactly one row holds the name with spaces in place of
        // the breaks.
        QTRY_COMPARE(count("SELECT COUNT(*) FROM customers WHERE name='Esi Mensah Traders'"), 1);
    }
};

QTEST_MAIN(TestFormRefusals)
#include "tst_form_refusals.moc"
