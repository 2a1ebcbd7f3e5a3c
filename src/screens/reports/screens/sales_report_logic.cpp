#include "screens/reports/screens/sales_report_logic.h"

#include "core/database/search_index.h"
#include "core/database/sql_db.h"
#include "core/utils/formatters.h"
#include "core/utils/numbers.h"
#include "screens/reports/report_windows.h"
#include "screens/reports/screens/sales_report_figures_logic.h"
#include "screens/shared/money_logic.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <array>
#include <optional>

namespace twl::reports::salesreport {

namespace {

// The ids of `rows` as a JSON array, for "IN (SELECT value FROM json_each(?))".
QString idArray(const Rows& rows)
{
    QJsonArray ids;
    for (const Row& row : rows)
        ids.append(row.text(QStringLiteral("id")));
    return QString::fromUtf8(QJsonDocument(ids).toJson(QJsonDocument::Compact));
}

// Lines whose product, batch or customer text holds the needle: the
// batches and customers are matched once in their own (small) tables, and
// the lines are reached through the ids found. The batches are those whose
// number holds it (one pass over the stock index, which holds the numbers)
// and those of the products whose name holds it (through the same index by
// product), rather than every batch joined to its product. Where the search
// index narrows the owners, only its candidates are tested.
LineSearch searchWhere(SqlDb& db, const QString& needle)
{
    struct Among {
        QString sql; // "<alias>.id IN (…) AND ", or nothing: every row
        QVariantList args;
    };
    const auto among = [&db, &needle](const QString& table, const QString& alias) {
        const std::optional<SearchIndex::Candidates> found = SearchIndex::candidates(db, table, needle);
        return found ? Among{QStringLiteral("%1.id IN (%2) AND ").arg(alias, found->sql), found->args} : Among{};
    };
    const Among batchesAmong = among(QStringLiteral("batches"), QStringLiteral("sb"));
    const Among productsAmong = among(QStringLiteral("products"), QStringLiteral("sp"));
    const Among customersAmong = among(QStringLiteral("customers"), QStringLiteral("sc"));
    const Rows batches =
        db.query(QStringLiteral("SELECT sb.id FROM batches sb WHERE %1text_contains(sb.batch_number, ?) "
                                "UNION SELECT sb.id FROM batches sb WHERE sb.product_id IN "
                                "(SELECT sp.id FROM products sp WHERE %2text_contains(sp.name, ?))")
                     .arg(batchesAmong.sql, productsAmong.sql),
                 batchesAmong.args + QVariantList{needle} + productsAmong.args + QVariantList{needle});
    const Rows customers = db.query(
        QStringLiteral("SELECT sc.id FROM customers sc WHERE %1text_contains(sc.name, ?)").arg(customersAmong.sql),
        customersAmong.args + QVariantList{needle});
    // A sale without a customer row reads "Walk-in": those are many.
    const bool walkIn = kWalkIn.toLower().contains(needle);
    const auto all = [&db](const char* table) {
        return db.scalar(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(table))).toLongLong();
    };
    LineSearch found;
    found.condition.args = {idArray(batches), idArray(customers)};
    if (!walkIn
        && searchReach({{batches.size(), all("batches")}, {customers.size(), all("customers")}})
            == SearchReach::ByOwners) {
        found.condition.sql = QStringLiteral(
            "si.rowid IN (SELECT x.rowid FROM sale_items x WHERE x.batch_id IN (SELECT value FROM json_each(?)) "
            "UNION ALL SELECT x.rowid FROM sales y JOIN sale_items x ON x.sale_id = y.id "
            "WHERE y.customer_id IN (SELECT value FROM json_each(?)))");
        found.reach = SearchReach::ByOwners;
        return found;
    }
    found.condition.sql = QStringLiteral("(si.batch_id IN (SELECT value FROM json_each(?)) "
                                         "OR s.customer_id IN (SELECT value FROM json_each(?))%1)")
                              .arg(walkIn ? QStringLiteral(" OR c.id IS NULL") : QString());
    return found;
}

} // namespace

