#pragma once

// Money and figure texts and checks that several areas' logic shares
// (QtCore only): margins and percentages, the limit of an amount, a unit's
// conversion factor, and a payment beyond what its sale or purchase takes.

#include "core/result.h"

#include <QString>

#include <optional>

namespace twl::shared {

// Profit as a percentage of revenue; 0 when the revenue is not above 0.
double marginPercent(double profit, double revenue);
// One decimal and "%": "28.0%".
QString percentText(double percent);

// Refused with "Amount is too large." when the typed amount reads as a number
// above the largest the books take (unreadable text is the forms' own
// concern).
Result<void> checkAmountLimit(const QString& amountText);

// The refusal of a conversion factor text that is not a finite number above
// 0, naming the unit when it has a name.
QString invalidFactorMessage(const QString& unitName);

// What a payment that belongs to a sale or purchase does with the part of
// its amount beyond what that sale or purchase can take: refuse it, or record
// it as a payment on account of its own (no sale or purchase).
enum class Excess { refuse, onAccount };

// Why a payment was not written. For one refused for being more than its
// sale or purchase can take (a conflict), `excess` is the part beyond, which
// the user may record on account instead.
struct PaymentError : Error {
    std::optional<double> excess = std::nullopt;
};

// `what` (a sentence on what the sale or purchase can take), then "Lower the
// amount, or record the extra Le 50.00 as a payment on account."
QString excessMessage(const QString& what, double extra);
// "Record Le 50.00 on account": the forms' button that makes that choice.
QString onAccountLabel(double extra);

} // namespace twl::shared
