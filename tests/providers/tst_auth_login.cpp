/*
 * Exercises sign-in and sign-out through the shared auth holder, against a local test server and a
 * TestEnv that stands in for the preferences and the credential store. Most tests wait for the
 * holder's restore, drive login or logout with waitTask, and then check the AuthState, the
 * preferences, the secure store's token and the authorization value the server recorded. The
 * data-driven cases check how parseError and AccountSetupNotifier::errorMessage turn thrown
 * failures, including refused certificates, into user-facing text. Tests that point ApiClient at a
 * closed port put the default options back so that later tests reach the server again.
 */
#include "providers/account_setup_provider.h"
#include "core/network/api_client.h"
#include "core/platform/credential_store.h"
#include "core/platform/preferences.h"
#include "core/security/secure_storage.h"
#include "providers/auth_provider.h"
#include "support/task_wait.h"
#include "support/test_env.h"
#include "support/test_server.h"

#include <QSslError>
#include <QTcpServer>
#include <QTest>

#include <stdexcept>

using namespace twl;

namespace {

// Waits up to five seconds for the holder to finish restoring any saved session, so that a login
// cannot overlap the restore. On a time-out it only warns and still returns the holder, which
// leaves the caller's own checks to fail.
AuthNotifier& restoredAuth()
{
    AuthNotifier& auth = authProvider();
    if (!QTest::qWaitFor([&] { return auth.restoreFinished(); }, 5000))
        qWarning("the session restore did not finish");
    return auth;
}

// Returns the error text the holder kept after the login, or an empty string when there is none.
// Callers can then compare a single QString whether the login succeeded or failed.
QString errorAfterLogin(const QString& username, const QString& password)
{
    AuthNotifier& auth = restoredAuth();
    waitTask(auth.login(username, password));
    return auth.value().error.value_or(QString());
}

// Gets a free local port number and closes its listener when probe leaves scope. Connections to
// that port are then expected to be refused, which gives the unreachable-server cases a connection
// error.
int closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

} // namespace

// Registers std::exception_ptr as a metatype so that a QTest data column can carry thrown
// failures.
Q_DECLARE_METATYPE(std::exception_ptr)

