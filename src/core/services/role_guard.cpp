/*
 * Thin singleton front for two role_rules checks: whether a role sees cost figures, and whether it
 * may create records of a table.
 */
#include "core/services/role_guard.h"

#include "core/services/role_rules.h"

namespace twl {

RoleGuard& RoleGuard::instance()
{
    static RoleGuard guard;
    return guard;
}

bool RoleGuard::canSeeProfitMargins(const QString& role) const
{
    return role_rules::seesCosts(role);
}

bool RoleGuard::canWrite(const QString& role, const QString& table) const
{
    return role_rules::mayWrite(role, table, role_rules::Write::create);
}

} // namespace twl
