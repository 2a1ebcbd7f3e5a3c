/*
 * Holds what the sync engine shares. Shortfall keeps a running count of refused or unstored items
 * with only the first reason, and refusedMessage and unstoredMessage turn it into text.
 * endIfAbandoned turns a false StillWanted answer into RunAbandoned. failureMessage maps an
 * exception's description to short text.
 */
#include "core/sync/sync_internal.h"

#include "core/state/state.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace twl::sync_detail {

QString placeholders(qsizetype count)
{
    QString text;
    // For a count of 3 this gives "?, ?, ?"; zero or a negative count gives an empty text.
    for (qsizetype i = 0; i < count; ++i)
        text += i == 0 ? QStringLiteral("?") : QStringLiteral(", ?");
    return text;
}

QString compactJson(const QJsonValue& value)
{
    if (value.isObject())
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    if (value.isArray())
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    if (value.isString())
        return value.toString();
    // A scalar is written inside a one-element array and the brackets are cut: [12] becomes "12"
    // and [null] becomes "null".
    return QString::fromUtf8(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
}

void Shortfall::add(int n, const QString& reason)
{
    // Zero or negative counts change nothing, so merging an empty Shortfall leaves the first
    // reason alone.
    if (n <= 0)
        return;
    // Only the first addition with a positive count sets the reason; later ones only grow the
    // count.
    if (count == 0)
        firstReason = reason;
    count += n;
}

QString refusedMessage(const Shortfall& refused)
{
    return QStringLiteral("%1 %2 refused by the server: %3")
        .arg(refused.count)
        .arg(refused.count == 1 ? QStringLiteral("change") : QStringLiteral("changes"), refused.firstReason);
}

QString unstoredMessage(const Shortfall& unstored)
{
    return QStringLiteral("%1 %2 could not be stored: %3")
        .arg(unstored.count)
        .arg(unstored.count == 1 ? QStringLiteral("pulled record") : QStringLiteral("pulled records"),
             unstored.firstReason);
}

void endIfAbandoned(const StillWanted& wanted)
{
    if (!wanted())
        throw RunAbandoned{};
}

QString failureMessage(std::exception_ptr failure)
{
    const QString text = describeException(failure);
    // The first match wins: a text holding both "401" and "Connection" gives "Session expired".
    if (text.contains(QStringLiteral("401")))
        return QStringLiteral("Session expired");
    if (text.contains(QStringLiteral("403")))
        return QStringLiteral("Access denied");
    if (text.contains(QStringLiteral("500")))
        return QStringLiteral("Server error");
    if (text.contains(QStringLiteral("SocketException")) || text.contains(QStringLiteral("Connection")))
        return QStringLiteral("No connection to server");
    // Otherwise every occurrence of "Exception: " is removed from the text.
    return QString(text).remove(QStringLiteral("Exception: "));
}

} // namespace twl::sync_detail
