#include "core/database/db_worker.h"
#include "core/database/local_db.h"
#include "core/database/schema.h"
#include "support/task_wait.h"
#include "support/test_env.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QSemaphore>
#include <QTest>

#include <cstdio>
#include <cstdlib>

using namespace twl;

namespace {

void addSale(SqlDb& db, const QString& id, int lines)
{
    db.insertNew("sales",
                 Row{{"id", id},
                     {"business_id", "b1"},
                     {"user_id", "u1"},
                     {"total_amount", 10.0 * lines},
                     {"sale_date", "2024-03-01"}});
    for (int i = 0; i < lines; ++i) {
        db.insertNew("sale_items",
                     Row{{"id", QStringLiteral("%1-%2").arg(id).arg(i)},
                         {"sale_id", id},
                         {"batch_id", "bt1"},
                         {"product_unit_id", "pu1"},
                         {"qty_sold", 1.0},
                         {"qty_sold_base_unit", 1.0},
                         {"selling_price_per_unit", 10.0},
                         // Long enough that a small page cache spills to the log.
                         {"cost_price_at_sale", 4.0},
                         {"created_at", QString(200, QLatin1Char('x'))}});
    }
}

// The child side of the crash test: commits one sale, then starts a second
// and hangs inside its transaction until killed. Its small page cache makes
// the uncommitted pages spill into the write-ahead log first.
int writeAndHang(const QString& path)
{
    SqlDb db(path);
    Schema::openProcedure(db);
    db.exec("BEGIN IMMEDIATE");
    addSale(db, "committed", 3);
    db.exec("COMMIT");
    db.exec("PRAGMA cache_size = 20");
    db.exec("BEGIN IMMEDIATE");
    addSale(db, "partial", 4000);
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    while (std::getchar() != EOF) {}
    std::_Exit(3); // no rollback, no close: as a crash leaves it
}

struct Outcome {
    bool resumed = false;
    bool touched = false;
};

// A caller's coroutine, as a screen writes it.
QCoro::Task<> loadInto(QObject* owner, std::shared_ptr<QSemaphore> gate, std::shared_ptr<Outcome> outcome)
{
    QPointer<QObject> self(owner);
    auto read = LocalDb::instance().readInBackground([gate](SqlDb& db) {
        gate->tryAcquire(1, 30000);
        return db.query("SELECT * FROM sales");
    });
    const Rows rows = co_await std::move(read);
    outcome->resumed = true;
    if (!self)
        co_return;
    self->setObjectName(QString::number(rows.size()));
    outcome->touched = true;
}

struct Counts {
    int before = -1;
    int after = -1;
};

} // namespace

