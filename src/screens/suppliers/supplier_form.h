#pragma once

#include "core/database/row.h"

#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace twl {

class Sheet;

// Opens the supplier form in a sheet over `anchor`. Without `existing` it
// adds a supplier to `businessId` (asking first when one of the same name
// exists); with it, it edits that supplier. After a successful save it calls
// `onSaved` and closes; failures show in the form's red box.
Sheet* openSupplierForm(QWidget* anchor, const QString& businessId, std::optional<Row> existing,
                        std::function<void()> onSaved);

} // namespace twl
