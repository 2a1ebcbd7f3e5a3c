#pragma once

// The session's business as the areas' logic names it (QtCore only).

#include <QString>

namespace twl::shared {

// The session's business id, or the empty text without a session or business.
QString currentBusinessId();
// The session's business name, or "Our Business" when there is none.
QString currentBusinessName();

} // namespace twl::shared
