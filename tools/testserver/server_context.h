#pragma once

#include "core/database/sql_db.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <httplib.h>

#include <QDateTime>
#include <QHash>

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace twl::testserver {

// Who a bearer token belongs to.
struct TokenInfo {
    QString kind;      // "user" (staff sign-in) or "account" (first-run sign-in)
    QString subjectId; // the user id or the account id
    QString accountId;
    QString role = {};       // "Account", "Admin" or "Sales" (the role it was issued with)
    QString businessId = {}; // a staff user's business; empty for the owner
};

// A switch that makes the next requests of one path fail.
struct Fault {
    std::string path;       // the request path, e.g. "/api/auth/login.php"
    int status = 0;         // answer with this status (and an "error" body)
    int delayMs = 0;        // wait this long before answering
    bool malformed = false; // answer 200 with a body that is not JSON
    std::string redirect;   // answer 302 with this Location
    std::string body;       // answer with this body (status 200 unless `status` is set)
    int remaining = 1;      // how many requests it applies to
    int skip = 0;           // requests of the path let through before it applies
};

// What the server keeps: its SQLite store, issued tokens, fault switches and
// a log of the requests it saw (without secrets). Route handlers run on the
// server's worker threads: hold `lock()` while using `db()`.
class ServerContext {
public:
    static constexpr int kDefaultHashRounds = 100000;
    // `hashRounds`: the PBKDF2 rounds of the hashes made from now on (seed
    // users, the dummy record).
    explicit ServerContext(const QString& databasePath, int hashRounds = kDefaultHashRounds);

    std::unique_lock<std::mutex> lock() { return std::unique_lock<std::mutex>(dbMutex_); }
    SqlDb& db() { return db_; }

    // Loads a seed document (accounts, businesses, users); passwords are
    // stored hashed. Throws std::runtime_error for a malformed seed.
    void seed(const QJsonObject& seed);

    QString hashPassword(const QString& password) const;
    // Checks a sign-in against either the server's own record
    // ("pbkdf2-sha256$<rounds>$<salt>$<key>") or a password record pushed by
    // the application with a staff user ("pbkdf2:<salt text>:<key>",
    // PBKDF2-HMAC-SHA-256 over 100,000 rounds); constant-time compare.
    static bool verifyPassword(const QString& password, const QString& record);
    // Whether `record` has the form of the application's password record.
    static bool isClientRecord(const QString& record);
    static constexpr int kClientRecordIterations = 100000;

    // A record that verifies no password at the cost of a real one, for
    // unknown names (so timing does not tell which names exist).
    const QString& dummyRecord() const { return dummyRecord_; }

    // A new random token for `info` (with its role), valid for 30 days;
    // only its hash is stored. Caller holds lock().
    QString issueToken(const TokenInfo& info);
    // The owner of the request's bearer token; none when it is missing,
    // unknown, revoked or expired, or when its user is deleted or no longer
    // has the role it was issued with. Caller holds lock().
    std::optional<TokenInfo> authenticate(const httplib::Request& request);
    // Revokes every token of a user (deleted, or given another role).
    // Caller holds lock().
    void revokeTokensOf(const QString& userId);
    // Moves every token's expiry into the past (tests).
    void expireAllTokens();

    // Sign-in back-off per name: after 5 attempts in a row without a
    // success the name is refused for 60 seconds. Thread-safe; `key` is the
    // folded name. `beginSignIn` counts an attempt before its password is
    // checked; false when the name is held (the attempt is not made).
    bool beginSignIn(const QString& key);
    void noteSignedIn(const QString& key);
    // Revokes the request's bearer token; false when it was not valid.
    bool revoke(const httplib::Request& request);

    void addFault(Fault fault);
    std::optional<Fault> takeFault(const std::string& path);
    void record(const httplib::Request& request);
    QJsonArray requestLog();
    void clearControl();

private:
    struct SignInFailures {
        int count = 0;
        QDateTime lockedUntil;
    };

    std::mutex dbMutex_;
    SqlDb db_;
    int hashRounds_ = kDefaultHashRounds;
    QString dummyRecord_;
    std::mutex signInMutex_;
    QHash<QString, SignInFailures> signInFailures_;
    std::mutex controlMutex_;
    std::vector<Fault> faults_;
    QJsonArray log_;
};

// The largest request body; a larger one is answered 413.
constexpr size_t kMaxBodyBytes = 32u * 1024 * 1024;

// Registers a POST endpoint whose body is read before `handler` sees it, up
// to kMaxBodyBytes whatever its framing: a longer one, of a stated length or
// sent in chunks, is answered 413 (and never kept).
void postWithBodyLimit(httplib::Server& server, const std::string& pattern,
                       std::function<void(const httplib::Request&, httplib::Response&)> handler);

// Helpers for the route handlers.
void sendJson(httplib::Response& response, int status, const QJsonObject& body);
void sendError(httplib::Response& response, int status, const QString& message);
std::optional<QJsonObject> readJsonBody(const httplib::Request& request);
std::optional<QString> bearerToken(const httplib::Request& request);
QString nowText();
// A moment, and the current time, as an HTTP date ("Tue, 15 Dec 2026
// 22:18:56 GMT").
std::string httpDate(const QDateTime& moment);
std::string httpDateNow();
bool isLoopbackRequest(const httplib::Request& request);

} // namespace twl::testserver
