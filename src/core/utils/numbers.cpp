#include "core/utils/numbers.h"

#include <QLocale>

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
        QLocale locale = QLocale::c();
        locale.setNumberOptions(QLocale::RejectGroupSeparator);
        return locale;
    }();
    bool ok = false;
    const double value = plain.toDouble(trimmed, &ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

double parseDecimal(const QString& text)
{
    return tryParseDecimal(text).value_or(0.0);
}

namespace {

// Shortest round-trip digits of a finite value in plain (fixed) notation.
std::string shortestFixed(double value)
{
    std::array<char, 400> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed);
    return std::string(buffer.data(), result.ptr);
}

} // namespace

QString toFixed(double value, int decimals)
{
    if (!std::isfinite(value))
        return std::isnan(value) ? QStringLiteral("NaN")
                                 : (value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity"));
    decimals = std::max(0, decimals);
    std::string s = shortestFixed(value);
    bool negative = false;
    if (!s.empty() && s[0] == '-') {
        negative = true;
        s.erase(0, 1);
    }
    std::string whole = s;
    std::string fraction;
    if (const auto dot = s.find('.'); dot != std::string::npos) {
        whole = s.substr(0, dot);
        fraction = s.substr(dot + 1);
    }
    const bool roundUp = fraction.size() > std::size_t(decimals) && fraction[std::size_t(decimals)] >= '5';
    fraction.resize(std::size_t(decimals), '0');
    std::string digits = whole + fraction;
    if (roundUp) {
        int i = int(digits.size()) - 1;
        while (i >= 0) {
            if (digits[std::size_t(i)] == '9') {
                digits[std::size_t(i)] = '0';
                --i;
            } else {
                ++digits[std::size_t(i)];
                break;
            }
        }
        if (i < 0)
            digits.insert(digits.begin(), '1');
    }
    std::string wholePart = digits.substr(0, digits.size() - std::size_t(decimals));
    const std::string fractionPart = digits.substr(digits.size() - std::size_t(decimals));
    if (wholePart.empty())
        wholePart.assign(1, '0'); // (operator= of a literal trips a false -Wrestrict at -O3)
    bool allZero = wholePart.find_first_not_of('0') == std::string::npos
        && fractionPart.find_first_not_of('0') == std::string::npos;
    std::string out = (negative && !allZero ? "-" : "") + wholePart;
    if (decimals > 0)
        out += "." + fractionPart;
    return QString::fromStdString(out);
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
