#include "core/database/local_db.h"

#include "core/database/db_worker.h"

#include "core/database/data_file.h"

#include "core/database/schema.h"
#include "core/platform/app_services.h"
#include "core/platform/documents_folder.h"

#include <QPromise>
#include <QThreadPool>

#include <mutex>
#include <vector>

#include <sqlite3.h>

namespace twl {

namespace {

// Two long reads at once at most (a report and an export, say); more wait
// their turn rather than compete for the disk.
constexpr int kReaderThreads = 2;

// The connections of the worker threads. Made before the LocalDb (its
// constructor asks for them), so they outlive it.
struct Workers {
    // Reader connections between reads (their page caches stay warm), at
    // most one per reader thread; `generation` moves on with each close.
    std::mutex readerMutex;
    std::vector<std::unique_ptr<SqlDb>> idleReaders;
    quint64 generation = 0;
    // The writer thread and its connection, touched by the writer thread's
    // jobs and by LocalDb::close() once they are done.
    QThreadPool writerThread;
    std::unique_ptr<SqlDb> writer;

    Workers()
    {
        writerThread.setMaxThreadCount(1);
        writerThread.setExpiryTimeout(-1);
    }
};

Workers& workers()
{
    static Workers instance;
    return instance;
}

// A reader connection to `path` from the warm ones, or a new one; it goes
// back with the generation it was taken under (a close since then drops it).
std::unique_ptr<SqlDb> takeReader(const QString& path, quint64& generation)
{
    Workers& w = workers();
    {
        const std::lock_guard lock(w.readerMutex);
        generation = w.generation;
        if (!w.idleReaders.empty() && w.idleReaders.back()->path() == path) {
            std::unique_ptr<SqlDb> reader = std::move(w.idleReaders.back());
            w.idleReaders.pop_back();
            return reader;
        }
    }
    auto reader = std::make_unique<SqlDb>(path, SqlDb::Mode::ReadOnly);
    Schema::openReader(*reader);
    return reader;
}

void keepReader(std::unique_ptr<SqlDb> reader, quint64 generation)
{
    Workers& w = workers();
    const std::lock_guard lock(w.readerMutex);
    if (generation == w.generation && w.idleReaders.size() < size_t(kReaderThreads))
        w.idleReaders.push_back(std::move(reader));
    // else it closes here: the file was closed since, or enough are warm
}

} // namespace

LocalDb::LocalDb() : readers_(std::make_unique<QThreadPool>())
{
    workers();
    readers_->setMaxThreadCount(kReaderThreads);
}

LocalDb::~LocalDb()
{
    readers_.reset();
    workers().writerThread.waitForDone();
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
    bool readOnly = false;
    std::unique_ptr<SqlDb> opened = DataFile::open(databasePath(), readOnly); // throws DataFileError
    DataFile::setReadOnly(readOnly);
    db_ = std::move(opened);
    return *db_;
}

void LocalDb::close()
{
    Workers& w = workers();
    w.writerThread.waitForDone();
    w.writer.reset();
    std::vector<std::unique_ptr<SqlDb>> idle;
    {
        const std::lock_guard lock(w.readerMutex);
        ++w.generation;
        idle.swap(w.idleReaders);
    }
    idle.clear(); // before the last connection, so that it can remove the log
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
            quint64 generation = 0;
            std::unique_ptr<SqlDb> reader = takeReader(path, generation);
            reader->exec(QStringLiteral("BEGIN"));
            try {
                job->run(*reader);
            } catch (...) {
                job->error = std::current_exception();
            }
            reader->exec(QStringLiteral("COMMIT"));
            keepReader(std::move(reader), generation);
        } catch (...) {
            if (!job->error)
                job->error = std::current_exception();
        }
        promise->finish();
    });
    return future;
}

QFuture<void> detail::startBackgroundWrite(std::shared_ptr<BackgroundRead> job, bool synced)
{
    // As for a read: the file is opened and brought to its version here.
    const QString path = LocalDb::instance().db().path();
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> future = promise->future();
    promise->start();
    workers().writerThread.start([promise, job = std::move(job), path, synced]() {
        std::unique_ptr<SqlDb>& writer = workers().writer;
        try {
            if (!writer || writer->path() != path) {
                writer.reset();
                auto opened = std::make_unique<SqlDb>(path);
                for (const QString& pragma : Schema::writerPragmas())
                    opened->exec(pragma);
                writer = std::move(opened);
            }
            // The writer's commits are synced unless this one need not be.
            if (!synced)
                writer->exec(QStringLiteral("PRAGMA synchronous = NORMAL"));
            struct Resync {
                std::unique_ptr<SqlDb>& writer;
                bool synced;
                ~Resync()
                {
                    if (!synced && writer) {
                        try {
                            writer->exec(QStringLiteral("PRAGMA synchronous = FULL"));
                        } catch (const DbError&) {
                            writer.reset(); // opened afresh, with its settings, by the next write
                        }
                    }
                }
            } resync{writer, synced};
            writer->exec(QStringLiteral("BEGIN IMMEDIATE"));
            try {
                job->run(*writer);
                writer->exec(QStringLiteral("COMMIT"));
            } catch (...) {
                job->error = std::current_exception();
                if (writer->inTransaction()) {
                    try {
                        writer->exec(QStringLiteral("ROLLBACK"));
                    } catch (const DbError&) {
                        writer.reset(); // opened afresh by the next write
                    }
                }
            }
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
