/*
 * Keeps the test server's state: a SQLite store of accounts, businesses, users and tokens, a
 * per-name sign-in back-off, and switches and a log used by tests. The constructor brings any
 * existing store up to today's schema. After that, `seed` loads data and the token methods issue,
 * check and revoke bearer tokens by their SHA-256 hash. Three separate mutexes guard the store
 * (through `lock()`), the back-off table and the fault and log lists. `record` releases the store
 * lock before it takes the control lock, so no two of them are held together there. Free functions
 * give route handlers a size-limited POST body, JSON answers, bearer-token parsing and HTTP dates.
 */
#include "server_context.h"

#include "core/services/role_rules.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QLocale>
#include <QPasswordDigestor>
#include <QRandomGenerator>
#include <QStringList>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <utility>

namespace twl::testserver {

namespace {

// Added to the issue moment to give each token's `expires_at`.
constexpr int kTokenDays = 30;
// Attempts counted by `beginSignIn` for one name before that name is held for `kLockoutSecs`.
constexpr int kFailuresBeforeLockout = 5;
constexpr int kLockoutSecs = 60;

// Tokens are keyed by the hash from `tokenHash`, never by the token text. Account emails are
// unique regardless of letter case.
const char* kSchema = R"(
CREATE TABLE IF NOT EXISTS accounts (
  id TEXT PRIMARY KEY, owner_name TEXT, email TEXT NOT NULL UNIQUE COLLATE NOCASE,
  password_hash TEXT NOT NULL, created_at TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS businesses (
  id TEXT PRIMARY KEY, account_id TEXT NOT NULL, name TEXT NOT NULL, address TEXT, logo_url TEXT,
  created_at TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS tokens (
  token_hash TEXT PRIMARY KEY, kind TEXT NOT NULL, subject_id TEXT NOT NULL, account_id TEXT NOT NULL,
  revoked INTEGER NOT NULL DEFAULT 0, created_at TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS idx_tokens_subject ON tokens(subject_id);
)";

// Has no UNIQUE column. Live-name uniqueness comes only from the partial index `kLiveUsernames`.
const char* kUsersTable = R"(
CREATE TABLE IF NOT EXISTS users (
  id TEXT PRIMARY KEY, account_id TEXT NOT NULL, business_id TEXT,
  username TEXT NOT NULL COLLATE NOCASE, password_hash TEXT NOT NULL, role TEXT NOT NULL,
  is_deleted INTEGER NOT NULL DEFAULT 0, created_at TEXT NOT NULL))";

// A name belongs to one live user; a deleted user's name is free again.
const char* kLiveUsernames =
    "CREATE UNIQUE INDEX IF NOT EXISTS idx_users_live_name ON users(username COLLATE NOCASE) WHERE is_deleted = 0";

// A store made when every name was unique among all users, deleted ones too,
// gets the users table of today (same columns).
void freeDeletedNames(SqlDb& db)
{
    // The stored CREATE text of the users table, or empty when there is no such table.
    const QString sql =
        db.scalar(QStringLiteral("SELECT sql FROM sqlite_master WHERE type='table' AND name='users'")).toString();
    // The word "UNIQUE" marks the old table. `kUsersTable` must never contain that word, or every
    // start would rebuild the table.
    if (!sql.contains(QStringLiteral("UNIQUE")))
        return;
    // Rename, create, copy and drop run as one transaction, so a failure leaves the old table as
    // it was.
    db.exec(QStringLiteral("BEGIN"));
    try {
        db.exec(QStringLiteral("ALTER TABLE users RENAME TO users_before"));
        db.exec(QString::fromLatin1(kUsersTable));
        // `SELECT *` depends on the old and new tables having the same columns in the same order.
        db.exec(QStringLiteral("INSERT INTO users SELECT * FROM users_before"));
        db.exec(QStringLiteral("DROP TABLE users_before"));
        db.exec(QStringLiteral("COMMIT"));
    } catch (...) {
        // The rollback comes before the rethrow, so the constructor still sees the error with the
        // store unchanged.
        db.exec(QStringLiteral("ROLLBACK"));
        throw;
    }
}

// Token columns added later; a store made before them gains them (its old
// tokens have no expiry, so they no longer count).
const char* const kTokenUpgrades[] = {"ALTER TABLE tokens ADD COLUMN role TEXT",
                                      "ALTER TABLE tokens ADD COLUMN expires_at TEXT"};

// Ends in "Z" with milliseconds. `authenticate` parses this text back and compares it with the
// current UTC time.
QString utcText(const QDateTime& moment)
{
    return moment.toUTC().toString(Qt::ISODateWithMs);
}

// The same hashing in `issueToken`, `authenticate` and `revoke` is what lets a presented token
// find its row.
QString tokenHash(const QString& token)
{
    return QString::fromLatin1(QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// Fills `count / 4` 32-bit words, so only a multiple of 4 fills every byte. The callers pass 16
// and 32.
QByteArray randomBytes(int count)
{
    QByteArray bytes(count, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()), count / 4);
    return bytes;
}

// An empty string counts as missing. For example, an account without an email throws `account
// needs a text "email"`.
QString requireText(const QJsonObject& object, const char* key, const char* what)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isString() || value.toString().isEmpty())
        throw std::runtime_error(std::string(what) + " needs a text \"" + key + "\"");
    return value.toString();
}

// Anything other than a string, such as absent, null or a number, gives a null QVariant.
QVariant optionalText(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isString() ? QVariant(value.toString()) : QVariant();
}

// A section that is absent or null reads as empty, so a seed may leave it out. Any other non-list
// throws.
QJsonArray listOf(const QJsonObject& seed, const char* key)
{
    const QJsonValue value = seed.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull())
        return {};
    if (!value.isArray())
        throw std::runtime_error(std::string("seed \"") + key + "\" must be a list");
    return value.toArray();
}

// Exact text match against the IPv4 loopback, the IPv6 loopback and its IPv4-mapped form.
bool isLoopback(const std::string& address)
{
    return address == "127.0.0.1" || address == "::1" || address == "::ffff:127.0.0.1";
}

} // namespace

