// Resets of one business: on this device (two businesses recorded through
// the repositories, the neighbour untouched, the queue matched by row) and
// everywhere against the local account server (two machines, chunks,
// failures, refusals).

#include "core/database/db_notifier.h"
#include "core/database/local_db.h"
#include "core/platform/connectivity.h"
#include "core/platform/preferences.h"
#include "core/repositories/purchase_repository.h"
#include "core/repositories/sale_repository.h"
#include "core/services/reset_service.h"
#include "core/services/walk_in_service.h"
#include "core/sync/sync_service.h"
#include "providers/auth_provider.h"
#include "support/session_fixture.h"
#include "support/shop_fixture.h"
#include "support/sync_server_fixture.h"
#include "support/task_wait.h"
#include "support/test_env.h"
#include "support/test_server.h"

#include <QJsonArray>
#include <QSet>
#include <QCoreApplication>
#include <QTest>

using namespace twl;

namespace {

// The stored name of b1, passed both as the business name and, in most tests, as the typed
// confirmation.
const QString kName = QStringLiteral("Kamara Stores");

// Inserts a live business row straight into the local database, without the repositories; tests
// call it before recording any rows for that business.
void addBusiness(const QString& id, const QString& accountId, const QString& name)
{
    LocalDb::instance().db().insert("offline_businesses",
                                    Row{{"id", id}, {"account_id", accountId}, {"name", name}, {"is_deleted", 0}});
}

// The condition that selects a business's rows of a table (lines through
// their parent), written apart from the service's own.
QString ownedRows(const QString& table)
{
    // Line tables have no business_id, so their rows are found through the parent sale or
    // purchase, while every other table is selected by its business_id column. The query ends
    // without ORDER BY, so callers can append one or wrap it as a subquery.
    if (table == "sale_items")
        return "SELECT * FROM sale_items WHERE sale_id IN (SELECT id FROM sales WHERE business_id=?)";
    if (table == "purchase_items")
        return "SELECT * FROM purchase_items WHERE purchase_id IN (SELECT id FROM purchases WHERE business_id=?)";
    return QStringLiteral("SELECT * FROM %1 WHERE business_id=?").arg(table);
}

// Every row of the business, as text, table by table.
QStringList snapshot(const QString& businessId)
{
    QStringList out;
    for (const QString& table : ResetService::tables()) {
        // Ordering by id makes two snapshots of unchanged data compare equal line for line.
        for (const Row& row : ShopFixture::rows(ownedRows(table) + " ORDER BY id", {businessId})) {
            QStringList values;
            for (const QVariant& value : row.values())
                values << value.toString();
            // Each row becomes one line holding its table name and all its values, so any changed
            // value makes the snapshot differ.
            out << table + ": " + values.join('|');
        }
    }
    return out;
}

QSet<QString> idsOf(const QString& businessId)
{
    QSet<QString> ids;
    for (const QString& table : ResetService::tables()) {
        // Keys have the form "table/id", the same shape queueKeptByReset builds from a queue row's
        // table name and record id.
        for (const Row& row : ShopFixture::rows(ownedRows(table), {businessId}))
            ids.insert(table + "/" + row.text("id"));
    }
    return ids;
}

// Queue rows by id: "table operation record".
QMap<qint64, QString> queueRows()
{
    QMap<qint64, QString> out;
    for (const Row& row : ShopFixture::rows("SELECT * FROM sync_queue ORDER BY id"))
        out.insert(row.integer("id"),
                   row.text("table_name") + " " + row.text("operation") + " " + row.text("record_id"));
    return out;
}

qint64 rawTotal(const QString& businessId)
{
    // Counts the snapshot's lines, so rows flagged deleted are counted as well as live ones;
    // ownedRows does not filter on is_deleted.
    return snapshot(businessId).size();
}

// A shop of one business, recorded as the screens record it: a purchase, a
// sale edited afterwards, a sale voided, all queued by the repositories.
void recordShop(const QString& businessId, const QString& customerName = QStringLiteral("Ama Owusu"))
{
    ShopFixture shop(businessId, "user-1");
    const QString rice = shop.addProduct("Rice", "bag", 50);
    const QString bag = shop.baseUnitOf(rice);
    const QString customer = shop.addCustomer(customerName);
    const QString supplier = shop.addSupplier("Mensah Supplies");
    const QString batch = shop.addBatch(rice, 100, 30);
    // A standalone customer payment on top of the product, unit, customer, supplier and batch the
    // fixture adds.
    shop.addStandalonePayment(customer, 20);

    // A QVERIFY inside this void helper returns only from the helper when it fails; the calling
    // test carries on after it.
    const Result<QString> bought = PurchaseRepository::instance().createPurchase(
        businessId, {shop.purchaseLine(rice, bag, 5, 30)}, std::nullopt, supplier, 100);
    QVERIFY2(bought, qPrintable(bought.errorText()));
    const Result<QString> sale = SaleRepository::instance().createSale(
        businessId, customer, {shop.saleLine(batch, bag, 2, 50)}, "Cash", std::nullopt, 50, "user-1");
    QVERIFY2(sale, qPrintable(sale.errorText()));
    // The edit raises the quantity from 2 to 3 and the total from 50 to 100. This leaves a retired
    // line, which the preview in resetLocalRemovesOnlyTheBusiness is expected to count.
    const Result<QString> edited = SaleRepository::instance().editSale(
        businessId, customer, {shop.saleLine(batch, bag, 3, 50)}, std::nullopt, sale.value(), 100);
    QVERIFY2(edited, qPrintable(edited.errorText()));
    const Result<QString> other = SaleRepository::instance().createSale(
        businessId, std::nullopt, {shop.saleLine(batch, bag, 1, 50)}, "Cash", std::nullopt, 50, "user-1");
    QVERIFY(other);
    // Voiding needs only the sale id returned by createSale.
    QVERIFY(bool(SaleRepository::instance().voidSale(other.value())));
}

// Two businesses of account-1 ("b1" Kamara Stores, "b2" Bright Traders)
// and one of another account ("b9"); b1 also has a queued staff user and a
// queued deletion, b2 a customer whose name holds the text "b1".
void recordTwoBusinesses()
{
    addBusiness("b1", "account-1", kName);
    addBusiness("b2", "account-1", "Bright Traders");
    addBusiness("b9", "account-2", "Elsewhere");
    recordShop("b1");
    // The b2 customer's name contains "b1", so a reset that matched rows by text rather than by
    // business id would touch b2.
    recordShop("b2", "Stall b1 Regular");
    SyncService& engine = SyncService::instance();
    // This user is only queued, with no row in the owned tables, so queueKeptByReset keeps it; the
    // test checks that it survives the reset.
    engine.enqueue("users", "staff-1", "INSERT",
                   Row{{"id", "staff-1"}, {"business_id", "b1"}, {"username", "kojo"}, {"role", "Sales"}});
    const QString unit = ShopFixture::rows("SELECT id FROM product_units WHERE business_id='b1'").first().text("id");
    // A queued deletion of one of b1's units; queueKeptByReset keeps every DELETE row, this one
    // included.
    engine.enqueue("product_units", unit, "DELETE", Row{{"id", unit}});
}

// The rows a reset of b1 keeps in the queue: every row whose record is not
// one of b1's, and b1's deletions.
QMap<qint64, QString> queueKeptByReset(const QSet<QString>& b1Ids)
{
    QMap<qint64, QString> kept;
    const QMap<qint64, QString> all = queueRows();
    for (auto it = all.cbegin(); it != all.cend(); ++it) {
        const QStringList parts = it.value().split(' ');
        // parts[0] is the table, parts[1] the operation and parts[2] the record id. A row is
        // dropped only when it is a non-DELETE change to a record in b1's id set.
        if (parts[1] == "DELETE" || !b1Ids.contains(parts[0] + "/" + parts[2]))
            kept.insert(it.key(), it.value());
    }
    return kept;
}

qint64 auditCount(const QString& businessId, const QString& detail)
{
    // Matches a "Business reset" audit entry whose entity is the business itself. The detail must
    // match exactly, so the record count written in it is checked too.
    return ShopFixture::count("SELECT COUNT(*) FROM audit_log WHERE business_id=? AND action='Business reset' "
                              "AND detail=? AND entity_id=? AND username='ama'",
                              {businessId, detail, businessId});
}

} // namespace

