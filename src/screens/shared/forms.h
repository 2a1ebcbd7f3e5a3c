#pragma once

// The forms of one area that other areas open. Each is declared here and
// defined in its own area's file (the customer form in
// customers/customer_form.cpp), so that an area opens another area's form
// without including that area's files.

#include "core/database/row.h"

#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace twl {

class Sheet;

// Opens the customer form in a sheet over `anchor` with its name field
// focused, and returns at once. Without `existing` it adds a customer to
// `businessId` ("Add Customer"); with it, it edits that customer ("Edit
// Customer"). After each successful save it raises the list refresh counter,
// then calls `onSaved` (when given) with the saved row, then closes: a new
// customer's row as inserted; for an edit, `existing` with the new name.
Sheet* openCustomerForm(QWidget* anchor, const QString& businessId, std::optional<Row> existing = std::nullopt,
                        std::function<void(const Row&)> onSaved = {});

} // namespace twl
