#pragma once

// Small view pieces shared by the suppliers screen and its sheets.

#include "screens/shared/shared_ui.h"

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QString>

namespace twl::suppliers {

// A label in `color` set in `font`.
QLabel* colouredLabel(const QString& text, const QColor& color, const QFont& font);

// The round delivery-truck badge of a supplier, 44 pixels across.
QLabel* truckBadge();

} // namespace twl::suppliers
