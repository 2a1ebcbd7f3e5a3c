/*
 * Tests ApiClient, a singleton that sends requests through QCoro tasks, against a local TestServer
 * that records each request it receives and can inject faults per path. The helpers sign in for a
 * token, run a request that must fail and return its ApiError, and find a local port with no
 * listener. The cases cover which base URLs are accepted, the headers and stored token sent with
 * requests, query encoding, and how status codes, bad JSON, no connection and a timeout map to
 * error kinds. They also cover parsing of the server's Date header, large bodies, and that
 * redirects are not followed.
 */
#include "core/network/api_client.h"
#include "core/security/secure_storage.h"
#include "support/sync_server_fixture.h"
#include "support/task_wait.h"
#include "support/test_env.h"
#include "support/test_server.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTest>

using namespace twl;

namespace {

QString signInToken(const QString& username, const QString& password)
{
    // The token sits at data.token in the JSON reply; a reply without it gives an empty string.
    const ApiResponse reply = waitTask(
        ApiClient::instance().post("/auth/login.php", QJsonObject{{"username", username}, {"password", password}}));
    return reply.body.toObject().value("data").toObject().value("token").toString();
}

// Runs a request that must fail and returns its error.
ApiError failure(QCoro::Task<ApiResponse> request)
{
    try {
        waitTask(std::move(request));
    } catch (const ApiError& error) {
        return error;
    }
    // qFatal never returns, so a request that unexpectedly succeeds stops the whole run and this
    // function needs no return value.
    qFatal("the request did not fail");
}

int freePort()
{
    // Listening on port 0 lets the system choose a free port. Once `probe` closes, nothing listens
    // there, unless another process takes the port in the meantime.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort(); // closed again when probe goes
}

} // namespace

// Registers ApiError::Kind with Qt's meta-type system.
Q_DECLARE_METATYPE(ApiError::Kind)

