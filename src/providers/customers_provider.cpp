#include "providers/customers_provider.h"

#include "core/database/db_notifier.h"
#include "core/database/local_db.h"
#include "providers/auth_provider.h"

#include <memory>

namespace twl {

namespace {

std::unique_ptr<AsyncProvider<Rows>>& holder()
{
    static std::unique_ptr<AsyncProvider<Rows>> provider;
    return provider;
}

const QString kDifference = QStringLiteral("twl_balance_difference");

} // namespace

Rows loadCustomersWithBalances(const QString& businessId)
{
    if (businessId.isEmpty())
        return {};
    static const QString sql = QStringLiteral(
        "SELECT c.*, COALESCE(s.invoiced, 0) - COALESCE(p.payments, 0) AS twl_balance_difference "
        "FROM customers c "
        "LEFT JOIN (SELECT customer_id, SUM(total_amount) AS invoiced FROM sales "
        "  WHERE is_deleted = 0 AND customer_id IN (SELECT id FROM customers WHERE business_id = ?1) "
        "  GROUP BY customer_id) s ON s.customer_id = c.id "
        "LEFT JOIN (SELECT customer_id, SUM(amount) AS payments FROM customer_payments "
        "  WHERE is_deleted = 0 AND customer_id IN (SELECT id FROM customers WHERE business_id = ?1) "
        "  GROUP BY customer_id) p ON p.customer_id = c.id "
        "WHERE c.business_id = ?1 AND c.is_deleted = 0 "
        "ORDER BY c.name ASC");
    Rows rows = LocalDb::instance().db().query(sql, {businessId});
    for (Row& row : rows) {
        const double d = row.real(kDifference);
        row.remove(kDifference);
        row.set(QStringLiteral("computed_balance"), d > 0.001 ? d : 0.0);
        row.set(QStringLiteral("computed_credit"), d < -0.001 ? -d : 0.0);
    }
    return rows;
}

AsyncProvider<Rows>& customersProvider()
{
    auto& provider = holder();
    if (!provider) {
        provider = AsyncProvider<Rows>::fromSync([] {
            const std::optional<UserSession>& session = sessionProvider().value();
            return loadCustomersWithBalances(session ? session->businessId.value_or(QString()) : QString());
        });
        provider->watch(&dbChangeProvider());
        provider->watch(&sessionProvider());
    }
    return *provider;
}

void resetCustomersProvider()
{
    holder().reset();
}

} // namespace twl