class TestResetService : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void resetLocalRemovesOnlyTheBusiness()
    {
        TestEnv env;
        // Signed in with the "Account" role, the role under which refusals() expects a reset to be
        // allowed.
        signInForTest({}, {}, "Account");
        recordTwoBusinesses();
        const QStringList neighbour = snapshot("b2");
        const QSet<QString> b1Ids = idsOf("b1");
        // The expected queue is computed before the reset, from b1's ids and queue as they stand
        // now.
        const QMap<qint64, QString> kept = queueKeptByReset(b1Ids);
        const QMap<qint64, QString> before = queueRows();
        // The reset must drop some queue rows and keep the staff user insert. unsentChanges must
        // equal exactly the number of rows dropped.
        QVERIFY(kept.size() < before.size());
        QVERIFY(kept.values().join(',').contains("users INSERT staff-1"));
        QCOMPARE(ResetService::unsentChanges("b1"), int(before.size() - kept.size()));

        const ResetCounts preview = waitTask(ResetService::instance().previewReset("b1"));
        // The preview has one entry per table, eleven in all, and its total equals every owned row
        // of b1, deleted-flagged rows included.
        QCOMPARE(ResetService::tables().size(), 11);
        QCOMPARE(preview.size(), 11);
        QCOMPARE(totalOf(preview), rawTotal("b1"));
        QVERIFY(countOf(preview, "sale_items") >= 3); // the edit's retired line is counted too
        QVERIFY(countOf(preview, "purchase_items") >= 2);

        // The notifier value read here must have risen by the time the reset has finished.
        const int counter = DbNotifier::instance().value();
        QList<QPair<int, int>> told;
        const ResetResult result = waitTask(
            ResetService::instance().resetLocal("b1", kName, "  Kamara Stores \t", [&told](int done, int steps) {
                told.append({done, steps});
            }));
        // Lets pending events be delivered before the results are checked.
        QCoreApplication::processEvents();
        QVERIFY2(result, qPrintable(result.errorText()));
        // The progress callback gets (done, steps) once per table, running from (1, 11) to (11,
        // 11).
        QCOMPARE(told.size(), 11); // a step per table deleted
        QCOMPARE(told.first(), qMakePair(1, 11));
        QCOMPARE(told.last(), qMakePair(11, 11));
        const ResetCounts& counts = result.value();
        // The counts actually deleted must equal the preview, table by table and in the same
        // order.
        QCOMPARE(counts.size(), preview.size());
        for (qsizetype i = 0; i < preview.size(); ++i) {
            QCOMPARE(counts[i].table, preview[i].table);
            QCOMPARE(counts[i].count, preview[i].count);
        }
        QVERIFY(DbNotifier::instance().value() > counter);

        // After the reset b1 holds no rows at all, deleted-flagged ones included. b2 is unchanged
        // value for value, and the queue is exactly the kept set with the same ids.
        QCOMPARE(rawTotal("b1"), qint64(0));
        QCOMPARE(totalOf(waitTask(ResetService::instance().previewReset("b1"))), qint64(0));
        QCOMPARE(snapshot("b2"), neighbour);
        QCOMPARE(queueRows(), kept);
        QCOMPARE(SyncService::instance().totalPending(), int(kept.size())); // "users" rows count too
        // The audit detail carries the preview total as "This device: N records", and exactly one
        // such entry must exist.
        QCOMPARE(auditCount("b1", QStringLiteral("This device: %1 records").arg(totalOf(preview))), qint64(1));
        // No sync may be busy after a local reset.
        QVERIFY(!SyncService::instance().anyBusy());
    }

    void resetLocalDropsOnlyItsOwnMarkers_data()
    {
        QTest::addColumn<QString>("markerOwner");
        QTest::addColumn<bool>("kept");
        // Per-table markers are dropped when the marker business key names b1 and kept when it
        // names b2; the key itself follows the same rule.
        QTest::newRow("markers of the business") << "b1" << false;
        QTest::newRow("markers of another business") << "b2" << true;
    }

    void resetLocalDropsOnlyItsOwnMarkers()
    {
        QFETCH(QString, markerOwner);
        QFETCH(bool, kept);
        TestEnv env;
        signInForTest({}, {}, "Account");
        addBusiness("b1", "account-1", kName);
        Preferences& prefs = env.preferences();
        prefs.setString(SyncService::kMarkerBusinessKey, markerOwner);
        // One per-table marker stands for all of them; only its presence is checked, not its date.
        prefs.setString("last_sync_sales", "2026-01-01T00:00:00");

        // Here the typed name equals the stored one exactly, since only the markers are being
        // checked.
        QVERIFY(bool(waitTask(ResetService::instance().resetLocal("b1", kName, kName))));
        QCOMPARE(prefs.getString("last_sync_sales").has_value(), kept);
        QCOMPARE(prefs.getString(SyncService::kMarkerBusinessKey).has_value(), kept);
    }

    void refusals_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("businessId");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("syncRunning");
        QTest::addColumn<bool>("everywhere");
        QTest::addColumn<QString>("message");
        // The messages are taken from the service, so these rows follow any change of wording.
        const QString mismatch = ResetService::nameMismatchMessage();
        const QString notOwner = ResetService::notOwnerMessage();
        const QString running = ResetService::syncRunningMessage();
        // Every refusal is tried for both the local reset and the reset everywhere, giving twelve
        // rows whose names end in " here" or " everywhere".
        for (bool everywhere : {false, true}) {
            const char* where = everywhere ? " everywhere" : " here";
            QTest::addRow("other letter case%s", where) << "Account"
                                                        << "b1"
                                                        << "kamara stores" << false << everywhere << mismatch;
            QTest::addRow("another name%s", where) << "Account"
                                                   << "b1"
                                                   << "Bright Traders" << false << everywhere << mismatch;
            // Admin and Sales are refused as not the owner even when the name is typed correctly;
            // so is a correctly typed business of another account.
            QTest::addRow("Admin%s", where) << "Admin"
                                            << "b1" << kName << false << everywhere << notOwner;
            QTest::addRow("Sales%s", where) << "Sales"
                                            << "b1" << kName << false << everywhere << notOwner;
            QTest::addRow("another account's business%s", where) << "Account"
                                                                 << "b9"
                                                                 << "Elsewhere" << false << everywhere << notOwner;
            // A running sync is represented by holding sync runs across the reset call.
            QTest::addRow("sync running%s", where) << "Account"
                                                   << "b1" << kName << true << everywhere << running;
        }
    }

    void refusals()
    {
        QFETCH(QString, role);
        QFETCH(QString, businessId);
        QFETCH(QString, typed);
        QFETCH(bool, syncRunning);
        QFETCH(bool, everywhere);
        QFETCH(QString, message);
        TestEnv env;
        env.connectivity().setOffline(); // a reset everywhere that went on would fail on the pull
        signInForTest({}, {}, role);
        recordTwoBusinesses();
        const QStringList rows = snapshot(businessId);
        const QMap<qint64, QString> queue = queueRows();
        // b9 gets its own name, so its refusal comes from ownership rather than from the typed
        // name.
        const QString name = businessId == "b9" ? QStringLiteral("Elsewhere") : kName;

        std::optional<SyncService::RunHold> run;
        if (syncRunning)
            run.emplace(SyncService::instance().holdRuns());
        ResetService& service = ResetService::instance();
        const ResetResult result = waitTask(everywhere ? service.resetEverywhere(businessId, name, typed)
                                                       : service.resetLocal(businessId, name, typed));
        // A refusal must fail with the exact message and report nothing cleared locally. The
        // business's rows, the queue and the audit log must stay as they were.
        QVERIFY(!result);
        QCOMPARE(result.error().text, message);
        QVERIFY(!result.error().localCleared);
        QCOMPARE(snapshot(businessId), rows);
        QCOMPARE(queueRows(), queue);
        QCOMPARE(ShopFixture::count("SELECT COUNT(*) FROM audit_log WHERE action='Business reset'"), qint64(0));
    }
};

