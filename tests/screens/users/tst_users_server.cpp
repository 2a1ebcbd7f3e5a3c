// Staff users against the local account server: a user added offline signs
// in on the server once pushed, the password never travels or is written as
// itself, names are taken regardless of case here and there, a password
// change replaces the old one, and only the account holder manages users.
#include "app/routes.h"
#include "core/database/local_db.h"
#include "core/network/api_client.h"
#include "core/platform/connectivity.h"
#include "core/services/user_admin_service.h"
#include "core/sync/sync_service.h"
#include "support/recording_proxy.h"
#include "support/session_fixture.h"
#include "support/sync_server_fixture.h"
#include "support/task_wait.h"
#include "support/test_env.h"
#include "support/test_server.h"
#include "screens/users/users_screen.h"
#include "widgets/role_gate.h"

#include <QApplication>
#include <QTest>

#include <memory>

using namespace twl;

namespace {

void seedBusiness()
{
    LocalDb::instance().db().insert("offline_businesses",
                                    Row{{"id", "biz-1"}, {"account_id", "acc-1"}, {"name", "Kamara Stores"}});
}

// Whether the server takes this sign-in; the session stays as it is.
bool serverAccepts(const QString& username, const QString& password)
{
    try {
        waitTask(
            ApiClient::instance().post("/auth/login.php", QJsonObject{{"username", username}, {"password", password}}));
        return true;
    } catch (const ApiError&) {
        return false;
    }
}

bool signInAgain(const QString& username, const QString& password)
{
    signOutForTest();
    return signInOnServer(username, password);
}

QStringList queueTexts()
{
    QStringList texts;
    for (const Row& row : LocalDb::instance().db().query("SELECT * FROM sync_queue"))
        for (const QVariant& value : row.values())
            texts << value.toString();
    return texts;
}

bool anyContains(const QStringList& texts, const QString& needle)
{
    for (const QString& text : texts)
        if (text.contains(needle))
            return true;
    return false;
}

} // namespace

class TestUsersServer : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void addedOfflineThenSignsInOnTheServer()
    {
        TestEnv env;
        TestServer server;
        QVERIFY(server.isRunning());
        RecordingProxy proxy(quint16(server.port()));
        ApiClient::instance().configure({proxy.baseUrl(), std::chrono::milliseconds(30000)});
        LogCapture log;
        QVERIFY(signInOnServer("owner", "owner-pass"));
        seedBusiness();
        UserAdminService& service = UserAdminService::instance();

        // Added without a connection: written and queued here only.
        env.connectivity().setOffline();
        const Result<QString> added = waitTask(service.addUser({"Kwame", "secret1", "Sales", QStringLiteral("biz-1")}));
        QVERIFY2(added, qPrintable(added.errorText()));
        QVERIFY(!anyContains(queueTexts(), "secret1"));
        QVERIFY(anyContains(queueTexts(), "pbkdf2:"));
        QVERIFY(!serverAccepts("Kwame", "secret1"));

        // The same name in another letter case is refused on this machine.
        const Result<QString> again = waitTask(service.addUser({"KWAME", "other12", "Sales", QStringLiteral("biz-1")}));
        QVERIFY(!again);
        QCOMPARE(again.errorText(), UserAdminService::kUsernameTaken);

        env.connectivity().setOnline();
        const qsizetype before = proxy.sent().size(); // the sign-in attempt above did carry it
        waitTask(SyncService::instance().pushOnly());
        QCOMPARE(queuedCount(), 0);
        const QByteArray wire = proxy.sent().mid(before);
        QVERIFY(wire.contains("/api/sync/push"));
        QVERIFY(wire.contains("password_hash"));
        QVERIFY(!wire.contains("secret1"));

        QVERIFY(signInAgain("Kwame", "secret1"));
        QVERIFY(!serverAccepts("Kwame", "secret2"));
        QVERIFY(!serverAccepts("Kwame", "Secret1"));
        QVERIFY(!anyContains(log.lines(), "secret1"));

        // A new password, pushed: only the new one works.
        QVERIFY(signInAgain("owner", "owner-pass"));
        const Result<QString> changed =
            waitTask(service.updateUser({added.value(), "Sales", QStringLiteral("biz-1"), "fresh-pass"}));
        QVERIFY2(changed, qPrintable(changed.errorText()));
        QVERIFY(!anyContains(queueTexts(), "fresh-pass"));
        waitTask(SyncService::instance().pushOnly());
        QVERIFY(!serverAccepts("Kwame", "secret1"));
        QVERIFY(signInAgain("Kwame", "fresh-pass"));
        QVERIFY(!anyContains(log.lines(), "fresh-pass"));
    }

    // Another machine of the account that does not know the name yet: the
    // server refuses it with its reason, and the first user keeps signing in.
    void theServerRefusesANameTakenElsewhere()
    {
        TestEnv env;
        TestServer server;
        QVERIFY(server.isRunning());
        QVERIFY(signInOnServer("owner", "owner-pass"));
        seedBusiness();
        QVERIFY(waitTask(UserAdminService::instance().addUser({"Kwame", "secret1", "Sales", QStringLiteral("biz-1")})));
        waitTask(SyncService::instance().pushOnly());

        Machine other;
        other.use();
        seedBusiness();
        const Result<QString> added =
            waitTask(UserAdminService::instance().addUser({"kwame", "another1", "Admin", QStringLiteral("biz-1")}));
        QVERIFY(added); // nobody on this machine holds the name
        waitTask(SyncService::instance().pushOnly());
        // The refused user stays queued with the server's reason, which the
        // sync screen lists.
        const Rows refused = SyncService::refusedChanges();
        QCOMPARE(refused.size(), 1);
        QCOMPARE(refused.first().text("record_id"), added.value());
        QVERIFY(refused.first().text("last_error").contains("Username already taken"));
        QVERIFY(!serverAccepts("kwame", "another1"));
        QVERIFY(serverAccepts("Kwame", "secret1"));

        // A malformed password record is refused too, and signs nobody in.
        LocalDb::instance().db().execute("DELETE FROM sync_queue");
        SyncService::instance().enqueue("users", "u-bad", "INSERT",
                                        Row{{"id", "u-bad"},
                                            {"account_id", "acc-1"},
                                            {"username", "Badu"},
                                            {"role", "Sales"},
                                            {"password_hash", "secret1"}});
        waitTask(SyncService::instance().pushOnly());
        QCOMPARE(SyncService::refusedChanges().size(), 1);
        QVERIFY(
            SyncService::refusedChanges().first().text("last_error").contains("The password record is not readable"));
        QVERIFY(!serverAccepts("Badu", "secret1"));
    }

    void onlyTheAccountHolderManagesUsers()
    {
        TestEnv env;
        seedBusiness();
        signInForTest("biz-1", "Kamara Stores", "Admin");
        PageBuilder users;
        for (const Route& route : appRoutes())
            if (route.pattern == "/users")
                users = route.build;
        QVERIFY(users);
        std::unique_ptr<QWidget> page(users({}));
        auto* gate = qobject_cast<RoleGate*>(page.get());
        QVERIFY(gate && !gate->isAllowed());
        QVERIFY(!gate->findChild<UsersScreen*>());

        const Result<QString> refused =
            waitTask(UserAdminService::instance().addUser({"Kwame", "secret1", "Sales", QStringLiteral("biz-1")}));
        QCOMPARE(refused.errorText(), UserAdminService::kNotOwner);
        QCOMPARE(queuedCount(), 0);
    }
};

QTEST_MAIN(TestUsersServer)
#include "tst_users_server.moc"
