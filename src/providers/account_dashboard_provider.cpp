/*
 * Builds the account dashboard's per-business figures. loadAccountBusinesses takes the account's
 * business rows from the offline table, falling back to the synced one. It fills each row with
 * sales, stock and receivable figures from the balance helpers and replaces non-finite values with
 * zero. accountDashboardProvider wraps the overload that takes a database in a shared async
 * provider, which reads on a background connection and recomputes when the session holder changes.
 */
#include "providers/account_dashboard_provider.h"

#include "core/database/local_db.h"
#include "core/services/balances.h"
#include "core/state/business_rows.h"

#include <cmath>
#include <memory>

namespace twl {

namespace {

Rows businessesOf(SqlDb& db, const QString& table, const QString& accountId)
{
    // `table` is one of two fixed names; the account id is bound.
    return db.query(QStringLiteral("SELECT id, name, address, logo_url FROM %1 "
                                   "WHERE account_id = ? AND is_deleted = 0 ORDER BY name ASC")
                        .arg(table),
                    {accountId});
}

double finiteOrZero(double v)
{
    return std::isfinite(v) ? v : 0.0;
}

std::optional<QString> optionalText(const Row& row, const QString& column)
{
    if (row.isNull(column))
        return std::nullopt;
    return row.text(column);
}

} // namespace

QList<BizStats> loadAccountBusinesses(const std::optional<UserSession>& session)
{
    return loadAccountBusinesses(LocalDb::instance().db(), session);
}

QList<BizStats> loadAccountBusinesses(SqlDb& db, const std::optional<UserSession>& session)
{
    if (!session)
        return {};
    Rows rows = businessesOf(db, QStringLiteral("offline_businesses"), session->accountId);
    // The fallback is all or nothing: a single live offline row hides every row of businesses.
    if (rows.empty())
        rows = businessesOf(db, QStringLiteral("businesses"), session->accountId);

    QList<BizStats> list;
    for (const Row& row : rows) {
        BizStats biz;
        biz.id = row.text(QStringLiteral("id"));
        biz.name = row.text(QStringLiteral("name"));
        biz.address = optionalText(row, QStringLiteral("address"));
        biz.logoUrl = optionalText(row, QStringLiteral("logo_url"));
        biz.today = finiteOrZero(salesToday(db, biz.id));
        biz.month = finiteOrZero(salesThisMonth(db, biz.id));
        const StockFigures stock = computeStockFigures(db, biz.id);
        biz.stockValue = finiteOrZero(stock.value);
        // The same figure as the business home's "Customers Owe".
        const double owed = computeReceivables(db, biz.id);
        // A negative receivables total is shown as 0, as is a non-finite one.
        biz.owed = std::isfinite(owed) && owed > 0 ? owed : 0.0;
        biz.lowStock = stock.lowStock;
        list.append(biz);
    }
    return list;
}

AsyncProvider<QList<BizStats>>& accountDashboardProvider()
{
    return sharedHolder<AsyncProvider<QList<BizStats>>>("accountDashboard", [] {
        auto provider = std::make_unique<AsyncProvider<QList<BizStats>>>([]() -> QCoro::Task<QList<BizStats>> {
            // The session is read when the task runs, not when the provider is built, so each
            // recomputation sees the latest session.
            const std::optional<UserSession> session = sessionProvider().value();
            if (!session) {
                const QList<BizStats> none;
                co_return none; // nothing to read
            }
            // The lambda captures the optional session by value, so the background read holds its
            // own copy.
            auto read = LocalDb::instance().readInBackground(
                [session](SqlDb& db) { return loadAccountBusinesses(db, session); });
            co_return co_await std::move(read);
        });
        // Watching the session holder is what reruns the read on each change of the session.
        provider->watch(&sessionProvider());
        return provider;
    });
}

} // namespace twl