// Reset everywhere against the local account server, as the owner of
// acc-1 resetting "biz-1" ("Main Street Shop").
class TestResetEverywhere : public QObject {
    Q_OBJECT

    static constexpr auto kBusiness = "biz-1";
    // The name stored for the business, also typed as the confirmation in these tests.
    static constexpr auto kShop = "Main Street Shop";

    // Records `customers` customers and a product with its base unit and a
    // bought batch (five rows) on the current machine and sends them.
    static void recordAndSend(int customers, const QString& prefix, bool walkIns = false)
    {
        addBusiness(kBusiness, "acc-1", kShop);
        // The walk-in parties are the walk-in customer and supplier, whose ids
        // clearsTheServerForEveryMachine checks later.
        if (walkIns)
            QVERIFY(WalkInService::instance().ensureWalkIns(kBusiness));
        ShopFixture shop(kBusiness, "usr-owner");
        // A prefix starting with "second" skips the product and batch, so that call adds customers
        // only.
        if (!prefix.startsWith("second")) {
            const QString product = shop.addProduct("Rice", "bag", 50);
            shop.addBatch(product, 10, 30);
        }
        for (int i = 0; i < customers; ++i)
            shop.addCustomer(QStringLiteral("%1 customer %2").arg(prefix).arg(i));
        SyncService& engine = SyncService::instance();
        // All local data is pushed and then a full sync runs; no sync error may remain afterwards.
        waitTask(engine.pushAllLocalData(kBusiness));
        waitTask(engine.syncAll(kBusiness, "Account"));
        QVERIFY2(!engine.lastError(), qPrintable(engine.lastError().value_or(QString())));
    }

