#pragma once

// Small view pieces shared by the customers screen and its sheets.

#include <QColor>
#include <QLabel>
#include <QString>

namespace twl::customers {

// Blue of credit amounts.
inline const QColor kCreditBlue{0x4A, 0x9E, 0xED};

// A label that shows `text` as plain text (names never become markup).
QLabel* plainLabel(const QString& text, QWidget* parent = nullptr);

// A label in `color`, plain text.
QLabel* colouredLabel(const QString& text, const QColor& color, QWidget* parent = nullptr);

// The round badge with a customer's initial.
QLabel* initialBadge(const QString& name, int diameter, QWidget* parent = nullptr);

// `color` at `alpha` (0..255) as a style-sheet rgba() value.
QString rgba(const QColor& color, int alpha);

} // namespace twl::customers
