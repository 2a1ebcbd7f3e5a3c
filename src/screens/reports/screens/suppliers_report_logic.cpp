/*
 * Supplies the supplier-specific names, SQL, texts and column layout for the shared party report,
 * and a report family built from them. Each is a function-local static, so it is built on first
 * call and the same object is returned on every later call.
 */
#include "screens/reports/screens/suppliers_report_logic.h"

namespace twl::reports::suppliers {

const PartyReportKind& kind()
{
    // The SQL's %1 sits inside IN and takes a list of supplier ids. It sums line_total over items
    // that are not deleted, of purchases that are not deleted, and returns one party_id/owed_for
    // row per supplier that has any such line.
    static const PartyReportKind names{
        QStringLiteral("suppliers"),
        QStringLiteral("supplier_id"),
        QStringLiteral("purchases"),
        QStringLiteral("purchase_date"),
        QStringLiteral("supplier_payments"),
        QStringLiteral("SELECT pu.supplier_id AS party_id, SUM(pi.line_total) AS owed_for "
                       "FROM purchase_items pi JOIN purchases pu ON pi.purchase_id = pu.id "
                       "WHERE pu.is_deleted = 0 AND pi.is_deleted = 0 AND pu.supplier_id IN (%1) "
                       "GROUP BY pu.supplier_id"),
        QStringLiteral("supplier_since"),
        QStringLiteral("total_purchases"),
        QStringLiteral("purchase_count"),
        QStringLiteral("last_purchase"),
        QStringLiteral("Suppliers Report"),
        QStringLiteral("No supplier data"),
        QStringLiteral("Top 5 Suppliers"),
        QStringLiteral("Suppliers · "),
        QStringLiteral(" purchases"),
        QStringLiteral("Owe: "),
        QStringLiteral("total_payments"),
        {{"Supplier", 2.0, false, false, false},
         {"Phone", 1.2, false, false, false},
         {"Since", 1.2, false, false, false},
         {"Total Purchased", 1.2, false, true, false},
         {"# Orders", 0.6, false, true, false},
         {"Total Payments", 1.2, false, true, false},
         {"Balance Owed", 1.2, false, true, true},
         {"Last Purchase", 1.2, false, false, false}},
        PartyLedger::suppliers,
    };
    return names;
}

ReportFamily& family()
{
    // Built from partyQuery over kind on first use; later calls share this one instance.
    static ReportFamily members(partyQuery(&kind), true);
    return members;
}

} // namespace twl::reports::suppliers
