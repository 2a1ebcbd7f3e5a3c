#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

namespace twl {

// Runs twl-testserver on a free loopback port for one test, seeded with
// `seed` (defaultSeed() when none is given), and points ApiClient at it with
// the given time-out. Stops the server and restores the client's build-time
// options when destroyed. A `timeZone` ("Etc/GMT+8") is the server's own
// zone; none: this process's.
class TestServer {
public:
    explicit TestServer(QJsonObject seed = defaultSeed(), int timeoutMs = 30000, const QString& timeZone = {});
    ~TestServer();
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    bool isRunning() const { return port_ > 0; }
    int port() const { return port_; }
    QUrl baseUrl() const; // http://127.0.0.1:<port>/api

    // Makes the next `count` requests of `path` (below "/api") fail; `fault`
    // holds "status", "delay_ms", "malformed", "redirect" or "body" (a
    // text answered as it stands), and "skip": how many requests of the
    // path pass untouched before the first that fails.
    void fault(const QString& path, QJsonObject fault, int count = 1);
    // The requests the server saw: method, path, target (path and query),
    // authorization
    // ("none", "valid" or "invalid"), user_agent, accept, content_type.
    QJsonArray requests();
    void clearControl();

    // One account "acc-1" (owner@example.com / "owner-pass") with businesses
    // "biz-1" and "biz-2"; users "owner" (Account, "owner-pass"), "ama"
    // (Admin of biz-1, "ama-pass") and "kofi" (Sales of biz-2, "kofi-pass").
    static QJsonObject defaultSeed();

    // A request to the server's test switches below "/__control/".
    QJsonObject control(const QByteArray& verb, const QString& path, const QJsonObject& body = {});

private:
    QTemporaryDir dir_;
    QProcess process_;
    int port_ = 0;
};

} // namespace twl
