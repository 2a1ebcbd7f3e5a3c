#include "providers/customers_provider.h"

#include "core/database/local_db.h"
#include "core/services/balances.h"
#include "core/state/business_rows.h"

namespace twl {

Rows loadCustomersWithBalances(const QString& businessId)
{
    return loadCustomersWithBalances(LocalDb::instance().db(), businessId);
}

Rows loadCustomersWithBalances(SqlDb& db, const QString& businessId)
{
    if (businessId.isEmpty())
        return {};
    // Each customer's sums come straight from the customer indexes of sales
    // and payments; the difference is split into what is owed and what is
    // held as credit here, once per row, in the two columns the query keeps
    // for them (so every row still shares the statement's column names).
    static const QString sql = QStringLiteral(
        "SELECT c.*, "
        "COALESCE((SELECT SUM(s.total_amount) FROM sales s WHERE s.customer_id = c.id AND s.is_deleted = 0), 0) "
        "- COALESCE((SELECT SUM(p.amount) FROM customer_payments p "
        "    WHERE p.customer_id = c.id AND p.is_deleted = 0), 0) AS computed_balance, "
        "0.0 AS computed_credit "
        "FROM customers c WHERE c.business_id = ?1 AND c.is_deleted = 0 "
        "ORDER BY c.name ASC");
    Rows rows = db.query(sql, {businessId});
    for (Row& row : rows) {
        const CustomerBalanceInfo split = splitBalance(row.real("computed_balance"));
        row.set(QStringLiteral("computed_balance"), split.balance);
        row.set(QStringLiteral("computed_credit"), split.credit);
    }
    return rows;
}

AsyncProvider<Rows>& customersProvider()
{
    Rows (*onReader)(SqlDb&, const QString&) = &loadCustomersWithBalances;
    return businessRows("customers", onReader);
}

} // namespace twl
