#pragma once

// Stamps as the server keeps them: the instant in UTC, in the stored
// Timestamp's form ("2024-03-05T14:07:00.000", no zone), so that machines
// and a server in different zones order them alike.

#include <QDateTime>
#include <QString>

#include <optional>

namespace twl {

QString toServerStamp(const QDateTime& moment);
// A stamp the server sent: zone-less text is UTC, a zone it names is taken.
// None for text that is no date and time (a plain date included).
std::optional<QDateTime> parseServerStamp(const QString& text);
// A server stamp as this machine's local Timestamp; other text (a plain
// date, an unreadable value) stays as it is.
QString localFromServerStamp(const QString& text);

} // namespace twl
