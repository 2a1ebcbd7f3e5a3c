/*
 * Tests for the sync queue: `SyncService` turns each local change into a `sync_queue` row, keeps
 * per-module and total pending counts, and reports changes through `Notifier::changed`. Tables map
 * to modules through `moduleOfTable` and `details`. A fresh service starts its counts at zero and
 * learns the stored queue only from `refreshPendingCounts` or from the recount that follows each
 * write. Writes that are refused, that fail or that roll back leave no row, no count and no
 * signal. `holdRuns` makes the service report busy and turn every kind of run away until the last
 * hold is released.
 */
#include "core/database/local_db.h"
#include "core/network/server_clock.h"
#include "core/platform/connectivity.h"
#include "core/sync/sync_service.h"
#include "support/ledger_fixture.h"
#include "support/sync_test_engine.h"
#include "support/task_wait.h"
#include "support/test_env.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

#include <limits>
#include <stdexcept>

using namespace twl;

namespace {

// Counts every queued row, whatever its table or module, so a refused or rolled-back enqueue can
// be shown to have left nothing behind.
int queueRows()
{
    return LocalDb::instance().db().scalar("SELECT COUNT(*) FROM sync_queue").toInt();
}

// Serves both as the payload sent to `enqueue` and as the expected JSON; `phone` is a null
// `QVariant`, so the test can check that it is stored as JSON null.
Row customerRow(const QString& id)
{
    return {{"id", id},       {"business_id", "b1"}, {"name", "Ama"}, {"phone", QVariant()}, {"credit_limit", 0.0},
            {"is_deleted", 0}};
}

} // namespace

