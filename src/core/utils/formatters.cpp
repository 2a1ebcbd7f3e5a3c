/*
 * Turns amounts, dates and identifiers into the application's display and stored text, and reads
 * stored date text back. formatMoney and the date formatters share one fixed locale, so output
 * does not depend on the machine. parseDate first tries the strict local-Timestamp reader
 * localParts and only then a regular expression that also accepts a zone, which it converts to
 * UTC. toTimestamp and nowTimestamp write the local form that localParts reads back.
 */
#include "core/utils/formatters.h"

#include "core/platform/app_services.h"
#include "core/platform/clock.h"
#include "core/utils/numbers.h"

#include <QRegularExpression>
#include <QVarLengthArray>
#include <QTimeZone>
#include <QUuid>

#include <cmath>

namespace twl {

const QLocale& appLocale()
{
    // A function-local static, built once on first use and shared by every formatter.
    static const QLocale locale(QLocale::English, QLocale::UnitedStates);
    return locale;
}

namespace {

// The money text of toFixed's text, taken apart at its point (what a value
// that is not finite shows).
QString moneyOfText(const QString& fixed)
{
    const bool negative = fixed.startsWith(QLatin1Char('-'));
    const QString digits = negative ? fixed.mid(1) : fixed;
    const qsizetype dot = digits.indexOf(QLatin1Char('.'));
    QString whole = digits.left(dot);
    const QString cents = digits.mid(dot + 1);
    // Commas go in from the right every three digits. For "1234567" the loop inserts at 4, giving
    // "1234,567", then at 1, giving "1,234,567".
    for (qsizetype i = whole.size() - 3; i > 0; i -= 3)
        whole.insert(i, QLatin1Char(','));
    // A negative value that rounds to zero shows without its sign, so "-0.00" becomes "Le 0.00".
    const bool zero = whole == QLatin1String("0") && cents == QLatin1String("00");
    return QStringLiteral("Le ") + (negative && !zero ? QStringLiteral("-") : QString()) + whole + QLatin1Char('.')
        + cents;
}

} // namespace

QString formatMoney(double amount)
{
    if (!std::isfinite(amount))
        return moneyOfText(toFixed(amount, 2));
    // Round through the decimal form, halves away from zero, then group.
    QVarLengthArray<char, 512> fixed(fixedTextCapacity(2));
    const char* end = writeFixed(amount, 2, fixed.data());
    const char* whole = fixed.data();
    const bool negative = *whole == '-';
    if (negative)
        ++whole;
    // writeFixed's text always ends with a point and two decimals, so the whole digits lie between
    // the sign and end - 3. For "-1234.57", wholeDigits is 4.
    const qsizetype wholeDigits = end - 3 - whole;
    // The exact length is "Le " (3), the sign, the digits, one comma per full group after the
    // first digit ((n - 1) / 3), and the point with two decimals (3). For 1234.57 that is 3 + 4 +
    // 1 + 3 = 11, "Le 1,234.57".
    QString text(3 + (negative ? 1 : 0) + wholeDigits + (wholeDigits - 1) / 3 + 3, Qt::Uninitialized);
    QChar* out = text.data();
    for (const char c : {'L', 'e', ' '})
        *out++ = QLatin1Char(c);
    if (negative)
        *out++ = QLatin1Char('-');
    for (qsizetype i = 0; i < wholeDigits; ++i) {
        // A comma goes before each digit that has a multiple of three digits after it, such as
        // before the 2 of 1234.
        if (i > 0 && (wholeDigits - i) % 3 == 0)
            *out++ = QLatin1Char(',');
        *out++ = QLatin1Char(whole[i]);
    }
    for (const char* c = end - 3; c < end; ++c)
        *out++ = QLatin1Char(*c);
    return text;
}

QString formatDate(const std::optional<QDateTime>& value)
{
    return value ? formatDate(*value) : QStringLiteral("\u2014");
}

QString formatDate(const QDateTime& value)
{
    if (!value.isValid())
        return QStringLiteral("\u2014");
    return appLocale().toString(value, QStringLiteral("dd MMM yyyy"));
}

QString formatDateTime(const std::optional<QDateTime>& value)
{
    return value ? formatDateTime(*value) : QStringLiteral("\u2014");
}

QString formatDateTime(const QDateTime& value)
{
    if (!value.isValid())
        return QStringLiteral("\u2014");
    return appLocale().toString(value, QStringLiteral("dd MMM yyyy, HH:mm"));
}

std::optional<LocalParts> localParts(QStringView text)
{
    // "YYYY-MM-DD", then "[T ]HH:MM", ":SS" and "[.,]digits" each optional,
    // in ASCII digits and without a zone: what the pattern of parseDate
    // reads the same way.
    qsizetype at = 0;
    // The lambdas share the cursor `at`. number consumes exactly `width` ASCII digits or fails,
    // and skip consumes one given character or leaves the cursor unmoved.
    const auto digit = [&text](qsizetype i) {
        return i < text.size() && text[i].unicode() >= '0' && text[i].unicode() <= '9';
    };
    const auto number = [&text, &at, &digit](int width) -> std::optional<int> {
        int value = 0;
        for (int i = 0; i < width; ++i, ++at) {
            if (!digit(at))
                return std::nullopt;
            value = value * 10 + (text[at].unicode() - '0');
        }
        return value;
    };
    const auto skip = [&text, &at](char c) {
        if (at >= text.size() || text[at] != QLatin1Char(c))
            return false;
        ++at;
        return true;
    };
    const std::optional<int> year = number(4);
    if (!year || !skip('-'))
        return std::nullopt;
    const std::optional<int> month = number(2);
    if (!month || !skip('-'))
        return std::nullopt;
    const std::optional<int> day = number(2);
    if (!day)
        return std::nullopt;
    // The fields are taken as read without range checks, so a 31 April yields an invalid QDate for
    // the caller to refuse. A date alone gives midnight.
    LocalParts parts{QDate(*year, *month, *day), QTime(0, 0)};
    // Anything after the date must begin a time. A blank alone or a zone right after the date
    // fails here, leaving such text to parseDate's pattern.
    if (at < text.size()) {
        if (!skip('T') && !skip(' '))
            return std::nullopt;
        const std::optional<int> hour = number(2);
        if (!hour || !skip(':'))
            return std::nullopt;
        const std::optional<int> minute = number(2);
        if (!minute)
            return std::nullopt;
        int second = 0;
        int ms = 0;
        if (skip(':')) {
            const std::optional<int> seconds = number(2);
            if (!seconds)
                return std::nullopt;
            second = *seconds;
            if (skip('.') || skip(',')) {
                if (!digit(at))
                    return std::nullopt;
                // The first three digits, as milliseconds.
                int taken = 0;
                // Digits past the third are consumed but ignored, and fewer are scaled up: ".5"
                // gives 500 ms, and ".123456" gives 123.
                for (; digit(at); ++at) {
                    if (taken < 3) {
                        ms = ms * 10 + (text[at].unicode() - '0');
                        ++taken;
                    }
                }
                for (; taken < 3; ++taken)
                    ms *= 10;
            }
        }
        parts.time = QTime(*hour, *minute, second, ms);
    }
    // Any leftover text, such as a zone suffix, rejects the local form.
    if (at != text.size())
        return std::nullopt;
    return parts;
}

std::optional<QDateTime> parseDate(const QString& input)
{
    const QString text = input.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    if (const std::optional<LocalParts> parts = localParts(text)) {
        // Text of the local form that names an impossible date or time is refused here rather than
        // being tried against the pattern.
        if (!parts->date.isValid() || !parts->time.isValid())
            return std::nullopt;
        return QDateTime(parts->date, parts->time, Qt::LocalTime);
    }

    // Built once. The last group accepts Z, z, or a sign with two hour digits and optional minutes
    // (with or without a colon), and blanks may come before it.
    static const QRegularExpression pattern(QStringLiteral(
        R"(^(\d{4})-(\d{2})-(\d{2})(?:[T ](\d{2}):(\d{2})(?::(\d{2})(?:[.,](\d+))?)?)?\s*(Z|z|[+-]\d{2}(?::?\d{2})?)?$)"));
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch())
        return std::nullopt;

    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    if (!date.isValid())
        return std::nullopt;
    int ms = 0;
    if (m.hasCaptured(7)) {
        // The fraction is padded or cut to three digits: "5" becomes 500, and "1234" becomes 123.
        const QString fraction = (m.captured(7) + QStringLiteral("000")).left(3);
        ms = fraction.toInt();
    }
    const QTime time = m.hasCaptured(4)
        ? QTime(m.captured(4).toInt(), m.captured(5).toInt(), m.hasCaptured(6) ? m.captured(6).toInt() : 0, ms)
        : QTime(0, 0);
    if (!time.isValid())
        return std::nullopt;

