#include "screens/sales/sales_logic.h"

#include "core/database/db_notifier.h"
#include "core/database/local_db.h"
#include "core/database/search_index.h"
#include "core/database/sql_db.h"
#include "core/services/balances.h"
#include "core/state/business_rows.h"
#include "core/services/role_rules.h"
#include "core/utils/formatters.h"
#include "core/utils/numbers.h"
#include "screens/shared/list_windows_logic.h"
#include "screens/shared/money_logic.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <memory>

namespace twl::sales {

using shared::dayRange;
using shared::rowsAfter;
using shared::SqlCondition;

namespace {

// The columns of a listed sale over the sales `s` that `where` keeps, the
// newest `limit` of them: picked first through the business's date index,
// each one's customer name and line sums then looked up through the
// customers key and the sale_items index, for those rows only.
QString windowSql(const QString& where, int limit)
{
    return QStringLiteral(
               "SELECT id, sale_date, total_amount, amount_paid, customer_id, user_id, customer_name, revenue, cogs, "
               "  revenue - cogs AS gross_profit FROM ("
               "  SELECT s.id, s.sale_date, s.total_amount, s.amount_paid, s.customer_id, s.user_id, "
               "    COALESCE((SELECT c.name FROM customers c WHERE c.id = s.customer_id), 'Walk-in') AS customer_name, "
               "    COALESCE((SELECT SUM(si.qty_sold * si.selling_price_per_unit) FROM sale_items si "
               "      WHERE si.sale_id = s.id AND si.is_deleted = 0), 0) AS revenue, "
               "    COALESCE((SELECT SUM(si.qty_sold_base_unit * si.cost_price_at_sale) FROM sale_items si "
               "      WHERE si.sale_id = s.id AND si.is_deleted = 0), 0) AS cogs "
               "  FROM sales s WHERE %1 "
               "  ORDER BY s.sale_date DESC, s.id DESC LIMIT %2) "
               "ORDER BY sale_date DESC, id DESC")
        .arg(where)
        .arg(limit);
}

// Whether `needle` (lowered) can occur in a stored ISO date text.
bool mayBeInDate(const QString& needle)
{
    static const QString dateCharacters = QStringLiteral("0123456789-:.tz+ ");
    return std::all_of(needle.cbegin(), needle.cend(), [](QChar c) { return dateCharacters.contains(c); });
}

// The ids of the customers whose name holds `needle`, as a JSON array: the
// candidates of the search index (when it narrows them) tested again.
QString customersNamed(SqlDb& db, const QString& needle, qsizetype* found)
{
    const std::optional<SearchIndex::Candidates> candidates =
        SearchIndex::candidates(db, QStringLiteral("customers"), needle);
    const Rows rows =
        db.query(QStringLiteral("SELECT c.id FROM customers c WHERE %1text_contains(c.name, ?)")
                     .arg(candidates ? QStringLiteral("c.id IN (%1) AND ").arg(candidates->sql) : QString()),
                 (candidates ? candidates->args : QVariantList()) + QVariantList{needle});
    QJsonArray ids;
    for (const Row& row : rows)
        ids.append(row.text(QStringLiteral("id")));
    *found = rows.size();
    return QString::fromUtf8(QJsonDocument(ids).toJson(QJsonDocument::Compact));
}

// Which of the business's live sales pass the filter: the dates as bounds
// on the stored text (the date index serves them), the search as the
// customers whose names hold it, the sales without a customer row when
// "Walk-in" holds it, and the sale date text. A search that matches only a
// few customers and cannot be in a date reaches their sales through the
// customers index rather than walking every sale in date order.
SqlCondition filterCondition(SqlDb& db, const QString& businessId, const SalesFilter& filter)
{
    SqlCondition where{QStringLiteral("s.business_id = ? AND s.is_deleted = 0"), {businessId}};
    where.add(dayRange(QStringLiteral("s.sale_date"), filter.from, filter.to));
    if (filter.search.isEmpty())
        return where;

    const QString needle = filter.search.toLower();
    qsizetype matched = 0;
    const QString customers = customersNamed(db, needle, &matched);
    const bool walkIn = QStringLiteral("walk-in").contains(needle);
    const bool inDate = mayBeInDate(needle);
    if (!walkIn && !inDate) {
        const qint64 all = db.scalar(QStringLiteral("SELECT COUNT(*) FROM customers")).toLongLong();
        if (matched * 50 <= all) {
            // The unary plus keeps the planner off the business's and the
            // date's indexes, which would walk every sale of the business
            // to test each against the few customers' rowids.
            SqlCondition narrow{QStringLiteral("+s.business_id = ? AND +s.is_deleted = 0"), {businessId}};
            narrow.add(dayRange(QStringLiteral("+s.sale_date"), filter.from, filter.to));
            narrow.add({QStringLiteral("s.rowid IN (SELECT x.rowid FROM sales x "
                                       "WHERE x.customer_id IN (SELECT value FROM json_each(?)))"),
                        {customers}});
            return narrow;
        }
    }
    QString any = QStringLiteral("s.customer_id IN (SELECT value FROM json_each(?)) OR text_contains(s.sale_date, ?)");
    if (walkIn)
        any += QStringLiteral(" OR NOT EXISTS (SELECT 1 FROM customers c WHERE c.id = s.customer_id)");
    where.add({QLatin1Char('(') + any + QLatin1Char(')'), {customers, needle}});
    return where;
}

} // namespace

const QString& salesListSql()
{
    static const QString sql = windowSql(QStringLiteral("s.business_id = ? AND s.is_deleted = 0"), kSalesListLimit);
    return sql;
}

Rows loadSales(const QString& businessId)
{
    if (businessId.isEmpty())
        return {};
    return LocalDb::instance().db().query(salesListSql(), {businessId});
}

Rows readSalesWindow(SqlDb& db, const QString& businessId, const SalesFilter& filter, const std::optional<Row>& after,
                     int limit)
{
    if (businessId.isEmpty())
        return {};
    SqlCondition where = filterCondition(db, businessId, filter);
    if (after)
        where.add(
            rowsAfter(QStringLiteral("s.sale_date"), QStringLiteral("s.id"), *after, QStringLiteral("sale_date")));
    return db.query(windowSql(where.sql, limit), where.args);
}

SalesSummary readSalesSummary(SqlDb& db, const QString& businessId, const SalesFilter& filter)
{
    if (businessId.isEmpty())
        return {};
    const SqlCondition where = filterCondition(db, businessId, filter);
    const Row sums = db.queryOne(
        QStringLiteral("SELECT (SELECT COUNT(*) FROM sales s WHERE %1) AS sale_count, "
                       "  TOTAL(si.qty_sold * si.selling_price_per_unit) AS revenue, "
                       "  TOTAL(si.qty_sold_base_unit * si.cost_price_at_sale) AS cogs "
                       "FROM sales s JOIN sale_items si ON si.sale_id = s.id AND si.is_deleted = 0 WHERE %1")
            .arg(where.sql),
        where.args + where.args);
    SalesSummary summary;
    summary.count = int(sums.integer(QStringLiteral("sale_count")));
    summary.revenue = sums.real(QStringLiteral("revenue"));
    summary.grossProfit = summary.revenue - sums.real(QStringLiteral("cogs"));
    return summary;
}

AsyncProvider<Rows>& salesListProvider()
{
    return sharedHolder<AsyncProvider<Rows>>("salesList", [] {
        auto provider = std::make_unique<AsyncProvider<Rows>>([]() -> QCoro::Task<Rows> {
            const QString businessId = currentSessionBusinessId();
            if (businessId.isEmpty()) {
                const Rows none;
                co_return none;
            }
            auto read = LocalDb::instance().readInBackground(
                [businessId](SqlDb& db) { return readSalesWindow(db, businessId, {}, std::nullopt); });
            co_return co_await std::move(read);
        });
        provider->watch(&dbChangeProvider());
        provider->watch(&sessionProvider());
        return provider;
    });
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

    // The entry ("Sale voided", the customer's name or "Walk-in", "Reason: "
    // and the reason) commits with the void.
    return SaleRepository::instance().voidSale(sale.text("id"), trimmed);
}

} // namespace twl::sales
