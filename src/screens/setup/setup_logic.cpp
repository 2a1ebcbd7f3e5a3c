#include "screens/setup/setup_logic.h"

namespace twl::setup {

QString validateEmail(const QString& text)
{
    return text.trimmed().isEmpty() ? QStringLiteral("Email is required") : QString();
}

QString validatePassword(const QString& text)
{
    return text.isEmpty() ? QStringLiteral("Password is required") : QString();
}

} // namespace twl::setup
