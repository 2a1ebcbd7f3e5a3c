// Two or more machines of one account against the local account server,
// driven through the screens' own actions: deletions that stay deleted,
// stock that adds up whatever the push order, changes sent only under their
// author's sign-in, a "Sales" machine that syncs clean, edits that survive
// each other (other columns, a slow clock), and the order of edits and voids
// whatever the machines' clocks and the server's Date headers do.

#include "core/database/local_db.h"
#include "core/network/api_client.h"
#include "core/repositories/purchase_repository.h"
#include "core/repositories/sale_repository.h"
#include "core/services/walk_in_service.h"
#include "core/sync/sync_service.h"
#include "providers/auth_provider.h"
#include "screens/customers/customers_logic.h"
#include "screens/products/products_logic.h"
#include "screens/stock/stock_adjustment_logic.h"
#include "screens/suppliers/suppliers_logic.h"
#include "screens/sync/sync_logic.h"
#include "support/session_fixture.h"
#include "support/shop_fixture.h"
#include "support/sync_server_fixture.h"
#include "support/sync_test_engine.h"
#include "support/task_wait.h"
#include "support/test_env.h"
#include "support/test_server.h"

#include <QHash>
#include <QTest>

#include <functional>

using namespace twl;

namespace {

UserSession ama()
{
    UserSession session;
    session.id = "usr-ama";
    session.username = "ama";
    session.role = "Admin";
    session.businessId = "biz-1";
    return session;
}

double stockOf(const QString& batchId)
{
    return localRow("batches", batchId).real("current_qty_base_unit");
}

// A full sync of biz-1 as ama that must end without an error.
bool syncedClean(TestSyncEngine& engine, bool forced = false)
{
    waitTask(engine.syncAll("biz-1", "Admin", forced));
    if (engine.lastError())
        qWarning().noquote() << "sync error:" << *engine.lastError();
    return !engine.lastError();
}

Result<stock::StockChange> writeOff(const QString& batchId, const QString& quantity)
{
    Row listed;
    for (const Row& row : stock::loadBatchWindow("biz-1", QString(), std::nullopt)) {
        if (row.text("id") == batchId)
            listed = row;
    }
    return stock::adjustStock(listed, "biz-1", stock::AdjustmentType::writeOff, quantity, "Damaged", ama());
}

bool sell(ShopFixture& shop, const QString& product, const QString& batchId, double qty)
{
    const Result<QString> sale = SaleRepository::instance().createSale(
        "biz-1", std::nullopt, {shop.saleLine(batchId, shop.baseUnitOf(product), qty, 5)}, "Cash", std::nullopt,
        5 * qty, "usr-ama");
    return bool(sale);
}

// The machines' clocks, ticking as real ones do: one steady clock (the
// process's, so also one run of it for every machine), and each machine's
// wall clock that same time plus its own skew (slow, fast, put right).
class MachineClocks {
public:
    explicit MachineClocks(FixedClock& clock) : clock_(clock)
    {
        clock_.set(QDateTime::currentDateTime());
        clock_.run();
        wallLessSteady_ = clock_.now().toMSecsSinceEpoch() - clock_.steadyMs();
    }
    // Sets the machine's wall clock `seconds` off the true time.
    void skew(Machine& machine, qint64 seconds)
    {
        skews_[&machine] = seconds;
        if (current_ == &machine)
            show(machine);
    }
    void on(Machine& machine)
    {
        machine.use();
        current_ = &machine;
        show(machine);
    }
    // The program starts again: a new run of the steady clock.
    void restart()
    {
        const qint64 before = clock_.steadyMs();
        clock_.restart();
        wallLessSteady_ += before - clock_.steadyMs();
        if (current_)
            show(*current_);
    }

private:
    void show(const Machine& machine)
    {
        clock_.set(QDateTime::fromMSecsSinceEpoch(wallLessSteady_ + clock_.steadyMs() + skews_.value(&machine) * 1000));
    }

    FixedClock& clock_;
    qint64 wallLessSteady_ = 0;
    QHash<const Machine*, qint64> skews_;
    const Machine* current_ = nullptr;
};

// A full sync of the business under the role that must end without an error.
bool syncedAs(TestSyncEngine& engine, const QString& businessId, const QString& role)
{
    waitTask(engine.syncAll(businessId, role));
    if (engine.lastError())
        qWarning().noquote() << "sync error:" << *engine.lastError();
    return !engine.lastError();
}

// Two machines of the account, each with an engine, against one server; ama
// is signed in.
struct TwoMachines {
    TestEnv env;
    TestServer server;
    Machine first;
    Machine second;
    TestSyncEngine firstEngine;
    TestSyncEngine secondEngine;
    MachineClocks clocks{env.clock()};
    bool signedIn = signInOnServer("ama", "ama-pass");

