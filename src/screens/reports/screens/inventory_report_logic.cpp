#include "screens/reports/screens/inventory_report_logic.h"

#include "core/database/sale_sums.h"
#include "core/database/sql_db.h"
#include "core/utils/formatters.h"
#include "core/utils/numbers.h"

#include <QHash>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>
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

// The names of products by id: the business's own read at once, any other
// asked for one by one and kept (a batch may name a product of another
// business: the listing joins by id alone).
class ProductLookup {
public:
    explicit ProductLookup(SqlDb& db) : db_(db) {}

    void readBusiness(const QString& businessId)
    {
        Statement rows =
            db_.prepare(QStringLiteral("SELECT id, name, base_unit_name FROM products WHERE business_id = ?"));
        rows.bind({businessId});
        while (rows.step())
            known_.insert(rows.text(0), ProductNames{rows.value(1), rows.value(2)});
    }
    // Null when there is no such product (its batches are left out).
    const ProductNames* find(const QString& id)
    {
        auto found = known_.constFind(id);
        if (found == known_.cend()) {
            Statement row = db_.prepare(QStringLiteral("SELECT name, base_unit_name FROM products WHERE id = ?"));
            row.bind({id});
            found =
                known_.insert(id, row.step() ? std::optional(ProductNames{row.value(0), row.value(1)}) : std::nullopt);
        }
        return found->has_value() ? &**found : nullptr;
    }

private:
    SqlDb& db_;
    QHash<QString, std::optional<ProductNames>> known_;
};

// The newest line of a purchase (its stored created_at; empty: none), read
// through the index of the lines by purchase and date: the business's
// purchases at once, any other asked for one by one and kept.
class PurchaseDates {
public:
    explicit PurchaseDates(SqlDb& db) : db_(db) {}

    void readBusiness(const QString& businessId)
    {
        Statement rows = db_.prepare(
            QStringLiteral("SELECT p.id, (SELECT MAX(created_at) FROM purchase_items WHERE purchase_id = p.id) "
                           "FROM purchases p WHERE p.business_id = ?"));
        rows.bind({businessId});
        while (rows.step())
            known_.insert(rows.text(0), rows.text(1));
    }
    QString of(const QString& purchaseId)
    {
        auto found = known_.constFind(purchaseId);
        if (found == known_.cend()) {
            Statement row =
                db_.prepare(QStringLiteral("SELECT MAX(created_at) FROM purchase_items WHERE purchase_id = ?"));
            row.bind({purchaseId});
            found = known_.insert(purchaseId, row.step() ? row.text(0) : QString());
        }
        return *found;
    }

private:
    SqlDb& db_;
    QHash<QString, QString> known_;
};

// A batch's statement reads its id, product and purchase, then these.
const QString kBatchColumns =
    QStringLiteral("id, product_id, purchase_id, rowid, batch_number, current_qty_base_unit, initial_qty_base_unit, "
                   "cost_per_base_unit, total_batch_cost, current_qty_base_unit * cost_per_base_unit");

// Where a batch stands in the list: best sellers first, then the least in
// stock, the cheapest and the first written.
struct Place {
    double sold = 0;
    double stock = 0;
    double cost = 0;
    qint64 rowid = 0;
};

bool comesBefore(const Place& a, const Place& b)
{
    if (a.sold != b.sold)
        return a.sold > b.sold;
    if (a.stock != b.stock)
        return a.stock < b.stock;
    if (a.cost != b.cost)
        return a.cost < b.cost;
    return a.rowid < b.rowid;
}

// One listed batch while its list is made.
struct Batch {
    QVariantList values; // the listed columns up to stock_value
    Place place;
    QString purchaseId;
    Sold sold;
};

// The batch on the current row of a statement of kBatchColumns.
Batch batchOf(const Statement& rows, const ProductNames& product)
{
    Batch batch;
    batch.values.reserve(11); // the listed columns
    batch.values << product.name << product.baseUnit;
    for (int column = 4; column <= 9; ++column)
        batch.values << rows.value(column);
    batch.place = {0, rows.real(5), rows.real(7), rows.value(3).toLongLong()};
    batch.purchaseId = rows.text(2);
    return batch;
}