// Local time, unlike `utcText`. It is used only for `created_at` columns.
QString nowText()
{
    return QDateTime::currentDateTime().toString(Qt::ISODateWithMs);
}

// The C locale keeps day and month names in English whatever the system locale is.
std::string httpDate(const QDateTime& moment)
{
    return QLocale::c().toString(moment.toUTC(), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'")).toStdString();
}

std::string httpDateNow()
{
    return httpDate(QDateTime::currentDateTimeUtc());
}

// The order matters. Renaming users moves its index onto users_before, and dropping that table
// removes the index, so `kLiveUsernames` is created only after `freeDeletedNames`.
ServerContext::ServerContext(const QString& databasePath, int hashRounds) : hashRounds_(hashRounds)
{
    db_.open(databasePath);
    db_.exec(QString::fromLatin1(kSchema));
    // On a store that already has a column, ADD COLUMN fails with "duplicate column name". Only
    // that error is ignored; any other rethrows.
    for (const char* upgrade : kTokenUpgrades) {
        try {
            db_.exec(QString::fromLatin1(upgrade));
        } catch (const DbError& error) {
            if (!error.message().contains(QStringLiteral("duplicate column name")))
                throw;
        }
    }
    db_.exec(QString::fromLatin1(kUsersTable));
    freeDeletedNames(db_);
    db_.exec(QString::fromLatin1(kLiveUsernames));
    // Hashed with `hashRounds_` from a random password, so checking a name against it costs as
    // much as checking a real record.
    dummyRecord_ = hashPassword(QString::fromLatin1(randomBytes(16).toHex()));
}

// The whole seed is one transaction under the store lock, so one bad entry rolls back every entry.
// INSERT OR REPLACE lets a later seed overwrite rows with the same id, or the same account email.
void ServerContext::seed(const QJsonObject& seed)
{
    auto guard = lock();
    db_.exec(QStringLiteral("BEGIN"));
    try {
        for (const QJsonValue& v : listOf(seed, "accounts")) {
            const QJsonObject a = v.toObject();
            db_.execute(QStringLiteral("INSERT OR REPLACE INTO accounts (id, owner_name, email, password_hash, "
                                       "created_at) VALUES (?, ?, ?, ?, ?)"),
                        {requireText(a, "id", "account"), optionalText(a, "owner_name"),
                         requireText(a, "email", "account"), hashPassword(requireText(a, "password", "account")),
                         nowText()});
        }
        for (const QJsonValue& v : listOf(seed, "businesses")) {
            const QJsonObject b = v.toObject();
            db_.execute(QStringLiteral("INSERT OR REPLACE INTO businesses (id, account_id, name, address, logo_url, "
                                       "created_at) VALUES (?, ?, ?, ?, ?, ?)"),
                        {requireText(b, "id", "business"), requireText(b, "account_id", "business"),
                         requireText(b, "name", "business"), optionalText(b, "address"), optionalText(b, "logo_url"),
                         nowText()});
        }
        for (const QJsonValue& v : listOf(seed, "users")) {
            const QJsonObject u = v.toObject();
            const QString role = requireText(u, "role", "user");
            // Checked before the insert, so an unknown role aborts the seed and the transaction
            // rolls back.
            if (!role_rules::roles().contains(role))
                throw std::runtime_error("user role must be Account, Admin or Sales");
            db_.execute(QStringLiteral("INSERT OR REPLACE INTO users (id, account_id, business_id, username, "
                                       "password_hash, role, is_deleted, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
                        {requireText(u, "id", "user"), requireText(u, "account_id", "user"),
                         optionalText(u, "business_id"), requireText(u, "username", "user"),
                         hashPassword(requireText(u, "password", "user")), role,
                         u.value(QStringLiteral("is_deleted")).toInt(0), nowText()});
        }
        // Each password has already been hashed inside the lock, costing `hashRounds_` rounds per
        // account and user.
        db_.exec(QStringLiteral("COMMIT"));
    } catch (...) {
        db_.exec(QStringLiteral("ROLLBACK"));
        throw;
    }
}

// Gives "pbkdf2-sha256$<rounds>$<Base64 salt>$<Base64 32-byte key>". `verifyPassword` reads the
// rounds from the record, so changing `hashRounds_` leaves older records verifiable.
QString ServerContext::hashPassword(const QString& password) const
{
    const QByteArray salt = randomBytes(16);
    const QByteArray key =
        QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUtf8(), salt, hashRounds_, 32);
    return QStringLiteral("pbkdf2-sha256$%1$%2$%3")
        .arg(hashRounds_)
        .arg(QString::fromLatin1(salt.toBase64()), QString::fromLatin1(key.toBase64()));
}

namespace {

// Compared in full, whatever the first difference.
bool sameBytes(const QByteArray& actual, const QByteArray& expected)
{
    // A size mismatch starts `diff` at 1, so a matching shorter prefix still fails. The loop
    // always covers the whole common length.
    unsigned char diff = actual.size() == expected.size() ? 0 : 1;
    for (qsizetype i = 0; i < std::min(actual.size(), expected.size()); ++i)
        diff |= static_cast<unsigned char>(actual[i] ^ expected[i]);
    return diff == 0;
}

// The parts of a client's password record "pbkdf2:<salt text>:<Base64 key>":
// the salt text (whose UTF-8 bytes are the salt) and the 32-byte key.
std::optional<std::pair<QString, QByteArray>> clientRecordParts(const QString& record)
{
    // A salt text containing ':' splits into more than three parts and is rejected.
    const QStringList parts = record.split(u':');
    if (parts.size() != 3 || parts[0] != QLatin1String("pbkdf2") || parts[1].isEmpty())
        return std::nullopt;
    // Any invalid Base64 aborts the decode. The key must decode to exactly 32 bytes.
    const auto key = QByteArray::fromBase64Encoding(parts[2].toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!key || key.decoded.size() != 32)
        return std::nullopt;
    return std::make_pair(parts[1], key.decoded);
}

} // namespace

bool ServerContext::isClientRecord(const QString& record)
{
    return clientRecordParts(record).has_value();
}

bool ServerContext::verifyPassword(const QString& password, const QString& record)
{
    // The client form is tried first. Its salt is the UTF-8 bytes of the salt text, not decoded
    // Base64, and its rounds are fixed at `kClientRecordIterations`.
    if (const auto client = clientRecordParts(record)) {
        const QByteArray actual = QPasswordDigestor::deriveKeyPbkdf2(
            QCryptographicHash::Sha256, password.toUtf8(), client->first.toUtf8(), kClientRecordIterations, 32);
        return sameBytes(actual, client->second);
    }
    // The server form, as written by `hashPassword`, with the rounds taken from the record.
    const QStringList parts = record.split(u'$');
    if (parts.size() != 4 || parts[0] != QStringLiteral("pbkdf2-sha256"))
        return false;
    const int iterations = parts[1].toInt();
    const QByteArray salt = QByteArray::fromBase64(parts[2].toLatin1());
    const QByteArray expected = QByteArray::fromBase64(parts[3].toLatin1());
    // Non-numeric rounds read as 0, so such a record verifies nothing.
    if (iterations <= 0 || expected.isEmpty())
        return false;
    // The derived length follows the stored key's length, so the sizes match whenever the password
    // is right.
    const QByteArray actual = QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUtf8(), salt,
                                                                 iterations, quint64(expected.size()));
    return sameBytes(actual, expected);
}

