#pragma once

#include <QString>

namespace twl {

// The role rule that is not a menu choice: who may see costs, profits and
// margins. Roles are compared exactly; an unknown or empty role may not.
class RoleGuard {
public:
    static RoleGuard& instance();

    bool canSeeProfitMargins(const QString& role) const;

private:
    RoleGuard() = default;
};

} // namespace twl
