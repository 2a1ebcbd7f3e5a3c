/*
 * Runs the test server as a child process for one test. The server is seeded from a JSON file and
 * its database lives in a temporary folder. The constructor reads the chosen port from the
 * server's standard output and only then points ApiClient at it. control() sends synchronous
 * requests to the server's test switches by spinning a local event loop, and fault and requests
 * build on it. The destructor restores ApiClient's defaults before stopping the process.
 */
#include "support/test_server.h"

#include "core/network/api_client.h"

#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QTimer>

#include <chrono>

namespace twl {

TestServer::TestServer(QJsonObject seed, int timeoutMs, const QString& timeZone)
{
    // TZ is set only for the child process, and only when a zone is given; otherwise the server
    // inherits this process's environment.
    if (!timeZone.isEmpty()) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TZ"), timeZone);
        process_.setProcessEnvironment(environment);
    }
    const QString seedPath = dir_.filePath("seed.json");
    QFile file(seedPath);
    // If the file cannot be opened, nothing is written and the server is started with a missing
    // seed file anyway.
    if (file.open(QIODevice::WriteOnly))
        file.write(QJsonDocument(seed).toJson());
    file.close();

    process_.setProgram(QStringLiteral(TWL_BINARY_DIR "/bin/twl-testserver"));
    // Fewer hash rounds than the server's default: seeding each test's users
    // stays quick, and the rounds are read back from each record anyway.
    process_.setArguments(
        {"--port", "0", "--seed", seedPath, "--db", dir_.filePath("server.db"), "--hash-rounds", "1000"});
    // The server's error output goes straight to this process's stderr, while standard output
    // stays readable for the listening line.
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start();
    // A server that does not start within 10 s leaves port_ at 0, so isRunning() is false and
    // ApiClient keeps its options.
    if (!process_.waitForStarted(10000))
        return;
    QByteArray output;
    const QRegularExpression listening(QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+)"));
    // Output is accumulated because the listening line can arrive in pieces. Each wait allows up
    // to 30 s, and the loop ends when the process exits or stops writing.
    while (process_.state() == QProcess::Running && process_.waitForReadyRead(30000)) {
        output += process_.readAllStandardOutput();
        const QRegularExpressionMatch match = listening.match(QString::fromUtf8(output));
        if (match.hasMatch()) {
            port_ = match.captured(1).toInt();
            break;
        }
    }
    if (port_ > 0)
        ApiClient::instance().configure({baseUrl(), std::chrono::milliseconds(timeoutMs)});
}

TestServer::~TestServer()
{
    // The client options are restored even when the server never started, since the constructor
    // may or may not have changed them.
    ApiClient::instance().configure(ApiClient::defaultOptions());
    if (process_.state() != QProcess::NotRunning) {
        // A polite terminate gets 10 s, after which the process is killed and given 5 s more.
        process_.terminate();
        if (!process_.waitForFinished(10000)) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
}

QUrl TestServer::baseUrl() const
{
    // With port_ still 0 this gives a URL on port 0.
    return QUrl(QStringLiteral("http://127.0.0.1:%1/api").arg(port_));
}

QJsonObject TestServer::control(const QByteArray& verb, const QString& path, const QJsonObject& body)
{
    QNetworkAccessManager manager;
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/__control/%2").arg(port_).arg(path)));
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    // The verb is sent as given, so GET and POST share this one path, each with a JSON body (empty
    // for GET callers).
    QNetworkReply* reply = manager.sendCustomRequest(request, verb, QJsonDocument(body).toJson());
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // The 10 s timer caps the wait. A reply that has not finished by then, or that is not a JSON
    // object, yields an empty QJsonObject.
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
    reply->deleteLater();
    return answer;
}

void TestServer::fault(const QString& path, QJsonObject fault, int count)
{
    fault.insert("path", QStringLiteral("/api") + path);
    // The path and count are inserted last, so they override any "path" or "count" keys already in
    // `fault`.
    fault.insert("count", count);
    control("POST", "fault", fault);
}

QJsonArray TestServer::requests()
{
    return control("GET", "requests").value("requests").toArray();
}

void TestServer::clearControl()
{
    control("POST", "reset");
}

QJsonObject TestServer::defaultSeed()
{
    // Builds one user record, always under account "acc-1"; `business` is a JSON value so that it
    // can be null.
    auto user = [](const char* id, const QJsonValue& business, const char* name, const char* password,
                   const char* role) {
        return QJsonObject{{"id", id},         {"account_id", "acc-1"}, {"business_id", business},
                           {"username", name}, {"password", password},  {"role", role}};
    };
    // The owner user has a null business_id, one business has a null logo_url and the other a null
    // address.
    return QJsonObject{
        {"accounts",
         QJsonArray{QJsonObject{{"id", "acc-1"},
                                {"owner_name", "Efua Mensah"},
                                {"email", "owner@example.com"},
                                {"password", "owner-pass"}}}},
        {"businesses",
         QJsonArray{QJsonObject{{"id", "biz-1"},
                                {"account_id", "acc-1"},
                                {"name", "Main Street Shop"},
                                {"address", "1 Main Street"},
                                {"logo_url", QJsonValue::Null}},
                    QJsonObject{{"id", "biz-2"},
                                {"account_id", "acc-1"},
                                {"name", "Market Stall"},
                                {"address", QJsonValue::Null},
                                {"logo_url", "https://example.com/logo.png"}}}},
        {"users",
         QJsonArray{user("usr-owner", QJsonValue::Null, "owner", "owner-pass", "Account"),
                    user("usr-ama", "biz-1", "ama", "ama-pass", "Admin"),
                    user("usr-kofi", "biz-2", "kofi", "kofi-pass", "Sales")}},
    };
}

} // namespace twl
