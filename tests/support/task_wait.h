#pragma once

#include <QCoro/QCoroTask>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace twl {

// Runs the event loop until `task` completes and returns its value, or
// rethrows its exception. (QCoro::waitFor never returns for a task that
// throws, so the task is awaited inside a wrapper that catches.)
template <typename T>
T waitTask(QCoro::Task<T> task)
{
    std::exception_ptr failure;
    if constexpr (std::is_void_v<T>) {
        auto wrapper = [](QCoro::Task<T> inner, std::exception_ptr& error) -> QCoro::Task<> {
            try {
                co_await std::move(inner);
            } catch (...) {
                error = std::current_exception();
            }
        };
        QCoro::waitFor(wrapper(std::move(task), failure));
        if (failure)
            std::rethrow_exception(failure);
    } else {
        std::optional<T> result;
        auto wrapper = [](QCoro::Task<T> inner, std::optional<T>& out, std::exception_ptr& error) -> QCoro::Task<> {
            try {
                out.emplace(co_await std::move(inner));
            } catch (...) {
                error = std::current_exception();
            }
        };
        QCoro::waitFor(wrapper(std::move(task), result, failure));
        if (failure)
            std::rethrow_exception(failure);
        return std::move(*result);
    }
}

} // namespace twl
