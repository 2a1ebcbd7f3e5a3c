/*
 * Validates the sign-in fields: each returns the error text "Required", or an empty string when
 * the field is valid.
 */
#include "screens/auth/login_logic.h"

namespace twl::auth {

QString validateUsername(const QString& text)
{
    return text.trimmed().isEmpty() ? QStringLiteral("Required") : QString();
}

QString validatePassword(const QString& text)
{
    return text.isEmpty() ? QStringLiteral("Required") : QString();
}

} // namespace twl::auth
