#pragma once

// The purchases report without widgets: one row per live line of the
// business's live purchases in a range, the search, the totals, the top five
// and the export cells.

#include "screens/reports/report_logic.h"
#include "screens/reports/report_windows.h"

namespace twl::reports {

namespace purchases {

inline const QString kTitle = QStringLiteral("Purchases Report");
inline const QString kHint = QStringLiteral("Search product, batch, supplier…");
inline const QString kEmptyText = QStringLiteral("No purchase data");
inline const QString kTopFiveTitle = QStringLiteral("Top 5 by Value");
inline const QStringList kSearchFields = {QStringLiteral("product_name"), QStringLiteral("batch_number"),
                                          QStringLiteral("supplier_name")};

// The lines of the business's live purchases in the range, newest purchase
// first (undated last), then by product name, then by line id. Columns: product_name,
// batch_number, unit_name, qty, unit_cost, bought_value (the line total),
// base_qty, cost_per_base_unit, total_amount, amount_paid (may be NULL),
// balance_due (total − paid, a missing paid amount counting 0),
// supplier_name, purchase_date, purchase_id, line_id.
Rows query(SqlDb& db, const ReportKey& key);
// The same lines read a window at a time, searched in SQL.
const LineReportSql& lineSql();

// The members (see salesreport::family: windowed past one window).
ReportFamily& family();

// The totals bar over the listed lines. Paid and Owed count each listed
// purchase once.
struct Totals {
    double total = 0;
    double paid = 0;
    double owed = 0;
};
Totals summarize(const Rows& lines);

// The count, the totals and the top five of the lines a key and a search
// keep, by aggregate queries: the first row has line_count, bought_value
// (the total), paid and owed, the others the top five's name, sum and other
// (the owed shares).
Rows totals(SqlDb& db, const ReportKey& key, const QString& search);
Totals totalsOf(const Rows& totals);
QList<TopFiveItem> topFiveOf(const Rows& totals);

// A line's share of its purchase's balance: line total ÷ purchase total ×
// balance due (0 when the purchase total is not above 0).
double owedShare(const Row& line);

// Products (by name) with the highest summed bought value, at most five;
// owed line "Owe: " and the summed shares of the balances when above 0.
QList<TopFiveItem> topFive(const Rows& lines);

// The twelve export cells of a line, in column order.
QStringList cells(const Row& line);
// "Purchases · All time · 12 lines".
QString subtitle(const DateRange& range, qsizetype lineCount);
const QList<ReportColumn>& columns();
ReportExport exportOf(const Rows& lines, const DateRange& range);
// The export of every line a key and a search keep, read in windows.
ReportExport exportOfLines(const ReportKey& key, const QString& search);

} // namespace purchases

} // namespace twl::reports
