#pragma once

#include "core/database/local_db.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QFuture>

#include <exception>
#include <memory>
#include <type_traits>
#include <utility>

namespace twl {

namespace detail {

// Queues `job` on the writer thread (LocalDb's file opened here first, as
// for a background read; throws as LocalDb::db() does).
QFuture<void> startBackgroundWrite(std::shared_ptr<BackgroundRead> job, bool synced);

template <typename Result, typename Job>
QCoro::Task<Result> awaitBackgroundWrite(QFuture<void> done, std::shared_ptr<Job> job)
{
    co_await done;
    if (job->error)
        std::rethrow_exception(job->error);
    if constexpr (!std::is_void_v<Result>)
        co_return std::move(*job->value);
}

} // namespace detail

// Runs a long write off the UI thread (a pull's page of rows, a reset), so
// that the window stays free while it runs.
//
// `fn(SqlDb&)` runs on the one writer thread against that thread's own
// connection to LocalDb's file (kept open between writes, with the settings
// of LocalDb::db()), between BEGIN IMMEDIATE and COMMIT; when it throws, the
// transaction rolls back and the exception reaches the awaiting side. Writes
// run one at a time, in the order they were started. The change counter is
// not raised: the caller notifies once the task has ended. LocalDb::close()
// waits for a write under way and closes the writer's connection.
//
// While a write runs, a write on LocalDb::db() waits for it (the
// connection's busy time-out): keep each write short (a page of rows, not a
// table of them) unless nothing else may write meanwhile. The rules of
// LocalDb::readInBackground hold: `fn` captures plain values only, the task
// is named before the co_await, and a widget checks its QPointer after it.
//
// A write of `WriteSync::Later` commits without waiting for the disk: it is
// durable once a later synced commit (of any connection to the file) has
// ended, and a power cut before that may lose it, never the file's
// consistency. For the many pages of one large write whose last page is
// synced before anything relies on them (a pull's marker).
enum class WriteSync { Now, Later };

template <typename Fn>
auto writeInBackground(Fn fn, WriteSync sync = WriteSync::Now) -> QCoro::Task<std::invoke_result_t<Fn&, SqlDb&>>
{
    using Result = std::invoke_result_t<Fn&, SqlDb&>;
    auto job = std::make_shared<detail::BackgroundReadOf<Fn, Result>>(std::move(fn));
    QFuture<void> done;
    try {
        done = detail::startBackgroundWrite(job, sync == WriteSync::Now);
    } catch (...) {
        job->error = std::current_exception();
        done = QtFuture::makeReadyFuture();
    }
    return detail::awaitBackgroundWrite<Result>(std::move(done), std::move(job));
}

} // namespace twl
