/*
 * Exercises SecureStorage over the fake MemoryCredentialStore that TestEnv provides, waiting on
 * each asynchronous call with waitTask. It covers which stored texts count as an offline bundle
 * and which entries survive deleting the session token. It also covers how the session token and
 * setup mark are cached per store, how values above the store's per-value cap are split, and that
 * store failures surface as CredentialStoreError. SecureStorage is one shared instance across test
 * environments, so several tests check that a new TestEnv is never answered from values cached for
 * an earlier one.
 */
#include "core/platform/credential_store.h"
#include "core/security/secure_storage.h"
#include "support/fakes/credential_store.h"
#include "support/task_wait.h"
#include "support/test_env.h"

#include <QJsonArray>
#include <QTest>

using namespace twl;

class TestSecureStorage : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void offlineBundleReadsOnlyJsonObjects_data()
    {
        QTest::addColumn<QVariant>("stored"); // invalid: no entry
        QTest::addColumn<bool>("readable");
        QTest::newRow("missing") << QVariant() << false;
        // Only text that parses as a JSON object is readable. A list, malformed text or an empty
        // string give no bundle rather than an error.
        QTest::newRow("json list") << QVariant("[1,2]") << false;
        QTest::newRow("not json") << QVariant("{oops") << false;
        QTest::newRow("empty text") << QVariant("") << false;
        QTest::newRow("object") << QVariant(R"({"account":{"id":"a1"}})") << true;
    }
    void offlineBundleReadsOnlyJsonObjects()
    {
        QFETCH(QVariant, stored);
        QFETCH(bool, readable);
        TestEnv env;
        // The missing row writes nothing, so the key stays absent rather than holding an empty
        // string.
        if (stored.isValid())
            waitTask(env.credentials().write("twl_offline_bundle", stored.toString()));
        const std::optional<QJsonObject> bundle = waitTask(SecureStorage::instance().getOfflineBundle());
        QCOMPARE(bundle.has_value(), readable);
        if (readable)
            QCOMPARE(bundle->value("account").toObject().value("id").toString(), QString("a1"));
    }

    void signOutKeepsFirstRunEntriesAndSetupMark()
    {
        TestEnv env;
        SecureStorage& storage = SecureStorage::instance();
        QVERIFY(!waitTask(storage.isSetUp()));
        waitTask(storage.saveToken("first-run-token"));
        waitTask(storage.saveAccountId("acc-1"));
        waitTask(storage.saveOfflineBundle(QJsonObject{{"account", QJsonObject{{"id", "acc-1"}}}}));
        waitTask(storage.markSetUp());
        waitTask(storage.saveSessionToken("session-token"));
        QCOMPARE(waitTask(storage.getSessionToken()), std::optional<QString>("session-token"));

        // Deleting the session token removes only that entry. The setup mark, the offline bundle,
        // the first-run token and the account id stay in the store.
        waitTask(storage.deleteSessionToken());
        QVERIFY(!waitTask(storage.getSessionToken()));
        QVERIFY(waitTask(storage.isSetUp()));
        QVERIFY(waitTask(storage.getOfflineBundle()));
        // These are read straight from the fake store by key, which pins the entry names the
        // storage writes.
        QCOMPARE(env.credentials().values().value("twl_auth_token"), QString("first-run-token"));
        QCOMPARE(env.credentials().values().value("twl_account_id"), QString("acc-1"));
        waitTask(storage.deleteSessionToken()); // deleting nothing is no failure
    }

    // The session token is read from the store once and then kept: a change
    // behind the storage's back is not seen, one through it is, and another
    // store is never answered from what was read from this one.
    void sessionTokenIsKeptUntilItsEntryOrTheStoreChanges()
    {
        // The reference is taken outside the inner TestEnv and outlives it, so the same instance
        // is later used against a second store.
        SecureStorage& storage = SecureStorage::instance();
        {
            TestEnv env;
            waitTask(storage.saveSessionToken("first"));
            QCOMPARE(waitTask(storage.getSessionToken()), std::optional<QString>("first"));
            // Writing to the store directly bypasses the storage, so the next read still gives the
            // cached "first".
            waitTask(env.credentials().write("twl_session_token", "behind its back"));
            QCOMPARE(waitTask(storage.getSessionToken()), std::optional<QString>("first"));

            waitTask(storage.saveSessionToken("second"));
            QCOMPARE(waitTask(storage.getSessionToken()), std::optional<QString>("second"));
            waitTask(storage.deleteSessionToken());
            QVERIFY(!waitTask(storage.getSessionToken()));

            // A failed removal leaves what the store still holds.
            waitTask(storage.saveSessionToken("third"));
            QCOMPARE(waitTask(storage.getSessionToken()), std::optional<QString>("third"));
            // setFailing makes the fake store throw. The removal then throws CredentialStoreError,
            // and "third" still reads back once failures are turned off.
            env.credentials().setFailing(true);
            QVERIFY_THROWS_EXCEPTION(CredentialStoreError, waitTask(storage.deleteSessionToken()));
            env.credentials().setFailing(false);
            QCOMPARE(waitTask(storage.getSessionToken()), std::optional<QString>("third"));
        }
        TestEnv other;
        // For a fresh store the token cached for the earlier store is not returned.
        QVERIFY(!waitTask(storage.getSessionToken()));
    }

    // The setup mark is read from the store until it says "set", then kept
    // (nothing clears it); marking it keeps it at once; another store is
    // asked anew.
    void setupMarkIsKeptOnceSet()
    {
        SecureStorage& storage = SecureStorage::instance();
        {
            TestEnv env;
            MemoryCredentialStore& store = env.credentials();
            // A false mark is not cached, so two reads reach the store twice.
            QVERIFY(!waitTask(storage.isSetUp()));
            QVERIFY(!waitTask(storage.isSetUp()));
            QCOMPARE(store.reads("twl_setup_complete"), 2);

            waitTask(store.write("twl_setup_complete", "1"));
            QVERIFY(waitTask(storage.isSetUp()));
            QVERIFY(waitTask(storage.isSetUp()));
            // The first read after the store holds "1" is the third store read; the next one is
            // served from the cache, so the count stays at 3.
            QCOMPARE(store.reads("twl_setup_complete"), 3);
        }
        {
            TestEnv env;
            QVERIFY(!waitTask(storage.isSetUp()));
            // markSetUp keeps the mark at once. With the store failing afterwards, isSetUp still
            // answers true and the read count does not grow.
            waitTask(storage.markSetUp());
            const int reads = env.credentials().reads("twl_setup_complete");
            env.credentials().setFailing(true);
            QVERIFY(waitTask(storage.isSetUp()));
            QCOMPARE(env.credentials().reads("twl_setup_complete"), reads);
        }
        TestEnv other;
        // The new store starts unset, even though true was cached for the previous one.
        QVERIFY(!waitTask(storage.isSetUp()));
    }

    // A store that caps one value (as the Windows credential manager does at
    // 2,560 bytes) still holds a bundle of tens of kilobytes.
    void largeValuesAreSplitOverCappedEntries()
    {
        TestEnv env;
        MemoryCredentialStore& store = env.credentials();
        // Every stored value must now fit in 2560 UTF-8 bytes, as the loop below checks for each
        // entry.
        store.setMaxValueBytes(2560);
        QJsonArray users;
        for (int i = 0; i < 1000; ++i)
            users.append(QJsonObject{{"id", QString("user-%1").arg(i)}, {"username", QString("Zoë-ü€𝄞-%1").arg(i)}});
        const QJsonObject bundle{{"account", QJsonObject{{"id", "acc-1"}}}, {"users", users}};
        SecureStorage& storage = SecureStorage::instance();
        waitTask(storage.saveOfflineBundle(bundle));

        // More than ten entries show that the bundle was spread over several keys.
        QVERIFY(store.values().size() > 10);
        for (const QString& value : store.values())
            QVERIFY(value.toUtf8().size() <= 2560);
        QCOMPARE(waitTask(storage.getOfflineBundle()), std::optional<QJsonObject>(bundle));

        // Replacing it with a small value leaves no stale parts behind.
        waitTask(storage.saveOfflineBundle(QJsonObject{{"users", QJsonArray()}}));
        // One entry remains: the small bundle fits in a single value, and every earlier part was
        // removed.
        QCOMPARE(store.values().size(), 1);
        QCOMPARE(waitTask(storage.getOfflineBundle())->value("users").toArray().size(), 0);

        // A removed split value leaves nothing.
        const QString big(9000, u'x');
        // writeValue is a static helper that takes the store. 9000 one-byte characters over a
        // 2560-byte cap need at least four parts, and getSessionToken still reads them back whole.
        waitTask(SecureStorage::writeValue(store, "twl_session_token", big));
        QCOMPARE(waitTask(storage.getSessionToken()), std::optional<QString>(big));
        waitTask(storage.deleteSessionToken());
        // Only the bundle's entry is left, so every part of the split token went with the delete.
        QCOMPARE(store.values().size(), 1);
        QVERIFY(!waitTask(storage.getSessionToken()));
    }

    void valueLookingLikeASplitMarkerReadsBackUnchanged()
    {
        TestEnv env;
        // A plain value shaped like a split marker must come back as itself rather than be read as
        // a split record.
        const QString tricky = QStringLiteral("\x1Ftwl-split:abc:2");
        waitTask(SecureStorage::writeValue(env.credentials(), "k", tricky));
        QCOMPARE(waitTask(SecureStorage::readValue(env.credentials(), "k")), std::optional<QString>(tricky));
    }

    void storeFailuresReachTheCaller()
    {
        TestEnv env;
        env.credentials().setFailing(true);
        // With the store failing, both a read (isSetUp) and a write (saveSessionToken) throw
        // CredentialStoreError through waitTask rather than returning a default.
        QVERIFY_THROWS_EXCEPTION(CredentialStoreError, waitTask(SecureStorage::instance().isSetUp()));
        QVERIFY_THROWS_EXCEPTION(CredentialStoreError, waitTask(SecureStorage::instance().saveSessionToken("t")));
    }
};

QTEST_GUILESS_MAIN(TestSecureStorage)
#include "tst_secure_storage.moc"
