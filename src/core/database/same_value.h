#pragma once

#include <QVariant>

namespace twl {

// Whether two stored values are the same: both none, numbers (booleans
// among them) equal as numbers, or else equal as text.
bool sameValue(const QVariant& a, const QVariant& b);

} // namespace twl
