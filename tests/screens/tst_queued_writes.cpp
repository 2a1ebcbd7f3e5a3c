// Every write that a screen makes commits together with its rows for the
// server, or not at all: with the queue refusing every row, each write fails
// to its caller (who shows it) and leaves the records as they were.

#include "core/database/local_db.h"
#include "core/services/walk_in_service.h"
#include "core/sync/sync_service.h"
#include "screens/customers/customers_logic.h"
#include "screens/products/products_logic.h"
#include "screens/purchases/new_purchase_logic.h"
#include "screens/suppliers/suppliers_logic.h"
#include "support/session_fixture.h"
#include "support/shop_fixture.h"
#include "support/test_env.h"

#include <QTest>

#include <functional>
#include <map>

using namespace twl;

namespace {

// The text the refused insert fails with; each write's error text must contain it, which shows
// that the failure reaching the caller came from the queue and not from some other check.
const QString kRefusal = QStringLiteral("the queue refuses the row");

// The tables any of the writes may change, with sync_queue among them so that a queue row left
// behind by a failed write shows as a difference.
const QStringList kTables = {"customers", "customer_payments", "suppliers",     "supplier_payments",
                             "purchases", "products",          "product_units", "sync_queue"};

// Every row of the tables that the writes touch.
std::map<QString, Rows> snapshot()
{
    // Maps each table name to all its rows; ordering by rowid lets two snapshots of unchanged
    // tables compare equal row for row.
    std::map<QString, Rows> rows;
    for (const QString& table : kTables)
        rows[table] = LocalDb::instance().db().query(QStringLiteral("SELECT * FROM %1 ORDER BY rowid").arg(table));
    return rows;
}

// The records the writes work on.
struct Records {
    // Read after the fixture is built and before the queue starts refusing, so the edits, payments
    // and unit writes work on records that already exist.
    Row customer;
    Row supplier;
    Row product;
    Row extraUnit;
};

// Each write as its screen calls it; gives the text its screen shows when it
// fails.
using Write = std::function<QString(const Records&)>;

const std::map<QString, Write>& writes()
{
    // Built once and shared: the data function takes its row tags from the keys, in the map's
    // sorted order, and the test looks the write up again by that tag.
    static const std::map<QString, Write> all = {
        {"add customer",
         [](const Records&) {
             return customers::addCustomer("b1", {"Esi", "0761", {}, "0"}).errorText();
         }},
        {"edit customer",
         [](const Records& r) {
             return customers::updateCustomer("b1", r.customer, {"Ama K.", {}, {}, "100"}).errorText();
         }},
        {"customer payment",
         [](const Records& r) { return customers::recordPayment(r.customer, "25", "Cash", {}).errorText(); }},
        {"add supplier",
         [](const Records&) {
             return suppliers::addSupplier("b1", {"Mill", {}, {}}).errorText();
         }},
        {"edit supplier",
         [](const Records& r) {
             return suppliers::updateSupplier("b1", r.supplier, {"Mill & Sons", "0762", {}}).errorText();
         }},
        {"supplier payment",
         [](const Records& r) {
             return suppliers::recordPayment(r.supplier, std::nullopt, "10", "Cash", {}).errorText();
         }},
        {"quick supplier of a purchase",
         [](const Records&) { return purchases::SupplierQuickAdd("b1").save("Farm", {}, {}).errorText(); }},
        {"new product",
         [](const Records&) {
             products::ProductInput input;
             input.name = "Oil";
             input.baseUnitName = "tin";
             input.drafts = {{"box", "12", "100"}};
             return products::saveProduct("b1", std::nullopt, input).errorText();
         }},
        {"edit product",
         [](const Records& r) {
             products::ProductInput input;
             input.name = "Brown rice";
             input.baseUnitName = "sack";
             return products::saveProduct("b1", r.product, input).errorText();
         }},
        {"edit unit", [](const Records& r) { return products::saveUnit(r.extraUnit, "Crate", "55").errorText(); }},
        {"add unit",
         [](const Records& r) { return products::addUnit(r.product, "b1", "Pallet", "40", "900").errorText(); }},
        {"delete unit", [](const Records& r) { return products::deleteUnit(r.extraUnit).errorText(); }},
        {"walk-in parties", [](const Records&) { return WalkInService::instance().ensureWalkIns("b1").errorText(); }},
    };
    return all;
}

} // namespace

class TestQueuedWrites : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void failedQueueRowWritesNothing_data()
    {
        QTest::addColumn<QString>("write");
        // Each row is tagged with the map's own key, so at() in the test always finds its write.
        for (const auto& [name, write] : writes())
            QTest::newRow(qPrintable(name)) << name;
    }
    void failedQueueRowWritesNothing()
    {
        QFETCH(QString, write);
        TestEnv env;
        signInForTest("b1");
        ShopFixture shop("b1");
        const QString product = shop.addProduct("Rice", "bag", 50);
        Records records;
        records.customer = ShopFixture::row("customers", shop.addCustomer("Ama"));
        records.supplier = ShopFixture::row("suppliers", shop.addSupplier("Kofi Farms", 40));
        records.product = ShopFixture::row("products", product);
        records.extraUnit = ShopFixture::row("product_units", shop.addUnit(product, "Box", 10, 450));
        SyncService& engine = SyncService::instance();
        // Refreshed before the refusal starts, so this count is the baseline that the failed write
        // must leave as it is.
        engine.refreshPendingCounts();
        const int pending = engine.totalPending();
        // Set only after the fixture and records exist, so the setup's own queue rows are written
        // normally; from here on, inserts into sync_queue fail with kRefusal.
        ShopFixture::failWrites("sync_queue", "INSERT", kRefusal);
        // Taken once the refusal is in place and just before the write, so any change found
        // afterwards is the write's.
        const std::map<QString, Rows> before = snapshot();

        // The write reports the failure as its result; none throws.
        const QString failure = writes().at(write)(records);
        QVERIFY2(failure.contains(kRefusal), qPrintable(failure));
        // Each table is compared whole with its state before the write; a half-done write, such as
        // a record saved without its queue row, fails here under that table's name.
        for (const QString& table : kTables)
            QVERIFY2(snapshot().at(table) == before.at(table), qPrintable(table));
        // The sync engine's pending count must not move either.
        QCOMPARE(engine.totalPending(), pending);
        signOutForTest();
    }
};

QTEST_MAIN(TestQueuedWrites)
#include "tst_queued_writes.moc"