    const QString zone = m.captured(8);
    if (zone.isEmpty())
        return QDateTime(date, time, Qt::LocalTime);
    if (zone.compare(QLatin1String("Z"), Qt::CaseInsensitive) == 0)
        return QDateTime(date, time, Qt::UTC);
    // For example, "+05:30" gives the digits "0530", which is 5 h 30 min, an offset of 19800
    // seconds. A bare "-05" gives -18000.
    const int sign = zone.startsWith(QLatin1Char('-')) ? -1 : 1;
    const QString digits = zone.mid(1).remove(QLatin1Char(':'));
    const int hours = digits.left(2).toInt();
    const int minutes = digits.size() > 2 ? digits.mid(2, 2).toInt() : 0;
    if (hours > 23 || minutes > 59)
        return std::nullopt;
    const int offset = sign * (hours * 3600 + minutes * 60);
    // The result is converted to UTC, so every zoned input comes back as a UTC date-time.
    return QDateTime(date, time, Qt::OffsetFromUTC, offset).toUTC();
}

QString generateUuid()
{
    // QUuid::createUuid draws from the system's secure random source.
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
}

QString toTimestamp(const QDateTime& moment)
{
    // The moment is converted to local time first, so the zone of the input is dropped and the
    // text has the form localParts reads.
    return moment.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

QString nowTimestamp()
{
    return toTimestamp(AppServices::clock().now());
}

} // namespace twl
