/*
 * Tests BundleSeeder::ensureSeeded, which copies the businesses and users of the offline bundle
 * held by SecureStorage into the offline_businesses and offline_users tables. Each test opens a
 * fresh TestEnv, stores a bundle with store(), runs the seeder and reads the tables back as text
 * through table(). The seeder acts only after markSetUp and fills only a table that has no rows at
 * all. It reads the bundle only when some table needs filling, and a later duplicate id wins. On a
 * malformed bundle it throws and writes neither table.
 */
#include "core/database/local_db.h"
#include "core/security/secure_storage.h"
#include "core/utils/bundle_seeder.h"
#include "support/task_wait.h"
#include "support/test_env.h"

#include <QJsonArray>
#include <QTest>

using namespace twl;

namespace {

QJsonObject business(const char* id, const char* name)
{
    return QJsonObject{
        {"id", id}, {"account_id", "acc-1"}, {"name", name}, {"address", "1 Road"}, {"logo_url", QJsonValue::Null}};
}

// An Undefined deleted leaves is_deleted out of the object; any other value is stored as given.
QJsonObject user(const char* id, const char* username, const QJsonValue& deleted = QJsonValue::Undefined)
{
    QJsonObject u{{"id", id},
                  {"account_id", "acc-1"},
                  {"business_id", "b1"},
                  {"username", username},
                  {"password_hash", "pending:offline_setup_required"},
                  {"role", "Sales"}};
    if (!deleted.isUndefined())
        u.insert("is_deleted", deleted);
    return u;
}

// u1 has no is_deleted, u2 has 1 and u3 an empty string; the expected rows show the first and last
// stored as 0.
QJsonObject standardBundle()
{
    return QJsonObject{
        {"account", QJsonObject{{"id", "acc-1"}}},
        {"businesses", QJsonArray{business("b1", "One"), business("b2", "Two")}},
        {"users", QJsonArray{user("u1", "ama"), user("u2", "kofi", 1), user("u3", "esi", "")}},
    };
}

// Without setUp the bundle is saved but setup stays incomplete.
void store(const QJsonObject& bundle, bool setUp = true)
{
    waitTask(SecureStorage::instance().saveOfflineBundle(bundle));
    if (setUp)
        waitTask(SecureStorage::instance().markSetUp());
}

// Each row becomes its values joined by '|', with SQL NULL written as null, and rows are joined by
// newlines; no rows give an empty string.
QString table(const QString& sql)
{
    QStringList lines;
    for (const Row& row : LocalDb::instance().db().query(sql)) {
        QStringList fields;
        for (const QVariant& value : row.values())
            fields << (value.isNull() ? QString("null") : value.toString());
        lines << fields.join('|');
    }
    return lines.join('\n');
}

QString businesses()
{
    return table("SELECT id, name, address, logo_url, is_deleted FROM offline_businesses ORDER BY id");
}

QString users()
{
    return table("SELECT id, username, password_hash, is_deleted FROM offline_users ORDER BY id");
}

} // namespace

class TestBundleSeeder : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void setupNotCompletedTouchesNothing()
    {
        TestEnv env;
        store(standardBundle(), false);
        waitTask(BundleSeeder::instance().ensureSeeded());
        QCOMPARE(businesses(), QString());
        QCOMPARE(users(), QString());
    }

    void emptyTablesAreFilledFromTheBundle()
    {
        TestEnv env;
        store(standardBundle());
        // Seeding must leave the DbNotifier value where it was.
        const int counter = DbNotifier::instance().value();
        waitTask(BundleSeeder::instance().ensureSeeded());
        QCOMPARE(businesses(), QString("b1|One|1 Road|null|0\nb2|Two|1 Road|null|0"));
        QCOMPARE(users(),
                 QString("u1|ama|pending:offline_setup_required|0\n"
                         "u2|kofi|pending:offline_setup_required|1\n"
                         "u3|esi|pending:offline_setup_required|0"));
        QCOMPARE(DbNotifier::instance().value(), counter);
    }

    void aTableWithAnyRowIsLeftAlone()
    {
        TestEnv env;
        store(standardBundle());
        // A single deleted row is enough to keep the bundle's businesses out, while the empty
        // users table is still filled.
        LocalDb::instance().db().insert("offline_businesses",
                                        {{"id", "old"}, {"account_id", "acc-1"}, {"name", "Gone"}, {"is_deleted", 1}});
        waitTask(BundleSeeder::instance().ensureSeeded());
        QCOMPARE(businesses(), QString("old|Gone|null|null|1"));
        QCOMPARE(LocalDb::instance().db().scalar("SELECT COUNT(*) FROM offline_users").toInt(), 3);
    }

    // The bundle is read only when a table has to be refilled: the store is
    // not asked for it again once both hold rows.
    void filledTablesLeaveTheBundleUnread()
    {
        TestEnv env;
        store(standardBundle());
        const auto bundleReads = [&env, stored = env.credentials().reads("twl_offline_bundle")] {
            return env.credentials().reads("twl_offline_bundle") - stored;
        };
        waitTask(BundleSeeder::instance().ensureSeeded());
        // Both tables were empty, so the first run reads the bundle once; the second finds rows in
        // both and reads nothing.
        QCOMPARE(bundleReads(), 1);
        waitTask(BundleSeeder::instance().ensureSeeded());
        QCOMPARE(bundleReads(), 1);

        // Emptying one table costs one more read, and only that table is refilled: businesses are
        // not duplicated.
        LocalDb::instance().db().exec("DELETE FROM offline_users");
        waitTask(BundleSeeder::instance().ensureSeeded());
        QCOMPARE(bundleReads(), 2);
        QCOMPARE(LocalDb::instance().db().scalar("SELECT COUNT(*) FROM offline_users").toInt(), 3);
        QCOMPARE(businesses(), QString("b1|One|1 Road|null|0\nb2|Two|1 Road|null|0"));
    }

    void missingListsAndRepeatedIds()
    {
        TestEnv env;
        // A missing users key counts as an empty list, and the second b1 replaces the first.
        QJsonObject bundle{{"businesses", QJsonArray{business("b1", "First"), business("b1", "Later")}}};
        store(bundle);
        waitTask(BundleSeeder::instance().ensureSeeded());
        QCOMPARE(businesses(), QString("b1|Later|1 Road|null|0"));
        QCOMPARE(users(), QString());
    }

    void malformedBundlesFailWithNothingWritten_data()
    {
        QTest::addColumn<QJsonObject>("bundle");
        QTest::newRow("users not a list") << QJsonObject{{"users", "many"}};
        QTest::newRow("a user that is not an object") << QJsonObject{{"users", QJsonArray{user("u1", "ama"), 7}}};
        // The first business is valid, yet nothing may be written when a later one lacks name.
        QJsonObject nameless = business("b2", "x");
        nameless.remove("name");
        QTest::newRow("a NOT NULL value missing")
            << QJsonObject{{"businesses", QJsonArray{business("b1", "One"), nameless}}};
    }
    void malformedBundlesFailWithNothingWritten()
    {
        QFETCH(QJsonObject, bundle);
        TestEnv env;
        store(bundle);
        // The failure reaches the test as an exception thrown from waitTask.
        QVERIFY_THROWS_EXCEPTION(std::exception, waitTask(BundleSeeder::instance().ensureSeeded()));
        QCOMPARE(businesses(), QString());
        QCOMPARE(users(), QString());
    }
};

QTEST_GUILESS_MAIN(TestBundleSeeder)
#include "tst_bundle_seeder.moc"
