#pragma once

#include "core/database/row.h"
#include "support/fakes/preferences.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace twl {

class MemoryPreferences;
class TestServer;

// Signs in on the test server through the auth holder (the session token
// goes to the secure store); false when the sign-in failed.
bool signInOnServer(const QString& username, const QString& password);

// The records of every push the server received: one list of
// {table, record_id, operation, keys} per push, oldest first.
QJsonArray receivedPushes(TestServer& server);
// The next `count` pushes are applied and committed, then the connection
// is dropped before any answer; 0 switches the drop off. (The client's
// network layer may send a request again once by itself when a kept-alive
// connection drops, so give room for that.)
void dropPushesAfterCommit(TestServer& server, int count = 1);
// The next request of `path` (below "/api") is answered with `status` and
// `body` (any JSON) and changes nothing; a non-empty `date` is the answer's
// Date header instead of the server's clock.
void answerNext(TestServer& server, const QString& path, int status, const QJsonValue& body, const QString& date = {});
// The Date header of the server's next `count` answers (of `path` below
// "/api" when given; else of any): its clock shifted by `shiftSecs`, or
// `text` as it stands, or (omit) none at all.
struct ServerDate {
    qint64 shiftSecs = 0;
    QString text;
    bool omit = false;
};
void setServerDate(TestServer& server, const ServerDate& date, int count = 1, const QString& path = {});
// The same with a text body sent as HTML.
void answerNextRaw(TestServer& server, const QString& path, int status, const QString& text);

// One machine of the account: its own documents folder (so its own
// database file) and its own preferences (so its own pull markers). `use()`
// makes it the current machine. Construct it after the test's TestEnv.
class Machine {
public:
    Machine();
    void use();
    MemoryPreferences& preferences() { return *preferences_; }

private:
    QTemporaryDir dir_;
    std::shared_ptr<MemoryPreferences> preferences_;
};

// A local row by id (all columns; empty when missing).
Row localRow(const QString& table, const QString& id);
int localCount(const QString& table);
int queuedCount();

} // namespace twl
