#pragma once

#include "core/database/sql_db.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <httplib.h>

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
};

// A switch that makes the next requests of one path fail.
struct Fault {
    std::string path;      // the request path, e.g. "/api/auth/login.php"
    int status = 0;        // answer with this status (and an "error" body)
    int delayMs = 0;       // wait this long before answering
    bool malformed = false; // answer 200 with a body that is not JSON
    std::string redirect;  // answer 302 with this Location
    std::string body;      // answer with this body (status 200 unless `status` is set)
    int remaining = 1;     // how many requests it applies to
};

// What the server keeps: its SQLite store, issued tokens, fault switches and
// a log of the requests it saw (without secrets). Route handlers run on the
// server's worker threads: hold `lock()` while using `db()`.
class ServerContext {
public:
    explicit ServerContext(const QString& databasePath);

    std::unique_lock<std::mutex> lock() { return std::unique_lock<std::mutex>(dbMutex_); }
    SqlDb& db() { return db_; }

    // Loads a seed document (accounts, businesses, users); passwords are
    // stored hashed. Throws std::runtime_error for a malformed seed.
    void seed(const QJsonObject& seed);

    static QString hashPassword(const QString& password);
    // Checks a sign-in against either the server's own record
    // ("pbkdf2-sha256$<rounds>$<salt>$<key>") or a password record pushed by
    // the application with a staff user ("pbkdf2:<salt text>:<key>",
    // PBKDF2-HMAC-SHA-256 over 100,000 rounds); constant-time compare.
    static bool verifyPassword(const QString& password, const QString& record);
    // Whether `record` has the form of the application's password record.
    static bool isClientRecord(const QString& record);
    static constexpr int kClientRecordIterations = 100000;

    // A new random token for `info`; only its hash is stored.
    QString issueToken(const TokenInfo& info);
    // The owner of the request's bearer token; none when it is missing,
    // unknown or revoked. Caller holds lock().
    std::optional<TokenInfo> authenticate(const httplib::Request& request);
    // Revokes the request's bearer token; false when it was not valid.
    bool revoke(const httplib::Request& request);

    void addFault(Fault fault);
    std::optional<Fault> takeFault(const std::string& path);
    void record(const httplib::Request& request);
    QJsonArray requestLog();
    void clearControl();

private:
    std::mutex dbMutex_;
    SqlDb db_;
    std::mutex controlMutex_;
    std::vector<Fault> faults_;
    QJsonArray log_;
};

// Helpers for the route handlers.
void sendJson(httplib::Response& response, int status, const QJsonObject& body);
void sendError(httplib::Response& response, int status, const QString& message);
std::optional<QJsonObject> readJsonBody(const httplib::Request& request);
std::optional<QString> bearerToken(const httplib::Request& request);
QString nowText();
// The current time as an HTTP date ("Tue, 15 Dec 2026 22:18:56 GMT").
std::string httpDateNow();
bool isLoopbackRequest(const httplib::Request& request);

} // namespace twl::testserver
