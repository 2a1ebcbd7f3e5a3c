#include "core/database/local_db.h"
#include "core/database/sale_sums.h"
#include "core/database/schema.h"
#include "core/database/search_index.h"
#include "support/test_env.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <sqlite3.h>

using namespace twl;

namespace {

// Returns the names of one object type ("table" or "index"), sorted by name so they can be
// compared with sorted expected lists, leaving out SQLite's own internal objects.
QStringList objectNames(SqlDb& db, const QString& type)
{
    QStringList names;
    for (const Row& row :
         db.query("SELECT name FROM sqlite_master WHERE type=? AND name NOT LIKE 'sqlite_%' ORDER BY name", {type}))
        names.append(row.text("name"));
    return names;
}

QStringList columnNames(SqlDb& db, const QString& table)
{
    QStringList names;
    for (const Row& row : db.query(QStringLiteral("PRAGMA table_info(%1)").arg(table)))
        names.append(row.text("name"));
    return names;
}

// Writes an old-layout file: the version-1 tables, as an earlier release made them.
void writeOldFile(const QString& path, int version, bool withReferenceNo, bool withAuditLog)
{
    // Rows p1, u1 and c1 go in before the version stamp, so the upgrade must carry existing data
    // forward. For version 1 product_units has no selling_price column, so the upgrade must add it
    // and the default 0 must show for u1.
    SqlDb db(path);
    db.exec("CREATE TABLE products (id TEXT PRIMARY KEY, business_id TEXT NOT NULL, name TEXT NOT NULL, "
            "description TEXT, base_unit_name TEXT NOT NULL, created_at TEXT, updated_at TEXT, "
            "last_synced_at TEXT, is_deleted INTEGER DEFAULT 0)");
    db.exec(
        QStringLiteral("CREATE TABLE product_units (id TEXT PRIMARY KEY, business_id TEXT NOT NULL, "
                       "product_id TEXT NOT NULL, unit_name TEXT NOT NULL, conversion_factor REAL NOT NULL DEFAULT 1, "
                       "%1 is_base_unit INTEGER DEFAULT 0, created_at TEXT, updated_at TEXT, last_synced_at TEXT, "
                       "is_deleted INTEGER DEFAULT 0)")
            .arg(version >= 2 ? "selling_price REAL NOT NULL DEFAULT 0," : ""));
    db.exec("CREATE TABLE customers (id TEXT PRIMARY KEY, business_id TEXT NOT NULL, name TEXT NOT NULL, phone TEXT, "
            "balance_owed REAL DEFAULT 0, created_at TEXT, updated_at TEXT, last_synced_at TEXT, "
            "is_deleted INTEGER DEFAULT 0)");
    db.exec("CREATE TABLE suppliers (id TEXT PRIMARY KEY, business_id TEXT NOT NULL, name TEXT NOT NULL, phone TEXT, "
            "balance_owed REAL DEFAULT 0, created_at TEXT, updated_at TEXT, last_synced_at TEXT, "
            "is_deleted INTEGER DEFAULT 0)");
    db.exec(
        QStringLiteral("CREATE TABLE sales (id TEXT PRIMARY KEY, business_id TEXT NOT NULL, user_id TEXT NOT NULL, "
                       "customer_id TEXT, total_amount REAL NOT NULL, amount_paid REAL DEFAULT 0, %1 sale_date TEXT, "
                       "created_at TEXT, updated_at TEXT, last_synced_at TEXT, is_deleted INTEGER DEFAULT 0, "
                       "is_synced INTEGER DEFAULT 0)")
            .arg(withReferenceNo ? "reference_no TEXT," : ""));
    if (withAuditLog) {
        db.exec("CREATE TABLE audit_log (id INTEGER PRIMARY KEY AUTOINCREMENT, business_id TEXT NOT NULL, "
                "user_id TEXT NOT NULL, username TEXT NOT NULL, action TEXT NOT NULL, entity_type TEXT NOT NULL, "
                "entity_id TEXT NOT NULL, entity_name TEXT, detail TEXT, before_json TEXT, after_json TEXT, "
                "created_at TEXT NOT NULL)");
        db.exec("INSERT INTO audit_log (business_id,user_id,username,action,entity_type,entity_id,created_at) "
                "VALUES ('b1','u1','ann','SALE_CREATED','sale','s1','2024-01-01T10:00:00.000')");
    }
    db.exec("INSERT INTO products (id,business_id,name,base_unit_name) VALUES ('p1','b1','Rice','kg')");
    db.exec("INSERT INTO product_units (id,business_id,product_id,unit_name) VALUES ('u1','b1','p1','kg')");
    db.exec("INSERT INTO customers (id,business_id,name) VALUES ('c1','b1','Ama')");
    // Stamped last: the opener reads user_version to pick the upgrade steps to run, so 1 here
    // means every step from 2 up.
    db.exec(QStringLiteral("PRAGMA user_version = %1").arg(version));
}

} // namespace

