/*
 * Tests the walk-in customer and supplier that every business gets, through WalkInService. Their
 * ids come from static functions of the business id alone, so any machine derives the same pair
 * without the database. ensureWalkIns creates only the parties that are missing, and it queues one
 * INSERT for each party it creates, in the same commit as the row. A row marked deleted still
 * counts as present, and an empty business id writes nothing. The author stamped on each queue
 * entry depends on the signed-in role. The helpers read counts and queue rows straight from the
 * connection the service writes to.
 */
#include "core/database/local_db.h"
#include "core/services/walk_in_service.h"
#include "core/sync/sync_service.h"
#include "support/ledger_fixture.h"
#include "support/test_env.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace twl;

namespace {

// Every helper goes through the LocalDb singleton's connection, so the checks see exactly what
// ensureWalkIns committed.
SqlDb& db()
{
    return LocalDb::instance().db();
}

// The table name is put into the SQL text, so this helper is only called with the fixed table
// names these cases use.
int rowsOf(const QString& table)
{
    return db().scalar(QStringLiteral("SELECT COUNT(*) FROM %1").arg(table)).toInt();
}

// Entries are ordered by id, which is the order they were queued; the author check relies on
// customers coming before suppliers.
Rows queued(const QString& table)
{
    return db().query("SELECT * FROM sync_queue WHERE table_name=? ORDER BY id", {table});
}

// QJsonObject::keys() comes back sorted, so comparing against a sorted list checks the exact set
// of columns sent, whatever order they were written in.
QStringList payloadKeys(const Row& entry)
{
    return QJsonDocument::fromJson(entry.text("payload").toUtf8()).object().keys();
}

} // namespace

