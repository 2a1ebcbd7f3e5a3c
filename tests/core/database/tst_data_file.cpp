// The data file under faults: damaged, in the way, locked, read-only, on a
// full disk. Each is told as what it is, with what to do, and the file is
// left byte for byte as it was.
#include "core/database/data_file.h"
#include "core/database/local_db.h"
#include "core/platform/storage_space.h"
#include "support/file_size_limit.h"
#include "support/test_env.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTest>

#include <optional>

using namespace twl;

namespace {

using Kind = DataFileError::Kind;

// A data file with a customer in it, closed (its log folded in).
void makeBooks(const TestEnv& env)
{
    LocalDb::instance().insert("customers", Row{{"id", "c1"}, {"business_id", "b1"}, {"name", "Ama"}});
    LocalDb::instance().close();
    QVERIFY(QFileInfo(env.databasePath()).size() > 8 * 4096);
}

QByteArray digestOf(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "(none)";
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

// What the open threw, or none.
std::optional<DataFileError> openFailure()
{
    try {
        LocalDb::instance().db();
    } catch (const DataFileError& error) {
        return error;
    }
    return std::nullopt;
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

} // namespace

class TestDataFile : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each fault is named, says what to do, names the file, and leaves the
    // file's bytes as they were.
    void faultsAreToldAndTheFileKept_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("happened");
        QTest::addColumn<QString>("todo");
        QTest::newRow("cut short at a page") << "truncated" << int(Kind::Damaged)
                                             << "The data file is damaged or is not a Tarnwell data file"
                                             << "Put your latest backup";
        QTest::newRow("cut short inside a page") << "torn" << int(Kind::Damaged)
                                                 << "The data file is damaged or is not a Tarnwell data file"
                                                 << "Put your latest backup";
        QTest::newRow("garbage") << "garbage" << int(Kind::Damaged)
                                 << "The data file is damaged or is not a Tarnwell data file"
                                 << "Put your latest backup";
        QTest::newRow("a folder in its place")
            << "directory" << int(Kind::NotAFile) << "A folder stands where the data file should be"
            << "Move or rename the folder twl_local.db";
        QTest::newRow("locked by another program")
            << "locked" << int(Kind::InUse) << "The data file is in use by another program"
            << "Close the other program that has it open";
        QTest::newRow("read-only and of an older version")
            << "read-only old" << int(Kind::ReadOnly) << "The data file is read-only, and this version of Tarnwell"
            << "Make the file writable";
    }
    void faultsAreToldAndTheFileKept()
    {
        QFETCH(QString, fault);
        QFETCH(int, kind);
        QFETCH(QString, happened);
        QFETCH(QString, todo);
        TestEnv env;
        const QString path = env.databasePath();
        makeBooks(env);
        std::unique_ptr<SqlDb> locker;
        if (fault == "truncated" || fault == "torn") {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.resize(fault == "truncated" ? 4 * 4096 : 4 * 4096 + 1000));
        } else if (fault == "garbage") {
            QByteArray noise(12 * 1024, '\0');
            QRandomGenerator generator(52);
            for (char& c : noise)
                c = char(generator.bounded(256));
            writeFile(path, noise);
        } else if (fault == "directory") {
            QVERIFY(QFile::remove(path));
            QVERIFY(QDir().mkdir(path));
        } else if (fault == "locked") {
            locker = std::make_unique<SqlDb>(path);
            locker->exec("PRAGMA locking_mode = EXCLUSIVE");
            locker->exec("BEGIN EXCLUSIVE");
        } else if (fault == "read-only old") {
            {
                SqlDb old(path);
                old.exec("PRAGMA user_version = 5");
            }
            QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadGroup));
        }
        const QByteArray before = digestOf(path);

        QElapsedTimer clock;
        clock.start();
        const std::optional<DataFileError> error = openFailure();
        QVERIFY(error);
        QCOMPARE(int(error->kind()), kind);
        QCOMPARE(error->path(), path);
        QVERIFY2(error->happened().startsWith(happened), qPrintable(error->happened()));
        QVERIFY2(error->todo().contains(todo), qPrintable(error->todo()));
        QVERIFY(QString::fromUtf8(error->what()).startsWith(error->happened()));
        // Told once, not waited out by every read of the start.
        QVERIFY2(clock.elapsed() < 4000, qPrintable(QString::number(clock.elapsed())));
        // Nothing remembered: a second try tells the same.
        QCOMPARE(int(openFailure()->kind()), kind);

        locker.reset();
        LocalDb::instance().close();
        QCOMPARE(digestOf(path), before);
        if (fault == "directory")
            QVERIFY(QFileInfo(path).isDir());
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }

    // A file marked read-only opens for reading: the books read, a change is
    // refused, and the file is left as it was.
    void aReadOnlyFileOpensForReading()
    {
        TestEnv env;
        const QString path = env.databasePath();
        makeBooks(env);
        QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadGroup));
        const QByteArray before = digestOf(path);

        QVERIFY(!openFailure());
        QVERIFY(DataFile::readOnly());
        QCOMPARE(LocalDb::instance().db().scalar("SELECT name FROM customers WHERE id = 'c1'").toString(), "Ama");
        QVERIFY_THROWS_EXCEPTION(DbError, LocalDb::instance().insert(
                                              "customers", Row{{"id", "c2"}, {"business_id", "b1"}, {"name", "Kofi"}}));
        QVERIFY(DataFile::readOnlyHappened().contains("the books can be read, but not changed"));

        LocalDb::instance().close();
        QCOMPARE(digestOf(path), before);
        QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        QVERIFY(!openFailure());
        QVERIFY(!DataFile::readOnly());
    }

    // A full disk at open is told, naming the disk and what to free, and
    // never kills the process: with too little free space, and when the
    // log's shared memory cannot get its blocks (it is reserved before it is
    // mapped, where a sparse file on a full disk would bring SIGBUS).
    void aFullDiskAtOpenIsTold_data()
    {
        QTest::addColumn<bool>("fileSizeLimit");
        QTest::newRow("little free space") << false;
        QTest::newRow("shared memory cannot grow") << true;
    }
    void aFullDiskAtOpenIsTold()
    {
        QFETCH(bool, fileSizeLimit);
        TestEnv env;
        const QString path = env.databasePath();
        makeBooks(env);
        QVERIFY(!QFileInfo::exists(path + "-shm"));
        const QByteArray before = digestOf(path);
        std::optional<DataFileError> error;
        if (fileSizeLimit) {
            const FileSizeLimit full(16 * 1024);
            error = openFailure();
        } else {
            setFreeDiskBytesSource([](const QString&) { return qint64(200 * 1024); });
            error = openFailure();
            setFreeDiskBytesSource({});
        }
        QVERIFY(error);
        QCOMPARE(int(error->kind()), int(Kind::DiskFull));
        QVERIFY2(error->happened().startsWith("The disk that holds the data file is full"),
                 qPrintable(error->happened()));
        QVERIFY(error->todo().startsWith("Free some space on that disk"));
        LocalDb::instance().close();
        QCOMPARE(digestOf(path), before);
        // With room again, the books open.
        QVERIFY(!openFailure());
        QCOMPARE(LocalDb::instance().db().scalar("SELECT name FROM customers WHERE id = 'c1'").toString(), "Ama");
    }

    void diskFullWordsNameTheFolder()
    {
        TestEnv env;
        const QString file = QDir(env.documentsPath()).filePath("twl_backup_x.db.part");
        QCOMPARE(diskFullMessage(file).left(60),
                 QStringLiteral("The disk that holds %1 is full. Free some space on it")
                     .arg(QDir::toNativeSeparators(env.documentsPath()))
                     .left(60));
        setFreeDiskBytesSource([](const QString&) { return qint64(10); });
        QVERIFY(looksFull(file));
        setFreeDiskBytesSource({});
        QVERIFY(!looksFull(file));
        {
            const FileSizeLimit full(1024);
            QVERIFY(looksFull(file));
        }
    }
};

QTEST_MAIN(TestDataFile)
#include "tst_data_file.moc"
