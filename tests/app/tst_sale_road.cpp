// The road of one sale through the real screens: stock bought, a sale rung up
// in two unit sizes for a customer and paid in part, its receipt printed, the
// history and detail with its figures, the payment edited, and the sale voided
// with its stock back.

#include "core/platform/print_service.h"
#include "core/repositories/purchase_repository.h"
#include "widgets/theme/app_theme.h"
#include "screens/dashboard/business_home_screen.h"
#include "support/add_item_views.h"
#include "screens/sales/customer_picker.h"
#include "screens/sales/new_sale_screen.h"
#include "screens/sales/sale_detail_sheet.h"
#include "screens/sales/sales_screen.h"
#include "support/counter_window.h"
#include "support/new_sale_views.h"
#include "support/pdf_probe.h"
#include "support/list_helpers.h"
#include "support/sales_views.h"
#include "support/shop_fixture.h"
#include "support/test_env.h"
#include "support/ui_helpers.h"
#include "widgets/amount_field.h"
#include "widgets/dialogs.h"
#include "widgets/form.h"
#include "widgets/method_chooser.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace twl;
namespace add_item = twl::testing::add_item;
using twl::testing::CounterWindow;
namespace sales_views = twl::testing::sales_views;
namespace new_sale = twl::testing::new_sale;
using twl::testing::findButton;

namespace {

// A null widget fails the check and returns before the click; settling afterwards lets the next
// step see what the click did.
void click(QWidget* widget)
{
    QVERIFY(widget);
    QTest::mouseClick(widget, Qt::LeftButton);
    CounterWindow::settle();
}

void retype(QLineEdit* field, const QString& text)
{
    // Select all and Backspace empty the field first, so the typed quantity or amount replaces the
    // old text.
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, text);
    CounterWindow::settle();
}

// First visible descendant, searched recursively, whose dynamic property equals value; nullptr
// when none matches, which click reports.
QWidget* rowWithProperty(QWidget* root, const char* name, const QString& value)
{
    for (QWidget* child : root->findChildren<QWidget*>()) {
        if (child->property(name).toString() == value && child->isVisibleTo(root))
            return child;
    }
    return nullptr;
}

} // namespace

