#pragma once

#include "core/database/row.h"
#include "screens/payments/payments_logic.h"

#include <functional>
#include <optional>

class QWidget;

namespace twl {

class Sheet;

// Opens the payments screen's form for one payment of `party` in a sheet
// over `anchor`: a new payment without `existing`, else that payment's
// amount, method and notes. `balance` is what the party owed when the form
// was opened (the limit shown and checked first; the write checks the stored
// balance again). After a save it calls `onSaved` and closes; refusals and
// failures stay in its red box.
Sheet* openPaymentForm(QWidget* anchor, payments::PartyKind kind, const Row& party, const QString& businessId,
                       const std::optional<Row>& existing, double balance, std::function<void()> onSaved);

} // namespace twl
