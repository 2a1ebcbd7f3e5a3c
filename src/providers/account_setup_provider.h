#pragma once

#include "core/state/state.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

namespace twl {

struct AccountSetupState {
    bool loading = false;                        // the account sign-in runs
    std::optional<QString> error = std::nullopt; // the message of the last failure
    bool done = false;                           // the setup has completed

    // `loading` is always given; an absent `done` or `error` keeps the old
    // value; clearError removes the error even when one is given.
    struct Changes {
        bool loading = false;
        bool clearError = false;
        std::optional<bool> done = std::nullopt;
        std::optional<QString> error = std::nullopt;
    };
    AccountSetupState copyWith(Changes changes) const;

    bool operator==(const AccountSetupState&) const = default;
};

// The first-run account setup of this machine: signs the account in with its
// e-mail and password, stores the token, the account id and the account
// bundle in the secure store, writes the account's businesses and users into
// the offline tables and sets the setup mark.
class AccountSetupNotifier : public StateHolder<AccountSetupState> {
    Q_OBJECT
public:
    using StateHolder<AccountSetupState>::StateHolder;

    static constexpr auto kSignInPath = "/auth/account_login.php";

    // The outcome is published in the state; failures never escape.
    QCoro::Task<> signInAccount(QString email, QString password);

    // The message shown for a failed setup.
    static QString errorMessage(std::exception_ptr failure);

private:
    QCoro::Task<> run(QString email, QString password);
};

// The application-wide setup state holder, created on first read.
AccountSetupNotifier& accountSetupProvider();

// Drops the holder; the next read creates it anew (tests only).
void resetAccountSetupProvider();

} // namespace twl