    static int liveRows()
    {
        int live = 0;
        // Counts only rows not flagged deleted, summed over every owned table of the business.
        for (const QString& table : ResetService::tables())
            live +=
                ShopFixture::count("SELECT COUNT(*) FROM (" + ownedRows(table) + ") WHERE is_deleted=0", {kBusiness});
        return live;
    }

    static qsizetype pullCount(TestServer& server)
    {
        qsizetype pulls = 0;
        for (const QJsonValue& request : server.requests())
            pulls += request.toObject().value("path").toString().startsWith("/api/sync/pull/") ? 1 : 0;
        return pulls;
    }

    static QList<int> pushSizes(TestServer& server, qsizetype from)
    {
        QList<int> sizes;
        const QJsonArray pushes = receivedPushes(server);
        // Each received push is an array of records, so its size is the row count of that chunk.
        // Starting at `from` skips the pushes made before the reset.
        for (qsizetype i = from; i < pushes.size(); ++i)
            sizes << int(pushes[i].toArray().size());
        return sizes;
    }

private Q_SLOTS:
    void clearsTheServerForEveryMachine()
    {
        TestEnv env;
        TestServer server;
        QVERIFY(server.isRunning());
        QVERIFY(signInOnServer("owner", "owner-pass"));
        Machine first;
        Machine second;
        second.use();
        recordAndSend(1, "second"); // a row that only the server and this machine hold
        first.use();
        // 121 rows with the walk-in parties; with the second machine's customer 122.
        recordAndSend(114, "first", /*walkIns=*/true);
        // Pushes already received are counted here, so that only the reset's chunks are measured.
        const qsizetype pushesBefore = receivedPushes(server).size();

        QList<QPair<int, int>> told;
        const ResetResult result =
            waitTask(ResetService::instance().resetEverywhere(kBusiness, kShop, kShop, [&told](int done, int steps) {
                told.append({done, steps});
            }));
        QCoreApplication::processEvents();
        QVERIFY2(result, qPrintable(result.errorText()));
        QCOMPARE(told.last(), qMakePair(14, 14)); // 11 tables, then 3 chunks
        // Four entries from the end is (11, 14), the last table step, which comes before the three
        // chunk steps.
        QCOMPARE(told.at(told.size() - 4), qMakePair(11, 14));
        // 122 rows in all, 116 of them customers: 114 from the first machine, one from the second
        // and the walk-in customer.
        QCOMPARE(totalOf(result.value()), qint64(122));
        QCOMPARE(countOf(result.value(), "customers"), qint64(116));
        // Every row but the walk-in parties, which the screen makes again.
        QCOMPARE(pushSizes(server, pushesBefore), (QList<int>{50, 50, 20}));
        // Nothing live remains locally and nothing is queued. The audit entry carries the
        // everywhere total and the signed-in server user.
        QCOMPARE(liveRows(), 0);
        QCOMPARE(queuedCount(), 0);
        QCOMPARE(ShopFixture::count("SELECT COUNT(*) FROM audit_log WHERE detail='Everywhere: 122 records' "
                                    "AND username='owner'"),
                 qint64(1));
        // The walk-ins are recreated and synced before both machines sync again.
        QVERIFY(WalkInService::instance().ensureWalkIns(kBusiness));
        waitTask(SyncService::instance().syncAll(kBusiness, "Account"));

        // The other machine keeps the walk-in parties and nothing else.
        for (Machine* machine : {&second, &first}) {
            machine->use();
            waitTask(SyncService::instance().syncAll(kBusiness, "Account"));
            QVERIFY2(!SyncService::instance().lastError(),
                     qPrintable(SyncService::instance().lastError().value_or("")));
            QCOMPARE(liveRows(), 2);
            QCOMPARE(localRow("customers", WalkInService::customerId(kBusiness)).integer("is_deleted"), qint64(0));
            QCOMPARE(localRow("suppliers", WalkInService::supplierId(kBusiness)).integer("is_deleted"), qint64(0));
        }
    }

