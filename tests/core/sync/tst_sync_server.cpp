// The sync engine against the local account server: two machines of one
// account, the push order, resends, failures, pulled records and markers.

#include "core/database/db_notifier.h"
#include "core/database/local_db.h"
#include "core/network/api_client.h"
#include "core/platform/clock.h"
#include "core/platform/preferences.h"
#include "core/repositories/purchase_repository.h"
#include "core/repositories/sale_repository.h"
#include "core/utils/formatters.h"
#include "core/utils/server_stamps.h"
#include "core/sync/sync_service.h"
#include "providers/sync_provider.h"
#include "support/session_fixture.h"
#include "support/shop_fixture.h"
#include "support/sync_server_fixture.h"
#include "support/sync_test_engine.h"
#include "support/task_wait.h"
#include "support/test_env.h"
#include "support/test_server.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QTcpServer>
#include <QTest>
#include <QUrlQuery>

#include <algorithm>
#include <numeric>

using namespace twl;

namespace {

// The since value the tests expect for a pull from the beginning: a table with no marker, a forced
// sync or a module pull.
const QString kEpoch = QStringLiteral("1970-01-01T00:00:00");

// The default account, and a second account with a business of its own.
QJsonObject seed()
{
    QJsonObject seed = TestServer::defaultSeed();
    QJsonArray accounts = seed.value("accounts").toArray();
    accounts.append(QJsonObject{
        {"id", "acc-2"}, {"owner_name", "Other"}, {"email", "other@example.com"}, {"password", "other-pass"}});
    seed.insert("accounts", accounts);
    QJsonArray businesses = seed.value("businesses").toArray();
    // biz-9 belongs to acc-2, not to the account signed in below, so a record naming it is refused
    // by the server in the tests that use it.
    businesses.append(QJsonObject{{"id", "biz-9"}, {"account_id", "acc-2"}, {"name", "Elsewhere"}});
    seed.insert("businesses", businesses);
    return seed;
}

// The pulls the server saw since its log was cleared: "<table> <since>".
QStringList pullsSeen(TestServer& server)
{
    QStringList pulls;
    for (const QJsonValue& value : server.requests()) {
        const QString path = value.toObject().value("path").toString();
        // Only pull requests count; the table is the path after the prefix, and since is fully
        // decoded so it can be compared with stored marker text.
        if (!path.startsWith("/api/sync/pull/"))
            continue;
        const QString target = value.toObject().value("target").toString();
        const QUrlQuery query(QUrl(target).query());
        pulls << path.mid(QStringLiteral("/api/sync/pull/").size()) + " "
                + query.queryItemValue("since", QUrl::FullyDecoded);
    }
    return pulls;
}

// The table part of each pull, in the order the server saw them.
QStringList pullTables(TestServer& server)
{
    QStringList tables;
    for (const QString& pull : pullsSeen(server))
        tables << pull.section(' ', 0, 0);
    return tables;
}

// The tables of the last push the server received, in order.
QStringList lastPushTables(TestServer& server)
{
    const QJsonArray pushes = receivedPushes(server);
    QStringList tables;
    // pushes.last() needs at least one push in the server's log.
    for (const QJsonValue& record : pushes.last().toArray())
        tables << record.toObject().value("table").toString();
    return tables;
}

// Writes the customer locally and queues the same row as an INSERT, so table and queue agree as
// after a real insert; passing biz-9 makes a record of a foreign business.
void queueCustomer(SyncService& engine, const QString& id, const QString& name, const QString& business = "biz-1")
{
    const Row row{{"id", id},
                  {"business_id", business},
                  {"name", name},
                  {"balance_owed", 0.0},
                  {"credit_limit", 0.0},
                  {"created_at", "2024-03-05T14:07:00.000"},
                  {"updated_at", "2024-03-05T14:07:00.000"},
                  {"is_deleted", 0}};
    LocalDb::instance().db().insert("customers", row);
    engine.enqueue("customers", id, "INSERT", row);
}

// Renames locally and queues an UPDATE carrying only id and name, plus updated_at when at is
// given; without at the queued change names no time of its own.
void renameCustomer(SyncService& engine, const QString& id, const QString& name, const QString& at = {})
{
    LocalDb::instance().db().execute("UPDATE customers SET name=? WHERE id=?", {name, id});
    Row payload{{"id", id}, {"name", name}};
    if (!at.isEmpty())
        payload.set("updated_at", at);
    engine.enqueue("customers", id, "UPDATE", payload);
}

// A small shop on the current machine, everything queued, and one sale of
// 3 of the 10 units of its batch.
struct RecordedShop {
    QString product;
    QString customer;
    QString batch;
    QString sale;
};

// Product, customer and batch are queued by pushAllLocalData before the sale exists, so the sale
// reaches the queue only by what createSale queues itself; nothing is pushed to the server yet.
RecordedShop recordShop(SyncService& engine)
{
    ShopFixture shop("biz-1", "usr-ama");
    RecordedShop out;
    out.product = shop.addProduct("Rice", "bag", 50);
    out.customer = shop.addCustomer("Ama Owusu");
    out.batch = shop.addBatch(out.product, 10, 30);
    waitTask(engine.pushAllLocalData("biz-1"));
    // 3 units at 50 make the total of 150, and the batch of 10 is left with 7: the numbers the
    // other machine checks after pulling.
    const Result<QString> sale = SaleRepository::instance().createSale(
        "biz-1", out.customer, {shop.saleLine(out.batch, shop.baseUnitOf(out.product), 3, 50)}, "Cash", std::nullopt,
        150, "usr-ama");
    // A failed sale is only logged; callers check that sale is not empty.
    if (!sale)
        qWarning() << "sale failed:" << sale.errorText();
    out.sale = sale.value();
    return out;
}

// Queues `count` new customers of the business in one transaction; each
// name is `nameBytes` long.
void queueCustomers(SyncService& engine, int count, int nameBytes)
{
    // All rows go in one transaction, with insertNew and enqueueInTransaction both using its
    // SqlDb; the pending count is re-read once it is over, and largeQueueGoesInBatches expects it
    // to read 3000.
    LocalDb::instance().transaction([&](SqlDb& tx) {
        for (int i = 0; i < count; ++i) {
            // Ids are padded to six digits (c-000000, c-000001, ...) so text order is number
            // order; the MIN(record_id) check after a failed batch relies on it.
            const QString id = QStringLiteral("c-%1").arg(i, 6, 10, QLatin1Char('0'));
            // The name is the id and a space, padded with x to nameBytes characters; at 12 * 1024
            // that is 12288 characters per row.
            const QString name = (id + QLatin1Char(' ')).leftJustified(nameBytes, QLatin1Char('x'));
            const Row row{{"id", id},
                          {"business_id", "biz-1"},
                          {"name", name},
                          {"created_at", "2024-03-05T14:07:00.000"},
                          {"updated_at", "2024-03-05T14:07:00.000"},
                          {"is_deleted", 0}};
            tx.insertNew("customers", row);
            engine.enqueueInTransaction(tx, "customers", id, "INSERT", row);
        }
    });
    engine.refreshPendingCounts();
}

// The record count of each push the server logged, in order.
QList<int> pushSizes(TestServer& server)
{
    QList<int> sizes;
    for (const QJsonValue& push : receivedPushes(server))
        sizes << int(push.toArray().size());
    return sizes;
}

// A marker taken from the server's clock: a UTC stamp a few seconds before
// now.
bool isServerMarker(const QString& marker)
{
    const std::optional<QDateTime> moment = parseServerStamp(marker);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Requires a readable stamp no later than 4 s ago and no earlier than 120 s ago, measured by
    // this process's real UTC clock.
    return moment && *moment <= now.addSecs(-4) && *moment >= now.addSecs(-120);
}

// Listens on a free local port and returns its number; the probe closes when it goes out of scope,
// so a client aimed at that port finds nothing listening.
int closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

} // namespace