const LineReportSql& lineSql()
{
    static const LineReportSql sql{
        QStringLiteral(
            "SELECT p.name AS product_name, b.batch_number, pu.unit_name, "
            "  si.qty_sold AS qty, si.selling_price_per_unit AS unit_price, "
            // The cost of the unit sold: the base units the line took per unit
            // at the cost of each.
            "  si.cost_price_at_sale * CASE WHEN si.qty_sold > 0 THEN si.qty_sold_base_unit / si.qty_sold "
            "    ELSE pu.conversion_factor END AS unit_cost, "
            "  si.qty_sold * si.selling_price_per_unit AS sold_value, "
            "  si.qty_sold_base_unit * si.cost_price_at_sale AS bought_value, "
            "  si.qty_sold * si.selling_price_per_unit - si.qty_sold_base_unit * si.cost_price_at_sale AS profit, "
            "  s.total_amount, s.amount_paid, s.total_amount - COALESCE(s.amount_paid, 0) AS balance_due, "
            "  COALESCE(c.name, 'Walk-in') AS customer_name, s.sale_date, s.id AS sale_id, si.id AS line_id, "
            "  s.customer_id "
            "FROM sale_items si "
            "JOIN sales s ON si.sale_id = s.id "
            "JOIN batches b ON si.batch_id = b.id "
            "JOIN products p ON b.product_id = p.id "
            "JOIN product_units pu ON si.product_unit_id = pu.id "
            "LEFT JOIN customers c ON s.customer_id = c.id"),
        QStringLiteral("s.business_id = ? AND s.is_deleted = 0 AND si.is_deleted = 0"),
        QStringLiteral("s.sale_date"),
        QStringLiteral("sale_date"),
        QStringLiteral("p.name"),
        QStringLiteral("product_name"),
        QStringLiteral("si.id"),
        QStringLiteral("line_id"),
        &searchWhere,
        kSearchFields,
        &SearchIndex::narrows,
        QStringLiteral("FROM sale_items si JOIN sales s ON si.sale_id = s.id"),
        PartyLedger::customers,
        QStringLiteral("sale_id"),
        QStringLiteral("customer_id")};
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
    if (search.isEmpty() && key.range.isAllTime()) {
        if (std::optional<Rows> kept = figuresFromSums(db, key.businessId))
            return *std::move(kept);
    }
    return figuresInOnePass(db, key, search);
}

