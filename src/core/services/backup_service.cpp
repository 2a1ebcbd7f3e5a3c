#include "core/services/backup_service.h"

#include "core/database/data_file.h"
#include "core/database/local_db.h"
#include "core/database/sql_db.h"
#include "core/platform/app_services.h"
#include "core/platform/clock.h"
#include "core/platform/documents_folder.h"
#include "core/platform/share_service.h"
#include "core/platform/storage_space.h"

#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <filesystem>
#include <system_error>

namespace twl {

namespace {

QString sqliteText(sqlite3* db, int rc)
{
    const char* text = db ? sqlite3_errmsg(db) : nullptr;
    return QString::fromUtf8(text && *text ? text : sqlite3_errstr(rc));
}

// Copies `source` (a reader connection inside its read transaction, so one
// snapshot of the file) into `partPath` in one step, and makes the copy one
// plain, durable file. Runs on a reader thread; throws DbError on any failure.
void copyInto(SqlDb& source, const QString& partPath)
{
    SqlDb target(partPath);
    sqlite3_backup* backup = sqlite3_backup_init(target.handle(), "main", source.handle(), "main");
    if (!backup)
        throw DbError(sqlite3_errcode(target.handle()), sqliteText(target.handle(), SQLITE_ERROR));
    const int stepped = sqlite3_backup_step(backup, -1);
    const int finished = sqlite3_backup_finish(backup);
    if (stepped != SQLITE_DONE)
        throw DbError(stepped, sqliteText(target.handle(), stepped));
    if (finished != SQLITE_OK)
        throw DbError(finished, sqliteText(target.handle(), finished));
    // The copy carries the source's write-ahead-log mark; a backup is one
    // plain file that opens on its own.
    target.exec(QStringLiteral("PRAGMA journal_mode = DELETE"));
    target.close();
}

} // namespace

BackupService& BackupService::instance()
{
    static BackupService service;
    return service;
}

QString BackupService::timeStamp(const QDateTime& moment)
{
    return moment.toLocalTime().toString(Qt::ISODate).replace(QLatin1Char(':'), QLatin1Char('-')).left(19);
}

QString BackupService::backupFileName(const QDateTime& moment)
{
    return QStringLiteral("twl_backup_") + timeStamp(moment) + QStringLiteral(".db");
}

namespace {

// Every file an attempt at `partPath` may have made: the copy, and the log,
// shared memory and journal its connection made beside it.
void removeAttempt(const QString& partPath)
{
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm"), QStringLiteral("-journal")})
        QFile::remove(partPath + suffix);
}

} // namespace

QCoro::Task<Result<QString>> BackupService::createBackup()
{
    QString partPath;
    try {
        const DocumentsFolder& folder = AppServices::documentsFolder();
        if (!QFileInfo::exists(LocalDb::databasePath()))
            co_return Error::notFound(QStringLiteral("Database file not found."));
        const QString path = folder.filePath(backupFileName(AppServices::clock().now()));
        partPath = path + QStringLiteral(".part");
        removeAttempt(partPath);
        // The whole copy, its writes and their sync to disk run off the UI
        // thread, from a snapshot that the window's writes do not disturb.
        auto copy = LocalDb::instance().readInBackground([partPath](SqlDb& source) { copyInto(source, partPath); });
        co_await std::move(copy);
        // Replaces a backup of the same second in one step.
        std::error_code error;
        std::filesystem::rename(std::filesystem::path(partPath.toStdU16String()),
                                std::filesystem::path(path.toStdU16String()), error);
        if (error)
            throw std::runtime_error(error.message());
        co_return path;
    } catch (const std::exception& e) {
        if (!partPath.isEmpty())
            removeAttempt(partPath);
        // A copy that would not fit on the disk is told as that.
        const auto* db = dynamic_cast<const DbError*>(&e);
        if (!partPath.isEmpty() && ((db && isDiskFull(*db)) || looksFull(partPath)))
            co_return Error::storage(QStringLiteral("Backup failed: ") + diskFullMessage(partPath));
        co_return Error::storage(QStringLiteral("Backup failed: ") + QString::fromUtf8(e.what()));
    }
}

QCoro::Task<Result<QString>> BackupService::backupAndShare()
{
    Result<QString> result = co_await createBackup();
    if (!result)
        co_return result;
    bool shared = true;
    QString shareError;
    try {
        auto share =
            AppServices::shareService().shareFile(result.value(), QString(), QStringLiteral("TWL Database Backup"),
                                                  QStringLiteral("Tarnwell — database backup"));
        co_await std::move(share);
    } catch (const SavedNotShownError&) {
        // The copy is written; only its folder could not be shown.
    } catch (const std::exception& e) {
        shared = false;
        shareError = QString::fromUtf8(e.what());
    }
    if (shared)
        co_return result;
    const QString name = QFileInfo(result.value()).fileName();
    co_return Error::storage(
        QStringLiteral("Backup saved as %1, but it could not be shared: %2").arg(name, shareError));
}

} // namespace twl