// The caller gets 64 hex characters from 32 random bytes. Only their hash and the expiry, 30 days
// ahead in UTC, reach the store.
QString ServerContext::issueToken(const TokenInfo& info)
{
    const QString token = QString::fromLatin1(randomBytes(32).toHex());
    const QDateTime now = QDateTime::currentDateTimeUtc();
    db_.execute(QStringLiteral("INSERT INTO tokens (token_hash, kind, subject_id, account_id, role, created_at, "
                               "expires_at) VALUES (?, ?, ?, ?, ?, ?, ?)"),
                {tokenHash(token), info.kind, info.subjectId, info.accountId, info.role, nowText(),
                 utcText(now.addDays(kTokenDays))});
    return token;
}

void ServerContext::revokeTokensOf(const QString& userId)
{
    // Only "user" tokens match, so an account's own tokens are untouched.
    db_.execute(QStringLiteral("UPDATE tokens SET revoked = 1 WHERE kind = 'user' AND subject_id = ?"), {userId});
}

void ServerContext::expireAllTokens()
{
    auto guard = lock();
    // One second in the past, because `authenticate` refuses an expiry at or before now.
    db_.execute(QStringLiteral("UPDATE tokens SET expires_at = ?"),
                {utcText(QDateTime::currentDateTimeUtc().addSecs(-1))});
}

