// The rules of the sync runs that need no server: connection and business
// checks, busy refusals, short messages, push order and the queuing of all
// local rows.

#include "core/database/local_db.h"
#include "core/platform/connectivity.h"
#include "core/sync/sync_internal.h"
#include "core/sync/sync_queue.h"
#include "core/sync/sync_service.h"
#include "support/ledger_fixture.h"
#include "support/sync_test_engine.h"
#include "support/task_wait.h"
#include "support/test_env.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

#include <stdexcept>

using namespace twl;

Q_DECLARE_METATYPE(twl::ConnectionReport)

namespace {

// Counts rows of sync_queue: every row when table is empty (the default), otherwise only the rows
// whose table_name equals it.
int queueRows(const QString& table = {})
{
    if (table.isEmpty())
        return LocalDb::instance().db().scalar("SELECT COUNT(*) FROM sync_queue").toInt();
    return LocalDb::instance().db().scalar("SELECT COUNT(*) FROM sync_queue WHERE table_name=?", {table}).toInt();
}

// Lists the record_id of each queued row for one table, ordered by the queue's id column, so a
// test can check both which records were queued and in what order.
QStringList queuedIds(const QString& table)
{
    QStringList ids;
    for (const Row& row :
         LocalDb::instance().db().query("SELECT record_id FROM sync_queue WHERE table_name=? ORDER BY id", {table}))
        ids << row.text("record_id");
    return ids;
}

// Builds a bare queue row carrying only id and table_name; the pushOrder test hands pushOrder
// nothing more, so its result there rests on these two columns alone.
Row queueRow(int index, const QString& table)
{
    return Row{{"id", index}, {"table_name", table}};
}

} // namespace

