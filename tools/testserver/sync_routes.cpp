// "/api/sync/push" and "/api/sync/pull/<table>", and test switches of their
// own under "/__control/sync/": "drop_after_commit" (the next pushes are
// applied and committed, then the connection is dropped without an answer),
// "answer" (the next requests of a path get a given status and body, and
// change nothing), "pushes" (the records of every push received, in
// order), "date" (the Date header of the next answers: shifted, replaced
// or left out) and "cut_pull" (the next pulls of a table send the start of
// their answer and then close the connection).

#include "routes.h"
#include "server_context.h"
#include "sync_store.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>

#include <sys/socket.h>
#include <netinet/in.h>
#include <arpa/inet.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace twl::testserver {

namespace {

// A given answer for the next requests of one path.
struct CannedAnswer {
    std::string path;
    int status = 200;
    std::string body;
    std::string contentType;
    std::string date; // the answer's Date header; empty: the server's clock
    int remaining = 1;
};

// The Date header of the next answers below "/api/" (of one path when set).
struct DateSwitch {
    std::string path;
    qint64 shiftSecs = 0;  // the server's clock moved by this much
    std::string text;      // sent as it stands instead, when not empty
    bool omit = false;     // no Date at all
    int remaining = 0;
};

// The next pulls of one table answered in part: the first `bytes` of the
// answer, under the whole answer's length, then the connection closes.
struct PullCut {
    std::string table;
    size_t bytes = 0;
    int remaining = 0;
};

struct SyncControl {
    std::mutex mutex;
    int dropAfterCommit = 0;
    PullCut cut;
    DateSwitch date;
    QJsonArray pushes; // one list of {table, record_id, operation, keys} per push
    std::vector<CannedAnswer> answers;
};

SyncControl& control()
{
    static SyncControl c;
    return c;
}

int portOf(const sockaddr_storage& address)
{
    if (address.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
    return -1;
}

// Shuts the request's connection down, so that no answer reaches the
// client. The socket is the one of this process whose two ends are the
// request's ports; the server closes it itself when its write fails.
bool dropConnection(const httplib::Request& request)
{
    const QStringList entries = QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System);
    for (const QString& entry : entries) {
        bool ok = false;
        const int fd = entry.toInt(&ok);
        if (!ok)
            continue;
        sockaddr_storage local{};
        sockaddr_storage peer{};
        socklen_t localSize = sizeof local;
        socklen_t peerSize = sizeof peer;
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localSize) != 0
            || getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerSize) != 0)
            continue;
        if (portOf(local) == request.local_port && portOf(peer) == request.remote_port) {
            ::shutdown(fd, SHUT_RDWR);
            return true;
        }
    }
    return false;
}

// Answers with a given answer when one is set for the request's path.
bool answerCanned(const httplib::Request& request, httplib::Response& response)
{
    std::lock_guard guard(control().mutex);
    auto& answers = control().answers;
    for (auto it = answers.begin(); it != answers.end(); ++it) {
        if (it->path != request.path)
            continue;
        response.status = it->status;
        if (!it->body.empty())
            response.set_content(it->body, it->contentType.c_str());
        if (!it->date.empty())
            response.set_header("Date", it->date);
        if (--it->remaining <= 0)
            answers.erase(it);
        return true;
    }
    return false;
}

std::optional<TokenInfo> authorise(ServerContext& context, const httplib::Request& request, httplib::Response& response)
{
    std::optional<TokenInfo> token = context.authenticate(request);
    if (!token)
        sendError(response, 401, QStringLiteral("Unauthorized"));
    return token;
}

// The records of a push applied in a transaction of their own while the
// store's lock is held: a pull or a sign-in waits for one part, never for a
// whole large push.
constexpr qsizetype kRecordsPerTransaction = 250;

