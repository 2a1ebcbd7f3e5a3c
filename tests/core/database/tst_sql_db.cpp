/*
 * Tests SqlDb's statement cache, row columns and connection handling, each against a fresh
 * WAL-mode file holding one table `t`. init opens a new SqlDb on its own file before every test
 * and cleanup closes it, so no test sees another's rows or cached statements. The cases check that
 * a statement is cached once per SQL text, and reused after a failed step. They also check that a
 * nested use of the same text gets its own statement, that column names follow schema changes,
 * that a half-read statement does not pin an old snapshot, and that close works while a statement
 * is still held.
 */
#include "core/database/sql_db.h"

#include <QTemporaryDir>
#include <QTest>

using namespace twl;

class TestSqlDb : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        QVERIFY(dir_.isValid());
        // dir_ is shared by every test, so the pre-incremented serial gives each test its own
        // file: cache-1.db, then cache-2.db and so on.
        path_ = dir_.filePath(QStringLiteral("cache-%1.db").arg(++serial_));
        db_ = std::make_unique<SqlDb>(path_);
        // WAL lets the second connection in aStatementLeftMidwayHoldsNoSnapshot write while this
        // one has a statement open.
        db_->exec("PRAGMA journal_mode = WAL");
        db_->exec("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT)");
    }

    // Resetting the pointer closes the connection and its cached statements before the next init
    // opens another file.
    void cleanup() { db_.reset(); }

    void statementsAreReusedPerText()
    {
        SqlDb& db = *db_;
        // The count is taken here rather than assumed zero, because the statements run by init may
        // already sit in the cache.
        const int before = db.cachedStatementCount();
        for (int i = 0; i < 50; ++i)
            db.execute("INSERT INTO t (name) VALUES (?)", {QStringLiteral("n%1").arg(i)});
        // Fifty executions of one SQL text add a single cached statement, whatever values are
        // bound.
        QCOMPARE(db.cachedStatementCount(), before + 1);
        for (int i = 0; i < 3; ++i) {
            const Rows rows = db.query("SELECT id, name FROM t WHERE id <= ? ORDER BY id", {2});
            QCOMPARE(rows.size(), 2);
            QCOMPARE(rows[1].text("name"), QString("n1"));
            // Rows of one run share one list of names.
            QCOMPARE(rows[0].columns(), (QStringList{"id", "name"}));
            // Equal data pointers show both rows hold one shared column list, not one copy each.
            QVERIFY(rows[0].columns().constData() == rows[1].columns().constData());
        }
        // Three runs of the SELECT add exactly one more entry, two in all since the count was
        // taken.
        QCOMPARE(db.cachedStatementCount(), before + 2);
        // A failed step leaves the statement ready for the next call.
        db.execute("CREATE UNIQUE INDEX t_name ON t(name)");
        // "n0" is already in the table, so the new unique index makes the step fail with DbError.
        QVERIFY_THROWS_EXCEPTION(DbError, db.execute("INSERT INTO t (name) VALUES (?)", {"n0"}));
        // The same cached INSERT text then succeeds, so the failed step did not leave its
        // statement unusable.
        QCOMPARE(db.execute("INSERT INTO t (name) VALUES (?)", {"fresh"}), 1);
    }

    void aNestedUseOfTheSameTextGetsItsOwn()
    {
        SqlDb& db = *db_;
        for (const char* name : {"a", "b", "c"})
            db.execute("INSERT INTO t (name) VALUES (?)", {name});
        const QString sql = "SELECT name FROM t WHERE id >= ? ORDER BY id";
        // `outer` holds the statement for `sql` while stepping. The nested query with the same
        // text must not take it over, or rebinding it to 2 would break the outer walk. Seeing a,
        // b, c shows the outer walk was untouched, and 2 is the nested count for ids 2 and 3.
        Statement outer = db.prepare(sql);
        outer.bind({1});
        QStringList seen;
        while (outer.step()) {
            seen.append(outer.row().text("name"));
            QCOMPARE(db.query(sql, {2}).size(), 2);
        }
        QCOMPARE(seen, (QStringList{"a", "b", "c"}));
    }

    void aSchemaChangeRenewsTheColumns()
    {
        SqlDb& db = *db_;
        db.execute("INSERT INTO t (name) VALUES (?)", {"a"});
        QCOMPARE(db.queryOne("SELECT * FROM t").columns(), (QStringList{"id", "name"}));
        // The same "SELECT *" text must report the renamed column, so the cached column names must
        // not outlive the schema change.
        db.exec("ALTER TABLE t RENAME COLUMN name TO title");
        QCOMPARE(db.queryOne("SELECT * FROM t").columns(), (QStringList{"id", "title"}));
        // The added column's default shows up on the row that existed before the column.
        db.exec("ALTER TABLE t ADD COLUMN phone TEXT DEFAULT '555'");
        const Row row = db.queryOne("SELECT * FROM t");
        QCOMPARE(row.columns(), (QStringList{"id", "title", "phone"}));
        QCOMPARE(row.text("phone"), QString("555"));
    }

    void aStatementLeftMidwayHoldsNoSnapshot()
    {
        SqlDb& db = *db_;
        for (const char* name : {"a", "b"})
            db.execute("INSERT INTO t (name) VALUES (?)", {name});
        // queryOne stops after the first of two rows; the statement it keeps
        // must not keep reading the old snapshot.
        QCOMPARE(db.queryOne("SELECT name FROM t ORDER BY id").text("name"), QString("a"));
        {
            // A second connection on the same file adds "c" and is closed at the end of the block,
            // before the count.
            SqlDb other(path_);
            other.execute("INSERT INTO t (name) VALUES (?)", {"c"});
        }
        // Seeing 3 rows means the statement queryOne left after its first row was not keeping this
        // connection on the two-row snapshot.
        QCOMPARE(db.scalar("SELECT COUNT(*) FROM t").toInt(), 3);
        // No open transaction remains on this connection after the queryOne and the count.
        QVERIFY(!db.inTransaction());
    }

    void closingWhileAStatementIsHeld()
    {
        // `held` outlives close; close must still empty the cache, and `held` keeps its own
        // statement until it is destroyed.
        Statement held = db_->prepare("SELECT name FROM t");
        db_->close();
        QCOMPARE(db_->cachedStatementCount(), 0);
        // `held` finalises its statement when it goes (ASan checks the rest).
    }

private:
    // The temporary directory lives as long as the test object, so all per-test files go with it
    // at the end.
    QTemporaryDir dir_;
    QString path_;
    int serial_ = 0;
    std::unique_ptr<SqlDb> db_;
};

QTEST_GUILESS_MAIN(TestSqlDb)
#include "tst_sql_db.moc"
