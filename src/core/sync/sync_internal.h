#pragma once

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

} // namespace twl::sync_detail
