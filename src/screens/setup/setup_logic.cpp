/*
 * Checks the setup form's e-mail and password texts, giving an empty string when a field is valid
 * and the refusal text when it is not.
 */
#include "screens/setup/setup_logic.h"

#include "screens/shared/party_logic.h"

namespace twl::setup {

QString validateEmail(const QString& text)
{
    if (text.trimmed().isEmpty())
        return QStringLiteral("Email is required");
    return shared::isEmailAddress(text) ? QString() : shared::emailFormatMessage();
}

QString validatePassword(const QString& text)
{
    return text.isEmpty() ? QStringLiteral("Password is required") : QString();
}

} // namespace twl::setup
