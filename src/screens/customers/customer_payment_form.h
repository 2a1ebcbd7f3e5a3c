#pragma once

#include "core/database/row.h"

#include <functional>

class QWidget;

namespace twl {

class Sheet;

// Opens the customer payment form in a sheet over `anchor`: money received
// against the customer's account as a whole. It proposes what the customer
// owes, records one payment row and queues it, calls `done` and closes.
// Failures show in the form's red box.
Sheet* openCustomerPaymentForm(QWidget* anchor, const Row& customer, std::function<void()> done);

} // namespace twl
