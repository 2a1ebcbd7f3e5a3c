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
    explicit CredentialStoreError(const QString& message)
        : std::runtime_error(message.toStdString()) {}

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

// In memory, for tests. Can cap the size of one value (a write above the cap
// is refused, as the operating system's store would) and can be made to fail.
class MemoryCredentialStore : public CredentialStore {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;
    int maxValueBytes() const override { return maxValueBytes_; }

    void setMaxValueBytes(int bytes) { maxValueBytes_ = bytes; }
    // While set, every operation throws CredentialStoreError.
    void setFailing(bool failing) { failing_ = failing; }
    // While set, writes throw CredentialStoreError (reads still work).
    void setFailingWrites(bool failing) { failingWrites_ = failing; }

    const QHash<QString, QString>& values() const { return values_; }

private:
    void check() const;

    QHash<QString, QString> values_;
    int maxValueBytes_ = 0;
    bool failing_ = false;
    bool failingWrites_ = false;
};

} // namespace twl
