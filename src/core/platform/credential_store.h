#pragma once

#include <QHash>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>
#include <stdexcept>

namespace twl {

// A failed read, write or delete of the operating system's credential store.
// Its text names the store's own workings (for the console); users are told
// `userMessage()`.
class CredentialStoreError : public std::runtime_error {
public:
    explicit CredentialStoreError(const QString& message) : std::runtime_error(message.toStdString()) {}

    static QString userMessage()
    {
        return QStringLiteral("This computer's keyring is not available, so the sign-in cannot be kept. "
                              "Start or unlock the system keyring (the desktop's password store), then try again.");
    }
};

// The operating system's protected store of secrets for the current user:
// text values under text keys. Every operation is asynchronous and throws
// CredentialStoreError when the store fails.
class CredentialStore {
public:
    virtual ~CredentialStore() = default;
    // The value under `key`, or none when there is no entry.
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    virtual QCoro::Task<> write(QString key, QString value) = 0;
    // Removes the entry; a missing entry is no failure.
    virtual QCoro::Task<> remove(QString key) = 0;
    // The largest value (UTF-8 bytes) that one entry holds; 0 means no cap.
    virtual int maxValueBytes() const { return 0; }
};

// The system keyring through QtKeychain (Secret Service on Linux, the
// credential manager on Windows, the keychain on macOS). Never falls back to
// a plain file when no keyring is reachable.
class KeychainCredentialStore : public CredentialStore {
public:
    explicit KeychainCredentialStore(QString service = QStringLiteral("Tarnwell"));
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;
    int maxValueBytes() const override;

private:
    QString service_;
};

} // namespace twl
