#include "providers/account_dashboard_provider.h"

#include "core/database/local_db.h"
#include "core/services/balances.h"
#include "core/state/business_rows.h"

#include <cmath>
#include <memory>

namespace twl {

namespace {

Rows businessesOf(const QString& table, const QString& accountId)
{
    // `table` is one of two fixed names; the account id is bound.
    return LocalDb::instance().db().query(QStringLiteral("SELECT id, name, address, logo_url FROM %1 "
                                                         "WHERE account_id = ? AND is_deleted = 0 ORDER BY name ASC")
                                              .arg(table),
                                          {accountId});
}

double finiteOrZero(double v)
{
    return std::isfinite(v) ? v : 0.0;
}

double figure(const QString& sql, const QString& businessId)
{
    return finiteOrZero(LocalDb::instance().db().scalar(sql, {businessId}).toDouble());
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
    if (!session)
        return {};
    Rows rows = businessesOf(QStringLiteral("offline_businesses"), session->accountId);
    if (rows.empty())
        rows = businessesOf(QStringLiteral("businesses"), session->accountId);

    QList<BizStats> list;
    for (const Row& row : rows) {
        BizStats biz;
        biz.id = row.text(QStringLiteral("id"));
        biz.name = row.text(QStringLiteral("name"));
        biz.address = optionalText(row, QStringLiteral("address"));
        biz.logoUrl = optionalText(row, QStringLiteral("logo_url"));
        biz.today = finiteOrZero(salesToday(biz.id));
        biz.month = finiteOrZero(salesThisMonth(biz.id));
        biz.stockValue = figure(QStringLiteral("SELECT COALESCE(SUM(current_qty_base_unit*cost_per_base_unit),0) "
                                               "AS v FROM batches WHERE business_id=? AND is_deleted=0"),
                                biz.id);
        // The same figure as the business home's "Customers Owe".
        const double owed = computeReceivables(biz.id);
        biz.owed = std::isfinite(owed) && owed > 0 ? owed : 0.0;
        biz.lowStock = static_cast<int>(figure(QStringLiteral("SELECT COUNT(*) AS v FROM batches "
                                                              "WHERE business_id=? AND is_deleted=0 "
                                                              "AND current_qty_base_unit>0 "
                                                              "AND current_qty_base_unit<10"),
                                               biz.id));
        list.append(biz);
    }
    return list;
}

AsyncProvider<QList<BizStats>>& accountDashboardProvider()
{
    return sharedHolder<AsyncProvider<QList<BizStats>>>("accountDashboard", [] {
        auto provider =
            AsyncProvider<QList<BizStats>>::fromSync([] { return loadAccountBusinesses(sessionProvider().value()); });
        provider->watch(&sessionProvider());
        return provider;
    });
}

} // namespace twl
