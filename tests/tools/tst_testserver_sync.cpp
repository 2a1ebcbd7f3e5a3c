// The local account server's push and pull: upserts, merges, deletions,
// ownership, change stamps and the batch stock it keeps from sale lines.

#include "core/network/api_client.h"
#include "support/sync_server_fixture.h"
#include "support/task_wait.h"
#include "support/test_env.h"
#include "support/test_server.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QTest>
#include <QThread>

using namespace twl;

namespace {

QJsonObject seed()
{
    QJsonObject seed = TestServer::defaultSeed();
    QJsonArray accounts = seed.value("accounts").toArray();
    accounts.append(QJsonObject{{"id", "acc-2"}, {"email", "other@example.com"}, {"password", "other-pass"}});
    seed.insert("accounts", accounts);
    QJsonArray businesses = seed.value("businesses").toArray();
    businesses.append(QJsonObject{{"id", "biz-9"}, {"account_id", "acc-2"}, {"name", "Elsewhere"}});
    seed.insert("businesses", businesses);
    return seed;
}

QJsonObject record(const QString& table, const QString& operation, const QJsonObject& payload)
{
    return {{"table", table}, {"record_id", payload.value("id")}, {"operation", operation}, {"payload", payload}};
}

// Pushes the records; gives the reply's "data".
QJsonObject push(const QJsonArray& records)
{
    const ApiResponse response =
        waitTask(ApiClient::instance().post("/sync/push", QJsonObject{{"records", records}}));
    return response.body.toObject().value("data").toObject();
}

QJsonArray pull(const QString& table, const QString& since = "1970-01-01T00:00:00",
                const QString& business = "biz-1")
{
    const ApiResponse response = waitTask(
        ApiClient::instance().get("/sync/pull/" + table, {{"business_id", business}, {"since", since}}));
    return response.body.toObject().value("data").toObject().value("records").toArray();
}

int pullStatus(const QString& table, const QString& business, const QString& since = "1970-01-01T00:00:00")
{
    try {
        return waitTask(ApiClient::instance().get("/sync/pull/" + table, {{"business_id", business}, {"since", since}}))
            .statusCode;
    } catch (const ApiError& error) {
        return error.response() ? error.response()->statusCode : -1;
    }
}

QJsonObject pulledOne(const QString& table, const QString& id)
{
    for (const QJsonValue& value : pull(table)) {
        if (value.toObject().value("id").toString() == id)
            return value.toObject();
    }
    return {};
}

double stockOf(const QString& batch)
{
    return pulledOne("batches", batch).value("current_qty_base_unit").toDouble();
}

// A moment after every change so far, in the client's Timestamp form.
QString nowMark()
{
    QThread::msleep(5);
    const QString mark = QDateTime::currentDateTime().toString("yyyy-MM-ddTHH:mm:ss.zzz");
    QThread::msleep(5);
    return mark;
}

QJsonObject batch(const QString& id, double initial, double current)
{
    return {{"id", id},          {"business_id", "biz-1"}, {"purchase_id", "pur-1"}, {"product_id", "p-1"},
            {"batch_number", "B1"}, {"initial_qty_base_unit", initial}, {"current_qty_base_unit", current},
            {"cost_per_base_unit", 2.0}, {"total_batch_cost", 2.0 * initial}, {"is_deleted", 0}};
}

QJsonObject sale(const QString& id)
{
    return {{"id", id}, {"business_id", "biz-1"}, {"user_id", "usr-ama"}, {"total_amount", 9.0}, {"is_deleted", 0}};
}

QJsonObject line(const QString& id, const QString& saleId, const QString& batchId, double qty, int deleted = 0)
{
    return {{"id", id},       {"sale_id", saleId},  {"batch_id", batchId},           {"product_unit_id", "u-1"},
            {"qty_sold", qty}, {"qty_sold_base_unit", qty}, {"selling_price_per_unit", 3.0},
            {"cost_price_at_sale", 2.0}, {"is_deleted", deleted}};
}

QStringList errorIds(const QJsonObject& data)
{
    QStringList ids;
    for (const QJsonValue& error : data.value("errors").toArray())
        ids << error.toObject().value("record_id").toString();
    return ids;
}

} // namespace

