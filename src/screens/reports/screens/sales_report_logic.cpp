#include "screens/reports/screens/sales_report_logic.h"

#include "core/database/sql_db.h"
#include "core/utils/formatters.h"
#include "core/utils/numbers.h"
#include "screens/sales/sales_logic.h"

namespace twl::reports::sales {

Rows query(SqlDb& db, const ReportKey& key)
{
    const DateRange::Condition range = key.range.sqlWhere(QStringLiteral("s.sale_date"));
    const QString sql =
        QStringLiteral(
            "SELECT p.name AS product_name, b.batch_number, pu.unit_name, "
            "  si.qty_sold AS qty, si.selling_price_per_unit AS unit_price, si.cost_price_at_sale AS unit_cost, "
            "  si.qty_sold * si.selling_price_per_unit AS sold_value, "
            "  si.qty_sold_base_unit * si.cost_price_at_sale AS bought_value, "
            "  si.qty_sold * si.selling_price_per_unit - si.qty_sold_base_unit * si.cost_price_at_sale AS profit, "
            "  s.total_amount, s.amount_paid, s.total_amount - COALESCE(s.amount_paid, 0) AS balance_due, "
            "  COALESCE(c.name, 'Walk-in') AS customer_name, s.sale_date, s.id AS sale_id "
            "FROM sale_items si "
            "JOIN sales s ON si.sale_id = s.id "
            "JOIN batches b ON si.batch_id = b.id "
            "JOIN products p ON b.product_id = p.id "
            "JOIN product_units pu ON si.product_unit_id = pu.id "
            "LEFT JOIN customers c ON s.customer_id = c.id "
            "WHERE s.business_id = ? AND s.is_deleted = 0 AND si.is_deleted = 0%1 "
            "ORDER BY s.sale_date DESC, p.name ASC")
            .arg(range.andClause());
    return db.query(sql, QVariantList{key.businessId} + range.args);
}

ReportFamily& family()
{
    static ReportFamily members(&query, false);
    return members;
}

Summary summarize(const Rows& lines)
{
    Summary summary;
    for (const Row& line : lines) {
        summary.revenue += line.real(QStringLiteral("sold_value"));
        summary.cost += line.real(QStringLiteral("bought_value"));
        summary.profit += line.real(QStringLiteral("profit"));
    }
    const DocumentSums once = sumOncePerDocument(lines, QStringLiteral("sale_id"));
    summary.paid = once.paid;
    summary.owed = once.owed;
    return summary;
}

QList<TopFiveItem> topFive(const Rows& lines)
{
    RankedSums ranked;
    for (const Row& line : lines)
        ranked.add(line.text(QStringLiteral("product_name")), line.real(QStringLiteral("sold_value")),
                   line.real(QStringLiteral("profit")));
    QList<TopFiveItem> items;
    for (const RankedSums::Entry& entry : ranked.top(5))
        items.append({entry.name,
                      {},
                      formatMoney(entry.sum),
                      QStringLiteral("Profit: ") + formatMoney(entry.other),
                      std::nullopt});
    return items;
}

QString qtyText(const Row& line)
{
    return quantityWithUnit(line.real(QStringLiteral("qty")), line.text(QStringLiteral("unit_name")));
}

double marginOf(const Row& line)
{
    return twl::sales::marginPercent(line.real(QStringLiteral("profit")), line.real(QStringLiteral("sold_value")));
}

QString marginText(const Row& line)
{
    return twl::sales::percentText(marginOf(line));
}

QStringList cells(const Row& line)
{
    return {line.text(QStringLiteral("product_name")),
            line.text(QStringLiteral("batch_number")),
            line.text(QStringLiteral("unit_name")),
            toFixed(line.real(QStringLiteral("qty")), 2),
            formatMoney(line.real(QStringLiteral("unit_price"))),
            formatMoney(line.real(QStringLiteral("unit_cost"))),
            formatMoney(line.real(QStringLiteral("bought_value"))),
            formatMoney(line.real(QStringLiteral("sold_value"))),
            formatMoney(line.real(QStringLiteral("profit"))),
            formatMoney(line.real(QStringLiteral("amount_paid"))),
            formatMoney(line.real(QStringLiteral("balance_due"))),
            line.text(QStringLiteral("customer_name")),
            dateText(line.text(QStringLiteral("sale_date")))};
}

QString subtitle(const DateRange& range, qsizetype lineCount)
{
    return QStringLiteral("Sales · %1 · %2 lines").arg(range.label()).arg(lineCount);
}

const QList<ReportColumn>& columns()
{
    static const QList<ReportColumn> table{
        {"Product", 2.0, true, false, false},      {"Batch", 1.2, true, false, false},
        {"Unit", 1.0, false, false, false},        {"Qty", 0.7, false, true, false},
        {"Unit Price", 1.0, false, true, false},   {"Unit Cost", 1.0, false, true, false},
        {"Bought Value", 1.1, false, true, false}, {"Sold Value", 1.1, false, true, false},
        {"Profit", 1.0, false, true, false},       {"Amt Paid", 1.0, false, true, false},
        {"Balance Due", 1.0, false, true, true},   {"Customer", 1.5, false, false, false},
        {"Date", 1.1, false, false, false},
    };
    return table;
}

ReportExport exportOf(const Rows& lines, const DateRange& range)
{
    return exportTable(kTitle, subtitle(range, lines.size()), columns(), lines, &cells);
}

} // namespace twl::reports::sales
