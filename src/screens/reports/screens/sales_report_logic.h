#pragma once

// The sales report without widgets: one row per live line of the business's
// live sales in a range, the search, the summary, the top five and the
// export cells.

#include "screens/reports/report_logic.h"
#include "screens/reports/report_windows.h"

namespace twl::reports {

namespace salesreport {

inline const QString kTitle = QStringLiteral("Sales Report");
inline const QString kHint = QStringLiteral("Search product, batch, customer…");
inline const QString kEmptyText = QStringLiteral("No sales data");
inline const QString kTopFiveTitle = QStringLiteral("Top 5 by Revenue");
// A sale without a customer row lists this name.
inline const QString kWalkIn = QStringLiteral("Walk-in");
// Search fields, tested in this order.
inline const QStringList kSearchFields = {QStringLiteral("product_name"), QStringLiteral("batch_number"),
                                          QStringLiteral("customer_name")};

// The lines of the business's live sales in the range, newest sale first
// (undated last), then by product name, then by line id. Columns: product_name,
// batch_number, unit_name, qty, unit_price, unit_cost, sold_value,
// bought_value, profit, total_amount, amount_paid (may be NULL), balance_due
// (total − paid, a missing paid amount counting 0), customer_name ("Walk-in"
// without a customer row), sale_date, sale_id, line_id.
Rows query(SqlDb& db, const ReportKey& key);
// The same lines read a window at a time, searched in SQL (product, batch
// and customer as kSearchFields).
const LineReportSql& lineSql();

// The members of this report (follow the change counter): each reads the
// first window and one line more, so a key with more lines than a window is
// shown windowed.
ReportFamily& family();

// The summary bar over the listed lines. Paid and Owed count each listed
// sale once, however many of its lines are listed.
struct Summary {
    double revenue = 0;
    double cost = 0;
    double profit = 0;
    double paid = 0;
    double owed = 0;
};
Summary summarize(const Rows& lines);

// The count, the summary and the top five of the lines a key and a search
// keep: all time from the kept sale sums, any other key or a search in one
// pass over the lines (sales_report_figures_logic.h). The first row has
// line_count, sold_value,
// bought_value, profit, paid and owed (what summarize gives over those lines
// as revenue, cost, profit, paid and owed), the others
// the top five's name, sum and other (what topFive ranks).
Rows totals(SqlDb& db, const ReportKey& key, const QString& search);
Summary summaryOf(const Rows& totals);
QList<TopFiveItem> topFiveOf(const Rows& totals);

// Products (by name) with the highest summed sold value, at most five:
// figure the summed sold value, detail "Profit: " and the summed profit.
QList<TopFiveItem> topFive(const Rows& lines);

// The card's texts.
double marginOf(const Row& line);    // profit ÷ sold value × 100, 0 unless sold value > 0
QString marginText(const Row& line); // "20.0%"

// The thirteen export cells of a line, in column order.
QStringList cells(const Row& line);
// "Sales · All time · 12 lines".
QString subtitle(const DateRange& range, qsizetype lineCount);
const QList<ReportColumn>& columns();
// The export of the listed lines.
ReportExport exportOf(const Rows& lines, const DateRange& range);
// The export of every line a key and a search keep, read in windows when it
// runs.
ReportExport exportOfLines(const ReportKey& key, const QString& search);

} // namespace salesreport

} // namespace twl::reports
