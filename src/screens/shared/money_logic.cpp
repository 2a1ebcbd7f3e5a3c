/*
 * Computes margin and percentage figures and builds the money-related refusal and choice texts
 * that payment and item forms show.
 */
#include "screens/shared/money_logic.h"

#include "core/utils/formatters.h"
#include "core/utils/numbers.h"

namespace twl::shared {

double marginPercent(double profit, double revenue)
{
    // Profit 28 on revenue 100 gives 28, which percentText shows as "28.0%"; zero or negative
    // revenue gives 0 instead of dividing.
    return revenue > 0 ? profit / revenue * 100 : 0;
}

QString percentText(double percent)
{
    return toFixed(percent, 1) + QLatin1Char('%');
}

Result<void> checkAmountLimit(const QString& amountText)
{
    const std::optional<double> amount = tryParseDecimal(amountText);
    // Text that does not parse as a number passes here; only a readable amount that is too large
    // is refused.
    if (amount && isTooLarge(*amount))
        return Error::invalid(amountTooLargeMessage());
    return {};
}

QString invalidFactorMessage(const QString& unitName)
{
    if (unitName.isEmpty())
        return QStringLiteral("Conversion factor must be a number above 0.");
    return QStringLiteral("Conversion factor of \"%1\" must be a number above 0.").arg(unitName);
}

QString excessMessage(const QString& what, double extra)
{
    return what + QStringLiteral(" Lower the amount, or record the extra ") + formatMoney(extra)
        + QStringLiteral(" as a payment on account.");
}

QString onAccountLabel(double extra)
{
    return QStringLiteral("Record ") + formatMoney(extra) + QStringLiteral(" on account");
}

} // namespace twl::shared
