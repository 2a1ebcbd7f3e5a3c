#include "core/services/role_guard.h"

namespace twl {

RoleGuard& RoleGuard::instance()
{
    static RoleGuard guard;
    return guard;
}

bool RoleGuard::canSeeProfitMargins(const QString& role) const
{
    return role == QLatin1String("Account") || role == QLatin1String("Admin");
}

} // namespace twl
