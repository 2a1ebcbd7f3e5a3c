/*
 * Reads the signed-in session from sessionProvider to give the current business's id and name,
 * falling back to an empty id or a default name when parts of the session are missing.
 */
#include "screens/shared/session_logic.h"

#include "providers/auth_provider.h"

namespace twl::shared {

QString currentBusinessId()
{
    const std::optional<UserSession>& session = sessionProvider().value();
    return session ? session->businessId.value_or(QString()) : QString();
}

QString currentBusinessName()
{
    const std::optional<UserSession>& session = sessionProvider().value();
    if (session && session->businessName && !session->businessName->isEmpty())
        return *session->businessName;
    return QStringLiteral("Our Business");
}

} // namespace twl::shared
