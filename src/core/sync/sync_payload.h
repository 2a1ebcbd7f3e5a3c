#pragma once

#include "core/database/row.h"

#include <QString>

#include <optional>

namespace twl {

// The JSON object text of a queued row's payload. Values with a JSON form are
// null, booleans, integers, finite numbers and texts; a row holding anything
// else (NaN or infinity, bytes, dates, containers) gives none rather than a
// silently altered payload.
std::optional<QString> encodeSyncPayload(const Row& payload);

} // namespace twl
