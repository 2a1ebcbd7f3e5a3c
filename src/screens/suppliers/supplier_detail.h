#pragma once

#include "core/database/row.h"

#include <functional>

class QWidget;

namespace twl {

class Sheet;

// Opens the supplier detail in a sheet over `anchor`: what is owed to the
// supplier, the purchased and paid totals and the whole history, read again
// on every database change. While money is owed it offers "Record Payment";
// `onChanged` runs after a payment was recorded from it.
Sheet* openSupplierDetail(QWidget* anchor, const Row& supplier, std::function<void()> onChanged);

} // namespace twl
