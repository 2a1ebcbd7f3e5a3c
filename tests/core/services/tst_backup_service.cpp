#include "core/database/local_db.h"
#include "core/database/sql_db.h"
#include "core/platform/app_services.h"
#include "core/platform/clock.h"
#include "core/platform/share_service.h"
#include "core/services/backup_service.h"
#include "support/fakes/folder_will_not_open.h"
#include "support/fakes/share_service.h"
#include "support/file_size_limit.h"
#include "support/task_wait.h"
#include "support/test_env.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>

#include <memory>
#include <optional>

using namespace twl;

namespace {

const QDateTime kMoment(QDate(2026, 3, 1), QTime(14, 5, 9));

SqlDb& db()
{
    return LocalDb::instance().db();
}

// A table of `rows` rows of 4 KB each, so the copy takes several steps.
void fillNotes(SqlDb& handle, int rows)
{
    handle.exec("CREATE TABLE IF NOT EXISTS backup_notes (id INTEGER PRIMARY KEY, body BLOB)");
    for (int i = 0; i < rows; ++i)
        handle.execute("INSERT INTO backup_notes (body) VALUES (randomblob(4000))");
}

int notesIn(const QString& path)
{
    SqlDb copy(path, SqlDb::Mode::ReadOnly);
    return copy.scalar("SELECT COUNT(*) FROM backup_notes").toInt();
}

QStringList folderEntries(const TestEnv& env)
{
    return QDir(env.documentsPath()).entryList({"twl_backup_*"}, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
}

Result<QString> backup()
{
    return waitTask(BackupService::instance().createBackup());
}

} // namespace

class TestBackupService : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void stamp_data()
    {
        QTest::addColumn<QDateTime>("moment");
        QTest::addColumn<QString>("stamp");
        QTest::newRow("afternoon") << kMoment << "2026-03-01T14-05-09";
        QTest::newRow("milliseconds dropped")
            << QDateTime(QDate(2026, 12, 31), QTime(0, 0, 0, 999)) << "2026-12-31T00-00-00";
    }
    void stamp()
    {
        QFETCH(QDateTime, moment);
        QFETCH(QString, stamp);
        const QString made = BackupService::timeStamp(moment);
        QCOMPARE(made, stamp);
        QCOMPARE(made.size(), 19);
        QVERIFY(!made.contains(':'));
        QCOMPARE(BackupService::backupFileName(moment), "twl_backup_" + stamp + ".db");
    }

    // Another connection is in the middle of a write that has spilled to
    // disk: the copy is a sound database with the committed rows only, one
    // plain file, written beside the database under the stamped name.
    void copyWhileAnotherWriterIsMidTransaction()
    {
        TestEnv env;
        env.clock().set(kMoment);
        fillNotes(db(), 1500);
        SqlDb writer(env.databasePath());
        writer.exec("PRAGMA cache_size = 10");
        writer.exec("BEGIN IMMEDIATE");
        fillNotes(writer, 2000);

        const Result<QString> result = backup();
        QVERIFY2(result, qPrintable(result.errorText()));
        QCOMPARE(result.value(), QDir(env.documentsPath()).filePath("twl_backup_2026-03-01T14-05-09.db"));
        QCOMPARE(folderEntries(env), QStringList{"twl_backup_2026-03-01T14-05-09.db"}); // no ".part" left
        {
            SqlDb copy(result.value(), SqlDb::Mode::ReadOnly);
            QCOMPARE(copy.scalar("PRAGMA integrity_check").toString(), "ok");
            QCOMPARE(copy.scalar("PRAGMA journal_mode").toString(), "delete");
            QCOMPARE(copy.scalar("SELECT COUNT(*) FROM backup_notes").toInt(), 1500);
        }
        writer.exec("ROLLBACK");
    }

