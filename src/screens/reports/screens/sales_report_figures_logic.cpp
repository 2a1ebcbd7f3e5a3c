#include "screens/reports/screens/sales_report_figures_logic.h"

#include "core/database/sale_sums.h"
#include "core/database/sql_db.h"
#include "core/services/open_items.h"
#include "screens/reports/report_windows.h"
#include "screens/reports/screens/sales_report_logic.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

#include <algorithm>
#include <vector>

namespace twl::reports::salesreport {

namespace {

// One name of the top five: its sold value, its profit and the newest sale
// date among its lines (NULL when they are all undated).
struct Ranked {
    QString name;
    double sum = 0;
    double other = 0;
    QVariant newest;
};

// Equal sums keep the order the names first come in the list: the newest
// line's date first, undated last, then the name (as lineTotals ranks).
void rank(std::vector<Ranked>& names)
{
    std::stable_sort(names.begin(), names.end(), [](const Ranked& a, const Ranked& b) {
        if (a.sum != b.sum)
            return a.sum > b.sum;
        const bool undatedA = a.newest.isNull(), undatedB = b.newest.isNull();
        if (undatedA != undatedB)
            return undatedB;
        if (a.newest.toString() != b.newest.toString())
            return a.newest.toString() > b.newest.toString();
        return a.name < b.name;
    });
}

Rows figureRows(qint64 lines, double sold, double bought, double paid, double owed, std::vector<Ranked> names)
{
    rank(names);
    Row first;
    first.set(QStringLiteral("line_count"), lines);
    first.set(QStringLiteral("sold_value"), sold);
    first.set(QStringLiteral("bought_value"), bought);
    first.set(QStringLiteral("profit"), sold - bought);
    first.set(QStringLiteral("paid"), paid);
    first.set(QStringLiteral("owed"), owed);
    Rows out{first};
    for (std::size_t i = 0; i < names.size() && i < 5; ++i) {
        Row entry;
        entry.set(QStringLiteral("name"), names[i].name);
        entry.set(QStringLiteral("sum"), names[i].sum);
        entry.set(QStringLiteral("other"), names[i].other);
        out.append(entry);
    }
    return out;
}

// What the report's lines are joined from, after their columns.
QString linesFrom()
{
    const QString& select = lineSql().select;
    return select.mid(select.indexOf(QLatin1String("FROM sale_items")));
}

QString jsonIds(const QList<qint64>& ids)
{
    QJsonArray array;
    for (qint64 id : ids)
        array.append(id);
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

// The first day and the day after the last of a range with both (as its
// condition bounds them), when the kept sums say every live sale stored in
// it has a live line and no search narrows its lines; none else.
std::optional<std::pair<QString, QString>> keptDays(SqlDb& db, const ReportKey& key, const QString& search)
{
    if (!search.isEmpty() || !key.range.rangeFrom || !key.range.rangeTo || !SaleSums::present(db))
        return std::nullopt;
    const DateRange::Condition bounds = key.range.sqlWhere(QStringLiteral("d"));
    if (bounds.args.size() != 2)
        return std::nullopt;
    std::pair<QString, QString> days{bounds.args[0].toString(), bounds.args[1].toString()};
    const SaleSums::DaySums sums = SaleSums::days(db, key.businessId, days.first, days.second);
    if (sums.listed != sums.sales)
        return std::nullopt;
    return days;
}

} // namespace

std::optional<Rows> figuresFromSums(SqlDb& db, const QString& businessId)
{
    if (!SaleSums::present(db))
        return std::nullopt;
    const SaleSums::DaySums days = SaleSums::days(db, businessId);
    if (days.listed != days.sales)
        return std::nullopt;
    const double paid = days.listedPaid + SaleSums::appliedOnAccount(db, businessId);
    // Products of one name make one entry: every product row of the business
    // is read (a few thousand), in the order of the value index.
    Statement products = db.prepare(QStringLiteral(
        "SELECT p.name, TOTAL(k.sold), TOTAL(k.sold - k.bought), MAX(k.last_sale) FROM sale_product_sums k "
        "JOIN products p ON p.id = k.product_id WHERE k.business_id = ? AND k.lines > 0 GROUP BY p.name"));
    products.bind({businessId});
    std::vector<Ranked> names;
    while (products.step())
        names.push_back({products.text(0), products.real(1), products.real(2), products.value(3)});
    return figureRows(days.lines, days.sold, days.bought, paid, days.listedTotal - paid, std::move(names));
}

Rows figuresInOnePass(SqlDb& db, const ReportKey& key, const QString& search)
{
    const DateRange::Condition where = linesWhere(db, lineSql(), key, search);
    const QString from = linesFrom();
    Statement lines = db.prepare(
        QStringLiteral("SELECT p.rowid, si.qty_sold * si.selling_price_per_unit, "
                       "si.qty_sold_base_unit * si.cost_price_at_sale, s.rowid, s.id, s.customer_id, s.total_amount, "
                       "s.amount_paid, s.sale_date, s.sale_date IS NULL ")
        + from + where.sql);
    lines.bind(where.args);

    // A product row's sums and the newest sale date of its lines (as SQL's
    // MAX orders the stored texts; none while they are all undated).
    struct ProductSums {
        double sold = 0;
        double bought = 0;
        QString newest;
        bool dated = false;
    };
    struct Sale {
        QString id;
        QString customer;
        double total = 0;
        QVariant stored;
    };
    QHash<qint64, ProductSums> products;
    QSet<qint64> seen;
    std::vector<Sale> sales;
    qint64 count = 0;
    double sold = 0, bought = 0;
    while (lines.step()) {
        ++count;
        const double lineSold = lines.real(1), lineBought = lines.real(2);
        ProductSums& product = products[qint64(lines.real(0))];
        product.sold += lineSold;
        product.bought += lineBought;
        if (lines.real(9) == 0) {
            const QString date = lines.text(8);
            if (!product.dated || product.newest < date) {
                product.newest = date;
                product.dated = true;
            }
        }
        sold += lineSold;
        bought += lineBought;
        const qint64 sale = qint64(lines.real(3));
        if (!seen.contains(sale)) {
            seen.insert(sale);
            sales.push_back({lines.text(4), lines.text(5), lines.real(6), lines.value(7)});
        }
    }

    // What each sale counts as paid by the balance rule: its customer's
    // payments beyond what its sales hold settle the oldest first.
    QSet<QString> parties;
    for (const Sale& sale : sales) {
        if (!sale.customer.isEmpty())
            parties.insert(sale.customer);
    }
    const QStringList partyIds(parties.begin(), parties.end());
    double paid = 0, total = 0;
    if (std::optional<std::pair<QString, QString>> days = keptDays(db, key, search)) {
        // Every live sale of the range is listed: what the pools settle of
        // the range's sales comes from each customer's pool and the sales
        // on either side of the range.
        const QHash<QString, SaleSums::CustomerEdges> edges =
            SaleSums::customerEdges(db, key.businessId, partyIds, days->first, days->second);
        QHash<QString, std::pair<double, double>> inRange; // own, open
        for (const Sale& sale : sales) {
            total += sale.total;
            if (sale.customer.isEmpty()) {
                paid += sale.stored.toDouble();
                continue;
            }
            const double own = OpenItems::ownPaid(sale.total, sale.stored);
            paid += own;
            auto& sums = inRange[sale.customer];
            sums.first += own;
            sums.second += std::max(sale.total - own, 0.0);
        }
        constexpr double kNoise = 1e-9; // kMoneyNoise
        for (auto it = edges.cbegin(); it != edges.cend(); ++it) {
            const auto [own, open] = inRange.value(it.key());
            if (it->pool > kNoise)
                paid += std::clamp(it->pool - it->openBefore, 0.0, open);
            else if (it->pool < -kNoise)
                paid -= std::clamp(-it->pool - it->ownAfter, 0.0, own);
        }
    } else {
        const OpenItems items = OpenItems::readFor(db, PartyLedger::customers, partyIds);
        for (const Sale& sale : sales) {
            paid += items.paid(sale.id, sale.customer, sale.total, sale.stored);
            total += sale.total;
        }
    }

    // The products that sold, named; products of one name make one entry.
    QList<qint64> ids = products.keys();
    std::vector<Ranked> names;
    QHash<QString, std::size_t> byName;
    Statement named = db.prepare(
        QStringLiteral("SELECT rowid, name FROM products WHERE rowid IN (SELECT value FROM json_each(?))"));
    named.bind({jsonIds(ids)});
    while (named.step()) {
        const ProductSums& sums = products.value(qint64(named.real(0)));
        const QString name = named.text(1);
        const auto found = byName.constFind(name);
        const QVariant newest = sums.dated ? QVariant(sums.newest) : QVariant();
        if (found == byName.constEnd()) {
            byName.insert(name, names.size());
            names.push_back({name, sums.sold, sums.sold - sums.bought, newest});
        } else {
            Ranked& entry = names[*found];
            entry.sum += sums.sold;
            entry.other += sums.sold - sums.bought;
            if (sums.dated && (entry.newest.isNull() || entry.newest.toString() < sums.newest))
                entry.newest = newest;
        }
    }
    return figureRows(count, sold, bought, paid, total - paid, std::move(names));
}

} // namespace twl::reports::salesreport
