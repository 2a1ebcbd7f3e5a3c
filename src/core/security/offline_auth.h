#pragma once

#include <QByteArray>
#include <QString>

namespace twl {

// Turns a password into the password record kept with each local user row:
// "pbkdf2:<Base64 salt text>:<Base64 key>", 76 characters. The key is
// PBKDF2-HMAC-SHA-256 over the password's UTF-8 bytes with the UTF-8 bytes of
// the 24-character salt text as salt, 100,000 iterations, 32 bytes.
class OfflineAuth {
public:
    static OfflineAuth& instance();

    static constexpr int kIterations = 100000;
    static constexpr auto kPendingRecord = "pending:offline_setup_required";

    // A new record; every call draws a new salt from the system's secure
    // random source. Never fails; the password is taken exactly as given.
    QString deriveOfflineHash(const QString& password) const;

    // The key that a record with `saltText` holds for `password`.
    static QByteArray deriveKey(const QString& password, const QString& saltText);

private:
    OfflineAuth() = default;
};

} // namespace twl
