#pragma once

#include "core/database/row.h"

#include <QString>

namespace twl::sync_detail {

// "?, ?, ?" for `count` placeholders.
inline QString placeholders(qsizetype count)
{
    QString text;
    for (qsizetype i = 0; i < count; ++i)
        text += i == 0 ? QStringLiteral("?") : QStringLiteral(", ?");
    return text;
}

// The `sync_queue` row of one change: the given fields, the current
// author (`SyncService::currentAuthor`) and the server clock's offset as
// last known (`clock_offset_ms`, none when unknown).
Row queueRowFor(const QString& table, const QString& recordId, const QString& operation, const QString& json,
                const QString& createdAt);

} // namespace twl::sync_detail
