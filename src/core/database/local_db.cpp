#include "core/database/local_db.h"

#include "core/database/schema.h"
#include "core/platform/app_services.h"
#include "core/platform/documents_folder.h"

#include <QPromise>
#include <QThreadPool>

#include <sqlite3.h>

namespace twl {

LocalDb::LocalDb() : readers_(std::make_unique<QThreadPool>())
{
    // Two long reads at once at most (a report and an export, say); more
    // wait their turn rather than compete for the disk.
    readers_->setMaxThreadCount(2);
}

LocalDb::~LocalDb()
{
    readers_.reset();
    close();
}

LocalDb& LocalDb::instance()
{
    static LocalDb db;
    return db;
}

QString LocalDb::databasePath()
{
    return AppServices::documentsFolder().filePath(fileName());
}

SqlDb& LocalDb::db()
{
    if (db_)
        return *db_;
    auto opened = std::make_unique<SqlDb>(databasePath());
    Schema::openProcedure(*opened); // throws; the connection closes with `opened`
    db_ = std::move(opened);
    return *db_;
}

void LocalDb::close()
{
    if (db_ && !db_->inTransaction())
        Schema::checkpoint(*db_);
    db_.reset();
    inTransaction_ = false;
}

QFuture<void> LocalDb::startBackgroundRead(std::shared_ptr<detail::BackgroundRead> job)
{
    // The reader needs the file at the current version; opening it is the
    // writer's work, done here on the calling thread. Throws as db() does.
    const QString path = db().path();
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> future = promise->future();
    promise->start();
    readers_->start([promise, job = std::move(job), path]() {
        try {
            SqlDb reader(path, SqlDb::Mode::ReadOnly);
            Schema::openReader(reader);
            reader.exec(QStringLiteral("BEGIN"));
            try {
                job->run(reader);
            } catch (...) {
                job->error = std::current_exception();
            }
            reader.exec(QStringLiteral("COMMIT"));
        } catch (...) {
            if (!job->error)
                job->error = std::current_exception();
        }
        promise->finish();
    });
    return future;
}

void LocalDb::requireNoTransaction() const
{
    if (inTransaction_) {
        throw DbError(SQLITE_MISUSE, QStringLiteral("write through LocalDb while a transaction runs"));
    }
}

qint64 LocalDb::insert(const QString& table, const Row& row)
{
    requireNoTransaction();
    const qint64 id = db().insert(table, row);
    DbNotifier::instance().notify();
    return id;
}

int LocalDb::update(const QString& table, const Row& values, const QString& where, const QVariantList& whereArgs)
{
    requireNoTransaction();
    const int changed = db().update(table, values, where, whereArgs);
    DbNotifier::instance().notify();
    return changed;
}

int LocalDb::rawUpdate(const QString& sql, const QVariantList& args)
{
    requireNoTransaction();
    const int changed = db().execute(sql, args);
    DbNotifier::instance().notify();
    return changed;
}

Rows LocalDb::query(const QString& table, const QString& where, const QVariantList& whereArgs, const QString& orderBy)
{
    if (!Schema::isTable(table))
        throw DbError(SQLITE_ERROR, QStringLiteral("unknown table: %1").arg(table));
    QString sql = QStringLiteral("SELECT * FROM ") + table;
    if (!where.isEmpty())
        sql += QStringLiteral(" WHERE ") + where;
    if (!orderBy.isEmpty())
        sql += QStringLiteral(" ORDER BY ") + orderBy;
    return db().query(sql, whereArgs);
}

SqlDb& LocalDb::beginTransaction()
{
    requireNoTransaction();
    SqlDb& handle = db();
    handle.execute(QStringLiteral("BEGIN IMMEDIATE"));
    inTransaction_ = true;
    return handle;
}

void LocalDb::commitTransaction()
{
    db_->execute(QStringLiteral("COMMIT"));
    inTransaction_ = false;
    DbNotifier::instance().notify();
}

void LocalDb::rollbackTransaction()
{
    inTransaction_ = false;
    if (db_ && db_->inTransaction()) {
        try {
            db_->execute(QStringLiteral("ROLLBACK"));
        } catch (const DbError&) {}
    }
}

LocalDb::QuietTransaction::QuietTransaction() : db_(LocalDb::instance().db())
{
    if (LocalDb::instance().inTransaction())
        throw DbError(SQLITE_MISUSE, QStringLiteral("sync write while a transaction runs"));
    db_.exec(QStringLiteral("BEGIN IMMEDIATE"));
}

LocalDb::QuietTransaction::~QuietTransaction()
{
    if (!committed_ && db_.inTransaction()) {
        try {
            db_.exec(QStringLiteral("ROLLBACK"));
        } catch (const DbError&) {}
    }
}

void LocalDb::QuietTransaction::commit()
{
    db_.exec(QStringLiteral("COMMIT"));
    committed_ = true;
}

} // namespace twl