class TestBackgroundRead : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void readsBesideAWrite()
    {
        TestEnv env;
        LocalDb& local = LocalDb::instance();
        local.transaction([](SqlDb& db) { addSale(db, "s1", 1); });

        // The read counts, lets the UI thread write, then counts again.
        auto started = std::make_shared<QSemaphore>();
        auto written = std::make_shared<QSemaphore>();
        QCoro::Task<Counts> read = local.readInBackground([started, written](SqlDb& db) {
            Counts counts;
            counts.before = db.scalar("SELECT COUNT(*) FROM sales").toInt();
            started->release();
            written->tryAcquire(1, 30000);
            counts.after = db.scalar("SELECT COUNT(*) FROM sales").toInt();
            return counts;
        });
        started->acquire();
        // The reader holds its snapshot and waits for this write: a write that
        // had to wait for the reader would fail busy instead of finishing.
        local.transaction([](SqlDb& db) { addSale(db, "s2", 2); });
        QCOMPARE(local.db().scalar("SELECT COUNT(*) FROM sales").toInt(), 2);
        written->release();

        const Counts counts = waitTask(std::move(read));
        QCOMPARE(counts.before, 1);
        QCOMPARE(counts.after, 1); // one snapshot for the whole read
        // A later read sees the write.
        QCOMPARE(waitTask(local.readInBackground([](SqlDb& db) {
                     return db.query("SELECT id FROM sales ORDER BY id");
                 })).size(),
                 2);
    }

    void failuresReachTheCaller_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::newRow("bad SQL") << "SELECT nothing FROM nowhere";
        QTest::newRow("write refused") << "DELETE FROM sales";
    }

    void failuresReachTheCaller()
    {
        QFETCH(QString, sql);
        TestEnv env;
        LocalDb& local = LocalDb::instance();
        local.transaction([](SqlDb& db) { addSale(db, "s1", 1); });
        QVERIFY_THROWS_EXCEPTION(DbError, waitTask(local.readInBackground([sql](SqlDb& db) { db.execute(sql); })));
        QCOMPARE(local.db().scalar("SELECT COUNT(*) FROM sales").toInt(), 1);
        // The worker is free again.
        QCOMPARE(waitTask(local.readInBackground(
                     [](SqlDb& db) { return db.scalar("SELECT COUNT(*) FROM sale_items").toInt(); })),
                 1);
    }

    void aClosedCallerGetsNothing()
    {
        TestEnv env;
        LocalDb& local = LocalDb::instance();
        local.transaction([](SqlDb& db) { addSale(db, "s1", 1); });

        auto outcome = std::make_shared<Outcome>();
        auto gate = std::make_shared<QSemaphore>();
        auto* caller = new QObject;
        QCoro::Task<> task = loadInto(caller, gate, outcome);
        delete caller; // the screen closes while the read runs
        gate->release();
        waitTask(std::move(task));
        QVERIFY(outcome->resumed);
        QVERIFY(!outcome->touched);
    }

    // A write on the writer thread commits as one or rolls back and throws;
    // meanwhile the UI thread's connection reads the last commit, unblocked.
    void backgroundWrites()
    {
        TestEnv env;
        LocalDb& local = LocalDb::instance();
        auto started = std::make_shared<QSemaphore>();
        auto go = std::make_shared<QSemaphore>();
        QCoro::Task<int> write = writeInBackground([started, go](SqlDb& db) {
            addSale(db, "s1", 2);
            started->release();
            go->tryAcquire(1, 30000);
            return db.scalar("SELECT COUNT(*) FROM sale_items").toInt();
        });
        started->acquire();
        QCOMPARE(local.db().scalar("SELECT COUNT(*) FROM sales").toInt(), 0);
        go->release();
        QCOMPARE(waitTask(std::move(write)), 2);
        QCOMPARE(local.db().scalar("SELECT COUNT(*) FROM sales").toInt(), 1);

        QVERIFY_THROWS_EXCEPTION(DbError, waitTask(writeInBackground([](SqlDb& db) {
                                     addSale(db, "s2", 1);
                                     db.execute("INSERT INTO nowhere VALUES (1)");
                                 })));
        QCOMPARE(local.db().scalar("SELECT GROUP_CONCAT(id) FROM sales").toString(), QString("s1"));
        local.transaction([](SqlDb& db) { addSale(db, "s3", 1); });

        // After a close the writer opens the file again.
        local.close();
        QCOMPARE(waitTask(writeInBackground(
                     [](SqlDb& db) { return db.scalar("SELECT GROUP_CONCAT(id) FROM sales").toString(); })),
                 QString("s1,s3"));
    }

    // A reader connection stays open between reads (its cache warm) until
    // the database closes.
    void readersStayWarm()
    {
        TestEnv env;
        LocalDb& local = LocalDb::instance();
        waitTask(local.readInBackground([](SqlDb& db) { db.exec("PRAGMA cache_size = -1234"); }));
        const auto cacheSize = [&local] {
            return waitTask(local.readInBackground([](SqlDb& db) { return db.scalar("PRAGMA cache_size").toInt(); }));
        };
        QCOMPARE(cacheSize(), -1234);
        local.close();
        QCOMPARE(cacheSize(), -65536);
    }

    void killedMidTransactionLeavesNoPartialSale()
    {
        TestEnv env;
        const QString path = env.databasePath();
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {"--write-and-hang", path});
        QVERIFY(child.waitForStarted());
        while (!child.canReadLine())
            QVERIFY2(child.waitForReadyRead(60000), "the writing child did not get ready");
        QCOMPARE(child.readLine().trimmed(), QByteArray("ready"));
        // The log holds the committed sale and pages of the unfinished one.
        QVERIFY(QFileInfo(path + "-wal").size() > 100 * 1024);
        child.kill();
        QVERIFY(child.waitForFinished());

        SqlDb& db = LocalDb::instance().db();
        QCOMPARE(db.scalar("PRAGMA integrity_check").toString(), QString("ok"));
        QCOMPARE(db.scalar("PRAGMA journal_mode").toString(), QString("wal"));
        QCOMPARE(db.scalar("SELECT GROUP_CONCAT(id) FROM sales").toString(), QString("committed"));
        QCOMPARE(db.scalar("SELECT COUNT(*) FROM sale_items").toInt(), 3);
        QCOMPARE(db.scalar("SELECT COUNT(*) FROM sale_items WHERE sale_id='partial'").toInt(), 0);
    }
};

int main(int argc, char** argv)
{
    if (argc == 3 && qstrcmp(argv[1], "--write-and-hang") == 0)
        return writeAndHang(QString::fromLocal8Bit(argv[2]));
    QCoreApplication app(argc, argv);
    TestBackgroundRead test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_background_read.moc"