    // A chunk that fails, or that is answered without a result (the server
    // may have kept every record of it), is queued as deletions.
    void failedChunkIsQueuedAsDeletions_data()
    {
        QTest::addColumn<QJsonValue>("answer"); // null: the second chunk fails with status 500
        QTest::addColumn<QString>("issue");
        // The issue text starts with the chunk number. The 500 hits the second chunk, while a
        // false success or an answer without a result hits the first. A false success with no
        // reason reads "Unknown error".
        QTest::newRow("HTTP 500") << QJsonValue() << "Chunk 2: ";
        QTest::newRow("success false") << QJsonValue(QJsonObject{{"success", false}}) << "Chunk 1: Unknown error";
        QTest::newRow("success false, with a reason")
            << QJsonValue(QJsonObject{{"success", false}, {"error", "Database is locked"}})
            << "Chunk 1: Database is locked";
        QTest::newRow("no result") << QJsonValue(QJsonObject{{"success", true}})
                                   << "Chunk 1: the server's reply could not be read";
    }
    void failedChunkIsQueuedAsDeletions()
    {
        QFETCH(QJsonValue, answer);
        QFETCH(QString, issue);
        TestEnv env;
        TestServer server;
        QVERIFY(signInOnServer("owner", "owner-pass"));
        Machine machine;
        machine.use();
        recordAndSend(115, "first"); // 120 rows
        const qsizetype pushesBefore = receivedPushes(server).size();
        // 120 rows make chunks of 50, 50 and 20, so exactly one 50-row chunk fails in every case.
        if (answer.isNull())
            server.fault("/sync/push", QJsonObject{{"status", 500}, {"skip", 1}});
        else
            answerNext(server, "/sync/push", 200, answer);

        const ResetResult result = waitTask(ResetService::instance().resetEverywhere(kBusiness, kShop, kShop));
        QVERIFY(!result);
        // localCleared is true: the local rows are gone even though the server side did not fully
        // succeed, and the message says both.
        QVERIFY(result.error().localCleared);
        const QString error = result.errorText();
        QVERIFY2(error.startsWith("Local data cleared but server delete had issues: " + issue), qPrintable(error));
        if (answer.isNull())
            QVERIFY2(error.contains("500"), qPrintable(error));
        QVERIFY(error.endsWith(". Records may still appear on server. Contact support if needed."));
        // The other two chunks went.
        QCOMPARE(pushSizes(server, pushesBefore), (QList<int>{50, 20}));
        QCOMPARE(liveRows(), 0);
        // The 50 rows of the failed chunk are queued as DELETE rows, and the audit detail notes
        // the server issues.
        QCOMPARE(ShopFixture::count("SELECT COUNT(*) FROM sync_queue WHERE operation='DELETE'"), qint64(50));
        QCOMPARE(ShopFixture::count("SELECT COUNT(*) FROM audit_log WHERE detail=?",
                                    {"Everywhere: 120 records — server issues"}),
                 qint64(1));

        // The next sync sends them; the server then holds no live row.
        SyncService& engine = SyncService::instance();
        // The next sync sends those deletions, which empties the queue.
        waitTask(engine.syncAll(kBusiness, "Account"));
        QVERIFY2(!engine.lastError(), qPrintable(engine.lastError().value_or(QString())));
        QCOMPARE(queuedCount(), 0);
        QCOMPARE(liveRows(), 0);
    }

