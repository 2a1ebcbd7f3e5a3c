/*
 * Checks the audit trail kept by the repositories and the screen logic: each recorded, edited or
 * voided sale or purchase, each payment and each deletion leaves exactly one audit_log row naming
 * the action, the entity, a detail line and the signed-in user. A write that is refused must
 * change nothing and log nothing, and a write whose audit insert fails must report the failure and
 * undo its own change. Books builds the same small shop for every test, and run dispatches a Write
 * to the call behind it, returning error text. writes() gives the entry test and the failure test
 * the same rows, and snapshot() turns the affected tables into one string to compare before and
 * after.
 */
#include "core/database/local_db.h"
#include "core/repositories/purchase_repository.h"
#include "core/repositories/sale_repository.h"
#include "core/session/user_session.h"
#include "screens/customers/customers_logic.h"
#include "screens/products/products_logic.h"
#include "screens/sales/sales_logic.h"
#include "screens/suppliers/suppliers_logic.h"
#include "support/session_fixture.h"
#include "support/shop_fixture.h"
#include "support/test_env.h"

#include <QTest>

using namespace twl;

namespace {

// Every write that leaves an entry on the trail.
enum class Write {
    // Stored in the data columns as int and cast back in the tests.
    saleRecorded,
    saleEdited,
    saleVoided,
    purchaseRecorded,
    purchaseEdited,
    purchaseVoided,
    customerPayment,
    supplierPayment,
    productDeleted,
    supplierDeleted,
};

// Rice by the piece, a sale of 4 to Ama (20 paid) and a purchase of 10 from
// Mensah (30 paid) already written, signed in as "ama" of b1.
struct Books {
    ShopFixture fx;
    // Row ids returned by the fixture; idle is a supplier with no purchases, kept only to be
    // deleted.
    QString rice, piece, ama, mensah, idle, batch, sale, purchase;

    Books()
    {
        // Signing in comes first, so the writes below and in run are made by user-1, named ama,
        // and of b1, the values every entry is checked against.
        signInForTest(QStringLiteral("b1"));
        rice = fx.addProduct("Rice", "piece", 5, "rice");
        piece = fx.baseUnitOf(rice);
        ama = fx.addCustomer("Ama", "ama");
        mensah = fx.addSupplier("Mensah", 0, "mensah");
        idle = fx.addSupplier("Idle Traders", 0, "idle");
        // The 500-piece sale in refusedWriteAddsNone is meant to exceed what this batch holds.
        batch = fx.addBatch(rice, 100, 3, "B0000001", "batch-1");
        // 4 pieces at 5 give a total of 20, all paid: the "Le 20.00" before-figures of the
        // sale-edit row.
        sale = SaleRepository::instance()
                   .createSale("b1", ama, {fx.saleLine(batch, piece, 4, 5)}, "Cash", std::nullopt, 20, "user-1")
                   .value();
        // 10 pieces at 6 give a total of 60 with 30 paid, the figures the purchase edit and void
        // rows start from.
        purchase = PurchaseRepository::instance()
                       .createPurchase("b1", {fx.purchaseLine(rice, piece, 10, 6)}, std::nullopt, mensah, 30)
                       .value();
    }

