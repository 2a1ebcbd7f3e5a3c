#pragma once

#include <QJsonValue>
#include <QString>

#include <optional>

namespace twl {

// How an answer of the server with status 200 to "/sync/push" or
// "/sync/pull/<table>" is read. It acknowledges only when it reports a
// result: `success` is not false and "data" is an object (for a pull, with a
// "records" list). Anything else is a failure, with one of these texts: the
// server's top-level "error" of an answer with `success` false ("Unknown
// error" when it gives none), else "the server's reply could not be read".

// The failure of a push answer; none when it acknowledges the records sent.
std::optional<QString> pushAnswerFailure(const QJsonValue& body);

// The failure of a pull answer; none when it reports a result. `frame` is
// the answer with its "data"."records" list, when it has one, emptied (the
// records themselves are read a page at a time).
std::optional<QString> pullAnswerFailure(const QJsonValue& frame);

} // namespace twl
