#pragma once

// A local account server filled with a generated business for twl-bench:
// the records of the business's tables pushed as INSERTs, under the
// server's business "biz-1".

#include "support/test_server.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QNetworkAccessManager>
#include <QUrl>

#include <functional>

struct sqlite3;

namespace twl::bench {

// The server's business that the generated one's records are written to.
inline const QString kServerBusiness = QStringLiteral("biz-1");

// One request on loopback; the reply's JSON body. Fails unless the server
// answers 200 and refuses no record.
QJsonObject post(QNetworkAccessManager& manager, const QUrl& url, const QByteArray& token, const QByteArray& body);

// The body of a push of `records`.
QByteArray pushBody(const QJsonArray& records);

// One local account server with the user "ama" (Admin of "biz-1") signed in.
struct SignedInServer {
    TestServer server;
    QByteArray token;
    QUrl push;

    explicit SignedInServer(QNetworkAccessManager& manager);
};

// The first column of the statement's first row, as text (?1, ?2, … bound
// to `args`).
QByteArray firstValue(sqlite3* db, const char* sql, const QList<QByteArray>& args);

// Steps the statement and hands every row to `take` as an "INSERT" record of
// `table` in the server's business.
void eachRecord(sqlite3* db, const char* table, const char* sql, const QList<QByteArray>& args,
                const std::function<void(const QJsonObject&)>& take);

// Pushes every record of the statement to the server, in setup requests.
void pushAll(QNetworkAccessManager& manager, const SignedInServer& to, sqlite3* db, const char* table, const char* sql,
             const QList<QByteArray>& args);

} // namespace twl::bench
