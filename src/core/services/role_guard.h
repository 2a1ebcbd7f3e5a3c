#pragma once

#include <QString>

namespace twl {

// The role rule that is not a menu choice: who may see costs, profits and
// margins. Roles are compared exactly; an unknown or empty role may not.
class RoleGuard {
public:
    static RoleGuard& instance();

    bool canSeeProfitMargins(const QString& role) const;

    // Whether a new record of `table` made under `role` is one the server
    // takes from that role (the role table's create right).
    bool canWrite(const QString& role, const QString& table) const;

private:
    RoleGuard() = default;
};

} // namespace twl
