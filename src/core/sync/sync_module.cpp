/*
 * Holds the fixed table of the five sync modules, indexed by the SyncModule value, and finds the
 * module a table belongs to. Each entry gives the label, the tables whose queued rows the module
 * counts and pushes, and the tables its pull fetches. Only Purchases pulls a table, batches, that
 * it does not push.
 */
#include "core/sync/sync_module.h"

namespace twl {

const SyncModuleDetails& details(SyncModule module)
{
    // Built once on first use. The entries must stay in enum order because the lookup indexes by
    // the enum's numeric value.
    static const std::array<SyncModuleDetails, 5> all = {{
        {QStringLiteral("Products & Stock"),
         {QStringLiteral("products"), QStringLiteral("product_units"), QStringLiteral("batches")},
         {QStringLiteral("products"), QStringLiteral("product_units"), QStringLiteral("batches")}},
        {QStringLiteral("Customers"),
         {QStringLiteral("customers"), QStringLiteral("customer_payments")},
         {QStringLiteral("customers"), QStringLiteral("customer_payments")}},
        {QStringLiteral("Suppliers"),
         {QStringLiteral("suppliers"), QStringLiteral("supplier_payments")},
         {QStringLiteral("suppliers"), QStringLiteral("supplier_payments")}},
        {QStringLiteral("Sales"),
         {QStringLiteral("sales"), QStringLiteral("sale_items")},
         {QStringLiteral("sales"), QStringLiteral("sale_items")}},
        {QStringLiteral("Purchases"),
         {QStringLiteral("purchases"), QStringLiteral("purchase_items")},
         {QStringLiteral("purchases"), QStringLiteral("purchase_items"), QStringLiteral("batches")}},
    }};
    // Requires one of the five enum values, used as the index: sales (3) gives the Sales entry.
    return all[std::size_t(module)];
}

std::optional<SyncModule> moduleOfTable(const QString& table)
{
    // Scans in index order over `tables` only. For example, batches, which is in Products' tables
    // and only in Purchases' pull tables, maps to products.
    for (SyncModule module : kSyncModules) {
        if (details(module).tables.contains(table))
            return module;
    }
    return std::nullopt;
}

} // namespace twl
