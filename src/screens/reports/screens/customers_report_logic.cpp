/*
 * Supplies the customers report's fixed setup: the names and texts a PartyReportKind holds for
 * customers, with eight display columns, and the single ReportFamily built from the party query
 * over that kind.
 */
#include "screens/reports/screens/customers_report_logic.h"

namespace twl::reports::customers {

const PartyReportKind& kind()
{
    // A function-local static, built once on the first call; every caller gets the same object,
    // and its braced values fill PartyReportKind's members by position, so their order must match
    // that type's declaration.
    static const PartyReportKind names{
        QStringLiteral("customers"),
        QStringLiteral("customer_id"),
        QStringLiteral("sales"),
        QStringLiteral("sale_date"),
        QStringLiteral("customer_payments"),
        // What a customer was charged: its live sales, summed in the report's
        // own pass over them.
        QString(),
        QStringLiteral("customer_since"),
        QStringLiteral("total_sales"),
        QStringLiteral("sale_count"),
        QStringLiteral("last_sale"),
        QStringLiteral("Customers Report"),
        QStringLiteral("No customer data"),
        QStringLiteral("Top 5 Customers"),
        QStringLiteral("Customers · "),
        QStringLiteral(" sales"),
        QStringLiteral("Owes: "),
        QStringLiteral("total_paid"),
        {{"Customer", 2.0, false, false, false},
         {"Phone", 1.2, false, false, false},
         {"Since", 1.2, false, false, false},
         {"Total Sales", 1.2, false, true, false},
         {"# Sales", 0.6, false, true, false},
         {"Total Paid", 1.2, false, true, false},
         {"Balance Owed", 1.2, false, true, true},
         {"Last Sale", 1.2, false, false, false}},
    };
    return names;
}

ReportFamily& family()
{
    // Built once on the first call from the query over kind and shared by every later caller;
    // being static, it lasts until the program exits.
    static ReportFamily members(partyQuery(&kind), true);
    return members;
}

} // namespace twl::reports::customers
