// The local account server's push and pull: upserts, merges, deletions,
// ownership, change stamps and the batch stock it keeps from sale lines;
// who may write what, tokens, write order, record checks and sign-in.

#include "core/network/api_client.h"
#include "core/security/offline_auth.h"
#include "support/sync_server_fixture.h"
#include "support/task_wait.h"
#include "support/test_env.h"
#include "support/test_server.h"

#include <QDateTime>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpSocket>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <cstdlib>

using namespace twl;

namespace {

// Extends the default seed with a second account, acc-2, which owns business biz-9 and an Admin
// user zed there. It also adds a Sales user sam in acc-1's biz-1. The other names the tests use,
// such as owner, ama, kofi and biz-2, are not added here. Each list is read, appended to and
// written back, because value() hands out a copy.
QJsonObject seed()
{
    QJsonObject seed = TestServer::defaultSeed();
    QJsonArray accounts = seed.value("accounts").toArray();
    accounts.append(QJsonObject{{"id", "acc-2"}, {"email", "other@example.com"}, {"password", "other-pass"}});
    seed.insert("accounts", accounts);
    QJsonArray businesses = seed.value("businesses").toArray();
    businesses.append(QJsonObject{{"id", "biz-9"}, {"account_id", "acc-2"}, {"name", "Elsewhere"}});
    seed.insert("businesses", businesses);
    QJsonArray users = seed.value("users").toArray();
    users.append(QJsonObject{{"id", "usr-zed"},
                             {"account_id", "acc-2"},
                             {"business_id", "biz-9"},
                             {"username", "zed"},
                             {"password", "zed-pass"},
                             {"role", "Admin"}});
    users.append(QJsonObject{{"id", "usr-sam"},
                             {"account_id", "acc-1"},
                             {"business_id", "biz-1"},
                             {"username", "sam"},
                             {"password", "sam-pass"},
                             {"role", "Sales"}});
    seed.insert("users", users);
    return seed;
}

// One exchange with the server outside the application's client, with a
// token of the test's choosing.
struct Answer {
    // The HTTP status. It stays 0 when no status arrived: the 60 s wait in call ran out, or
    // chunkedPush could not connect.
    int status = 0;
    // The reply parsed as a JSON object; empty when the body is not one.
    QJsonObject body;
};

// Sends one request through a manager of its own and spins a local event loop until the reply
// finishes or 60 s pass, so each call blocks. The Authorization header goes out only for a
// non-empty token, which lets rows send requests with no token at all. The path is appended to the
// base URL's text as it is, so it starts with a slash and carries its own query.
Answer call(TestServer& server, const QByteArray& verb, const QString& path, const QByteArray& body,
            const QString& token = {})
{
    QNetworkAccessManager manager;
    QNetworkRequest request(QUrl(server.baseUrl().toString() + path));
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    if (!token.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    // sendCustomRequest lets a GET with an empty body and a POST take the same path through this
    // code.
    QNetworkReply* reply = manager.sendCustomRequest(request, verb, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // If the timer fires first, the reply is read unfinished and its status reads as 0.
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    loop.exec();
    Answer answer{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                  QJsonDocument::fromJson(reply->readAll()).object()};
    reply->deleteLater();
    return answer;
}

// Returns the raw answer so that tests can see statuses such as 401 and 429, not only the token.
Answer signIn(TestServer& server, const QString& username, const QString& password)
{
    return call(server, "POST", "/auth/login.php",
                QJsonDocument(QJsonObject{{"username", username}, {"password", password}}).toJson());
}

// Relies on each seeded user's password being its username plus "-pass" (owner-pass, zed-pass,
// sam-pass). A refused sign-in yields an empty token, which is why tests check the token with
// QVERIFY before using it.
QString tokenOf(TestServer& server, const QString& username)
{
    return signIn(server, username, username + "-pass").body.value("data").toObject().value("token").toString();
}

// Same body shape as push, but with a token of the caller's choosing rather than the application
// client's own.
Answer pushAs(TestServer& server, const QString& token, const QJsonArray& records)
{
    return call(server, "POST", "/sync/push", QJsonDocument(QJsonObject{{"records", records}}).toJson(), token);
}

// The reason the server gave for the first refused record; empty for none.
QString firstRefusal(const Answer& answer)
{
    // Only the first entry is read, so tests that check a refusal send the refused record alone or
    // first.
    const QJsonArray errors = answer.body.value("data").toObject().value("errors").toArray();
    return errors.isEmpty() ? QString() : errors.at(0).toObject().value("error").toString();
}

// Always pulls everything since the epoch. A reply without data.records, such as a 403, gives an
// empty array, so at(0) on it yields an empty object.
QJsonArray pullAs(TestServer& server, const QString& token, const QString& table, const QString& business)
{
    return call(server, "GET",
                QStringLiteral("/sync/pull/%1?business_id=%2&since=1970-01-01T00:00:00").arg(table, business), {},
                token)
        .body.value("data")
        .toObject()
        .value("records")
        .toArray();
}

// record_id is copied from the payload's id, so the two always agree. The test of a mismatched id
// (c-3 against c-4) builds its entry by hand.
QJsonObject record(const QString& table, const QString& operation, const QJsonObject& payload)
{
    return {{"table", table}, {"record_id", payload.value("id")}, {"operation", operation}, {"payload", payload}};
}

// Pushes the records; gives the reply's "data".
QJsonObject push(const QJsonArray& records)
{
    // Goes through the application's ApiClient singleton, so it carries whatever sign-in the
    // client last made through signInOnServer. waitTask blocks until the task ends.
    const ApiResponse response = waitTask(ApiClient::instance().post("/sync/push", QJsonObject{{"records", records}}));
    return response.body.toObject().value("data").toObject();
}

// The defaults pull every record of biz-1.
QJsonArray pull(const QString& table, const QString& since = "1970-01-01T00:00:00", const QString& business = "biz-1")
{
    const ApiResponse response =
        waitTask(ApiClient::instance().get("/sync/pull/" + table, {{"business_id", business}, {"since", since}}));
    return response.body.toObject().value("data").toObject().value("records").toArray();
}

// A refused request reaches the test as an ApiError. Its status is taken from the error's
// response, and -1 stands for an error that carries none.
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
    // Scans a full pull of biz-1. It returns an empty object when the id is absent, which tests
    // use to show that a record was not stored.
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
    // The sleeps on both sides make the mark strictly later than every stamp already written and
    // strictly earlier than the next one, even at millisecond resolution. A pull "since" the mark
    // therefore returns only what changed after it.
    QThread::msleep(5);
    const QString mark = QDateTime::currentDateTime().toString("yyyy-MM-ddTHH:mm:ss.zzz");
    QThread::msleep(5);
    return mark;
}

QJsonObject unit(const QString& id, const QString& business = "biz-1")
{
    return {{"id", id},           {"business_id", business},  {"product_id", "p-1"},
            {"unit_name", "bag"}, {"conversion_factor", 1.0}, {"selling_price", 3.0},
            {"is_base_unit", 1}};
}

// initial and current are passed apart, so a batch can be built part sold. total_batch_cost
// follows the 2.0 unit cost, e.g. 10 units cost 20.
QJsonObject batch(const QString& id, double initial, double current)
{
    return {{"id", id},
            {"business_id", "biz-1"},
            {"purchase_id", "pur-1"},
            {"product_id", "p-1"},
            {"batch_number", "B1"},
            {"initial_qty_base_unit", initial},
            {"current_qty_base_unit", current},
            {"cost_per_base_unit", 2.0},
            {"total_batch_cost", 2.0 * initial},
            {"is_deleted", 0}};
}

QJsonObject sale(const QString& id)
{
    // The sale belongs to usr-ama, so a line added to it by the Sales user sam is a change to
    // another user's sale.
    return {{"id", id}, {"business_id", "biz-1"}, {"user_id", "usr-ama"}, {"total_amount", 9.0}, {"is_deleted", 0}};
}

// qty goes into both quantity columns, which holds because unit u-1 has factor 1. deleted = 1
// builds a line that is already retired.
QJsonObject line(const QString& id, const QString& saleId, const QString& batchId, double qty, int deleted = 0,
                 const QString& unitId = "u-1")
{
    return {{"id", id},
            {"sale_id", saleId},
            {"batch_id", batchId},
            {"product_unit_id", unitId},
            {"qty_sold", qty},
            {"qty_sold_base_unit", qty},
            {"selling_price_per_unit", 3.0},
            {"cost_price_at_sale", 2.0},
            {"is_deleted", deleted}};
}

// The password record the application pushes with a staff user.
QString clientRecord(const QString& password)
{
    // The owner pushes this value as password_hash. The tests then sign in with the plain
    // password, so the server must accept the value the application derives.
    return OfflineAuth::instance().deriveOfflineHash(password);
}

// A push whose body of `size` bytes is sent in chunks (no stated length),
// over a socket of its own.
Answer chunkedPush(TestServer& server, const QString& token, qsizetype size)
{
    // Uses a raw socket so that the body goes out chunked with no Content-Length. The server
    // learns the size only while it reads.
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(server.port()));
    // A failed connect gives status 0 and an empty body.
    if (!socket.waitForConnected(10000))
        return {};
    // The path is written in full here, whereas call() prefixes the server's base URL.
    socket.write("POST /api/sync/push HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                 "Authorization: Bearer "
                 + token.toUtf8() + "\r\nTransfer-Encoding: chunked\r\n\r\n");
    const QByteArray chunk(1024 * 1024, 'x');
    // Sends whole 1 MiB chunks until at least size bytes have gone. For 40 MiB that is 40 chunks,
    // each led by its length in hex, 100000.
    for (qsizetype sent = 0; sent < size; sent += chunk.size()) {
        socket.write(QByteArray::number(chunk.size(), 16) + "\r\n" + chunk + "\r\n");
        // Waits up to 10 s for each chunk to leave before queuing the next; the result is not
        // checked.
        socket.waitForBytesWritten(10000);
    }
    // The zero-length chunk ends the body.
    socket.write("0\r\n\r\n");
    QByteArray reply;
    // Reads until the blank line that ends the headers, or until 30 s pass with nothing new. The
    // body is whatever arrived together with the headers.
    while (!reply.contains("\r\n\r\n") && socket.waitForReadyRead(30000))
        reply += socket.readAll();
    Answer answer;
    // Takes the three characters after "HTTP/1.1 ". An empty reply gives 0.
    answer.status = reply.mid(9, 3).toInt(); // "HTTP/1.1 413 …"
    // Without a blank line, indexOf gives -1, the parse fails and the body stays empty.
    answer.body = QJsonDocument::fromJson(reply.mid(reply.indexOf("\r\n\r\n") + 4)).object();
    return answer;
}

// A sale line recorded at `at`.
QJsonObject lineAt(const QString& id, double qty, const QString& at)
{
    // The line is on sale s-1 and batch b-1. created_at and updated_at are equal, so the line's
    // time is `at` whichever stamp the server reads.
    QJsonObject out = line(id, "s-1", "b-1", qty);
    out.insert("created_at", at);
    out.insert("updated_at", at);
    return out;
}

// A stock adjustment of batch "b-1" as the stock screen sends it.
QJsonObject adjustment(const QString& id, const QString& type, double qty, const QString& at)
{
    // The adjustment travels as an UPDATE of batch b-1 that carries its own id, kind, quantity and
    // time, not as a record of a table of its own. Refusals of it are therefore reported under
    // record id b-1.
    return record("batches", "UPDATE",
                  {{"id", "b-1"},
                   {"stock_adjustment_id", id},
                   {"adjustment_type", type},
                   {"adjustment_qty_base_unit", qty},
                   {"adjusted_at", at}});
}

QString at(const char* time)
{
    // Times fall on one fixed day with zero milliseconds, so at("10:00:00") sorts before
    // at("10:01:00") both as text and as a time.
    return QStringLiteral("2024-03-05T%1.000").arg(QLatin1String(time));
}

QStringList errorIds(const QJsonObject& data)
{
    // Keeps the order in which the server reported refusals, and tests compare whole lists, so
    // that order is checked too.
    QStringList ids;
    for (const QJsonValue& error : data.value("errors").toArray())
        ids << error.toObject().value("record_id").toString();
    return ids;
}

} // namespace

