/*
 * Turns the opening of the data file into one call that either returns a connection or throws a
 * DataFileError worded for the user. `open` first checks the path for a folder, a cut-short SQLite
 * file, or less than kMinFreeBytes free. It then opens for reading when the file is marked
 * read-only or the writable open came back read-only; otherwise it runs the schema procedure under
 * a short busy wait. Each SQLite failure met in `open` passes through `explain`, which maps its
 * result code and system errno to a Kind and its text.
 */
#include "core/database/data_file.h"

#include "core/database/schema.h"
#include "core/platform/storage_space.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <atomic>
#include <cerrno>

namespace twl {

DataFileError::DataFileError(Kind kind, int code, QString path, QString happened, QString todo, int systemErrno)
    : DbError(code, happened + QLatin1Char(' ') + todo), kind_(kind), path_(std::move(path)),
      happened_(std::move(happened)), todo_(std::move(todo)), systemErrno_(systemErrno)
{}

bool isDiskFull(int code, int systemErrno)
{
    // Extended result codes keep the primary code in the low byte: SQLITE_IOERR_WRITE (778) masks
    // to SQLITE_IOERR (10), which counts as full only with ENOSPC, EFBIG or EDQUOT behind it.
    const int primary = code & 0xFF;
    if (primary == SQLITE_FULL)
        return true;
    return primary == SQLITE_IOERR && (systemErrno == ENOSPC || systemErrno == EFBIG || systemErrno == EDQUOT);
}

namespace DataFile {

namespace {

using Kind = DataFileError::Kind;

// Atomic, so readOnly() and setReadOnly() may be called from different threads.
std::atomic<bool> openedReadOnly{false};

QString folderOf(const QString& path)
{
    return QDir::toNativeSeparators(QFileInfo(path).absolutePath());
}

QString again()
{
    return QStringLiteral("then start Tarnwell again.");
}

// Builds the two sentences for `kind`; `detail` is used only by Kind::Other, and `code` defaults
// to SQLITE_ERROR for failures found before SQLite ran.
DataFileError failure(Kind kind, const QString& path, int code = SQLITE_ERROR, const QString& detail = {},
                      int systemErrno = 0)
{
    QString happened;
    QString todo;
    switch (kind) {
    case Kind::DiskFull:
        happened = QStringLiteral("The disk that holds the data file is full, so the books cannot be opened.");
        todo = QStringLiteral("Free some space on that disk (at least 1 MB: empty the wastebasket, or move large "
                              "files such as videos, photos or old downloads to another disk), ")
            + again();
        break;
    case Kind::InUse:
        happened = QStringLiteral("The data file is in use by another program, so Tarnwell cannot open it. Nothing "
                                  "was changed in it.");
        todo = QStringLiteral("Close the other program that has it open (another Tarnwell window, a backup or "
                              "copying tool, or a database viewer), ")
            + again();
        break;
    case Kind::Damaged:
        happened = QStringLiteral("The data file is damaged or is not a Tarnwell data file, so its books cannot be "
                                  "read. Nothing was changed in it.");
        todo = QStringLiteral("Keep the file as it is. Put your latest backup (a twl_backup_ file) in its place "
                              "under the name %1, or ask for help to recover it; ")
                   .arg(QFileInfo(path).fileName())
            + again();
        break;
    case Kind::NotAFile:
        happened = QStringLiteral("A folder stands where the data file should be, so the books cannot be opened.");
        todo = QStringLiteral("Move or rename the folder %1 in %2 (if the data file is inside it, put the file in "
                              "its place), ")
                   .arg(QFileInfo(path).fileName(), folderOf(path))
            + again();
        break;
    case Kind::ReadOnly:
        happened = QStringLiteral("The data file is read-only, and this version of Tarnwell must update it before "
                                  "its books can be read. Nothing was changed in it.");
        todo = QStringLiteral("Make the file writable (in its properties, clear \"Read-only\"), ") + again();
        break;
    case Kind::NoAccess:
        happened = QStringLiteral("Tarnwell may not open the data file or the folder it is in.");
        todo = QStringLiteral("Check that your user may read and write the file and its folder, ") + again();
        break;
    case Kind::Other:
        happened = QStringLiteral("The data file could not be opened (%1).").arg(detail);
        todo = QStringLiteral("Start Tarnwell again. If this happens again, put your latest backup in its place.");
        break;
    }
    return DataFileError(kind, code, path, happened, todo, systemErrno);
}

quint32 bigEndian32(const QByteArray& bytes, int at)
{
    return (quint32(quint8(bytes[at])) << 24) | (quint32(quint8(bytes[at + 1])) << 16)
        | (quint32(quint8(bytes[at + 2])) << 8) | quint32(quint8(bytes[at + 3]));
}

// Whether the file is shorter than its own header says: a copy or a disk
// that stopped part-way. SQLite would read what is there and fail later, on
// some query, as "malformed".
bool cutShort(const QString& path, qint64 size)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false; // the open itself tells
    const QByteArray header = file.read(100);
    if (header.size() < 100)
        return true;
    if (!header.startsWith(QByteArrayLiteral("SQLite format 3\0")))
        return false; // not a database at all: SQLite says so
    // Offset 16 holds the page size as two big-endian bytes, where 1 stands for 65536; a value
    // that is not a power of two of at least 512 is left for SQLite to reject.
    const quint32 raw = (quint32(quint8(header[16])) << 8) | quint32(quint8(header[17]));
    const qint64 pageSize = raw == 1 ? 65536 : raw;
    if (pageSize < 512 || (pageSize & (pageSize - 1)) != 0)
        return false;
    // With 4096-byte pages, a size of 40961 is no whole number of pages and counts as cut short.
    if (size % pageSize != 0)
        return true;
    // The page count is kept only while its change counter matches.
    const quint32 pages = bigEndian32(header, 28);
    const bool countValid = pages > 0 && bigEndian32(header, 24) == bigEndian32(header, 92);
    // Offsets 24 and 92 hold the change counter and the counter the page count was valid for; with
    // 10 pages of 4096 recorded and both equal, a 20480-byte file is cut short.
    return countValid && size < qint64(pages) * pageSize;
}

std::unique_ptr<SqlDb> openForReading(const QString& path)
{
    auto db = std::make_unique<SqlDb>(path, SqlDb::Mode::ReadOnly);
    sqlite3_busy_timeout(db->handle(), kOpenBusyMs);
    Schema::openReader(*db);
    db->exec(QStringLiteral("PRAGMA foreign_keys = ON"));
    // A file at another schema version would need an upgrade, which a read-only connection cannot
    // write, so it is reported as Kind::ReadOnly.
    if (db->scalar(QStringLiteral("PRAGMA user_version")).toInt() != Schema::kVersion)
        throw failure(Kind::ReadOnly, path, SQLITE_READONLY);
    // Reading the schema table touches the file now, so a lock or damage fails here under the
    // short open wait rather than on a later query.
    db->scalar(QStringLiteral("SELECT count(*) FROM sqlite_master"));
    sqlite3_busy_timeout(db->handle(), kBusyMs);
    return db;
}

} // namespace

DataFileError explain(const DbError& error, const QString& path, int systemErrno)
{
    // An already worded DataFileError, such as openForReading's Kind::ReadOnly, passes through
    // unchanged instead of being remapped by its code.
    if (const auto* told = dynamic_cast<const DataFileError*>(&error))
        return *told;
    const int code = error.code();
    const int os = systemErrno;
    auto make = [&](Kind kind) { return failure(kind, path, code, error.message(), os); };
    if (isDiskFull(code, os))
        return make(Kind::DiskFull);
    switch (code & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return make(Kind::InUse);
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT: return make(Kind::Damaged);
    case SQLITE_READONLY: return make(Kind::ReadOnly);
    // SQLITE_CANTOPEN on a folder path is NotAFile; any other cannot-open is taken as a permission
    // problem.
    case SQLITE_CANTOPEN: return make(QFileInfo(path).isDir() ? Kind::NotAFile : Kind::NoAccess);
    case SQLITE_PERM:
    case SQLITE_AUTH: return make(Kind::NoAccess);
    case SQLITE_IOERR: {
        // A generic I/O error is still called a full disk when the disk measures under
        // kMinFreeBytes; a negative result from freeDiskBytes is not taken as full.
        const qint64 free = freeDiskBytes(path);
        if (free >= 0 && free < kMinFreeBytes)
            return make(Kind::DiskFull);
        break;
    }
    default: break;
    }
    return make(Kind::Other);
}

std::unique_ptr<SqlDb> open(const QString& path, bool& readOnly)
{
    // Reset first, so a throw never leaves an earlier true in the caller's flag.
    readOnly = false;
    const QFileInfo info(path);
    if (info.isDir())
        throw failure(Kind::NotAFile, path, SQLITE_CANTOPEN);
    // Absent or empty files skip the header check, since they have no header to contradict.
    if (info.exists() && info.size() > 0 && cutShort(path, info.size()))
        throw failure(Kind::Damaged, path, SQLITE_CORRUPT);
    const qint64 free = freeDiskBytes(path);
    if (free >= 0 && free < kMinFreeBytes)
        throw failure(Kind::DiskFull, path, SQLITE_FULL);
    // A file marked read-only is never tried for writing; it is opened for reading and must
    // already be at Schema::kVersion.
    if (isMarkedReadOnly(path)) {
        try {
            std::unique_ptr<SqlDb> db = openForReading(path);
            readOnly = true;
            return db;
        } catch (const DbError& error) {
            throw explain(error, path);
        }
    }
    std::unique_ptr<SqlDb> db;
    try {
        db = std::make_unique<SqlDb>(path);
    } catch (const DbError& error) {
        throw explain(error, path);
    }
    if (sqlite3_db_readonly(db->handle(), "main") == 1) {
        // The system would not give it for writing (a read-only disk).
        db.reset();
        try {
            std::unique_ptr<SqlDb> reading = openForReading(path);
            readOnly = true;
            return reading;
        } catch (const DbError& error) {
            throw explain(error, path);
        }
    }
    try {
        // Another program's lock is met once, here, and told; not waited
        // for by each read of the start.
        sqlite3_busy_timeout(db->handle(), kOpenBusyMs);
        Schema::openProcedure(*db);
        sqlite3_busy_timeout(db->handle(), kBusyMs);
        return db;
    } catch (const DbError& error) {
        // The system errno is taken from the connection while it is still open, so explain can
        // tell ENOSPC and quota failures from other I/O errors.
        throw explain(error, path, sqlite3_system_errno(db->handle()));
    }
}

bool readOnly()
{
    return openedReadOnly.load();
}

void setReadOnly(bool readOnly)
{
    openedReadOnly.store(readOnly);
}

QString readOnlyHappened()
{
    return QStringLiteral("The data file is read-only: the books can be read, but not changed. Sales, payments "
                          "and every other change will be refused.");
}

QString readOnlyTodo()
{
    return QStringLiteral("To make changes, close Tarnwell, make the file writable (in its properties, clear "
                          "\"Read-only\"), then start Tarnwell again.");
}

} // namespace DataFile

} // namespace twl
