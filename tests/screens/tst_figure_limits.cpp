// Every form refuses an amount or quantity above 1,000,000,000,000, where a
// double no longer keeps the cents the books add up, and writes nothing.

#include "core/database/local_db.h"
#include "core/utils/numbers.h"
#include "providers/auth_provider.h"
#include "screens/customers/customers_logic.h"
#include "screens/payments/payments_logic.h"
#include "screens/products/products_logic.h"
#include "screens/purchases/new_purchase_logic.h"
#include "screens/sales/new_sale_logic.h"
#include "screens/suppliers/suppliers_logic.h"
#include "support/session_fixture.h"
#include "support/shop_fixture.h"
#include "support/test_env.h"

#include <QTest>

#include <functional>

using namespace twl;
using namespace twl::products;
using namespace twl::sales;

namespace {

// A figure twice the limit must be refused. kLargest is the limit itself, which must be taken.
const QString kTooLarge = QStringLiteral("2000000000000");
const QString kLargest = QStringLiteral("1000000000000");

// What a form says for `text` typed into its figure, or "" when it takes it.
using Form = std::function<QString(ShopFixture&, const QString&)>;

// The row of the "rice" product added in the test slot, for forms that hang a unit or line on a
// product.
Row productRow()
{
    return ShopFixture::row("products", "rice");
}

} // namespace

// Registering Form as a metatype lets it be a QTest data column carrying a callable per row.
Q_DECLARE_METATYPE(Form)

class TestFigureLimits : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each row wraps one form's logic call. The text under test goes into a single figure, the
    // other figures are valid, and the call returns its error text. Quantity figures expect the
    // quantity message; money figures expect the amount message.
    void everyFormRefusesFiguresTooLarge_data()
    {
        QTest::addColumn<Form>("form");
        QTest::addColumn<QString>("refusal");
        const QString amount = amountTooLargeMessage();
        const QString quantity = quantityTooLargeMessage();
        QTest::newRow("customer payment") << Form([](ShopFixture& shop, const QString& text) {
            return customers::recordPayment(ShopFixture::row("customers", shop.addCustomer("Ama")), text, "Cash", {})
                .errorText();
        }) << amount;
        QTest::newRow("supplier payment") << Form([](ShopFixture& shop, const QString& text) {
            return suppliers::recordPayment(ShopFixture::row("suppliers", shop.addSupplier("Osei")), std::nullopt, text,
                                            "Cash", {})
                .errorText();
        }) << amount;
        QTest::newRow("payments screen payment") << Form([](ShopFixture& shop, const QString& text) {
            return payments::recordPayment(payments::PartyKind::customer,
                                           ShopFixture::row("customers", shop.addCustomer("Ama")), "b1",
                                           {text, "Cash", {}}, *sessionProvider().value())
                .errorText();
        }) << amount;
        QTest::newRow("credit limit") << Form([](ShopFixture&, const QString& text) {
            return customers::checkDraft({"Ama", {}, {}, text}).errorText();
        }) << amount;
        QTest::newRow("product price") << Form([](ShopFixture&, const QString& text) {
            return saveProduct("b1", std::nullopt, {"Oil", {}, "litre", text, {}}).errorText();
        }) << amount;
        QTest::newRow("further unit's factor") << Form([](ShopFixture&, const QString& text) {
            return addUnit(productRow(), "b1", "crate", text, "1").errorText();
        }) << quantity;
        QTest::newRow("unit price") << Form([](ShopFixture&, const QString& text) {
            return saveUnit(ShopFixture::row("product_units", "rice-base"), "kg", text).errorText();
        }) << amount;
        QTest::newRow("sale line quantity") << Form([](ShopFixture&, const QString& text) {
            return checkNewLine(Row{{"id", "batch"}}, ShopFixture::row("product_units", "rice-base"), text, "1", 3e12)
                .errorText();
        }) << quantity;
        QTest::newRow("sale line price") << Form([](ShopFixture&, const QString& text) {
            return checkNewLine(Row{{"id", "batch"}}, ShopFixture::row("product_units", "rice-base"), "1", text, 10)
                .errorText();
        }) << amount;
        QTest::newRow("purchase line quantity") << Form([](ShopFixture&, const QString& text) {
            return purchases::makeLine(productRow(), ShopFixture::row("product_units", "rice-base"), text, "1")
                .errorText();
        }) << quantity;
        QTest::newRow("purchase line cost") << Form([](ShopFixture&, const QString& text) {
            return purchases::makeLine(productRow(), ShopFixture::row("product_units", "rice-base"), "1", text)
                .errorText();
        }) << amount;
    }

    void everyFormRefusesFiguresTooLarge()
    {
        QFETCH(Form, form);
        QFETCH(QString, refusal);
        TestEnv env;
        signInForTest("b1");
        ShopFixture shop;
        shop.addProduct("Rice", "kg", 3, "rice");
        // This sums the rows any of these forms could write. Rice is the only product, and its
        // unit at price 3 and factor 1 matches neither condition, so the count after setup is 1.
        // Any count above 1 means a refused form wrote something.
        const auto written = [] {
            return ShopFixture::count("SELECT (SELECT COUNT(*) FROM customer_payments) + (SELECT COUNT(*) FROM "
                                      "supplier_payments) + (SELECT COUNT(*) FROM products) + (SELECT COUNT(*) FROM "
                                      "product_units WHERE selling_price > 3 OR conversion_factor > 1)");
        };
        QCOMPARE(form(shop, kTooLarge), refusal);
        QCOMPARE(written(), 1);
        // The largest figure itself is taken.
        QVERIFY(form(shop, kLargest) != refusal);
        // Signing out after each row lets the next row's sign-in start fresh.
        signOutForTest();
    }
};

QTEST_MAIN(TestFigureLimits)
#include "tst_figure_limits.moc"
