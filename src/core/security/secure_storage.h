#pragma once

#include <QJsonObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

namespace twl {

class CredentialStore;

// What the application keeps in the operating system's credential store: the
// signed-in user's session token, what the first-run account setup received
// (its token, the account id and the account bundle) and the mark that the
// setup has been completed on this machine.
//
// A value larger than one entry of the store can hold is split over several
// entries; readers see the whole value. Failures of the store reach the
// caller as CredentialStoreError.
class SecureStorage {
public:
    static SecureStorage& instance();

    static constexpr auto kSessionTokenKey = "twl_session_token";
    static constexpr auto kAuthTokenKey = "twl_auth_token";
    static constexpr auto kAccountIdKey = "twl_account_id";
    static constexpr auto kOfflineBundleKey = "twl_offline_bundle";
    static constexpr auto kSetupMarkKey = "twl_setup_complete";

    QCoro::Task<> saveToken(QString token);
    QCoro::Task<> saveAccountId(QString accountId);

    QCoro::Task<> saveOfflineBundle(QJsonObject bundle);
    // The bundle; none when the entry is missing or is not a JSON object.
    QCoro::Task<std::optional<QJsonObject>> getOfflineBundle();

    // The session token is kept in memory after its first read for the
    // session's life; writing or removing its entry (signing in or out), or
    // replacing the store, forgets it. It is never logged.
    QCoro::Task<> saveSessionToken(QString token);
    QCoro::Task<std::optional<QString>> getSessionToken();
    QCoro::Task<> deleteSessionToken();

    QCoro::Task<> markSetUp();
    // True once markSetUp has run on this machine; nothing clears the mark,
    // so once the store says so the answer is kept (for that store).
    QCoro::Task<bool> isSetUp();

    // Whole values over the store, split where the store caps one entry.
    static QCoro::Task<std::optional<QString>> readValue(CredentialStore& store, QString key);
    static QCoro::Task<> writeValue(CredentialStore& store, QString key, QString value);
    static QCoro::Task<> removeValue(CredentialStore& store, QString key);

private:
    SecureStorage() = default;
};

} // namespace twl