void push(ServerContext& context, const httplib::Request& request, httplib::Response& response)
{
    if (answerCanned(request, response))
        return;
    {
        auto guard = context.lock();
        if (!authorise(context, request, response))
            return;
    }
    // Read (outside the lock) only for a caller whose token holds.
    const std::optional<QJsonObject> body = readJsonBody(request);
    if (!body || !body->value(QStringLiteral("records")).isArray())
        return sendError(response, 400, QStringLiteral("The body needs a \"records\" list"));
    const QJsonArray records = body->value(QStringLiteral("records")).toArray();

    QJsonArray received;
    for (const QJsonValue& value : records) {
        const QJsonObject entry = value.toObject();
        received.append(QJsonObject{{"table", entry.value("table")},
                                    {"record_id", entry.value("record_id")},
                                    {"operation", entry.value("operation")},
                                    {"keys", QJsonArray::fromStringList(entry.value("payload").toObject().keys())}});
    }
    QJsonArray errors;
    int accepted = 0;
    for (qsizetype start = 0; start < records.size(); start += kRecordsPerTransaction) {
        auto guard = context.lock();
        // The token is checked again for every part: a user deleted or given
        // another role meanwhile writes no more (what was written stays, and a
        // resend of it changes nothing).
        const std::optional<TokenInfo> token = authorise(context, request, response);
        if (!token)
            return;
        QJsonArray part;
        for (qsizetype i = start; i < std::min(records.size(), start + kRecordsPerTransaction); ++i)
            part.append(records.at(i));
        accepted += SyncStore::push(context, *token, part, errors);
    }
    bool drop = false;
    {
        std::lock_guard controlGuard(control().mutex);
        // A push of no records (a client asking the time) commits nothing:
        // it is neither recorded nor dropped.
        if (!received.isEmpty())
            control().pushes.append(received);
        if (control().dropAfterCommit > 0 && !received.isEmpty()) {
            --control().dropAfterCommit;
            drop = true;
        }
    }
    sendJson(response, 200,
             QJsonObject{{"success", true}, {"data", QJsonObject{{"processed", accepted}, {"errors", errors}}}});
    if (drop && !dropConnection(request)) {
        // No socket found: still never let a whole answer through.
        response.set_content_provider(response.body.size(), "application/json",
                                      [](size_t, size_t, httplib::DataSink&) { return false; });
        response.body.clear();
    }
}

void pull(ServerContext& context, const httplib::Request& request, httplib::Response& response)
{
    if (answerCanned(request, response))
        return;
    const QString table = QString::fromStdString(request.matches[1]);
    auto guard = context.lock();
    const std::optional<TokenInfo> token = authorise(context, request, response);
    if (!token)
        return;
    if (!SyncStore::isPullTable(table))
        return sendError(response, 404, QStringLiteral("Unknown table"));
    const QString businessId = QString::fromStdString(request.get_param_value("business_id"));
    if (businessId.isEmpty())
        return sendError(response, 400, QStringLiteral("business_id is required"));
    const std::optional<QString> since =
        SyncStore::normaliseSince(QString::fromStdString(request.get_param_value("since")));
    if (!since)
        return sendError(response, 400, QStringLiteral("since is not a date and time"));
    if (!SyncStore::ownsBusiness(context.db(), *token, businessId))
        return sendError(response, 403, QStringLiteral("The business does not belong to this account"));
    // Staff read their own business, and only the tables their role reads.
    if (const std::optional<QString> refusal = SyncStore::pullRefusal(*token, table, businessId))
        return sendError(response, 403, *refusal);

    // The answer's text is written as the rows are read: no document of
    // objects in between.
    // After the records, the largest change stamp among them: where the
    // client's next pull may start.
    std::string body = R"({"success":true,"data":{"records":)";
    const QString lastStamp =
        SyncStore::pull(context.db(), table, businessId, *since, body, SyncStore::seesCosts(*token));
    if (!lastStamp.isEmpty())
        body += R"(,"last_stamp":")" + lastStamp.toStdString() + '"';
    body += "}}";
    response.status = 200;
    size_t cutAt = std::string::npos;
    {
        std::lock_guard controlGuard(control().mutex);
        PullCut& cut = control().cut;
        if (cut.remaining > 0 && cut.table == table.toStdString()) {
            --cut.remaining;
            cutAt = std::min(cut.bytes, body.size());
        }
    }
    if (cutAt != std::string::npos) {
        auto text = std::make_shared<std::string>(std::move(body));
        response.set_content_provider(text->size(), "application/json; charset=utf-8",
                                      [text, cutAt](size_t offset, size_t length, httplib::DataSink& sink) {
                                          if (offset >= cutAt)
                                              return false; // the connection closes
                                          sink.write(text->data() + offset, std::min(length, cutAt - offset));
                                          return true;
                                      });
        return;
    }
    // Named charset: sent uncompressed, as every answer of sendJson.
    response.set_content(body, "application/json; charset=utf-8");
}

} // namespace

void setDateHeader(const httplib::Request& request, httplib::Response& response)
{
    if (response.has_header("Date"))
        return;
    DateSwitch date;
    if (request.path.rfind("/api/", 0) == 0) {
        std::lock_guard guard(control().mutex);
        if (control().date.remaining > 0 && (control().date.path.empty() || control().date.path == request.path)) {
            --control().date.remaining;
            date = control().date;
        }
    }
    if (date.omit)
        return;
    if (!date.text.empty())
        return response.set_header("Date", date.text);
    response.set_header("Date", httpDate(QDateTime::currentDateTimeUtc().addSecs(date.shiftSecs)));
}

