#include "screens/reports/screens/purchases_report_logic.h"

#include "core/database/sql_db.h"
#include "core/services/balances.h"
#include "core/utils/formatters.h"
#include "core/utils/numbers.h"

namespace twl::reports::purchases {

namespace {

// Lines whose product, batch or supplier text holds the needle, matched in
// those tables and reached through them. A business's purchase lines are
// few enough to walk in order whatever the search.
LineSearch searchWhere(SqlDb&, const QString& needle)
{
    return {{QStringLiteral("(pi.product_id IN (SELECT sp.id FROM products sp WHERE text_contains(sp.name, ?)) "
                            " OR pi.batch_id IN (SELECT sb.id FROM batches sb WHERE text_contains(sb.batch_number, ?)) "
                            " OR pr.supplier_id IN (SELECT ss.id FROM suppliers ss WHERE text_contains(ss.name, ?)))"),
             {needle, needle, needle}}};
}

} // namespace

const LineReportSql& lineSql()
{
    static const LineReportSql sql{
        QStringLiteral(
            "SELECT p.name AS product_name, b.batch_number, pu.unit_name, "
            "  pi.qty_purchased AS qty, pi.cost_per_unit AS unit_cost, pi.line_total AS bought_value, "
            "  pi.qty_in_base_units AS base_qty, b.cost_per_base_unit, "
            "  pr.total_amount, pr.amount_paid, pr.total_amount - COALESCE(pr.amount_paid, 0) AS balance_due, "
            "  s.name AS supplier_name, pr.purchase_date, pr.id AS purchase_id, pi.id AS line_id, pr.supplier_id "
            "FROM purchase_items pi "
            "JOIN purchases pr ON pi.purchase_id = pr.id "
            "JOIN batches b ON pi.batch_id = b.id "
            "JOIN products p ON pi.product_id = p.id "
            "JOIN product_units pu ON pi.product_unit_id = pu.id "
            "JOIN suppliers s ON pr.supplier_id = s.id"),
        QStringLiteral("pr.business_id = ? AND pr.is_deleted = 0 AND pi.is_deleted = 0"),
        QStringLiteral("pr.purchase_date"),
        QStringLiteral("purchase_date"),
        QStringLiteral("p.name"),
        QStringLiteral("product_name"),
        QStringLiteral("pi.id"),
        QStringLiteral("line_id"),
        &searchWhere,
        kSearchFields,
        nullptr,
        {},
        PartyLedger::suppliers,
        QStringLiteral("purchase_id"),
        QStringLiteral("supplier_id")};
    return sql;
}

Rows query(SqlDb& db, const ReportKey& key)
{
    return allLines(db, lineSql(), key);
}

ReportFamily& family()
{
    static ReportFamily members([](SqlDb& db, const ReportKey& key) { return firstWindow(db, lineSql(), key); }, false);
    return members;
}

Rows totals(SqlDb& db, const ReportKey& key, const QString& search)
{
    static const LineTotals sums{
        {QStringLiteral("bought_value")},
        QStringLiteral("purchase_id"),
        QStringLiteral("TOTAL(bought_value)"),
        QStringLiteral("TOTAL(CASE WHEN total_amount > 0 THEN bought_value / total_amount * balance_due ELSE 0 END)"),
        QStringLiteral("bought_value")};
    return lineTotals(db, lineSql(), key, search, sums);
}

Totals totalsOf(const Rows& totals)
{
    if (totals.isEmpty())
        return {};
    const Row& sums = totals.first();
    return {sums.real("bought_value"), sums.real("paid"), sums.real("owed")};
}

Totals summarize(const Rows& lines)
{
    Totals totals;
    for (const Row& line : lines)
        totals.total += line.real(QStringLiteral("bought_value"));
    const DocumentSums once = sumOncePerDocument(lines, QStringLiteral("purchase_id"));
    totals.paid = once.paid;
    totals.owed = once.owed;
    return totals;
}

double owedShare(const Row& line)
{
    const double total = line.real(QStringLiteral("total_amount"));
    if (!(total > 0))
        return 0;
    return line.real(QStringLiteral("bought_value")) / total * line.real(QStringLiteral("balance_due"));
}

namespace {

TopFiveItem topItem(const QString& name, double sum, double owedShares)
{
    std::optional<QString> owed;
    // Shares of a balance carry binary rounding; a sum that rounds to
    // nothing is nothing owed.
    if (owedShares > kSettledTolerance)
        owed = QStringLiteral("Owe: ") + formatMoney(owedShares);
    return {name, {}, formatMoney(sum), std::nullopt, owed};
}

} // namespace

QList<TopFiveItem> topFive(const Rows& lines)
{
    RankedSums ranked;
    for (const Row& line : lines)
        ranked.add(line.text(QStringLiteral("product_name")), line.real(QStringLiteral("bought_value")),
                   owedShare(line));
    return reports::topFiveOf(ranked, topItem);
}

QList<TopFiveItem> topFiveOf(const Rows& totals)
{
    return reports::topFiveOf(totals, topItem);
}

QStringList cells(const Row& line)
{
    return {line.text(QStringLiteral("product_name")),
            line.text(QStringLiteral("batch_number")),
            line.text(QStringLiteral("unit_name")),
            toFixed(line.real(QStringLiteral("qty")), 2),
            formatMoney(line.real(QStringLiteral("unit_cost"))),
            formatMoney(line.real(QStringLiteral("bought_value"))),
            toFixed(line.real(QStringLiteral("base_qty")), 2),
            formatMoney(line.real(QStringLiteral("cost_per_base_unit"))),
            formatMoney(line.real(QStringLiteral("amount_paid"))),
            formatMoney(line.real(QStringLiteral("balance_due"))),
            line.text(QStringLiteral("supplier_name")),
            dateText(line.text(QStringLiteral("purchase_date")))};
}

QString subtitle(const DateRange& range, qsizetype lineCount)
{
    return QStringLiteral("Purchases · %1 · %2 %3")
        .arg(range.label())
        .arg(lineCount)
        .arg(lineCount == 1 ? QStringLiteral("line") : QStringLiteral("lines"));
}

const QList<ReportColumn>& columns()
{
    static const QList<ReportColumn> table{
        {"Product", 2.0, true, false, false},    {"Batch", 1.2, true, false, false},
        {"Unit", 1.0, false, false, false},      {"Qty", 0.7, false, true, false},
        {"Unit Cost", 1.0, false, true, false},  {"Bought Value", 1.1, false, true, false},
        {"Base Units", 0.9, false, true, false}, {"Cost/Base", 1.0, false, true, false},
        {"Amt Paid", 1.0, false, true, false},   {"Balance Due", 1.0, false, true, true},
        {"Supplier", 1.5, false, false, false},  {"Date", 1.1, false, false, false},
    };
    return table;
}

ReportExport exportOf(const Rows& lines, const DateRange& range)
{
    return exportTable(kTitle, subtitle(range, lines.size()), columns(), lines, &cells);
}

ReportExport exportOfLines(const ReportKey& key, const QString& search)
{
    return exportLines(kTitle, columns(), lineSql(), key, search, &cellsByRow<&cells>,
                       [range = key.range](qsizetype count) { return subtitle(range, count); });
}

} // namespace twl::reports::purchases