class TestSyncServer : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Machine one records a shop and syncs everything; machine two, starting empty, must receive
    // it whole, and a rename made there must come back to machine one.
    void twoMachinesShareTheirRecords()
    {
        TestEnv env;
        TestServer server(seed());
        QVERIFY(server.isRunning());
        QVERIFY(signInOnServer("ama", "ama-pass"));
        Machine first;
        Machine second;

        first.use();
        TestSyncEngine engine;
        const RecordedShop shop = recordShop(engine);
        QVERIFY(!shop.sale.isEmpty());
        waitTask(engine.syncAll("biz-1", "Admin"));
        QVERIFY2(!engine.lastError(), qPrintable(engine.lastError().value_or(QString())));
        // After a clean syncAll the queue and the pending count are both 0 and every module shows
        // success.
        QCOMPARE(queuedCount(), 0);
        QCOMPARE(engine.totalPending(), 0);
        QVERIFY(engine.lastSyncTime());
        for (SyncModule module : kSyncModules)
            QCOMPARE(engine.statusOf(module).state, ModuleSyncState::success);

        second.use();
        TestSyncEngine other;
        waitTask(other.syncAll("biz-1", "Admin"));
        QVERIFY2(!other.lastError(), qPrintable(other.lastError().value_or(QString())));
        QCOMPARE(localRow("customers", shop.customer).text("name"), "Ama Owusu");
        // The pulled customer is expected to have no last_synced_at on the receiving machine.
        QVERIFY(localRow("customers", shop.customer).isNull("last_synced_at"));
        QCOMPARE(localRow("sales", shop.sale).real("total_amount"), 150.0);
        QCOMPARE(
            LocalDb::instance().db().scalar("SELECT COUNT(*) FROM sale_items WHERE sale_id=?", {shop.sale}).toInt(), 1);
        QCOMPARE(localRow("products", shop.product).text("name"), "Rice");
        // The server took the sold units from the batch it was sent.
        QCOMPARE(localRow("batches", shop.batch).real("current_qty_base_unit"), 7.0);

        // The first machine pulls the second one's change on its next sync.
        renameCustomer(other, shop.customer, "Ama O. Owusu");
        waitTask(other.pushOnly());
        first.use();
        waitTask(engine.syncAll("biz-1", "Admin"));
        QCOMPARE(localRow("customers", shop.customer).text("name"), "Ama O. Owusu");
        // Pulling the batch again leaves it at 7: the sale's 3 units are taken once, not a second
        // time when the first machine pulls.
        QCOMPARE(localRow("batches", shop.batch).real("current_qty_base_unit"), 7.0);
    }

    // Both machine clocks are set away from real time, one 600 s ahead and one three hours behind,
    // and each must still see the other's new records on an ordinary, unforced sync.
    void skewedClocksSeeEachOther()
    {
        TestEnv env;
        TestServer server(seed());
        QVERIFY(signInOnServer("ama", "ama-pass"));
        const QDateTime real = QDateTime::currentDateTime();
        Machine fast;
        Machine slow;
        TestSyncEngine fastEngine;
        TestSyncEngine slowEngine;
        auto onFast = [&] {
            fast.use();
            env.clock().set(real.addSecs(600));
        };
        auto onSlow = [&] {
            slow.use();
            env.clock().set(real.addSecs(-3 * 3600));
        };
        // A first sync on each machine sets its pull markers before any record is made.
        onFast();
        waitTask(fastEngine.syncAll("biz-1", "Admin"));
        onSlow();
        waitTask(slowEngine.syncAll("biz-1", "Admin"));

        // Each records a customer; the other sees it on its next ordinary sync.
        onFast();
        queueCustomer(fastEngine, "c-fast", "From the fast machine");
        waitTask(fastEngine.syncAll("biz-1", "Admin"));
        onSlow();
        queueCustomer(slowEngine, "c-slow", "From the slow machine");
        waitTask(slowEngine.syncAll("biz-1", "Admin"));
        QVERIFY2(!slowEngine.lastError(), qPrintable(slowEngine.lastError().value_or(QString())));
        QCOMPARE(localRow("customers", "c-fast").text("name"), "From the fast machine");
        onFast();
        waitTask(fastEngine.syncAll("biz-1", "Admin"));
        QVERIFY2(!fastEngine.lastError(), qPrintable(fastEngine.lastError().value_or(QString())));
        QCOMPARE(localRow("customers", "c-slow").text("name"), "From the slow machine");

        // An edit made on the fast machine reaches the slow one too.
        renameCustomer(fastEngine, "c-slow", "Renamed on the fast machine");
        waitTask(fastEngine.syncAll("biz-1", "Admin"));
        onSlow();
        waitTask(slowEngine.syncAll("biz-1", "Admin"));
        QCOMPARE(localRow("customers", "c-slow").text("name"), "Renamed on the fast machine");
    }

    // A column changed locally without queuing, here balance_owed raised from 0 to 100, is
    // expected to survive a forced full pull of the same supplier, while the name still matches
    // the server.
    void forcedPullKeepsLocalColumns()
    {
        TestEnv env;
        TestServer server(seed());
        QVERIFY(signInOnServer("ama", "ama-pass"));
        TestSyncEngine engine;
        const Row supplier{{"id", "sup-1"},
                           {"business_id", "biz-1"},
                           {"name", "Mill"},
                           {"balance_owed", 0.0},
                           {"created_at", "2024-03-05T14:07:00.000"},
                           {"updated_at", "2024-03-05T14:07:00.000"},
                           {"is_deleted", 0}};
        LocalDb::instance().db().insert("suppliers", supplier);
        engine.enqueue("suppliers", "sup-1", "INSERT", supplier);
        waitTask(engine.pushOnly());
        // A purchase on credit raises what is owed here; nothing is queued.
        LocalDb::instance().db().execute("UPDATE suppliers SET balance_owed=100 WHERE id='sup-1'");

        waitTask(engine.syncAll("biz-1", "Admin", /*forceFull=*/true));
        QVERIFY2(!engine.lastError(), qPrintable(engine.lastError().value_or(QString())));
        QCOMPARE(localRow("suppliers", "sup-1").real("balance_owed"), 100.0);
        QCOMPARE(localRow("suppliers", "sup-1").text("name"), "Mill");
    }

    // Voiding a sale and a purchase on one machine must reach the other: the sale and its lines
    // deleted, the bought batch and the purchase lines deleted, and the 3 sold units back in the
    // shop's batch (7 to 10).
    void voidStaysVoidOnTheOtherMachine()
    {
        TestEnv env;
        TestServer server(seed());
        QVERIFY(signInOnServer("ama", "ama-pass"));
        Machine first;
        Machine second;
        first.use();
        TestSyncEngine engine;
        ShopFixture extra("biz-1", "usr-ama");
        // The extra batch of 12 units comes with its own purchase, whose id is read from the batch
        // row so the purchase can be voided later.
        const QString bought = extra.addBatch(extra.addProduct("Oil", "tin", 20), 12, 8, "B0000002");
        const QString purchase = ShopFixture::row("batches", bought).text("purchase_id");
        const RecordedShop shop = recordShop(engine);
        waitTask(engine.syncAll("biz-1", "Admin"));
        QVERIFY2(!engine.lastError(), qPrintable(engine.lastError().value_or(QString())));

        second.use();
        TestSyncEngine other;
        waitTask(other.syncAll("biz-1", "Admin"));
        QCOMPARE(localRow("batches", bought).integer("is_deleted"), 0);
        QCOMPARE(localRow("batches", shop.batch).real("current_qty_base_unit"), 7.0);

        first.use();
        QVERIFY(bool(SaleRepository::instance().voidSale(shop.sale)));
        QVERIFY(bool(PurchaseRepository::instance().voidPurchase(purchase)));
        waitTask(engine.syncAll("biz-1", "Admin"));
        QVERIFY2(!engine.lastError(), qPrintable(engine.lastError().value_or(QString())));

        // Checks all five results of the voids; where names the machine in a failure message.
        auto checkVoided = [&](const char* where) {
            QVERIFY2(localRow("sales", shop.sale).integer("is_deleted") == 1, where);
            QVERIFY2(ShopFixture::count("SELECT COUNT(*) FROM sale_items WHERE sale_id=? AND is_deleted=0", {shop.sale})
                         == 0,
                     where);
            QVERIFY2(localRow("batches", bought).integer("is_deleted") == 1, where);
            QVERIFY2(ShopFixture::count("SELECT COUNT(*) FROM purchase_items WHERE purchase_id=? AND is_deleted=0",
                                        {purchase})
                         == 0,
                     where);
            QVERIFY2(localRow("batches", shop.batch).real("current_qty_base_unit") == 10.0, where);
        };
        second.use();
        waitTask(other.syncAll("biz-1", "Admin"));
        checkVoided("second machine");
        // A second sync on this machine runs before the first machine's forced pull from the
        // beginning, which must still find every record void.
        waitTask(other.syncAll("biz-1", "Admin"));
        first.use();
        waitTask(engine.syncAll("biz-1", "Admin", /*forceFull=*/true));
        checkVoided("first machine");
    }

    // Machine 2 edits a sale offline; machine 1 voids it afterwards and syncs
    // first. The older edit, pushed last, is acknowledged and left out: the
    // sale stays void everywhere and its units stay in stock. The server
    // orders by UTC instants whatever its own zone, and a record sent with
    // the void still arrives.
    void voidWinsOverAnOlderEdit_data()
    {
        QTest::addColumn<QString>("zone");
        QTest::newRow("the server in this zone") << QString();
        QTest::newRow("the server eight hours behind") << "Etc/GMT+8";
        QTest::newRow("the server nine hours ahead") << "Etc/GMT-9";
    }
    void voidWinsOverAnOlderEdit()
    {
        QFETCH(QString, zone);
        TestEnv env;
        // The empty zone leaves the server in this zone; the other rows put it eight hours behind
        // and nine hours ahead.
        TestServer server(seed(), 30000, zone);
        QVERIFY(signInOnServer("ama", "ama-pass"));
        // The machines' clocks tick as real ones from the server's time.
        env.clock().set(QDateTime::currentDateTime());
        env.clock().run();
        Machine first;
        Machine second;
        first.use();
        TestSyncEngine engine;
        const RecordedShop shop = recordShop(engine);
        waitTask(engine.syncAll("biz-1", "Admin"));
        QVERIFY2(!engine.lastError(), qPrintable(engine.lastError().value_or(QString())));

        second.use();
        TestSyncEngine other;
        waitTask(other.syncAll("biz-1", "Admin"));
        QCOMPARE(localRow("sales", shop.sale).integer("is_deleted"), 0);
        ShopFixture local("biz-1", "usr-ama");
        const QString unit = local.baseUnitOf(shop.product);
        // The offline edit sells 5 units at 50, a total of 250, in place of the 3 sold before; it
        // is pushed only after the void.
        QVERIFY(SaleRepository::instance().editSale("biz-1", shop.customer, {local.saleLine(shop.batch, unit, 5, 50)},
                                                    std::nullopt, shop.sale, 250));

        // The void comes later by the server's clock (its Date counts whole
        // seconds).
        QTest::qWait(2000);
        first.use();
        QVERIFY(bool(SaleRepository::instance().voidSale(shop.sale)));
        // c-late is queued beside the void, so the same push carries it and the second machine
        // must receive it.
        queueCustomer(engine, "c-late", "Added with the void");
        waitTask(engine.syncAll("biz-1", "Admin"));
        QVERIFY2(!engine.lastError(), qPrintable(engine.lastError().value_or(QString())));

        second.use();
        waitTask(other.syncAll("biz-1", "Admin"));
        QVERIFY2(!other.lastError(), qPrintable(other.lastError().value_or(QString())));
        // The void wins: the sale stays deleted and the batch is back at 10, not at 10 - 5.
        QCOMPARE(localRow("sales", shop.sale).integer("is_deleted"), 1);
        QCOMPARE(localRow("batches", shop.batch).real("current_qty_base_unit"), 10.0);
        QCOMPARE(localRow("customers", "c-late").text("name"), "Added with the void");
        first.use();
        // A forced pull from the beginning on the first machine must not bring the edit back
        // either.
        waitTask(engine.syncAll("biz-1", "Admin", /*forceFull=*/true));
        QCOMPARE(localRow("sales", shop.sale).integer("is_deleted"), 1);
        QCOMPARE(localRow("batches", shop.batch).real("current_qty_base_unit"), 10.0);
    }

    // Rows are queued out of order; the push must send them in push order, and the payloads lose
    // is_synced but keep last_synced_at.
    void pushOrderAndPayloads()
    {
        TestEnv env;
        TestServer server(seed());
        QVERIFY(signInOnServer("ama", "ama-pass"));
        TestSyncEngine engine;
        engine.enqueue("sale_items", "li-1", "INSERT", Row{{"id", "li-1"}, {"is_synced", 0}});
        engine.enqueue("users", "u-1", "UPDATE", Row{{"id", "u-1"}, {"role", "Sales"}});
        engine.enqueue("sales", "s-1", "INSERT", Row{{"id", "s-1"}, {"is_synced", 1}, {"last_synced_at", "x"}});
        engine.enqueue("products", "p-1", "INSERT", Row{{"id", "p-1"}, {"business_id", "biz-9"}});

        // A change queued while the push waits for its answer is not sent and
        // stays queued.
        auto push = engine.pushOnly();
        engine.enqueue("customers", "c-late", "INSERT", Row{{"id", "c-late"}});
        waitTask(std::move(push));
        // All four sent records come back refused under one reason, and c-late is not counted
        // among them.
        QCOMPARE(engine.lastError(),
                 QString("4 changes refused by the server: "
                         "The business does not belong to this account"));

        // The order of sync_queue::pushOrder: products, sales, sale_items, users.
        QCOMPARE(lastPushTables(server), QStringList({"products", "sales", "sale_items", "users"}));
        const QJsonArray records = receivedPushes(server).last().toArray();
        // The sale is the second record sent; keys lists the columns the server logged for it.
        const QJsonArray saleKeys = records.at(1).toObject().value("keys").toArray();
        QVERIFY(!saleKeys.contains(QJsonValue("is_synced")));
        QVERIFY(saleKeys.contains(QJsonValue("last_synced_at")));
    }

    // Three changes: one accepted customer, one naming biz-9 and a users row the account cannot
    // write. The two refused stay queued with their attempt counts and reasons, while the pulls
    // still run.
    void refusedChangesStayQueued()
    {
        TestEnv env;
        TestServer server(seed());
        QVERIFY(signInOnServer("ama", "ama-pass"));
        TestSyncEngine engine;
        queueCustomer(engine, "c-ok", "Accepted");
        queueCustomer(engine, "c-foreign", "Foreign", "biz-9");
        engine.enqueue("users", "u-1", "UPDATE", Row{{"id", "u-1"}, {"role", "Sales"}});

        waitTask(engine.syncAll("biz-1", "Admin"));
        QCOMPARE(engine.lastError(),
                 QString("2 changes refused by the server: The business does not belong to this account"));
        QVERIFY(engine.lastSyncTime()); // the pulls all ran
        QCOMPARE(engine.statusOf(SyncModule::customers).state, ModuleSyncState::success);
        const Rows refused = SyncService::refusedChanges();
        // refusedChanges lists c-foreign first with 1 attempt; the users row carries its own
        // reason.
        QCOMPARE(refused.size(), 2);
        QCOMPARE(refused.at(0).text("record_id"), "c-foreign");
        QCOMPARE(refused.at(0).integer("attempts"), 1);
        QCOMPARE(refused.at(0).text("last_error"), "The business does not belong to this account");
        QCOMPARE(refused.at(1).text("last_error"), "Only the account owner manages users");
        QCOMPARE(queuedCount(), 2);
        QCOMPARE(engine.totalPending(), 2); // the "users" row counts too

        // They go again with the next push, and the accepted one not.
        waitTask(engine.pushOnly());
        // Only the two refused rows go up again; c-ok left the queue when accepted, and
        // c-foreign's attempts rise to 2.
        QCOMPARE(lastPushTables(server), QStringList({"customers", "users"}));
        QCOMPARE(SyncService::refusedChanges().at(0).integer("attempts"), 2);
        QVERIFY(engine.lastError()->startsWith("2 changes refused by the server: "));

        // A module push reports them on its card.
        waitTask(engine.syncModuleUp(SyncModule::customers));
        QCOMPARE(engine.statusOf(SyncModule::customers).state, ModuleSyncState::error);
        // The card counts only the customers module's refused row: 1 change, not 2.
        QCOMPARE(engine.statusOf(SyncModule::customers).error,
                 QString("1 change refused by the server: The business does not belong to this account"));
    }

    // Status 200 answers that state no usable result: success false (with or without a reason), an
    // empty object, or success without data; each must fail the push with its own message.
    void pushAnswerMustReportAResult_data()
    {
        QTest::addColumn<QJsonValue>("body");
        QTest::addColumn<QString>("message");
        QTest::newRow("success false") << QJsonValue(QJsonObject{{"success", false}, {"error", "Database is locked"}})
                                       << "Push failed: Database is locked";
        QTest::newRow("success false, no error")
            << QJsonValue(QJsonObject{{"success", false}}) << "Push failed: Unknown error";
        QTest::newRow("empty object") << QJsonValue(QJsonObject{})
                                      << "Push failed: the server's reply could not be read";
        QTest::newRow("success without data")
            << QJsonValue(QJsonObject{{"success", true}}) << "Push failed: the server's reply could not be read";
    }
    void pushAnswerMustReportAResult()
    {
        QFETCH(QJsonValue, body);
        TestEnv env;
        TestServer server(seed());
        QVERIFY(signInOnServer("ama", "ama-pass"));
        TestSyncEngine engine;
        queueCustomer(engine, "c-1", "Ama");
        // Only the next push gets this body; its row must stay queued, and no refusal is recorded
        // because the answer refused nothing.
        answerNext(server, "/sync/push", 200, body);
        waitTask(engine.pushOnly());
        QTEST(engine.lastError().value_or(QString()), "message");
        QCOMPARE(queuedCount(), 1);
        QVERIFY(SyncService::refusedChanges().isEmpty());
    }

    // A pull answered 200 without a result fails and keeps its marker, so a
    // record sent from another machine meanwhile still arrives, even when
    // the answer's clock lies far ahead.
    void pullAnswerMustReportAResult_data()
    {
        // Pull answers with status 200 that carry no usable list of records; each must fail the
        // customers pull with its own message.
        QTest::addColumn<QJsonValue>("body");
        QTest::addColumn<QString>("message");
        const QString unreadable = "Pull customers failed: the server's reply could not be read";
        QTest::newRow("success false") << QJsonValue(QJsonObject{{"success", false}})
                                       << "Pull customers failed: Unknown error";
        QTest::newRow("success false, with a reason")
            << QJsonValue(QJsonObject{{"success", false}, {"error", "Database is locked"}})
            << "Pull customers failed: Database is locked";
        QTest::newRow("success false beside records")
            << QJsonValue(QJsonObject{{"success", false}, {"data", QJsonObject{{"records", QJsonArray()}}}})
            << "Pull customers failed: Unknown error";
        QTest::newRow("data without records")
            << QJsonValue(QJsonObject{{"success", true}, {"data", QJsonObject{}}}) << unreadable;
        QTest::newRow("records not a list")
            << QJsonValue(QJsonObject{{"success", true}, {"data", QJsonObject{{"records", QJsonObject{}}}}})
            << unreadable;
        QTest::newRow("empty object") << QJsonValue(QJsonObject{}) << unreadable;
        QTest::newRow("empty body") << QJsonValue(QJsonValue::Null) << unreadable;
    }
    void pullAnswerMustReportAResult()
    {
        QFETCH(QJsonValue, body);
        TestEnv env;
        TestServer server(seed());
        QVERIFY(signInOnServer("ama", "ama-pass"));
        Machine first;
        Machine second;
        first.use();
        TestSyncEngine engine;
        waitTask(engine.syncAll("biz-1", "Admin"));
        // The marker written by the first full sync; the failed pull must leave it exactly as it
        // is.
        const std::optional<QString> marker = first.preferences().getString("last_sync_customers");
        QVERIFY(marker);

        second.use();
        TestSyncEngine other;
        queueCustomer(other, "c-new", "Sent from the second machine");
        // The second machine sends c-new to the server while the first machine's marker stays
        // behind it.
        waitTask(other.pushOnly());
        QVERIFY(!other.lastError());

        first.use();
        // The bad answer carries a Date far in the future; the unchanged marker below shows the
        // failed pull took nothing from it.
        answerNext(server, "/sync/pull/customers", 200, body, "Fri, 01 Jan 2100 00:00:00 GMT");
        waitTask(engine.syncAll("biz-1", "Admin"));
        QTEST(engine.lastError().value_or(QString()), "message");
        QCOMPARE(engine.statusOf(SyncModule::customers).state, ModuleSyncState::error);
        QCOMPARE(first.preferences().getString("last_sync_customers"), marker);
        QVERIFY(localRow("customers", "c-new").isEmpty());

        // The next sync starts from the kept marker and brings c-new.
        waitTask(engine.syncAll("biz-1", "Admin"));
        QVERIFY2(!engine.lastError(), qPrintable(engine.lastError().value_or(QString())));
        QCOMPARE(localRow("customers", "c-new").text("name"), "Sent from the second machine");
    }

    // A queue larger than the server takes in one request (its body limit
    // is 32 MB) goes in batches, each taken off the queue when answered; the
    // count and the progress move with each answer.
    void largeQueueGoesInBatches()
    {
        TestEnv env;
        TestServer server(seed());
        QVERIFY(signInOnServer("ama", "ama-pass"));
        TestSyncEngine engine;
        // 3000 rows of 12288-character names come to 36,864,000 bytes of names alone.
        queueCustomers(engine, 3000, 12 * 1024); // about 37 MB of records
        QCOMPARE(engine.totalPending(), 3000);
        // Clears the server's log so pushSizes below counts only this push.
        server.clearControl();

        QList<int> pending;
        QList<int> sent;
        // While the push runs, records each new value of totalPending and pushProgress()->sent, so
        // the two lists show one step per answer.
        connect(&engine, &Notifier::changed, this, [&] {
            if (!engine.isSyncing())
                return;
            if (pending.isEmpty() || pending.last() != engine.totalPending())
                pending << engine.totalPending();
            if (engine.pushProgress() && (sent.isEmpty() || sent.last() != engine.pushProgress()->sent))
                sent << engine.pushProgress()->sent;
        });
        waitTask(engine.pushOnly());
        disconnect(&engine, &Notifier::changed, this, nullptr);
        QVERIFY2(!engine.lastError(), qPrintable(engine.lastError().value_or(QString())));
        QCOMPARE(queuedCount(), 0);
        QVERIFY(!engine.pushProgress());

        const QList<int> sizes = pushSizes(server);
        // 36,864,000 bytes of names at no more than 4 MB per request need nine requests or more;
        // their sizes must still add up to 3000.
        QVERIFY2(sizes.size() >= 9, qPrintable(QString::number(sizes.size()))); // 4 MB at most each
        QCOMPARE(std::accumulate(sizes.begin(), sizes.end(), 0), 3000);
        // Progress after each answer, and the queue shrinking with it.
        QCOMPARE(sent.size(), sizes.size() + 1);
        QCOMPARE(sent.first(), 0);
        QCOMPARE(sent.last(), 3000);
        QVERIFY(std::is_sorted(sent.begin(), sent.end()));
        QCOMPARE(pending.size(), sizes.size() + 1);
        QCOMPARE(pending.first(), 3000);
        QCOMPARE(pending.last(), 0);
        QVERIFY(std::is_sorted(pending.rbegin(), pending.rend()));
        // Each row went once, and the server took every one (none refused).
        QSet<QString> received;
        // Sizes summing to 3000 together with 3000 distinct record ids show each row went exactly
        // once.
        for (const QJsonValue& push : receivedPushes(server)) {
            for (const QJsonValue& record : push.toArray())
                received.insert(record.toObject().value("record_id").toString());
        }
        QCOMPARE(received.size(), 3000);
    }

    // A failed batch ends the push: the batches answered before it have
    // left the queue, it and those after it stay for the next push.
    void failedBatchKeepsItsRowsAndTheRest()
    {
        TestEnv env;
        TestServer server(seed());
        QVERIFY(signInOnServer("ama", "ama-pass"));
        TestSyncEngine engine;
        // 2500 short rows make three batches, 1000, 1000 and 500 as the sizes below show, the
        // first being kPushBatchRows rows.
        queueCustomers(engine, 2500, 16);
        server.clearControl();
        // The fault lets one push through and answers the next with status 500.
        server.fault("/sync/push", QJsonObject{{"status", 500}, {"skip", 1}});

        waitTask(engine.syncAll("biz-1", "Admin"));
        QCOMPARE(engine.lastError(), QString("Server error"));
        // Only the first batch is in the server's log; the failed one and the 500 rows after it
        // stay queued.
        QCOMPARE(pushSizes(server), QList<int>{SyncService::kPushBatchRows});
        QCOMPARE(queuedCount(), 1500);
        QCOMPARE(engine.totalPending(), 1500);
        // The first 1000 ids, c-000000 to c-000999, left the queue, so the smallest left is
        // c-001000.
        QCOMPARE(LocalDb::instance().db().scalar("SELECT MIN(record_id) FROM sync_queue").toString(),
                 QString("c-001000"));

        waitTask(engine.pushOnly());
        QVERIFY2(!engine.lastError(), qPrintable(engine.lastError().value_or(QString())));
        // The log now holds the first batch and the two batches of the retry: 1000 + 1000 + 500.
        QCOMPARE(pushSizes(server), (QList<int>{1000, 1000, 500}));
        QCOMPARE(queuedCount(), 0);
    }

    // The server applies a push but its answer is lost; the rows stay queued and go again, and the
    // second machine must see them once, with the units taken once.
    void resendAfterADroppedAnswer()
    {
        TestEnv env;
        TestServer server(seed());
        QVERIFY(signInOnServer("ama", "ama-pass"));
        Machine first;
        Machine second;
        first.use();
        TestSyncEngine engine;
        const RecordedShop shop = recordShop(engine);
        const int queued = queuedCount();

        dropPushesAfterCommit(server, 3);
        waitTask(engine.pushOnly());
        // A lost answer reads as a lost connection, and every row stays queued.
        QCOMPARE(engine.lastError(), QString("No connection to server"));
        QCOMPARE(queuedCount(), queued);
        QVERIFY(receivedPushes(server).size() >= 1); // applied on the server all the same

        dropPushesAfterCommit(server, 0);
        waitTask(engine.pushOnly());
        QVERIFY2(!engine.lastError(), qPrintable(engine.lastError().value_or(QString())));
        QCOMPARE(queuedCount(), 0);

        second.use();
        TestSyncEngine other;
        waitTask(other.syncAll("biz-1", "Admin"));
        // One customer and one sale line, although the records reached the server twice.
        QCOMPARE(LocalDb::instance().db().scalar("SELECT COUNT(*) FROM customers WHERE name='Ama Owusu'").toInt(), 1);
        QCOMPARE(LocalDb::instance().db().scalar("SELECT COUNT(*) FROM sale_items").toInt(), 1);
        QCOMPARE(localRow("batches", shop.batch).real("current_qty_base_unit"), 7.0); // taken once
    }

    // How the push fails, the status or body to answer with, and the message expected; a timeout,
    // a body that is not JSON and a 2xx other than 200 each get their own message.
    void failedPushKeepsTheQueue_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("message");
        QTest::newRow("401") << "fault" << 401 << ""
                             << "Session expired";
        QTest::newRow("not signed in") << "signed out" << 0 << ""
                                       << "Session expired";
        QTest::newRow("403") << "fault" << 403 << ""
                             << "Access denied";
        QTest::newRow("500") << "fault" << 500 << ""
                             << "Server error";
        QTest::newRow("server unreachable") << "closed" << 0 << ""
                                            << "No connection to server";
        QTest::newRow("timeout") << "delay" << 0 << ""
                                 << "Receive timeout: no progress within 0.8 seconds.";
        QTest::newRow("HTML with 200") << "raw" << 200 << "<html><body>Maintenance</body></html>"
                                       << "The server's reply (status 200) is not valid JSON.";
        QTest::newRow("HTML with 502") << "raw" << 502 << "<html>Bad gateway</html>"
                                       << "Bad response: the server answered with status 502.";
        QTest::newRow("200 with a list") << "json" << 200 << "[]"
                                         << "Push failed: the server's reply could not be read";
        QTest::newRow("201") << "json" << 201 << "{}"
                             << "Push failed: HTTP 201 — Unknown error";
        QTest::newRow("201 with error") << "json" << 201 << "{\"error\": \"Held for review\"}"
                                        << "Push failed: HTTP 201 — Held for review";
    }
    void failedPushKeepsTheQueue()
    {
        QFETCH(QString, how);
        QFETCH(int, status);
        QFETCH(QString, body);
        TestEnv env;
        TestServer server(seed());
        // Skipping sign-in gives the not-signed-in row, expected to read as an expired session.
        if (how != "signed out")
            QVERIFY(signInOnServer("ama", "ama-pass"));
        TestSyncEngine engine;
        queueCustomer(engine, "c-1", "Ama");

        if (how == "fault")
            server.fault("/sync/push", QJsonObject{{"status", status}});
        else if (how == "delay") {
            // A short time-out only for the push (signing in takes its time).
            ApiClient::instance().configure({server.baseUrl(), std::chrono::milliseconds(800)});
            // The server holds the push 2500 ms, well past the 800 ms limit, which gives the
            // receive-timeout message.
            server.fault("/sync/push", QJsonObject{{"delay_ms", 2500}});
        } else if (how == "raw")
            answerNextRaw(server, "/sync/push", status, body);
        else if (how == "json")
            answerNext(server, "/sync/push", status, QJsonDocument::fromJson("[" + body.toUtf8() + "]").array().at(0));
        else if (how == "closed")
            ApiClient::instance().configure(
                {QUrl(QStringLiteral("http://127.0.0.1:%1/api").arg(closedPort())), std::chrono::milliseconds(800)});

        // A failed push leaves the queue with its row, no last sync time and an idle engine.
        waitTask(engine.syncAll("biz-1", "Admin"));
        QTEST(engine.lastError().value_or(QString()), "message");
        QCOMPARE(queuedCount(), 1);
        QCOMPARE(engine.totalPending(), 1);
        QVERIFY(!engine.lastSyncTime());
        QVERIFY(!engine.isSyncing());
    }

    // The customers pull fails with 500: products, pulled before it, succeed and keep a marker,
    // customers shows the error, and the modules after it stay idle.
    void failedPullKeepsTheOthers()
    {
        TestEnv env;
        TestServer server(seed());
        QVERIFY(signInOnServer("ama", "ama-pass"));
        TestSyncEngine engine;
        queueCustomer(engine, "c-1", "Ama");
        server.fault("/sync/pull/customers", QJsonObject{{"status", 500}});

        waitTask(engine.syncAll("biz-1", "Admin"));
        QCOMPARE(engine.lastError(), QString("Server error"));
        QCOMPARE(engine.statusOf(SyncModule::products).state, ModuleSyncState::success);
        QCOMPARE(engine.statusOf(SyncModule::customers).state, ModuleSyncState::error);
        QCOMPARE(engine.statusOf(SyncModule::customers).error, QString("Server error"));
        for (SyncModule module : {SyncModule::suppliers, SyncModule::sales, SyncModule::purchases})
            QCOMPARE(engine.statusOf(module).state, ModuleSyncState::idle);
        QVERIFY(!engine.lastSyncTime());
        QCOMPARE(engine.totalPending(), 0); // the push went through: the count follows the queue as it is answered
        QVERIFY(env.preferences().getString("last_sync_products"));
        QVERIFY(!env.preferences().getString("last_sync_customers"));

        // A 2xx other than 200 is no answer to a pull either.
        answerNext(server, "/sync/pull/products", 204, QJsonValue());
        waitTask(engine.syncModuleDown("biz-1", SyncModule::products));
        QCOMPARE(engine.statusOf(SyncModule::products).error, QString("Pull products failed: HTTP 204"));

        // With no fault left, a full sync succeeds on every module.
        waitTask(engine.syncAll("biz-1", "Admin"));
        QVERIFY(!engine.lastError());
        QCOMPARE(engine.totalPending(), 0);
        for (SyncModule module : kSyncModules)
            QCOMPARE(engine.statusOf(module).state, ModuleSyncState::success);
    }

    // A change still queued on a machine is not overwritten by a pull, and once pushed it is what
    // both machines end with.
    void pendingLocalChangeIsNotOverwritten()
    {
        TestEnv env;
        TestServer server(seed());
        QVERIFY(signInOnServer("ama", "ama-pass"));
        Machine first;
        Machine second;
        first.use();
        TestSyncEngine engine;
        queueCustomer(engine, "c-1", "Ama");
        waitTask(engine.pushOnly());

        second.use();
        TestSyncEngine other;
        waitTask(other.syncAll("biz-1", "Admin"));
        // The second machine's rename stays queued; nothing is pushed before the pull below.
        renameCustomer(other, "c-1", "Name from the second machine");

        first.use();
        renameCustomer(engine, "c-1", "Name from the first machine");
        waitTask(engine.pushOnly());

        second.use();
        // pullOnly brings the first machine's push, but the local name stays because the second
        // machine's own change is still queued.
        waitTask(other.pullOnly("biz-1", "Admin"));
        QVERIFY(!other.lastError());
        QCOMPARE(localRow("customers", "c-1").text("name"), "Name from the second machine");
        // syncAll pushes that queued rename, and the first machine then pulls it.
        waitTask(other.syncAll("biz-1", "Admin"));
        QCOMPARE(localRow("customers", "c-1").text("name"), "Name from the second machine");
        first.use();
        waitTask(engine.pullOnly("biz-1", "Admin"));
        QCOMPARE(localRow("customers", "c-1").text("name"), "Name from the second machine");
    }

    // An edit whose answer was lost is sent again after another machine made a later edit; the
    // resend is acknowledged but must not undo the later one.
    void resentOlderEditDoesNotUndoANewerOne()
    {
        TestEnv env;
        TestServer server(seed());
        QVERIFY(signInOnServer("ama", "ama-pass"));
        Machine first;
        Machine second;
        first.use();
        TestSyncEngine engine;
        queueCustomer(engine, "c-1", "Ama");
        // Edits seconds apart (one stamped over a minute ahead of the
        // server's clock would count as made on arrival).
        renameCustomer(engine, "c-1", "Older name", "2024-03-05T14:07:20.000");
        // Applied on the server, but the answer never arrives: queued still.
        dropPushesAfterCommit(server, 3);
        waitTask(engine.pushOnly());
        // Two rows, the insert and the rename, applied on the server yet still queued.
        QCOMPARE(queuedCount(), 2);
        dropPushesAfterCommit(server, 0);

        second.use();
        TestSyncEngine other;
        waitTask(other.syncAll("biz-1", "Admin"));
        // This rename is stamped twenty seconds after the first machine's edit.
        renameCustomer(other, "c-1", "Newer name", "2024-03-05T14:07:40.000");
        waitTask(other.syncAll("biz-1", "Admin"));

        // The first machine sends its older edit again: acknowledged, ignored.
        first.use();
        waitTask(engine.syncAll("biz-1", "Admin"));
        QVERIFY2(!engine.lastError(), qPrintable(engine.lastError().value_or(QString())));
        // The resend empties the queue, and the pull that follows still gives the newer name.
        QCOMPARE(queuedCount(), 0);
        QCOMPARE(localRow("customers", "c-1").text("name"), "Newer name");
        second.use();
        waitTask(other.syncAll("biz-1", "Admin", /*forceFull=*/true));
        QCOMPARE(localRow("customers", "c-1").text("name"), "Newer name");
    }

    // Signed in as a Sales user: the whole queue goes up and the supplier is refused, while the
    // pulls cover only the seven tables of products, customers and sales.
    void salesRolePullsItsThreeModules()
    {
        TestEnv env;
        TestServer server(seed());
        QVERIFY(signInOnServer("kofi", "kofi-pass"));
        TestSyncEngine engine;
        engine.enqueue("suppliers", "s-1", "INSERT", Row{{"id", "s-1"}, {"business_id", "biz-2"}, {"name", "Sup"}});
        server.clearControl();
        waitTask(engine.syncAll("biz-2", "Sales"));
        QCOMPARE(lastPushTables(server), QStringList({"suppliers"})); // the whole queue goes up
        // The server takes from the role "Sales" only what the role writes.
        QCOMPARE(engine.lastError(), QString("1 change refused by the server: The Sales role cannot write suppliers"));
        QCOMPARE(pullTables(server),
                 QStringList({"products", "product_units", "batches", "customers", "customer_payments", "sales",
                              "sale_items"}));
        QCOMPARE(engine.statusOf(SyncModule::suppliers).state, ModuleSyncState::idle);
        QCOMPARE(engine.statusOf(SyncModule::purchases).state, ModuleSyncState::idle);
    }

    void pullMarkers()
    {
        TestEnv env;
        TestServer server(seed());
        QVERIFY(signInOnServer("owner", "owner-pass"));
        TestSyncEngine engine;

        // No markers yet: everything from the beginning; batches twice, the
        // second time from the marker the first pull wrote. A table that
        // sent nothing keeps asking from where it began; one that sent
        // records from the server's time, never past their stamps.
        queueCustomer(engine, "c-1", "Ama");
        ShopFixture shop("biz-1", "usr-ama");
        shop.addBatch(shop.addProduct("Rice", "bag", 5), 10, 2);
        waitTask(engine.pushAllLocalData("biz-1"));
        // The role Account pulls every module: eleven tables with batches pulled twice make twelve
        // pulls.
        waitTask(engine.syncAll("biz-1", "Account"));
        QVERIFY(!engine.lastError());
        QStringList pulls = pullsSeen(server);
        QCOMPARE(pulls.size(), 12);
        // Index 2 is the first batches pull; index 11 is the second, from a marker set by the
        // server's clock.
        QCOMPARE(pulls.at(2), "batches " + kEpoch);
        QVERIFY2(isServerMarker(pulls.at(11).section(' ', 1)), qPrintable(pulls.at(11)));
        QVERIFY(isServerMarker(env.preferences().getString("last_sync_customers").value_or(QString())));
        // supplier_payments sent nothing, so its marker stays at the beginning.
        QCOMPARE(env.preferences().getString("last_sync_supplier_payments"), kEpoch);
        // The business the markers were written for is stored beside them.
        QCOMPARE(env.preferences().getString("twl_last_sync_business"), QString("biz-1"));

        // The next unforced sync starts from the markers.
        const QString productsMarker = env.preferences().getString("last_sync_products").value_or(QString());
        server.clearControl();
        waitTask(engine.syncAll("biz-1", "Account"));
        // The first pull is products, from its own stored marker.
        QCOMPARE(pullsSeen(server).first(), "products " + productsMarker);

        // A forced sync starts every table from the beginning.
        server.clearControl();
        waitTask(engine.syncAll("biz-1", "Account", /*forceFull=*/true));
        for (const QString& pull : pullsSeen(server))
            QCOMPARE(pull.section(' ', 1), kEpoch);

        // The markers of another business do not count.
        server.clearControl();
        waitTask(engine.syncAll("biz-2", "Account"));
        pulls = pullsSeen(server);
        QCOMPARE(pulls.size(), 12);
        // The first eleven pulls for biz-2 start from the beginning; the twelfth, batches again,
        // starts from the marker just written.
        for (const QString& pull : pulls.mid(0, 11))
            QCOMPARE(pull.section(' ', 1), kEpoch);
        QCOMPARE(env.preferences().getString("twl_last_sync_business"), QString("biz-2"));

        // Without a marker of its own a table falls back to "twl_last_sync".
        env.preferences().remove("last_sync_products");
        env.preferences().setString("twl_last_sync", "2024-01-01T08:00:00.000");
        server.clearControl();
        waitTask(engine.syncAll("biz-2", "Account"));
        // With products' own marker removed, the stored twl_last_sync text is sent as it is.
        QCOMPARE(pullsSeen(server).first(), QString("products 2024-01-01T08:00:00.000"));

        // Module pulls always start from the beginning.
        server.clearControl();
        waitTask(engine.syncModuleDown("biz-2", SyncModule::products));
        QCOMPARE(pullsSeen(server).first(), "products " + kEpoch);
    }

    // One pulled answer with each kind of record: a good one with an extra column, one of another
    // business, one with no business, one with a pending local change, and one that updates a row
    // holding local-only columns.
    void pulledRecords()
    {
        TestEnv env;
        TestServer server(seed());
        QVERIFY(signInOnServer("ama", "ama-pass"));
        TestSyncEngine engine;
        queueCustomer(engine, "c-pending", "Local version");
        LocalDb::instance().db().insert("customers",
                                        {{"id", "c-old"},
                                         {"business_id", "biz-1"},
                                         {"name", "Old"},
                                         {"phone", "555"},
                                         {"last_synced_at", "2024-02-01T00:00:00"}});
        const QJsonArray records = {
            QJsonObject{{"id", "c-ok"},
                        {"business_id", "biz-1"},
                        {"name", "Kept"},
                        {"last_synced_at", "2024-01-01T00:00:00"},
                        {"shoe_size", 42}},
            QJsonObject{{"id", "c-other"}, {"business_id", "biz-2"}, {"name", "Other business"}},
            QJsonObject{{"id", "c-nobiz"}, {"name", "No business"}},
            QJsonObject{{"id", "c-pending"}, {"business_id", "biz-1"}, {"name", "Server version"}},
            QJsonObject{{"id", "c-old"}, {"business_id", "biz-1"}, {"name", "Replaced"}},
        };
        answerNext(server, "/sync/pull/customers", 200, QJsonObject{{"data", QJsonObject{{"records", records}}}},
                   "Tue, 15 Dec 2026 22:18:56 GMT");
        // The counter before the pull; one pull writing several customers is expected to raise it
        // once.
        const int counter = DbNotifier::instance().value();

        waitTask(engine.syncModuleDown("biz-1", SyncModule::customers));
        QCOMPARE(engine.statusOf(SyncModule::customers).state, ModuleSyncState::success);
        QCOMPARE(localRow("customers", "c-ok").text("name"), "Kept");
        // The server's last_synced_at is not written, and the extra shoe_size column does not stop
        // the record.
        QVERIFY(localRow("customers", "c-ok").isNull("last_synced_at"));
        for (const char* skipped : {"c-other", "c-nobiz"})
            QVERIFY2(localRow("customers", skipped).isEmpty(), skipped);
        // c-pending is queued here, so its pulled version is left out.
        QCOMPARE(localRow("customers", "c-pending").text("name"), "Local version");
        // A pulled record writes the columns it carries and keeps the others.
        QCOMPARE(localRow("customers", "c-old").text("name"), "Replaced");
        QCOMPARE(localRow("customers", "c-old").text("phone"), "555");
        QCOMPARE(localRow("customers", "c-old").text("last_synced_at"), "2024-02-01T00:00:00");
        QCOMPARE(DbNotifier::instance().value(), counter + 1); // once, for the customers written
        // The answer names no change stamp, and its Date disagrees with the
        // answers before: the marker stays where the pull began.
        QCOMPARE(env.preferences().getString("last_sync_customers"), kEpoch);

        // The server's own answer: its time, a few seconds earlier, since
        // that is before the stamp of the record it sent last.
        waitTask(engine.pushOnly());
        waitTask(engine.syncModuleDown("biz-1", SyncModule::customers));
        const QString marker = env.preferences().getString("last_sync_customers").value_or(QString());
        QVERIFY2(isServerMarker(marker), qPrintable(marker));

        // Nothing new and no readable Date, this machine's clock set an hour
        // ahead: the marker stays.
        env.clock().set(env.clock().now().addSecs(3600));
        answerNext(server, "/sync/pull/customers", 200, QJsonObject{{"data", QJsonObject{{"records", QJsonArray()}}}},
                   "not a date");
        waitTask(engine.syncAll("biz-1", "Admin"));
        QVERIFY2(!engine.lastError(), qPrintable(engine.lastError().value_or(QString())));
        QCOMPARE(env.preferences().getString("last_sync_customers"), marker);

        // An unreadable answer is a failure and keeps the marker.
        answerNext(server, "/sync/pull/customers", 200, QJsonArray{1, 2});
        waitTask(engine.syncModuleDown("biz-1", SyncModule::customers));
        QCOMPARE(engine.statusOf(SyncModule::customers).state, ModuleSyncState::error);
        QCOMPARE(env.preferences().getString("last_sync_customers"), marker);
    }

    // An answer longer than a page is stored page by page with the same
    // rules throughout: a pending change in a later page is kept, a bad
    // record anywhere keeps the marker; the counter rises once.
    void largeAnswerIsStoredByPages()
    {
        TestEnv env;
        TestServer server(seed());
        QVERIFY(signInOnServer("ama", "ama-pass"));
        TestSyncEngine engine;
        // c-2400 is queued, so its pulled version is skipped: 2500 records minus 1 leave 2499
        // named Pulled.
        queueCustomer(engine, "c-2400", "Local version");
        QJsonArray records;
        for (int i = 0; i < 2500; ++i)
            records.append(QJsonObject{{"id", QStringLiteral("c-%1").arg(i)},
                                       {"business_id", "biz-1"},
                                       {"name", QStringLiteral("Pulled %1").arg(i)}});
        answerNext(server, "/sync/pull/customers", 200, QJsonObject{{"data", QJsonObject{{"records", records}}}});
        const int counter = DbNotifier::instance().value();

        waitTask(engine.syncModuleDown("biz-1", SyncModule::customers));
        QCOMPARE(engine.statusOf(SyncModule::customers).state, ModuleSyncState::success);
        QCOMPARE(LocalDb::instance().db().scalar("SELECT COUNT(*) FROM customers WHERE name LIKE 'Pulled %'").toInt(),
                 2499);
        QCOMPARE(localRow("customers", "c-2499").text("name"), "Pulled 2499");
        QCOMPARE(localRow("customers", "c-2400").text("name"), "Local version");
        // The counter rises once for the whole answer, not once per page.
        QCOMPARE(DbNotifier::instance().value(), counter + 1);
        QVERIFY(env.preferences().getString("last_sync_customers"));

        // The marker is removed first, so the check below proves that the failing pull wrote none.
        env.preferences().remove("last_sync_customers");
        // Record 2100 gets a null name, which cannot be stored.
        records.replace(2100, QJsonObject{{"id", "c-2100"}, {"business_id", "biz-1"}, {"name", QJsonValue::Null}});
        answerNext(server, "/sync/pull/customers", 200, QJsonObject{{"data", QJsonObject{{"records", records}}}});
        waitTask(engine.syncModuleDown("biz-1", SyncModule::customers));
        QVERIFY(engine.statusOf(SyncModule::customers)
                    .error.value_or(QString())
                    .startsWith("1 pulled record could not be stored"));
        QVERIFY(!env.preferences().getString("last_sync_customers"));
    }

    // Four pulled records, three of which cannot be stored (a null name, no id, a list as the
    // name). The good one is stored, the customers pull fails with the count and the first
    // failure, and the other modules carry on.
    void recordsThatCannotBeStoredKeepTheMarker()
    {
        TestEnv env;
        TestServer server(seed());
        QVERIFY(signInOnServer("ama", "ama-pass"));
        TestSyncEngine engine;
        const QJsonArray records = {
            QJsonObject{{"id", "c-good"}, {"business_id", "biz-1"}, {"name", "Good"}},
            QJsonObject{{"id", "c-null"}, {"business_id", "biz-1"}, {"name", QJsonValue::Null}},
            QJsonObject{{"business_id", "biz-1"}, {"name", "No id"}},
            QJsonObject{{"id", "c-list"}, {"business_id", "biz-1"}, {"name", QJsonArray{"A"}}},
        };
        answerNext(server, "/sync/pull/customers", 200, QJsonObject{{"data", QJsonObject{{"records", records}}}});
        waitTask(engine.syncAll("biz-1", "Admin"));

        const QString message = engine.lastError().value_or(QString());
        QVERIFY2(message.startsWith("3 pulled records could not be stored: customers c-null: NOT NULL"),
                 qPrintable(message));
        QCOMPARE(engine.statusOf(SyncModule::customers).state, ModuleSyncState::error);
        QCOMPARE(engine.statusOf(SyncModule::customers).error, message);
        // The other modules still ran; the good record is stored.
        QCOMPARE(engine.statusOf(SyncModule::purchases).state, ModuleSyncState::success);
        QCOMPARE(localRow("customers", "c-good").text("name"), "Good");
        QVERIFY(!env.preferences().getString("last_sync_customers"));
        // customer_payments still gets its marker although the customers pull failed.
        QVERIFY(env.preferences().getString("last_sync_customer_payments"));
    }

    // A module push sends only its module's tables, customers and customer_payments, and leaves
    // the sale and the users row queued for the next push.
    void modulePushSendsOnlyItsTables()
    {
        TestEnv env;
        TestServer server(seed());
        QVERIFY(signInOnServer("ama", "ama-pass"));
        TestSyncEngine engine;
        queueCustomer(engine, "c-1", "Ama");
        engine.enqueue("customer_payments", "cp-1", "INSERT",
                       Row{{"id", "cp-1"}, {"business_id", "biz-1"}, {"customer_id", "c-1"}, {"amount", 5.0}});
        engine.enqueue("sales", "s-1", "INSERT",
                       Row{{"id", "s-1"}, {"business_id", "biz-1"}, {"user_id", "usr-ama"}, {"total_amount", 9.0}});
        engine.enqueue("users", "u-1", "UPDATE", Row{{"id", "u-1"}}); // refused: ama is no account owner

        waitTask(engine.syncModuleUp(SyncModule::customers));
        QCOMPARE(lastPushTables(server), QStringList({"customers", "customer_payments"}));
        const ModuleStatus customers = engine.statusOf(SyncModule::customers);
        QCOMPARE(customers.state, ModuleSyncState::success);
        QCOMPARE(customers.pendingUploads, 0);
        QVERIFY(customers.lastSync);
        QCOMPARE(queuedCount(), 2);
        QCOMPARE(engine.totalPending(), 2); // the sale and the users row

        waitTask(engine.pushOnly());
        QCOMPARE(lastPushTables(server), QStringList({"sales", "users"}));
        // The users row is refused again, so one row is left.
        QCOMPARE(queuedCount(), 1);
    }

    // The shared engine from syncStatusProvider starts a sync whose push is held 300 ms; signing
    // out in that time clears the busy flags, and the late answer is not applied.
    void signOutEndsARunningSync()
    {
        TestEnv env;
        TestServer server(seed());
        QVERIFY(signInOnServer("ama", "ama-pass"));
        SyncService& engine = syncStatusProvider();
        queueCustomer(engine, "c-1", "Ama");
        server.fault("/sync/push", QJsonObject{{"delay_ms", 300}});

        auto run = engine.syncAll("biz-1", "Admin");
        QVERIFY(engine.isSyncing());
        signOutForTest();
        QVERIFY(!engine.anyBusy());
        waitTask(std::move(run));
        // The answer came after the sign-out: nothing of it was written.
        QCOMPARE(queuedCount(), 1);
        QVERIFY(!env.preferences().getString("last_sync_products"));
        QVERIFY(!engine.isSyncing());
        for (SyncModule module : kSyncModules)
            QVERIFY(engine.statusOf(module).state != ModuleSyncState::downloading);
        // The queued row is deleted and the counts re-read before the test ends, since this engine
        // comes from the provider rather than being local to the test.
        LocalDb::instance().db().execute("DELETE FROM sync_queue");
        engine.refreshPendingCounts();
    }

    // lastSyncProvider follows syncs made through the sync notifier, not a bare pullOnly on the
    // engine.
    void lastSyncFollowsTheStatus()
    {
        TestEnv env;
        TestServer server(seed());
        QVERIFY(signInOnServer("ama", "ama-pass"));
        resetSyncProviders();
        SyncNotifier& notifier = syncProvider();
        StateHolder<std::optional<QDateTime>>& lastSync = lastSyncProvider();
        SyncService& engine = syncStatusProvider();
        const std::optional<QDateTime> before = lastSync.value();

        // Moving the clock an hour on makes the new last sync time differ from the one before.
        env.clock().advanceSecs(3600);
        waitTask(engine.pullOnly("biz-1", "Admin")); // the sync screen's pull: no status change
        QVERIFY(engine.lastSyncTime() != before);
        QCOMPARE(lastSync.value(), before);

        // syncNow through the notifier sets the status to success, and the provider then holds the
        // engine's time.
        waitTask(notifier.syncNow());
        QCOMPARE(notifier.value(), SyncStatus::success);
        QCOMPARE(lastSync.value(), engine.lastSyncTime());
        // Providers are reset again so the next test starts clean.
        resetSyncProviders();
    }
};

QTEST_GUILESS_MAIN(TestSyncServer)
#include "tst_sync_server.moc"