    // Two backups in one second leave the later; a failed one leaves no
    // file of its own and keeps the earlier file as it was.
    void sameSecondAndFailure()
    {
        TestEnv env;
        env.clock().set(kMoment);
        fillNotes(db(), 3);
        const QString first = backup().value();
        fillNotes(db(), 2);
        QCOMPARE(backup().value(), first);
        QCOMPARE(notesIn(first), 5);
        QCOMPARE(folderEntries(env).size(), 1);

        // A folder in the way of the partial file makes the copy fail.
        QVERIFY(QDir(env.documentsPath()).mkdir(QFileInfo(first).fileName() + ".part"));
        fillNotes(db(), 4);
        const Result<QString> failedRun = backup();
        QVERIFY(!failedRun);
        QVERIFY2(failedRun.errorText().startsWith("Backup failed: "), qPrintable(failedRun.errorText()));
        QCOMPARE(notesIn(first), 5);
        QCOMPARE(SqlDb(first, SqlDb::Mode::ReadOnly).scalar("PRAGMA integrity_check").toString(), "ok");
    }

    // A copy that does not fit on the disk (the file size limit) says the
    // disk is full, naming it, and leaves no file of the attempt behind: no
    // partial copy, log, shared memory or journal.
    void aFullDiskLeavesNothing()
    {
        TestEnv env;
        env.clock().set(kMoment);
        fillNotes(db(), 60);
        std::optional<Result<QString>> result;
        {
            const FileSizeLimit full(48 * 1024);
            result.emplace(backup());
        }
        QVERIFY(!*result);
        QVERIFY2(result->errorText().startsWith(QStringLiteral("Backup failed: The disk that holds %1 is full.")
                                                    .arg(QDir::toNativeSeparators(env.documentsPath()))),
                 qPrintable(result->errorText()));
        QCOMPARE(folderEntries(env), QStringList{});
        QCOMPARE(backup().value(), QDir(env.documentsPath()).filePath("twl_backup_2026-03-01T14-05-09.db"));
    }

    void noDatabaseSharesNothing()
    {
        TestEnv env;
        const Result<QString> result = waitTask(BackupService::instance().backupAndShare());
        QVERIFY(!result);
        QCOMPARE(result.errorText(), "Database file not found.");
        QVERIFY(env.share().offers().isEmpty());
        QVERIFY(!QFileInfo::exists(env.databasePath()));
        QVERIFY(folderEntries(env).isEmpty());
    }

    void shareOffersTheFile()
    {
        TestEnv env;
        fillNotes(db(), 1);
        const Result<QString> result = waitTask(BackupService::instance().backupAndShare());
        QVERIFY(result);
        QCOMPARE(env.share().offers().size(), 1);
        const RecordingShareService::Offer& offer = env.share().offers().first();
        QCOMPARE(offer.path, result.value());
        QVERIFY(offer.mimeType.isEmpty());
        QCOMPARE(offer.subject, "TWL Database Backup");
        QCOMPARE(offer.text, "Tarnwell — database backup");
    }

    // The backup was written but the share sheet failed: the result says so
    // and names the file that stays.
    void shareFailureNamesTheKeptFile()
    {
        TestEnv env;
        env.clock().set(kMoment);
        fillNotes(db(), 1);
        env.share().failWith("no share sheet here");
        const Result<QString> result = waitTask(BackupService::instance().backupAndShare());
        QVERIFY(!result);
        QVERIFY2(result.errorText().contains("twl_backup_2026-03-01T14-05-09.db"), qPrintable(result.errorText()));
        QVERIFY2(result.errorText().contains("no share sheet here"), qPrintable(result.errorText()));
        const QString kept = QDir(env.documentsPath()).filePath("twl_backup_2026-03-01T14-05-09.db");
        QVERIFY(QFileInfo::exists(kept));
        QCOMPARE(notesIn(kept), 1);
    }

    // A copy whose folder the desktop could not open is still a made backup.
    void folderNotOpenedIsASuccess()
    {
        TestEnv env;
        AppServices::setShareService(std::make_shared<FolderWillNotOpen>());
        env.clock().set(kMoment);
        fillNotes(db(), 1);
        const Result<QString> result = waitTask(BackupService::instance().backupAndShare());
        QVERIFY2(result, qPrintable(result.errorText()));
        QVERIFY(QFileInfo::exists(result.value()));
    }
};

QTEST_GUILESS_MAIN(TestBackupService)
#include "tst_backup_service.moc"
