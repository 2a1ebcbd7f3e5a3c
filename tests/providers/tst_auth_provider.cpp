/*
 * Checks how the auth holder restores a saved session from the preferences and the secure store,
 * how switchBusiness rewrites the session and the preferences, and how the session holder follows
 * the auth holder. Each test writes preferences and a token before the holder is first read, then
 * waits for restoreFinished before checking. The last test checks the merge rules of
 * AuthState::copyWith.
 */
#include "core/platform/credential_store.h"
#include "core/platform/preferences.h"
#include "core/security/secure_storage.h"
#include "providers/auth_provider.h"
#include "support/task_wait.h"
#include "support/test_env.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTest>

using namespace twl;

namespace {

using Prefs = QHash<QString, QString>;

// Each key is written on its own, so the hash's iteration order does not matter.
void savePrefs(TestEnv& env, const Prefs& prefs)
{
    for (auto it = prefs.begin(); it != prefs.end(); ++it)
        env.preferences().setString(it.key(), it.value());
}

// Saves a signed-in account owner with no business, a last-sync time, and a token in the secure
// store.
void saveSignedIn(TestEnv& env)
{
    savePrefs(env,
              {{"twl_user_id", "u1"},
               {"twl_account_id", "acc"},
               {"twl_role", "Account"},
               {"twl_username", "owner"},
               {"last_sync_sales", "2024-01-01"}});
    waitTask(SecureStorage::instance().saveSessionToken("tok"));
}

} // namespace

// Registers the hash type so that a QTest data column can carry it.
Q_DECLARE_METATYPE(Prefs)

