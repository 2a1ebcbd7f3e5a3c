/*
 * Answers permission questions from one fixed table, kRules, which holds for each of three roles a
 * cost flag, an others'-changes flag and read, create, change, retire and remove rights on twelve
 * tables. Every query goes through the two rightsOf lookups. These match role and table names
 * exactly and return null for anything not listed, so an unknown or empty role, or an unlisted
 * table, gets no right. roles() lists the roles in kRules order, and rolesThatMay and
 * rolesThatSeeCosts walk that list. Nothing here changes after start-up; the static lists are
 * built on first use.
 */
#include "core/services/role_rules.h"

#include <algorithm>
#include <array>

namespace twl::role_rules {

namespace {

// What one role may do with the records of one table.
struct TableRights {
    // Matched exactly against the table name asked about; a name not in the role's list finds no
    // entry.
    const char* table;
    bool read;
    bool create;
    bool change;
    // Retiring and removing are separate rights: kAdmin may retire every business table but may
    // remove only from product_units, purchases and sales.
    bool retire;
    bool remove;
};

struct RoleRights {
    QLatin1String role;
    bool seesCosts;
    bool handlesOthersChanges;
    // Twelve entries per role: the eleven business tables of kBusinessTables plus users.
    std::array<TableRights, 12> tables;
};

// The business tables, all of which a reset removes.
constexpr std::array<const char*, 11> kBusinessTables = {
    "products",       "product_units", "customers",  "suppliers",         "purchases",        "batches",
    "purchase_items", "sales",         "sale_items", "customer_payments", "supplier_payments"};

// Per role: whether it sees costs and whether it may send or discard other
// users' changes; per table: read, create, change, retire, remove.
// clang-format off
constexpr std::array<RoleRights, 3> kRules = {{
    {kAccount, true, true, {{
        {"products",          true, true, true, true, true},
        {"product_units",     true, true, true, true, true},
        {"customers",         true, true, true, true, true},
        {"suppliers",         true, true, true, true, true},
        {"purchases",         true, true, true, true, true},
        {"batches",           true, true, true, true, true},
        {"purchase_items",    true, true, true, true, true},
        {"sales",             true, true, true, true, true},
        {"sale_items",        true, true, true, true, true},
        {"customer_payments", true, true, true, true, true},
        {"supplier_payments", true, true, true, true, true},
        {"users",             true, true, true, true, true},
    }}},
    {kAdmin, true, true, {{
        {"products",          true, true, true, true, false},
        {"product_units",     true, true, true, true, true},  // a unit's deletion
        {"customers",         true, true, true, true, false},
        {"suppliers",         true, true, true, true, false},
        {"purchases",         true, true, true, true, true},  // a purchase's void
        {"batches",           true, true, true, true, false},
        {"purchase_items",    true, true, true, true, false},
        {"sales",             true, true, true, true, true},  // a sale's void
        {"sale_items",        true, true, true, true, false},
        {"customer_payments", true, true, true, true, false},
        {"supplier_payments", true, true, true, true, false},
        {"users",             false, false, false, false, false},
    }}},
    {kSales, false, false, {{
        {"products",          true, false, false, false, false},
        {"product_units",     true, false, false, false, false},
        {"customers",         true, true, true, false, false},
        {"suppliers",         false, false, false, false, false},
        {"purchases",         false, false, false, false, false},
        {"batches",           true, false, false, false, false},
        {"purchase_items",    false, false, false, false, false},
        {"sales",             true, true, false, false, false},
        {"sale_items",        true, true, false, false, false},
        {"customer_payments", true, true, false, false, false},
        {"supplier_payments", false, false, false, false, false},
        {"users",             false, false, false, false, false},
    }}},
}};
// clang-format on

const RoleRights* rightsOf(const QString& role)
{
    // A linear search over the three roles; comparing QString with QLatin1String is
    // case-sensitive, so a role in other letter case finds nothing.
    for (const RoleRights& rights : kRules) {
        if (role == rights.role)
            return &rights;
    }
    return nullptr;
}

const TableRights* rightsOf(const QString& role, const QString& table)
{
    const RoleRights* rights = rightsOf(role);
    if (!rights)
        return nullptr;
    // A table missing from the role's twelve entries gives null, and every query on it then
    // answers false.
    for (const TableRights& entry : rights->tables) {
        if (table == QLatin1String(entry.table))
            return &entry;
    }
    return nullptr;
}

} // namespace

const QStringList& roles()
{
    // Built once on the first call, in kRules order, so rolesThatMay and rolesThatSeeCosts list
    // roles in that order too.
    static const QStringList list = [] {
        QStringList out;
        for (const RoleRights& rights : kRules)
            out.append(rights.role);
        return out;
    }();
    return list;
}

bool mayWrite(const QString& role, const QString& table, Write write)
{
    const TableRights* rights = rightsOf(role, table);
    if (!rights)
        return false;
    switch (write) {
    case Write::create: return rights->create;
    case Write::change: return rights->change;
    case Write::retire: return rights->retire;
    case Write::remove: return rights->remove;
    }
    // Reached only for a Write value outside the four cases, which gets no right.
    return false;
}

bool mayRead(const QString& role, const QString& table)
{
    const TableRights* rights = rightsOf(role, table);
    return rights && rights->read;
}

bool seesCosts(const QString& role)
{
    const RoleRights* rights = rightsOf(role);
    return rights && rights->seesCosts;
}

bool worksAcrossBusinesses(const QString& role)
{
    // Compared with kAccount directly rather than read from kRules.
    return role == kAccount;
}

bool handlesOthersChanges(const QString& role)
{
    const RoleRights* rights = rightsOf(role);
    return rights && rights->handlesOthersChanges;
}

// Returns a reference to a function-local static list that lives for the whole program; any table
// other than batches, sale_items and purchase_items gets the empty list.
const QStringList& costColumns(const QString& table)
{
    static const QStringList none;
    static const QStringList batches = {QStringLiteral("cost_per_base_unit"), QStringLiteral("total_batch_cost")};
    static const QStringList saleLines = {QStringLiteral("cost_price_at_sale")};
    static const QStringList purchaseLines = {QStringLiteral("cost_per_unit"), QStringLiteral("line_total")};
    if (table == QLatin1String("batches"))
        return batches;
    if (table == QLatin1String("sale_items"))
        return saleLines;
    if (table == QLatin1String("purchase_items"))
        return purchaseLines;
    return none;
}

// Needs the remove right on all eleven kBusinessTables; users is not checked. Of the roles in
// kRules only kAccount passes: kAdmin lacks remove on products and most other tables, and kSales
// lacks it on every table. An unknown role fails at rightsOf before the loop.
bool mayReset(const QString& role)
{
    return rightsOf(role) && std::all_of(kBusinessTables.begin(), kBusinessTables.end(), [&](const char* table) {
               return mayWrite(role, QLatin1String(table), Write::remove);
           });
}

// For example, ("sales", Write::remove) gives kAccount then kAdmin, while ("customers",
// Write::create) gives all three roles.
QStringList rolesThatMay(const QString& table, Write write)
{
    QStringList out;
    for (const QString& role : roles()) {
        if (mayWrite(role, table, write))
            out.append(role);
    }
    return out;
}

// By kRules this is kAccount and kAdmin; kSales has seesCosts false.
QStringList rolesThatSeeCosts()
{
    QStringList out;
    for (const QString& role : roles()) {
        if (seesCosts(role))
            out.append(role);
    }
    return out;
}

} // namespace twl::role_rules