    void refusedBeforeAnythingIsDeleted_data()
    {
        QTest::addColumn<QString>("cause");
        QTest::newRow("offline") << "offline";
        QTest::newRow("pull fails") << "pull fails";
        QTest::newRow("a run under way") << "run";
    }

    void refusedBeforeAnythingIsDeleted()
    {
        QFETCH(QString, cause);
        TestEnv env;
        TestServer server;
        QVERIFY(signInOnServer("owner", "owner-pass"));
        Machine machine;
        machine.use();
        recordAndSend(3, "first");
        const QStringList rows = snapshot(kBusiness);
        const qsizetype pushesBefore = receivedPushes(server).size();

        SyncService& engine = SyncService::instance();
        // The optional holds the background sync of the "run" case; it is awaited before the rows
        // are compared.
        std::optional<QCoro::Task<>> run;
        QString expected;
        if (cause == "offline") {
            env.connectivity().setOffline();
            // Offline and a failing pull must both refuse before anything is deleted, with
            // messages ending in "Nothing was deleted."
            expected = "Reset everywhere failed: No internet connection. Nothing was deleted.";
        } else if (cause == "pull fails") {
            server.fault("/sync/pull/customers", QJsonObject{{"status", 500}});
            expected = "Reset everywhere failed: Server error. Nothing was deleted.";
        } else {
            // The products pull is delayed by 600 ms, so the sync started next is still busy when
            // the reset is asked for.
            server.fault("/sync/pull/products", QJsonObject{{"delay_ms", 600}});
            run.emplace(engine.syncAll(kBusiness, "Account"));
            QVERIFY(engine.anyBusy());
            expected = ResetService::syncRunningMessage();
        }
        // All three causes must fail with localCleared false, leave the business's rows as they
        // were and send no push.
        const ResetResult result = waitTask(ResetService::instance().resetEverywhere(kBusiness, kShop, kShop));
        QVERIFY(!result);
        QCOMPARE(result.error().text, expected);
        QVERIFY(!result.error().localCleared);
        if (run)
            waitTask(std::move(*run));
        QCOMPARE(snapshot(kBusiness), rows);
        QCOMPARE(pushSizes(server, pushesBefore), QList<int>{});
    }

