// A local account server filled with a generated business for twl-bench.

#include "server_seed.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkReply>

#include <sqlite3.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace twl::bench {

namespace {

// The records of one setup request: well below the server's body limit.
constexpr int kRecordsPerSetupPush = 20000;

} // namespace

// Blocks in a local event loop until the reply finishes, so requests run one after another on the
// calling thread. A reply with no HTTP status, as when the connection fails, reads as status 0 and
// throws like any other non-200 answer.
QJsonObject post(QNetworkAccessManager& manager, const QUrl& url, const QByteArray& token, const QByteArray& body)
{
    QNetworkRequest request(url);
    request.setRawHeader("Content-Type", "application/json");
    // An empty token sends no Authorization header, as for the login request.
    if (!token.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + token);
    QNetworkReply* reply = manager.post(request, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
    reply->deleteLater();
    if (status != 200)
        throw std::runtime_error("the server answered " + std::to_string(status));
    // A 200 answer still fails when it lists errors under data.errors; only the first refused
    // record is quoted.
    const QJsonArray errors = answer.value("data").toObject().value("errors").toArray();
    if (!errors.isEmpty())
        throw std::runtime_error(
            "the server refused a record: "
            + QJsonDocument(errors.first().toObject()).toJson(QJsonDocument::Compact).toStdString());
    return answer;
}

QByteArray pushBody(const QJsonArray& records)
{
    return QJsonDocument(QJsonObject{{"records", records}}).toJson(QJsonDocument::Compact);
}

// Needs the test server already running. Signs in as ama and keeps the bearer token from
// data.token for every later push; pushes go to /sync/push on the same base URL.
SignedInServer::SignedInServer(QNetworkAccessManager& manager)
{
    if (!server.isRunning())
        throw std::runtime_error("twl-testserver did not start");
    const QJsonObject answer =
        post(manager, QUrl(server.baseUrl().toString() + "/auth/login.php"), {},
             QJsonDocument(QJsonObject{{"username", "ama"}, {"password", "ama-pass"}}).toJson());
    token = answer.value("data").toObject().value("token").toString().toUtf8();
    push = QUrl(server.baseUrl().toString() + "/sync/push");
}

namespace {

using Statement = std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)>;

// A statement over the generated database with `args` bound as text (?1, ?2, …).
Statement prepared(sqlite3* db, const char* sql, const QList<QByteArray>& args)
{
    sqlite3_stmt* raw = nullptr;
    // Finalized here because no Statement owns the handle yet.
    if (sqlite3_prepare_v2(db, sql, -1, &raw, nullptr) != SQLITE_OK) {
        sqlite3_finalize(raw);
        throw std::runtime_error(sqlite3_errmsg(db));
    }
    // Arguments bind to ?1, ?2, … in list order; SQLITE_TRANSIENT makes SQLite copy each value, so
    // `args` need not outlive the statement.
    for (int i = 0; i < args.size(); ++i)
        sqlite3_bind_text(raw, i + 1, args[i].constData(), int(args[i].size()), SQLITE_TRANSIENT);
    return Statement(raw, sqlite3_finalize);
}

} // namespace

QByteArray firstValue(sqlite3* db, const char* sql, const QList<QByteArray>& args)
{
    const Statement stmt = prepared(db, sql, args);
    // Throws when the statement yields no row; the Statement finalizes the handle on every path.
    if (sqlite3_step(stmt.get()) != SQLITE_ROW)
        throw std::runtime_error(sqlite3_errmsg(db));
    return QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 0)));
}

void eachRecord(sqlite3* db, const char* table, const char* sql, const QList<QByteArray>& args,
                const std::function<void(const QJsonObject&)>& take)
{
    const Statement statement = prepared(db, sql, args);
    sqlite3_stmt* stmt = statement.get();
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        QJsonObject payload;
        // Each column's result name becomes a payload key, so SQL aliases choose the field names
        // sent. Integers travel as JSON doubles; blobs and NULLs become null.
        for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
            const QString name = QString::fromUtf8(sqlite3_column_name(stmt, i));
            switch (sqlite3_column_type(stmt, i)) {
            case SQLITE_INTEGER: payload.insert(name, double(sqlite3_column_int64(stmt, i))); break;
            case SQLITE_FLOAT: payload.insert(name, sqlite3_column_double(stmt, i)); break;
            case SQLITE_TEXT:
                payload.insert(name, QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, i))));
                break;
            default: payload.insert(name, QJsonValue::Null); break;
            }
        }
        // Only a row that already has a business_id column is rewritten; rows without one pass
        // unchanged.
        if (payload.contains("business_id"))
            payload.insert("business_id", kServerBusiness);
        take(QJsonObject{
            {"table", table}, {"record_id", payload.value("id")}, {"operation", "INSERT"}, {"payload", payload}});
    }
    if (rc != SQLITE_DONE)
        throw std::runtime_error(sqlite3_errmsg(db));
}

// Records go out in requests of at most kRecordsPerSetupPush: 45000 records make three posts of
// 20000, 20000 and 5000, and a statement with no rows makes none.
void pushAll(QNetworkAccessManager& manager, const SignedInServer& to, sqlite3* db, const char* table, const char* sql,
             const QList<QByteArray>& args)
{
    QJsonArray records;
    const auto flush = [&] {
        if (!records.isEmpty())
            post(manager, to.push, to.token, pushBody(records));
        // Cleared after each post so the final flush sends only the remainder.
        records = QJsonArray();
    };
    eachRecord(db, table, sql, args, [&](const QJsonObject& record) {
        records.append(record);
        if (records.size() >= kRecordsPerSetupPush)
            flush();
    });
    flush();
}


} // namespace twl::bench