class TestApiClient : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void baseUrlMustBeHttpsOrLoopback_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("https") << "https://books.example.com/api" << true;
        QTest::newRow("loopback address") << "http://127.0.0.1:8765/api" << true;
        QTest::newRow("localhost") << "http://localhost/api" << true;
        QTest::newRow("plain http elsewhere") << "http://books.example.com/api" << false;
        QTest::newRow("lookalike host") << "http://127.0.0.1.example.com/api" << false;
        QTest::newRow("other scheme") << "ftp://books.example.com/api" << false;
    }
    void baseUrlMustBeHttpsOrLoopback()
    {
        QFETCH(QString, url);
        QFETCH(bool, allowed);
        QCOMPARE(ApiClient::isAllowedBaseUrl(QUrl(url)), allowed);
        if (!allowed) {
            // A disallowed URL is refused by configure with std::invalid_argument, as well as
            // failing the check.
            QVERIFY_THROWS_EXCEPTION(std::invalid_argument, ApiClient::instance().configure({QUrl(url)}));
        }
        // The built-in default base URL must itself pass the check.
        QVERIFY(ApiClient::isAllowedBaseUrl(ApiClient::defaultOptions().baseUrl));
    }

    // The stored token goes with every request, with the JSON headers and the
    // user agent; setToken before the set-up changes nothing.
    void requestsCarryHeadersAndTheStoredToken()
    {
        TestEnv env;
        TestServer server;
        QVERIFY(server.isRunning());
        ApiClient& client = ApiClient::instance();
        // The client is not yet initialised here, so this token is dropped; the test then shows it
        // never reaches the server.
        client.setToken("not-a-token"); // before init: ignored
        QVERIFY(!client.isInitialised());
        const QString token = signInToken("ama", "ama-pass");
        QVERIFY(!token.isEmpty());
        waitTask(SecureStorage::instance().saveSessionToken(token));

        const ApiResponse reply = waitTask(client.post("/auth/logout.php"));
        QCOMPARE(reply.statusCode, 200);
        QCOMPARE(reply.body.toObject().value("success").toBool(), true);

        const QJsonArray seen = server.requests();
        // Two requests are expected: the sign-in, sent with no token, and the logout, sent with
        // the token read from secure storage.
        QCOMPARE(seen.size(), 2);
        QCOMPARE(seen[0].toObject().value("authorization").toString(), QString("none"));
        const QJsonObject logout = seen[1].toObject();
        QCOMPARE(logout.value("path").toString(), QString("/api/auth/logout.php"));
        QCOMPARE(logout.value("authorization").toString(), QString("valid"));
        QCOMPARE(logout.value("user_agent").toString(), QString("TWL-Mobile/1.0"));
        QCOMPARE(logout.value("accept").toString(), QString("application/json"));
        QCOMPARE(logout.value("content_type").toString(), QString("application/json"));
    }

    void afterSignOutRequestsCarryNoToken()
    {
        TestEnv env;
        TestServer server;
        ApiClient& client = ApiClient::instance();
        const QString token = signInToken("ama", "ama-pass");
        waitTask(SecureStorage::instance().saveSessionToken(token));
        // The token is stored and set, then deleted and cleared, so a stale copy in either place
        // would show up as a token on the next request.
        client.setToken(token);
        waitTask(SecureStorage::instance().deleteSessionToken());
        client.clearToken();
        server.clearControl();

        const ApiError error = failure(client.post("/auth/logout.php"));
        // The 401 and the recorded "none" show the logout went out with no token at all.
        QCOMPARE(error.response()->statusCode, 401);
        QCOMPARE(server.requests()[0].toObject().value("authorization").toString(), QString("none"));
    }

    void queryParametersAreEncoded()
    {
        TestEnv env;
        TestServer server;
        failure(ApiClient::instance().get("/sync/pull/sales",
                                          {{"business_id", "b 1&x"}, {"since", "2024-03-05T14:07:00+01:00"}}));
        // Each special character is percent-encoded (space %20, & %26, : %3A, + %2B), so "&" does
        // not split a parameter and "+" is not read as a space.
        QCOMPARE(server.requests()[0].toObject().value("target").toString(),
                 QString("/api/sync/pull/sales?business_id=b%201%26x&since=2024-03-05T14%3A07%3A00%2B01%3A00"));
    }

    void answersOutside2xxAreBadResponses_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("fails");
        QTest::newRow("401") << 401 << true;
        QTest::newRow("403") << 403 << true;
        QTest::newRow("500") << 500 << true;
        // Without a location header the 302 is not followed and is treated as a failure like any
        // other answer outside 2xx.
        QTest::newRow("302 without location") << 302 << true;
        // Other 2xx codes succeed and keep their exact status in the response.
        QTest::newRow("201") << 201 << false;
        QTest::newRow("202") << 202 << false;
    }
    void answersOutside2xxAreBadResponses()
    {
        QFETCH(int, status);
        QFETCH(bool, fails);
        TestEnv env;
        TestServer server;
        server.fault("/auth/login.php", {{"status", status}});
        auto request = ApiClient::instance().post("/auth/login.php", QJsonObject{{"username", "x"}});
        if (!fails) {
            QCOMPARE(waitTask(std::move(request)).statusCode, status);
            return;
        }
        // The request was created before the branch and is moved into exactly one of the two
        // waits.
        const ApiError error = failure(std::move(request));
        QCOMPARE(error.kind(), ApiError::Kind::BadResponse);
        QVERIFY(error.response());
        QCOMPARE(error.response()->statusCode, status);
        QCOMPARE(error.response()->body.toObject().value("error").toString(), QString("Injected failure"));
        // The status number shows in both the description and what().
        QVERIFY(error.description().contains(QString::number(status)));
        QVERIFY(QString::fromUtf8(error.what()).contains(QString::number(status)));
    }

    void httpDates_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QDateTime>("moment");
        const QDateTime moment(QDate(2026, 12, 15), QTime(22, 18, 56), Qt::UTC);
        QTest::newRow("preferred") << QByteArray("Tue, 15 Dec 2026 22:18:56 GMT") << moment;
        // The RFC 850 form has a two-digit year, and "26" must be read as 2026.
        QTest::newRow("RFC 850") << QByteArray("Tuesday, 15-Dec-26 22:18:56 GMT") << moment;
        QTest::newRow("asctime") << QByteArray("Tue Dec 15 22:18:56 2026") << moment;
        // Without a zone, or with text that is no date at all, parsing gives nullopt, which
        // value_or turns into the invalid QDateTime held in the column.
        QTest::newRow("no zone") << QByteArray("Tue, 15 Dec 2026 22:18:56") << QDateTime();
        QTest::newRow("garbage") << QByteArray("yesterday") << QDateTime();
        QTest::newRow("empty") << QByteArray() << QDateTime();
    }
    void httpDates()
    {
        QFETCH(QByteArray, text);
        QFETCH(QDateTime, moment);
        QCOMPARE(parseHttpDate(text).value_or(QDateTime()), moment);
    }

    void answersCarryTheServerClock()
    {
        TestEnv env;
        TestServer server;
        // The Date header has whole-second precision, so the window opens one second early and
        // closes one second late.
        const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
        server.fault("/auth/login.php", {{"status", 202}});
        const ApiResponse answer =
            waitTask(ApiClient::instance().post("/auth/login.php", QJsonObject{{"username", "x"}}));
        QVERIFY(answer.serverDate);
        QVERIFY(*answer.serverDate >= before && *answer.serverDate <= QDateTime::currentDateTimeUtc().addSecs(1));
    }

    // A body many times the reply's read buffer arrives whole and in order,
    // through getRaw and decoded through get.
    void largeBodiesArriveWhole()
    {
        TestEnv env;
        TestServer server;
        QJsonArray records;
        // Each record is "record " plus the number padded to six digits plus ";", repeated four
        // times. For example 42 gives "record 000042;" four times, 56 characters, so 40000 records
        // come to more than two million characters.
        for (int i = 0; i < 40000; ++i)
            records.append(QStringLiteral("record %1;").arg(i, 6, 10, QChar(u'0')).repeated(4));
        const QJsonObject body{{"data", QJsonObject{{"records", records}}}};
        const QString path = "/sync/pull/customers";
        waitTask(SecureStorage::instance().saveSessionToken(signInToken("ama", "ama-pass")));

        // A reply is queued again before the second request, so the decoded path gets the same
        // large body.
        answerNext(server, path, 200, body);
        const ApiRawResponse raw = waitTask(ApiClient::instance().getRaw(path));
        QCOMPARE(raw.statusCode, 200);
        // The raw body arrives as a series of chunks that joinedBody puts back together before
        // decoding.
        QCOMPARE(QJsonDocument::fromJson(joinedBody(raw.body)).object(), body);

        answerNext(server, path, 200, body);
        QCOMPARE(waitTask(ApiClient::instance().get(path)).body.toObject(), body);
    }

    void malformedBodyIsAFailure()
    {
        TestEnv env;
        TestServer server;
        server.fault("/auth/login.php", {{"malformed", true}});
        const ApiError error = failure(ApiClient::instance().post("/auth/login.php", QJsonObject{}));
        // An answer of 200 with a body that is not JSON is an Other error that still carries the
        // response.
        QCOMPARE(error.kind(), ApiError::Kind::Other);
        QCOMPARE(error.response()->statusCode, 200);
        QVERIFY(error.description().contains("not valid JSON"));
    }

    void unreachableServerIsAConnectionError()
    {
        TestEnv env;
        // The port found free has no listener, so the connection fails; the default options are
        // restored before the checks so that a failing check cannot leave this URL configured.
        ApiClient::instance().configure({QUrl(QString("http://127.0.0.1:%1/api").arg(freePort()))});
        const ApiError error = failure(ApiClient::instance().post("/auth/login.php", QJsonObject{}));
        ApiClient::instance().configure(ApiClient::defaultOptions());
        QCOMPARE(error.kind(), ApiError::Kind::ConnectionError);
        QVERIFY(!error.response());
        QVERIFY2(error.description().contains("SocketException"), qPrintable(error.description()));
    }

    void slowReplyTimesOut()
    {
        TestEnv env;
        TestServer server(TestServer::defaultSeed(), 200);
        // The 1500 ms delay is far longer than the 0.2 seconds the error is expected to report.
        server.fault("/auth/login.php", {{"delay_ms", 1500}});
        const ApiError error = failure(ApiClient::instance().post("/auth/login.php", QJsonObject{}));
        QCOMPARE(error.kind(), ApiError::Kind::ReceiveTimeout);
        QVERIFY(!error.response());
        QVERIFY(error.description().contains("0.2 seconds"));
    }

    // A redirect to another host is never followed: the token must not travel.
    void redirectsAreNotFollowed()
    {
        TestEnv env;
        TestServer server;
        QTcpServer elsewhere;
        QVERIFY(elsewhere.listen(QHostAddress::LocalHost));
        // The redirect target is a second local listener on another port, which records any
        // connection made to it.
        const QString target = QString("http://localhost:%1/steal").arg(elsewhere.serverPort());
        const QString token = signInToken("ama", "ama-pass");
        waitTask(SecureStorage::instance().saveSessionToken(token));
        server.fault("/auth/logout.php", {{"redirect", target}});

        const ApiError error = failure(ApiClient::instance().post("/auth/logout.php"));
        QCOMPARE(error.kind(), ApiError::Kind::BadResponse);
        QCOMPARE(error.response()->statusCode, 302);
        // The pause gives a followed redirect time to connect; no pending connection shows that
        // none was attempted.
        QTest::qWait(100);
        QVERIFY(!elsewhere.hasPendingConnections());
    }
};

QTEST_GUILESS_MAIN(TestApiClient)
#include "tst_api_client.moc"
