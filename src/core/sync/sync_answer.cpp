/*
 * Reads a status-200 answer of a push or pull into an optional failure text. Both first take an
 * explicit `success` false via reportedFailure, then check the shape each needs: a "data" object
 * for a push, a "data"."records" array for a pull; a wrong shape gives kUnreadable.
 */
#include "core/sync/sync_answer.h"

#include <QJsonObject>

namespace twl {

namespace {

const QString kUnreadable = QStringLiteral("the server's reply could not be read");

// The server's own word that it failed: `success` false.
std::optional<QString> reportedFailure(const QJsonValue& body)
{
    const QJsonObject answer = body.toObject();
    // Only a literal boolean false counts: a missing `success`, true or 0 passes on to the shape
    // check.
    if (!body.isObject() || answer.value(QStringLiteral("success")) != QJsonValue(false))
        return std::nullopt;
    const QJsonValue error = answer.value(QStringLiteral("error"));
    // A missing, non-text or empty error gives "Unknown error".
    return error.isString() && !error.toString().isEmpty() ? error.toString() : QStringLiteral("Unknown error");
}

} // namespace

std::optional<QString> pushAnswerFailure(const QJsonValue& body)
{
    if (std::optional<QString> failure = reportedFailure(body))
        return failure;
    if (!body.isObject() || !body.toObject().value(QStringLiteral("data")).isObject())
        return kUnreadable;
    return std::nullopt;
}

std::optional<QString> pullAnswerFailure(const QJsonValue& frame)
{
    if (std::optional<QString> failure = reportedFailure(frame))
        return failure;
    const QJsonValue records =
        frame.toObject().value(QStringLiteral("data")).toObject().value(QStringLiteral("records"));
    if (!frame.isObject() || !records.isArray())
        return kUnreadable;
    return std::nullopt;
}

} // namespace twl