class TestSyncRuns : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each row gives whether a report arrived, the report, and the expected answer. With no report
    // (the check failed) the engine is expected to count as online. A report counts as offline
    // when it is empty or holds only none, and one real kind beside none is enough to be online.
    void isOnline_data()
    {
        QTest::addColumn<bool>("reported");
        QTest::addColumn<ConnectionReport>("report");
        QTest::addColumn<bool>("online");
        QTest::newRow("no report yet") << false << ConnectionReport{} << true;
        QTest::newRow("only none") << true << ConnectionReport{ConnectionKind::none} << false;
        QTest::newRow("empty report") << true << ConnectionReport{} << false;
        QTest::newRow("wifi and none") << true << ConnectionReport{ConnectionKind::wifi, ConnectionKind::none} << true;
        QTest::newRow("ethernet") << true << ConnectionReport{ConnectionKind::ethernet} << true;
    }
    void isOnline()
    {
        QFETCH(bool, reported);
        QFETCH(ConnectionReport, report);
        QFETCH(bool, online);
        TestEnv env;
        // A failed check stands for a platform that could not answer at all, as opposed to one
        // that answered with an empty report.
        if (reported)
            env.connectivity().report(report);
        else
            env.connectivity().fail();
        QCOMPARE(TestSyncEngine().isOnline(), online);
        // isOfflineReport judges a report, so it is only compared when one exists; for those rows
        // it must be the exact negation of isOnline.
        if (reported)
            QCOMPARE(isOfflineReport(report), !online);
    }

    // With the connection reported offline, each engine-wide run is expected to end at once with
    // the same message and one changed signal, leaving the engine idle.
    void offlineRuns()
    {
        TestEnv env;
        env.connectivity().setOffline();
        TestSyncEngine engine;
        QSignalSpy changed(&engine, &Notifier::changed);

        waitTask(engine.syncAll("b1", "Admin"));
        QCOMPARE(engine.lastError(), QString("No internet connection"));
        // Clearing the error between runs makes each comparison see the message set by that run,
        // not the one left by the run before.
        engine.setLastError(std::nullopt);
        waitTask(engine.pullOnly("b1", "Admin"));
        QCOMPARE(engine.lastError(), QString("No internet connection"));
        engine.setLastError(std::nullopt);
        waitTask(engine.pushOnly());
        QCOMPARE(engine.lastError(), QString("No internet connection"));
        // Three runs give three signals, one per refused run.
        QCOMPARE(changed.count(), 3);
        QVERIFY(!engine.isSyncing());

        // A module run marks only its module, keeping its count and time.
        const QDateTime earlier(QDate(2024, 3, 1), QTime(9, 0));
        engine.setLastError(std::nullopt);
        // A finished module with 4 pending uploads and a known last sync, so the test can see that
        // the offline module run changes only the state and the error.
        ModuleStatus before{ModuleSyncState::success, std::nullopt, 4, earlier};
        engine.setModuleStatus(SyncModule::customers, before);
        waitTask(engine.syncModuleUp(SyncModule::customers));
        const ModuleStatus after = engine.statusOf(SyncModule::customers);
        QCOMPARE(after.state, ModuleSyncState::error);
        QCOMPARE(after.error, QString("No internet connection"));
        QCOMPARE(after.pendingUploads, 4);
        QCOMPARE(after.lastSync, earlier);
        // Sales had no status set beforehand, so only its error is checked.
        waitTask(engine.syncModuleDown("b1", SyncModule::sales));
        QCOMPARE(engine.statusOf(SyncModule::sales).error, QString("No internet connection"));
        // The module runs write their message on the module card, not into lastError, which was
        // cleared before them.
        QVERIFY(!engine.lastError());
    }

    // An empty business id is treated differently by the two calls: pullOnly returns silently,
    // with no signal and no error, while syncAll reports it, emits once, pushes nothing and leaves
    // every module idle.
    void noBusinessChosen()
    {
        TestEnv env;
        TestSyncEngine engine;
        engine.enqueue("customers", "c1", "INSERT", Row{{"id", "c1"}});
        QSignalSpy changed(&engine, &Notifier::changed);

        waitTask(engine.pullOnly("", "Admin"));
        QCOMPARE(changed.count(), 0);
        QVERIFY(!engine.lastError());

        waitTask(engine.syncAll("", "Admin"));
        QCOMPARE(engine.lastError(), QString("No business selected"));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(queueRows(), 1); // nothing was pushed
        for (SyncModule module : kSyncModules)
            QCOMPARE(engine.statusOf(module).state, ModuleSyncState::idle);
    }

    void busyRefusals()
    {
        TestEnv env;
        TestSyncEngine engine;
        engine.enqueue("customers", "c1", "INSERT", Row{{"id", "c1"}});
        // One module marked uploading stands for a module transfer in progress.
        engine.setModuleStatus(SyncModule::products, ModuleStatus{.state = ModuleSyncState::uploading});
        // A distinct earlier error proves that refused calls leave lastError as it was rather than
        // clearing or replacing it.
        engine.setLastError(QString("earlier"));
        QSignalSpy changed(&engine, &Notifier::changed);

        // A module transfer blocks the engine-wide runs and that module.
        waitTask(engine.syncAll("b1", "Admin"));
        waitTask(engine.pullOnly("b1", "Admin"));
        waitTask(engine.pushOnly());
        waitTask(engine.syncModuleUp(SyncModule::products));
        waitTask(engine.pushAllLocalData("b1"));
        // None of the five refused calls may emit, touch the earlier error or push the queued row;
        // pushAllLocalData is refused too, so the queue keeps its single row.
        QCOMPARE(changed.count(), 0);
        QCOMPARE(engine.lastError(), QString("earlier"));
        QCOMPARE(queueRows(), 1);

        // An engine-wide run blocks every module run.
        engine.setModuleStatus(SyncModule::products, ModuleStatus{});
        engine.setSyncing(true);
        changed.clear();
        waitTask(engine.syncModuleUp(SyncModule::customers));
        waitTask(engine.syncModuleDown("b1", SyncModule::sales));
        QCOMPARE(changed.count(), 0);
        QCOMPARE(engine.statusOf(SyncModule::customers).state, ModuleSyncState::idle);
    }

    // abandonRuns is expected to drop every busy mark: the engine flag and a downloading module go
    // back to idle, the module's pending count stays 2, and a module in error keeps its message.
    void abandonReleasesBusyFlags()
    {
        TestEnv env;
        TestSyncEngine engine;
        engine.setSyncing(true);
        engine.setModuleStatus(SyncModule::sales,
                               ModuleStatus{.state = ModuleSyncState::downloading, .pendingUploads = 2});
        engine.setModuleStatus(SyncModule::customers,
                               ModuleStatus{.state = ModuleSyncState::error, .error = QString("x")});
        engine.abandonRuns();
        QVERIFY(!engine.anyBusy());
        QCOMPARE(engine.statusOf(SyncModule::sales),
                 (ModuleStatus{.state = ModuleSyncState::idle, .pendingUploads = 2}));
        QCOMPARE(engine.statusOf(SyncModule::customers).error, QString("x"));
    }

    // Only the exact role text Sales gets the three modules products, customers and sales; any
    // other text, including empty and lower-case, gets all five.
    void modulesForRole()
    {
        QCOMPARE(SyncService::modulesForRole("Sales"),
                 (QList<SyncModule>{SyncModule::products, SyncModule::customers, SyncModule::sales}));
        QCOMPARE(SyncService::modulesForRole("Admin").size(), 5);
        QCOMPARE(SyncService::modulesForRole("").size(), 5);
        QCOMPARE(SyncService::modulesForRole("sales").size(), 5); // exact text only
    }

    // Failure texts and the messages failureMessage is expected to make of them: a 401 wins even
    // inside a connection message, 403 and 500 get their own words, socket and connection-timeout
    // texts become one connection message, other texts pass through with a leading Exception:
    // removed, and matching is case-sensitive.
    void parseError_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("message");
        QTest::newRow("401") << "Bad response: the server answered with status 401."
                             << "Session expired";
        QTest::newRow("401 before Connection") << "Connection refused after 401"
                                               << "Session expired";
        QTest::newRow("403") << "Bad response: the server answered with status 403."
                             << "Access denied";
        QTest::newRow("500") << "Bad response: the server answered with status 500."
                             << "Server error";
        QTest::newRow("socket") << "Connection error: SocketException: refused"
                                << "No connection to server";
        QTest::newRow("connection timeout") << "Connection timeout: no progress"
                                            << "No connection to server";
        QTest::newRow("own text") << "Pull sales failed: HTTP 204"
                                  << "Pull sales failed: HTTP 204";
        QTest::newRow("Exception: removed") << "Exception: Pull sales failed: HTTP 204"
                                            << "Pull sales failed: HTTP 204";
        QTest::newRow("case-sensitive") << "socketexception"
                                        << "socketexception";
    }
    void parseError()
    {
        QFETCH(QString, failure);
        QFETCH(QString, message);
        // The failure text becomes a std::runtime_error inside an exception_ptr, the form in which
        // failureMessage receives errors.
        const auto error = std::make_exception_ptr(std::runtime_error(failure.toStdString()));
        QCOMPARE(sync_detail::failureMessage(error), message);
    }

    // Rows are mixed on purpose: the expected order 4, 8, 7, 3, 1, 5, 2, 6 puts products,
    // product_units, batches, sales and sale_items first, then users, then audit, and keeps rows
    // of one table in queue order (1 before 5).
    void pushOrder()
    {
        const Rows queue = {queueRow(1, "sale_items"), queueRow(2, "users"),        queueRow(3, "sales"),
                            queueRow(4, "products"),   queueRow(5, "sale_items"),   queueRow(6, "audit"),
                            queueRow(7, "batches"),    queueRow(8, "product_units")};
        QStringList order;
        for (const Row& row : sync_queue::pushOrder(queue))
            order << QString::number(row.integer("id"));
        QCOMPARE(order, QStringList({"4", "8", "7", "3", "1", "5", "2", "6"}));
        // pushOrder hands back a new list; the input still starts with row 1.
        QCOMPARE(queue.first().integer("id"), 1); // the given list is left as it was
    }

    // Local data mixes rows that should and should not be queued: a deleted customer, a customer
    // of another business, a voided sale, a deleted line and a live line of the voided sale; only
    // the live records of b1 are expected in the queue.
    void pushAllLocalData()
    {
        TestEnv env;
        TestSyncEngine engine;
        using namespace fixture;
        LocalDb& local = LocalDb::instance();
        local.db().insert("customers", {{"id", "c1"}, {"business_id", "b1"}, {"name", "Ama"}});
        local.db().insert("customers", {{"id", "c2"}, {"business_id", "b1"}, {"name", "Kofi"}});
        local.db().insert("customers", {{"id", "c3"}, {"business_id", "b1"}, {"name", "Gone"}, {"is_deleted", 1}});
        local.db().insert("customers", {{"id", "c4"}, {"business_id", "b2"}, {"name", "Elsewhere"}});
        const QString live = addSale({.customer = "c1", .total = 10, .paid = 10});
        const QString voided = addSale({.total = 5, .paid = 5, .deleted = true});
        const QString batch = addBatch({.qty = 10});
        const QString liveLine = addSaleLine(live, batch, 1);
        addSaleLine(live, batch, 1, /*deleted=*/true);
        addSaleLine(voided, batch, 1); // a live line of a voided sale
        // c2 is already queued as an UPDATE; the expected list c2, c1 shows it is not queued a
        // second time and keeps its place ahead of c1.
        engine.enqueue("customers", "c2", "UPDATE", Row{{"id", "c2"}, {"name", "Kofi A."}});
        const int pendingBefore = engine.totalPending();
        const ModuleStatus customersBefore = engine.statusOf(SyncModule::customers);
        const int counterBefore = DbNotifier::instance().value();

        QSignalSpy changed(&engine, &Notifier::changed);
        waitTask(engine.pushAllLocalData("b1"));
        QCOMPARE(queuedIds("customers"), QStringList({"c2", "c1"}));
        QCOMPARE(queuedIds("sales"), QStringList({live}));
        // Of the three sale lines only the live line of the live sale is queued.
        QCOMPARE(queuedIds("sale_items"), QStringList({liveLine}));
        QCOMPARE(queuedIds("batches"), QStringList({batch}));
        // Subtracts the UPDATE of c2 that was queued before the call, leaving the number of rows
        // this call added.
        const int queued = queueRows() - 1;
        QCOMPARE(engine.totalPending(), pendingBefore + queued);
        // Queuing moves totalPending but not the customers card, and emits changed once;
        // DbNotifier's counter is expected to stay where it was.
        QCOMPARE(engine.statusOf(SyncModule::customers), customersBefore);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(DbNotifier::instance().value(), counterBefore);

        const Row sale =
            LocalDb::instance().db().queryOne("SELECT operation, payload FROM sync_queue WHERE table_name='sales'");
        QCOMPARE(sale.text("operation"), "INSERT");
        // The queued sale is an INSERT whose payload drops is_synced and last_synced_at and keeps
        // the data columns, here total_amount 10 from the live sale.
        const QJsonObject payload = QJsonDocument::fromJson(sale.text("payload").toUtf8()).object();
        QVERIFY(!payload.contains("is_synced"));
        QVERIFY(!payload.contains("last_synced_at"));
        QCOMPARE(payload.value("total_amount").toDouble(), 10.0);

        // A second call finds everything queued.
        changed.clear();
        // Everything live is queued already, so the second call adds no row and emits nothing.
        waitTask(engine.pushAllLocalData("b1"));
        QCOMPARE(queueRows(), queued + 1);
        QCOMPARE(changed.count(), 0);
    }

    void pushAllLocalDataFailure()
    {
        TestEnv env;
        TestSyncEngine engine;
        LocalDb::instance().db();
        fixture::makeDatabaseUnreadable(env.databasePath());
        env.reopenDatabase();
        // With the database unreadable, the failure leaves the task as an exception rather than as
        // a message, and the pending count stays 0.
        QVERIFY_THROWS_EXCEPTION(std::exception, waitTask(engine.pushAllLocalData("b1")));
        QCOMPARE(engine.totalPending(), 0);
    }
};

QTEST_GUILESS_MAIN(TestSyncRuns)
#include "tst_sync_runs.moc"
