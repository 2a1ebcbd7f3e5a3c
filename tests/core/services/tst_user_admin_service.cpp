// Staff users: the account holder's checks, the local row and the queued
// record written together, and the password that never leaves as itself.
#include "core/database/local_db.h"
#include "core/security/offline_auth.h"
#include "core/services/user_admin_service.h"
#include "core/sync/sync_service.h"
#include "support/session_fixture.h"
#include "support/task_wait.h"
#include "support/test_env.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace twl;

namespace {

// The account that the owner, the Admin user and biz-1 share; biz-x is seeded under another
// account so the foreign-business refusal has a target.
const QString kAccount = QStringLiteral("account-1");

// Seeds one business in this account and one outside it, the account holder (role Account, with a
// pending password marker) and an Admin tied to biz-1; the name clashes in the refusal cases are
// checked against these two users.
void seedAccount()
{
    SqlDb& db = LocalDb::instance().db();
    db.insert("offline_businesses", Row{{"id", "biz-1"}, {"account_id", kAccount}, {"name", "Kamara Stores"}});
    db.insert("offline_businesses", Row{{"id", "biz-x"}, {"account_id", "account-2"}, {"name", "Elsewhere"}});
    db.insert("offline_users",
              Row{{"id", "u-owner"},
                  {"account_id", kAccount},
                  {"username", "owner"},
                  {"password_hash", "pending:offline_setup_required"},
                  {"role", "Account"}});
    db.insert("offline_users",
              Row{{"id", "u-ama"},
                  {"account_id", kAccount},
                  {"business_id", "biz-1"},
                  {"username", "Ama"},
                  {"password_hash", "x"},
                  {"role", "Admin"}});
}

// The defaults make a valid Sales user in biz-1, so each case passes only the field it varies;
// waitTask blocks until the Result holds the new id or an error.
Result<QString> add(const QString& name, const QString& password = "secret1", const QString& role = "Sales",
                    std::optional<QString> business = QStringLiteral("biz-1"))
{
    return waitTask(UserAdminService::instance().addUser({name, password, role, std::move(business)}));
}

// Newest entry first (ORDER BY id DESC) and queryOne takes one row, so after two updates of the
// same user the later payload is read.
QJsonObject queuedPayload(const QString& id, const QString& operation)
{
    const Row row = LocalDb::instance().db().queryOne(
        "SELECT payload FROM sync_queue WHERE table_name='users' AND record_id=? AND operation=? ORDER BY id DESC",
        {id, operation});
    // The payload column holds JSON text; it is parsed so the checks can look at single keys and
    // at the exact key set.
    return QJsonDocument::fromJson(row.text("payload").toUtf8()).object();
}

// A record matches only when it splits on ':' into exactly three parts, the first is pbkdf2, and
// deriving a key from the password with the second part as salt gives the third part in base64;
// the plain password, a wrong password or a two-part string all fail.
bool recordMatches(const QString& record, const QString& password)
{
    const QStringList parts = record.split(':');
    return parts.size() == 3 && parts[0] == "pbkdf2"
        && OfflineAuth::deriveKey(password, parts[1]).toBase64() == parts[2].toLatin1();
}

// Counts queue entries of every table, so a refusal that queued anything, of any kind, is caught.
int queued()
{
    return int(LocalDb::instance().db().queryOne("SELECT COUNT(*) AS n FROM sync_queue").integer("n"));
}

} // namespace

