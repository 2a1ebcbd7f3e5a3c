#pragma once

#include <QString>
#include <QVariant>

namespace twl {

// A quantity as the histories and statements show it: a whole number without
// decimals (3.0 -> "3"), any other number with two decimals (2.5 -> "2.50",
// 1.333 -> "1.33"), and a value that is not a number as its text.
QString formatQuantity(const QVariant& quantity);

// A quantity to the thousandth of a unit that stock is counted in, without
// trailing zeros: 3 -> "3", 2.5 -> "2.5", 0.001 -> "0.001".
QString preciseQuantity(double quantity);

// Whether a stored value is a number (integer or real), not text or blob.
bool isNumber(const QVariant& value);

} // namespace twl