Row rowOf(Batch& batch, const QString& lastPurchased)
{
    static const QStringList columns = {
        QStringLiteral("product_name"),     QStringLiteral("base_unit_name"), QStringLiteral("batch_number"),
        QStringLiteral("in_stock"),         QStringLiteral("initial_stock"),  QStringLiteral("cost_per_base_unit"),
        QStringLiteral("total_batch_cost"), QStringLiteral("stock_value"),    QStringLiteral("sold_qty"),
        QStringLiteral("last_purchased"),   QStringLiteral("last_sold")};
    // As the grouped statement gave it: an unsold batch's quantity is the
    // whole number 0.
    batch.values << (batch.sold.any ? QVariant(batch.sold.qty) : QVariant(qlonglong(0))) << lastPurchased
                 << batch.sold.last;
    return Row(columns, std::move(batch.values));
}

// What each of the listed batches sold (by its index in the list): from the
// kept sums per batch, or the live lines of the business's live sales
// (through the covering indexes of the sales of a business and of the lines
// of a sale) summed per batch.
void addSold(SqlDb& db, const QString& businessId, const QHash<QString, qsizetype>& indexOf,
             std::vector<Batch>& batches, bool fromLines)
{
    if (!fromLines) {
        for (const SaleSums::BatchSales& sold : SaleSums::batchSales(db, businessId)) {
            const auto found = indexOf.constFind(sold.batchId);
            if (found == indexOf.cend())
                continue; // a batch of another business, or deleted
            batches[std::size_t(*found)].sold = {sold.qty, sold.lastSale, true};
        }
        return;
    }
    Statement lines = db.prepare(QStringLiteral("SELECT si.batch_id, si.qty_sold_base_unit, s.sale_date "
                                                "FROM sales s JOIN sale_items si ON si.sale_id = s.id "
                                                "WHERE s.business_id = ? AND s.is_deleted = 0 AND si.is_deleted = 0"));
    lines.bind({businessId});
    while (lines.step()) {
        const auto found = indexOf.constFind(lines.text(0));
        if (found == indexOf.cend())
            continue; // a batch of another business, or deleted
        Sold& into = batches[std::size_t(*found)].sold;
        into.qty += lines.real(1);
        into.any = true;
        // The greatest date as SQL's MAX orders texts; a sale without
        // a date (or with an empty one) leaves the empty text.
        const QString date = lines.text(2);
        if (into.last < date)
            into.last = date;
    }
}

// The batches' rows in the list's order.
Rows rowsInOrder(std::vector<Batch>& batches, PurchaseDates& dates)
{
    std::vector<std::size_t> order(batches.size());
    std::iota(order.begin(), order.end(), std::size_t(0));
    for (Batch& batch : batches)
        batch.place.sold = batch.sold.qty;
    std::sort(order.begin(), order.end(),
              [&batches](std::size_t a, std::size_t b) { return comesBefore(batches[a].place, batches[b].place); });
    Rows rows;
    rows.reserve(qsizetype(batches.size()));
    for (const std::size_t i : order)
        rows.append(rowOf(batches[i], dates.of(batches[i].purchaseId)));
    return rows;
}

Rows listed(SqlDb& db, const ReportKey& key, bool fromLines)
{
    // Each table is read once and joined here by id: the business's
    // products, its batches, what each batch sold and its purchases' newest
    // lines.
    ProductLookup products(db);
    products.readBusiness(key.businessId);
    std::vector<Batch> batches;
    QHash<QString, qsizetype> indexOf;
    {
        Statement rows = db.prepare(
            QStringLiteral("SELECT %1 FROM batches WHERE business_id = ? AND is_deleted = 0").arg(kBatchColumns));
        rows.bind({key.businessId});
        while (rows.step()) {
            const ProductNames* product = products.find(rows.text(1));
            if (!product)
                continue; // none at all leaves the batch out
            indexOf.insert(rows.text(0), qsizetype(batches.size()));
            batches.push_back(batchOf(rows, *product));
        }
    }
    addSold(db, key.businessId, indexOf, batches, fromLines);
    PurchaseDates dates(db);
    dates.readBusiness(key.businessId);
    return rowsInOrder(batches, dates);
}

