/*
 * Reads the process's own memory figures, in kB, from the Linux /proc/self/status file.
 */
#pragma once

#include <QFile>
#include <QRegularExpression>
#include <QString>

namespace twl::bench {

// A line of /proc/self/status in kB ("VmRSS", "VmHWM"), or -1.
inline long statusKb(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // Takes the first run of digits after "<field>:", so a line "VmRSS:   5120 kB" gives 5120.
    const QRegularExpressionMatch match = QRegularExpression(QLatin1String(field) + QStringLiteral(":\\s*(\\d+)"))
                                              .match(QString::fromLatin1(status.readAll()));
    return match.hasMatch() ? match.captured(1).toLong() : -1;
}

} // namespace twl::bench