    // Makes the machine current and syncs it; true when the sync ended clean.
    bool syncOn(Machine& machine, bool forced = false)
    {
        clocks.on(machine);
        return syncedClean(engineOf(machine), forced);
    }
    TestSyncEngine& engineOf(Machine& machine) { return &machine == &first ? firstEngine : secondEngine; }
};

// A sale of 3 of the 10 units of a batch and a customer, recorded on the
// first machine and synced to both.
struct SharedSale {
    QString product;
    QString batch;
    QString customer;
    QString sale;
};

SharedSale shareSale(TwoMachines& machines)
{
    machines.clocks.on(machines.first);
    ShopFixture shop("biz-1", "usr-ama");
    SharedSale out;
    out.product = shop.addProduct("Rice", "bag", 50);
    out.batch = shop.addBatch(out.product, 10, 30);
    out.customer = customers::addCustomer("biz-1", {"Ama", "555", "", "0"}).value().text("id");
    waitTask(machines.firstEngine.pushAllLocalData("biz-1"));
    const Result<QString> sale = SaleRepository::instance().createSale(
        "biz-1", out.customer, {shop.saleLine(out.batch, shop.baseUnitOf(out.product), 3, 50)}, "Cash", std::nullopt,
        150, "usr-ama");
    out.sale = sale ? sale.value() : QString();
    if (!machines.syncOn(machines.first) || !machines.syncOn(machines.second))
        out.sale.clear();
    return out;
}

// The first machine edits the sale (5 units) and the customer's phone; the
// second voids the sale and changes the phone a little later. The later
// changes hold on every machine, whichever machine sends first.
void editThenVoid(TwoMachines& machines, const SharedSale& shop, const std::function<void()>& beforeFirstSends = {})
{
    machines.clocks.on(machines.first);
    ShopFixture local("biz-1", "usr-ama");
    QVERIFY(SaleRepository::instance().editSale("biz-1", shop.customer,
                                                {local.saleLine(shop.batch, local.baseUnitOf(shop.product), 5, 50)},
                                                std::nullopt, shop.sale, 250));
    customers::updateCustomer("biz-1", localRow("customers", shop.customer), {"Ama", "111", "", "0"}).value();
    // Real time passes: the void is stamped on arrival by the server's clock,
    // and the Date header counts whole seconds.
    QTest::qWait(2000);
    machines.clocks.on(machines.second);
    QVERIFY(bool(SaleRepository::instance().voidSale(shop.sale)));
    customers::updateCustomer("biz-1", localRow("customers", shop.customer), {"Ama", "222", "", "0"}).value();
    QVERIFY(machines.syncOn(machines.second));
    machines.clocks.on(machines.first);
    if (beforeFirstSends)
        beforeFirstSends();
    QVERIFY(machines.syncOn(machines.first));
    QVERIFY(machines.syncOn(machines.second));
    for (Machine* machine : {&machines.first, &machines.second}) {
        machines.clocks.on(*machine);
        const char* where = machine == &machines.first ? "first machine" : "second machine";
        QVERIFY2(localRow("sales", shop.sale).integer("is_deleted") == 1, where);
        QVERIFY2(stockOf(shop.batch) == 10.0, where);
        QVERIFY2(localRow("customers", shop.customer).text("phone") == "222", where);
    }
}

} // namespace

