/*
 * Tests AccountSetupNotifier::signInAccount against a local TestServer whose login answer can be
 * replaced with server.fault. On success the businesses and users of the answer are written to the
 * offline tables. The account id, a token and an offline bundle go to the credential store, and
 * setup is marked done. On failure the state carries a message and none of these is stored. Users
 * whose username equals the sign-in email ignoring case, or whose role is Account, get a password
 * record derived from the typed password, while the others keep a pending marker.
 */
#include "core/database/local_db.h"
#include "core/network/api_client.h"
#include "core/platform/credential_store.h"
#include "core/security/offline_auth.h"
#include "core/security/secure_storage.h"
#include "core/utils/bundle_seeder.h"
#include "providers/account_setup_provider.h"
#include "providers/auth_provider.h"
#include "support/task_wait.h"
#include "support/test_env.h"
#include "support/test_server.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTest>

using namespace twl;

namespace {

// Waits up to five seconds for session restore to finish, only warning on timeout, then logs in
// through the auth provider.
void signIn(const QString& username, const QString& password)
{
    AuthNotifier& auth = authProvider();
    if (!QTest::qWaitFor([&] { return auth.restoreFinished(); }, 5000))
        qWarning("the session restore did not finish");
    waitTask(auth.login(username, password));
}

// The local tables as "id|username|record kind|role|is_deleted" lines.
QStringList offlineUsers()
{
    QStringList lines;
    for (const Row& row :
         LocalDb::instance().db().query("SELECT id, username, password_hash, role, is_deleted FROM offline_users "
                                        "ORDER BY id")) {
        const QString hash = row.text("password_hash");
        // Derived records are shown as record so the lines compare exactly; matches() checks them
        // against a password.
        const QString kind = hash.startsWith("pbkdf2:") ? "record" : hash;
        lines << QStringList{row.text("id"), row.text("username"), kind, row.text("role"),
                             QString::number(row.integer("is_deleted"))}
                     .join('|');
    }
    return lines;
}

// Same layout for businesses, with SQL NULL in address or logo_url written as null.
QStringList offlineBusinesses()
{
    QStringList lines;
    for (const Row& row : LocalDb::instance().db().query(
             "SELECT id, account_id, name, address, logo_url, is_deleted FROM offline_businesses ORDER BY id"))
        lines << QStringList{row.text("id"),
                             row.text("account_id"),
                             row.text("name"),
                             row.isNull("address") ? "null" : row.text("address"),
                             row.isNull("logo_url") ? "null" : row.text("logo_url"),
                             QString::number(row.integer("is_deleted"))}
                     .join('|');
    return lines;
}

bool matches(const QString& record, const QString& password)
{
    // A record must have three colon-separated parts; the second is fed with the password to
    // OfflineAuth::deriveKey, and the base64 of the result must equal the third.
    const QStringList parts = record.split(':');
    return parts.size() == 3 && OfflineAuth::deriveKey(password, parts[1]).toBase64() == parts[2].toLatin1();
}

QString rowHash(const QString& id)
{
    return LocalDb::instance().db().scalar("SELECT password_hash FROM offline_users WHERE id = ?", {id}).toString();
}

// Builds the body of a login answer: token, account id and both lists inside a data object;
// accountId lets a row answer for another account.
QString answer(const QJsonArray& businesses, const QJsonArray& users, const QString& accountId = "acc-1")
{
    const QJsonObject data{
        {"token", "t"}, {"account", QJsonObject{{"id", accountId}}}, {"businesses", businesses}, {"users", users}};
    return QString::fromUtf8(QJsonDocument(QJsonObject{{"data", data}}).toJson(QJsonDocument::Compact));
}

QJsonObject userObject(const char* id, const char* username, const char* role)
{
    return QJsonObject{
        {"id", id}, {"account_id", "acc-1"}, {"business_id", "biz-1"}, {"username", username}, {"role", role}};
}

} // namespace

