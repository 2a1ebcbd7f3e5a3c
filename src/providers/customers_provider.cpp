#include "providers/customers_provider.h"

#include "core/database/local_db.h"
#include "core/services/balances.h"
#include "core/state/business_rows.h"

namespace twl {

Rows loadCustomersWithBalances(const QString& businessId)
{
    if (businessId.isEmpty())
        return {};
    // Each customer's sums come straight from the customer indexes of sales
    // and payments, worked out once per customer (the materialized table) and
    // split by the query itself into what is owed and what is held as credit,
    // as splitBalance() splits it (?2 is its tolerance), so the rows come out
    // finished.
    static const QString sql = QStringLiteral(
        "WITH b AS MATERIALIZED (SELECT c.id AS id, "
        "  COALESCE((SELECT SUM(s.total_amount) FROM sales s WHERE s.customer_id = c.id AND s.is_deleted = 0), 0) "
        "  - COALESCE((SELECT SUM(p.amount) FROM customer_payments p "
        "      WHERE p.customer_id = c.id AND p.is_deleted = 0), 0) AS d "
        "  FROM customers c WHERE c.business_id = ?1 AND c.is_deleted = 0) "
        "SELECT c.*, CASE WHEN b.d > ?2 THEN b.d ELSE 0.0 END AS computed_balance, "
        "CASE WHEN b.d < -?2 THEN -b.d ELSE 0.0 END AS computed_credit "
        "FROM b JOIN customers c ON c.id = b.id "
        "ORDER BY c.name ASC");
    return LocalDb::instance().db().query(sql, {businessId, kSettledTolerance});
}

AsyncProvider<Rows>& customersProvider()
{
    return businessRows("customers", &loadCustomersWithBalances);
}

} // namespace twl
