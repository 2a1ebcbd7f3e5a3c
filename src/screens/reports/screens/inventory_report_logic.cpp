#include "screens/reports/screens/inventory_report_logic.h"

#include "core/database/sql_db.h"
#include "core/utils/formatters.h"
#include "core/utils/numbers.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace twl::reports::inventory {

Rows query(SqlDb& db, const ReportKey& key)
{
    static const QString sql = QStringLiteral(
        "SELECT p.name AS product_name, p.base_unit_name, b.batch_number, "
        "  b.current_qty_base_unit AS in_stock, b.initial_qty_base_unit AS initial_stock, "
        "  b.cost_per_base_unit, b.total_batch_cost, "
        "  b.current_qty_base_unit * b.cost_per_base_unit AS stock_value, "
        "  COALESCE(sold.qty, 0) AS sold_qty, "
        "  COALESCE(lp.last_purchased, '') AS last_purchased, COALESCE(sold.last_sold, '') AS last_sold "
        "FROM batches b "
        "JOIN products p ON b.product_id = p.id "
        "LEFT JOIN (SELECT purchase_id, MAX(created_at) AS last_purchased FROM purchase_items "
        "  WHERE purchase_id IN (SELECT purchase_id FROM batches WHERE business_id = ?1) "
        "  GROUP BY purchase_id) lp ON lp.purchase_id = b.purchase_id "
        "LEFT JOIN (SELECT si.batch_id, SUM(si.qty_sold_base_unit) AS qty, MAX(s.sale_date) AS last_sold "
        "  FROM sale_items si JOIN sales s ON si.sale_id = s.id "
        "  WHERE s.business_id = ?1 AND s.is_deleted = 0 AND si.is_deleted = 0 "
        "  GROUP BY si.batch_id) sold ON sold.batch_id = b.id "
        "WHERE b.business_id = ?1 AND b.is_deleted = 0 "
        "ORDER BY sold_qty DESC, in_stock ASC");
    return db.query(sql, {key.businessId});
}

ReportFamily& family()
{
    static ReportFamily members(&query, false);
    return members;
}

StockState stockState(const Row& batch)
{
    const double stock = batch.real(QStringLiteral("in_stock"));
    if (stock <= 0)
        return StockState::Out;
    return stock < kLowStockBelow ? StockState::Low : StockState::In;
}

bool isLowStock(const Row& batch)
{
    return batch.real(QStringLiteral("in_stock")) < kLowStockBelow;
}

Rows lowStockOnly(const Rows& batches, bool lowStock)
{
    if (!lowStock)
        return batches;
    Rows low;
    std::copy_if(batches.begin(), batches.end(), std::back_inserter(low), isLowStock);
    return low;
}

Summary summarize(const Rows& batches)
{
    Summary summary;
    summary.batches = batches.size();
    for (const Row& batch : batches) {
        summary.stockValue += batch.real(QStringLiteral("stock_value"));
        if (isLowStock(batch))
            ++summary.lowStock;
    }
    return summary;
}

QString summaryText(const Summary& summary)
{
    return QStringLiteral("%1 batches  ·  Stock Value: %2").arg(summary.batches).arg(formatMoney(summary.stockValue));
}

QList<TopFiveItem> topFive(const Rows& batches)
{
    // The five most sold, ties in list order: each batch's figure read once
    // and only the first five put in order (a search over tens of thousands
    // of batches asks for this at every keystroke).
    std::vector<std::pair<double, qsizetype>> sold;
    sold.reserve(std::size_t(batches.size()));
    for (qsizetype i = 0; i < batches.size(); ++i)
        sold.emplace_back(batches[i].real(QStringLiteral("sold_qty")), i);
    const auto first = sold.begin() + std::min<std::ptrdiff_t>(5, std::ptrdiff_t(sold.size()));
    std::partial_sort(sold.begin(), first, sold.end(), [](const auto& a, const auto& b) {
        return a.first > b.first || (a.first == b.first && a.second < b.second);
    });
    QList<TopFiveItem> items;
    for (auto it = sold.begin(); it != first; ++it) {
        const Row& batch = batches[it->second];
        items.append({batch.text(QStringLiteral("product_name")),
                      QStringLiteral("Batch: ") + batch.text(QStringLiteral("batch_number")),
                      toFixed(batch.real(QStringLiteral("sold_qty")), 1) + QLatin1Char(' ')
                          + batch.text(QStringLiteral("base_unit_name")) + QStringLiteral(" sold"),
                      QStringLiteral("In stock: ") + toFixed(batch.real(QStringLiteral("in_stock")), 1), std::nullopt});
    }
    return items;
}

