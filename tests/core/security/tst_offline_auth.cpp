/*
 * Checks the offline password record from deriveOfflineHash: its exact length and text shape, a
 * salt that decodes to 16 bytes and a key that decodes to 32. It also checks that deriveKey
 * rebuilds the key from the password and the salt text. A fixed vector pins the derivation, and
 * two records for one password must differ because each call gets a fresh salt.
 */
#include "core/security/offline_auth.h"

#include <QRegularExpression>
#include <QTest>

using namespace twl;

class TestOfflineAuth : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void recordShapeAndKey_data()
    {
        QTest::addColumn<QString>("password");
        QTest::newRow("plain") << "s3cret";
        QTest::newRow("empty") << "";
        QTest::newRow("blanks kept") << "  pass  ";
        QTest::newRow("non-ascii") << "pässwörd €";
    }
    void recordShapeAndKey()
    {
        QFETCH(QString, password);
        const QString record = OfflineAuth::instance().deriveOfflineHash(password);
        // The length is 76: 7 characters for "pbkdf2:", 24 for the salt, 1 for the colon and 44
        // for the key.
        QCOMPARE(record.size(), 76);
        static const QRegularExpression shape("^pbkdf2:([A-Za-z0-9+/]{22}==):([A-Za-z0-9+/]{43}=)$");
        const QRegularExpressionMatch match = shape.match(record);
        QVERIFY2(match.hasMatch(), qPrintable(record));
        const QString saltText = match.captured(1);
        const QByteArray key = QByteArray::fromBase64(match.captured(2).toLatin1());
        QCOMPARE(QByteArray::fromBase64(saltText.toLatin1()).size(), 16);
        QCOMPARE(key.size(), 32);

        // The salt is the salt text's UTF-8 bytes, not the bytes it encodes.
        QCOMPARE(OfflineAuth::deriveKey(password, saltText), key);
        // Passing the decoded salt bytes as Latin-1 text must give a different key, which shows
        // the salt text itself is hashed.
        const QString decodedSalt = QString::fromLatin1(QByteArray::fromBase64(saltText.toLatin1()));
        QVERIFY(OfflineAuth::deriveKey(password, decodedSalt) != key);
        QVERIFY(OfflineAuth::deriveKey(password + "x", saltText) != key);
    }

    void knownKeyAndFreshSalts()
    {
        // PBKDF2-HMAC-SHA-256, 100,000 iterations, computed independently.
        QCOMPARE(OfflineAuth::deriveKey("pässwörd", "AAECAwQFBgcICQoLDA0ODw==").toBase64(),
                 QByteArray("n5VywDBMxc3yAFKrTWigvJyV8ga5D30koyN3Tt7MKFE="));
        // Equal passwords still give different records, so each call draws a new salt.
        QVERIFY(OfflineAuth::instance().deriveOfflineHash("same") != OfflineAuth::instance().deriveOfflineHash("same"));
    }
};

QTEST_GUILESS_MAIN(TestOfflineAuth)
#include "tst_offline_auth.moc"