class TestAccountSetup : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void setupStoresTheAccount()
    {
        TestEnv env;
        TestServer server;
        signIn("owner", "owner-pass");
        // The DbNotifier value is captured to show that setup writes do not change it.
        const int counter = DbNotifier::instance().value();
        AccountSetupNotifier& setup = accountSetupProvider();
        waitTask(setup.signInAccount("Owner@Example.com", "owner-pass"));

        // The fields are loading, error and done, in the order copyWithRules relies on.
        QCOMPARE(setup.value(), (AccountSetupState{false, std::nullopt, true}));
        QCOMPARE(offlineBusinesses(),
                 QStringList({"biz-1|acc-1|Main Street Shop|1 Main Street|null|0",
                              "biz-2|acc-1|Market Stall|null|https://example.com/logo.png|0"}));
        // Only the signed-in owner gets a derived record; the other users stay pending.
        QCOMPARE(
            offlineUsers(),
            QStringList({"usr-ama|ama|pending:offline_setup_required|Admin|0",
                         "usr-kofi|kofi|pending:offline_setup_required|Sales|0", "usr-owner|owner|record|Account|0"}));
        QVERIFY(matches(rowHash("usr-owner"), "owner-pass"));
        QCOMPARE(DbNotifier::instance().value(), counter);

        SecureStorage& storage = SecureStorage::instance();
        QVERIFY(waitTask(storage.isSetUp()));
        // The account id from the answer is kept in the credential store.
        QCOMPARE(env.credentials().values().value("twl_account_id"), QString("acc-1"));
        QVERIFY(env.credentials().values().value("twl_auth_token").size() >= 32);
        const QJsonObject bundle = *waitTask(storage.getOfflineBundle());
        // QJsonObject lists keys sorted; written_at sits next to the account and the two lists.
        QCOMPARE(bundle.keys(), QStringList({"account", "businesses", "users", "written_at"}));
        // The email typed in mixed case is stored lowercased.
        QCOMPARE(bundle.value("account").toObject().value("email").toString(), QString("owner@example.com"));
        QCOMPARE(bundle.value("businesses").toArray().size(), 2);
        QCOMPARE(bundle.value("written_at").toString(), QString("2024-03-05T14:07:00.000"));
        const QJsonArray users = bundle.value("users").toArray();
        QCOMPARE(users.size(), 3);
        // Each stored user has exactly these seven keys, password_hash among them.
        QCOMPARE(users[0].toObject().keys(),
                 QStringList({"account_id", "business_id", "id", "is_deleted", "password_hash", "role", "username"}));

        // Sign-out keeps the setup; the next start refills emptied tables.
        waitTask(authProvider().logout());
        QVERIFY(waitTask(storage.isSetUp()));
        // With both tables emptied and the database reopened, the seeder refills them from the
        // bundle, and the owner's record there still matches the password.
        LocalDb::instance().db().exec("DELETE FROM offline_users; DELETE FROM offline_businesses;");
        env.reopenDatabase();
        waitTask(BundleSeeder::instance().ensureSeeded());
        QCOMPARE(offlineBusinesses().size(), 2);
        QCOMPARE(offlineUsers().size(), 3);
        QVERIFY(matches(rowHash("usr-owner"), "owner-pass"));
    }

    void passwordRecordsAndDeletedFlags()
    {
        TestEnv env;
        TestServer server;
        QJsonObject gone = userObject("u-gone", "old", "Sales");
        gone.insert("is_deleted", 1);
        // The answer replaces the server's users: one matching the email in another case, an
        // Admin, an Account holder and a deleted user.
        server.fault("/auth/account_login.php",
                     {{"body",
                       answer({},
                              {userObject("u-mail", "BOSS@shop.com", "Admin"), userObject("u-admin", "ama", "Admin"),
                               userObject("u-owner", "someone", "Account"), gone})}});
        waitTask(accountSetupProvider().signInAccount("boss@SHOP.com", "pw"));
        QVERIFY(accountSetupProvider().value().done);
        // The deleted user keeps is_deleted 1; only u-mail and u-owner get records, both derived
        // from pw.
        QCOMPARE(offlineUsers(),
                 QStringList({"u-admin|ama|pending:offline_setup_required|Admin|0",
                              "u-gone|old|pending:offline_setup_required|Sales|1",
                              "u-mail|BOSS@shop.com|record|Admin|0", "u-owner|someone|record|Account|0"}));
        QVERIFY(matches(rowHash("u-mail"), "pw"));
        QVERIFY(matches(rowHash("u-owner"), "pw"));
    }

    void emptyListsCompleteTheSetup()
    {
        TestEnv env;
        TestServer server;
        // Empty lists still count as a complete answer.
        server.fault("/auth/account_login.php", {{"body", answer({}, {})}});
        waitTask(accountSetupProvider().signInAccount("a@b.c", "pw"));
        QVERIFY(accountSetupProvider().value().done);
        const QJsonObject bundle = *waitTask(SecureStorage::instance().getOfflineBundle());
        QCOMPARE(bundle.value("businesses").toArray().size(), 0);
        QCOMPARE(bundle.value("users").toArray().size(), 0);
        QVERIFY(waitTask(SecureStorage::instance().isSetUp()));
    }

    void aSecondRunReplacesRowsAndKeepsOthers()
    {
        TestEnv env;
        TestServer server;
        // biz-old is not in the answer and survives, while biz-1 is overwritten with the answer's
        // name and address.
        LocalDb::instance().db().insert("offline_businesses",
                                        {{"id", "biz-old"}, {"account_id", "acc-1"}, {"name", "Closed Shop"}});
        LocalDb::instance().db().insert("offline_businesses",
                                        {{"id", "biz-1"}, {"account_id", "acc-1"}, {"name", "Old Name"}});
        waitTask(accountSetupProvider().signInAccount("owner@example.com", "owner-pass"));
        // Running the same sign-in twice leaves one row per id.
        waitTask(accountSetupProvider().signInAccount("owner@example.com", "owner-pass"));
        QVERIFY(accountSetupProvider().value().done);
        QCOMPARE(offlineBusinesses(),
                 QStringList({"biz-1|acc-1|Main Street Shop|1 Main Street|null|0",
                              "biz-2|acc-1|Market Stall|null|https://example.com/logo.png|0",
                              "biz-old|acc-1|Closed Shop|null|null|0"}));
    }

    void failuresShowAMessageAndStoreNothing_data()
    {
        QTest::addColumn<QJsonObject>("fault");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("message");
        // An empty fault leaves the server as it is, so only the wrong password makes it refuse.
        QTest::newRow("wrong password") << QJsonObject() << "nope"
                                        << "Invalid email or password";
        // The server's error text is shown unchanged, markup included.
        QTest::newRow("refusal text as it stands")
            << QJsonObject{{"status", 403}, {"body", R"({"error":"<b>Account locked</b>"})"}} << "owner-pass"
            << "<b>Account locked</b>";
        QTest::newRow("request error without a text") << QJsonObject{{"malformed", true}} << "owner-pass"
                                                      << "Setup failed. Please check your details and try again.";
        QTest::newRow("another account") << QJsonObject{{"body", answer({}, {}, "acc-2")}} << "owner-pass"
                                         << "Setup failed: this account is not the account of the signed-in user.";
        // An empty id counts as missing.
        QTest::newRow("business without id")
            << QJsonObject{{"body", answer({QJsonObject{{"id", ""}, {"name", "x"}}}, {})}} << "owner-pass"
            << "Setup failed: the server sent a business without \"id\".";
        QTest::newRow("user without username")
            << QJsonObject{{"body", answer({}, {QJsonObject{{"id", "u"}, {"role", "Sales"}}})}} << "owner-pass"
            << "Setup failed: the server sent a user without \"username\".";
        QTest::newRow("user without role")
            << QJsonObject{{"body", answer({}, {QJsonObject{{"id", "u"}, {"username", "x"}}})}} << "owner-pass"
            << "Setup failed: the server sent a user without \"role\".";
        QTest::newRow("users not a list")
            << QJsonObject{{"body", R"({"data":{"token":"t","account":{"id":"acc-1"},"businesses":[],"users":{}}})"}}
            << "owner-pass"
            << "Setup failed: the server's answer has no list \"users\".";
        QTest::newRow("no data") << QJsonObject{{"body", R"({"token":"t"})"}} << "owner-pass"
                                 << "Setup failed: the server's answer has no object \"data\".";
    }
    void failuresShowAMessageAndStoreNothing()
    {
        QFETCH(QJsonObject, fault);
        QFETCH(QString, password);
        QFETCH(QString, message);
        TestEnv env;
        TestServer server;
        // Signing in first provides the user whose account the answer is checked against.
        signIn("owner", "owner-pass");
        if (!fault.isEmpty())
            server.fault("/auth/account_login.php", fault);
        AccountSetupNotifier& setup = accountSetupProvider();
        waitTask(setup.signInAccount("owner@example.com", password));
        // After a failure, loading is false, the message is set and done stays false.
        QCOMPARE(setup.value(), (AccountSetupState{false, message, false}));
        QVERIFY(!waitTask(SecureStorage::instance().isSetUp()));
        QVERIFY(!env.credentials().values().contains("twl_auth_token"));
        QVERIFY(!env.credentials().values().contains("twl_offline_bundle"));
        QVERIFY(offlineUsers().isEmpty());

        // The next attempt clears the error when it starts and may succeed.
        waitTask(setup.signInAccount("owner@example.com", "owner-pass"));
        QCOMPARE(setup.value(), (AccountSetupState{false, std::nullopt, true}));
    }

    void unreachableServer()
    {
        TestEnv env;
        int port = 0;
        {
            // The probe takes a free port and closes it when it goes out of scope, so nothing
            // listens there.
            QTcpServer probe;
            probe.listen(QHostAddress::LocalHost);
            port = probe.serverPort();
        }
        ApiClient::instance().configure({QUrl(QString("http://127.0.0.1:%1/api").arg(port))});
        waitTask(accountSetupProvider().signInAccount("owner@example.com", "pw"));
        // The default options are restored before the check, so a failing comparison cannot leave
        // the client pointed at the closed port.
        ApiClient::instance().configure(ApiClient::defaultOptions());
        QCOMPARE(accountSetupProvider().value().error, std::optional<QString>("No internet connection."));
    }

    void unreachableKeyringIsToldInPlainWords()
    {
        TestEnv env;
        TestServer server;
        signIn("owner", "owner-pass");
        // Every credential store call now fails, and the state must carry the store's own user
        // message.
        env.credentials().setFailing(true);
        waitTask(accountSetupProvider().signInAccount("owner@example.com", "owner-pass"));
        QCOMPARE(accountSetupProvider().value().error, std::optional<QString>(CredentialStoreError::userMessage()));
    }

    void copyWithRules()
    {
        const AccountSetupState start{true, QString("old"), false};
        // Fields that are not passed keep their value.
        QCOMPARE(start.copyWith({.loading = false}), (AccountSetupState{false, QString("old"), false}));
        // clearError wins over an error passed in the same call.
        QCOMPARE(start.copyWith({.loading = true, .clearError = true, .error = QString("x")}).error, std::nullopt);
        QCOMPARE(start.copyWith({.loading = false, .done = true}).done, true);
    }
};

QTEST_GUILESS_MAIN(TestAccountSetup)
#include "tst_account_setup.moc"