// Each slot constructs its own TestEnv and seeds again before signing in with the role it needs.
class TestUserAdminService : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void addWritesTheRowAndQueuesTheRecord()
    {
        TestEnv env;
        seedAccount();
        // The Account role makes the session the account holder, the only role whose adds the
        // refusal cases let through.
        signInForTest({}, {}, "Account");
        // The padded name comes back trimmed as the stored username.
        const Result<QString> result = add("  Kwame ", "secret1", "Sales", QStringLiteral("biz-1"));
        QVERIFY2(result, qPrintable(result.errorText()));

        const Row row = LocalDb::instance().db().queryOne("SELECT * FROM offline_users WHERE id=?", {result.value()});
        QCOMPARE(row.text("username"), "Kwame");
        QCOMPARE(row.text("account_id"), kAccount);
        QCOMPARE(row.text("business_id"), "biz-1");
        QCOMPARE(row.text("role"), "Sales");
        // The stored column holds a derived record that matches the password, not the password
        // itself.
        QVERIFY(recordMatches(row.text("password_hash"), "secret1"));

        const QJsonObject payload = queuedPayload(result.value(), "INSERT");
        QCOMPARE(payload.value("username").toString(), "Kwame");
        QCOMPARE(payload.value("account_id").toString(), kAccount);
        QCOMPARE(payload.value("role").toString(), "Sales");
        // The queued payload carries the same derived record as the local row, so the server is
        // sent the hash.
        QCOMPARE(payload.value("password_hash").toString(), row.text("password_hash"));
        const Row raw =
            LocalDb::instance().db().queryOne("SELECT * FROM sync_queue WHERE record_id=?", {result.value()});
        // Every column of the queue entry is scanned, not only the payload, so the plain password
        // appears nowhere in it.
        for (const QVariant& value : raw.values())
            QVERIFY(!value.toString().contains("secret1"));
        // The entry is visible in the sync service's pending total, so the next push will pick it
        // up.
        QCOMPARE(SyncService::instance().totalPending() > 0, true);
    }

    // Each row signs in with one role and attempts a single add; message is the exact error text
    // expected back.
    void refusals_data()
    {
        QTest::addColumn<QString>("sessionRole");
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("business");
        QTest::addColumn<QString>("message");
        const QString owner = "Account";
        QTest::newRow("admin session") << "Admin"
                                       << "Kwame"
                                       << "secret1"
                                       << "Sales"
                                       << "biz-1" << UserAdminService::kNotOwner;
        QTest::newRow("sales session") << "Sales"
                                       << "Kwame"
                                       << "secret1"
                                       << "Sales"
                                       << "biz-1" << UserAdminService::kNotOwner;
        // This differs from the seeded Admin's username only in case and padding; it counts as
        // taken, so names are compared trimmed and without regard to case.
        QTest::newRow("name in another case") << owner << " AMA "
                                              << "secret1"
                                              << "Sales"
                                              << "biz-1" << UserAdminService::kUsernameTaken;
        // The account holder's own username is taken too, even though that row has no business.
        QTest::newRow("owner's name") << owner << "OWNER"
                                      << "secret1"
                                      << "Sales"
                                      << "biz-1" << UserAdminService::kUsernameTaken;
        // Only spaces: nothing is left after trimming.
        QTest::newRow("blank name") << owner << "   "
                                    << "secret1"
                                    << "Sales"
                                    << "" << UserAdminService::kUsernameRequired;
        // Five characters is one too few; the next case shows that six passes.
        QTest::newRow("five characters") << owner << "Kwame"
                                         << "12345"
                                         << "Sales"
                                         << "" << UserAdminService::kPasswordTooShort;
        // Account is the holder's own role and cannot be given to a staff user.
        QTest::newRow("owner role") << owner << "Kwame"
                                    << "secret1"
                                    << "Account"
                                    << "" << UserAdminService::kBadRole;
        // An Admin with no business is refused; an empty business text becomes std::nullopt in the
        // call below.
        QTest::newRow("no business") << owner << "Kwame"
                                     << "secret1"
                                     << "Admin"
                                     << "" << UserAdminService::kBusinessRequired;
        // biz-x exists, but it belongs to account-2.
        QTest::newRow("another account's business") << owner << "Kwame"
                                                    << "secret1"
                                                    << "Sales"
                                                    << "biz-x" << UserAdminService::kForeignBusiness;
    }
    void refusals()
    {
        QFETCH(QString, sessionRole);
        QFETCH(QString, username);
        QFETCH(QString, password);
        QFETCH(QString, role);
        QFETCH(QString, business);
        TestEnv env;
        seedAccount();
        signInForTest({}, {}, sessionRole);
        // The user count is taken after seeding, so any row a refused add wrote shows up as a
        // difference.
        const int users =
            int(LocalDb::instance().db().queryOne("SELECT COUNT(*) AS n FROM offline_users").integer("n"));
        const Result<QString> result =
            add(username, password, role, business.isEmpty() ? std::nullopt : std::optional<QString>(business));
        QVERIFY(!result);
        QTEST(result.errorText(), "message");
        QCOMPARE(int(LocalDb::instance().db().queryOne("SELECT COUNT(*) AS n FROM offline_users").integer("n")), users);
        QCOMPARE(queued(), 0);
    }

    void sixCharactersOfBlanksAreAPassword()
    {
        TestEnv env;
        seedAccount();
        signInForTest({}, {}, "Account");
        // Six spaces pass: the password is not trimmed before its length check, unlike the
        // username.
        QVERIFY(add("Kwame", "      "));
    }

    void signedOutWhileTheRecordIsDerived()
    {
        TestEnv env;
        seedAccount();
        signInForTest({}, {}, "Account");
        // addUser returns a task that has not finished; signing out before it is awaited must
        // still give kNotOwner and nothing queued, so the holder check does not rest only on the
        // session at call time.
        auto task = UserAdminService::instance().addUser({"Kwame", "secret1", "Sales", QStringLiteral("biz-1")});
        signOutForTest(); // before the worker has finished
        const Result<QString> result = waitTask(std::move(task));
        QVERIFY(!result);
        QCOMPARE(result.errorText(), UserAdminService::kNotOwner);
        QCOMPARE(queued(), 0);
    }

    void updateQueuesTheChange()
    {
        TestEnv env;
        seedAccount();
        signInForTest({}, {}, "Account");
        // The stored record is kept so the no-password update can be shown to leave it exactly as
        // it was.
        const QString before = LocalDb::instance()
                                   .db()
                                   .queryOne("SELECT password_hash FROM offline_users WHERE id='u-ama'")
                                   .text("password_hash");

        // No new password: the record stays and is not sent.
        QVERIFY(waitTask(UserAdminService::instance().updateUser({"u-ama", "Sales", QStringLiteral("biz-1"), {}})));
        Row row = LocalDb::instance().db().queryOne("SELECT * FROM offline_users WHERE id='u-ama'");
        QCOMPARE(row.text("role"), "Sales");
        QCOMPARE(row.text("business_id"), "biz-1");
        QCOMPARE(row.text("password_hash"), before);
        QJsonObject payload = queuedPayload("u-ama", "UPDATE");
        // Without a new password the payload holds only id, role and business_id, so no password
        // record is sent with the change.
        QCOMPARE(payload.keys(), (QStringList{"business_id", "id", "role"}));

        // One character is enough for a change; the new record is queued.
        QVERIFY(waitTask(UserAdminService::instance().updateUser({"u-ama", "Admin", QStringLiteral("biz-1"), "z"})));
        row = LocalDb::instance().db().queryOne("SELECT * FROM offline_users WHERE id='u-ama'");
        // A one-character password is accepted: the six-character minimum of adds does not apply
        // to a change.
        QVERIFY(recordMatches(row.text("password_hash"), "z"));
        payload = queuedPayload("u-ama", "UPDATE");
        QCOMPARE(payload.value("password_hash").toString(), row.text("password_hash"));
        QCOMPARE(payload.value("business_id").toString(), "biz-1");
        // Updates never carry a username, so this call cannot rename a user.
        QVERIFY(!payload.contains("username"));
    }

    void updateRefusals()
    {
        TestEnv env;
        seedAccount();
        // These rows go into the users table, not offline_users: one belongs to another account,
        // and one to this account but with no local offline row.
        LocalDb::instance().db().insert("users",
                                        Row{{"id", "u-far"},
                                            {"account_id", "account-2"},
                                            {"username", "far"},
                                            {"role", "Sales"},
                                            {"created_at", "x"},
                                            {"updated_at", "x"}});
        LocalDb::instance().db().insert("users",
                                        Row{{"id", "u-srv"},
                                            {"account_id", kAccount},
                                            {"username", "srv"},
                                            {"role", "Sales"},
                                            {"created_at", "x"},
                                            {"updated_at", "x"}});
        UserAdminService& service = UserAdminService::instance();
        signInForTest({}, {}, "Admin");
        // An Admin session is refused with kNotOwner.
        QCOMPARE(waitTask(service.updateUser({"u-ama", "Sales", std::nullopt, {}})).errorText(),
                 UserAdminService::kNotOwner);
        signInForTest({}, {}, "Account");
        // The account holder's own row cannot be changed.
        QCOMPARE(waitTask(service.updateUser({"u-owner", "Admin", std::nullopt, {}})).errorText(),
                 UserAdminService::kOwnerNotEditable);
        // A user of another account gets the same answer as an id that exists nowhere.
        QCOMPARE(waitTask(service.updateUser({"u-far", "Admin", std::nullopt, {}})).errorText(),
                 UserAdminService::kUserNotFound);
        QCOMPARE(waitTask(service.updateUser({"nobody", "Admin", std::nullopt, {}})).errorText(),
                 UserAdminService::kUserNotFound);
        // Owner is not an accepted role name.
        QCOMPARE(waitTask(service.updateUser({"u-ama", "Owner", std::nullopt, {}})).errorText(),
                 UserAdminService::kBadRole);
        // None of these refusals queued anything.
        QCOMPARE(queued(), 0);

        // A user known only from the server's rows: nothing local changes, the
        // change is still queued.
        // A staff user works in a business: none is refused.
        QCOMPARE(waitTask(service.updateUser({"u-ama", "Admin", std::nullopt, {}})).errorText(),
                 UserAdminService::kBusinessRequired);
        QCOMPARE(queued(), 0);
        // u-srv exists only in users: the update succeeds, its local role stays Sales, and the
        // queued UPDATE carries Admin.
        QVERIFY(waitTask(service.updateUser({"u-srv", "Admin", QStringLiteral("biz-1"), {}})));
        QCOMPARE(LocalDb::instance().db().queryOne("SELECT role FROM users WHERE id='u-srv'").text("role"), "Sales");
        QCOMPARE(queuedPayload("u-srv", "UPDATE").value("role").toString(), "Admin");
    }
};

QTEST_GUILESS_MAIN(TestUserAdminService)
#include "tst_user_admin_service.moc"
