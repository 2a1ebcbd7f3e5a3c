#pragma once

#include <QString>

namespace twl::auth {

// "Required" when the username is empty after trimming; empty when valid.
QString validateUsername(const QString& text);
// "Required" when the password is empty; blanks count as text.
QString validatePassword(const QString& text);

} // namespace twl::auth
