#pragma once

#include <QString>

#include <optional>

namespace twl {

// A decimal number typed by a user or read from text: surrounding blanks are
// ignored; NaN, infinity, thousands separators and anything unreadable give
// none.
std::optional<double> tryParseDecimal(const QString& text);
// The same, with empty or unreadable text counting as 0.
double parseDecimal(const QString& text);

// Exactly `decimals` decimals, halves rounded away from zero on the shortest
// decimal form of the value (0.125 -> "0.13", 1.005 -> "1.01"). No grouping.
QString toFixed(double value, int decimals);
// The same text of a finite value written into `out`, which holds at least
// fixedTextCapacity(decimals) chars; returns the end of the text (for the
// many amounts of an export, without a string per step).
char* writeFixed(double value, int decimals, char* out);
qsizetype fixedTextCapacity(int decimals);

// The shortest form that reads back as the same value, with ".0" added when
// it has neither a decimal point nor an exponent ("3.0", "2.5", "1e+21").
QString shortestPlain(double value);

// Values this close are the same amount or quantity (binary rounding noise).
constexpr double kEpsilon = 1e-9;

// Two quantities that differ by no more than this (a thousandth of a unit)
// count as the same.
constexpr double kQuantityTolerance = 0.001;

// The largest amount or quantity the books take: up to it a double still holds
// every cent (and every thousandth of a unit) exactly enough to add up.
constexpr double kLargestFigure = 1e12;

// Above kLargestFigure (either sign); not a number counts as not too large,
// since the callers refuse that with messages of their own.
bool isTooLarge(double value);

// "Amount is too large." and "Quantity is too large.": the refusals of a
// figure above kLargestFigure.
QString amountTooLargeMessage();
QString quantityTooLargeMessage();

} // namespace twl
