#pragma once

#include "core/result.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

namespace twl {

struct NewUser {
    QString username;                  // trimmed before it is checked and stored
    QString password;                  // taken exactly as typed
    QString role;                      // "Admin" or "Sales"
    std::optional<QString> businessId; // the business the user works in (required)
};

struct UserChange {
    QString id;
    QString role;
    std::optional<QString> businessId;
    QString newPassword; // empty keeps the stored password record
};

// The account holder's management of staff users. Each change is written to
// `offline_users` and queued for the server as a "users" record in one
// transaction. The queued record carries the password record
// (OfflineAuth::deriveOfflineHash), never the password, so the server can
// check the new user's sign-in once the record is pushed.
//
// Only the signed-in "Account" role is served, within its own account; the
// costly password record is derived on a worker thread, and the session is
// checked again once it is ready.
class UserAdminService {
public:
    static UserAdminService& instance();

    static constexpr auto kNotOwner = "Only the account holder can manage users.";
    static constexpr auto kUsernameTaken = "Username already taken.";
    static constexpr auto kUsernameRequired = "Enter a username.";
    static constexpr auto kPasswordTooShort = "The password needs at least 6 characters.";
    static constexpr auto kBadRole = "A user's role is Admin or Sales.";
    static constexpr auto kForeignBusiness = "Choose a business of this account.";
    // A staff user works in one business: none is refused.
    static constexpr auto kBusinessRequired = "Choose the business this user works in.";
    static constexpr auto kUserNotFound = "User not found.";
    static constexpr auto kOwnerNotEditable = "The account holder cannot be changed here.";
    static constexpr int kMinPasswordLength = 6;

    // The user's id, or the message to show unchanged. Never throws.
    QCoro::Task<Result<QString>> addUser(NewUser user);
    // The same. A user known only from the server's `users` rows changes no
    // local row; its "UPDATE" is still queued.
    QCoro::Task<Result<QString>> updateUser(UserChange change);

    // Whether a live local user (either table) holds `username`, trimmed and
    // compared regardless of case.
    bool isUsernameTaken(const QString& username) const;

private:
    UserAdminService() = default;
};

} // namespace twl
