/*
 * Converts between instants and the server's UTC stamps: writing goes through toUTC, and reading
 * takes zone-less text as UTC, falling back to parseDate for text that names a zone.
 */
#include "core/utils/server_stamps.h"

#include "core/utils/formatters.h"

namespace twl {

QString toServerStamp(const QDateTime& moment)
{
    return moment.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

std::optional<QDateTime> parseServerStamp(const QString& text)
{
    if (const std::optional<LocalParts> parts = localParts(text)) {
        // A plain date names no instant.
        if (text.size() <= 10 || !parts->date.isValid() || !parts->time.isValid())
            return std::nullopt;
        return QDateTime(parts->date, parts->time, Qt::UTC);
    }
    // Text without a colon carries no time of day, so it is refused rather than read as a bare
    // date.
    if (!text.contains(u':'))
        return std::nullopt;
    return parseDate(text);
}

QString localFromServerStamp(const QString& text)
{
    const std::optional<QDateTime> stamp = parseServerStamp(text);
    return stamp ? toTimestamp(*stamp) : text;
}

} // namespace twl