// The first use of a key creates its entry. With 5 allowed attempts, attempts 1–4 return true.
// Attempt 5 also returns true but sets the hold, and a sixth within 60 seconds returns false.
// After the pause the count restarts at 1.
bool ServerContext::beginSignIn(const QString& key)
{
    std::lock_guard guard(signInMutex_);
    SignInFailures& failures = signInFailures_[key];
    const QDateTime now = QDateTime::currentDateTimeUtc();
    if (failures.lockedUntil.isValid()) {
        if (now < failures.lockedUntil)
            return false;
        failures = SignInFailures{}; // the pause is over: a fresh count
    }
    // Counted before the password is checked: guesses sent side by side
    // are held after the same number as guesses sent one by one.
    if (++failures.count >= kFailuresBeforeLockout)
        failures.lockedUntil = now.addSecs(kLockoutSecs);
    return true;
}

void ServerContext::noteSignedIn(const QString& key)
{
    std::lock_guard guard(signInMutex_);
    // A success forgets the name's count entirely.
    signInFailures_.remove(key);
}

// Checks run in order: a bearer header, an unrevoked row for its hash, an unexpired time, and for
// staff a live user.
std::optional<TokenInfo> ServerContext::authenticate(const httplib::Request& request)
{
    const std::optional<QString> token = bearerToken(request);
    if (!token)
        return std::nullopt;
    const Row row = db_.queryOne(QStringLiteral("SELECT kind, subject_id, account_id, role, expires_at FROM tokens "
                                                "WHERE token_hash = ? AND revoked = 0"),
                                 {tokenHash(*token)});
    if (row.isEmpty())
        return std::nullopt;
    // A row without `expires_at` gives empty text and an invalid time, so it is refused.
    const QDateTime expires = QDateTime::fromString(row.text("expires_at"), Qt::ISODateWithMs);
    if (!expires.isValid() || expires <= QDateTime::currentDateTimeUtc())
        return std::nullopt;
    TokenInfo info{row.text("kind"), row.text("subject_id"), row.text("account_id"), row.text("role"), {}};
    if (info.kind == QLatin1String("account")) {
        // Account tokens get the Account role whatever role is stored with them.
        info.role = role_rules::kAccount;
        return info;
    }
    // A staff token holds while its user is live and keeps its role.
    const Row user = db_.queryOne(QStringLiteral("SELECT role, business_id FROM users WHERE id = ? AND account_id = ? "
                                                 "AND is_deleted = 0"),
                                  {info.subjectId, info.accountId});
    // A user moved to another account, deleted or given a new role no longer matches, so the token
    // stops working at once.
    if (user.isEmpty() || user.text("role") != info.role)
        return std::nullopt;
    info.businessId = user.text("business_id");
    return info;
}