class TestSyncQueue : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void moduleOfTable_data()
    {
        QTest::addColumn<QString>("table");
        // `users` is the one table here without a module; -1 stands in for the empty optional so
        // that rows can compare as ints.
        QTest::addColumn<int>("module"); // -1: no module
        QTest::newRow("products") << "products" << int(SyncModule::products);
        // `batches` counts under products here, yet purchases lists it among its pull tables; a
        // queued batch change therefore raises the products count, not the purchases count.
        QTest::newRow("batches count for products") << "batches" << int(SyncModule::products);
        QTest::newRow("customer_payments") << "customer_payments" << int(SyncModule::customers);
        QTest::newRow("supplier_payments") << "supplier_payments" << int(SyncModule::suppliers);
        QTest::newRow("sale_items") << "sale_items" << int(SyncModule::sales);
        QTest::newRow("purchase_items") << "purchase_items" << int(SyncModule::purchases);
        QTest::newRow("users") << "users" << -1;
    }
    void moduleOfTable()
    {
        QFETCH(QString, table);
        QFETCH(int, module);
        // `moduleOfTable` returns an empty optional for a table outside every module, which is
        // then compared as -1.
        const std::optional<SyncModule> found = twl::moduleOfTable(table);
        QCOMPARE(found ? int(*found) : -1, module);
    }

    void moduleDetails()
    {
        QCOMPARE(details(SyncModule::products).label, "Products & Stock");
        QCOMPARE(details(SyncModule::purchases).tables, QStringList({"purchases", "purchase_items"}));
        // Pull tables can be wider than the tables a module uploads: purchases pulls `batches` as
        // well.
        QCOMPARE(details(SyncModule::purchases).pullTables, QStringList({"purchases", "purchase_items", "batches"}));
        QCOMPARE(details(SyncModule::sales).label, "Sales");
    }

    void initialState()
    {
        SyncService service;
        // A status is kept for each of the five modules from the very start, all equal to a
        // default `ModuleStatus`.
        QCOMPARE(service.moduleStatuses().size(), std::size_t(5));
        for (SyncModule module : kSyncModules)
            QCOMPARE(service.statusOf(module), ModuleStatus{});
        QVERIFY(!service.isSyncing());
        QVERIFY(!service.anyBusy());
        QVERIFY(!service.lastError());
        QVERIFY(!service.lastSyncTime());
        QCOMPARE(service.totalPending(), 0);
    }

    // `copyWith` replaces only the fields it is given, except `error`, which each copy clears
    // unless the copy sets it. Example: a copy of `failed` with only a new state keeps 4 pending
    // and `when`, but drops "Server error".
    void copyWith()
    {
        const QDateTime when(QDate(2024, 3, 1), QTime(9, 0));
        const ModuleStatus failed{ModuleSyncState::error, QString("Server error"), 4, when};

        const ModuleStatus succeeded = failed.copyWith({.state = ModuleSyncState::success});
        QCOMPARE(succeeded.state, ModuleSyncState::success);
        QVERIFY(!succeeded.error);
        QCOMPARE(succeeded.pendingUploads, 4);
        QCOMPARE(succeeded.lastSync, std::optional<QDateTime>(when));

        const ModuleStatus recounted = failed.copyWith({.pendingUploads = 9});
        QCOMPARE(recounted.state, ModuleSyncState::error);
        QVERIFY(!recounted.error);
        QCOMPARE(recounted.pendingUploads, 9);

        const ModuleStatus offline =
            ModuleStatus{}.copyWith({.state = ModuleSyncState::error, .error = QString("No internet connection")});
        QCOMPARE(offline.error, std::optional<QString>("No internet connection"));
        QCOMPARE(offline.pendingUploads, 0);
        QVERIFY(!offline.lastSync);
    }

    void enqueueWritesOneRow()
    {
        TestEnv env;
        SyncService service;
        QSignalSpy notified(&service, &Notifier::changed);
        // Taken before the enqueue to show that queuing leaves the data-change counter as it was.
        const int counter = DbNotifier::instance().value();

        service.enqueue("customers", "c1", "INSERT", customerRow("c1"));

        const Rows rows = LocalDb::instance().db().query("SELECT * FROM sync_queue");
        QCOMPARE(rows.size(), 1);
        const Row& row = rows.first();
        QCOMPARE(row.text("table_name"), "customers");
        QCOMPARE(row.text("record_id"), "c1");
        QCOMPARE(row.text("operation"), "INSERT");
        QCOMPARE(row.integer("attempts"), 0);
        // `created_at` is the time the test environment's clock reads, stored with milliseconds.
        QCOMPARE(row.text("created_at"), "2024-03-05T14:07:00.000");
        const QJsonObject payload = QJsonDocument::fromJson(row.text("payload").toUtf8()).object();
        QCOMPARE(payload, customerRow("c1").toJson());
        QVERIFY(payload.value("phone").isNull());

        QCOMPARE(service.totalPending(), 1);
        QCOMPARE(service.statusOf(SyncModule::customers).pendingUploads, 1);
        QCOMPARE(service.statusOf(SyncModule::products).pendingUploads, 0);
        // Exactly one `changed` per enqueue, emitted together with the raised counts.
        QCOMPARE(notified.count(), 1);
        QCOMPARE(DbNotifier::instance().value(), counter); // queuing is not a data change

        // Without a sign-in or a known server clock the row names neither;
        // with them it records the author and the clock's offset.
        QVERIFY(row.isNull("user_id") && row.isNull("user_role") && row.isNull("clock_offset_ms"));
        // The author is static state shared by all services, so it is cleared again right after
        // the write to keep it out of other tests.
        SyncService::setCurrentAuthor(QueueAuthor{"u-1", "Sales"});
        // An answer dated three hours behind this machine's clock.
        server_clock::observe(env.clock().now().addSecs(-3 * 3600).toUTC());
        service.enqueue("customers", "c2", "INSERT", customerRow("c2"));
        SyncService::setCurrentAuthor(std::nullopt);
        const Row second = LocalDb::instance().db().queryOne("SELECT * FROM sync_queue WHERE record_id='c2'");
        QCOMPARE(second.text("user_id"), "u-1");
        QCOMPARE(second.text("user_role"), "Sales");
        // Three hours is 10,800,000 ms; the expected offset is that figure negated, with 500 ms
        // added.
        QCOMPARE(second.integer("clock_offset_ms"), -10800000 + 500);
        QCOMPARE(second.text("clock_run"), env.clock().steadyRun());
        // The base is the wall time minus the steady reading, that is, the wall time at which the
        // steady clock stood at zero.
        QCOMPARE(second.integer("clock_base_ms"),
                 env.clock().now().toMSecsSinceEpoch() - env.clock().steadyMs());
    }

    // `batches` and `product_units` fall under products, while `purchase_items` and `purchases`
    // fall under purchases: two each, four in the total, and none for sales.
    void enqueueCountsPerModule()
    {
        TestEnv env;
        SyncService service;
        service.enqueue("batches", "x1", "INSERT", {{"id", "x1"}});
        service.enqueue("purchase_items", "x2", "INSERT", {{"id", "x2"}});
        service.enqueue("purchases", "x3", "UPDATE", {{"id", "x3"}});
        service.enqueue("product_units", "x4", "DELETE", {{"id", "x4"}});
        QCOMPARE(service.statusOf(SyncModule::products).pendingUploads, 2);
        QCOMPARE(service.statusOf(SyncModule::purchases).pendingUploads, 2);
        QCOMPARE(service.statusOf(SyncModule::sales).pendingUploads, 0);
        QCOMPARE(service.totalPending(), 4);
        // Queue order is the order of the automatic id.
        QCOMPARE(LocalDb::instance().db().scalar("SELECT record_id FROM sync_queue ORDER BY id DESC LIMIT 1"), "x4");
    }

    // "users" rows belong to no module but are changes waiting all the same:
    // the total counts them, at once, after the recount of the next turn of
    // the event loop, and after an explicit recount.
    void usersRowCountsInTheTotalOnly()
    {
        TestEnv env;
        SyncService service;
        service.enqueue("sales", "s1", "INSERT", {{"id", "s1"}});
        service.enqueue("users", "u1", "INSERT", {{"id", "u1"}});
        // The total is not the sum of the module counts: sales holds 1, but the total is 2 because
        // the `users` row counts as well.
        QCOMPARE(service.totalPending(), 2);
        for (SyncModule module : kSyncModules)
            QCOMPARE(service.statusOf(module).pendingUploads, module == SyncModule::sales ? 1 : 0);

        // The spy is made after the writes, so it sees only the recount that the writes scheduled
        // for a later turn of the event loop.
        QSignalSpy notified(&service, &Notifier::changed);
        // Waits on the event loop until that deferred recount has run and signalled.
        QTRY_COMPARE(notified.count(), 1); // the recount after the writes
        QCOMPARE(service.totalPending(), 2);
        // An explicit recount signals right away, which raises the spy to 2 without any waiting.
        service.refreshPendingCounts();
        QCOMPARE(service.totalPending(), 2);
        QCOMPARE(service.statusOf(SyncModule::sales).pendingUploads, 1);
        QCOMPARE(notified.count(), 2);
    }

    void enqueueClearsModuleErrorOnly()
    {
        TestEnv env;
        // `TestSyncEngine` lets the test set a module status directly.
        TestSyncEngine service;
        const QDateTime when(QDate(2024, 3, 4), QTime(8, 30));
        service.setModuleStatus(SyncModule::customers,
                                ModuleStatus{ModuleSyncState::error, QString("Session expired"), 3, when});
        service.enqueue("customer_payments", "p1", "INSERT", {{"id", "p1"}});
        const ModuleStatus status = service.statusOf(SyncModule::customers);
        QCOMPARE(status.state, ModuleSyncState::error);
        QVERIFY(!status.error);
        // The enqueue raised the stored 3 to 4 and dropped the error text, but kept the error
        // state and the last sync time.
        QCOMPARE(status.pendingUploads, 4);
        QCOMPARE(status.lastSync, std::optional<QDateTime>(when));
    }

    void payloadWithoutJsonFormIsRefused_data()
    {
        // Values with no JSON form make `enqueue` throw `invalid_argument` before anything is
        // stored, counted or signalled.
        QTest::addColumn<QVariant>("value");
        QTest::newRow("NaN") << QVariant(std::numeric_limits<double>::quiet_NaN());
        QTest::newRow("infinity") << QVariant(std::numeric_limits<double>::infinity());
        QTest::newRow("bytes") << QVariant(QByteArray("\x01\x02"));
        QTest::newRow("date-time") << QVariant(QDateTime(QDate(2024, 3, 5), QTime(10, 0)));
    }
    void payloadWithoutJsonFormIsRefused()
    {
        QFETCH(QVariant, value);
        TestEnv env;
        SyncService service;
        QSignalSpy notified(&service, &Notifier::changed);
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument,
                                 service.enqueue("sales", "s1", "INSERT", {{"id", "s1"}, {"total_amount", value}}));
        QCOMPARE(queueRows(), 0);
        QCOMPARE(service.totalPending(), 0);
        QCOMPARE(service.statusOf(SyncModule::sales).pendingUploads, 0);
        QCOMPARE(notified.count(), 0);
    }

    // A queue row that cannot be written is the caller's failure to show.
    void enqueueFailureReachesTheCaller()
    {
        TestEnv env;
        // With the database unreadable, the queue write throws `DbError` to the caller and the
        // counts stay at zero.
        fixture::makeDatabaseUnreadable(env.databasePath());
        SyncService service;
        QSignalSpy notified(&service, &Notifier::changed);
        QVERIFY_THROWS_EXCEPTION(DbError, service.enqueue("sales", "s1", "INSERT", {{"id", "s1"}}));
        QCOMPARE(service.totalPending(), 0);
        QCOMPARE(notified.count(), 0);

        // Called outside any throw check, so a failing recount must not throw; it keeps the
        // figures it had.
        service.refreshPendingCounts(); // a recount keeps the figures it had
        QCOMPARE(service.totalPending(), 0);
    }

    // A queue row on its own inside a transaction could outlive a rollback
    // of the change: refused, and the transaction with it.
    void enqueueInsideTransactionIsRefused()
    {
        TestEnv env;
        SyncService service;
        // The `DbError` from `enqueue` leaves the transaction body, and that rolls back the
        // customer insert as well.
        QVERIFY_THROWS_EXCEPTION(DbError, LocalDb::instance().transaction([&](SqlDb& tx) {
            tx.execute("INSERT INTO customers (id, business_id, name) VALUES ('c1', 'b1', 'Ama')");
            service.enqueue("customers", "c1", "INSERT", customerRow("c1"));
        }));
        QCOMPARE(queueRows(), 0);
        QCOMPARE(LocalDb::instance().db().scalar("SELECT COUNT(*) FROM customers").toInt(), 0);
        QCOMPARE(service.totalPending(), 0);
        // The same enqueue outside a transaction succeeds, so the refusal comes from the open
        // transaction alone.
        service.enqueue("customers", "c1", "INSERT", customerRow("c1"));
        QCOMPARE(queueRows(), 1);
    }

    void queuedInTransactionFollowsIt()
    {
        TestEnv env;
        SyncService service;
        QSignalSpy notified(&service, &Notifier::changed);
        // `fail`: the change fails after its queue row, or the queue row fails.
        enum class Fail { none, change, queue };
        // Queues through the caller's transaction with `enqueueInTransaction`. Counts and the
        // signal follow only through `noteEnqueued` after a commit. Exceptions are swallowed so
        // that each case can be checked afterwards.
        const auto write = [&](const QString& id, Fail fail) {
            try {
                LocalDb::instance().transaction([&](SqlDb& tx) {
                    tx.execute("INSERT INTO customers (id, business_id, name) VALUES (?, 'b1', 'Ama')", {id});
                    Row payload = customerRow(id);
                    if (fail == Fail::queue)
                        payload.set("credit_limit", std::numeric_limits<double>::quiet_NaN());
                    service.enqueueInTransaction(tx, "customers", id, "INSERT", payload);
                    if (fail == Fail::change)
                        throw std::runtime_error("rolled back");
                });
                // Reached only when the transaction returned without throwing, which is why c1 and
                // c2 leave the counts and the spy at zero.
                service.noteEnqueued("customers");
            } catch (const std::exception&) {}
        };
        write("c1", Fail::change);
        write("c2", Fail::queue);
        QCOMPARE(queueRows(), 0);
        QCOMPARE(LocalDb::instance().db().scalar("SELECT COUNT(*) FROM customers").toInt(), 0);
        QCOMPARE(service.totalPending(), 0);
        QCOMPARE(notified.count(), 0);

        write("c3", Fail::none);
        QCOMPARE(queueRows(), 1);
        QCOMPARE(LocalDb::instance().db().scalar("SELECT record_id FROM sync_queue").toString(), QString("c3"));
        QCOMPARE(service.totalPending(), 1);
        QCOMPARE(service.statusOf(SyncModule::customers).pendingUploads, 1);
        QCOMPARE(notified.count(), 1);
    }

    void countsStartAtZeroUntilRecount()
    {
        TestEnv env;
        {
            SyncService before;
            // Odd `i` goes to sales and even `i` to customers: six of each.
            for (int i = 0; i < 12; ++i)
                before.enqueue(i % 2 ? "sales" : "customers", QString::number(i), "INSERT", {{"id", i}});
        }
        // A new service reads nothing at construction; the 12 stored rows show up only after the
        // explicit recount.
        SyncService restarted;
        QCOMPARE(restarted.totalPending(), 0);
        restarted.refreshPendingCounts();
        QCOMPARE(restarted.totalPending(), 12);
        QCOMPARE(restarted.statusOf(SyncModule::sales).pendingUploads, 6);
        QCOMPARE(restarted.statusOf(SyncModule::customers).pendingUploads, 6);
    }

    // After a write that queues, the figures come from the queue itself:
    // rows another writer queued are counted too, and no module's state or
    // error is touched.
    void countsFollowTheQueueAfterEachWrite()
    {
        TestEnv env;
        TestSyncEngine service;
        service.setModuleStatus(SyncModule::sales, ModuleStatus{ModuleSyncState::error, QString("Server error"), 0});
        {
            // A second service queues three sales rows that `service` has not counted.
            SyncService other;
            for (int i = 0; i < 3; ++i)
                other.enqueue("sales", QString::number(i), "INSERT", {{"id", i}});
        }
        service.enqueue("customers", "c1", "INSERT", customerRow("c1"));
        // The service's own write raises its figure at once; the deferred recount from the queue
        // then brings in the other writer's three rows.
        QCOMPARE(service.totalPending(), 1); // raised at once
        QTRY_COMPARE(service.totalPending(), 4);
        QCOMPARE(service.statusOf(SyncModule::sales).pendingUploads, 3);
        QCOMPARE(service.statusOf(SyncModule::customers).pendingUploads, 1);
        QCOMPARE(service.statusOf(SyncModule::sales).state, ModuleSyncState::error);
        QCOMPARE(service.statusOf(SyncModule::sales).error, std::optional<QString>("Server error"));
    }

    void anyBusy_data()
    {
        // Only uploading and downloading count as busy; success and error are at rest.
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("busy");
        QTest::newRow("idle") << int(ModuleSyncState::idle) << false;
        QTest::newRow("uploading") << int(ModuleSyncState::uploading) << true;
        QTest::newRow("downloading") << int(ModuleSyncState::downloading) << true;
        QTest::newRow("success") << int(ModuleSyncState::success) << false;
        QTest::newRow("error") << int(ModuleSyncState::error) << false;
    }
    void anyBusy()
    {
        QFETCH(int, state);
        QFETCH(bool, busy);
        TestSyncEngine service;
        QSignalSpy notified(&service, &Notifier::changed);
        // Setting a status signals once.
        service.setModuleStatus(SyncModule::sales, ModuleStatus{}.copyWith({.state = ModuleSyncState(state)}));
        QCOMPARE(notified.count(), 1);
        QCOMPARE(service.anyBusy(), busy);
    }

    // Held runs are refused as busy ones are: offline, each run would
    // otherwise record "No internet connection".
    void heldRunsDoNotStart()
    {
        TestEnv env;
        env.connectivity().setOffline();
        SyncService service;
        QSignalSpy notified(&service, &Notifier::changed);
        {
            // Holds nest: releasing `inner` leaves the service held while `outer` lives. `changed`
            // fires at the first hold and again at the last release, not in between.
            const SyncService::RunHold outer = service.holdRuns();
            {
                const SyncService::RunHold inner = service.holdRuns();
            }
            QVERIFY(service.anyBusy());
            QCOMPARE(notified.count(), 1);
            // Every entry point is refused while held: statuses stay idle and no "No internet
            // connection" error is recorded, even though the service is offline.
            waitTask(service.syncAll("b1", "Admin"));
            waitTask(service.pullOnly("b1", "Admin"));
            waitTask(service.pushOnly());
            waitTask(service.syncModuleUp(SyncModule::sales));
            waitTask(service.syncModuleDown("b1", SyncModule::customers));
            QVERIFY(!service.lastError());
            QCOMPARE(service.statusOf(SyncModule::sales).state, ModuleSyncState::idle);
            QCOMPARE(service.statusOf(SyncModule::customers).state, ModuleSyncState::idle);
            QCOMPARE(notified.count(), 1);
        }
        QVERIFY(!service.anyBusy());
        QCOMPARE(notified.count(), 2);
        // Once released, the same offline run goes ahead and records the error, which shows that
        // the hold alone stopped the earlier runs.
        waitTask(service.syncAll("b1", "Admin"));
        QCOMPARE(service.lastError().value_or(QString()), QStringLiteral("No internet connection"));
    }
};

QTEST_GUILESS_MAIN(TestSyncQueue)
#include "tst_sync_queue.moc"
