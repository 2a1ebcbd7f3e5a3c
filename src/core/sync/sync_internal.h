#pragma once

// What the parts of the sync engine share: the queue's placeholders, what a
// push or pull left undone, and how a run that was abandoned ends.

#include <QJsonValue>
#include <QString>

#include <exception>
#include <functional>

namespace twl::sync_detail {

// "?, ?, ?" for `count` placeholders.
QString placeholders(qsizetype count);

// A JSON value as one line of text, for the log and for reasons (a text
// value as it is).
QString compactJson(const QJsonValue& value);

// What a push or pull left undone without failing: changes the server
// refused (they stay queued), or pulled records that could not be stored
// (their table's marker stays). The run reports it in its error.
struct Shortfall {
    int count = 0;
    QString firstReason;
    void add(int n, const QString& reason);
    void add(const Shortfall& other) { add(other.count, other.firstReason); }
};
// "<n> changes refused by the server: <first reason>" ("1 change …")
QString refusedMessage(const Shortfall& refused);
// "<n> pulled records could not be stored: <first reason>" ("1 pulled
// record …")
QString unstoredMessage(const Shortfall& unstored);

// Thrown out of a wait when the run was abandoned (or its engine is gone);
// the run then ends without touching anything.
struct RunAbandoned {};

// Whether the run that waited is still wanted; asked after every wait.
using StillWanted = std::function<bool()>;
// Throws RunAbandoned when the run is no longer wanted.
void endIfAbandoned(const StillWanted& wanted);

// The short message of a failed exchange: "Session expired" (401),
// "Access denied" (403), "Server error" (500), "No connection to server"
// (a failure to connect), else the failure's own text.
QString failureMessage(std::exception_ptr failure);

} // namespace twl::sync_detail
