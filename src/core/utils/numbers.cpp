/*
 * Reads typed decimal numbers and writes doubles as fixed or shortest text without locale
 * formatting. writeFixed does the rounding: it takes the shortest round-trip digits from
 * std::to_chars and rounds them half away from zero to the wanted decimals. It writes the result
 * into a caller's buffer sized by fixedTextCapacity. toFixed wraps that in a string and handles
 * values that are not finite itself.
 */
#include "core/utils/numbers.h"

#include <QLocale>
#include <QVarLengthArray>

#include <algorithm>

#include <array>
#include <charconv>
#include <cmath>
#include <string>

namespace twl {

std::optional<double> tryParseDecimal(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    // Thousands separators are not part of a typed number: "1,250.00" is
    // unreadable rather than a silent 1250.
    static const QLocale plain = [] {
        // The C locale with group separators refused, built once and shared by all calls.
        QLocale locale = QLocale::c();
        locale.setNumberOptions(QLocale::RejectGroupSeparator);
        return locale;
    }();
    bool ok = false;
    const double value = plain.toDouble(trimmed, &ok);
    // A result that is not finite is refused even when the text reads.
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

double parseDecimal(const QString& text)
{
    return tryParseDecimal(text).value_or(0.0);
}

namespace {

// The digits before the value's decimals, at most: a double's largest whole
// part has 309.
constexpr qsizetype kMaxWholeDigits = 310;

} // namespace

qsizetype fixedTextCapacity(int decimals)
{
    // For 2 decimals the capacity is 315: the whole digits, a sign, a carry digit, the point and
    // the decimals.
    return kMaxWholeDigits + 3 + std::max(0, decimals);
}

char* writeFixed(double value, int decimals, char* out)
{
    decimals = std::max(0, decimals);
    // Shortest round-trip digits of the value in plain (fixed) notation.
    std::array<char, 400> shortest;
    const char* end =
        std::to_chars(shortest.data(), shortest.data() + shortest.size(), value, std::chars_format::fixed).ptr;
    const char* p = shortest.data();
    const bool negative = p < end && *p == '-';
    if (negative)
        ++p;
    const char* dot = std::find(p, end, '.');
    const char* fraction = dot < end ? dot + 1 : end;
    // A sign's place, a digit for a carry, the whole digits, the decimals.
    char* digits = out + 1;
    char* d = digits;
    *d++ = '0';
    d = std::copy(p, dot, d);
    for (int i = 0; i < decimals; ++i)
        *d++ = fraction + i < end ? fraction[i] : '0';
    // Only the first dropped digit of the shortest form decides: 1.005 prints as "1.005", so its 5
    // rounds up to 1.01. The carry walks left over 9s, so 9.996 at 2 decimals turns "0999" into
    // "1000", and the spare leading digit takes the 1.
    if (fraction + decimals < end && fraction[decimals] >= '5') {
        char* at = d - 1;
        while (*at == '9')
            *at-- = '0';
        ++*at;
    }
    // The carry digit goes unless the rounding carried into it.
    if (*digits == '0' && d - digits > decimals + 1)
        ++digits;
    const bool allZero = std::all_of(digits, d, [](char c) { return c == '0'; });
    char* start = digits;
    // A minus is written only when some digit is non-zero, so -0.001 at 2 decimals gives "0.00".
    // There is room for the minus because digits starts one past out.
    if (negative && !allZero)
        *--start = '-';
    if (decimals > 0) {
        // The decimals shift one place right to open room for the point, which the capacity's
        // spare character covers.
        std::copy_backward(d - decimals, d, d + 1);
        d[-decimals] = '.';
        ++d;
    }
    // The text starts at `out`.
    return std::copy(start, d, out);
}

QString toFixed(double value, int decimals)
{
    if (!std::isfinite(value))
        return std::isnan(value) ? QStringLiteral("NaN")
                                 : (value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity"));
    QVarLengthArray<char, 512> text(fixedTextCapacity(decimals));
    const char* end = writeFixed(value, decimals, text.data());
    return QString::fromLatin1(text.data(), end - text.data());
}

QString shortestPlain(double value)
{
    if (std::isnan(value))
        return QStringLiteral("NaN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    const double magnitude = std::fabs(value);
    std::array<char, 400> buffer{};
    std::to_chars_result result;
    // Exponent form is used below 1e-6 or from 1e21 up, and plain digits otherwise. Zero stays
    // plain.
    if (magnitude != 0 && (magnitude >= 1e21 || magnitude < 1e-6)) {
        result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::scientific);
    } else {
        result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed);
    }
    QString text = QString::fromLatin1(buffer.data(), int(result.ptr - buffer.data()));
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
        text += QStringLiteral(".0");
    return text;
}

bool isTooLarge(double value)
{
    return std::abs(value) > kLargestFigure;
}

QString amountTooLargeMessage()
{
    return QStringLiteral("Amount is too large.");
}

QString quantityTooLargeMessage()
{
    return QStringLiteral("Quantity is too large.");
}

} // namespace twl