class TestSaleRoad : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { AppTheme::apply(*qApp); }

    void oneSale()
    {
        TestEnv env;
        ShopFixture fx("b1");
        // A piece sells at 3.
        const QString rice = fx.addProduct("Rice", "piece", 3, "rice");
        // A box holds 12 pieces and sells at 30.
        const QString box = fx.addUnit(rice, "box", 12, 30, "box");
        const QString supplier = fx.addSupplier("Sesay Wholesale");
        const QString ama = fx.addCustomer("Ama Mensah", "ama");
        // Five boxes bought at 24 a box: 60 pieces at 2.
        const Result<QString> bought = PurchaseRepository::instance().createPurchase(
            "b1", {fx.purchaseLine(rice, box, 5, 24)}, QString("PURCH1"), supplier, 120);
        QVERIFY(bought);
        const QString batch =
            ShopFixture::rows("SELECT id FROM batches WHERE purchase_id=?", {bought.value()}).first().text("id");
        // 5 boxes × 12 = 60 pieces in the batch.
        QCOMPARE(ShopFixture::batchStock(batch), 60.0);
        // Emptied here, so the queue checked later holds only what the window and the sale add.
        ShopFixture::clearQueue();

        CounterWindow w("Admin");
        // From the business home's "Sales" tile to the history.
        auto* home = w.page<BusinessHomeScreen>();
        QVERIFY(home);
        // The home's tile is found by its object name, which carries the route it opens.
        auto* salesTile = home->findChild<QAbstractButton*>("action:/sales");
        QVERIFY(salesTile);
        click(salesTile);
        auto* history = w.page<SalesScreen>();
        QVERIFY(history);
        click(findButton(history, "New Sale"));
        auto* counter = w.page<NewSaleScreen>();
        QVERIFY(counter);

        // One box and five pieces from the one batch.
        for (const auto& [unit, qty] : {std::pair{box, QString("1")}, std::pair{fx.baseUnitOf(rice), QString("5")}}) {
            click(new_sale::addItemButton(counter));
            QWidget* sheet = add_item::sheet(w);
            QVERIFY(sheet);
            QVERIFY(testing::clickTile(add_item::batchList(sheet),
                                       testing::tileWith(add_item::batchList(sheet), "id", batch)));
            click(rowWithProperty(sheet, "unitId", unit));
            retype(add_item::qtyField(sheet), qty);
            click(add_item::addButton(sheet));
            // The sheet closes after each add.
            QVERIFY(!add_item::sheet(w));
        }
        // One box at 30 plus 5 pieces at 3 is 30 + 15 = 45.
        QCOMPARE(new_sale::totalText(counter), QString("Le 45.00"));

        click(findButton(new_sale::customerBar(counter), "Select"));
        auto* picker = w.topContent<CustomerPicker>();
        QVERIFY(picker);
        // The customer and the walk-in customer that the business home made.
        QTRY_COMPARE(new_sale::pickerNames(picker), (QStringList{"Ama Mensah", "Walk-in Customer"}));
        // Clicks the first visible row, Ama Mensah.
        QVERIFY(testing::clickTile(new_sale::pickerList(picker), new_sale::pickerList(picker)->visibleIndex(0)));
        QCOMPARE(new_sale::customerName(counter), QString("Ama Mensah"));

        click(new_sale::proceedButton(counter));
        new_sale::methodChooser(counter)->setCurrentText("Mobile Money");
        Q_EMIT new_sale::methodChooser(counter)->methodChosen("Mobile Money");
        retype(new_sale::amountField(counter), "20");
        // 45 total less 20 paid leaves 25 due, which turns the save button into the partial-sale
        // action.
        QCOMPARE(new_sale::balanceDueText(counter), QString("Le 25.00"));
        QCOMPARE(new_sale::saveButton(counter)->text(), QString("Record Partial Sale"));
        click(new_sale::saveButton(counter));

        auto* dialog = qobject_cast<DialogPanel*>(w.top());
        QVERIFY(dialog);
        click(dialog->button("Print Receipt"));
        QTRY_COMPARE(w.router().location(), QString("/sales"));
        // 60 less 12 for the box and 5 pieces leaves 43.
        QCOMPARE(ShopFixture::batchStock(batch), 43.0);

        // The receipt went to the printer.
        QCOMPARE(env.printer().jobs().size(), 1);
        // The printed bytes are written to a temporary PDF and read back as text, folded to single
        // spaces for the checks.
        const QString receipt = PdfProbe::text(PdfProbe::writeTemp(env.printer().jobs().first().printed,
                                                                   env.documentsPath(), "printed.pdf"))
                                    .simplified();
        for (const QString expected : {"Kamara Stores", "Customer: Ama Mensah", "Served by: ama", "Total: Le 45.00",
                                       "Paid: Le 20.00", "Balance Due: Le 25.00"})
            QVERIFY2(receipt.contains(expected), qPrintable(expected + " in: " + receipt));
        const Rows sales = ShopFixture::rows("SELECT * FROM sales");
        QCOMPARE(sales.size(), 1);
        const QString saleId = sales.first().text("id");
        // The receipt number is the first 8 characters of the sale's id, in upper case.
        QVERIFY(receipt.contains("Receipt #" + saleId.left(8).toUpper()));
        const Rows payments =
            ShopFixture::rows("SELECT amount, payment_method FROM customer_payments WHERE sale_id=?", {saleId});
        QCOMPARE(payments.size(), 1);
        QCOMPARE(payments[0].real("amount"), 20.0);
        QCOMPARE(payments[0].text("payment_method"), QString("Mobile Money"));
        // First the walk-in parties that the business home made, then the sale.
        QCOMPARE(ShopFixture::queueSummary(ShopFixture::queue()),
                 (QStringList{"customers INSERT", "suppliers INSERT", "sales INSERT", "sale_items INSERT",
                              "sale_items INSERT", "customer_payments INSERT"}));
        // An empty string means queueMismatch found nothing to report.
        QCOMPARE(ShopFixture::queueMismatch(ShopFixture::queue()), QString());

        // The history and the detail: revenue 45, cost 17 pieces at 2, profit 11.
        QTRY_COMPARE(sales_views::list(history)->count(), 1);
        // Revenue 45, cost 17 pieces × 2 = 34, profit 11, margin 11 / 45 ≈ 24.4%.
        QCOMPARE(history->tileTexts(0),
                 (QStringList{"Ama Mensah", "05 Mar 2024, 14:07", "Le 45.00", "Owed: Le 25.00", "Le 45.00", "Le 11.00",
                              "24.4%"}));
        QVERIFY(testing::clickTile(sales_views::list(history), sales_views::list(history)->visibleIndex(0)));
        auto* detail = w.topContent<SaleDetailSheet>();
        QVERIFY(detail);
        QCOMPARE(sales_views::lineCount(detail), 2);
        QCOMPARE(sales_views::totals(detail).mid(0, 3),
                 (QList<QPair<QString, QString>>{
                     {"Revenue", "Le 45.00"}, {"Cost of Goods", "Le 34.00"}, {"Gross Profit", "Le 11.00"}}));

        // Edit the payment: the rest is paid.
        click(sales_views::editButton(detail));
        QTRY_VERIFY(w.page<NewSaleScreen>());
        auto* edit = w.page<NewSaleScreen>();
        // The edit screen opens with the 20 already paid.
        QCOMPARE(new_sale::amountField(edit)->text(), QString("20.00"));
        // "Full" fills in the whole amount, so the sale is paid: 45 of 45.
        click(new_sale::fullButton(edit));
        click(new_sale::saveButton(edit));
        QTRY_COMPARE(w.router().location(), QString("/sales"));
        QCOMPARE(w.snackText(), QString("Sale updated."));
        QTRY_COMPARE(history->tileTexts(0).at(3), QString("Paid"));
        QCOMPARE(ShopFixture::row("sales", saleId).real("amount_paid"), 45.0);
        // The live payment row for the sale now reads 45.
        QCOMPARE(ShopFixture::rows("SELECT amount FROM customer_payments WHERE sale_id=? AND is_deleted=0", {saleId})
                     .first()
                     .real("amount"),
                 45.0);
        // Editing the payment leaves stock at 43; no stock moves twice.
        QCOMPARE(ShopFixture::batchStock(batch), 43.0);

        // Void with a reason: the stock is back.
        QVERIFY(testing::clickTile(sales_views::list(history), sales_views::list(history)->visibleIndex(0)));
        click(sales_views::voidButton(w.topContent<SaleDetailSheet>()));
        // The reason typed into the voidReason field is recorded in the audit log's detail.
        QTest::keyClicks(w.top()->findChild<QLineEdit*>("voidReason"), "Customer cancelled");
        click(qobject_cast<DialogPanel*>(w.top())->button("Void Sale"));
        QTRY_VERIFY((sales_views::list(history)->count() == 0));
        // All 17 pieces are back: 43 + 17 = 60.
        QCOMPARE(ShopFixture::batchStock(batch), 60.0);
        QCOMPARE(ShopFixture::rows("SELECT detail FROM audit_log WHERE action='Sale voided'").first().text("detail"),
                 QString("Reason: Customer cancelled"));
        const QStringList queued = ShopFixture::queueSummary(ShopFixture::queue());
        // The sale's deletion, then its retired lines.
        const QStringList voidRows = queued.mid(queued.lastIndexOf("sales DELETE"));
        QVERIFY(voidRows.size() > 1);
        QCOMPARE(voidRows.mid(1), QStringList(voidRows.size() - 1, "sale_items UPDATE retired"));
    }
};

QTEST_MAIN(TestSaleRoad)
#include "tst_sale_road.moc"