    // Runs the write; its error text, or empty on success.
    QString run(Write write) const
    {
        // Serves every result type with a boolean test and errorText(); the supplier payment's
        // result keeps its text in error().text, so it is handled apart.
        const auto text = [](const auto& result) { return result ? QString() : result.errorText(); };
        SaleRepository& sales = SaleRepository::instance();
        PurchaseRepository& purchases = PurchaseRepository::instance();
        switch (write) {
        case Write::saleRecorded:
            // No customer gives the "Walk-in" name; 2 pieces at 5 give a total of 10, paid in
            // full.
            return text(sales.createSale("b1", std::nullopt, {fx.saleLine(batch, piece, 2, 5)}, "Cash", std::nullopt,
                                         10, "user-1"));
        case Write::saleEdited:
            // Raises the sale from 4 to 6 pieces: total 20 to 30, paid 20 to 25.
            return text(sales.editSale("b1", ama, {fx.saleLine(batch, piece, 6, 5)}, std::nullopt, sale, 25));
        case Write::saleVoided: return text(sales.voidSale(sale, "Wrong item"));
        case Write::purchaseRecorded:
            return text(
                purchases.createPurchase("b1", {fx.purchaseLine(rice, piece, 5, 4)}, QString("P-7"), mensah, 0));
        case Write::purchaseEdited:
            // 12 pieces at 6 give a total of 72, up from 60; paid goes from 30 to 40.
            return text(purchases.editPurchase("b1", {fx.purchaseLine(rice, piece, 12, 6)}, purchase, std::nullopt,
                                               mensah, 40));
        case Write::purchaseVoided: return text(purchases.voidPurchase(purchase));
        case Write::customerPayment:
            // The amount is given as text; "15" shows in the detail as Le 15.00, and "12.5" below
            // as Le 12.50.
            return text(customers::recordPayment(ShopFixture::row("customers", ama), "15", "Cash", QString()));
        case Write::supplierPayment: {
            const auto paid = suppliers::recordPayment(ShopFixture::row("suppliers", mensah), std::nullopt, "12.5",
                                                       "Bank Transfer", QString());
            return paid ? QString() : paid.error().text;
        }
        case Write::productDeleted:
            return text(products::deleteProduct(ShopFixture::row("products", rice), "b1", "user-1", "ama"));
        case Write::supplierDeleted:
            // Takes the signed-in session, so the entry's user comes from sign-in rather than from
            // arguments.
            return text(suppliers::deleteSupplier(ShopFixture::row("suppliers", idle), *sessionProvider().value()));
        }
        // Reached only for a value outside the enum; the non-empty text makes the calling test
        // fail.
        return QStringLiteral("unknown write");
    }
};

// Expected action, entity type, entity name and detail for each Write; product and supplier
// deletions carry an empty detail.
void writes()
{
    QTest::addColumn<int>("write");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("detail");
    QTest::newRow("sale recorded") << int(Write::saleRecorded) << "Sale created"
                                   << "sale"
                                   << "Walk-in"
                                   << "Total Le 10.00 · Paid Le 10.00";
    QTest::newRow("sale edited") << int(Write::saleEdited) << "Sale edited"
                                 << "sale"
                                 << "Ama"
                                 << "Total Le 20.00 → Le 30.00 · Paid Le 20.00 → Le 25.00";
    QTest::newRow("sale voided") << int(Write::saleVoided) << "Sale voided"
                                 << "sale"
                                 << "Ama"
                                 << "Reason: Wrong item";
    QTest::newRow("purchase recorded") << int(Write::purchaseRecorded) << "Purchase created"
                                       << "purchase"
                                       << "Mensah"
                                       << "Total Le 20.00 · Paid Le 0.00";
    QTest::newRow("purchase edited") << int(Write::purchaseEdited) << "Purchase edited"
                                     << "purchase"
                                     << "Mensah"
                                     << "Total Le 60.00 → Le 72.00 · Paid Le 30.00 → Le 40.00";
    QTest::newRow("purchase voided") << int(Write::purchaseVoided) << "Purchase voided"
                                     << "purchase"
                                     << "Mensah"
                                     << "Total Le 60.00 · Paid Le 30.00";
    QTest::newRow("customer payment") << int(Write::customerPayment) << "Payment recorded"
                                      << "customer_payment"
                                      << "Ama"
                                      << "Payment recorded: Le 15.00 (Cash)";
    QTest::newRow("supplier payment") << int(Write::supplierPayment) << "Payment recorded"
                                      << "supplier_payment"
                                      << "Mensah"
                                      << "Payment recorded: Le 12.50 (Bank Transfer)";
    QTest::newRow("product deleted") << int(Write::productDeleted) << "Product deleted"
                                     << "product"
                                     << "Rice"
                                     << "";
    QTest::newRow("supplier deleted") << int(Write::supplierDeleted) << "Supplier deleted"
                                      << "supplier"
                                      << "Idle Traders"
                                      << "";
}

// Everything a write could leave behind: rows of the books, the queue and
// the trail.
QString snapshot()
{
    // Row counts alone would miss a change made in place, so the figures of each batch and
    // document follow.
    QStringList parts;
    for (const char* table : {"sales", "sale_items", "customer_payments", "purchases", "purchase_items", "batches",
                              "supplier_payments", "suppliers", "products", "sync_queue", "audit_log"}) {
        parts << QString::fromLatin1(table) + "="
                + QString::number(ShopFixture::count(QStringLiteral("SELECT COUNT(*) FROM %1").arg(table)));
    }
    // Stock left in each batch and whether it is deleted, so a refused or undone sale cannot move
    // stock unseen.
    const Rows stock = ShopFixture::rows("SELECT id, current_qty_base_unit, is_deleted FROM batches ORDER BY id");
    for (const Row& batch : stock)
        parts << batch.text("id") + ":" + batch.text("current_qty_base_unit") + ":" + batch.text("is_deleted");
    // Column names come from the first SELECT, so a supplier's balance is read as total_amount and
    // the zeros fill the columns that a table lacks; ORDER BY 1 sorts every row by id across all
    // four tables.
    const Rows documents =
        ShopFixture::rows("SELECT id, total_amount, amount_paid, is_deleted FROM sales "
                          "UNION ALL SELECT id, total_amount, amount_paid, is_deleted FROM purchases "
                          "UNION ALL SELECT id, 0, 0, is_deleted FROM products "
                          "UNION ALL SELECT id, balance_owed, 0, is_deleted FROM suppliers "
                          "ORDER BY 1");
    for (const Row& document : documents) {
        parts << document.text("id") + ":" + document.text("total_amount") + ":" + document.text("amount_paid") + ":"
                + document.text("is_deleted");
    }
    return parts.join(' ');
}

} // namespace

