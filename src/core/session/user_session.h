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

// The signed-in user, or none; publishes only when the session changes. The
// auth state's holder (providers/auth_provider.h) fills it and keeps it
// following that state: a new holder's first read calls the session source,
// which makes the auth holder (restoring a saved session) or fills it from
// the one that lives. Without a source it holds none.
StateHolder<std::optional<UserSession>>& sessionProvider();

// Installed by the auth provider when the program starts.
void setSessionSource(void (*fill)());

// Drops the session holder; the next read makes a new one (the auth
// provider's reset, and `resetAll()`).
void resetSessionProvider();

} // namespace twl
