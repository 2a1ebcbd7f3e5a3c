#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

#include <optional>

namespace twl {

// The one locale of the application (English, United States), whatever the
// machine's locale.
const QLocale& appLocale();

// "Le 1,234.50": "Le", a space, then "#,##0.00".
QString formatMoney(double amount);

// "05 Mar 2024"; "—" for no date (an invalid date-time counts as none).
QString formatDate(const std::optional<QDateTime>& value);
QString formatDate(const QDateTime& value);
// "05 Mar 2024, 14:07"; "—" for no date.
QString formatDateTime(const std::optional<QDateTime>& value);
QString formatDateTime(const QDateTime& value);

// ISO-8601 reading of a stored text: the local Timestamp, a plain date, or a
// date-time with "Z" or an offset (read as UTC). None for empty or unreadable
// text; never throws.
std::optional<QDateTime> parseDate(const QString& text);

// The date and time a stored local Timestamp or plain date spells out
// ("2024-03-05", "2024-03-05T14:07:00.000"; a time that is left out is
// midnight), either of them invalid when it names none (a 31 April). None
// for text of any other form, which parseDate may still read.
struct LocalParts {
    QDate date;
    QTime time;
};
std::optional<LocalParts> localParts(QStringView text);

// A new random version-4 UUID, lower-case 8-4-4-4-12.
QString generateUuid();

// The stored Timestamp form: local date and time, ISO-8601 without a zone,
// with milliseconds ("2024-03-05T14:07:00.000").
QString toTimestamp(const QDateTime& moment);
// The current moment of the application clock as a Timestamp.
QString nowTimestamp();

} // namespace twl