class TestAuthProvider : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void restoresTheSavedSession_data()
    {
        QTest::addColumn<Prefs>("prefs");
        QTest::addColumn<QString>("secureToken"); // empty: none stored
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("expected"); // id|account|business|name|username|role|token, "-" = none

        const Prefs full{{"twl_user_id", "u1"},   {"twl_account_id", "acc"}, {"twl_role", "Admin"},
                         {"twl_username", "ama"}, {"twl_business_id", "b1"}, {"twl_business_name", "Shop"}};
        // Without a user id the holder stays signed out, even with a stored token and other fields
        // present.
        QTest::newRow("no user id") << Prefs{{"twl_account_id", "acc"}, {"twl_role", "Admin"}} << "tok" << false << "";
        QTest::newRow("full") << full << "tok" << true << "u1|acc|b1|Shop|ama|Admin|tok";
        // A user id alone is enough to sign in. Missing texts restore as empty, and the business
        // fields restore as none, giving "u1||-|-|||".
        QTest::newRow("only user id") << Prefs{{"twl_user_id", "u1"}} << "" << true << "u1||-|-|||";
        Prefs legacy = full;
        legacy.insert("twl_auth_token", "old-tok");
        // A token left in the preferences and none in the secure store: the session takes
        // "old-tok", and the checks at the end require it to be moved out of the preferences into
        // the store.
        QTest::newRow("token moved from preferences") << legacy << "" << true << "u1|acc|b1|Shop|ama|Admin|old-tok";
        // When both hold a token, the secure one is used. The move checks are skipped for this row
        // because secureToken is not empty.
        QTest::newRow("secure token wins over preference") << legacy << "tok" << true << "u1|acc|b1|Shop|ama|Admin|tok";
    }
    void restoresTheSavedSession()
    {
        QFETCH(Prefs, prefs);
        QFETCH(QString, secureToken);
        QFETCH(bool, signedIn);
        QFETCH(QString, expected);
        TestEnv env;
        savePrefs(env, prefs);
        if (!secureToken.isEmpty())
            waitTask(SecureStorage::instance().saveSessionToken(secureToken));

        AuthNotifier& auth = authProvider();
        QTRY_VERIFY(auth.restoreFinished());
        QCOMPARE(auth.value().session.has_value(), signedIn);
        QVERIFY(!auth.value().loading);
        QVERIFY(!auth.value().error);
        // The session holder must mirror the auth holder's session once the restore has finished.
        QCOMPARE(sessionProvider().value(), auth.value().session);
        if (!signedIn)
            return;
        const UserSession& s = *auth.value().session;
        auto orNone = [](const std::optional<QString>& v) { return v ? *v : QString("-"); };
        QCOMPARE(
            QStringList({s.id, s.accountId, orNone(s.businessId), orNone(s.businessName), s.username, s.role, s.token})
                .join('|'),
            expected);
        if (prefs.contains("twl_auth_token") && secureToken.isEmpty()) {
            QVERIFY(!env.preferences().getString("twl_auth_token"));
            QCOMPARE(waitTask(SecureStorage::instance().getSessionToken()), std::optional<QString>("old-tok"));
        }
    }

    void restoreFailureLeavesSignedOut()
    {
        TestEnv env;
        savePrefs(env, {{"twl_user_id", "u1"}});
        env.credentials().setFailing(true);
        // A holder of its own, not the shared one, so the failing store affects only this
        // instance.
        AuthNotifier auth;
        QTRY_VERIFY(auth.restoreFinished());
        QVERIFY(!auth.value().session);
    }

    void switchBusinessNeedsASession()
    {
        TestEnv env;
        AuthNotifier& auth = authProvider();
        QTRY_VERIFY(auth.restoreFinished());
        // Without a session, switching business is a no-op. It creates no session and writes no
        // preferences.
        waitTask(auth.switchBusiness("b9", "Nine"));
        QVERIFY(!auth.value().session);
        QVERIFY(env.preferences().values().isEmpty());
    }

    void switchBusinessUpdatesPreferencesAndSession_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("name");
        QTest::newRow("open a business") << "b2"
                                         << "Second Shop";
        // An empty id and name are stored as empty strings, not as none, and hasBusiness is then
        // false.
        QTest::newRow("back to the dashboard") << ""
                                               << "";
    }
    void switchBusinessUpdatesPreferencesAndSession()
    {
        QFETCH(QString, id);
        QFETCH(QString, name);
        TestEnv env;
        saveSignedIn(env);
        AuthNotifier& auth = authProvider();
        QTRY_VERIFY(auth.restoreFinished());
        // Counts the session holder's changes; one switch must emit exactly one.
        QSignalSpy sessions(&sessionProvider(), &Notifier::changed);
        const UserSession before = *auth.value().session;

        waitTask(auth.switchBusiness(id, name));
        const UserSession after = *auth.value().session;
        QCOMPARE(after.businessId, std::optional<QString>(id));
        QCOMPARE(after.businessName, std::optional<QString>(name));
        QCOMPARE(after.hasBusiness(), !id.isEmpty());
        // Only the two business fields may differ from the session before the switch.
        UserSession expected = before;
        expected.businessId = id;
        expected.businessName = name;
        QCOMPARE(after, expected);
        QCOMPARE(env.preferences().getString("twl_business_id"), std::optional<QString>(id));
        QCOMPARE(env.preferences().getString("twl_business_name"), std::optional<QString>(name));
        QCOMPARE(sessions.count(), 1);
        QCOMPARE(sessionProvider().value(), auth.value().session);
    }

    void sessionProviderPublishesOnlySessionChanges()
    {
        TestEnv env;
        AuthNotifier& auth = authProvider();
        QTRY_VERIFY(auth.restoreFinished());
        QSignalSpy sessions(&sessionProvider(), &Notifier::changed);
        // Changes to loading or error alone must not reach the session holder's listeners.
        auth.set(auth.value().copyWith({.loading = true}));
        auth.set(auth.value().copyWith({.error = QString("x")}));
        QCOMPARE(sessions.count(), 0);
        auth.set(auth.value().copyWith({.session = UserSession{.id = "u"}}));
        QCOMPARE(sessions.count(), 1);
        QCOMPARE(sessionProvider().value()->id, QString("u"));
    }

    // The session holder lives in the core and is filled by the auth holder:
    // its first read still restores the saved session, a holder made anew
    // takes the session of the auth holder that lives, and a reset drops it.
    void sessionHolderIsFilledByTheAuthHolder()
    {
        TestEnv env;
        saveSignedIn(env);
        // The first read of the session holder starts the restore. value_or gives an empty id
        // until the session arrives.
        QTRY_COMPARE(sessionProvider().value().value_or(UserSession{}).id, QString("u1"));
        AuthNotifier& auth = authProvider();
        QVERIFY(auth.restoreFinished());
        QCOMPARE(sessionProvider().value()->token, QString("tok"));

        auth.set(AuthState{UserSession{.id = "u2"}});
        // The remade session holder takes "u2" from the living auth holder instead of restoring
        // "u1" from storage.
        resetSessionProvider();
        QCOMPARE(sessionProvider().value()->id, QString("u2"));
        QSignalSpy sessions(&sessionProvider(), &Notifier::changed);
        auth.set(AuthState{UserSession{.id = "u3"}});
        QCOMPARE(sessions.count(), 1);
        QCOMPARE(sessionProvider().value()->id, QString("u3"));

        // The QPointer turns null when resetAuthProviders destroys the session holder.
        QPointer<Notifier> before = &sessionProvider();
        resetAuthProviders();
        QVERIFY(!before);
    }

    void copyWithKeepsAbsentFields()
    {
        // The fields are given in order: session, loading, error.
        const AuthState start{UserSession{.id = "u"}, false, QString("old")};
        QCOMPARE(start.copyWith({}), start);
        QCOMPARE(start.copyWith({.loading = true}).error, std::optional<QString>("old"));
        // clearError wins over an error given in the same call.
        QVERIFY(!start.copyWith({.error = QString("new"), .clearError = true}).error);
        QCOMPARE(start.copyWith({.error = QString("new")}).error, std::optional<QString>("new"));
        QCOMPARE(start.copyWith({.loading = true}).session, start.session);
    }
};

QTEST_GUILESS_MAIN(TestAuthProvider)
#include "tst_auth_provider.moc"
