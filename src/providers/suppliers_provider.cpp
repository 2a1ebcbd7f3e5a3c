/*
 * Loads a business's live suppliers, each with the amount owed to it computed by one SQL
 * statement, and exposes them as an async provider through businessRows. supplierBalance reads
 * that owed amount back from any supplier row and falls back to the stored column when the row
 * came from elsewhere.
 */
#include "providers/suppliers_provider.h"

#include "core/database/local_db.h"
#include "core/services/balances.h"
#include "core/state/business_rows.h"

namespace twl {

Rows loadSuppliersWithBalances(const QString& businessId)
{
    return loadSuppliersWithBalances(LocalDb::instance().db(), businessId);
}

Rows loadSuppliersWithBalances(SqlDb& db, const QString& businessId)
{
    // In the query's CASE, with a tolerance of 0.001, goods of 120.0 against payments of 119.9995
    // leave 0.0005, which is not above it, so computed_balance is 0.0. Goods of 50 with no
    // payments give 50, because the missing group is coalesced to 0. An overpaid supplier also
    // shows 0.0, since no credit column is kept.
    if (businessId.isEmpty())
        return {};
    // Goods and payments are grouped over this business's suppliers only; a
    // supplier's purchases and payments count whatever business they carry,
    // as in the balance rule.
    static const QString sql =
        QStringLiteral("SELECT s.*, CASE WHEN COALESCE(g.goods, 0) - COALESCE(p.paid, 0) > ?2 "
                       "  THEN COALESCE(g.goods, 0) - COALESCE(p.paid, 0) ELSE 0.0 END AS computed_balance "
                       "FROM suppliers s "
                       "LEFT JOIN (SELECT pu.supplier_id, SUM(pi.line_total) AS goods "
                       "  FROM purchase_items pi JOIN purchases pu ON pi.purchase_id = pu.id "
                       "  WHERE pu.is_deleted = 0 AND pi.is_deleted = 0 "
                       "    AND pu.supplier_id IN (SELECT id FROM suppliers WHERE business_id = ?1) "
                       "  GROUP BY pu.supplier_id) g ON g.supplier_id = s.id "
                       "LEFT JOIN (SELECT supplier_id, SUM(amount) AS paid FROM supplier_payments "
                       "  WHERE is_deleted = 0 AND supplier_id IN (SELECT id FROM suppliers WHERE business_id = ?1) "
                       "  GROUP BY supplier_id) p ON p.supplier_id = s.id "
                       "WHERE s.business_id = ?1 AND s.is_deleted = 0 "
                       "ORDER BY s.name ASC");
    // What is owed is split off by the query (?2: splitBalance()'s tolerance).
    return db.query(sql, {businessId, kSettledTolerance});
}

double supplierBalance(const Row& supplier)
{
    // Rows from loadSuppliersWithBalances carry computed_balance; any other supplier row falls
    // back to the stored balance_owed column.
    if (supplier.contains(QStringLiteral("computed_balance")))
        return supplier.real(QStringLiteral("computed_balance"));
    return supplier.real(QStringLiteral("balance_owed"));
}

AsyncProvider<Rows>& suppliersProvider()
{
    // The function-pointer type selects the connection-taking overload of
    // loadSuppliersWithBalances.
    Rows (*onReader)(SqlDb&, const QString&) = &loadSuppliersWithBalances;
    return businessRows("suppliers", onReader);
}

} // namespace twl
