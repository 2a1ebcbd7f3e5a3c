/*
 * Runs the keyring-backed credential store against a live Secret Service: one entry is read,
 * written, overwritten and removed, then the secure storage layer saves a large offline bundle, a
 * session token and its set-up mark through that store. init runs before each test and skips it
 * when the secrets service is not on the session bus, so neither test fails on a machine without
 * one. Both tests use the same service name and clean up the keys they leave.
 */
#include "core/platform/app_services.h"
#include "core/platform/credential_store.h"
#include "core/security/secure_storage.h"
#include "support/task_wait.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QJsonArray>
#include <QTest>

#include <memory>

using namespace twl;

// The real system keyring (Secret Service), which scripts/test provides in a
// private D-Bus session. Uses a service name of its own.
class TestKeychainStore : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        // The checks short-circuit in order: interface() is asked only on a connected bus, and the
        // service is looked up only through an interface that exists.
        if (!bus.isConnected() || !bus.interface()
            || !bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")))
            QSKIP("no Secret Service on the session bus");
    }

    void readWriteRemove()
    {
        KeychainCredentialStore store(QStringLiteral("Tarnwell-test"));
        // Clears any entry left by a run that stopped midway, so the first read is expected to
        // find nothing.
        waitTask(store.remove("twl_test_entry"));
        QCOMPARE(waitTask(store.read("twl_test_entry")), std::nullopt);
        // Non-ASCII characters check that the text comes back from the keyring unchanged.
        waitTask(store.write("twl_test_entry", "värde ✓"));
        QCOMPARE(waitTask(store.read("twl_test_entry")), std::optional<QString>("värde ✓"));
        // A second write to the same key replaces the value rather than failing or keeping the
        // first.
        waitTask(store.write("twl_test_entry", "second"));
        QCOMPARE(waitTask(store.read("twl_test_entry")), std::optional<QString>("second"));
        waitTask(store.remove("twl_test_entry"));
        QCOMPARE(waitTask(store.read("twl_test_entry")), std::nullopt);
        waitTask(store.remove("twl_test_entry")); // removing nothing is no failure
    }

    void secureStorageOverTheKeyring()
    {
        AppServices::setCredentialStore(std::make_shared<KeychainCredentialStore>(QStringLiteral("Tarnwell-test")));
        SecureStorage& storage = SecureStorage::instance();
        QJsonArray users;
        // 500 users, each with a 76-character hash, make the bundle a large JSON object, so the
        // round trip covers more than a short secret.
        for (int i = 0; i < 500; ++i)
            users.append(QJsonObject{{"id", QString("user-%1").arg(i)}, {"password_hash", QString(76, u'x')}});
        const QJsonObject bundle{{"account", QJsonObject{{"id", "acc-1"}}}, {"users", users}};
        waitTask(storage.saveOfflineBundle(bundle));
        waitTask(storage.saveSessionToken("session-token"));
        waitTask(storage.markSetUp());

        QCOMPARE(waitTask(storage.getOfflineBundle()), std::optional<QJsonObject>(bundle));
        waitTask(storage.deleteSessionToken());
        QVERIFY(!waitTask(storage.getSessionToken()));
        QVERIFY(waitTask(storage.isSetUp()));

        // A second store with the same service name reaches the keys the storage wrote, so they
        // can be removed before the store set above is reset.
        KeychainCredentialStore raw(QStringLiteral("Tarnwell-test"));
        for (const char* key : {"twl_offline_bundle", "twl_setup_complete"})
            waitTask(raw.remove(key));
        AppServices::reset();
    }
};

QTEST_GUILESS_MAIN(TestKeychainStore)
#include "tst_keychain_store.moc"