Summary summaryOf(const Rows& totals)
{
    if (totals.isEmpty())
        return {};
    const Row& sums = totals.first();
    return {sums.real("sold_value"), sums.real("bought_value"), sums.real("profit"), sums.real("paid"),
            sums.real("owed")};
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

namespace {

TopFiveItem topItem(const QString& name, double sum, double profit)
{
    return {name, {}, formatMoney(sum), QStringLiteral("Profit: ") + formatMoney(profit), std::nullopt};
}

} // namespace

QList<TopFiveItem> topFive(const Rows& lines)
{
    RankedSums ranked;
    for (const Row& line : lines)
        ranked.add(line.text(QStringLiteral("product_name")), line.real(QStringLiteral("sold_value")),
                   line.real(QStringLiteral("profit")));
    return reports::topFiveOf(ranked, topItem);
}

QList<TopFiveItem> topFiveOf(const Rows& totals)
{
    return reports::topFiveOf(totals, topItem);
}

double marginOf(const Row& line)
{
    return shared::marginPercent(line.real(QStringLiteral("profit")), line.real(QStringLiteral("sold_value")));
}

QString marginText(const Row& line)
{
    return shared::percentText(marginOf(line));
}

namespace {

// The text of the value before when the value is the same: the lines of a
// sale come one after the other and share its date, what was paid and what
// is owed, and an export turns a year of lines into texts.
template <typename Value>
class LastText {
public:
    template <typename Make>
    const QString& of(const Value& value, Make make)
    {
        if (!value_ || !(*value_ == value)) {
            text_ = make(value);
            value_ = value;
        }
        return text_;
    }

private:
    std::optional<Value> value_;
    QString text_;
};

} // namespace

namespace {

// The columns of a line the cells are made of.
enum Field {
    ProductName,
    BatchNumber,
    UnitName,
    Qty,
    UnitPrice,
    UnitCost,
    BoughtValue,
    SoldValue,
    Profit,
    AmountPaid,
    BalanceDue,
    CustomerName,
    SaleDate,
    FieldCount
};
constexpr std::array<QLatin1StringView, FieldCount> kFieldNames{
    QLatin1StringView("product_name"), QLatin1StringView("batch_number"), QLatin1StringView("unit_name"),
    QLatin1StringView("qty"),          QLatin1StringView("unit_price"),   QLatin1StringView("unit_cost"),
    QLatin1StringView("bought_value"), QLatin1StringView("sold_value"),   QLatin1StringView("profit"),
    QLatin1StringView("amount_paid"),  QLatin1StringView("balance_due"),  QLatin1StringView("customer_name"),
    QLatin1StringView("sale_date")};

// A line as a row: each field found by its name.
struct RowLine {
    const Row& row;
    QString text(Field field) const { return row.text(kFieldNames[field]); }
    double real(Field field) const { return row.real(kFieldNames[field]); }
};

// Where a statement's line holds its sale, customer, total and amount paid.
struct DocumentColumns {
    int sale = -1, customer = -1, total = -1, paid = -1;
};

// A line as the current row of a statement: each field at the column found
// once for the statement; what the sale counts as paid and owes from
// `settle`.
struct StatementLine {
    const Statement& statement;
    const std::array<int, FieldCount>& at;
    const DocumentColumns& document;
    const LineSettle& settle;
    QString text(Field field) const { return statement.text(at[field]); }
    double real(Field field) const
    {
        if (settle.active() && (field == AmountPaid || field == BalanceDue)) {
            const double total = statement.real(document.total);
            const double paid = settle.items().paid(statement.text(document.sale), statement.text(document.customer),
                                                    total, statement.value(document.paid));
            return field == AmountPaid ? paid : total - paid;
        }
        return statement.real(at[field]);
    }
};

template <typename Line>
QStringList cellsOf(const Line& line)
{
    thread_local LastText<QString> date;
    thread_local LastText<double> paid;
    thread_local LastText<double> owed;
    const auto money = [](double amount) { return formatMoney(amount); };
    return {line.text(ProductName),
            line.text(BatchNumber),
            line.text(UnitName),
            toFixed(line.real(Qty), 2),
            formatMoney(line.real(UnitPrice)),
            formatMoney(line.real(UnitCost)),
            formatMoney(line.real(BoughtValue)),
            formatMoney(line.real(SoldValue)),
            formatMoney(line.real(Profit)),
            paid.of(line.real(AmountPaid), money),
            owed.of(line.real(BalanceDue), money),
            line.text(CustomerName),
            date.of(line.text(SaleDate), [](const QString& stored) { return dateText(stored); })};
}

// The cells of a statement's lines, its columns found once.
StatementCells statementCells(const Statement& lines, const LineSettle& settle)
{
    std::array<int, FieldCount> at{};
    for (int field = 0; field < FieldCount; ++field)
        at[field] = lines.columnIndex(kFieldNames[field]);
    const DocumentColumns document{lines.columnIndex(QLatin1StringView("sale_id")),
                                   lines.columnIndex(QLatin1StringView("customer_id")),
                                   lines.columnIndex(QLatin1StringView("total_amount")),
                                   lines.columnIndex(QLatin1StringView("amount_paid"))};
    return [at, document, settle](const Statement& line) {
        return cellsOf(StatementLine{line, at, document, settle});
    };
}

} // namespace

QStringList cells(const Row& line)
{
    return cellsOf(RowLine{line});
}

QString subtitle(const DateRange& range, qsizetype lineCount)
{
    return QStringLiteral("Sales · %1 · %2 %3")
        .arg(range.label())
        .arg(lineCount)
        .arg(lineCount == 1 ? QStringLiteral("line") : QStringLiteral("lines"));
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

ReportExport exportOfLines(const ReportKey& key, const QString& search)
{
    return exportLines(kTitle, columns(), lineSql(), key, search, &statementCells,
                       [range = key.range](qsizetype count) { return subtitle(range, count); });
}

} // namespace twl::reports::salesreport
