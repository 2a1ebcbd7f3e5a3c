#pragma once

#include "core/database/db_notifier.h"
#include "core/database/row.h"
#include "core/database/sql_db.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QFuture>
#include <QString>
#include <QVariantList>

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

class QThreadPool;

namespace twl {

namespace detail {

// One read handed to a worker thread: it runs there against the worker's
// connection and keeps its value or its exception for the awaiting side.
class BackgroundRead {
public:
    virtual ~BackgroundRead() = default;
    virtual void run(SqlDb& db) = 0;
    std::exception_ptr error;
};

template <typename Fn, typename Result>
class BackgroundReadOf final : public BackgroundRead {
public:
    explicit BackgroundReadOf(Fn fn) : fn_(std::move(fn)) {}
    void run(SqlDb& db) override
    {
        if constexpr (std::is_void_v<Result>)
            fn_(db);
        else
            value.emplace(fn_(db));
    }
    std::optional<std::conditional_t<std::is_void_v<Result>, bool, Result>> value;

private:
    Fn fn_;
};

} // namespace detail

// The one open local database. It opens "twl_local.db" in the documents
// folder on first use and keeps the connection for the life of the process.
// The write operations raise the change counter once when they complete;
// SQL run directly on `db()`, or in a QuietTransaction, does not.
//
// Calls are synchronous on the UI thread. An action given to `transaction`
// runs every statement through the handle it receives; a write through
// LocalDb while a transaction runs is refused.
class LocalDb {
public:
    static LocalDb& instance();

    static QString fileName() { return QStringLiteral("twl_local.db"); }
    // Where the database file lives (documents folder + file name).
    static QString databasePath();

    // The open database; opened on first call. Throws DbError when the open
    // fails; nothing is remembered, so the next call tries again.
    SqlDb& db();

    qint64 insert(const QString& table, const Row& row);
    int update(const QString& table, const Row& values, const QString& where, const QVariantList& whereArgs = {});
    int rawUpdate(const QString& sql, const QVariantList& args = {});
    Rows query(const QString& table, const QString& where = {}, const QVariantList& whereArgs = {},
               const QString& orderBy = {});

    // Runs `action(SqlDb&)` between BEGIN and COMMIT; rolls back and rethrows
    // when it throws. Returns the action's value.
    template <typename Action>
    auto transaction(Action&& action) -> std::invoke_result_t<Action, SqlDb&>
    {
        using Result = std::invoke_result_t<Action, SqlDb&>;
        SqlDb& handle = beginTransaction();
        try {
            if constexpr (std::is_void_v<Result>) {
                std::forward<Action>(action)(handle);
                commitTransaction();
            } else {
                Result result = std::forward<Action>(action)(handle);
                commitTransaction();
                return result;
            }
        } catch (...) {
            rollbackTransaction();
            throw;
        }
    }

    bool inTransaction() const { return inTransaction_; }

    // The quiet transaction: BEGIN IMMEDIATE straight on db(), for writes
    // that must not raise the change counter (the sync engine's queue rows,
    // deletions after a push, pulled rows). Refused while a transaction runs;
    // rolls back unless committed. Nothing may wait while it is open.
    class QuietTransaction {
    public:
        QuietTransaction();
        ~QuietTransaction();
        QuietTransaction(const QuietTransaction&) = delete;
        QuietTransaction& operator=(const QuietTransaction&) = delete;

        SqlDb& db() { return db_; }
        void commit();

    private:
        SqlDb& db_;
        bool committed_ = false;
    };

    // Runs a long read off the UI thread. The rule: a read that can pass one
    // frame (16 ms) on the benchmark data (reports over long ranges, reset
    // counts, whole-business export) comes through here; writes and short
    // reads stay synchronous on db().
    //
    // `fn(SqlDb&)` runs on a worker thread against that worker's own
    // read-only connection, inside one read transaction: every query it makes
    // sees the same committed snapshot, and the UI thread's writes go on
    // meanwhile (write-ahead log), unseen by it. It may return any movable
    // value (Rows, a count, a struct), or nothing; its exception (a DbError,
    // also any attempt to write) reaches the awaiting side. The task starts at
    // once and is awaited on the UI thread, which it resumes.
    //
    // `fn` is copied to the worker: capture plain values only (QStrings,
    // numbers, ids), never a widget, `this`, LocalDb or a reference.
    //
    // The caller may be gone when the read ends: a widget coroutine keeps a
    // QPointer and checks it after the co_await; a closed screen gets nothing
    // and touches nothing:
    //
    //   QCoro::Task<> SalesReportScreen::load(QString from, QString to)
    //   {
    //       QPointer<SalesReportScreen> self(this);
    //       showBusy();
    //       auto read = LocalDb::instance().readInBackground([from, to](SqlDb& db) {
    //           return db.query(QStringLiteral("SELECT ... WHERE sale_date BETWEEN ? AND ?"),
    //                           {from, to});
    //       });
    //       Rows rows = co_await std::move(read);
    //       if (!self)
    //           co_return; // closed while the read ran
    //       showRows(rows);
    //   }
    //
    // Name the task before the co_await, as above: GCC 12 destroys a lambda
    // that is a temporary inside a co_await expression twice (a use after
    // free of whatever it captured). The example lets a DbError out; a
    // coroutine started without being awaited catches it and shows the error
    // state instead. A screen that starts a second read before the first
    // ends keeps a generation number and drops the older answer.
    template <typename Fn>
    auto readInBackground(Fn fn) -> QCoro::Task<std::invoke_result_t<Fn&, SqlDb&>>
    {
        using Result = std::invoke_result_t<Fn&, SqlDb&>;
        auto job = std::make_shared<detail::BackgroundReadOf<Fn, Result>>(std::move(fn));
        QFuture<void> done;
        try {
            done = startBackgroundRead(job);
        } catch (...) {
            job->error = std::current_exception();
            done = QtFuture::makeReadyFuture();
        }
        return awaitBackgroundRead<Result>(std::move(done), std::move(job));
    }

    // Checkpoints the write-ahead log into the file (as far as running
    // background reads allow) and closes the connection; the next use opens
    // the file again (tests, reset). Background reads already running keep
    // their own connections and finish.
    void close();

    ~LocalDb();

private:
    LocalDb();
    void requireNoTransaction() const;
    SqlDb& beginTransaction();
    void commitTransaction();
    void rollbackTransaction();
    // Opens the file on this thread if needed (throws as db() does), then
    // queues the read.
    QFuture<void> startBackgroundRead(std::shared_ptr<detail::BackgroundRead> job);

    template <typename Result, typename Job>
    static QCoro::Task<Result> awaitBackgroundRead(QFuture<void> done, std::shared_ptr<Job> job)
    {
        co_await done;
        if (job->error)
            std::rethrow_exception(job->error);
        if constexpr (!std::is_void_v<Result>)
            co_return std::move(*job->value);
    }

    std::unique_ptr<SqlDb> db_;
    bool inTransaction_ = false;
    // Declared last so it goes first: it waits for running reads.
    std::unique_ptr<QThreadPool> readers_;
};

} // namespace twl
