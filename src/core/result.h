#pragma once

// How writes and checks report a failure: a Result holds either the value the
// operation gives or an Error, whose text is shown to the user unchanged.
// Exceptions stay inside a transaction (they unwind it); the function that
// runs the transaction turns them into an Error before it returns.

#include <QString>

#include <optional>
#include <utility>
#include <variant>

namespace twl {

// What went wrong, for callers that act differently by cause.
enum class ErrorKind {
    Invalid,   // the input was refused by a check
    NotFound,  // the record is not there (or no longer live)
    Conflict,  // the records as they stand refuse it (stock, history, a name in use)
    Forbidden, // the signed-in user may not do it
    Storage,   // the database or a file failed
    Cancelled, // stopped on the user's request; nothing written, nothing to tell
};

struct Error {
    ErrorKind kind = ErrorKind::Invalid;
    QString text; // shown as it is

    static Error invalid(QString text) { return {ErrorKind::Invalid, std::move(text)}; }
    static Error notFound(QString text) { return {ErrorKind::NotFound, std::move(text)}; }
    static Error conflict(QString text) { return {ErrorKind::Conflict, std::move(text)}; }
    static Error forbidden(QString text) { return {ErrorKind::Forbidden, std::move(text)}; }
    static Error storage(QString text) { return {ErrorKind::Storage, std::move(text)}; }
    static Error cancelled(QString text = QString()) { return {ErrorKind::Cancelled, std::move(text)}; }
};

// The value of a write or check, or why there is none. `E` is Error or a
// type derived from it that carries what a caller may act on.
template <typename T, typename E = Error>
class [[nodiscard]] Result {
public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(E error) : state_(std::in_place_index<1>, std::move(error)) {}

    explicit operator bool() const { return state_.index() == 0; }

    // The value; throws std::bad_variant_access on a failure.
    const T& value() const& { return std::get<0>(state_); }
    T& value() & { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }

    // The failure; throws std::bad_variant_access on a success.
    const E& error() const { return std::get<1>(state_); }
    // The failure's text, empty on a success.
    QString errorText() const { return *this ? QString() : error().text; }

private:
    std::variant<T, E> state_;
};

// A write or check that gives nothing but whether it worked; `{}` is success.
template <typename E>
class [[nodiscard]] Result<void, E> {
public:
    Result() = default;
    Result(E error) : error_(std::move(error)) {}

    explicit operator bool() const { return !error_; }

    // The failure; throws std::bad_optional_access on a success.
    const E& error() const { return error_.value(); }
    QString errorText() const { return error_ ? error_->text : QString(); }

private:
    std::optional<E> error_;
};

} // namespace twl
