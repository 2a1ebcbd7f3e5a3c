#pragma once

// The inventory report without widgets: every live batch of the business as
// it stands (the range plays no part in the rows), best sellers first.

#include "screens/reports/report_logic.h"

namespace twl::reports {

namespace inventory {

inline const QString kTitle = QStringLiteral("Inventory Report");
inline const QString kHint = QStringLiteral("Search product or batch…");
inline const QString kEmptyText = QStringLiteral("No inventory data");
inline const QString kEmptyLowStockText = QStringLiteral("No low-stock items");
inline const QString kTopFiveTitle = QStringLiteral("Top 5 Best Selling");
inline const QStringList kSearchFields = {QStringLiteral("product_name"), QStringLiteral("batch_number")};

// Below this many base units a batch is low (also when empty).
inline constexpr double kLowStockBelow = 10;

// Columns: product_name, base_unit_name, batch_number, in_stock,
// initial_stock, cost_per_base_unit, total_batch_cost, stock_value, sold_qty
// (the base quantity of the batch's live lines in live sales: write-offs
// and corrections are not sales), last_purchased and last_sold (empty text
// when none). Order: sold_qty descending, then in_stock ascending, then the
// cost per base unit ascending, then the order the batches were written.
// What each batch sold comes from the kept sale sums when the file holds
// them, else from the lines (queryFromLines).
Rows query(SqlDb& db, const ReportKey& key);
Rows queryFromLines(SqlDb& db, const ReportKey& key);

ReportFamily& family();

enum class StockState { Out, Low, In };
StockState stockState(const Row& batch); // Out at 0 or less, Low below 10
bool isLowStock(const Row& batch);       // below 10, empty ones too
// The rows the low-stock toggle leaves (all rows when it is off).
Rows lowStockOnly(const Rows& batches, bool lowStock);

struct Summary {
    qsizetype batches = 0;
    double stockValue = 0; // the exact sum rounded once: the same in any order
    qsizetype lowStock = 0;

    bool operator==(const Summary&) const = default;
};
Summary summarize(const Rows& batches);

// What the report shows on opening, read before its whole list: the summary
// of every listed batch and the first `count` rows of query() in its order
// (their first five are the top five). The kept sums per batch give the best
// sellers through their index, so this reads a few hundred batches and one
// narrow pass over the business's stock, not every batch's row.
inline constexpr int kOpeningRows = 40;
struct Opening {
    Summary summary;
    Rows first;
};
Opening opening(SqlDb& db, const ReportKey& key, int count = kOpeningRows);
// "12 batches  ·  Stock Value: Le 1,200.00".
QString summaryText(const Summary& summary);

// The batches with the most sold, at most five.
QList<TopFiveItem> topFive(const Rows& batches);

// Percentage of the initial stock sold; none when the initial stock is not
// above 0 (no progress bar).
std::optional<double> percentSold(const Row& batch);
// What left the batch other than by sale: initial stock less stock less
// sold (written off or counted down; below 0 when a count found more), 0
// within the quantity tolerance. Initial = in stock + sold + adjusted.
double adjustedQty(const Row& batch);
// "written off 24.0" / "counted up 2.0"; empty when nothing was adjusted.
QString adjustedText(const Row& batch);
// "90% sold  ·  18.0 of 20.0 piece", then "  ·  written off 2.0" when the
// batch was adjusted.
QString soldLine(const Row& batch);

QStringList cells(const Row& batch);
// "Inventory · 12 batches".
QString subtitle(qsizetype batchCount);
const QList<ReportColumn>& columns();
// The export of the listed batches (the low-stock toggle plays no part).
ReportExport exportOf(const Rows& batches);

} // namespace inventory

} // namespace twl::reports
