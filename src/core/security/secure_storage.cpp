#include "core/security/secure_storage.h"

#include "core/platform/app_services.h"
#include "core/platform/credential_store.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QRandomGenerator>
#include <QStringList>

namespace twl {

namespace {

// A split value keeps a marker under its own key: the prefix, a generation
// and the number of parts. The parts live under "<key>.<generation>.<n>".
// The prefix starts with a control character that no stored text starts
// with; a value that does is split, so a read is never ambiguous.
const QString kSplitPrefix = QStringLiteral("\x1Ftwl-split:");

struct SplitMarker {
    QString generation;
    int parts = 0;
};

std::optional<SplitMarker> parseMarker(const QString& stored)
{
    if (!stored.startsWith(kSplitPrefix))
        return std::nullopt;
    const QStringList fields = stored.mid(kSplitPrefix.size()).split(u':');
    bool ok = false;
    const int parts = fields.size() == 2 ? fields[1].toInt(&ok) : 0;
    if (!ok || parts <= 0 || fields[0].isEmpty())
        return std::nullopt;
    return SplitMarker{fields[0], parts};
}

QString partKey(const QString& key, const QString& generation, int index)
{
    return QStringLiteral("%1.%2.%3").arg(key, generation).arg(index);
}

// Splits the UTF-8 form of `value` into pieces of at most `cap` bytes, never
// inside a character.
QStringList splitUtf8(const QString& value, int cap)
{
    const QByteArray bytes = value.toUtf8();
    QStringList pieces;
    qsizetype start = 0;
    while (start < bytes.size()) {
        qsizetype end = std::min<qsizetype>(start + cap, bytes.size());
        while (end < bytes.size() && end > start + 1 && (uchar(bytes[end]) & 0xC0) == 0x80)
            --end;
        pieces << QString::fromUtf8(bytes.mid(start, end - start));
        start = end;
    }
    return pieces;
}

QCoro::Task<> removeParts(CredentialStore& store, QString key, SplitMarker marker)
{
    for (int i = 1; i <= marker.parts; ++i)
        co_await store.remove(partKey(key, marker.generation, i));
}

CredentialStore& store()
{
    return AppServices::credentialStore();
}

// The session token as last read from the store, kept for the session's
// life: every request carries it, and each read of the system's store is a
// round trip to another process. Any write or removal of the entry forgets
// it, as does a replaced store; a read that overlapped a write is not kept.
struct TokenMemory {
    std::optional<std::optional<QString>> token; // none: not read since forgotten
    quint64 storeGeneration = 0;                 // the store it was read from
    quint64 changes = 0;                         // writes and removals of the entry so far
};

TokenMemory& tokenMemory()
{
    static TokenMemory memory;
    return memory;
}

// Forgets the kept token when `key` is the session token's entry: at the
// start of a write or removal of it and again at its end (or failure).
class TokenChange {
public:
    explicit TokenChange(const QString& key) : active_(key == QLatin1String(SecureStorage::kSessionTokenKey))
    {
        forget();
    }
    ~TokenChange() { forget(); }
    TokenChange(const TokenChange&) = delete;
    TokenChange& operator=(const TokenChange&) = delete;

private:
    void forget() const
    {
        if (!active_)
            return;
        TokenMemory& memory = tokenMemory();
        memory.token.reset();
        ++memory.changes;
    }