bool ServerContext::revoke(const httplib::Request& request)
{
    const std::optional<QString> token = bearerToken(request);
    if (!token)
        return false;
    // True only when a row changed, so an unknown or already revoked token gives false. Expiry is
    // not checked here.
    return db_.execute(QStringLiteral("UPDATE tokens SET revoked = 1 WHERE token_hash = ? AND revoked = 0"),
                       {tokenHash(*token)})
        > 0;
}

void ServerContext::addFault(Fault fault)
{
    std::lock_guard guard(controlMutex_);
    // Faults stay in the order they were added. `takeFault` acts on the first one for a path.
    faults_.push_back(std::move(fault));
}

// Only the first fault for the path counts. Example: with skip 1 and remaining 2, request one
// passes, requests two and three get the fault, and request four passes. A later fault for the
// same path waits until this one is erased.
std::optional<Fault> ServerContext::takeFault(const std::string& path)
{
    std::lock_guard guard(controlMutex_);
    for (auto it = faults_.begin(); it != faults_.end(); ++it) {
        if (it->path != path)
            continue;
        if (it->skip > 0) {
            --it->skip;
            return std::nullopt;
        }
        Fault fault = *it;
        if (--it->remaining <= 0)
            faults_.erase(it);
        return fault;
    }
    return std::nullopt;
}

void ServerContext::record(const httplib::Request& request)
{
    QString authorization = QStringLiteral("none");
    // The token is classified under the store lock, which is released before `controlMutex_` is
    // taken. The header's value itself is not logged.
    if (request.has_header("Authorization")) {
        auto guard = lock();
        authorization = authenticate(request) ? QStringLiteral("valid") : QStringLiteral("invalid");
    }
    const QJsonObject entry{
        {"method", QString::fromStdString(request.method)},
        {"path", QString::fromStdString(request.path)},
        {"target", QString::fromStdString(request.target)},
        {"authorization", authorization},
        {"user_agent", QString::fromStdString(request.get_header_value("User-Agent"))},
        {"accept", QString::fromStdString(request.get_header_value("Accept"))},
        {"content_type", QString::fromStdString(request.get_header_value("Content-Type"))},
    };
    std::lock_guard guard(controlMutex_);
    log_.append(entry);
}

