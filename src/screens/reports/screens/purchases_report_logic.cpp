/*
 * Reads and sums the purchases report, one row per live purchase line. lineSql describes the lines
 * once. query, family and the windowed export all read through it, and totals walks the same
 * filtered lines to produce the summary and top five in a single pass. When every line is in
 * memory, summarize, owedShare and topFive work on the rows instead. cells, subtitle and columns
 * shape both exports alike.
 */
#include "screens/reports/screens/purchases_report_logic.h"

#include "core/database/sql_db.h"
#include "core/services/balances.h"
#include "core/utils/formatters.h"
#include "core/utils/numbers.h"

#include <QSet>

#include <algorithm>
#include <vector>

namespace twl::reports::purchases {

namespace {

// Lines whose product, batch or supplier text holds the needle, matched in
// those tables and reached through them. A business's purchase lines are
// few enough to walk in order whatever the search.
LineSearch searchWhere(SqlDb&, const QString& needle)
{
    // Each of the three placeholders takes the same needle.
    return {{QStringLiteral("(pi.product_id IN (SELECT sp.id FROM products sp WHERE text_contains(sp.name, ?)) "
                            " OR pi.batch_id IN (SELECT sb.id FROM batches sb WHERE text_contains(sb.batch_number, ?)) "
                            " OR pr.supplier_id IN (SELECT ss.id FROM suppliers ss WHERE text_contains(ss.name, ?)))"),
             {needle, needle, needle}}};
}

} // namespace

const LineReportSql& lineSql()
{
    // Built on first use and then shared. The fields are filled by position, so their order must
    // follow LineReportSql's declaration. The base condition's one placeholder is the business id.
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
    // One instance for the whole program; its query reads only the first window of lines.
    static ReportFamily members([](SqlDb& db, const ReportKey& key) { return firstWindow(db, lineSql(), key); }, false);
    return members;
}

Rows totals(SqlDb& db, const ReportKey& key, const QString& search)
{
    // One pass over the lines a key and a search keep, summed here: the
    // count and total, each purchase's paid and owed once, and per product
    // its bought value, its lines' shares of what their purchases owe and
    // its newest purchase date.
    const LineReportSql& sql = lineSql();
    const DateRange::Condition where = linesWhere(db, sql, key, search);
    // Read once for the business, so each purchase's payments on account are looked up rather than
    // queried per line.
    const LineSettle settle = LineSettle::forBusiness(db, sql, key.businessId);
    const QHash<QString, OpenItems::Applied>& applied = settle.items().applied();
    Statement lines = db.prepare(
        QStringLiteral("SELECT product_name, bought_value, purchase_id, supplier_id, total_amount, amount_paid, "
                       "purchase_date FROM (")
        + sql.select + where.sql + QLatin1Char(')'));
    lines.bind(where.args);

    struct Product {
        QString name;
        double sum = 0;
        double owedShares = 0;
        QString newest; // null: no dated line
        qint64 lines = 0;
    };
    // Products are kept in first-seen order, and productOf maps a name to its index, so repeated
    // names add to one entry.
    std::vector<Product> products;
    QHash<QString, qsizetype> productOf;
    QSet<QString> purchasesSeen;
    qint64 count = 0;
    double total = 0, paid = 0, owed = 0;
    while (lines.step()) {
        ++count;
        const QString name = lines.text(0);
        const double bought = lines.real(1);
        const QString purchase = lines.text(2);
        const double purchaseTotal = lines.real(4);
        total += bought;
        auto found = productOf.constFind(name);
        if (found == productOf.cend()) {
            found = productOf.insert(name, qsizetype(products.size()));
            products.emplace_back().name = name;
        }
        // Indexed after any emplace, so the reference never points into storage that was moved
        // away.
        Product& product = products[std::size_t(*found)];
        ++product.lines;
        product.sum += bought;
        // The line's share of what its purchase owes: of its stored balance,
        // less the share of what the supplier's payments on account settle.
        if (purchaseTotal > 0) {
            // Example: a purchase of 200 with 50 paid and a line of 80 gives 80 / 200 × 150 = 60.
            // If payments on account settled 100 of that purchase, 80 / 200 × 100 = 40 comes off,
            // leaving 20. Purchases whose total is not above 0 add no share and avoid a division
            // by zero.
            double share = bought / purchaseTotal * (purchaseTotal - lines.real(5));
            if (const auto settled = applied.constFind(purchase); settled != applied.cend())
                share -= bought / purchaseTotal * settled->amount;
            product.owedShares += share;
        }
        if (!lines.value(6).isNull()) {
            const QString date = lines.text(6);
            // Compares the date texts as strings and keeps the greatest.
            if (product.newest.isNull() || date > product.newest)
                product.newest = date;
        }
        // Each purchase once, however many of its lines are kept.
        if (!purchasesSeen.contains(purchase)) {
            purchasesSeen.insert(purchase);
            // What the balance rule counts as paid on the purchase, including payments on account.
            // Owed is the rest of the purchase total.
            const double settledPaid = settle.items().paid(purchase, lines.text(3), purchaseTotal, lines.value(5));
            paid += settledPaid;
            owed += purchaseTotal - settledPaid;
        }
    }
    // Highest bought value first; equal ones as the names first come in the
    // list: the newest line's date first, undated last, then the name.
    std::vector<const Product*> ranked;
    ranked.reserve(products.size());
    for (const Product& product : products)
        ranked.push_back(&product);
    std::sort(ranked.begin(), ranked.end(), [](const Product* a, const Product* b) {
        if (a->sum != b->sum)
            return a->sum > b->sum;
        if (a->newest.isNull() != b->newest.isNull())
            return b->newest.isNull();
        if (a->newest != b->newest)
            return a->newest > b->newest;
        return a->name < b->name;
    });
    // The first row holds the summary, and up to five product rows follow; "other" carries the
    // owed shares, and "bought_value" repeats the sum.
    Rows out{Row{{QStringLiteral("line_count"), count},
                 {QStringLiteral("bought_value"), total},
                 {QStringLiteral("paid"), paid},
                 {QStringLiteral("owed"), owed}}};
    for (std::size_t i = 0; i < ranked.size() && i < 5; ++i)
        out.append(Row{{QStringLiteral("name"), ranked[i]->name},
                       {QStringLiteral("line_count"), ranked[i]->lines},
                       {QStringLiteral("sum"), ranked[i]->sum},
                       {QStringLiteral("other"), ranked[i]->owedShares},
                       {QStringLiteral("newest"), ranked[i]->newest.isNull() ? QVariant() : QVariant(ranked[i]->newest)},
                       {QStringLiteral("bought_value"), ranked[i]->sum}});
    return out;
}

Totals totalsOf(const Rows& totals)
{
    // No rows give all-zero totals.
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
    // Paid and owed come once per purchase_id, however many of its lines are listed.
    const DocumentSums once = sumOncePerDocument(lines, QStringLiteral("purchase_id"));
    totals.paid = once.paid;
    totals.owed = once.owed;
    return totals;
}

double owedShare(const Row& line)
{
    const double total = line.real(QStringLiteral("total_amount"));
    // Written as a negation so that a zero, negative or NaN total returns 0.
    if (!(total > 0))
        return 0;
    // Uses only the stored balance_due; payments on account are not subtracted here.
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
    // No sub-line and no detail, only the name, the summed value and the owed line.
    return {name, {}, formatMoney(sum), std::nullopt, owed};
}

} // namespace

QList<TopFiveItem> topFive(const Rows& lines)
{
    RankedSums ranked;
    // Sums per product name in memory, with each line's bought value and owed share.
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
    // Order must match columns(): twelve cells, quantities to two decimals.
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
    // One line reads "1 line"; zero or more than one use "lines".
    return QStringLiteral("Purchases · %1 · %2 %3")
        .arg(range.label())
        .arg(lineCount)
        .arg(lineCount == 1 ? QStringLiteral("line") : QStringLiteral("lines"));
}

const QList<ReportColumn>& columns()
{
    // Entries follow the cells' order.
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
    // The subtitle counts the rows being exported.
    return exportTable(kTitle, subtitle(range, lines.size()), columns(), lines, &cells);
}

ReportExport exportOfLines(const ReportKey& key, const QString& search)
{
    // Reads every kept line in windows; the subtitle is built from the count once it is known.
    return exportLines(kTitle, columns(), lineSql(), key, search, &cellsByRow<&cells>,
                       [range = key.range](qsizetype count) { return subtitle(range, count); });
}

} // namespace twl::reports::purchases