class TestTestserverSync : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void upsertMergeAndDelete()
    {
        TestEnv env;
        TestServer server(seed());
        QVERIFY(signInOnServer("ama", "ama-pass"));
        const QJsonObject customer{{"id", "c-1"}, {"business_id", "biz-1"}, {"name", "Ama"}, {"phone", "555"},
                                   {"is_deleted", 0}};
        QCOMPARE(push({record("customers", "INSERT", customer)}).value("processed").toInt(), 1);
        const QString afterInsert = nowMark();

        // A resend changes nothing, so nothing is newer than the mark.
        QCOMPARE(push({record("customers", "INSERT", customer)}).value("processed").toInt(), 1);
        QCOMPARE(pull("customers", afterInsert).size(), 0);

        // An update merges the columns it carries.
        push({record("customers", "UPDATE", {{"id", "c-1"}, {"name", "Ama Owusu"}})});
        const QJsonArray changed = pull("customers", afterInsert);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.at(0).toObject().value("name").toString(), "Ama Owusu");
        QCOMPARE(changed.at(0).toObject().value("phone").toString(), "555");
        QVERIFY(!changed.at(0).toObject().contains("change_stamp"));

        // A deletion marks the row, and pulls still return it.
        const QString afterUpdate = nowMark();
        push({record("customers", "DELETE", {{"id", "c-1"}})});
        const QJsonArray deleted = pull("customers", afterUpdate);
        QCOMPARE(deleted.size(), 1);
        QCOMPARE(deleted.at(0).toObject().value("is_deleted").toInt(), 1);

        // Unknown records cannot be updated or deleted.
        const QJsonObject data = push({record("customers", "UPDATE", {{"id", "c-x"}, {"name", "X"}}),
                                       record("customers", "DELETE", {{"id", "c-y"}})});
        QCOMPARE(data.value("processed").toInt(), 0);
        QCOMPARE(errorIds(data), QStringList({"c-x", "c-y"}));
    }

    void recordsMustBelongToTheAccount()
    {
        TestEnv env;
        TestServer server(seed());
        QVERIFY(signInOnServer("ama", "ama-pass"));
        const QJsonObject data = push({
            record("customers", "INSERT", {{"id", "mine"}, {"business_id", "biz-2"}, {"name", "Other shop"}}),
            record("customers", "INSERT", {{"id", "theirs"}, {"business_id", "biz-9"}, {"name", "X"}}),
            record("customers", "INSERT", {{"id", "nobody"}, {"name", "X"}}),
            record("sales", "INSERT",
                   {{"id", "s-9"}, {"business_id", "biz-9"}, {"user_id", "u"}, {"total_amount", 1.0}}),
            record("sale_items", "INSERT", line("li-orphan", "s-none", "b-1", 1)),
            record("sale_items", "INSERT", line("li-9", "s-9", "b-1", 1)),
            record("ledgers", "INSERT", {{"id", "l-1"}}),
            QJsonObject{{"table", "customers"}, {"record_id", "c-2"}, {"operation", "UPSERT"}, {"payload", QJsonObject{}}},
            QJsonObject{{"table", "customers"}, {"record_id", "c-3"}, {"operation", "INSERT"},
                        {"payload", QJsonObject{{"id", "c-4"}, {"business_id", "biz-1"}, {"name", "X"}}}},
        });
        QCOMPARE(data.value("processed").toInt(), 1);
        QCOMPARE(errorIds(data), QStringList({"theirs", "nobody", "s-9", "li-orphan", "li-9", "l-1", "c-2", "c-3"}));

        // Moving an owned record to another account's business is refused.
        const QJsonObject moved =
            push({record("customers", "UPDATE", {{"id", "mine"}, {"business_id", "biz-9"}})});
        QCOMPARE(errorIds(moved), QStringList({"mine"}));

        // Pulls: the account's businesses only, lines through their sale.
        QCOMPARE(pullStatus("customers", "biz-9"), 403);
        QCOMPARE(pullStatus("ledgers", "biz-1"), 404);
        QCOMPARE(pullStatus("users", "biz-1"), 404);
        QCOMPARE(pullStatus("customers", "biz-1", "yesterday"), 400);
        QCOMPARE(pull("customers", "1970-01-01T00:00:00", "biz-2").size(), 1);
        QCOMPARE(pull("customers").size(), 0);
    }

    void batchStockFollowsSaleLines()
    {
        TestEnv env;
        TestServer server(seed());
        QVERIFY(signInOnServer("ama", "ama-pass"));
        push({record("batches", "INSERT", batch("b-1", 10, 10)), record("sales", "INSERT", sale("s-1")),
              record("sale_items", "INSERT", line("li-1", "s-1", "b-1", 3))});
        QCOMPARE(stockOf("b-1"), 7.0);

        // Resends take nothing more, and never reset the batch.
        push({record("batches", "INSERT", batch("b-1", 10, 10)),
              record("sale_items", "INSERT", line("li-1", "s-1", "b-1", 3))});
        QCOMPARE(stockOf("b-1"), 7.0);

        // A retired line gives its units back; live again, it takes them.
        push({record("sale_items", "UPDATE", {{"id", "li-1"}, {"is_deleted", 1}})});
        QCOMPARE(stockOf("b-1"), 10.0);
        push({record("sale_items", "UPDATE", {{"id", "li-1"}, {"is_deleted", 0}})});
        QCOMPARE(stockOf("b-1"), 7.0);

        // A retired line arriving new takes nothing; a deleted sale gives
        // back what its live lines took.
        push({record("sale_items", "INSERT", line("li-2", "s-1", "b-1", 2)),
              record("sale_items", "INSERT", line("li-3", "s-1", "b-1", 4, 1))});
        QCOMPARE(stockOf("b-1"), 5.0);
        const QString beforeVoid = nowMark();
        push({record("sales", "DELETE", {{"id", "s-1"}})});
        QCOMPARE(stockOf("b-1"), 10.0);
        QCOMPARE(pull("batches", beforeVoid).size(), 1); // the batch carries a new stamp

        // A batch that arrives after lines of a live sale starts from its
        // initial stock less what they hold.
        push({record("sales", "INSERT", sale("s-2")), record("sale_items", "INSERT", line("li-4", "s-2", "b-2", 1))});
        push({record("batches", "INSERT", batch("b-2", 8, 7))});
        QCOMPARE(stockOf("b-2"), 7.0);
    }

    void staffUsersOnlyFromTheOwner()
    {
        TestEnv env;
        TestServer server(seed());
        const QJsonObject user{{"id", "usr-new"}, {"account_id", "acc-1"}, {"business_id", "biz-1"},
                               {"username", "esi"}, {"role", "Sales"}};
        QVERIFY(signInOnServer("ama", "ama-pass"));
        QCOMPARE(errorIds(push({record("users", "INSERT", user)})), QStringList({"usr-new"}));

        QVERIFY(signInOnServer("owner", "owner-pass"));
        const QJsonObject data = push({record("users", "INSERT", user),
                                       record("users", "INSERT", {{"id", "usr-2"}, {"username", "x"}, {"role", "Account"}}),
                                       record("users", "UPDATE", {{"id", "usr-owner"}, {"role", "Sales"}}),
                                       record("users", "UPDATE", {{"id", "usr-kofi"}, {"role", "Admin"}})});
        QCOMPARE(errorIds(data), QStringList({"usr-2", "usr-owner"}));
        QCOMPARE(data.value("processed").toInt(), 2);
    }
};

QTEST_GUILESS_MAIN(TestTestserverSync)
#include "tst_testserver_sync.moc"
