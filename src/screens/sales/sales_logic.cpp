#include "screens/sales/sales_logic.h"

#include "core/database/db_notifier.h"
#include "core/database/local_db.h"
#include "core/services/audit_service.h"
#include "core/services/balances.h"
#include "core/state/business_rows.h"
#include "core/services/role_rules.h"
#include "core/utils/formatters.h"
#include "core/utils/numbers.h"
#include "screens/shared/shared_logic.h"

#include <memory>

namespace twl::sales {

namespace {

QString businessIdOf(const std::optional<UserSession>& session)
{
    return session ? session->businessId.value_or(QString()) : QString();
}

} // namespace

const QString& salesListSql()
{
    // The latest sales are picked first through the business's date index;
    // each row's customer name and line sums are then looked up through the
    // customers key and the sale_items index, for those rows only.
    static const QString sql =
        QStringLiteral(
            "SELECT id, sale_date, total_amount, amount_paid, customer_id, user_id, customer_name, revenue, cogs, "
            "  revenue - cogs AS gross_profit FROM ("
            "  SELECT s.id, s.sale_date, s.total_amount, s.amount_paid, s.customer_id, s.user_id, "
            "    COALESCE((SELECT c.name FROM customers c WHERE c.id = s.customer_id), 'Walk-in') AS customer_name, "
            "    COALESCE((SELECT SUM(si.qty_sold * si.selling_price_per_unit) FROM sale_items si "
            "      WHERE si.sale_id = s.id AND si.is_deleted = 0), 0) AS revenue, "
            "    COALESCE((SELECT SUM(si.qty_sold_base_unit * si.cost_price_at_sale) FROM sale_items si "
            "      WHERE si.sale_id = s.id AND si.is_deleted = 0), 0) AS cogs "
            "  FROM sales s WHERE s.business_id = ? AND s.is_deleted = 0 "
            "  ORDER BY s.sale_date DESC LIMIT %1) "
            "ORDER BY sale_date DESC")
            .arg(kSalesListLimit);
    return sql;
}

Rows loadSales(const QString& businessId)
{
    if (businessId.isEmpty())
        return {};
    return LocalDb::instance().db().query(salesListSql(), {businessId});
}

AsyncProvider<Rows>& salesListProvider()
{
    return businessRows("salesList", &loadSales);
}

bool passesFilter(const Row& sale, const SalesFilter& filter)
{
    if (!filter.search.isEmpty()) {
        if (!sale.text("customer_name").contains(filter.search, Qt::CaseInsensitive)
            && !sale.text("sale_date").contains(filter.search, Qt::CaseInsensitive))
            return false;
    }
    if (!filter.hasDates())
        return true;
    const std::optional<QDateTime> when = parseDate(sale.text("sale_date"));
    if (!when)
        return false;
    const QDate day = when->date();
    if (filter.from && day < *filter.from)
        return false;
    if (filter.to && day > *filter.to)
        return false;
    return true;
}

Rows filterSales(const Rows& sales, const SalesFilter& filter)
{
    Rows kept;
    for (const Row& sale : sales) {
        if (passesFilter(sale, filter))
            kept.append(sale);
    }
    return kept;
}

QString SalesSummary::countLabel() const
{
    return QStringLiteral("%1 Sales").arg(count);
}

QString SalesSummary::marginText() const
{
    if (!(revenue > 0))
        return QStringLiteral("—");
    return shared::percentText(grossProfit / revenue * 100);
}

SalesSummary summarize(const Rows& sales)
{
    SalesSummary summary;
    for (const Row& sale : sales) {
        ++summary.count;
        summary.revenue += sale.real("revenue");
        summary.grossProfit += sale.real("gross_profit");
    }
    return summary;
}

double unpaidOf(const Row& sale)
{
    return sale.real("total_amount") - sale.real("amount_paid");
}

bool isOwed(const Row& sale)
{
    return isOwedAmount(unpaidOf(sale));
}

QString paymentStatusText(const Row& sale)
{
    return isOwed(sale) ? QStringLiteral("Owed: ") + formatMoney(unpaidOf(sale)) : QStringLiteral("Paid");
}

QString emptySalesText(const SalesFilter& filter)
{
    return filter.isActive() ? QStringLiteral("No sales match your filter") : QStringLiteral("No sales yet");
}

Rows loadSaleItems(const QString& saleId)
{
    static const QString sql = QStringLiteral(
        "SELECT si.qty_sold, si.qty_sold_base_unit, si.selling_price_per_unit, si.cost_price_at_sale, "
        "  si.qty_sold * si.selling_price_per_unit AS line_revenue, "
        "  si.qty_sold * si.selling_price_per_unit - si.qty_sold_base_unit * si.cost_price_at_sale AS line_profit, "
        "  pu.unit_name, p.name AS product_name, b.batch_number "
        "FROM sale_items si "
        "JOIN product_units pu ON si.product_unit_id = pu.id "
        "JOIN batches b ON si.batch_id = b.id "
        "JOIN products p ON b.product_id = p.id "
        "WHERE si.sale_id = ? AND si.is_deleted = 0 ORDER BY si.rowid");
    return LocalDb::instance().db().query(sql, {saleId});
}

QString saleItemQuantityText(const Row& item)
{
    return shortestPlain(item.real("qty_sold")) + QLatin1Char(' ') + item.text("unit_name") + QStringLiteral("  @  ")
        + formatMoney(item.real("selling_price_per_unit"));
}

bool canManageSales(const std::optional<UserSession>& session)
{
    return session && role_rules::mayWrite(session->role, QStringLiteral("sales"), role_rules::Write::change)
        && role_rules::mayWrite(session->role, QStringLiteral("sales"), role_rules::Write::remove);
}

Result<QString> voidSaleWithAudit(const Row& sale, const QString& reason, const std::optional<UserSession>& session)
{
    const QString trimmed = reason.trimmed();
    if (trimmed.isEmpty())
        return Error::invalid(QStringLiteral("A reason is required to void a sale."));
    if (!canManageSales(session))
        return Error::forbidden(QStringLiteral("Only Account and Admin users can void sales."));

    const QString saleId = sale.text("id");
    Result<QString> result = SaleRepository::instance().voidSale(saleId);
    if (!result)
        return result;
    const QString customer = sale.isNull("customer_name") || sale.text("customer_name").isEmpty()
        ? QStringLiteral("Walk-in")
        : sale.text("customer_name");
    AuditService::instance().log(AuditAction::saleVoided, businessIdOf(session), saleId, customer,
                                 QStringLiteral("sale"), session->id, session->username,
                                 QStringLiteral("Reason: ") + trimmed);
    return result;
}

} // namespace twl::sales