class TestSyncMachines : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A supplier, a product and its units deleted on one machine stay deleted
    // after an ordinary sync, a Full Sync, and on the other machine.
    void deletionsStayDeleted()
    {
        TwoMachines machines;
        QVERIFY(machines.signedIn);
        machines.first.use();
        ShopFixture shop("biz-1", "usr-ama");
        const QString product = shop.addProduct("Rice", "bag", 50);
        const QString sack = shop.addUnit(product, "sack", 10, 450);
        const QString base = shop.baseUnitOf(product);
        const QString supplier = shop.addSupplier("Mill");
        waitTask(machines.firstEngine.pushAllLocalData("biz-1"));
        QVERIFY(machines.syncOn(machines.first));
        QVERIFY(machines.syncOn(machines.second));
        QCOMPARE(localRow("suppliers", supplier).integer("is_deleted"), 0);

        machines.first.use();
        QVERIFY(suppliers::deleteSupplier(localRow("suppliers", supplier), ama()));
        QVERIFY(products::deleteProduct(localRow("products", product), "biz-1", "usr-ama", "ama"));
        auto checkDeleted = [&](const char* where) {
            for (const auto& [table, id] : QList<std::pair<QString, QString>>{
                     {"suppliers", supplier}, {"products", product}, {"product_units", base}, {"product_units", sack}})
                QVERIFY2(localRow(table, id).integer("is_deleted") == 1, qPrintable(QString(where) + " " + table));
        };
        QVERIFY(machines.syncOn(machines.first));
        checkDeleted("after a sync");
        QVERIFY(machines.syncOn(machines.first, /*forced=*/true));
        checkDeleted("after a Full Sync");
        QVERIFY(machines.syncOn(machines.second));
        checkDeleted("on the other machine");
    }

    // Buy 200, sell 60, write off 15: 125 on the server and the machines,
    // whether the sale is sent with the write-off or before it.
    void stockAddsUpOnOneMachine_data()
    {
        QTest::addColumn<bool>("syncBetween");
        QTest::newRow("sent together") << false;
        QTest::newRow("the sale sent first") << true;
    }
    void stockAddsUpOnOneMachine()
    {
        QFETCH(bool, syncBetween);
        TwoMachines machines;
        QVERIFY(machines.signedIn);
        machines.first.use();
        ShopFixture shop("biz-1", "usr-ama");
        const QString cups = shop.addProduct("Cups", "piece", 5);
        const QString batch = shop.addBatch(cups, 200, 2);
        waitTask(machines.firstEngine.pushAllLocalData("biz-1"));
        QVERIFY(sell(shop, cups, batch, 60));
        if (syncBetween)
            QVERIFY(machines.syncOn(machines.first));
        QVERIFY(writeOff(batch, "15"));
        QCOMPARE(stockOf(batch), 125.0);
        QVERIFY(machines.syncOn(machines.first));
        QCOMPARE(stockOf(batch), 125.0);
        QVERIFY(machines.syncOn(machines.first, /*forced=*/true));
        QCOMPARE(stockOf(batch), 125.0);
        QVERIFY(machines.syncOn(machines.second));
        QCOMPARE(stockOf(batch), 125.0);
    }

    // A sells 3 of 10 while B, not yet pulled, writes off 1: 6 everywhere,
    // whichever machine syncs first.
    void stockAddsUpAcrossMachines_data()
    {
        QTest::addColumn<bool>("sellerFirst");
        QTest::newRow("the seller syncs first") << true;
        QTest::newRow("the writer syncs first") << false;
    }
    void stockAddsUpAcrossMachines()
    {
        QFETCH(bool, sellerFirst);
        TwoMachines machines;
        QVERIFY(machines.signedIn);
        Machine& seller = machines.first;
        Machine& writer = machines.second;
        seller.use();
        ShopFixture shop("biz-1", "usr-ama");
        const QString rice = shop.addProduct("Rice", "bag", 5);
        const QString batch = shop.addBatch(rice, 10, 2);
        waitTask(machines.firstEngine.pushAllLocalData("biz-1"));
        QVERIFY(machines.syncOn(seller));
        QVERIFY(machines.syncOn(writer));
        QCOMPARE(stockOf(batch), 10.0);

        seller.use();
        QVERIFY(sell(shop, rice, batch, 3));
        writer.use();
        QVERIFY(writeOff(batch, "1"));
        Machine& firstUp = sellerFirst ? seller : writer;
        Machine& secondUp = sellerFirst ? writer : seller;
        QVERIFY(machines.syncOn(firstUp));
        QVERIFY(machines.syncOn(secondUp));
        QCOMPARE(stockOf(batch), 6.0);
        QVERIFY(machines.syncOn(firstUp));
        QCOMPARE(stockOf(batch), 6.0);
    }

    // A "Sales" user's changes are never sent under the owner's sign-in on
    // the same machine: they wait, named on the sync screen, and go when
    // that user signs in again, with that user's rights.
    void changesWaitForTheirAuthor()
    {
        TestEnv env;
        TestServer server;
        QVERIFY(signInOnServer("kofi", "kofi-pass"));
        TestSyncEngine engine;
        const Row customer{{"id", "c-k"}, {"business_id", "biz-2"}, {"name", "Kofi's customer"}, {"is_deleted", 0}};
        LocalDb::instance().db().insert("customers", customer);
        engine.enqueue("customers", "c-k", "INSERT", customer);
        engine.enqueue("suppliers", "s-k", "INSERT", Row{{"id", "s-k"}, {"business_id", "biz-2"}, {"name", "Sup"}});

        signOutForTest();
        QVERIFY(signInOnServer("owner", "owner-pass"));
        server.clearControl();
        waitTask(engine.syncAll("biz-2", "Account"));
        QVERIFY2(!engine.lastError(), qPrintable(engine.lastError().value_or(QString())));
        QVERIFY(receivedPushes(server).isEmpty());
        QCOMPARE(queuedCount(), 2);
        QVERIFY(localRow("suppliers", "s-k").isEmpty());
        const Rows waiting = SyncService::waitingForOthers();
        QCOMPARE(waiting.size(), 1);
        QCOMPARE(waiting.first().text("user_id"), "usr-kofi");
        QCOMPARE(sync::waitingForOthersText(waiting),
                 QString("2 changes waiting for %1 (Sales) to sign in").arg(waiting.first().text("username")));

        signOutForTest();
        QVERIFY(signInOnServer("kofi", "kofi-pass"));
        QVERIFY(SyncService::waitingForOthers().isEmpty());
        waitTask(engine.syncAll("biz-2", "Sales"));
        QCOMPARE(engine.lastError(), QString("1 change refused by the server: The Sales role cannot write suppliers"));
        QCOMPARE(queuedCount(), 1);
        QCOMPARE(SyncService::refusedChanges().first().text("record_id"), "s-k");
        signOutForTest();
        QVERIFY(signInOnServer("owner", "owner-pass"));
        waitTask(engine.pullOnly("biz-2", "Account"));
        QCOMPARE(localRow("customers", "c-k").text("name"), "Kofi's customer");
        QVERIFY(localRow("suppliers", "s-k").isEmpty());
    }

    // The home makes the walk-in parties on a "Sales" machine too: its syncs
    // end clean, and the walk-in supplier, which the role may not write,
    // waits on the machine until an owner or Admin syncs there.
    void aSalesMachineSyncsClean()
    {
        TestEnv env;
        TestServer server;
        QVERIFY(signInOnServer("kofi", "kofi-pass"));
        TestSyncEngine engine;
        QVERIFY(WalkInService::instance().ensureWalkIns("biz-2"));
        waitTask(engine.syncAll("biz-2", "Sales"));
        QVERIFY2(!engine.lastError(), qPrintable(engine.lastError().value_or(QString())));
        QCOMPARE(queuedCount(), 1);
        const QString supplier = WalkInService::supplierId("biz-2");
        QCOMPARE(localRow("suppliers", supplier).text("name"), "Walk-in Supplier");
        waitTask(engine.syncAll("biz-2", "Sales"));
        QVERIFY(!engine.lastError());

        signOutForTest();
        QVERIFY(signInOnServer("owner", "owner-pass"));
        QVERIFY(WalkInService::instance().ensureWalkIns("biz-2"));
        QVERIFY(syncedAs(engine, "biz-2", "Account"));
        QCOMPARE(queuedCount(), 0);
        Machine other;
        other.use();
        QVERIFY(syncedAs(engine, "biz-2", "Account"));
        QCOMPARE(localRow("suppliers", supplier).text("name"), "Walk-in Supplier");
    }

    // A "Sales" machine is sent no costs and syncs clean; the lines it sells
    // cost, on the server, what their batch cost.
    void aSalesMachineIsSentNoCosts()
    {
        TestEnv env;
        TestServer server;
        Machine office;
        Machine counter;
        TestSyncEngine engine;
        office.use();
        QVERIFY(signInOnServer("owner", "owner-pass"));
        ShopFixture shop("biz-2", "usr-owner");
        const QString rice = shop.addProduct("Rice", "bag", 5);
        const QString batch = shop.addBatch(rice, 10, 2);
        waitTask(engine.pushAllLocalData("biz-2"));
        QVERIFY(syncedAs(engine, "biz-2", "Account"));

        counter.use();
        signOutForTest();
        QVERIFY(signInOnServer("kofi", "kofi-pass"));
        QVERIFY(syncedAs(engine, "biz-2", "Sales"));
        QCOMPARE(stockOf(batch), 10.0);
        QCOMPARE(localRow("batches", batch).real("cost_per_base_unit"), 0.0);
        const Result<QString> sale = SaleRepository::instance().createSale(
            "biz-2", std::nullopt, {shop.saleLine(batch, shop.baseUnitOf(rice), 3, 5)}, "Cash", std::nullopt, 15,
            "usr-kofi");
        QVERIFY(sale);
        QVERIFY(syncedAs(engine, "biz-2", "Sales"));
        QCOMPARE(stockOf(batch), 7.0);

        office.use();
        signOutForTest();
        QVERIFY(signInOnServer("owner", "owner-pass"));
        QVERIFY(syncedAs(engine, "biz-2", "Account"));
        QCOMPARE(stockOf(batch), 7.0);
        const Row line = LocalDb::instance().db().queryOne("SELECT * FROM sale_items WHERE sale_id=?", {sale.value()});
        QCOMPARE(line.real("cost_price_at_sale"), 2.0);
        QCOMPARE(localRow("batches", batch).real("cost_per_base_unit"), 2.0);
    }

    // A purchase's cost and reference corrected on one machine while the
    // other sells 3 and writes off 2 from its batch: the batch is corrected
    // where it is, and 5 stay in stock everywhere.
    void aCostCorrectionKeepsItsBatch()
    {
        TwoMachines machines;
        QVERIFY(machines.signedIn);
        machines.first.use();
        ShopFixture shop("biz-1", "usr-ama");
        const QString rice = shop.addProduct("Rice", "bag", 5);
        const QString mill = shop.addSupplier("Mill");
        waitTask(machines.firstEngine.pushAllLocalData("biz-1"));
        const QString base = shop.baseUnitOf(rice);
        const Result<QString> purchase = PurchaseRepository::instance().createPurchase(
            "biz-1", {shop.purchaseLine(rice, base, 10, 2)}, QString("REF-1"), mill, 20);
        QVERIFY(purchase);
        const QString batch = LocalDb::instance()
                                  .db()
                                  .scalar("SELECT id FROM batches WHERE purchase_id=?", {purchase.value()})
                                  .toString();
        QVERIFY(machines.syncOn(machines.first));
        QVERIFY(machines.syncOn(machines.second));

        machines.first.use();
        machines.env.clock().advanceSecs(20);
        QVERIFY(PurchaseRepository::instance().editPurchase("biz-1", {shop.purchaseLine(rice, base, 10, 3)},
                                                            purchase.value(), QString("REF-2"), mill, 20));
        QCOMPARE(localRow("batches", batch).integer("is_deleted"), 0);
        QCOMPARE(localRow("batches", batch).real("cost_per_base_unit"), 3.0);
        machines.second.use();
        machines.env.clock().advanceSecs(20);
        QVERIFY(sell(shop, rice, batch, 3));
        QVERIFY(writeOff(batch, "2"));
        QVERIFY(machines.syncOn(machines.first));
        QVERIFY(machines.syncOn(machines.second));
        QVERIFY(machines.syncOn(machines.first));
        for (Machine* machine : {&machines.first, &machines.second}) {
            machine->use();
            const Row stored = localRow("batches", batch);
            QCOMPARE(stored.integer("is_deleted"), 0);
            QCOMPARE(stored.real("current_qty_base_unit"), 5.0);
            QCOMPARE(stored.real("cost_per_base_unit"), 3.0);
            QCOMPARE(LocalDb::instance()
                         .db()
                         .scalar("SELECT COUNT(*) FROM batches WHERE purchase_id=?", {purchase.value()})
                         .toInt(),
                     1);
            QCOMPARE(localRow("purchases", purchase.value()).text("reference_no"), "REF-2");
        }
    }

    // A Sales user changes a customer's phone and adds a customer offline,
    // then the owner deletes that user. On that machine the owner sees whose
    // the changes are, by name, while the customer still takes the other
    // machine's change of its name; the owner then sends them under their
    // own sign-in, or discards them after seeing what they are.
    void changesOfAGoneAuthor_data()
    {
        QTest::addColumn<bool>("send");
        QTest::newRow("sent under the owner's sign-in") << true;
        QTest::newRow("discarded") << false;
    }
    void changesOfAGoneAuthor()
    {
        QFETCH(bool, send);
        TestEnv env;
        TestServer server;
        Machine counter;
        Machine office;
        TestSyncEngine engine;
        counter.use();
        QVERIFY(signInOnServer("owner", "owner-pass"));
        const QString efua = customers::addCustomer("biz-2", {"Efua", "555", "", "0"}).value().text("id");
        QVERIFY(syncedAs(engine, "biz-2", "Account"));
        signOutForTest();
        QVERIFY(signInOnServer("kofi", "kofi-pass"));
        QVERIFY(syncedAs(engine, "biz-2", "Sales"));
        // The steps are set apart by the fixture's clock, which runs ahead
        // of the local server's own: kept well inside the server's minute of
        // leeway for stamps ahead of it, so that no stamp lands at its edge
        // and is taken as the moment it arrived.
        env.clock().advanceSecs(20);
        customers::updateCustomer("biz-2", localRow("customers", efua), {"Efua", "777", "", "0"}).value();
        const QString kojo = customers::addCustomer("biz-2", {"Kojo", "", "", "0"}).value().text("id");

        // The owner, elsewhere, deletes kofi and renames the customer.
        office.use();
        signOutForTest();
        QVERIFY(signInOnServer("owner", "owner-pass"));
        const ApiResponse deleted = waitTask(ApiClient::instance().post(
            "/sync/push",
            QJsonObject{{"records",
                         QJsonArray{QJsonObject{{"table", "users"},
                                                {"record_id", "usr-kofi"},
                                                {"operation", "DELETE"},
                                                {"payload", QJsonObject{{"id", "usr-kofi"}}}}}}}));
        QCOMPARE(deleted.statusCode, 200);
        QVERIFY(syncedAs(engine, "biz-2", "Account"));
        env.clock().advanceSecs(20);
        customers::updateCustomer("biz-2", localRow("customers", efua), {"Efua Mensah", "555", "", "0"}).value();
        QVERIFY(syncedAs(engine, "biz-2", "Account"));

        counter.use();
        LocalDb::instance().db().execute("DELETE FROM offline_users WHERE id='usr-kofi'");
        QVERIFY(syncedAs(engine, "biz-2", "Account"));
        const Rows waiting = SyncService::waitingForOthers();
        QCOMPARE(waiting.size(), 1);
        QCOMPARE(sync::waitingForOthersText(waiting), "2 changes waiting for kofi (Sales) to sign in");
        QCOMPARE(localRow("customers", efua).text("name"), "Efua Mensah");
        QCOMPARE(localRow("customers", efua).text("phone"), "777");

        const QueueSettler owner{"usr-owner", "owner", "Account", "biz-2"};
        const QueueSettler seller{"usr-sam", "sam", "Sales", "biz-2"};
        QVERIFY_THROWS_EXCEPTION(std::exception, engine.takeOverChangesOf("usr-kofi", seller));
        const int settled =
            send ? engine.takeOverChangesOf("usr-kofi", owner) : engine.discardChangesOf("usr-kofi", owner);
        QCOMPARE(settled, 2);
        const Row audit = LocalDb::instance().db().queryOne("SELECT * FROM audit_log WHERE entity_type='sync'");
        QCOMPARE(audit.text("action"), send ? "Changes sent for another user" : "Queued changes discarded");
        QCOMPARE(audit.text("username"), "owner");
        QVERIFY2(audit.text("detail").startsWith("2 changes of kofi (Sales)"), qPrintable(audit.text("detail")));
        QVERIFY(SyncService::waitingForOthers().isEmpty());
        QVERIFY(syncedAs(engine, "biz-2", "Account"));
        QCOMPARE(queuedCount(), 0);
        QCOMPARE(localRow("customers", efua).text("phone"), send ? "777" : "555");
        QCOMPARE(localRow("customers", efua).text("name"), "Efua Mensah");

        office.use();
        QVERIFY(syncedAs(engine, "biz-2", "Account"));
        QCOMPARE(localRow("customers", efua).text("phone"), send ? "777" : "555");
        QCOMPARE(localRow("customers", kojo).isEmpty(), !send);
    }

    // A change the server refuses stays listed with its reason and leaves
    // the other columns of its record to other machines' changes; only an
    // owner or Admin discards it, and the next pull brings the server's
    // version.
    void aRefusedChangeIsDiscarded()
    {
        TestEnv env;
        TestServer server;
        Machine counter;
        Machine office;
        TestSyncEngine engine;
        office.use();
        QVERIFY(signInOnServer("owner", "owner-pass"));
        const QString ama = customers::addCustomer("biz-2", {"Ama", "", "", "0"}).value().text("id");
        const Row payment{{"id", "cp-9"},
                          {"business_id", "biz-2"},
                          {"customer_id", ama},
                          {"amount", 5.0},
                          {"notes", "first"},
                          {"payment_method", "Cash"},
                          {"updated_at", "2024-03-05T10:00:00.000"},
                          {"is_deleted", 0}};
        LocalDb::instance().db().insert("customer_payments", payment);
        engine.enqueue("customer_payments", "cp-9", "INSERT", payment);
        QVERIFY(syncedAs(engine, "biz-2", "Account"));

        counter.use();
        signOutForTest();
        QVERIFY(signInOnServer("kofi", "kofi-pass"));
        QVERIFY(syncedAs(engine, "biz-2", "Sales"));
        LocalDb::instance().db().execute("UPDATE customer_payments SET amount=4 WHERE id='cp-9'");
        engine.enqueue("customer_payments", "cp-9", "UPDATE",
                       Row{{"id", "cp-9"}, {"amount", 4.0}, {"updated_at", "2024-03-05T11:00:00.000"}});
        waitTask(engine.syncAll("biz-2", "Sales"));
        QCOMPARE(engine.lastError(),
                 QString("1 change refused by the server: The Sales role cannot change customer_payments"));

        office.use();
        signOutForTest();
        QVERIFY(signInOnServer("owner", "owner-pass"));
        LocalDb::instance().db().execute("UPDATE customer_payments SET notes='second' WHERE id='cp-9'");
        engine.enqueue("customer_payments", "cp-9", "UPDATE",
                       Row{{"id", "cp-9"}, {"notes", "second"}, {"updated_at", "2024-03-05T12:00:00.000"}});
        QVERIFY(syncedAs(engine, "biz-2", "Account"));

        counter.use();
        signOutForTest();
        QVERIFY(signInOnServer("kofi", "kofi-pass"));
        waitTask(engine.syncAll("biz-2", "Sales"));
        QCOMPARE(localRow("customer_payments", "cp-9").text("notes"), "second");
        QCOMPARE(localRow("customer_payments", "cp-9").real("amount"), 4.0);
        const Rows refused = SyncService::refusedChanges();
        QCOMPARE(refused.size(), 1);
        QCOMPARE(refused.first().text("last_error"), "The Sales role cannot change customer_payments");
        const qint64 id = refused.first().integer("id");
        const QueueSettler kofi{"usr-kofi", "kofi", "Sales", "biz-2"};
        QVERIFY_THROWS_EXCEPTION(std::exception, engine.discardRefused(id, kofi));

        signOutForTest();
        QVERIFY(signInOnServer("owner", "owner-pass"));
        const QueueSettler owner{"usr-owner", "owner", "Account", "biz-2"};
        QVERIFY(engine.discardRefused(id, owner));
        QVERIFY(SyncService::refusedChanges().isEmpty());
        QVERIFY(syncedAs(engine, "biz-2", "Account"));
        QCOMPARE(localRow("customer_payments", "cp-9").real("amount"), 5.0);
        QCOMPARE(localRow("customer_payments", "cp-9").text("notes"), "second");
        QCOMPARE(LocalDb::instance().db().scalar("SELECT action FROM audit_log WHERE entity_id='cp-9'").toString(),
                 "Queued changes discarded");
    }

    // Offline, A changes a customer's phone and B later the name: both
    // changes survive, in either sync order.
    void editsOfOtherColumnsBothSurvive_data()
    {
        QTest::addColumn<bool>("phoneFirst");
        QTest::newRow("the phone synced first") << true;
        QTest::newRow("the name synced first") << false;
    }
    void editsOfOtherColumnsBothSurvive()
    {
        QFETCH(bool, phoneFirst);
        TwoMachines machines;
        QVERIFY(machines.signedIn);
        Machine& a = machines.first;
        Machine& b = machines.second;
        a.use();
        const QString id = customers::addCustomer("biz-1", {"Ama", "555", "", "0"}).value().text("id");
        QVERIFY(machines.syncOn(a));
        QVERIFY(machines.syncOn(b));

        a.use();
        machines.env.clock().advanceSecs(20);
        customers::updateCustomer("biz-1", localRow("customers", id), {"Ama", "777", "", "0"}).value();
        b.use();
        machines.env.clock().advanceSecs(20);
        customers::updateCustomer("biz-1", localRow("customers", id), {"Ama Owusu", "555", "", "0"}).value();
        Machine& firstUp = phoneFirst ? a : b;
        Machine& secondUp = phoneFirst ? b : a;
        QVERIFY(machines.syncOn(firstUp));
        QVERIFY(machines.syncOn(secondUp));
        QVERIFY(machines.syncOn(firstUp));
        for (Machine* machine : {&a, &b}) {
            machine->use();
            QCOMPARE(localRow("customers", id).text("name"), "Ama Owusu");
            QCOMPARE(localRow("customers", id).text("phone"), "777");
        }
    }

    // The first machine's clock moves between the answer it learnt the
    // server's clock from and its edit; the edit still counts as made when
    // it was, before the other machine's void and phone change.
    void editsBeforeAVoidStayBeforeIt_data()
    {
        QTest::addColumn<qint64>("atSync");   // the first machine's skew when it syncs
        QTest::addColumn<bool>("restart");    // the program starts again before the edit
        QTest::addColumn<qint64>("atEdit");   // its skew when it edits
        QTest::addColumn<qint64>("atSend");   // its skew when it sends
        const qint64 hour = 3600;
        QTest::newRow("slow an hour") << -hour << false << -hour << -hour;
        QTest::newRow("fast an hour") << hour << false << hour << hour;
        QTest::newRow("slow, put right offline") << -hour << false << qint64(0) << qint64(0);
        QTest::newRow("fast, put right offline") << hour << false << qint64(0) << qint64(0);
        QTest::newRow("put fast offline, right again before sending") << qint64(0) << false << hour << qint64(0);
        QTest::newRow("slow, restarted, put right") << -hour << true << qint64(0) << qint64(0);
        QTest::newRow("restarted, edited fast, put right before sending") << qint64(0) << true << hour << qint64(0);
        QTest::newRow("a year fast, restarted, put right") << 365 * 24 * hour << true << qint64(0) << qint64(0);
    }
    void editsBeforeAVoidStayBeforeIt()
    {
        QFETCH(qint64, atSync);
        QFETCH(bool, restart);
        QFETCH(qint64, atEdit);
        QFETCH(qint64, atSend);
        TwoMachines machines;
        QVERIFY(machines.signedIn);
        const SharedSale shop = shareSale(machines);
        QVERIFY(!shop.sale.isEmpty());
        machines.clocks.skew(machines.first, atSync);
        QVERIFY(machines.syncOn(machines.first));
        if (restart)
            machines.clocks.restart();
        machines.clocks.skew(machines.first, atEdit);
        editThenVoid(machines, shop, [&] { machines.clocks.skew(machines.first, atSend); });
    }

    // Answers whose Date is wrong (an hour or a year ahead, behind) or of no
    // use (missing, malformed, while this machine's clock runs an hour fast)
    // stamp no change and move no pull marker past what the server has
    // shown: a customer added elsewhere since still arrives, and the later
    // phone change holds.
    void wrongServerDatesMisleadNothing_data()
    {
        QTest::addColumn<qint64>("shift");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("omit");
        QTest::addColumn<qint64>("skew");
        QTest::newRow("ahead an hour") << qint64(3600) << "" << false << qint64(0);
        QTest::newRow("ahead a year") << qint64(365 * 24 * 3600) << "" << false << qint64(0);
        QTest::newRow("behind an hour") << qint64(-3600) << "" << false << qint64(0);
        QTest::newRow("missing, clock fast") << qint64(0) << "" << true << qint64(3600);
        QTest::newRow("malformed, clock fast") << qint64(0) << "Tue, 99 Foo 2026 25:61:00 GMT" << false
                                               << qint64(3600);
    }
    void wrongServerDatesMisleadNothing()
    {
        QFETCH(qint64, shift);
        QFETCH(QString, text);
        QFETCH(bool, omit);
        QFETCH(qint64, skew);
        TwoMachines machines;
        QVERIFY(machines.signedIn);
        const SharedSale shop = shareSale(machines);
        QVERIFY(!shop.sale.isEmpty());
        machines.clocks.skew(machines.first, skew);
        QVERIFY(machines.syncOn(machines.first));

        // The customers' two pulls are answered with the wrong Date, the
        // last answers before the first machine changes the phone.
        setServerDate(machines.server, {shift, text, omit}, 2);
        waitTask(machines.firstEngine.syncModuleDown("biz-1", SyncModule::customers));
        QCOMPARE(machines.firstEngine.statusOf(SyncModule::customers).state, ModuleSyncState::success);
        customers::updateCustomer("biz-1", localRow("customers", shop.customer), {"Ama", "111", "", "0"}).value();

        machines.env.clock().advanceSecs(3);
        machines.clocks.on(machines.second);
        const QString added = customers::addCustomer("biz-1", {"Kofi", "999", "", "0"}).value().text("id");
        customers::updateCustomer("biz-1", localRow("customers", shop.customer), {"Ama", "222", "", "0"}).value();
        QVERIFY(machines.syncOn(machines.second));

        QVERIFY(machines.syncOn(machines.first));
        QCOMPARE(localRow("customers", added).text("name"), "Kofi");
        QCOMPARE(localRow("customers", shop.customer).text("phone"), "222");
        QVERIFY(machines.syncOn(machines.second));
        QCOMPARE(localRow("customers", shop.customer).text("phone"), "222");
    }

    // A machine whose clock is 3 hours slow edits 2 seconds after the other:
    // its edit is the one kept, on the server and on both machines.
    void aLaterEditOnASlowClockWins()
    {
        TwoMachines machines;
        QVERIFY(machines.signedIn);
        Machine& fast = machines.first;
        Machine& slow = machines.second;
        machines.clocks.skew(slow, -3 * 3600);
        machines.clocks.on(fast);
        const QString id = customers::addCustomer("biz-1", {"Ama", "", "", "0"}).value().text("id");
        QVERIFY(machines.syncOn(fast));
        QVERIFY(machines.syncOn(slow));

        machines.clocks.on(fast);
        customers::updateCustomer("biz-1", localRow("customers", id), {"From the fast machine", "", "", "0"}).value();
        QVERIFY(machines.syncOn(fast));
        machines.env.clock().advanceSecs(2);
        machines.clocks.on(slow);
        customers::updateCustomer("biz-1", localRow("customers", id), {"From the slow machine", "", "", "0"}).value();
        QVERIFY(machines.syncOn(slow));
        QCOMPARE(localRow("customers", id).text("name"), "From the slow machine");
        QVERIFY(machines.syncOn(fast));
        QCOMPARE(localRow("customers", id).text("name"), "From the slow machine");
    }
};

QTEST_GUILESS_MAIN(TestSyncMachines)
#include "tst_sync_machines.moc"
