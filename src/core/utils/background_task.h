#pragma once

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace twl {

namespace detail {

template <typename Result>
struct BackgroundWork {
    std::optional<std::conditional_t<std::is_void_v<Result>, bool, Result>> value;
    std::exception_ptr error;
};

template <typename Result>
QCoro::Task<Result> awaitBackgroundWork(QFuture<void> done, std::shared_ptr<BackgroundWork<Result>> work)
{
    co_await done;
    if (work->error)
        std::rethrow_exception(work->error);
    if constexpr (!std::is_void_v<Result>)
        co_return std::move(*work->value);
}

} // namespace detail

// Starts `fn` at once on a worker thread of the application's thread pool
// and gives the future that finishes once it has returned or thrown; what it
// throws is caught, and its value dropped. The building block of
// runInBackground, for work beside work already on a worker thread, which
// waits for it with waitForFinished() (a count beside an export's rows). `fn`
// owns what it touches, as for runInBackground.
template <typename Fn>
QFuture<void> startInBackground(Fn fn)
{
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> done = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, fn = std::move(fn)]() mutable {
        try {
            fn();
        } catch (...) {}
        promise->finish();
    });
    return done;
}

// Runs `fn` on a worker thread of the application's thread pool and gives
// its result to the awaiting side; what it throws is thrown there. `fn` must
// own what it touches (values, shared pointers): it may still run after the
// awaiting screen has closed. Work that needs the database goes through
// LocalDb::readInBackground instead.
//
//   auto build = runInBackground([flow] { return flow->toPdf(title); });
//   const QByteArray pdf = co_await std::move(build);
//
// Name the task before the co_await, as above: GCC 12 destroys a lambda that
// is a temporary inside a co_await expression twice.
template <typename Fn>
auto runInBackground(Fn fn) -> QCoro::Task<std::invoke_result_t<Fn&>>
{
    using Result = std::invoke_result_t<Fn&>;
    auto work = std::make_shared<detail::BackgroundWork<Result>>();
    QFuture<void> done = startInBackground([work, fn = std::move(fn)]() mutable {
        try {
            if constexpr (std::is_void_v<Result>) {
                fn();
                work->value.emplace(true);
            } else {
                work->value.emplace(fn());
            }
        } catch (...) {
            work->error = std::current_exception();
        }
    });
    return detail::awaitBackgroundWork<Result>(std::move(done), std::move(work));
}

} // namespace twl