class TestLocalDb : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void createsFreshFile()
    {
        TestEnv env;
        QVERIFY(!QFile::exists(env.databasePath()));
        SqlDb& db = LocalDb::instance().db();
        QVERIFY(QFile::exists(env.databasePath()));
        // A fresh file is created directly at the current version 6 with foreign keys on.
        QCOMPARE(db.scalar("PRAGMA user_version").toInt(), 6);
        QCOMPARE(db.scalar("PRAGMA foreign_keys").toInt(), 1);
        // The layout's 19 tables, and the search index's beside them (FTS5
        // keeps its own tables under the index's name).
        QStringList tables = objectNames(db, "table");
        // FTS5 shadow tables for the search index appear under the search_grams_ prefix and are
        // named in no list, so they are dropped before comparing.
        tables.removeIf([](const QString& name) { return name.startsWith("search_grams_"); });
        // Every table in the file comes from exactly these three sources; QCOMPARE on the sorted
        // lists fails on both extra and missing tables.
        QStringList expected = Schema::tables() + SearchIndex::tables() + SaleSums::tables();
        QCOMPARE(Schema::tables().size(), 19);
        expected.sort();
        QCOMPARE(tables, expected);
        QStringList indexes = objectNames(db, "index");
        QStringList expectedIndexes = Schema::indexNames() + SearchIndex::indexes() + SaleSums::indexes();
        expectedIndexes.sort();
        QCOMPARE(indexes, expectedIndexes);
        QVERIFY(indexes.size() >= 8); // the layout's eight, then any added for speed
        QCOMPARE(columnNames(db, "sales"), Schema::columns("sales"));
        QCOMPARE(Schema::columns("sales").last(), QString("is_synced"));
        QCOMPARE(Schema::columns("batches").size(), 14);
    }

    void upgradesOlderFiles_data()
    {
        QTest::addColumn<int>("version");
        QTest::addColumn<bool>("withReferenceNo");
        QTest::addColumn<bool>("withAuditLog");
        QTest::newRow("v1") << 1 << false << false;
        QTest::newRow("v2 with audit log") << 2 << false << true;
        QTest::newRow("v5 with reference_no") << 5 << true << true;
    }

    // Each row starts from a different stored version and must reach 6 with every later column
    // present and old rows kept.
    void upgradesOlderFiles()
    {
        QFETCH(int, version);
        QFETCH(bool, withReferenceNo);
        QFETCH(bool, withAuditLog);
        TestEnv env;
        // A v5 file has the later columns already; build it from the schema.
        if (version == 5) {
            SqlDb db(env.databasePath());
            // The current create statements, run as one multi-statement exec, give a v5-stamped
            // file that already has all the later columns, so the step from 5 must not trip over
            // columns already there.
            db.exec(Schema::createStatements().join(";"));
            db.exec("INSERT INTO customers (id,business_id,name) VALUES ('c1','b1','Ama')");
            db.exec("INSERT INTO audit_log (business_id,user_id,username,action,entity_type,entity_id,created_at) "
                    "VALUES ('b1','u1','ann','SALE_CREATED','sale','s1','2024-01-01T10:00:00.000')");
            db.exec("PRAGMA user_version = 5");
        } else {
            writeOldFile(env.databasePath(), version, withReferenceNo, withAuditLog);
        }
        SqlDb& db = LocalDb::instance().db();
        QCOMPARE(db.scalar("PRAGMA user_version").toInt(), 6);
        QVERIFY(columnNames(db, "sales").contains("reference_no"));
        QVERIFY(columnNames(db, "customers").contains("credit_limit"));
        QVERIFY(columnNames(db, "customers").contains("customer_email"));
        QVERIFY(columnNames(db, "suppliers").contains("supplier_email"));
        QVERIFY(columnNames(db, "product_units").contains("selling_price"));
        QVERIFY(objectNames(db, "table").contains("audit_log"));
        QVERIFY(objectNames(db, "index").contains("idx_audit_business"));
        QVERIFY(objectNames(db, "index").contains("idx_audit_entity"));
        QCOMPARE(db.scalar("SELECT name FROM customers WHERE id='c1'").toString(), QString("Ama"));
        // The added selling_price must read as 0 for the u1 row written without it, and
        // credit_limit must sit before customer_email in the column list.
        if (version < 5) {
            QCOMPARE(db.scalar("SELECT selling_price FROM product_units WHERE id='u1'").toDouble(), 0.0);
            // Added in the documented order.
            const QStringList customerColumns = columnNames(db, "customers");
            QVERIFY(customerColumns.indexOf("credit_limit") < customerColumns.indexOf("customer_email"));
        }
        // The single audit row inserted by the old file must survive the upgrade.
        if (withAuditLog)
            QCOMPARE(db.scalar("SELECT COUNT(*) FROM audit_log").toInt(), 1);
    }

    void currentAndNewerVersionsKeepContents_data()
    {
        QTest::addColumn<int>("version");
        QTest::newRow("v6") << 6;
        QTest::newRow("v7") << 7;
    }

    // A file stamped 6 or 7 gets no upgrade steps: no schema tables are created and the two-column
    // customers table stays as it is. It still reports version 6 after the open, so a v7 stamp
    // reads back as 6. Foreign keys are switched on for the connection either way.
    void currentAndNewerVersionsKeepContents()
    {
        QFETCH(int, version);
        TestEnv env;
        {
            SqlDb db(env.databasePath());
            db.exec("CREATE TABLE customers (id TEXT PRIMARY KEY, name TEXT)");
            db.exec("INSERT INTO customers VALUES ('c1','Ama')");
            db.exec(QStringLiteral("PRAGMA user_version = %1").arg(version));
        }
        SqlDb& db = LocalDb::instance().db();
        QCOMPARE(db.scalar("PRAGMA user_version").toInt(), 6);
        QCOMPARE(objectNames(db, "table"), QStringList{"customers"});
        QCOMPARE(columnNames(db, "customers"), (QStringList{"id", "name"}));
        QCOMPARE(db.scalar("SELECT name FROM customers").toString(), QString("Ama"));
        QCOMPARE(db.scalar("PRAGMA foreign_keys").toInt(), 1);
    }

    // A v6 file whose sync_queue has only its first seven columns gains the seven late ones at
    // open, appended in this order. The existing row gets NULL in them, and a second open must
    // find them and add no duplicates.
    void queueGainsItsLateColumnsAtOpen()
    {
        TestEnv env;
        {
            SqlDb db(env.databasePath());
            db.exec("CREATE TABLE sync_queue (id INTEGER PRIMARY KEY AUTOINCREMENT, table_name TEXT NOT NULL, "
                    "record_id TEXT NOT NULL, operation TEXT NOT NULL, payload TEXT NOT NULL, "
                    "attempts INTEGER DEFAULT 0, created_at TEXT NOT NULL)");
            db.exec("INSERT INTO sync_queue (table_name, record_id, operation, payload, created_at) "
                    "VALUES ('customers', 'c1', 'INSERT', '{}', '2024-01-01T10:00:00.000')");
            db.exec("PRAGMA user_version = 6");
        }
        SqlDb& db = LocalDb::instance().db();
        QCOMPARE(db.scalar("PRAGMA user_version").toInt(), 6);
        QCOMPARE(columnNames(db, "sync_queue").mid(7),
                 QStringList({"last_error", "user_id", "user_role", "clock_offset_ms", "clock_run", "clock_base_ms",
                              "user_name"}));
        QCOMPARE(db.scalar("SELECT record_id FROM sync_queue WHERE last_error IS NULL").toString(), QString("c1"));
        // The next open finds it there.
        env.reopenDatabase();
        QCOMPARE(columnNames(LocalDb::instance().db(), "sync_queue").count("last_error"), 1);
        QCOMPARE(columnNames(LocalDb::instance().db(), "sync_queue").count("clock_offset_ms"), 1);
    }

    // Opening a v3 file that lacks customers makes the credit_limit step fail with an error other
    // than a duplicate column. That failure aborts the open with DbError, rolls back reference_no
    // and leaves the version at 3. Once customers exists, the next open retries from 3 and reaches
    // 6.
    void failingUpgradeAbortsTheOpen()
    {
        TestEnv env;
        {
            // A version-3 file without a customers table: adding credit_limit
            // fails for a reason other than "already there".
            SqlDb db(env.databasePath());
            db.exec("CREATE TABLE sales (id TEXT PRIMARY KEY)");
            db.exec("CREATE TABLE suppliers (id TEXT PRIMARY KEY)");
            db.exec("PRAGMA user_version = 3");
        }
        QVERIFY_THROWS_EXCEPTION(DbError, LocalDb::instance().db());
        {
            SqlDb db(env.databasePath());
            QCOMPARE(db.scalar("PRAGMA user_version").toInt(), 3);
            // Rolled back: the statement that had succeeded is undone too.
            QVERIFY(!columnNames(db, "sales").contains("reference_no"));
            db.exec("CREATE TABLE customers (id TEXT PRIMARY KEY)");
        }
        // Nothing was remembered: the next use tries again and succeeds.
        SqlDb& db = LocalDb::instance().db();
        QCOMPARE(db.scalar("PRAGMA user_version").toInt(), 6);
        QVERIFY(columnNames(db, "customers").contains("credit_limit"));
    }

    // Each call to insert, update, rawUpdate or transaction raises the counter by exactly one and
    // emits changed once, five in all here. Raw SQL through db() and failed writes leave it as it
    // was.
    void writesRaiseTheCounterOnce()
    {
        TestEnv env;
        LocalDb& local = LocalDb::instance();
        local.db();
        DbNotifier& counter = dbChangeProvider();
        QSignalSpy spy(&counter, &Notifier::changed);
        int before = counter.value();

        local.insert("customers", Row{{"id", "c1"}, {"business_id", "b1"}, {"name", "Ama"}});
        QCOMPARE(counter.value(), ++before);
        // Same id: replaced, counter still rises once.
        local.insert("customers", Row{{"id", "c1"}, {"business_id", "b1"}, {"name", "Ama B"}});
        QCOMPARE(counter.value(), ++before);
        QCOMPARE(local.query("customers").size(), 1);
        QCOMPARE(local.query("customers").first().text("name"), QString("Ama B"));

        // A where clause matching no row returns 0 yet still counts as a write.
        QCOMPARE(local.update("customers", Row{{"phone", "555"}}, "id=?", {"nope"}), 0);
        QCOMPARE(counter.value(), ++before);
        QCOMPARE(local.rawUpdate("UPDATE customers SET phone=? WHERE id=?", {"777", "c1"}), 1);
        QCOMPARE(counter.value(), ++before);
        QCOMPARE(local.transaction([](SqlDb& db) {
            return db.execute("UPDATE customers SET name=? WHERE id=?", {"Ama C", "c1"});
        }),
                 1);
        QCOMPARE(counter.value(), ++before);
        QCOMPARE(spy.count(), 5);

        // Direct SQL does not move it.
        local.db().execute("UPDATE customers SET name=? WHERE id=?", {"Direct", "c1"});
        QCOMPARE(counter.value(), before);

        // Failures do not move it and leave the tables as they were.
        QVERIFY_THROWS_EXCEPTION(DbError, local.rawUpdate("UPDATE nowhere SET x=1"));
        // The body's own exception type comes out of transaction unchanged, after both the update
        // and the insert inside it are rolled back; name stays "Direct" and no transaction is left
        // open.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, local.transaction([](SqlDb& db) {
            db.execute("UPDATE customers SET name=? WHERE id=?", {"Rolled", "c1"});
            db.insert("customers", Row{{"id", "c2"}, {"business_id", "b1"}, {"name", "Kofi"}});
            throw std::runtime_error("boom");
        }));
        QCOMPARE(counter.value(), before);
        QCOMPARE(local.query("customers").size(), 1);
        QCOMPARE(local.query("customers", "id=?", {"c1"}).first().text("name"), QString("Direct"));
        QVERIFY(!local.inTransaction());
    }

    // Table and column names are checked against Schema before any SQL is built, so a name
    // carrying SQL throws DbError. The same text as an id value is stored as data and finds its
    // row again.
    void namesComeFromTheSchemaOnly()
    {
        TestEnv env;
        LocalDb& local = LocalDb::instance();
        QVERIFY_THROWS_EXCEPTION(DbError, local.insert("customers; DROP TABLE sales", Row{{"id", "x"}}));
        QVERIFY_THROWS_EXCEPTION(DbError, local.insert("customers", Row{{"id", "x"}, {"name) VALUES (1);--", "x"}}));
        QVERIFY_THROWS_EXCEPTION(DbError, local.query("nowhere"));
        // Values are bound, never spliced.
        local.insert("customers", Row{{"id", "x'); DROP TABLE sales;--"}, {"business_id", "b"}, {"name", "n"}});
        QCOMPARE(local.query("customers", "id=?", {"x'); DROP TABLE sales;--"}).size(), 1);
        QVERIFY(Schema::isTable("sales"));
        QCOMPARE(local.db().scalar("SELECT COUNT(*) FROM sqlite_master WHERE name='sales'").toInt(), 1);
    }

    // A LocalDb write called from inside a LocalDb::transaction body throws DbError; the
    // transaction rolls back, so no customer row remains.
    void writesInsideATransactionAreRefused()
    {
        TestEnv env;
        LocalDb& local = LocalDb::instance();
        QVERIFY_THROWS_EXCEPTION(DbError, local.transaction([&](SqlDb&) {
            local.insert("customers", Row{{"id", "c1"}, {"business_id", "b"}, {"name", "n"}});
        }));
        QCOMPARE(local.query("customers").size(), 0);
    }

    // query selects every schema column in schema order, whatever the insert set. Columns left out
    // of the insert read back as their defaults (selling_price 0, is_base_unit 0) or NULL
    // (created_at).
    void queryKeepsColumnOrderAndTypes()
    {
        TestEnv env;
        LocalDb& local = LocalDb::instance();
        local.insert("product_units",
                     Row{{"id", "u1"},
                         {"business_id", "b"},
                         {"product_id", "p"},
                         {"unit_name", "box"},
                         {"conversion_factor", 12.5}});
        // Arguments are the table, the where clause, its bound values and the order-by text.
        const Rows rows = local.query("product_units", "business_id=?", {"b"}, "unit_name ASC");
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].columns(), Schema::columns("product_units"));
        QCOMPARE(rows[0].real("conversion_factor"), 12.5);
        QCOMPARE(rows[0].value("selling_price").toDouble(), 0.0);
        QVERIFY(rows[0].isNull("created_at"));
        QCOMPARE(rows[0].integer("is_base_unit"), 0);
    }
};

// The tests need an event loop for the signal spy but no GUI, so a core application is enough.
QTEST_GUILESS_MAIN(TestLocalDb)
#include "tst_local_db.moc"