bool refuseWithoutToken(ServerContext& context, const httplib::Request& request, httplib::Response& response)
{
    if (request.path.rfind("/api/sync/", 0) != 0)
        return false;
    {
        auto guard = context.lock();
        if (context.authenticate(request))
            return false;
    }
    sendError(response, 401, QStringLiteral("Unauthorized"));
    // The body was not read: the connection cannot carry another request.
    response.set_header("Connection", "close");
    return true;
}

void registerSyncRoutes(httplib::Server& server, ServerContext& context)
{
    {
        auto guard = context.lock();
        SyncStore::createSchema(context.db());
    }
    postWithBodyLimit(server, "/api/sync/push",
                      [&context](const httplib::Request& q, httplib::Response& r) { push(context, q, r); });
    server.Get(R"(/api/sync/pull/([A-Za-z_]+))",
               [&context](const httplib::Request& q, httplib::Response& r) { pull(context, q, r); });

    // Test switches; the control prefix answers loopback callers only.
    server.Post("/__control/sync/drop_after_commit", [](const httplib::Request& q, httplib::Response& r) {
        const std::optional<QJsonObject> body = readJsonBody(q);
        std::lock_guard guard(control().mutex);
        control().dropAfterCommit = body ? std::max(0, body->value("count").toInt(1)) : 1; // 0 switches it off
        sendJson(r, 200, QJsonObject{{"success", true}});
    });
    // {"path", "status", "body" (any JSON; none or null: no body) or "raw"
    // (text, sent as HTML), "date" (the Date header's text), "count"}
    server.Post("/__control/sync/answer", [](const httplib::Request& q, httplib::Response& r) {
        const std::optional<QJsonObject> body = readJsonBody(q);
        if (!body || !body->value("path").isString())
            return sendError(r, 400, QStringLiteral("An answer needs a \"path\""));
        CannedAnswer answer;
        answer.path = body->value("path").toString().toStdString();
        answer.status = body->value("status").toInt(200);
        if (body->contains("raw")) {
            answer.body = body->value("raw").toString().toStdString();
            answer.contentType = "text/html";
        } else if (!body->value("body").isNull() && !body->value("body").isUndefined()) {
            answer.body = QJsonDocument(QJsonArray{body->value("body")}).toJson(QJsonDocument::Compact).toStdString();
            answer.body = answer.body.substr(1, answer.body.size() - 2); // the value without the list around it
            answer.contentType = "application/json";
        }
        answer.date = body->value("date").toString().toStdString();
        answer.remaining = std::max(1, body->value("count").toInt(1));
        std::lock_guard guard(control().mutex);
        control().answers.push_back(std::move(answer));
        sendJson(r, 200, QJsonObject{{"success", true}});
    });
    // {"shift_secs" (the server's clock moved), "text" (sent as it stands),
    // "omit" (no Date), "count" (answers, 1 when not given), "path" (only
    // answers of that path)}
    server.Post("/__control/sync/date", [](const httplib::Request& q, httplib::Response& r) {
        const std::optional<QJsonObject> body = readJsonBody(q);
        if (!body)
            return sendError(r, 400, QStringLiteral("A date switch needs a body"));
        DateSwitch date;
        date.shiftSecs = qint64(body->value("shift_secs").toDouble(0));
        date.text = body->value("text").toString().toStdString();
        date.omit = body->value("omit").toBool(false);
        date.remaining = std::max(0, body->value("count").toInt(1));
        date.path = body->value("path").toString().toStdString();
        std::lock_guard guard(control().mutex);
        control().date = date;
        sendJson(r, 200, QJsonObject{{"success", true}});
    });
    // {"table", "bytes" (sent of the answer), "count" (pulls, 1 when not
    // given; 0 switches it off)}
    server.Post("/__control/sync/cut_pull", [](const httplib::Request& q, httplib::Response& r) {
        const std::optional<QJsonObject> body = readJsonBody(q);
        if (!body || !body->value("table").isString())
            return sendError(r, 400, QStringLiteral("A cut needs a \"table\""));
        PullCut cut;
        cut.table = body->value("table").toString().toStdString();
        cut.bytes = size_t(std::max(0.0, body->value("bytes").toDouble(0)));
        cut.remaining = std::max(0, body->value("count").toInt(1));
        std::lock_guard guard(control().mutex);
        control().cut = cut;
        sendJson(r, 200, QJsonObject{{"success", true}});
    });
    server.Get("/__control/sync/pushes", [](const httplib::Request&, httplib::Response& r) {
        std::lock_guard guard(control().mutex);
        sendJson(r, 200, QJsonObject{{"pushes", control().pushes}});
    });
}

} // namespace twl::testserver
