#pragma once

// Small view pieces shared by the customers screen and its sheets.

#include "core/theme/app_theme.h"
#include "screens/shared/shared_ui.h"

#include <QColor>
#include <QLabel>
#include <QString>

namespace twl::customers {

// Blue of credit amounts.
inline const QColor& kCreditBlue = AppTheme::info;

using shared::colouredLabel;
using shared::plainLabel;
using shared::rgba;

} // namespace twl::customers
