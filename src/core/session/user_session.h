#pragma once

#include "core/state/state.h"

#include <QString>

#include <optional>

namespace twl {

// The signed-in user.
struct UserSession {
    QString id = {};
    QString accountId = {};
    // The current business; none or empty means no business is chosen.
    std::optional<QString> businessId = std::nullopt;
    std::optional<QString> businessName = std::nullopt;
    QString username = {};
    QString role = {}; // "Account", "Admin" or "Sales"
    QString token = {};

    bool hasBusiness() const { return businessId && !businessId->isEmpty(); }
    bool operator==(const UserSession&) const = default;
};

struct AuthState {
    std::optional<UserSession> session = std::nullopt;
    bool loading = false;                        // a sign-in is under way
    std::optional<QString> error = std::nullopt; // the message of the last failed sign-in

    // What copyWith changes; an absent field keeps the old value. clearError
    // removes the error even when one is given. A session cannot be removed
    // this way (sign-out publishes a new initial state).
    struct Changes {
        std::optional<UserSession> session = std::nullopt;
        std::optional<bool> loading = std::nullopt;
        std::optional<QString> error = std::nullopt;
        bool clearError = false;
    };
    AuthState copyWith(Changes changes) const;

    bool operator==(const AuthState&) const = default;
};

// The signed-in user, or none; publishes only when the session changes. It
// follows the auth state, whose holder keeps it and creates it on first read.
StateHolder<std::optional<UserSession>>& sessionProvider();

} // namespace twl
