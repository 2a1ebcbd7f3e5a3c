/*
 * Turns stored quantities into display text: formatQuantity shows numeric variants with zero or
 * two decimals and any other variant as its text, while preciseQuantity rounds to three decimals
 * and trims the trailing zeros.
 */
#include "core/utils/quantity_text.h"

#include "core/utils/numbers.h"

#include <cmath>

namespace twl {

bool isNumber(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong: return true;
    default: return false;
    }
}

QString formatQuantity(const QVariant& quantity)
{
    if (!isNumber(quantity))
        return quantity.toString();
    const double value = quantity.toDouble();
    if (!std::isfinite(value))
        return quantity.toString();
    if (value == std::floor(value))
        return toFixed(value, 0);
    return toFixed(value, 2);
}

QString preciseQuantity(double quantity)
{
    QString text = toFixed(quantity, 3);
    // The check keeps whole-number text such as "100" from losing its own zeros.
    if (text.contains(QLatin1Char('.'))) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(QLatin1Char('.')))
            text.chop(1);
    }
    // A small negative that rounds to zero trims down to "-0"; that text is shown as "0".
    return text == QLatin1String("-0") ? QStringLiteral("0") : text;
}

} // namespace twl