class TestAuditTrail : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each write leaves exactly its own entry, by the signed-in user, in the
    // transaction that made the change.
    void eachWriteAddsItsEntry_data() { writes(); }
    void eachWriteAddsItsEntry()
    {
        QFETCH(int, write);
        QFETCH(QString, action);
        QFETCH(QString, type);
        QFETCH(QString, name);
        QFETCH(QString, detail);
        TestEnv env;
        Books books;
        // The highest entry id before the write, or 0 on an empty trail; entries with a larger id
        // are those the write added.
        const qint64 before = ShopFixture::count("SELECT COALESCE(MAX(id), 0) FROM audit_log");

        const QString error = books.run(Write(write));
        QVERIFY2(error.isEmpty(), qPrintable(error));
        const Rows added = ShopFixture::rows("SELECT * FROM audit_log WHERE id > ?", {before});
        // Exactly one: a write that logged twice, or not at all, fails here.
        QCOMPARE(added.size(), 1);
        const Row& entry = added.first();
        QCOMPARE(entry.text("action"), action);
        QCOMPARE(entry.text("entity_type"), type);
        QCOMPARE(entry.text("entity_name"), name);
        QCOMPARE(entry.text("detail"), detail);
        QCOMPARE(entry.text("business_id"), QString("b1"));
        QCOMPARE(entry.text("user_id"), QString("user-1"));
        QCOMPARE(entry.text("username"), QString("ama"));
    }

    // The money an edit changed is kept as figures too.
    void editKeepsItsFiguresBeforeAndAfter()
    {
        TestEnv env;
        Books books;
        QVERIFY(books.run(Write::saleEdited).isEmpty());
        // The edit's entry is the newest, since it is the only write made after the shop was set
        // up.
        const Row entry = ShopFixture::rows("SELECT * FROM audit_log ORDER BY id DESC LIMIT 1").first();
        QCOMPARE(entry.text("entity_id"), books.sale);
        // Before: the 20 total, all paid, set up in Books; after: 6 pieces at 5 make 30, with 25
        // paid, as run makes it.
        QCOMPARE(entry.text("before_json"), QString(R"({"amount_paid":20,"total_amount":20})"));
        QCOMPARE(entry.text("after_json"), QString(R"({"amount_paid":25,"total_amount":30})"));
    }

    // A refused write changes nothing and leaves no entry.
    void refusedWriteAddsNone_data()
    {
        QTest::addColumn<QString>("refusal");
        QTest::newRow("sale beyond stock") << "sale beyond stock";
        QTest::newRow("edit of a voided sale") << "edit of a voided sale";
        QTest::newRow("void of a voided sale") << "void of a voided sale";
        QTest::newRow("void of a purchase sold from") << "void of a purchase sold from";
        QTest::newRow("purchase edit paying beyond") << "purchase edit paying beyond";
        QTest::newRow("sale void without a reason") << "sale void without a reason";
    }
    void refusedWriteAddsNone()
    {
        QFETCH(QString, refusal);
        TestEnv env;
        Books books;
        SaleRepository& sales = SaleRepository::instance();
        PurchaseRepository& purchases = PurchaseRepository::instance();
        // The base unit of rice, the same unit the Books lines were written in.
        const QString bought = books.fx.baseUnitOf(books.rice);
        // The batch the purchase made, found by its purchase_id, so a sale can be made from it.
        const QString purchaseBatch =
            ShopFixture::rows("SELECT id FROM batches WHERE purchase_id=?", {books.purchase}).first().text("id");
        // The sale is voided once beforehand, so the call measured below acts on a sale that is
        // already voided.
        if (refusal == "edit of a voided sale" || refusal == "void of a voided sale")
            QVERIFY(sales.voidSale(books.sale, "first"));
        // One piece sold from the purchase's batch is what makes the later void of that purchase
        // refused.
        if (refusal == "void of a purchase sold from")
            QVERIFY(sales.createSale("b1", std::nullopt, {books.fx.saleLine(purchaseBatch, bought, 1, 5)}, "Cash",
                                     std::nullopt, 5, "user-1"));
        // Taken after the preparation, so only the refused call is measured.
        const QString state = snapshot();

        bool refused = false;
        if (refusal == "sale beyond stock")
            refused = !sales.createSale("b1", books.ama, {books.fx.saleLine(books.batch, bought, 500, 5)}, "Cash",
                                        std::nullopt, 0, "user-1");
        else if (refusal == "edit of a voided sale")
            refused = !sales.editSale("b1", books.ama, {books.fx.saleLine(books.batch, bought, 1, 5)}, std::nullopt,
                                      books.sale, 0);
        else if (refusal == "void of a voided sale")
            refused = !sales.voidSale(books.sale, "again");
        else if (refusal == "void of a purchase sold from")
            refused = !purchases.voidPurchase(books.purchase);
        else if (refusal == "purchase edit paying beyond")
            refused = !purchases.editPurchase("b1", {books.fx.purchaseLine(books.rice, bought, 10, 6)}, books.purchase,
                                              std::nullopt, books.mensah, 100);
        else if (refusal == "sale void without a reason")
            refused = !sales::voidSaleWithAudit(ShopFixture::row("sales", books.sale), "  ", sessionProvider().value());
        QVERIFY(refused);
        // Equal strings mean no count, stock, total, payment or deleted flag changed, and no queue
        // or trail row was added.
        QCOMPARE(snapshot(), state);
    }

    // An entry that cannot be written takes its change with it: the write
    // reports the failure and the books, the queue and the trail stay as
    // they were.
    void failingEntryRollsTheChangeBack_data() { writes(); }
    void failingEntryRollsTheChangeBack()
    {
        QFETCH(int, write);
        TestEnv env;
        Books books;
        // Every audit_log insert from here on fails with "disk full"; the snapshot is taken after
        // this, so it holds the books as Books left them.
        ShopFixture::failWrites("audit_log", "INSERT", "disk full");
        const QString state = snapshot();

        // Every write reports its failure as its result; none throws.
        const QString error = books.run(Write(write));
        // The insert's own error text reaches the result, showing the failure came from the trail
        // and not from the write itself.
        QVERIFY2(error.contains("disk full"), qPrintable(error));
        // The change, its queue row and its entry are all gone: the write and its entry stand or
        // fall together.
        QCOMPARE(snapshot(), state);
    }
};

QTEST_GUILESS_MAIN(TestAuditTrail)
#include "tst_audit_trail.moc"
