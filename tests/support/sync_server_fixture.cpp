/*
 * Helpers for sync tests that steer the test server and read the local database. Every server
 * switch goes through TestServer::control, and each request path is prefixed with "/api" to match
 * what the client sends. Machine swaps the documents folder and preferences so that one process
 * can act as several devices of the account.
 */
#include "support/sync_server_fixture.h"

#include "core/database/local_db.h"
#include "core/platform/app_services.h"
#include "core/platform/documents_folder.h"
#include "core/platform/preferences.h"
#include "providers/auth_provider.h"
#include "support/fakes/preferences.h"
#include "support/task_wait.h"
#include "support/test_server.h"

#include <QTest>

namespace twl {

bool signInOnServer(const QString& username, const QString& password)
{
    AuthNotifier& auth = authProvider();
    // Signing in before a saved session has been restored is avoided. If the restore does not
    // finish within 5000 ms, this reports failure without trying to log in.
    if (!QTest::qWaitFor([&] { return auth.restoreFinished(); }, 5000))
        return false;
    waitTask(auth.login(username, password));
    // Success is judged by a session being present in the auth holder's state, not by anything the
    // login task returns.
    return auth.value().session.has_value();
}

QJsonArray receivedPushes(TestServer& server)
{
    return server.control("GET", "sync/pushes").value("pushes").toArray();
}

void dropPushesAfterCommit(TestServer& server, int count)
{
    server.control("POST", "sync/drop_after_commit", QJsonObject{{"count", count}});
}

void answerNext(TestServer& server, const QString& path, int status, const QJsonValue& body, const QString& date)
{
    server.control(
        "POST", "sync/answer",
        QJsonObject{{"path", QStringLiteral("/api") + path}, {"status", status}, {"body", body}, {"date", date}});
}

void setServerDate(TestServer& server, const ServerDate& date, int count, const QString& path)
{
    server.control("POST", "sync/date",
                   QJsonObject{{"shift_secs", double(date.shiftSecs)},
                               {"text", date.text},
                               {"omit", date.omit},
                               {"count", count},
                               {"path", path.isEmpty() ? QString() : QStringLiteral("/api") + path}});
}

void answerNextRaw(TestServer& server, const QString& path, int status, const QString& text)
{
    server.control("POST", "sync/answer",
                   QJsonObject{{"path", QStringLiteral("/api") + path}, {"status", status}, {"raw", text}});
}

Machine::Machine() : preferences_(std::make_shared<MemoryPreferences>()) {}

void Machine::use()
{
    // The database is closed before the folder switches, so the next database use opens this
    // machine's own file instead of keeping the previous machine's connection.
    LocalDb::instance().close();
    AppServices::setDocumentsFolder(std::make_shared<FixedDocumentsFolder>(dir_.path()));
    AppServices::setPreferences(preferences_);
}

Row localRow(const QString& table, const QString& id)
{
    // `table` comes from the test itself.
    return LocalDb::instance().db().queryOne(QStringLiteral("SELECT * FROM %1 WHERE id=?").arg(table), {id});
}

int localCount(const QString& table)
{
    // COUNT(*) includes rows marked deleted, since no filter is applied.
    return LocalDb::instance().db().scalar(QStringLiteral("SELECT COUNT(*) FROM %1").arg(table)).toInt();
}

int queuedCount()
{
    return localCount(QStringLiteral("sync_queue"));
}

} // namespace twl