std::optional<double> percentSold(const Row& batch)
{
    const double initial = batch.real(QStringLiteral("initial_stock"));
    if (!(initial > 0))
        return std::nullopt;
    return batch.real(QStringLiteral("sold_qty")) / initial * 100;
}

double adjustedQty(const Row& batch)
{
    const double adjusted = batch.real(QStringLiteral("initial_stock")) - batch.real(QStringLiteral("in_stock"))
        - batch.real(QStringLiteral("sold_qty"));
    return std::abs(adjusted) > kQuantityTolerance ? adjusted : 0.0;
}

QString adjustedText(const Row& batch)
{
    const double adjusted = adjustedQty(batch);
    if (adjusted == 0)
        return {};
    return (adjusted > 0 ? QStringLiteral("written off ") : QStringLiteral("counted up "))
        + toFixed(std::abs(adjusted), 1);
}

QString soldLine(const Row& batch)
{
    QString line =
        QStringLiteral("%1% sold  ·  %2 of %3 %4")
            .arg(toFixed(percentSold(batch).value_or(0), 0), toFixed(batch.real(QStringLiteral("sold_qty")), 1),
                 toFixed(batch.real(QStringLiteral("initial_stock")), 1), batch.text(QStringLiteral("base_unit_name")));
    if (const QString adjusted = adjustedText(batch); !adjusted.isEmpty())
        line += QStringLiteral("  ·  ") + adjusted;
    return line;
}

QStringList cells(const Row& batch)
{
    return {batch.text(QStringLiteral("product_name")),
            batch.text(QStringLiteral("batch_number")),
            toFixed(batch.real(QStringLiteral("in_stock")), 2),
            toFixed(batch.real(QStringLiteral("initial_stock")), 2),
            toFixed(batch.real(QStringLiteral("sold_qty")), 2),
            toFixed(adjustedQty(batch), 2),
            batch.text(QStringLiteral("base_unit_name")),
            formatMoney(batch.real(QStringLiteral("cost_per_base_unit"))),
            formatMoney(batch.real(QStringLiteral("stock_value"))),
            dateTextOr(batch.text(QStringLiteral("last_purchased")), QStringLiteral("—")),
            dateTextOr(batch.text(QStringLiteral("last_sold")), QStringLiteral("Not sold"))};
}

QString subtitle(qsizetype batchCount)
{
    return QStringLiteral("Inventory · %1 batches").arg(batchCount);
}

const QList<ReportColumn>& columns()
{
    static const QList<ReportColumn> table{
        {"Product", 2.0, true, false, false},     {"Batch", 1.2, true, false, false},
        {"In Stock", 1.0, false, true, false},    {"Initial Stock", 1.0, false, true, false},
        {"Sold Qty", 0.9, false, true, false},    {"Adjusted", 0.9, false, true, false},
        {"Unit", 0.8, false, false, false},       {"Cost/Base", 1.0, false, true, false},
        {"Stock Value", 1.2, false, true, false}, {"Last Purchased", 1.2, false, false, false},
        {"Last Sold", 1.2, false, false, false},
    };
    return table;
}

ReportExport exportOf(const Rows& batches)
{
    return exportTable(kTitle, subtitle(batches.size()), columns(), batches, &cells);
}

} // namespace twl::reports::inventory