QJsonArray ServerContext::requestLog()
{
    std::lock_guard guard(controlMutex_);
    // A copy taken under the lock, so callers never share the live log.
    return log_;
}

// Tokens, the store and the sign-in back-off are left as they are.
void ServerContext::clearControl()
{
    std::lock_guard guard(controlMutex_);
    faults_.clear();
    log_ = QJsonArray();
}

void postWithBodyLimit(httplib::Server& server, const std::string& pattern,
                       std::function<void(const httplib::Request&, httplib::Response&)> handler)
{
    // Uses the content-reader overload, so the body is read here rather than by the library.
    server.Post(pattern,
                [handler = std::move(handler)](const httplib::Request& request, httplib::Response& response,
                                               const httplib::ContentReader& reader) {
                    std::string body;
                    size_t received = 0;
                    // `received` counts every byte. Up to the limit the bytes are kept. Past it
                    // they are dropped, and reading stops past twice the limit. Example: a 40 MiB
                    // body is read through and answered 413; a 70 MiB one is cut off above 64 MiB
                    // and answered 413.
                    const bool read = reader([&](const char* data, size_t length) {
                        received += length;
                        if (received <= kMaxBodyBytes) {
                            body.append(data, length);
                            return true;
                        }
                        // Over the limit: nothing more is kept. A little more is read
                        // and dropped, so that a client still sending sees the answer;
                        // a body without end is cut off.
                        body.clear();
                        return received <= 2 * kMaxBodyBytes;
                    });
                    const bool tooLarge = received > kMaxBodyBytes;
                    // A 413 the response already carries is also answered with the JSON error
                    // body.
                    if (tooLarge || response.status == 413) {
                        sendError(response, 413, QStringLiteral("The request body is too large"));
                        response.set_header("Connection", "close"); // the rest of the body is never read
                        return;
                    }
                    // Any other read failure is a 400. The connection closes because what is left
                    // of the body is unknown.
                    if (!read) {
                        sendError(response, 400, QStringLiteral("The request body could not be read"));
                        response.set_header("Connection", "close");
                        return;
                    }
                    // A copy carrying the body, since the original request is const.
                    httplib::Request withBody = request;
                    withBody.body = std::move(body);
                    handler(withBody, response);
                });
}

void sendJson(httplib::Response& response, int status, const QJsonObject& body)
{
    response.status = status;
    // With its charset named, the answer goes out uncompressed: the HTTP
    // library compresses only the bare "application/json", and its brotli at
    // the default quality takes seconds over a large pull on loopback.
    response.set_content(QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString(),
                         "application/json; charset=utf-8");
}

void sendError(httplib::Response& response, int status, const QString& message)
{
    // Every error body has the same shape: success false, plus the message.
    sendJson(response, status, QJsonObject{{"success", false}, {"error", message}});
}

std::optional<QJsonObject> readJsonBody(const httplib::Request& request)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(request.body), &error);
    // Invalid JSON, an empty body, or a top-level array or scalar all give no object.
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

std::optional<QString> bearerToken(const httplib::Request& request)
{
    const std::string header = request.get_header_value("Authorization");
    const std::string prefix = "Bearer ";
    // The prefix is case-sensitive and needs at least one character after it. Everything after
    // "Bearer " is taken as it stands.
    if (header.size() <= prefix.size() || header.compare(0, prefix.size(), prefix) != 0)
        return std::nullopt;
    return QString::fromStdString(header.substr(prefix.size()));
}

bool isLoopbackRequest(const httplib::Request& request)
{
    // Compares the peer address as the HTTP library reports it.
    return isLoopback(request.remote_addr);
}

} // namespace twl::testserver