    bool active_;
};

// The setup mark once it was read or written as set: nothing clears it, and
// start-up's seeding and every navigation of a signed-in session ask for it.
// Kept for the store it came from; a replaced store is asked again.
struct SetupMemory {
    bool set = false;
    quint64 storeGeneration = 0;
};

SetupMemory& setupMemory()
{
    static SetupMemory memory;
    return memory;
}

void rememberSetUp(quint64 generation)
{
    setupMemory() = SetupMemory{true, generation};
}

} // namespace

SecureStorage& SecureStorage::instance()
{
    static SecureStorage storage;
    return storage;
}

QCoro::Task<std::optional<QString>> SecureStorage::readValue(CredentialStore& store, QString key)
{
    const std::optional<QString> stored = co_await store.read(key);
    if (!stored)
        co_return std::nullopt;
    const std::optional<SplitMarker> marker = parseMarker(*stored);
    if (!marker)
        co_return stored;
    QString whole;
    for (int i = 1; i <= marker->parts; ++i) {
        const std::optional<QString> part = co_await store.read(partKey(key, marker->generation, i));
        if (!part)
            co_return std::nullopt; // a lost part: the value is gone
        whole += *part;
    }
    co_return whole;
}

QCoro::Task<> SecureStorage::writeValue(CredentialStore& store, QString key, QString value)
{
    const TokenChange change(key);
    const std::optional<QString> previous = co_await store.read(key);
    const std::optional<SplitMarker> old = previous ? parseMarker(*previous) : std::nullopt;

    const int cap = store.maxValueBytes();
    if (value.startsWith(kSplitPrefix.left(1)) || (cap > 0 && value.toUtf8().size() > cap)) {
        // New parts under a new generation first, then the marker, so the
        // entry reads either the old value or the new one, never a mix.
        const int partCap = cap > 0 ? cap : int(value.toUtf8().size()) + 1;
        const QStringList pieces = splitUtf8(value, std::max(partCap, 4));
        QString generation;
        do {
            generation = QString::number(QRandomGenerator::system()->generate(), 36);
        } while (old && old->generation == generation);
        // Each key is named before it is awaited: a temporary inside a
        // co_await expression is destroyed twice by this compiler.
        for (int i = 0; i < pieces.size(); ++i) {
            const QString part = partKey(key, generation, i + 1);
            co_await store.write(part, pieces[i]);
        }
        const QString marker = kSplitPrefix + generation + u':' + QString::number(pieces.size());
        co_await store.write(key, marker);
    } else {
        co_await store.write(key, value);
    }
    if (old)
        co_await removeParts(store, key, *old);
}

QCoro::Task<> SecureStorage::removeValue(CredentialStore& store, QString key)
{
    const TokenChange change(key);
    const std::optional<QString> previous = co_await store.read(key);
    co_await store.remove(key);
    if (const std::optional<SplitMarker> old = previous ? parseMarker(*previous) : std::nullopt)
        co_await removeParts(store, key, *old);
}

QCoro::Task<> SecureStorage::saveToken(QString token)
{
    co_await writeValue(store(), QString::fromLatin1(kAuthTokenKey), token);
}

QCoro::Task<> SecureStorage::saveAccountId(QString accountId)
{
    co_await writeValue(store(), QString::fromLatin1(kAccountIdKey), accountId);
}

QCoro::Task<> SecureStorage::saveOfflineBundle(QJsonObject bundle)
{
    const QString text = QString::fromUtf8(QJsonDocument(bundle).toJson(QJsonDocument::Compact));
    co_await writeValue(store(), QString::fromLatin1(kOfflineBundleKey), text);
}

QCoro::Task<std::optional<QJsonObject>> SecureStorage::getOfflineBundle()
{
    const std::optional<QString> text = co_await readValue(store(), QString::fromLatin1(kOfflineBundleKey));
    if (!text)
        co_return std::nullopt;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text->toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        co_return std::nullopt;
    co_return doc.object();
}

QCoro::Task<> SecureStorage::saveSessionToken(QString token)
{
    co_await writeValue(store(), QString::fromLatin1(kSessionTokenKey), token);
}

QCoro::Task<std::optional<QString>> SecureStorage::getSessionToken()
{
    TokenMemory& memory = tokenMemory();
    const quint64 generation = AppServices::credentialStoreGeneration();
    if (memory.token && memory.storeGeneration == generation)
        co_return *memory.token;
    const quint64 changes = memory.changes;
    std::optional<QString> token = co_await readValue(store(), QString::fromLatin1(kSessionTokenKey));
    if (memory.changes == changes && AppServices::credentialStoreGeneration() == generation) {
        memory.token = token;
        memory.storeGeneration = generation;
    }
    co_return token;
}

QCoro::Task<> SecureStorage::deleteSessionToken()
{
    co_await removeValue(store(), QString::fromLatin1(kSessionTokenKey));
}

QCoro::Task<> SecureStorage::markSetUp()
{
    const quint64 generation = AppServices::credentialStoreGeneration();
    co_await writeValue(store(), QString::fromLatin1(kSetupMarkKey), QStringLiteral("1"));
    if (AppServices::credentialStoreGeneration() == generation)
        rememberSetUp(generation);
}

QCoro::Task<bool> SecureStorage::isSetUp()
{
    const quint64 generation = AppServices::credentialStoreGeneration();
    if (setupMemory().set && setupMemory().storeGeneration == generation)
        co_return true;
    const std::optional<QString> mark = co_await readValue(store(), QString::fromLatin1(kSetupMarkKey));
    const bool set = mark.has_value() && *mark == QStringLiteral("1");
    if (set && AppServices::credentialStoreGeneration() == generation)
        rememberSetUp(generation);
    co_return set;
}

} // namespace twl
