#include "screens/reports/screens/inventory_report_logic.h"

#include "core/database/sale_sums.h"
#include "core/database/sql_db.h"
#include "core/utils/formatters.h"
#include "core/utils/numbers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <utility>
#include <vector>

namespace twl::reports::inventory {

namespace {

// What a batch sold: the base quantity of its live lines in live sales and
// the newest of those sales' dates (stored text; empty: none).
struct Sold {
    double qty = 0;
    QString last;
    bool any = false;
};

// A product's name and base unit, as listed beside its batches.
struct ProductNames {
    QVariant name, baseUnit;
};

} // namespace

namespace {

// What each of the listed batches sold (by its index in the list): from the
// kept sums per batch, or the live lines of the business's live sales
// (through the covering indexes of the sales of a business and of the lines
// of a sale) summed per batch.
std::vector<Sold> soldOf(SqlDb& db, const QString& businessId, const QHash<QString, qsizetype>& indexOf,
                         std::size_t count, bool fromLines)
{
    std::vector<Sold> sold(count);
    if (!fromLines) {
        for (const SaleSums::BatchSales& batch : SaleSums::batchSales(db, businessId)) {
            const auto found = indexOf.constFind(batch.batchId);
            if (found == indexOf.cend())
                continue; // a batch of another business, or deleted
            sold[std::size_t(*found)] = {batch.qty, batch.lastSale, true};
        }
        return sold;
    }
    Statement lines = db.prepare(QStringLiteral(
        "SELECT si.batch_id, si.qty_sold_base_unit, s.sale_date "
        "FROM sales s JOIN sale_items si ON si.sale_id = s.id "
        "WHERE s.business_id = ? AND s.is_deleted = 0 AND si.is_deleted = 0"));
    lines.bind({businessId});
    while (lines.step()) {
        const auto found = indexOf.constFind(lines.text(0));
        if (found == indexOf.cend())
            continue; // a batch of another business, or deleted
        Sold& into = sold[std::size_t(*found)];
        into.qty += lines.real(1);
        into.any = true;
        // The greatest date as SQL's MAX orders texts; a sale without
        // a date (or with an empty one) leaves the empty text.
        const QString date = lines.text(2);
        if (into.last < date)
            into.last = date;
    }
    return sold;
}

Rows listed(SqlDb& db, const ReportKey& key, bool fromLines)
{
    // Each table is read once and joined here by id: the business's
    // products, its purchases' newest lines, its batches, and what each
    // batch sold.
    QHash<QString, ProductNames> products;
    {
        Statement rows = db.prepare(QStringLiteral("SELECT id, name, base_unit_name FROM products WHERE business_id = ?"));
        rows.bind({key.businessId});
        while (rows.step())
            products.insert(rows.text(0), {rows.value(1), rows.value(2)});
    }
    struct Batch {
        QVariantList values; // the listed columns up to total_batch_cost, then stock_value
        double inStock = 0;
        QString purchaseId;
    };
    std::vector<Batch> batches;
    QHash<QString, qsizetype> indexOf;
    {
        Statement rows = db.prepare(QStringLiteral(
            "SELECT id, product_id, purchase_id, batch_number, current_qty_base_unit, initial_qty_base_unit, "
            "  cost_per_base_unit, total_batch_cost, current_qty_base_unit * cost_per_base_unit "
            "FROM batches WHERE business_id = ? AND is_deleted = 0"));
        rows.bind({key.businessId});
        while (rows.step()) {
            const QString productId = rows.text(1);
            auto product = products.constFind(productId);
            if (product == products.cend()) {
                // A product of another business (the listing joins by id
                // alone); none at all leaves the batch out.
                const Rows other = db.query(
                    QStringLiteral("SELECT name, base_unit_name FROM products WHERE id = ?"), {productId});
                if (other.isEmpty())
                    continue;
                product = products.insert(productId, {other.first().value("name"), other.first().value("base_unit_name")});
            }
            Batch batch;
            batch.values.reserve(11); // the listed columns
            batch.values << product->name << product->baseUnit;
            for (int column = 3; column <= 8; ++column)
                batch.values << rows.value(column);
            batch.values << QVariant(); // sold_qty
            batch.inStock = rows.real(4);
            batch.purchaseId = rows.text(2);
            indexOf.insert(rows.text(0), qsizetype(batches.size()));
            batches.push_back(std::move(batch));
        }
    }
    const std::vector<Sold> sold = soldOf(db, key.businessId, indexOf, batches.size(), fromLines);
    // The newest line of each listed batch's purchase, through the index of
    // the lines by purchase and date alone.
    QHash<QString, QString> lastPurchased;
    {
        QSet<QString> purchases;
        for (const Batch& batch : batches)
            purchases.insert(batch.purchaseId);
        Statement rows = db.prepare(
            QStringLiteral("SELECT purchase_id, MAX(created_at) FROM purchase_items "
                           "WHERE purchase_id IN (SELECT value FROM json_each(?)) GROUP BY purchase_id"));
        rows.bind({QString::fromUtf8(
            QJsonDocument(QJsonArray::fromStringList(QStringList(purchases.begin(), purchases.end())))
                .toJson(QJsonDocument::Compact))});
        while (rows.step())
            lastPurchased.insert(rows.text(0), rows.text(1));
    }
    for (Batch& batch : batches)
        batch.values << lastPurchased.value(batch.purchaseId);

    static const QStringList columns = {
        QStringLiteral("product_name"),     QStringLiteral("base_unit_name"), QStringLiteral("batch_number"),
        QStringLiteral("in_stock"),         QStringLiteral("initial_stock"),  QStringLiteral("cost_per_base_unit"),
        QStringLiteral("total_batch_cost"), QStringLiteral("stock_value"),    QStringLiteral("sold_qty"),
        QStringLiteral("last_purchased"),   QStringLiteral("last_sold")};
    // Best sellers first, then the least in stock (equal ones as read).
    std::vector<qsizetype> order(batches.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        const double soldA = sold[std::size_t(a)].qty, soldB = sold[std::size_t(b)].qty;
        if (soldA != soldB)
            return soldA > soldB;
        return batches[std::size_t(a)].inStock < batches[std::size_t(b)].inStock;
    });
    Rows rows;
    rows.reserve(qsizetype(order.size()));
    for (const qsizetype i : order) {
        QVariantList& values = batches[std::size_t(i)].values;
        const Sold& of = sold[std::size_t(i)];
        // As the grouped statement gave it: an unsold batch's quantity is
        // the whole number 0.
        values[8] = of.any ? QVariant(of.qty) : QVariant(qlonglong(0));
        values.append(of.last);
        rows.append(Row(columns, std::move(values)));
    }
    return rows;
}

} // namespace

Rows query(SqlDb& db, const ReportKey& key)
{
    return listed(db, key, !SaleSums::present(db));
}

Rows queryFromLines(SqlDb& db, const ReportKey& key)
{
    return listed(db, key, true);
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