// A sum of doubles rounded once at the end, whatever the order they come in:
// the running sum is kept exactly as non-overlapping partials (Shewchuk's
// algorithm). Values that are not finite are summed plainly, apart.
class ExactSum {
public:
    void add(double x)
    {
        if (!std::isfinite(x)) {
            special_ += x;
            return;
        }
        std::size_t kept = 0;
        for (double y : partials_) {
            if (std::abs(x) < std::abs(y))
                std::swap(x, y);
            const double high = x + y;
            const double low = y - (high - x);
            if (low != 0)
                partials_[kept++] = low;
            x = high;
        }
        partials_.resize(kept);
        partials_.push_back(x);
    }

    double value() const
    {
        if (special_ != 0 || std::isnan(special_))
            return special_;
        std::size_t n = partials_.size();
        if (n == 0)
            return 0;
        double high = partials_[--n];
        double low = 0;
        while (n > 0) {
            const double x = high;
            const double y = partials_[--n];
            high = x + y;
            low = y - (high - x);
            if (low != 0)
                break;
        }
        // Half-way between two doubles: round by the sign of what is below.
        if (n > 0 && ((low < 0 && partials_[n - 1] < 0) || (low > 0 && partials_[n - 1] > 0))) {
            const double twice = low * 2;
            const double rounded = high + twice;
            if (twice == rounded - high)
                high = rounded;
        }
        return high;
    }

private:
    std::vector<double> partials_;
    double special_ = 0;
};

// The summary of every listed batch from the stock alone: each live batch of
// the business through the index of its stock by product, counted when its
// product is there.
Summary stockSummary(SqlDb& db, const QString& businessId)
{
    Statement rows = db.prepare(QStringLiteral(
        "SELECT product_id, current_qty_base_unit, current_qty_base_unit * cost_per_base_unit FROM batches "
        "WHERE business_id = ? AND is_deleted = 0 ORDER BY product_id"));
    Statement product = db.prepare(QStringLiteral("SELECT 1 FROM products WHERE id = ?"));
    rows.bind({businessId});
    Summary summary;
    ExactSum value;
    std::optional<QString> productId; // the batches come product by product
    bool listed = false;
    while (rows.step()) {
        if (QString id = rows.text(0); !productId || id != *productId) {
            product.reset();
            product.bind({id});
            listed = product.step();
            productId = std::move(id);
        }
        if (!listed)
            continue;
        ++summary.batches;
        value.add(rows.real(2));
        if (rows.real(1) < kLowStockBelow)
            ++summary.lowStock;
    }
    summary.stockValue = value.value();
    return summary;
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

Opening opening(SqlDb& db, const ReportKey& key, int count)
{
    const auto whole = [&] {
        const Rows rows = query(db, key);
        return Opening{summarize(rows), rows.mid(0, count)};
    };
    if (!SaleSums::present(db))
        return whole();
    // The best sellers through the kept sums' index, most sold first, until
    // `count` are found and every batch that sold as much as the last of
    // them is in (the list orders those by their stock).
    ProductLookup products(db);
    Statement row =
        db.prepare(QStringLiteral("SELECT %1 FROM batches WHERE id = ? AND business_id = ? AND is_deleted = 0")
                       .arg(kBatchColumns));
    std::vector<Batch> found;
    SaleSums::batchSalesBySold(db, key.businessId, [&](const SaleSums::BatchSales& sold) {
        if (!(sold.qty > 0) || (qsizetype(found.size()) >= count && sold.qty < found.back().sold.qty))
            return false;
        row.reset();
        row.bind({sold.batchId, key.businessId});
        if (!row.step())
            return true; // a batch of another business, or deleted
        const ProductNames* product = products.find(row.text(1));
        if (!product)
            return true;
        found.push_back(batchOf(row, *product));
        found.back().sold = {sold.qty, sold.lastSale, true};
        return true;
    });
    // Fewer best sellers than rows asked: the unsold ones follow in the order
    // of their stock, which the whole list gives.
    if (qsizetype(found.size()) < count)
        return whole();
    PurchaseDates dates(db);
    Rows first = rowsInOrder(found, dates);
    first.resize(count);
    return {stockSummary(db, key.businessId), std::move(first)};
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
    ExactSum value;
    for (const Row& batch : batches) {
        value.add(batch.real(QStringLiteral("stock_value")));
        if (isLowStock(batch))
            ++summary.lowStock;
    }
    summary.stockValue = value.value();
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
