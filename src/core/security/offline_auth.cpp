/*
 * Builds password records by drawing a fresh random salt, encoding it as text and deriving a
 * PBKDF2 key from that text. deriveKey is static, so a stored record can be checked again from its
 * salt text alone.
 */
#include "core/security/offline_auth.h"

#include <QCryptographicHash>
#include <QPasswordDigestor>
#include <QRandomGenerator>

namespace twl {

OfflineAuth& OfflineAuth::instance()
{
    static OfflineAuth auth;
    return auth;
}

QByteArray OfflineAuth::deriveKey(const QString& password, const QString& saltText)
{
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUtf8(), saltText.toUtf8(),
                                              kIterations, 32);
}

QString OfflineAuth::deriveOfflineHash(const QString& password) const
{
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    // Sixteen random bytes encode to 24 Base64 characters, the salt length the record format
    // expects.
    const QByteArray salt(reinterpret_cast<const char*>(words), sizeof(words));
    const QString saltText = QString::fromLatin1(salt.toBase64());
    return QStringLiteral("pbkdf2:") + saltText + u':' + QString::fromLatin1(deriveKey(password, saltText).toBase64());
}

} // namespace twl
