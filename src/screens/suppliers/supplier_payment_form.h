#pragma once

#include "core/database/row.h"

#include <functional>

class QWidget;

namespace twl {

class Sheet;

// Opens the supplier payment form in a sheet over `anchor`: money paid to
// the supplier, on account or applied to one of its open purchases. It
// proposes what is owed, records the payment and calls `onPaid`, which
// closes the sheet; failures show in the form's red box.
Sheet* openSupplierPaymentForm(QWidget* anchor, const Row& supplier, std::function<void()> onPaid);

} // namespace twl
