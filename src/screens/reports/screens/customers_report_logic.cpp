#include "screens/reports/screens/customers_report_logic.h"

namespace twl::reports::customers {

const PartyReportKind& kind()
{
    static const PartyReportKind names{
        QStringLiteral("customers"),
        QStringLiteral("customer_id"),
        QStringLiteral("sales"),
        QStringLiteral("sale_date"),
        QStringLiteral("customer_payments"),
        QStringLiteral("SELECT customer_id AS party_id, SUM(total_amount) AS owed_for FROM sales "
                       "WHERE is_deleted = 0 AND customer_id IN (%1) GROUP BY customer_id"),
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
    };
    return names;
}

ReportFamily& family()
{
    static ReportFamily members(partyQuery(&kind), true);
    return members;
}

} // namespace twl::reports::customers
