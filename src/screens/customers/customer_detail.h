#pragma once

#include "core/database/row.h"

#include <functional>

class QWidget;

namespace twl {

class Sheet;

// Opens the customer detail in a sheet over `anchor`: what the customer owes
// or holds as credit, the invoiced and paid totals and the whole history,
// read again on every database change. While the customer owes money it
// offers "Record Payment"; `onChanged` runs after a payment was recorded
// from it.
Sheet* openCustomerDetail(QWidget* anchor, const Row& customer, std::function<void()> onChanged);

} // namespace twl
