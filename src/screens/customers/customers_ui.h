#pragma once

// What the customers screen and its sheets show alike.

#include "widgets/theme/app_theme.h"

#include <QColor>

namespace twl::customers {

// Blue of credit amounts.
inline const QColor& kCreditBlue = AppTheme::info;

} // namespace twl::customers
