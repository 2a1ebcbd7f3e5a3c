#pragma once

#include "core/database/row.h"

#include <functional>

class QWidget;

namespace twl {

class Sheet;

// Opens the sheet that adjusts one batch (a row of the stock adjustment
// list) over `anchor`: write off a quantity or correct the count, with a
// reason. After a saved adjustment it calls `onDone` and closes; refusals stay
// in its red box with what was entered.
Sheet* openAdjustSheet(QWidget* anchor, const Row& batch, const QString& businessId, std::function<void()> onDone);

} // namespace twl