    void noSyncRunsWhileChunksAreSent()
    {
        TestEnv env;
        TestServer server;
        QVERIFY(signInOnServer("owner", "owner-pass"));
        Machine machine;
        machine.use();
        recordAndSend(2, "first");
        // Each push is delayed by 500 ms, so the reset is still sending chunks while other syncs
        // are tried.
        server.fault("/sync/push", QJsonObject{{"delay_ms", 500}});

        SyncService& engine = SyncService::instance();
        std::optional<ResetResult> result;
        // The coroutine writes the reset's result into the test's optional, so the test can poll
        // for completion while the reset is suspended. The optional is declared before the task
        // and outlives it.
        auto reset = [](std::optional<ResetResult>& out) -> QCoro::Task<> {
            out = co_await ResetService::instance().resetEverywhere(kBusiness, kShop, kShop);
        };
        auto task = reset(result);
        // Waits up to 10 s for the reset to hold sync runs. An empty result then shows that the
        // reset is still under way.
        QVERIFY(QTest::qWaitFor([&] { return engine.runsHeld() || result.has_value(); }, 10000));
        QVERIFY(!result);
        const qsizetype pulls = pullCount(server);
        // A timer run or a sync screen action now is refused.
        QVERIFY(engine.anyBusy());
        // Both calls are expected to be refused while runs are held. The pull count stays the
        // same, and the customers status is the success left by the reset's own pull.
        waitTask(engine.syncAll(kBusiness, "Account"));
        waitTask(engine.syncModuleDown(kBusiness, SyncModule::customers));
        QCOMPARE(engine.statusOf(SyncModule::customers).state, ModuleSyncState::success); // from the reset's pull
        QVERIFY(QTest::qWaitFor([&] { return result.has_value(); }, 10000));
        QVERIFY2(*result, qPrintable(result->errorText()));
        QCOMPARE(pullCount(server), pulls);
        QVERIFY(!engine.anyBusy());
    }
};

int main(int argc, char** argv)
{
    // Runs both test classes in one executable. Each object lives in its own scope and is
    // destroyed before the next one runs, and the exit status is non-zero if either class failed.
    QCoreApplication app(argc, argv);
    int status = 0;
    {
        TestResetService local;
        status |= QTest::qExec(&local, argc, argv);
    }
    {
        TestResetEverywhere everywhere;
        status |= QTest::qExec(&everywhere, argc, argv);
    }
    return status;
}

#include "tst_reset_service.moc"
