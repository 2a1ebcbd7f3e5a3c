#pragma once

// Small view pieces shared by the purchases screens and their sheets.

#include "widgets/theme/app_theme.h"

#include <QColor>
#include <QString>

class QLabel;
class QLayout;
class QPushButton;
class QWidget;

namespace twl::purchases {

// The red of money owed and of failures, and the green of settled amounts.
inline const QColor& kOwedColor = AppTheme::negative;
inline const QColor& kPaidColor = AppTheme::positive;

// A sheet's title ("Add Purchase Item").
QLabel* sheetTitle(const QString& text, QWidget* parent = nullptr);

// A label for an amount in the figure font.
QLabel* figureLabel(const QString& text, int pixelSize, QWidget* parent = nullptr);

// Takes the items of `layout` from index `from` on; their widgets are hidden
// and deleted later, since one of them may be handling the click that led here.
void clearLayout(QLayout* layout, int from = 0);

} // namespace twl::purchases
