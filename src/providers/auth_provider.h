#pragma once

#include "core/session/user_session.h"
#include "core/state/state.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <exception>

namespace twl {

// Holds the auth state: restores a saved session when created, signs in,
// switches the account owner's current business and signs out.
class AuthNotifier : public StateHolder<AuthState> {
    Q_OBJECT
public:
    // Starts restoring the saved session without waiting for it.
    explicit AuthNotifier(QObject* parent = nullptr);

    // The outcome is published in the state; failures never escape.
    QCoro::Task<> login(QString username, QString password);
    // Acts only with a session; empty texts mean no business is chosen.
    QCoro::Task<> switchBusiness(QString businessId, QString businessName);
    QCoro::Task<> logout();

    // The message shown for a failed sign-in.
    static QString parseError(std::exception_ptr failure);

    // Preference keys of the saved session.
    static constexpr auto kUserIdKey = "twl_user_id";
    static constexpr auto kAccountIdKey = "twl_account_id";
    static constexpr auto kRoleKey = "twl_role";
    static constexpr auto kUsernameKey = "twl_username";
    static constexpr auto kBusinessIdKey = "twl_business_id";
    static constexpr auto kBusinessNameKey = "twl_business_name";
    static constexpr auto kLegacyTokenKey = "twl_auth_token";

    // True once the restore started by the constructor has ended;
    // restoreEnded() says when.
    bool restoreFinished() const { return restoreFinished_; }

Q_SIGNALS:
    void restoreEnded();

private:
    QCoro::Task<> restoreSession();
    QCoro::Task<> restoreGuarded();

    bool restoreFinished_ = false;
};

// The application-wide auth state holder, created on first read.
AuthNotifier& authProvider();

// Drops the auth holder and the session holder it fills; the next read
// creates them anew (tests only).
void resetAuthProviders();

} // namespace twl