class TestWalkInService : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // One business id is a short word and one has the shape of a UUID, so the derivation is
    // checked for arbitrary text and not for one id format.
    void nameBasedIds_data()
    {
        QTest::addColumn<QString>("business");
        QTest::addColumn<QString>("customer");
        QTest::addColumn<QString>("supplier");
        // Version-5 UUIDs in the DNS namespace, made with an independent implementation.
        QTest::newRow("b1") << "b1"
                            << "f0cbf2a5-5722-5a82-b675-ace35b7dca5e"
                            << "f1344bbf-a3d7-5f04-8a69-16cf8d647952";
        QTest::newRow("uuid business") << "0f8fad5b-d9cb-469f-a165-70867728950e"
                                       << "0d49176c-ffc6-512b-bf97-8f41eab9cb39"
                                       << "4528ad72-0b72-5494-b591-95e75dfdbc7a";
    }
    void nameBasedIds()
    {
        QFETCH(QString, business);
        QFETCH(QString, customer);
        QFETCH(QString, supplier);
        // Both are static and take only the business id; the expected strings were computed
        // outside this code, so a change to the derivation breaks these rows.
        QCOMPARE(WalkInService::customerId(business), customer);
        QCOMPARE(WalkInService::supplierId(business), supplier);
    }

    void createsAndQueuesBothOnce()
    {
        TestEnv env;
        QVERIFY(WalkInService::instance().ensureWalkIns("b1"));
        // The second call finds both parties and must add neither a row nor a queue entry; the
        // counts that follow show one of each.
        QVERIFY(WalkInService::instance().ensureWalkIns("b1")); // a second run, as from another screen

        const Row customer = db().queryOne("SELECT * FROM customers");
        QCOMPARE(rowsOf("customers"), 1);
        QCOMPARE(customer.text("id"), WalkInService::customerId("b1"));
        QCOMPARE(customer.text("name"), "Walk-in Customer");
        QCOMPARE(customer.text("business_id"), "b1");
        // The phone is stored as NULL and not as empty text, and the credit limit starts at zero.
        QVERIFY(customer.isNull("phone"));
        QCOMPARE(customer.real("credit_limit"), 0.0);
        QCOMPARE(customer.text("created_at"), "2024-03-05T14:07:00.000");
        // On creation both stamps hold the same value.
        QCOMPARE(customer.text("updated_at"), customer.text("created_at"));
        const Row supplier = db().queryOne("SELECT * FROM suppliers");
        QCOMPARE(rowsOf("suppliers"), 1);
        QCOMPARE(supplier.text("id"), WalkInService::supplierId("b1"));
        QCOMPARE(supplier.text("name"), "Walk-in Supplier");

        const Rows customerEntries = queued("customers");
        QCOMPARE(customerEntries.size(), 1);
        QCOMPARE(customerEntries.first().text("operation"), "INSERT");
        QCOMPARE(customerEntries.first().text("record_id"), WalkInService::customerId("b1"));
        // The payload lists every column, phone and is_deleted included even though phone is null;
        // the supplier's list has no credit_limit.
        QCOMPARE(payloadKeys(customerEntries.first()),
                 QStringList(
                     {"business_id", "created_at", "credit_limit", "id", "is_deleted", "name", "phone", "updated_at"}));
        const Rows supplierEntries = queued("suppliers");
        QCOMPARE(supplierEntries.size(), 1);
        QCOMPARE(payloadKeys(supplierEntries.first()),
                 QStringList({"business_id", "created_at", "id", "is_deleted", "name", "phone", "updated_at"}));
    }

    void onlyTheMissingPartyIsCreated()
    {
        TestEnv env;
        QVERIFY(WalkInService::instance().ensureWalkIns("b1"));
        // The supplier and every queue entry are cleared, so the next call's work is all that gets
        // counted.
        db().execute("DELETE FROM suppliers");
        db().execute("DELETE FROM sync_queue");
        // A deleted walk-in customer stays deleted and is not made again.
        db().execute("UPDATE customers SET is_deleted=1");

        // Only the supplier is made again and queued; the customer, marked deleted, still counts
        // as present, and its flag stays at 1.
        QVERIFY(WalkInService::instance().ensureWalkIns("b1"));
        QCOMPARE(rowsOf("suppliers"), 1);
        QCOMPARE(queued("suppliers").size(), 1);
        QCOMPARE(queued("customers").size(), 0);
        QCOMPARE(db().scalar("SELECT is_deleted FROM customers").toInt(), 1);
    }

    // Each party is made on every machine and queued once: under the user's
    // name when the role writes it, else as nobody's change, which waits for
    // a sign-in whose role may send it.
    void queuedForARoleThatWritesIt_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QStringList>("authors"); // customers, suppliers
        // Under Sales the customer entry carries the user's id, but the supplier entry has an
        // empty user_id.
        QTest::newRow("Sales") << "Sales" << QStringList{"u-7", ""};
        QTest::newRow("Admin") << "Admin" << QStringList{"u-7", "u-7"};
        QTest::newRow("Account") << "Account" << QStringList{"u-7", "u-7"};
    }
    void queuedForARoleThatWritesIt()
    {
        QFETCH(QString, role);
        QFETCH(QStringList, authors);
        TestEnv env;
        // The author is set before the call and cleared only after ownRows is read, so later cases
        // start with no author.
        SyncService::setCurrentAuthor(QueueAuthor{"u-7", role, "efua"});
        QVERIFY(WalkInService::instance().ensureWalkIns("b1"));
        // This is read while the author is still set: these are the rows that this author's push
        // would send.
        const int pushed = int(sync_queue::ownRows().size());
        SyncService::setCurrentAuthor(std::nullopt);
        QCOMPARE(rowsOf("customers") + rowsOf("suppliers"), 2);
        QStringList tables;
        QStringList queuedBy;
        for (const Row& entry : db().query("SELECT * FROM sync_queue ORDER BY id")) {
            tables << entry.text("table_name");
            queuedBy << entry.text("user_id");
        }
        QCOMPARE(tables, QStringList({"customers", "suppliers"}));
        QCOMPARE(queuedBy, authors);
        // The signed-in role's push leaves out what it may not send.
        QCOMPARE(pushed, role == "Sales" ? 1 : 2);
    }

    void emptyBusinessDoesNothing()
    {
        TestEnv env;
        // An empty id still returns success, but it creates no party and queues nothing.
        QVERIFY(WalkInService::instance().ensureWalkIns(QString()));
        QCOMPARE(rowsOf("customers") + rowsOf("suppliers") + rowsOf("sync_queue"), 0);
    }

    // A party and its row for the server commit together: when the queue
    // refuses the row, the failure reaches the caller and no party is made,
    // so the next call makes it again and queues it.
    void queueFailureMakesNoParty()
    {
        TestEnv env;
        // A temporary trigger makes every insert into sync_queue abort; the error surfaces as
        // ErrorKind::Storage and both party rows are absent afterwards.
        db().exec("CREATE TEMP TRIGGER refuse_queue BEFORE INSERT ON sync_queue "
                  "BEGIN SELECT RAISE(ABORT, 'the queue refuses the row'); END");
        QCOMPARE(WalkInService::instance().ensureWalkIns("b1").error().kind, ErrorKind::Storage);
        QCOMPARE(rowsOf("customers") + rowsOf("suppliers") + rowsOf("sync_queue"), 0);

        // With the trigger gone the same call succeeds and writes two parties and two entries,
        // which shows nothing was left half-made.
        db().exec("DROP TRIGGER refuse_queue");
        QVERIFY(WalkInService::instance().ensureWalkIns("b1"));
        QCOMPARE(rowsOf("customers"), 1);
        QCOMPARE(rowsOf("suppliers"), 1);
        QCOMPARE(rowsOf("sync_queue"), 2);
    }

    void insertFailureReachesTheCaller()
    {
        TestEnv env;
        // The database file is made unreadable before any call, and the result is a Storage error
        // and not success.
        fixture::makeDatabaseUnreadable(env.databasePath());
        QCOMPARE(WalkInService::instance().ensureWalkIns("b1").error().kind, ErrorKind::Storage);
    }

    void businessesKeepTheirOwnParties()
    {
        TestEnv env;
        QVERIFY(WalkInService::instance().ensureWalkIns("b1"));
        QVERIFY(WalkInService::instance().ensureWalkIns("b2"));
        QCOMPARE(rowsOf("customers"), 2);
        // Each business gets its own pair: b2's supplier id differs from b1's, and its row keeps
        // b2 as business_id.
        QCOMPARE(db().scalar("SELECT business_id FROM suppliers WHERE id=?", {WalkInService::supplierId("b2")}), "b2");
    }
};

QTEST_GUILESS_MAIN(TestWalkInService)
#include "tst_walk_in_service.moc"
