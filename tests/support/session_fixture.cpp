/*
 * Publishes a session with fixed user, account, username and token values in the auth provider.
 * Signing out publishes an empty AuthState.
 */
#include "support/session_fixture.h"

#include "providers/auth_provider.h"

namespace twl {

void signInForTest(const QString& businessId, const QString& businessName, const QString& role)
{
    UserSession session;
    session.id = QStringLiteral("user-1");
    session.accountId = QStringLiteral("account-1");
    // With an empty business id, neither the id nor the name is set, so the name argument is
    // ignored.
    if (!businessId.isEmpty()) {
        session.businessId = businessId;
        session.businessName = businessName;
    }
    session.username = QStringLiteral("ama");
    session.role = role;
    session.token = QStringLiteral("token-1");
    authProvider().set(AuthState{session});
}

void signOutForTest()
{
    authProvider().set(AuthState{});
}

} // namespace twl
