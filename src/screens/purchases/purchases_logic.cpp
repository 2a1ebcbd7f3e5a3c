/*
 * Reads and filters purchases for the list screen, and builds the texts that the list tiles and
 * the detail sheet show. readPurchasesWindow puts the whole filter into SQL and pages on from a
 * given row; passesFilter applies the same test to rows already in memory. The amount helpers all
 * work from total_amount and amount_paid, so the tile status, the Owe text and the Balance Owed
 * row agree on what counts as owed.
 */
#include "screens/purchases/purchases_logic.h"

#include "core/database/db_notifier.h"
#include "core/database/local_db.h"
#include "core/database/sql_db.h"
#include "core/services/balances.h"
#include "core/state/business_rows.h"
#include "core/utils/formatters.h"
#include "core/utils/numbers.h"
#include "providers/auth_provider.h"
#include "screens/shared/list_windows_logic.h"

#include <memory>

namespace twl::purchases {

Rows loadPurchases(const QString& businessId)
{
    // The first window: no filter, no row to start after, and the default limit.
    return readPurchasesWindow(LocalDb::instance().db(), businessId, {}, std::nullopt);
}

Rows readPurchasesWindow(SqlDb& db, const QString& businessId, const PurchaseFilter& filter,
                         const std::optional<Row>& after, int limit)
{
    // Returns before any query, so having no business gives an empty list and no read.
    if (businessId.isEmpty())
        return {};
    shared::SqlCondition where{QStringLiteral("p.business_id = ? AND p.is_deleted = 0"), {businessId}};
    where.add(shared::dayRange(QStringLiteral("p.purchase_date"), filter.from, filter.to));
    // The lowered needle is bound to both placeholders, once for the supplier subquery and once
    // for the reference.
    if (!filter.search.isEmpty()) {
        // Suppliers are few; each purchase's own reference is tested.
        const QString needle = filter.search.toLower();
        where.add({QStringLiteral("(p.supplier_id IN (SELECT ss.id FROM suppliers ss WHERE text_contains(ss.name, ?)) "
                                  "OR text_contains(COALESCE(p.reference_no, ''), ?))"),
                   {needle, needle}});
    }
    // Paging goes on from the given row using purchase_date and id, the same two keys as the ORDER
    // BY below, so no offset is needed.
    if (after) {
        where.add(shared::rowsAfter(QStringLiteral("p.purchase_date"), QStringLiteral("p.id"), *after,
                                    QStringLiteral("purchase_date")));
    }
    // The id breaks ties between purchases on the same date, so every row has one fixed place in
    // the order that the paging condition relies on.
    return db.query(QStringLiteral("SELECT p.*, s.name AS supplier_name FROM purchases p "
                                   "INNER JOIN suppliers s ON p.supplier_id = s.id "
                                   "WHERE %1 ORDER BY p.purchase_date DESC, p.id DESC LIMIT %2")
                        .arg(where.sql)
                        .arg(limit),
                    where.args);
}

AsyncProvider<Rows>& purchasesProvider()
{
    return businessRows("purchases", &loadPurchases);
}

bool passesFilter(const Row& purchase, const PurchaseFilter& filter)
{
    // Mirrors the SQL search: the text may appear in either the supplier name or the reference,
    // compared in lower case.
    if (!filter.search.isEmpty()) {
        const QString needle = filter.search.toLower();
        if (!purchase.text(QStringLiteral("supplier_name")).toLower().contains(needle)
            && !purchase.text(QStringLiteral("reference_no")).toLower().contains(needle))
            return false;
    }
    if (!filter.hasDates())
        return true;
    const std::optional<QDateTime> date = parseDate(purchase.text(QStringLiteral("purchase_date")));
    // When a date bound is set, a purchase whose date does not parse cannot be placed, so it is
    // dropped.
    if (!date)
        return false;
    const QDate day = date->date();
    // Both bounds are inclusive whole days. Example: with from = 5 Mar, a purchase at 5 Mar 23:00
    // has the day 5 Mar, which is not before the bound, so it stays.
    if (filter.from && day < *filter.from)
        return false;
    if (filter.to && day > *filter.to)
        return false;
    return true;
}

Rows filterPurchases(const Rows& purchases, const PurchaseFilter& filter)
{
    Rows kept;
    // The kept rows stay in their input order.
    for (const Row& purchase : purchases) {
        if (passesFilter(purchase, filter))
            kept.append(purchase);
    }
    return kept;
}

QString emptyText(const PurchaseFilter& filter)
{
    return filter.isActive() ? QStringLiteral("No purchases match your filter") : QStringLiteral("No purchases yet");
}

QString referenceLine(const Row& purchase)
{
    const QString reference = purchase.text(QStringLiteral("reference_no"));
    // Example: with an empty reference the text reads "Ref: N/A  ·  " followed by the formatted
    // date.
    return QStringLiteral("Ref: ") + (reference.isEmpty() ? QStringLiteral("N/A") : reference) + QStringLiteral("  ·  ")
        + formatDate(parseDate(purchase.text(QStringLiteral("purchase_date"))));
}

bool aboveOneCent(double amount)
{
    return isOwedAmount(amount);
}

double unpaidOf(const Row& purchase)
{
    // Example: total 170 and paid 100 give 70, which paymentStatusText shows as "Owe: " followed
    // by the formatted 70.
    return purchase.real(QStringLiteral("total_amount")) - purchase.real(QStringLiteral("amount_paid"));
}

bool isOwed(const Row& purchase)
{
    return aboveOneCent(unpaidOf(purchase));
}

QString paymentStatusText(const Row& purchase)
{
    return isOwed(purchase) ? QStringLiteral("Owe: ") + formatMoney(unpaidOf(purchase)) : QStringLiteral("Paid");
}

Rows loadPurchaseItems(const QString& purchaseId)
{
    // Built once on the first call and reused by later calls.
    static const QString sql =
        QStringLiteral("SELECT pi.*, pu.unit_name, p.name AS product_name, b.batch_number FROM purchase_items pi "
                       "INNER JOIN product_units pu ON pi.product_unit_id = pu.id "
                       "INNER JOIN products p ON pi.product_id = p.id "
                       "INNER JOIN batches b ON pi.batch_id = b.id "
                       "WHERE pi.purchase_id = ? AND pi.is_deleted = 0 ORDER BY pi.rowid");
    return LocalDb::instance().db().query(sql, {purchaseId});
}

QString itemDetailText(const Row& item)
{
    return shortestPlain(item.real(QStringLiteral("qty_purchased"))) + QLatin1Char(' ')
        + item.text(QStringLiteral("unit_name")) + QStringLiteral("  ·  @ ")
        + formatMoney(item.real(QStringLiteral("cost_per_unit"))) + QStringLiteral("  ·  Batch: ")
        + item.text(QStringLiteral("batch_number"));
}

QList<TotalsRow> totalsRows(const Row& purchase)
{
    // The fields are, in order, label, value, emphasised and owed; only Total is emphasised.
    QList<TotalsRow> rows{
        {QStringLiteral("Total"), formatMoney(purchase.real(QStringLiteral("total_amount"))), true, false},
        {QStringLiteral("Paid"), formatMoney(purchase.real(QStringLiteral("amount_paid"))), false, false},
    };
    // Example: total 100 and paid 99.99 leave less than a cent unpaid, so only the Total and Paid
    // rows are returned.
    if (isOwed(purchase))
        rows.append({QStringLiteral("Balance Owed"), formatMoney(unpaidOf(purchase)), false, true});
    return rows;
}

} // namespace twl::purchases
