#pragma once

// Small view pieces shared by the sales history, the sale detail and the
// counter screen.

#include "widgets/theme/app_theme.h"

#include <QColor>
#include <QString>

class QLabel;
class QWidget;

namespace twl::sales {

// Colours with a meaning on the sales screens.
inline const QColor& kGreen = AppTheme::positive;  // settled, profit
inline const QColor& kRed = AppTheme::negative;    // loss, errors
inline const QColor& kGold = AppTheme::primary;    // margins, accents
inline const QColor& kAmber = AppTheme::secondary; // money owed
inline const QColor& kBlue = AppTheme::info;       // credit

// Green when 0 or more, red when below.
QColor signColor(double value);

// Sets a label's text colour (and keeps the theme's other looks).
void setTextColor(QLabel* label, const QColor& color);

// A figure above a small grey label. `figure` receives the figure's label,
// `captionLabel` (when given) the caption's.
QWidget* figureCell(const QString& caption, QLabel** figure, int figureSize = 14, QWidget* parent = nullptr,
                    QLabel** captionLabel = nullptr);

// A horizontal divider line.
QWidget* divider(QWidget* parent = nullptr);

} // namespace twl::sales