// Each test builds its own TestEnv and seeded TestServer, so no records, tokens or sign-in counts
// carry over between tests or data rows.
class TestTestserverSync : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Uses marks taken between steps as the "since" of each pull, so each pull returns only what
    // the step before it stamped.
    void upsertMergeAndDelete()
    {
        TestEnv env;
        TestServer server(seed());
        // The owner: the one role whose deletions reach every table.
        QVERIFY(signInOnServer("owner", "owner-pass"));
        const QJsonObject customer{
            {"id", "c-1"}, {"business_id", "biz-1"}, {"name", "Ama"}, {"phone", "555"}, {"is_deleted", 0}};
        // processed counts accepted records. The identical resend below is counted as well.
        QCOMPARE(push({record("customers", "INSERT", customer)}).value("processed").toInt(), 1);
        const QString afterInsert = nowMark();

        // A resend changes nothing, so nothing is newer than the mark.
        QCOMPARE(push({record("customers", "INSERT", customer)}).value("processed").toInt(), 1);
        // An empty pull shows the resend left the row's stamp as it was.
        QCOMPARE(pull("customers", afterInsert).size(), 0);

        // An update merges the columns it carries.
        push({record("customers", "UPDATE", {{"id", "c-1"}, {"name", "Ama Owusu"}})});
        const QJsonArray changed = pull("customers", afterInsert);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.at(0).toObject().value("name").toString(), "Ama Owusu");
        QCOMPARE(changed.at(0).toObject().value("phone").toString(), "555");
        // Pulls must not carry a change_stamp key.
        QVERIFY(!changed.at(0).toObject().contains("change_stamp"));

        // A deletion marks the row, and pulls still return it.
        const QString afterUpdate = nowMark();
        push({record("customers", "DELETE", {{"id", "c-1"}})});
        const QJsonArray deleted = pull("customers", afterUpdate);
        QCOMPARE(deleted.size(), 1);
        QCOMPARE(deleted.at(0).toObject().value("is_deleted").toInt(), 1);

        // An unknown record cannot be updated; deleting one that never
        // reached the server is done already: accepted, and nothing is stored.
        const QJsonObject data = push({record("customers", "UPDATE", {{"id", "c-x"}, {"name", "X"}}),
                                       record("customers", "DELETE", {{"id", "c-y"}})});
        // Of the two records only the DELETE of c-y counts as processed.
        QCOMPARE(data.value("processed").toInt(), 1);
        QCOMPARE(errorIds(data), QStringList({"c-x"}));
        const QJsonArray all = pull("customers", "1970-01-01T00:00:00");
        // c-y was accepted yet not stored, so c-1, now deleted, is the only customer in biz-1.
        QCOMPARE(all.size(), 1);
        QCOMPARE(all.at(0).toObject().value("id").toString(), "c-1");
    }

    // Only the first record, a customer in the account's other business biz-2, is valid. The
    // refusals follow in push order: a customer of another account's business, one with no
    // business, a sale in biz-9, a line whose sale does not exist, a line on that refused sale, a
    // ledger row, an unknown operation with an empty payload, and an entry whose record_id differs
    // from its payload's id.
    void recordsMustBelongToTheAccount()
    {
        TestEnv env;
        TestServer server(seed());
        QVERIFY(signInOnServer("owner", "owner-pass"));
        const QJsonObject data = push({
            record("customers", "INSERT", {{"id", "mine"}, {"business_id", "biz-2"}, {"name", "Other shop"}}),
            record("customers", "INSERT", {{"id", "theirs"}, {"business_id", "biz-9"}, {"name", "X"}}),
            record("customers", "INSERT", {{"id", "nobody"}, {"name", "X"}}),
            record("sales", "INSERT",
                   {{"id", "s-9"}, {"business_id", "biz-9"}, {"user_id", "u"}, {"total_amount", 1.0}}),
            record("sale_items", "INSERT", line("li-orphan", "s-none", "b-1", 1)),
            record("sale_items", "INSERT", line("li-9", "s-9", "b-1", 1)),
            record("ledgers", "INSERT", {{"id", "l-1"}}),
            QJsonObject{
                {"table", "customers"}, {"record_id", "c-2"}, {"operation", "UPSERT"}, {"payload", QJsonObject{}}},
            QJsonObject{{"table", "customers"},
                        {"record_id", "c-3"},
                        {"operation", "INSERT"},
                        {"payload", QJsonObject{{"id", "c-4"}, {"business_id", "biz-1"}, {"name", "X"}}}},
        });
        QCOMPARE(data.value("processed").toInt(), 1);
        QCOMPARE(errorIds(data), QStringList({"theirs", "nobody", "s-9", "li-orphan", "li-9", "l-1", "c-2", "c-3"}));

        // Moving an owned record to another account's business is refused.
        const QJsonObject moved = push({record("customers", "UPDATE", {{"id", "mine"}, {"business_id", "biz-9"}})});
        QCOMPARE(errorIds(moved), QStringList({"mine"}));

        // Pulls: the account's businesses only, lines through their sale.
        QCOMPARE(pullStatus("customers", "biz-9"), 403);
        QCOMPARE(pullStatus("ledgers", "biz-1"), 404);
        QCOMPARE(pullStatus("users", "biz-1"), 404);
        QCOMPARE(pullStatus("customers", "biz-1", "yesterday"), 400);
        // The one stored customer lives in biz-2, so biz-1's pull is empty.
        QCOMPARE(pull("customers", "1970-01-01T00:00:00", "biz-2").size(), 1);
        QCOMPARE(pull("customers").size(), 0);
    }

    // Batch b-1 starts at 10 and the server moves its stock from sale lines: li-1 takes 3, leaving
    // 7.
    void batchStockFollowsSaleLines()
    {
        TestEnv env;
        TestServer server(seed());
        QVERIFY(signInOnServer("ama", "ama-pass"));
        push({record("product_units", "INSERT", unit("u-1")), record("batches", "INSERT", batch("b-1", 10, 10)),
              record("sales", "INSERT", sale("s-1")), record("sale_items", "INSERT", line("li-1", "s-1", "b-1", 3))});
        QCOMPARE(stockOf("b-1"), 7.0);

        // Resends take nothing more, and never reset the batch.
        push({record("batches", "INSERT", batch("b-1", 10, 10)),
              record("sale_items", "INSERT", line("li-1", "s-1", "b-1", 3))});
        QCOMPARE(stockOf("b-1"), 7.0);

        // A retired line gives its units back; live again (by an edit made
        // after its retirement), it takes them.
        push({record("sale_items", "UPDATE", {{"id", "li-1"}, {"is_deleted", 1}, {"updated_at", at("10:00:00")}})});
        QCOMPARE(stockOf("b-1"), 10.0);
        push({record("sale_items", "UPDATE", {{"id", "li-1"}, {"is_deleted", 0}, {"updated_at", at("10:01:00")}})});
        QCOMPARE(stockOf("b-1"), 7.0);

        // A retired line arriving new takes nothing; a deleted sale gives
        // back what its live lines took.
        push({record("sale_items", "INSERT", line("li-2", "s-1", "b-1", 2)),
              record("sale_items", "INSERT", line("li-3", "s-1", "b-1", 4, 1))});
        QCOMPARE(stockOf("b-1"), 5.0);
        const QString beforeVoid = nowMark();
        // Voiding s-1 returns what its live lines took, li-1's 3 and li-2's 2, so 5 plus 5 gives
        // 10.
        push({record("sales", "DELETE", {{"id", "s-1"}})});
        QCOMPARE(stockOf("b-1"), 10.0);
        QCOMPARE(pull("batches", beforeVoid).size(), 1); // the batch carries a new stamp

        // A line on a batch the server does not hold yet is refused (and
        // sent again by its client); once the batch is there it takes its units.
        const QJsonObject early = push(
            {record("sales", "INSERT", sale("s-2")), record("sale_items", "INSERT", line("li-4", "s-2", "b-2", 1))});
        QCOMPARE(errorIds(early), QStringList({"li-4"}));
        push({record("batches", "INSERT", batch("b-2", 8, 8))});
        QCOMPARE(stockOf("b-2"), 8.0);
        // The same line pushed again after b-2 arrived takes 1 of its 8.
        push({record("sale_items", "INSERT", line("li-4", "s-2", "b-2", 1))});
        QCOMPARE(stockOf("b-2"), 7.0);
    }

    // A count sets the stock as of its adjusted_at. Sales and write-offs dated before it are taken
    // as already in the count; moves dated after it act on the counted figure.
    void batchStockAddsUpEveryMove_data()
    {
        // Each change is pushed on its own, in the order given; batch "b-1"
        // holds 10 and sale "s-1" is stored before the first.
        QTest::addColumn<QJsonArray>("changes");
        QTest::addColumn<double>("stock");
        const QJsonObject sold3 = record("sale_items", "INSERT", lineAt("li-1", 3, at("10:00:00")));
        const QJsonObject off1 = adjustment("adj-1", "write_off", 1, at("10:05:00"));
        const QJsonObject count8 = adjustment("adj-2", "count", 8, at("10:10:00"));
        // 10 less 3 sold less 1 written off gives 6, in either order.
        QTest::newRow("sale, then write-off") << QJsonArray{sold3, off1} << 6.0;
        QTest::newRow("write-off, then sale") << QJsonArray{off1, sold3} << 6.0;
        // adj-1 is counted once by its id: 10 less 1 gives 9.
        QTest::newRow("a write-off sent twice") << QJsonArray{off1, off1} << 9.0;
        // The sale at 10:00 is before the 10:10 count, so the count's 8 stands whichever arrives
        // first.
        QTest::newRow("a count after a sale") << QJsonArray{sold3, count8} << 8.0;
        QTest::newRow("a sale before the count, arriving after it") << QJsonArray{count8, sold3} << 8.0;
        // The sale at 10:20 follows the count: 8 less 2 gives 6.
        QTest::newRow("a sale after the count, arriving before it")
            << QJsonArray{record("sale_items", "INSERT", lineAt("li-2", 2, at("10:20:00"))), count8} << 6.0;
        // li-1's 3 units were in the count, so retiring it at 10:20 gives them back: 8 plus 3
        // gives 11.
        QTest::newRow("a line retired after the count gives its units back")
            << QJsonArray{sold3, count8,
                          record("sale_items", "UPDATE",
                                 {{"id", "li-1"}, {"is_deleted", 1}, {"updated_at", at("10:20:00")}})}
            << 11.0;
        // A write-off dated 10:00 is already in the count of 10:10, so the stock stays 8.
        QTest::newRow("a write-off before the count is in the count")
            << QJsonArray{count8, adjustment("adj-3", "write_off", 2, at("10:00:00"))} << 8.0;
        // The sale is in the count; the 10:30 write-off then takes 2 from 8.
        QTest::newRow("a write-off after the count")
            << QJsonArray{count8, sold3, adjustment("adj-3", "write_off", 2, at("10:30:00"))} << 6.0;
        // A client that sends the figure itself is taken as having counted.
        QTest::newRow("a stock figure as it stands")
            << QJsonArray{sold3,
                          record("batches", "UPDATE",
                                 {{"id", "b-1"}, {"current_qty_base_unit", 9.0}, {"updated_at", at("10:10:00")}})}
            << 9.0;
    }
    // Each change goes in a push of its own; any refusal fails the row and prints the errors.
    void batchStockAddsUpEveryMove()
    {
        QFETCH(QJsonArray, changes);
        QFETCH(double, stock);
        TestEnv env;
        TestServer server(seed());
        QVERIFY(signInOnServer("ama", "ama-pass"));
        const QJsonObject setup =
            push({record("product_units", "INSERT", unit("u-1")), record("batches", "INSERT", batch("b-1", 10, 10)),
                  record("sales", "INSERT", sale("s-1"))});
        // All three setup records must be accepted, or the stock would not start from 10.
        QCOMPARE(setup.value("processed").toInt(), 3);
        for (const QJsonValue& change : changes) {
            const QJsonObject data = push({change});
            QVERIFY2(data.value("errors").toArray().isEmpty(),
                     QJsonDocument(data.value("errors").toArray()).toJson().constData());
        }
        QCOMPARE(stockOf("b-1"), stock);
    }

    // Each row pairs an invalid adjustment with the exact reason expected for the first refusal.
    void stockAdjustmentsThatAreRefused_data()
    {
        QTest::addColumn<QJsonObject>("change");
        QTest::addColumn<QString>("reason");
        QTest::newRow("no id") << adjustment("", "write_off", 1, at("10:00:00")) << "A stock adjustment needs an id";
        QTest::newRow("unknown kind") << adjustment("a", "theft", 1, at("10:00:00"))
                                      << "A stock adjustment is a write_off or a count";
        QTest::newRow("a write-off of 0")
            << adjustment("a", "write_off", 0, at("10:00:00")) << "adjustment_qty_base_unit must be a number above 0";
        QTest::newRow("a negative count")
            << adjustment("a", "count", -1, at("10:00:00")) << "adjustment_qty_base_unit must be a number above 0";
        QTest::newRow("too large") << adjustment("a", "count", 2e12, at("10:00:00"))
                                   << "adjustment_qty_base_unit is too large";
        QTest::newRow("no time") << adjustment("a", "count", 1, "soon") << "adjusted_at must be a time";
    }
    void stockAdjustmentsThatAreRefused()
    {
        QFETCH(QJsonObject, change);
        QFETCH(QString, reason);
        TestEnv env;
        TestServer server(seed());
        QVERIFY(signInOnServer("ama", "ama-pass"));
        push({record("product_units", "INSERT", unit("u-1")), record("batches", "INSERT", batch("b-1", 10, 10))});
        const QJsonObject data = push({change});
        QCOMPARE(data.value("errors").toArray().at(0).toObject().value("error").toString(), reason);
        // A refused adjustment leaves the batch at 10.
        QCOMPARE(stockOf("b-1"), 10.0);
    }

    // Edits are ordered column by column: an older edit of one column
    // survives a newer edit of another, and never undoes a newer one of its own.
    void editsAreOrderedPerColumn()
    {
        // c-1 starts with both columns at 09:00.
        TestEnv env;
        TestServer server(seed());
        QVERIFY(signInOnServer("ama", "ama-pass"));
        push({record("customers", "INSERT",
                     {{"id", "c-1"},
                      {"business_id", "biz-1"},
                      {"name", "Ama"},
                      {"phone", "555"},
                      {"updated_at", at("09:00:00")}})});
        // name at 10:02 first, then phone at 10:01: phone is applied, since no newer phone edit
        // exists.
        push({record("customers", "UPDATE", {{"id", "c-1"}, {"name", "Ama Owusu"}, {"updated_at", at("10:02:00")}})});
        push({record("customers", "UPDATE", {{"id", "c-1"}, {"phone", "777"}, {"updated_at", at("10:01:00")}})});
        // name at 10:00 is older than the stored name edit at 10:02, so it is dropped.
        push({record("customers", "UPDATE", {{"id", "c-1"}, {"name", "Old"}, {"updated_at", at("10:00:00")}})});
        const QJsonObject stored = pulledOne("customers", "c-1");
        QCOMPARE(stored.value("name").toString(), "Ama Owusu");
        QCOMPARE(stored.value("phone").toString(), "777");
        // updated_at holds the newest edit, 10:02, not the last one to arrive.
        QCOMPARE(stored.value("updated_at").toString(), at("10:02:00"));
        // A resent first version changes nothing.
        push({record("customers", "INSERT",
                     {{"id", "c-1"},
                      {"business_id", "biz-1"},
                      {"name", "Ama"},
                      {"phone", "555"},
                      {"updated_at", at("09:00:00")}})});
        // The resend's phone is dated 09:00, older than the 10:01 phone edit, so 777 stays.
        QCOMPARE(pulledOne("customers", "c-1").value("phone").toString(), "777");
    }

    // Times are kept as UTC instants, and one more than a minute ahead of
    // the server's clock is taken as the moment it arrived: an edit from a
    // machine whose clock runs two hours fast does not outlast a later one.
    void timesAreInstantsBoundedByTheServersClock()
    {
        // Runs in UTC throughout, so the checks do not depend on the machine's zone.
        TestEnv env;
        TestServer server(seed());
        QVERIFY(signInOnServer("ama", "ama-pass"));
        const auto utcStamp = [](const QDateTime& moment) {
            return moment.toUTC().toString("yyyy-MM-ddTHH:mm:ss.zzz");
        };
        const QDateTime now = QDateTime::currentDateTimeUtc();
        push({record("customers", "INSERT",
                     {{"id", "c-1"}, {"business_id", "biz-1"}, {"name", "Ama"}, {"updated_at", utcStamp(now)}})});
        // Two hours ahead is past the one-minute bound, so the stored time should be the moment of
        // arrival.
        push({record("customers", "UPDATE",
                     {{"id", "c-1"}, {"name", "From a fast clock"}, {"updated_at", utcStamp(now.addSecs(7200))}})});
        const QDateTime arrived =
            QDateTime::fromString(pulledOne("customers", "c-1").value("updated_at").toString(), Qt::ISODateWithMs);
        // The stored text names no zone, so its date and time are rebuilt as UTC before they are
        // compared with now; 10 s of slack absorbs the time the requests take.
        QVERIFY2(std::abs(QDateTime(arrived.date(), arrived.time(), Qt::UTC).secsTo(now)) <= 10,
                 qPrintable(arrived.toString(Qt::ISODateWithMs)));
        // The 20 ms pause puts the next edit's stamp after the clamped arrival time.
        QThread::msleep(20);
        push({record("customers", "UPDATE",
                     {{"id", "c-1"},
                      {"name", "Later"},
                      {"updated_at", utcStamp(QDateTime::currentDateTimeUtc())}})});
        // "Later" wins because the fast-clock edit kept its arrival time rather than a time two
        // hours ahead.
        QCOMPARE(pulledOne("customers", "c-1").value("name").toString(), "Later");

        // Within the minute a time stands; a zone it names is turned to UTC.
        const QDateTime soon = QDateTime::currentDateTimeUtc().addSecs(30);
        push({record("customers", "UPDATE",
                     {{"id", "c-1"},
                      {"phone", "777"},
                      {"updated_at", soon.toOffsetFromUtc(3600).toString(Qt::ISODateWithMs)}})});
        QCOMPARE(pulledOne("customers", "c-1").value("updated_at").toString(), utcStamp(soon));
        QCOMPARE(pulledOne("customers", "c-1").value("phone").toString(), "777");
    }

    // Refusals of single records still answer 200 with a reason. 400, 401, 413 and 429 are
    // statuses for the whole request, with no reason. An empty refusal means the row expects
    // nothing refused.
    void whoWritesWhat_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("cross-account line on a foreign batch")
            << "foreign batch" << 200 << "The line's batch belongs to another business";
        QTest::newRow("a line with another business's unit")
            << "foreign unit" << 200 << "The line's unit belongs to another business";
        QTest::newRow("a Sales token writing a purchase")
            << "sales purchase" << 200 << "The Sales role cannot write purchases";
        QTest::newRow("a Sales token writing a customer") << "sales customer" << 200 << "";
        QTest::newRow("an Admin writing another business")
            << "admin elsewhere" << 200 << "Staff write only their own business";
        QTest::newRow("the owner writing any business") << "owner elsewhere" << 200 << "";
        QTest::newRow("a deleted user's token") << "deleted user" << 401 << "";
        QTest::newRow("a token of a role since changed") << "role changed" << 401 << "";
        QTest::newRow("an expired token") << "expired" << 401 << "";
        QTest::newRow("an old UPDATE") << "old update" << 200 << "";
        QTest::newRow("a resent INSERT of a deleted record") << "undelete" << 200 << "";
        QTest::newRow("a product without a name") << "no name" << 200 << "name is required";
        QTest::newRow("an amount as text") << "text amount" << 200 << "total_amount must be a number";
        QTest::newRow("an amount beyond any number") << "infinite amount" << 400 << "";
        QTest::newRow("the sixth failed sign-in") << "sixth sign-in" << 429 << "";
        QTest::newRow("a token of a password since changed") << "password changed" << 401 << "";
        QTest::newRow("a 40 MB body") << "large body" << 413 << "";
        QTest::newRow("a 40 MB body sent in chunks") << "chunked body" << 413 << "";
        QTest::newRow("a 40 MB body without a token") << "large body, no token" << 401 << "";
    }
    void whoWritesWhat()
    {
        QFETCH(QString, scenario);
        QFETCH(int, status);
        TestEnv env;
        TestServer server(seed());
        // The token is taken from the server directly, not through the application client.
        const QString ama = tokenOf(server, "ama");
        QVERIFY(!ama.isEmpty());
        // The first business's stock: a product, its unit and a batch of 10.
        const QJsonObject product{
            {"id", "p-1"}, {"business_id", "biz-1"}, {"name", "Rice"}, {"base_unit_name", "bag"}, {"is_deleted", 0}};
        QCOMPARE(
            firstRefusal(pushAs(server, ama,
                                {record("products", "INSERT", product), record("product_units", "INSERT", unit("u-1")),
                                 record("batches", "INSERT", batch("b-1", 10, 10))})),
            QString());
        // The fixed 14:07 stamp is the baseline: "old update" sends 09:00 of that day, "undelete"
        // the next day.
        const QJsonObject customer{{"id", "c-1"},
                                   {"business_id", "biz-1"},
                                   {"name", "Ama"},
                                   {"updated_at", "2024-03-05T14:07:00.000"},
                                   {"is_deleted", 0}};

        Answer answer;
        // zed's line of 7 on zed's own sale s-9. "foreign batch" puts it on biz-1's batch b-1 with
        // zed's unit u-9; "foreign unit" puts it on zed's batch b-9 with biz-1's unit u-1.
        if (scenario == "foreign batch" || scenario == "foreign unit") {
            // Another account's user sells from the first business's batch
            // (or with its unit) through a sale of its own.
            const QString zed = tokenOf(server, "zed");
            QJsonObject theirSale = sale("s-9");
            theirSale.insert("business_id", "biz-9");
            QJsonObject theirProduct = product;
            theirProduct.insert("id", "p-9");
            theirProduct.insert("business_id", "biz-9");
            QJsonObject theirUnit = unit("u-9", "biz-9");
            theirUnit.insert("product_id", "p-9");
            QJsonObject theirBatch = batch("b-9", 5, 5);
            theirBatch.insert("business_id", "biz-9");
            theirBatch.insert("product_id", "p-9");
            const bool onBatch = scenario == "foreign batch";
            answer = pushAs(server, zed,
                            {record("products", "INSERT", theirProduct), record("product_units", "INSERT", theirUnit),
                             record("batches", "INSERT", theirBatch), record("sales", "INSERT", theirSale),
                             record("sale_items", "INSERT",
                                    line("li-9", "s-9", onBatch ? "b-1" : "b-9", 7, 0, onBatch ? "u-9" : "u-1"))});
            // The product, unit, batch and sale are accepted; only the line is refused.
            QCOMPARE(answer.body.value("data").toObject().value("processed").toInt(), 4);
            // Neither batch moved: b-1 still holds 10 and b-9 holds 5.
            QCOMPARE(pullAs(server, ama, "batches", "biz-1").at(0).toObject().value("current_qty_base_unit").toDouble(),
                     10.0);
            QCOMPARE(pullAs(server, zed, "batches", "biz-9").at(0).toObject().value("current_qty_base_unit").toDouble(),
                     5.0);
        } else if (scenario == "sales purchase" || scenario == "sales customer") {
            // kofi is a Sales user of biz-2, the business named in both pushes.
            const QString kofi = tokenOf(server, "kofi");
            answer = scenario == "sales purchase"
                ? pushAs(
                    server, kofi,
                    {record(
                        "purchases", "INSERT",
                        {{"id", "pu-1"}, {"business_id", "biz-2"}, {"supplier_id", "sup-1"}, {"total_amount", 5.0}})})
                : pushAs(server, kofi,
                         {record("customers", "INSERT", {{"id", "c-2"}, {"business_id", "biz-2"}, {"name", "K"}})});
        } else if (scenario == "admin elsewhere") {
            // ama is an Admin of biz-1, so biz-2 is not the user's own business; the owner's push
            // of the same record is accepted.
            QJsonObject elsewhere = customer;
            elsewhere.insert("business_id", "biz-2");
            answer = pushAs(server, ama, {record("customers", "INSERT", elsewhere)});
        } else if (scenario == "owner elsewhere") {
            QJsonObject elsewhere = customer;
            elsewhere.insert("business_id", "biz-2");
            answer = pushAs(server, tokenOf(server, "owner"), {record("customers", "INSERT", elsewhere)});
        } else if (scenario == "deleted user" || scenario == "role changed") {
            // After the owner deletes ama's user or changes its role, the token ama held from
            // before is refused for the whole push.
            const QJsonObject change = scenario == "deleted user"
                ? record("users", "DELETE", {{"id", "usr-ama"}})
                : record("users", "UPDATE", {{"id", "usr-ama"}, {"role", "Sales"}});
            QCOMPARE(firstRefusal(pushAs(server, tokenOf(server, "owner"), {change})), QString());
            answer = pushAs(server, ama, {record("customers", "INSERT", customer)});
        } else if (scenario == "expired") {
            // The control request is what makes the held token expire in this row. A pull with it
            // is refused as well.
            server.control("POST", "tokens/expire");
            answer = pushAs(server, ama, {record("customers", "INSERT", customer)});
            QCOMPARE(call(server, "GET", "/sync/pull/customers?business_id=biz-1&since=", {}, ama).status, 401);
        } else if (scenario == "old update") {
            pushAs(server, ama, {record("customers", "INSERT", customer)});
            answer =
                pushAs(server, ama,
                       {record("customers", "UPDATE",
                               {{"id", "c-1"}, {"name", "Older edit"}, {"updated_at", "2024-03-05T09:00:00.000"}})});
            // The old edit is acknowledged, not refused, yet the name stays as stored because
            // 09:00 is older than 14:07.
            QCOMPARE(answer.body.value("data").toObject().value("processed").toInt(), 1); // acknowledged
            QCOMPARE(pullAs(server, ama, "customers", "biz-1").at(0).toObject().value("name").toString(), "Ama");
        } else if (scenario == "undelete") {
            pushAs(server, ama, {record("customers", "INSERT", customer)});
            // The DELETE carries no time of its own. The resent INSERT, though stamped a day after
            // the first, is acknowledged and leaves the record deleted.
            pushAs(server, tokenOf(server, "owner"), {record("customers", "DELETE", {{"id", "c-1"}})});
            QJsonObject newer = customer;
            newer.insert("updated_at", "2024-03-06T10:00:00.000");
            answer = pushAs(server, ama, {record("customers", "INSERT", newer)});
            QCOMPARE(pullAs(server, ama, "customers", "biz-1").at(0).toObject().value("is_deleted").toInt(), 1);
        } else if (scenario == "no name") {
            // A copy of the product under a new id with its name removed.
            QJsonObject nameless = product;
            nameless.insert("id", "p-2");
            nameless.remove("name");
            answer = pushAs(server, ama, {record("products", "INSERT", nameless)});
        } else if (scenario == "text amount") {
            QJsonObject wrong = sale("s-1");
            // A text amount is refused per record with a reason, unlike the unreadable amount
            // below.
            wrong.insert("total_amount", "nine");
            answer = pushAs(server, ama, {record("sales", "INSERT", wrong)});
        } else if (scenario == "infinite amount") {
            // JSON holds no infinity: 1e400 makes the body unreadable.
            answer = call(server, "POST", "/sync/push",
                          R"({"records": [{"table": "sales", "record_id": "s-1", "operation": "INSERT", )"
                          R"("payload": {"id": "s-1", "business_id": "biz-1", "total_amount": 1e400}}]})",
                          ama);
        } else if (scenario == "sixth sign-in") {
            // Five wrong passwords for kofi, each answered 401.
            for (int i = 0; i < 5; ++i)
                QCOMPARE(signIn(server, "kofi", "wrong").status, 401);
            answer = signIn(server, "kofi", "kofi-pass");            // even the right password waits
            QCOMPARE(signIn(server, "ama", "ama-pass").status, 200); // other names are not held up
        } else if (scenario == "password changed") {
            // The owner sets a new password record for ama; the token from before the change is
            // then refused, and the new password signs in.
            const QJsonObject change{{"id", "usr-ama"}, {"password_hash", clientRecord("new-pass")}};
            QCOMPARE(firstRefusal(pushAs(server, tokenOf(server, "owner"), {record("users", "UPDATE", change)})),
                     QString());
            answer = pushAs(server, ama, {record("customers", "INSERT", customer)});
            QCOMPARE(signIn(server, "ama", "new-pass").status, 200);
        } else if (scenario == "chunked body") {
            // 40 MiB sent in chunks must be refused with 413 even though no size was declared up
            // front.
            answer = chunkedPush(server, ama, 40 * 1024 * 1024);
        } else if (scenario.startsWith("large body")) {
            // A valid push padded to just over 40 MiB by an unread key. Without a token the answer
            // is 401, not 413.
            const QByteArray body =
                QByteArray("{\"records\": [], \"pad\": \"") + QByteArray(40 * 1024 * 1024, 'x') + QByteArray("\"}");
            answer = call(server, "POST", "/sync/push", body, scenario == "large body" ? ama : QString());
        }
        // A scenario matched by no branch leaves status 0 and fails here.
        QCOMPARE(answer.status, status);
        QTEST(firstRefusal(answer), "refusal");
        // Every answer other than 413 must carry a JSON body.
        QVERIFY(!answer.body.isEmpty() || status == 413);
    }

    // A retired record, like a deleted one, comes back only by an edit made
    // after its retirement; an edit without a time, or made before it, is
    // acknowledged and leaves it retired.
    void aRetiredRecordStaysRetired_data()
    {
        // Each retirement is dated 10:00. Edits dated 09:59 or with no time leave the record
        // retired; only one dated 10:01 brings it back.
        QTest::addColumn<QString>("retiredBy");
        QTest::addColumn<QJsonObject>("edit");
        QTest::addColumn<int>("deleted");
        const QJsonObject noTime{{"id", "c-1"}, {"name", "Back"}, {"is_deleted", 0}};
        QJsonObject before = noTime;
        before.insert("updated_at", at("09:59:00"));
        QJsonObject after = noTime;
        after.insert("updated_at", at("10:01:00"));
        // Row names come from the format, e.g. "DELETE, then an edit made after it".
        for (const char* by : {"edit", "DELETE"}) {
            QTest::addRow("%s, then an edit without a time", by) << by << noTime << 1;
            QTest::addRow("%s, then an edit made before it", by) << by << before << 1;
            QTest::addRow("%s, then an edit made after it", by) << by << after << 0;
        }
    }
    void aRetiredRecordStaysRetired()
    {
        QFETCH(QString, retiredBy);
        QFETCH(QJsonObject, edit);
        TestEnv env;
        TestServer server(seed());
        // The owner signs in because Admin and Sales may not delete customers.
        QVERIFY(signInOnServer("owner", "owner-pass"));
        push({record("customers", "INSERT",
                     {{"id", "c-1"}, {"business_id", "biz-1"}, {"name", "Ama"}, {"updated_at", at("09:00:00")}})});
        const QJsonObject retire = retiredBy == "edit"
            ? record("customers", "UPDATE", {{"id", "c-1"}, {"is_deleted", 1}, {"updated_at", at("10:00:00")}})
            : record("customers", "DELETE", {{"id", "c-1"}, {"updated_at", at("10:00:00")}});
        // Both the retirement and the edit are acknowledged; only is_deleted shows whether the
        // edit took effect.
        QVERIFY(errorIds(push({retire})).isEmpty());
        QVERIFY(errorIds(push({record("customers", "UPDATE", edit)})).isEmpty());
        QTEST(pulledOne("customers", "c-1").value("is_deleted").toInt(), "deleted");
    }

    // A sale line or a stock adjustment on a batch its purchase's edit or
    // void retired is refused with its reason (it would count nowhere); a
    // resend of what was stored before is still acknowledged.
    void aRetiredBatchTakesNoNewMoves()
    {
        TestEnv env;
        TestServer server(seed());
        QVERIFY(signInOnServer("ama", "ama-pass"));
        const QJsonObject writeOff = adjustment("adj-1", "write_off", 1, at("10:00:00"));
        // Setup stock: 10 less 3 sold less 1 written off gives 6.
        QVERIFY(
            errorIds(push({record("product_units", "INSERT", unit("u-1")),
                           record("batches", "INSERT", batch("b-1", 10, 10)), record("sales", "INSERT", sale("s-1")),
                           record("sale_items", "INSERT", line("li-1", "s-1", "b-1", 3)), writeOff}))
                .isEmpty());
        QCOMPARE(stockOf("b-1"), 6.0);
        // The batch is retired by an edit dated 11:00.
        QVERIFY(errorIds(push({record("batches", "UPDATE",
                                      {{"id", "b-1"}, {"is_deleted", 1}, {"updated_at", at("11:00:00")}})}))
                    .isEmpty());

        // The new line li-2 and the new write-off adj-2 are refused. The resends of li-1 and
        // adj-1, stored before the retirement, are acknowledged.
        const QJsonObject data = push({record("sale_items", "INSERT", line("li-2", "s-1", "b-1", 2)),
                                       adjustment("adj-2", "write_off", 1, at("11:30:00")),
                                       record("sale_items", "INSERT", line("li-1", "s-1", "b-1", 3)), writeOff});
        // The write-off is refused under b-1 because it travels as an UPDATE of that batch. B1 in
        // the reasons is the batch_number.
        QCOMPARE(errorIds(data), QStringList({"li-2", "b-1"}));
        const QJsonArray errors = data.value("errors").toArray();
        QCOMPARE(errors.at(0).toObject().value("error").toString(),
                 "The line's batch B1 was deleted (its purchase was edited or voided)");
        QCOMPARE(errors.at(1).toObject().value("error").toString(),
                 "The batch B1 was deleted (its purchase was edited or voided)");
        QVERIFY(pulledOne("sale_items", "li-2").isEmpty());
    }

    // Costs go only to the roles that see them; a line that a role without
    // costs sends costs what its batch cost.
    void costsOnlyForRolesThatSeeThem()
    {
        // Tokens come from the server directly, so each push names its role: owner, Sales sam, and
        // later Admin ama.
        TestEnv env;
        TestServer server(seed());
        const QString owner = tokenOf(server, "owner");
        const QString sam = tokenOf(server, "sam");
        QCOMPARE(firstRefusal(pushAs(server, owner,
                                     {record("product_units", "INSERT", unit("u-1")),
                                      record("batches", "INSERT", batch("b-1", 10, 10))})),
                 QString());
        QJsonObject samsSale = sale("s-9");
        samsSale.insert("user_id", "usr-sam");
        QJsonObject samsLine = line("li-9", "s-9", "b-1", 3);
        // The Sales user sends the line with a cost of 0.
        samsLine.insert("cost_price_at_sale", 0.0);
        QCOMPARE(firstRefusal(pushAs(server, sam,
                                     {record("sales", "INSERT", samsSale), record("sale_items", "INSERT", samsLine)})),
                 QString());

        // Sales sees the stock (10 less 3) but neither cost column of the batch nor the line's
        // cost.
        const QJsonObject seenBySales = pullAs(server, sam, "batches", "biz-1").at(0).toObject();
        QCOMPARE(seenBySales.value("current_qty_base_unit").toDouble(), 7.0);
        QVERIFY(!seenBySales.contains("cost_per_base_unit"));
        QVERIFY(!seenBySales.contains("total_batch_cost"));
        QVERIFY(!pullAs(server, sam, "sale_items", "biz-1").at(0).toObject().contains("cost_price_at_sale"));
        QCOMPARE(pullAs(server, owner, "batches", "biz-1").at(0).toObject().value("cost_per_base_unit").toDouble(),
                 2.0);
        // An Admin's pull shows the line at 2.0, the batch's cost, not the 0 that sam sent.
        QCOMPARE(pullAs(server, tokenOf(server, "ama"), "sale_items", "biz-1")
                     .at(0)
                     .toObject()
                     .value("cost_price_at_sale")
                     .toDouble(),
                 2.0);
    }

    void staffUsersOnlyFromTheOwner()
    {
        TestEnv env;
        TestServer server(seed());
        const QJsonObject user{{"id", "usr-new"},
                               {"account_id", "acc-1"},
                               {"business_id", "biz-1"},
                               {"username", "esi"},
                               {"role", "Sales"}};
        QVERIFY(signInOnServer("ama", "ama-pass"));
        // An Admin cannot create a user.
        QCOMPARE(errorIds(push({record("users", "INSERT", user)})), QStringList({"usr-new"}));

        QVERIFY(signInOnServer("owner", "owner-pass"));
        // As owner, the new Sales user and kofi's promotion to Admin are accepted. A user of role
        // Account and the owner's own change to Sales are refused, which gives 2 processed.
        const QJsonObject data =
            push({record("users", "INSERT", user),
                  record("users", "INSERT", {{"id", "usr-2"}, {"username", "x"}, {"role", "Account"}}),
                  record("users", "UPDATE", {{"id", "usr-owner"}, {"role", "Sales"}}),
                  record("users", "UPDATE", {{"id", "usr-kofi"}, {"role", "Admin"}})});
        QCOMPARE(errorIds(data), QStringList({"usr-2", "usr-owner"}));
        QCOMPARE(data.value("processed").toInt(), 2);
    }

    // What each role may change, and the values the application refuses, on
    // a business of one batch of 10, a sale of 9 to a customer with 3 units
    // of it, and a payment of 5 on the customer's account (4 still owed).
    void rolesAndValues_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QJsonObject>("change");
        QTest::addColumn<QString>("refusal");
        // Dated the day after the setup's 14:07 stamps, so these edits are newer than what is
        // stored.
        const QString later = "2024-03-06T09:00:00.000";
        // The stored sale's own INSERT resent with a new customer and total, so it changes the
        // sale.
        QJsonObject editedSale = sale("s-1");
        editedSale.insert("customer_id", "c-1");
        editedSale.insert("total_amount", 1.0);
        editedSale.insert("updated_at", later);
        // Each row names the user whose token pushes the change, the change, and the reason
        // expected, empty when accepted.
        auto row = [](const char* name, const QString& user, const QJsonObject& change, const QString& refusal) {
            QTest::newRow(name) << user << change << refusal;
        };
        // Sales records sales, customers and payments; it never changes a
        // sale or a payment, and removes nothing.
        row("Sales: a sale's total", "sam",
            record("sales", "UPDATE", {{"id", "s-1"}, {"total_amount", 1.0}, {"updated_at", later}}),
            "The Sales role cannot change sales");
        row("Sales: a sale changed by a resent INSERT", "sam", record("sales", "INSERT", editedSale),
            "The Sales role cannot change sales");
        row("Sales: a sale's void", "sam", record("sales", "DELETE", {{"id", "s-1"}}),
            "The Sales role cannot delete sales");
        row("Sales: a sold quantity", "sam",
            record("sale_items", "UPDATE", {{"id", "li-1"}, {"qty_sold", 0.5}, {"qty_sold_base_unit", 0.5}}),
            "The Sales role cannot change sale_items");
        row("Sales: a payment's edit", "sam", record("customer_payments", "UPDATE", {{"id", "cp-1"}, {"amount", 1.0}}),
            "The Sales role cannot change customer_payments");
        row("Sales: a payment's deletion", "sam",
            record("customer_payments", "UPDATE", {{"id", "cp-1"}, {"is_deleted", 1}}),
            "The Sales role cannot change customer_payments");
        row("Sales: a reset's customer", "sam", record("customers", "DELETE", {{"id", "c-1"}}),
            "The Sales role cannot delete customers");
        row("Sales: a reset's payment", "sam", record("customer_payments", "DELETE", {{"id", "cp-1"}}),
            "The Sales role cannot delete customer_payments");
        row("Sales: a reset's line", "sam", record("sale_items", "DELETE", {{"id", "li-1"}}),
            "The Sales role cannot delete sale_items");
        row("Sales: a new sale", "sam", record("sales", "INSERT", sale("s-2")), "");
        row("Sales: a customer's edit", "sam", record("customers", "UPDATE", {{"id", "c-1"}, {"name", "Ama O."}}), "");
        // Every form of a change is judged by what it does: an "INSERT" of a
        // stored record is an edit, an edit that marks it deleted a deletion.
        const QJsonObject count{{"id", "b-1"},
                                {"stock_adjustment_id", "adj-1"},
                                {"adjustment_type", "count"},
                                {"adjustment_qty_base_unit", 1000.0},
                                {"adjusted_at", later}};
        QJsonObject writeOff = count;
        writeOff.insert("adjustment_type", "write_off");
        writeOff.insert("adjustment_qty_base_unit", 2.0);
        row("Sales: a count sent as an INSERT of a stored batch", "sam", record("batches", "INSERT", count),
            "The Sales role cannot change batches");
        row("Sales: a write-off sent as an INSERT", "sam", record("batches", "INSERT", writeOff),
            "The Sales role cannot change batches");
        row("Sales: a write-off", "sam", record("batches", "UPDATE", writeOff), "The Sales role cannot change batches");
        row("Sales: a customer retired by an edit", "sam",
            record("customers", "UPDATE", {{"id", "c-1"}, {"is_deleted", 1}, {"updated_at", later}}),
            "The Sales role cannot delete customers");
        row("Sales: a customer retired by a resent INSERT", "sam",
            record(
                "customers", "INSERT",
                {{"id", "c-1"}, {"business_id", "biz-1"}, {"name", "Ama"}, {"is_deleted", 1}, {"updated_at", later}}),
            "The Sales role cannot delete customers");
        // s-1 belongs to usr-ama, not to sam.
        row("Sales: a line added to another user's sale", "sam",
            record("sale_items", "INSERT", line("li-2", "s-1", "b-1", 1)),
            "The Sales role cannot change sales of another user");
        // Admin may change batches, so a count sent as an INSERT is accepted as an edit.
        row("Admin: a count sent as an INSERT", "ama", record("batches", "INSERT", count), "");
        row("Admin: a supplier deleted by an edit", "ama",
            record("suppliers", "UPDATE", {{"id", "sup-1"}, {"is_deleted", 1}, {"updated_at", later}}), "");
        row("Admin: a line added to another user's sale", "ama",
            record("sale_items", "INSERT", line("li-2", "s-1", "b-1", 1)), "");
        // Admin changes everything of its business; of removals only voids.
        row("Admin: a sale's void", "ama", record("sales", "DELETE", {{"id", "s-1"}}), "");
        row("Admin: a payment's edit", "ama", record("customer_payments", "UPDATE", {{"id", "cp-1"}, {"amount", 3.0}}),
            "");
        row("Admin: a reset's customer", "ama", record("customers", "DELETE", {{"id", "c-1"}}),
            "The Admin role cannot delete customers");
        row("Admin: a reset's batch", "ama", record("batches", "DELETE", {{"id", "b-1"}}),
            "The Admin role cannot delete batches");
        row("Admin: a reset's line", "ama", record("sale_items", "DELETE", {{"id", "li-1"}}),
            "The Admin role cannot delete sale_items");
        row("Account: a reset's customer", "owner", record("customers", "DELETE", {{"id", "c-1"}}), "");

        // Values the application refuses.
        row("batch stock below 0", "ama",
            record("batches", "UPDATE", {{"id", "b-1"}, {"current_qty_base_unit", -50.0}}),
            "current_qty_base_unit cannot be negative");
        row("a new batch of -50", "ama", record("batches", "INSERT", batch("b-2", -50, -50)),
            "initial_qty_base_unit cannot be negative");
        // A negative quantity is refused before it could add units back to the batch.
        row("a line of -100 units", "ama", record("sale_items", "INSERT", line("li-2", "s-1", "b-1", -100)),
            "qty_sold cannot be negative");
        QJsonObject payment{{"id", "cp-2"},     {"business_id", "biz-1"},   {"customer_id", "c-1"},
                            {"amount", -500.0}, {"payment_method", "Cash"}, {"updated_at", later},
                            {"is_deleted", 0}};
        row("a payment of -500", "ama", record("customer_payments", "INSERT", payment), "amount cannot be negative");
        // The same new payment with its amount raised to 1e15.
        payment.insert("amount", 1e15);
        row("a payment of 1e15", "ama", record("customer_payments", "INSERT", payment), "amount is too large");
        // The balance is the sale's 9 less the payment's 5, so 4 is owed. Editing cp-1 frees its
        // own 5, so it may rise to at most 4 plus 5, which is 9; 10 is refused.
        row("a payment raised beyond the balance", "ama",
            record("customer_payments", "UPDATE", {{"id", "cp-1"}, {"amount", 10.0}, {"updated_at", later}}),
            "A payment of 10.00 is more than the balance of 4.00 allows");
        row("a payment raised to the balance", "ama",
            record("customer_payments", "UPDATE", {{"id", "cp-1"}, {"amount", 9.0}, {"updated_at", later}}), "");
        // The customer's and the supplier's payment forms take more than is
        // owed (the rest is credit).
        payment.insert("amount", 80.0);
        // A new payment of 80 on a balance of 4 is accepted; the rest is credit.
        row("a new payment beyond the balance", "ama", record("customer_payments", "INSERT", payment), "");
        row("a supplier overpaid", "ama", record("suppliers", "UPDATE", {{"id", "sup-1"}, {"balance_owed", -20.0}}),
            "");
    }
    void rolesAndValues()
    {
        QFETCH(QString, user);
        QFETCH(QJsonObject, change);
        QFETCH(QString, refusal);
        TestEnv env;
        TestServer server(seed());
        // The owner's token sets up the business and reads afterwards, so the pulls see every
        // table.
        const QString owner = tokenOf(server, "owner");
        QJsonObject soldSale = sale("s-1");
        soldSale.insert("customer_id", "c-1");
        soldSale.insert("updated_at", "2024-03-05T14:07:00.000");
        const QJsonObject paid{{"id", "cp-1"},   {"business_id", "biz-1"},   {"customer_id", "c-1"},
                               {"amount", 5.0},  {"payment_method", "Cash"}, {"updated_at", "2024-03-05T14:07:00.000"},
                               {"is_deleted", 0}};
        // Setup as the owner: product, unit, batch of 10, customer, supplier, sale s-1 with a line
        // of 3, and a payment of 5. The stock is then 7.
        QCOMPARE(
            firstRefusal(pushAs(
                server, owner,
                {record("products", "INSERT",
                        {{"id", "p-1"}, {"business_id", "biz-1"}, {"name", "Rice"}, {"base_unit_name", "bag"}}),
                 record("product_units", "INSERT", unit("u-1")), record("batches", "INSERT", batch("b-1", 10, 10)),
                 record("customers", "INSERT", {{"id", "c-1"}, {"business_id", "biz-1"}, {"name", "Ama"}}),
                 record("suppliers", "INSERT", {{"id", "sup-1"}, {"business_id", "biz-1"}, {"name", "Mills"}}),
                 record("sales", "INSERT", soldSale), record("sale_items", "INSERT", line("li-1", "s-1", "b-1", 3)),
                 record("customer_payments", "INSERT", paid)})),
            QString());
        const QString table = change.value("table").toString();
        // Looks up the changed record in the owner's pull by the entry's record_id; an empty
        // object when it is not stored.
        auto stored = [&] {
            for (const QJsonValue& value : pullAs(server, owner, table, "biz-1")) {
                if (value.toObject().value("id") == change.value("record_id"))
                    return value.toObject();
            }
            return QJsonObject();
        };
        const QJsonObject before = stored();

        // Every row answers 200; a role or value refusal is per record.
        const Answer answer = pushAs(server, tokenOf(server, user), {change});
        QCOMPARE(answer.status, 200);
        QCOMPARE(firstRefusal(answer), refusal);
        if (!refusal.isEmpty()) {
            // Refused: the record and the stock are as they were.
            QCOMPARE(stored(), before);
            // A refused change leaves the batch at 7, so neither the count of 1000 nor the
            // write-off of 2 acted.
            QCOMPARE(
                pullAs(server, owner, "batches", "biz-1").at(0).toObject().value("current_qty_base_unit").toDouble(),
                7.0);
        }
    }

    // Staff read their own business only, and only the tables their role
    // reads; the owner any business of the account.
    void pullScope_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("business");
        QTest::addColumn<int>("status");
        // kofi is a Sales user of biz-2. Sales may read batches and sale lines but no purchase or
        // supplier table.
        QTest::newRow("Sales: another business's customers") << "kofi"
                                                             << "customers"
                                                             << "biz-1" << 403;
        QTest::newRow("Sales: its purchases") << "kofi"
                                              << "purchases"
                                              << "biz-2" << 403;
        QTest::newRow("Sales: its suppliers") << "kofi"
                                              << "suppliers"
                                              << "biz-2" << 403;
        QTest::newRow("Sales: its supplier payments") << "kofi"
                                                      << "supplier_payments"
                                                      << "biz-2" << 403;
        QTest::newRow("Sales: its purchase lines") << "kofi"
                                                   << "purchase_items"
                                                   << "biz-2" << 403;
        QTest::newRow("Sales: its batches") << "kofi"
                                            << "batches"
                                            << "biz-2" << 200;
        QTest::newRow("Sales: its sale lines") << "kofi"
                                               << "sale_items"
                                               << "biz-2" << 200;
        QTest::newRow("Admin: another business's sales") << "ama"
                                                         << "sales"
                                                         << "biz-2" << 403;
        QTest::newRow("Admin: its purchases") << "ama"
                                              << "purchases"
                                              << "biz-1" << 200;
        // The owner reads a table that Sales may not read, in a business other than biz-1.
        QTest::newRow("the owner: any business") << "owner"
                                                 << "supplier_payments"
                                                 << "biz-2" << 200;
    }
    void pullScope()
    {
        QFETCH(QString, user);
        QFETCH(QString, table);
        QFETCH(QString, business);
        TestEnv env;
        TestServer server(seed());
        // No records are set up; only the status is checked.
        const Answer answer =
            call(server, "GET", QStringLiteral("/sync/pull/%1?business_id=%2&since=").arg(table, business), {},
                 tokenOf(server, user));
        QTEST(answer.status, "status");
    }

    // Guesses at one name sent side by side: five are checked, the rest held.
    void parallelGuessesAreHeldAfterFive()
    {
        TestEnv env;
        TestServer server(seed());
        QNetworkAccessManager manager;
        QList<QNetworkReply*> replies;
        // All 30 requests are queued before any reply is awaited, so they reach the server close
        // together.
        for (int i = 0; i < 30; ++i) {
            QNetworkRequest request(QUrl(server.baseUrl().toString() + "/auth/login.php"));
            request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
            replies.append(manager.post(
                request,
                QJsonDocument(QJsonObject{{"username", "kofi"}, {"password", QString("guess-%1").arg(i)}}).toJson()));
        }
        QMap<int, int> statuses;
        for (QNetworkReply* reply : replies) {
            // Replies that are already finished skip the wait; each other reply is given up to 60
            // s.
            if (!reply->isFinished()) {
                QEventLoop loop;
                QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
                QTimer::singleShot(60000, &loop, &QEventLoop::quit);
                loop.exec();
            }
            // A reply that never finished counts under status 0, which throws off both totals.
            ++statuses[reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt()];
            reply->deleteLater();
        }
        // Exactly 5 guesses are checked (401) and the other 25 are held (429).
        QCOMPARE(statuses.value(401), 5);
        QCOMPARE(statuses.value(429), 25);
    }

    // A deleted user's name can be given to a new user, whatever its case.
    void deletedUsersNameIsFreeAgain()
    {
        TestEnv env;
        TestServer server(seed());
        const QString owner = tokenOf(server, "owner");
        // "Kofi" differs from the existing username kofi only in case.
        const QJsonObject again{{"id", "usr-kofi-2"},     {"account_id", "acc-1"},
                                {"business_id", "biz-2"}, {"username", "Kofi"},
                                {"role", "Sales"},        {"password_hash", clientRecord("second-pass")}};
        // The first push is refused on the name alone while usr-kofi is live.
        QCOMPARE(firstRefusal(pushAs(server, owner, {record("users", "INSERT", again)})), "Username already taken");
        // Within one push, the DELETE before the INSERT frees the name for it.
        QCOMPARE(
            firstRefusal(pushAs(server, owner,
                                {record("users", "DELETE", {{"id", "usr-kofi"}}), record("users", "INSERT", again)})),
            QString());
        // The deleted user's password no longer signs in; the new one does, and it returns the new
        // user's id.
        QCOMPARE(signIn(server, "kofi", "kofi-pass").status, 401);
        const Answer signedIn = signIn(server, "kofi", "second-pass");
        QCOMPARE(signedIn.status, 200);
        QCOMPARE(signedIn.body.value("data").toObject().value("user").toObject().value("id").toString(), "usr-kofi-2");
    }
};

// A QCoreApplication without a GUI is enough, and it supplies the event loops that the network
// waits run.
QTEST_GUILESS_MAIN(TestTestserverSync)
#include "tst_testserver_sync.moc"