class TestAuthLogin : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void parseErrorMessages_data()
    {
        QTest::addColumn<std::exception_ptr>("failure");
        QTest::addColumn<QString>("message");
        using K = ApiError::Kind;
        // A nonzero status attaches a response with that code and an empty body. The default of 0
        // attaches no response at all, as for a failure that never got a reply.
        auto api = [](K kind, const QString& text, int status = 0) {
            return std::make_exception_ptr(
                ApiError(kind, text, status ? std::optional<ApiResponse>(ApiResponse{status, {}}) : std::nullopt));
        };
        QTest::newRow("connection error") << api(K::ConnectionError, "Connection error: SocketException: refused")
                                          << "Network error: Cannot reach the server. Check your internet connection.";
        QTest::newRow("connection time-out")
            << api(K::ConnectionTimeout, "Connection timeout") << "Timeout: The server took too long to respond.";
        QTest::newRow("401 reply") << api(K::BadResponse, "Bad response", 401) << "Invalid username or password.";
        // A plain runtime_error whose text contains "HTTP 401" must give the same message as a
        // real 401 response.
        QTest::newRow("401 in the text") << std::make_exception_ptr(std::runtime_error("HTTP 401"))
                                         << "Invalid username or password.";
        QTest::newRow("socket failure of another kind")
            << api(K::Other, "SocketException: reset by peer") << "Network error: Connection failure.";
        // A receive time-out keeps its own text after "Error: ". It does not get the wording used
        // for a connection time-out.
        QTest::newRow("receive time-out")
            << api(K::ReceiveTimeout, "Receive timeout: no progress") << "Error: Receive timeout: no progress";
        QTest::newRow("500") << api(K::BadResponse, "Bad response: the server answered with status 500.", 500)
                             << "Error: Bad response: the server answered with status 500.";
        QTest::newRow("type failure") << std::make_exception_ptr(std::runtime_error("no text \"token\"."))
                                      << "Error: no text \"token\".";
        // The store's own text stays on the console.
        QTest::newRow("keyring unreachable") << std::make_exception_ptr(CredentialStoreError(
            "Secure store read failed: Failed to execute child process \"dbus-launch\" (No such file)"))
                                             << CredentialStoreError::userMessage();
    }
    void parseErrorMessages()
    {
        QFETCH(std::exception_ptr, failure);
        QFETCH(QString, message);
        // parseError is static and works only from the exception_ptr, so no holder or server is
        // needed here.
        QCOMPARE(AuthNotifier::parseError(failure), message);
    }

    // A refused certificate is named on sign-in and on setup for what it
    // is, the fault that the user can act on first, never as a lost
    // connection.
    void certificateFaultsAreNamed_data()
    {
        // The errors are carried as plain ints and turned into QSslError values only in the test
        // body.
        QTest::addColumn<QList<int>>("errors");
        QTest::addColumn<QString>("opening");
        QTest::newRow("expired") << QList<int>{QSslError::CertificateExpired}
                                 << "The server's certificate has expired";
        QTest::newRow("not valid yet") << QList<int>{QSslError::CertificateNotYetValid}
                                       << "The server's certificate is not valid yet";
        QTest::newRow("self-signed") << QList<int>{QSslError::SelfSignedCertificate}
                                     << "The server's certificate is not trusted by this computer";
        QTest::newRow("unknown issuer") << QList<int>{QSslError::UnableToGetLocalIssuerCertificate}
                                        << "The server's certificate is not trusted by this computer";
        // With several errors the expected opening follows a priority: the host-name mismatch is
        // named before self-signed, and in the next row expiry is named before an unverifiable
        // chain.
        QTest::newRow("another name, and self-signed")
            << QList<int>{QSslError::SelfSignedCertificate, QSslError::HostNameMismatch}
            << "The server's certificate is for another name than the server's address";
        QTest::newRow("expired, and untrusted")
            << QList<int>{QSslError::UnableToVerifyFirstCertificate, QSslError::CertificateExpired}
            << "The server's certificate has expired";
        // An error outside the named ones falls back to the generic "could not be accepted"
        // opening.
        QTest::newRow("other") << QList<int>{QSslError::CertificateBlacklisted}
                               << "The server's certificate could not be accepted";
    }
    void certificateFaultsAreNamed()
    {
        QFETCH(QList<int>, errors);
        QFETCH(QString, opening);
        QList<QSslError> sslErrors;
        for (int error : errors)
            sslErrors.append(QSslError(QSslError::SslError(error)));
        // certificateFaultOf reduces the list of errors to one fault. The resulting ApiError has
        // the kind ConnectionError, yet the message must begin with the certificate wording and
        // not the "Cannot reach the server" text of the plain connection-error row.
        const ApiError error = ApiError::certificate(certificateFaultOf(sslErrors), "handshake failed");
        QCOMPARE(error.kind(), ApiError::Kind::ConnectionError);
        const std::exception_ptr failure = std::make_exception_ptr(error);
        const QString signIn = AuthNotifier::parseError(failure);
        QVERIFY2(signIn.startsWith(opening), qPrintable(signIn));
        QVERIFY(signIn.contains("nothing was sent"));
        // The setup screen and sign-in must produce the very same text for the same failure.
        QCOMPARE(AccountSetupNotifier::errorMessage(failure), signIn);
    }

    void signInWritesTheSession_data()
    {
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("expected"); // id|account|business|name|role, "-" for none
        // Each username also sets the password, which the test body builds as username plus
        // "-pass".
        QTest::newRow("admin with a business") << "ama"
                                               << "usr-ama|acc-1|biz-1|Main Street Shop|Admin";
        QTest::newRow("account owner, no business") << "owner"
                                                    << "usr-owner|acc-1|-|-|Account";
    }
    void signInWritesTheSession()
    {
        QFETCH(QString, username);
        QFETCH(QString, expected);
        TestEnv env;
        TestServer server;
        // Left from an earlier install: must not come back with this session.
        env.preferences().setString("twl_business_id", "stale");
        AuthNotifier& auth = restoredAuth();
        waitTask(auth.login(username, username + "-pass"));

        QVERIFY(!auth.value().loading);
        // QVERIFY2 prints the error text, if any, when the check fails.
        QVERIFY2(!auth.value().error, qPrintable(auth.value().error.value_or("")));
        const UserSession s = *auth.value().session;
        auto orNone = [](const std::optional<QString>& v) { return v ? *v : QString("-"); };
        QCOMPARE(QStringList({s.id, s.accountId, orNone(s.businessId), orNone(s.businessName), s.role}).join('|'),
                 expected);
        QCOMPARE(s.username, username);
        // The token must come back from the secure store and equal the session token.
        QCOMPARE(waitTask(SecureStorage::instance().getSessionToken()), std::optional<QString>(s.token));
        QVERIFY(!env.preferences().values().contains("twl_auth_token")); // never in the preferences
        QCOMPARE(env.preferences().getString("twl_user_id"), std::optional<QString>(s.id));
        // The business id preference is compared with the session's optional. So "stale" must be
        // replaced by "biz-1" for the admin, and must be gone (nullopt) for the owner without a
        // business.
        QCOMPARE(env.preferences().getString("twl_business_id"), s.businessId);

        // A restart restores the same session, and its token still works.
        resetAuthProviders();
        AuthNotifier& again = restoredAuth();
        // resetAuthProviders drops the holder, so this is a fresh holder restored only from
        // storage. It must equal the signed-in session field by field.
        QCOMPARE(again.value().session, std::optional<UserSession>(s));
        // The server's record is cleared first so that the first recorded request below is
        // expected to be this logout.
        server.clearControl();
        QCOMPARE(waitTask(ApiClient::instance().post("/auth/logout.php")).statusCode, 200);
        // The server records each request's authorization as "valid", "invalid" or "none", which
        // is how these tests see what token was sent.
        QCOMPARE(server.requests()[0].toObject().value("authorization").toString(), QString("valid"));
    }

    void refusedSignIns_data()
    {
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("password");
        QTest::newRow("wrong password") << "ama"
                                        << "nope";
        QTest::newRow("unknown user") << "nobody"
                                      << "ama-pass";
        QTest::newRow("password in the wrong case") << "ama"
                                                    << "AMA-PASS";
    }
    void refusedSignIns()
    {
        QFETCH(QString, username);
        QFETCH(QString, password);
        TestEnv env;
        TestServer server;
        // Every row, including the password with a different case, must give the same message and
        // write nothing: no session, no preferences, no stored token.
        QCOMPARE(errorAfterLogin(username, password), QString("Invalid username or password."));
        QVERIFY(!authProvider().value().session);
        QVERIFY(!authProvider().value().loading);
        QVERIFY(env.preferences().values().isEmpty());
        QVERIFY(!waitTask(SecureStorage::instance().getSessionToken()));
    }

    void serverFaults_data()
    {
        QTest::addColumn<QJsonObject>("fault");
        QTest::addColumn<QString>("message");
        // The time-out is passed to TestServer. The slow-reply row uses 200 ms against a 1500 ms
        // delay, and its message therefore reads 0.2 seconds.
        QTest::addColumn<int>("timeoutMs");
        QTest::newRow("500") << QJsonObject{{"status", 500}}
                             << "Error: Bad response: the server answered with status 500." << 10000;
        QTest::newRow("malformed JSON") << QJsonObject{{"malformed", true}}
                                        << "Error: The server's reply (status 200) is not valid JSON." << 10000;
        // The reply nests the user under "data" and has no token, so the message names the missing
        // "token" text.
        QTest::newRow("reply without token") << QJsonObject{{"body", R"({"data":{"user":{"id":"u"}}})"}}
                                             << "Error: The sign-in reply has no text \"token\"." << 10000;
        // An id given as the number 5 instead of a string is reported as a missing "id" text.
        QTest::newRow("user id of the wrong type")
            << QJsonObject{{"body", R"({"token":"t","user":{"id":5,"account_id":"a","username":"x","role":"Sales"}})"}}
            << "Error: The sign-in reply has no text \"id\"." << 10000;
        QTest::newRow("slow reply") << QJsonObject{{"delay_ms", 1500}}
                                    << "Error: Receive timeout: no progress within 0.2 seconds." << 200;
    }
    void serverFaults()
    {
        QFETCH(QJsonObject, fault);
        QFETCH(QString, message);
        QFETCH(int, timeoutMs);
        TestEnv env;
        // Only the slow-reply row needs a short time-out; the others get room
        // for a loaded machine.
        TestServer server(TestServer::defaultSeed(), timeoutMs);
        // The login path answers with the described fault in place of its normal reply.
        server.fault("/auth/login.php", fault);
        QCOMPARE(errorAfterLogin("ama", "ama-pass"), message);
        // A failed sign-in must leave no user id in the preferences.
        QVERIFY(!env.preferences().getString("twl_user_id"));
    }

    void fieldsAtTheTopLevelSignInToo()
    {
        TestEnv env;
        TestServer server;
        // Here token and user sit at the top level of the reply, not under "data", and business_id
        // is null.
        server.fault("/auth/login.php",
                     {{"body",
                       R"({"token":"t1","user":{"id":"u9","account_id":"a9","business_id":null,)"
                       R"("username":"x","role":"Account"}})"}});
        // An empty error string means the sign-in succeeded.
        QCOMPARE(errorAfterLogin("x", "y"), QString());
        QCOMPARE(authProvider().value().session->id, QString("u9"));
        QVERIFY(!authProvider().value().session->businessId);
    }

    void unreachableServer()
    {
        TestEnv env;
        ApiClient::instance().configure({QUrl(QString("http://127.0.0.1:%1/api").arg(closedPort()))});
        const QString message = errorAfterLogin("ama", "ama-pass");
        // The default options go back before the comparison, because a failing QCOMPARE returns
        // from the test and would otherwise leave the client pointed at the closed port.
        ApiClient::instance().configure(ApiClient::defaultOptions());
        QCOMPARE(message, QString("Network error: Cannot reach the server. Check your internet connection."));
    }

    // A secure store that fails part-way leaves nothing that restores.
    void failedTokenWriteLeavesNoHalfSession()
    {
        TestEnv env;
        TestServer server;
        env.preferences().setString("twl_user_id", "someone-before");
        // With every store access failing, the restore fails and starts signed out, even though a
        // user id is saved.
        env.credentials().setFailing(true);
        AuthNotifier& auth = restoredAuth(); // the restore fails: signed out
        env.credentials().setFailing(false);
        // Now only writes fail, so the login gets a valid reply but cannot save its token.
        env.credentials().setFailingWrites(true);
        waitTask(auth.login("ama", "ama-pass"));
        QCOMPARE(auth.value().error, std::optional<QString>(CredentialStoreError::userMessage()));
        QVERIFY(!auth.value().session);
        // The earlier user id preference is gone as well, so nothing is left that a restart could
        // restore.
        QVERIFY(!env.preferences().getString("twl_user_id"));
    }

    void signOutClearsTheSessionAndKeepsTheSetup()
    {
        TestEnv env;
        TestServer server;
        SecureStorage& storage = SecureStorage::instance();
        // The setup state: a token written through saveToken, an offline bundle and the set-up
        // mark. Logout must keep all three.
        waitTask(storage.saveToken("first-run"));
        waitTask(storage.saveOfflineBundle(QJsonObject{{"account", QJsonObject{{"id", "acc-1"}}}}));
        waitTask(storage.markSetUp());
        AuthNotifier& auth = restoredAuth();
        waitTask(auth.login("ama", "ama-pass"));
        const QString token = auth.value().session->token;
        env.preferences().setString("last_sync_sales", "2024-03-01T10:00:00.000");

        waitTask(auth.logout());
        // Logout resets the whole state to a default AuthState, not only the session.
        QCOMPARE(auth.value(), AuthState{});
        // Unrelated keys such as last_sync_sales are cleared as well.
        QVERIFY(env.preferences().values().isEmpty());
        QVERIFY(!waitTask(storage.getSessionToken()));
        QVERIFY(waitTask(storage.isSetUp()));
        QVERIFY(waitTask(storage.getOfflineBundle()));
        // The entry under "twl_auth_token" still holds "first-run". The saveToken value survives
        // while the session token does not.
        QCOMPARE(env.credentials().values().value("twl_auth_token"), QString("first-run"));

        // The server revoked the token, and later requests carry none.
        waitTask(storage.saveSessionToken(token));
        server.clearControl();
        bool refused = false;
        try {
            waitTask(ApiClient::instance().post("/auth/logout.php"));
        } catch (const ApiError& error) {
            // Only an ApiError carrying a 401 response counts as refused. Any other failure leaves
            // refused false.
            refused = error.response() && error.response()->statusCode == 401;
        }
        QVERIFY(refused);
        QCOMPARE(server.requests()[0].toObject().value("authorization").toString(), QString("invalid"));
    }

    // Requests take the token kept in memory after its first read; signing
    // out forgets it, so the next request carries none.
    void signOutForgetsTheKeptToken()
    {
        TestEnv env;
        TestServer server;
        AuthNotifier& auth = restoredAuth();
        waitTask(auth.login("ama", "ama-pass"));
        QVERIFY(auth.value().session);
        ApiClient& client = ApiClient::instance();
        server.clearControl();
        const QString business = auth.value().session->businessId.value_or(QString());
        // With the token in place, the pull request succeeds and carries a valid authorization.
        QCOMPARE(waitTask(client.get("/sync/pull/customers", {{"business_id", business}})).statusCode, 200);
        QCOMPARE(server.requests()[0].toObject().value("authorization").toString(), QString("valid"));

        waitTask(auth.logout());
        QVERIFY(!waitTask(SecureStorage::instance().getSessionToken()));
        server.clearControl();
        // The post may fail once no token is sent. Its outcome is ignored, and only the
        // authorization the server recorded is checked.
        try {
            waitTask(client.post("/auth/logout.php"));
        } catch (const ApiError&) {}
        QCOMPARE(server.requests()[0].toObject().value("authorization").toString(), QString("none"));
    }

    void signOutWhileTheServerIsUnreachable()
    {
        TestEnv env;
        // A saved user id and session token make the restore sign in without contacting the
        // server.
        env.preferences().setString("twl_user_id", "u1");
        waitTask(SecureStorage::instance().saveSessionToken("tok"));
        ApiClient::instance().configure({QUrl(QString("http://127.0.0.1:%1/api").arg(closedPort()))});
        AuthNotifier& auth = restoredAuth();
        QVERIFY(auth.value().session);
        // Logout with the server unreachable must still clear the session, the preferences and the
        // stored token.
        waitTask(auth.logout());
        // The default options go back before the checks, so a failing check cannot leave the
        // client pointed at the closed port.
        ApiClient::instance().configure(ApiClient::defaultOptions());
        QVERIFY(!auth.value().session);
        QVERIFY(env.preferences().values().isEmpty());
        QVERIFY(!waitTask(SecureStorage::instance().getSessionToken()));
    }
};

// Runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(TestAuthLogin)
#include "tst_auth_login.moc"
