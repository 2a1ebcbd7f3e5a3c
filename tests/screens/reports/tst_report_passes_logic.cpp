// The customers, suppliers, inventory and purchases reports read their
// figures in one pass; here each pass is held against the statement it
// replaced, on a shop of many parties with payments on account, voided
// documents, returned (deleted) lines, write-offs and counts, several units,
// undated documents, documents paid beyond their total or with no paid
// amount, and a customer's sale filed under another business.

#include "core/database/local_db.h"
#include "core/database/sale_sums.h"
#include "core/services/balances.h"
#include "core/services/open_items.h"
#include "screens/reports/report_windows.h"
#include "screens/reports/screens/customers_report_logic.h"
#include "screens/reports/screens/inventory_report_logic.h"
#include "screens/reports/screens/purchases_report_logic.h"
#include "screens/reports/screens/suppliers_report_logic.h"
#include "support/rows.h"
#include "support/test_env.h"

#include <QTest>

#include <algorithm>
#include <cmath>

using namespace twl;
using namespace twl::reports;

namespace {

// Every fixture, old statement and report pass in this test goes through this one database, so the
// figures on both sides come from the same rows.
SqlDb& db()
{
    return LocalDb::instance().db();
}

// A small deterministic sequence, so the shop is the same on every run.
class Dice {
public:
    // This advances a 64-bit linear congruential state and returns a value from 0 to sides - 1;
    // for example, roll(3) yields 0, 1 or 2. makeShop draws every figure from one Dice in a fixed
    // order, so adding or moving a roll changes every figure drawn after it.
    int roll(int sides)
    {
        // The arithmetic is unsigned, so the multiply and add wrap modulo 2^64 rather than
        // overflowing.
        state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
        // The low bits of such a sequence cycle with short periods, so the value comes from bit 33
        // upward before the modulo.
        return int((state_ >> 33) % quint64(sides));
    }

private:
    // A fixed seed: each Dice starts from the same state, so every run builds the same shop.
    quint64 state_ = 20240305;
};

// This returns the ISO timestamp `day` days after the shop's base day, at minute 30 of `hour`. The
// hour is zero-padded to two digits, so dayText(3, 8) ends in "T08:30:00.000" and the texts sort
// in time order.
QString dayText(int day, int hour = 10)
{
    return QDate(2026, 11, 1).addDays(day).toString(Qt::ISODate) + QStringLiteral("T%1:30:00.000").arg(hour, 2, 10, QChar('0'));
}

// The sale loop picks a batch by index, so it reads the batch's product back here to choose
// matching units and factors.
QString productOf(const QString& batch)
{
    return db().scalar("SELECT product_id FROM batches WHERE id = ?", {batch}).toString();
}

// The shop of business b1 (and a little of b2).
void makeShop()
{
    using namespace fixture;
    // A single Dice feeds the whole shop, and its rolls are consumed in the order written below.
    Dice dice;
    addProduct({.name = "Rice", .baseUnit = "piece", .id = "p1"});
    addUnit({.product = "p1", .name = "piece", .factor = 1, .price = 3, .base = true, .id = "pu1"});
    // A bag is 10 base pieces, so 2 bags sold take 20 pieces from a batch.
    addUnit({.product = "p1", .name = "bag", .factor = 10, .price = 25, .id = "pu2"});
    addProduct({.name = "Flour", .baseUnit = "kg", .id = "p2"});
    addUnit({.product = "p2", .name = "kg", .factor = 1, .price = 8, .base = true, .id = "pu3"});
    // A gram is 0.001 of the base kg, so base quantities of flour can be fractions.
    addUnit({.product = "p2", .name = "g", .factor = 0.001, .price = 0.01, .id = "pu4"});
    addProduct({.name = "rice flour", .baseUnit = "cup", .id = "p3"});
    addUnit({.product = "p3", .name = "cup", .factor = 1, .price = 2, .base = true, .id = "pu5"});
    addProduct({.business = "b2", .name = "Oil", .id = "p9"});
    addUnit({.business = "b2", .product = "p9", .name = "piece", .factor = 1, .base = true, .id = "pu9"});
    // These four lists are indexed alike by product position. For p3, otherUnits repeats the base
    // cup, so a "non-base" rice flour sale still converts with factor 1.
    const QStringList products{"p1", "p2", "p3"};
    const QStringList baseUnits{"pu1", "pu3", "pu5"};
    const QStringList otherUnits{"pu2", "pu4", "pu5"};
    // factors[product] turns a quantity in otherUnits into base units: 3 g of flour is 0.003 kg.
    const QList<double> factors{10, 0.001, 1};

    QStringList suppliers;
    // Names repeat by i % 4: s1 and s5 are both "Supplier 1" and s4 is "Supplier 0". This gives
    // equal names for the name ordering and the search to meet.
    for (int i = 1; i <= 5; ++i)
        suppliers << addSupplier({.name = QStringLiteral("Supplier %1").arg(i % 4), .id = QStringLiteral("s%1").arg(i)});
    addSupplier({.business = "b2", .name = "Far supplier", .id = "s9"});
    QStringList customers;
    // Twelve customers, c1 to c12. Names repeat by i % 9, so c1 and c10 are both "Customer 1".
    // Every third customer (c3, c6, c9, c12) has a null phone.
    for (int i = 1; i <= 12; ++i)
        customers << addCustomer({.name = QStringLiteral("Customer %1").arg(i % 9),
                                  .phone = i % 3 ? QVariant(QStringLiteral("07%1").arg(i)) : QVariant(),
                                  .id = QStringLiteral("c%1").arg(i)});
    addCustomer({.name = "Gone", .id = "c-deleted"});
    // c-deleted is soft-deleted and c99 belongs to b2, so b1's customer report should list exactly
    // the twelve above.
    db().execute("UPDATE customers SET is_deleted = 1 WHERE id = 'c-deleted'");
    addCustomer({.business = "b2", .name = "Elsewhere", .id = "c99"});

    // Purchases: one to three lines, each on a batch of its own.
    QStringList batches;
    QList<double> stock;
    // Eighteen purchases, pur0 to pur17, are dated every second day. batches and stock grow in
    // step, so stock[k] tracks batches[k] through the sales below.
    for (int i = 0; i < 18; ++i) {
        const QString purchase = QStringLiteral("pur%1").arg(i);
        double total = 0;
        const int lines = 1 + dice.roll(3);
        for (int l = 0; l < lines; ++l) {
            const int product = dice.roll(3);
            // The quantity is 20 to 59 base units. The cost runs from 0.5 to 10.25 per base unit
            // in quarter steps.
            const double qty = 20 + dice.roll(40);
            const double cost = 0.5 + dice.roll(40) / 4.0;
            // The first line of pur4 sits on a deleted batch, which both inventory statements
            // leave out.
            const QString batch = addBatch({.product = products[product],
                                            .qty = qty,
                                            .cost = cost,
                                            .deleted = i == 4 && l == 0,
                                            .id = QStringLiteral("bt%1-%2").arg(i).arg(l),
                                            .purchase = purchase,
                                            .number = QStringLiteral("B-%1-%2").arg(i).arg(l)});
            // A purchase whose lines are gone leaves its batch without a
            // last purchase date.
            if (i != 7)
                addPurchaseLine({.purchase = purchase,
                                 .batch = batch,
                                 .product = products[product],
                                 .unit = baseUnits[product],
                                 .qty = qty,
                                 .cost = cost,
                                 .deleted = i == 9 && l == 1,
                                 .stamp = dayText(i * 2, 8 + l)});
            // The deleted second line of pur9 is left out of the purchase total, although its
            // batch stays. pur7 has no lines at all, but its total still counts them.
            if (!(i == 9 && l == 1))
                total += qty * cost;
            // Every batch is recorded, the deleted one included, so the sale loop may sell from
            // any of them.
            batches << batch;
            stock << qty;
        }
        // paidKind chooses between unpaid, half paid, paid in full, overpaid by 7.25, or a flat
        // 13.5 that may fall under or over the total.
        const int paidKind = dice.roll(5);
        const double paid = paidKind == 0 ? 0 : paidKind == 1 ? total / 2 : paidKind == 2 ? total : paidKind == 3 ? total + 7.25 : 13.5;
        addPurchase({.supplier = suppliers[i % 5],
                     .total = total,
                     .paid = paid,
                     .deleted = i == 11,
                     .id = purchase,
                     .date = dayText(i * 2)});
        // pur5's paid amount becomes NULL, which the old statement reads as 0 through COALESCE.
        if (i == 5)
            db().execute("UPDATE purchases SET amount_paid = NULL WHERE id = ?", {purchase});
        // pur13 loses its date, giving the ranged rows an undated purchase to meet.
        if (i == 13)
            db().execute("UPDATE purchases SET purchase_date = NULL WHERE id = ?", {purchase});
    }
    // This is b2's only batch. sale-far sells from it, and b2's inventory is expected to hold
    // exactly this one row.
    addBatch({.business = "b2", .product = "p9", .qty = 50, .cost = 2, .id = "bt-far", .purchase = "pur-far"});

    // Sales of one to three lines in either unit of a product.
    for (int i = 0; i < 70; ++i) {
        const QString sale = QStringLiteral("sale%1").arg(i);
        // A roll of 0 to 11 picks a b1 customer, 12 picks c99 of b2, and 13 or 14 leaves the sale
        // without a customer.
        const int who = dice.roll(15);
        const QString customer = who < 12 ? customers[who] : who == 12 ? QStringLiteral("c99") : QString();
        double total = 0;
        const int lines = 1 + dice.roll(3);
        for (int l = 0; l < lines; ++l) {
            // Any recorded batch can be picked, including pur4's deleted one.
            const int at = dice.roll(int(batches.size()));
            const QString batch = batches[at];
            const int product = products.indexOf(productOf(batch));
            const bool base = dice.roll(2) == 0;
            const double qty = 1 + dice.roll(3);
            // baseQty is what leaves the batch: 2 bags of rice are 20 pieces, 2 g of flour are
            // 0.002 kg.
            const double baseQty = base ? qty : qty * factors[product];
            const double price = 1 + dice.roll(30) / 2.0;
            // About one line in nine is returned. It is stored as deleted and left out of both the
            // sale total and the stock.
            const bool returned = dice.roll(9) == 0;
            // Lines are inserted directly with a cost at sale of 1.0. Their created_at repeats by
            // i % 40, so sales 40 to 69 reuse the first 30 days.
            db().execute("INSERT INTO sale_items (id, sale_id, batch_id, product_unit_id, qty_sold, qty_sold_base_unit, "
                         "selling_price_per_unit, cost_price_at_sale, created_at, updated_at, is_deleted) "
                         "VALUES (?,?,?,?,?,?,?,?,?,?,?)",
                         {QStringLiteral("si%1-%2").arg(i).arg(l), sale, batch,
                          base ? baseUnits[product] : otherUnits[product], qty, baseQty, price, 1.0, dayText(i % 40),
                          dayText(i % 40), returned ? 1 : 0});
            if (!returned) {
                total += qty * price;
                // Sales with i % 13 == 6 (6, 19, 32, 45, 58) are voided below, so their lines take
                // nothing from stock.
                if (i % 13 != 6)
                    stock[at] -= baseQty;
            }
        }
        const int paidKind = dice.roll(5);
        // The paid amount is either 0, a third of the total rounded down, the total, the total
        // plus 4, or a flat 2.5.
        const double paid = paidKind == 0 ? 0 : paidKind == 1 ? std::floor(total / 3) : paidKind == 2 ? total : paidKind == 3 ? total + 4 : 2.5;
        addSale({.customer = customer, .total = total, .paid = paid, .date = dayText(i % 40, 9 + i % 12),
                 .deleted = i % 13 == 6, .id = sale});
        // sale17 becomes undated and sale23 gets a NULL paid amount. These are edge cases for the
        // date ranges and the paid sums.
        if (i == 17)
            db().execute("UPDATE sales SET sale_date = NULL WHERE id = ?", {sale});
        if (i == 23)
            db().execute("UPDATE sales SET amount_paid = NULL WHERE id = ?", {sale});
        // Each sale with a customer and a payment gets a customer payment capped at the sale
        // total, so a 24 paid on a 20 sale records 20. The payments of voided sales 6, 32 and 58
        // are deleted, while those of 19 and 45 stay live.
        if (!customer.isEmpty() && paid > 0)
            addCustomerPayment({.party = customer,
                                .amount = std::min(paid, total),
                                .deleted = i % 13 == 6 && i % 2 == 0,
                                .document = sale,
                                .date = dayText(i % 40)});
    }
    // A b1 customer's sale filed under the other business: it counts in its
    // balance, not in the business's figures.
    addSale({.business = "b2", .customer = "c1", .total = 300, .paid = 0, .date = dayText(12), .id = "sale-far"});
    // The line of sale-far takes 3 pieces at 100 from b2's batch, matching that sale's total of
    // 300.
    db().execute("INSERT INTO sale_items (id, sale_id, batch_id, product_unit_id, qty_sold, qty_sold_base_unit, "
                 "selling_price_per_unit, cost_price_at_sale, created_at, updated_at, is_deleted) "
                 "VALUES ('si-far', 'sale-far', 'bt-far', 'pu9', 3, 3, 100, 1, ?, ?, 0)",
                 {dayText(12), dayText(12)});

    // Payments on account (some deleted), and supplier payments.
    for (int i = 0; i < 12; ++i) {
        // Payments on account, tied to no sale, go to customers whose index has i % 3 != 2 (c1,
        // c2, c4, c5, ...). The amounts are 5 + 7.5·i, and c5's payment of 35 is deleted.
        if (i % 3 != 2)
            addCustomerPayment({.party = customers[i], .amount = 5.0 + i * 7.5, .deleted = i == 4, .date = dayText(20 + i)});
    }
    for (int i = 0; i < 5; ++i) {
        // Each supplier gets an on-account payment, of which s3's is deleted. Each also gets 11
        // against pur0 to pur4, and since i % 5 == i there, each such purchase is that same
        // supplier's.
        addSupplierPayment({.party = suppliers[i], .amount = 40.0 + i * 33.3, .deleted = i == 2, .date = dayText(10 + i)});
        addSupplierPayment({.party = suppliers[i], .amount = 11, .document = QStringLiteral("pur%1").arg(i)});
    }

    // Write-offs and counts: some batches hold less, one more, than sold
    // leaves.
    for (qsizetype i = 0; i < batches.size(); ++i) {
        // Every fifth batch is set 3 below what sales leave it, as a write-off. Otherwise every
        // seventh is set 2 above, and otherwise every eleventh is emptied. Index 0 therefore goes
        // down by 3, and index 35 falls under the fifth rule, not the seventh.
        const double adjusted = i % 5 == 0 ? stock[i] - 3 : i % 7 == 0 ? stock[i] + 2 : i % 11 == 0 ? 0 : stock[i];
        db().execute("UPDATE batches SET current_qty_base_unit = ? WHERE id = ?", {adjusted, batches[i]});
    }
}

// Two values the same: numbers to a millionth of a cent (sums taken in
// another order differ in the last bits), others exactly.
bool sameValue(const QVariant& a, const QVariant& b)
{
    // Only double and integer variants count as numbers. A numeric string is compared as text
    // below.
    const auto numeric = [](const QVariant& v) {
        return v.typeId() == QMetaType::Double || v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int;
    };
    // The tolerance is relative, floored at 1: 1000 and 1000.000005 agree, since the difference of
    // 5e-6 is at most 1e-5.
    if (numeric(a) && numeric(b))
        return std::abs(a.toDouble() - b.toDouble()) <= 1e-8 * std::max(1.0, std::abs(a.toDouble()));
    // Strings must match in text and in nullness, so a null phone differs from an empty one.
    if (a.typeId() == QMetaType::QString || b.typeId() == QMetaType::QString)
        return a.toString() == b.toString() && a.isNull() == b.isNull();
    return a == b;
}

// This returns an empty string when both lists agree row by row, so QCOMPARE against QString()
// prints the first difference it finds. Rows must also list the same columns in the same order.
QString rowsDiffer(const Rows& ours, const Rows& old)
{
    // A difference in row count is reported before any value, since the rows could not be paired.
    if (ours.size() != old.size())
        return QStringLiteral("%1 rows against %2").arg(ours.size()).arg(old.size());
    for (qsizetype i = 0; i < ours.size(); ++i) {
        if (ours[i].columns() != old[i].columns())
            return QStringLiteral("row %1: columns %2 against %3")
                .arg(i)
                .arg(ours[i].columns().join(','), old[i].columns().join(','));
        for (const QString& column : old[i].columns())
            if (!sameValue(ours[i].value(column), old[i].value(column)))
                return QStringLiteral("row %1, %2: %3 against %4")
                    .arg(i)
                    .arg(column, ours[i].value(column).toString(), old[i].value(column).toString());
    }
    return {};
}


// The customers and suppliers reports' statement before the grouped pass,
// with the in-range paid figures settled as the report settles them.
Rows oldParties(const ReportKey& key, const PartyReportKind& kind, const QString& chargedSql)
{
    // The range condition is built on the documents' date column. Its bound values follow the
    // tolerance and the first business id in args.
    const DateRange::Condition range = key.range.sqlWhere(kind.dateColumn);
    const QString ofBusiness = QStringLiteral("SELECT id FROM %1 WHERE business_id = ?").arg(kind.parties);
    // Per party, this statement joins three sums. The first is in-range documents: total, paid
    // clamped between 0 and the total, count and latest date. The second is all-time charges from
    // chargedSql, and the third is all non-deleted payments. balance_owed is the charges less
    // payments when that exceeds the tolerance, and 0 otherwise. The first arg call fills markers
    // %1 to %9; the second fills the three left, %10 to %12.
    const QString sql =
        QStringLiteral("SELECT x.id, x.name, x.phone, x.created_at AS %1, "
                       "  COALESCE(r.total, 0) AS %2, COALESCE(r.paid, 0) AS total_paid, "
                       "  COALESCE(r.n, 0) AS %3, COALESCE(r.last, '') AS %4, "
                       "  COALESCE(pay.amount, 0) AS total_payments, "
                       "  CASE WHEN COALESCE(ch.owed_for, 0) - COALESCE(pay.amount, 0) > ? "
                       "    THEN COALESCE(ch.owed_for, 0) - COALESCE(pay.amount, 0) ELSE 0 END AS balance_owed "
                       "FROM %5 x "
                       "LEFT JOIN (SELECT %6 AS party_id, SUM(total_amount) AS total, "
                       "  SUM(MIN(total_amount, MAX(0, COALESCE(amount_paid, 0)))) AS paid, "
                       "  COUNT(*) AS n, MAX(%7) AS last FROM %8 "
                       "  WHERE business_id = ? AND is_deleted = 0%9 GROUP BY %6) r ON r.party_id = x.id "
                       "LEFT JOIN (%10) ch ON ch.party_id = x.id "
                       "LEFT JOIN (SELECT %6 AS party_id, SUM(amount) AS amount FROM %11 "
                       "  WHERE is_deleted = 0 AND %6 IN (%12) GROUP BY %6) pay ON pay.party_id = x.id "
                       "WHERE x.business_id = ? AND x.is_deleted = 0 "
                       "ORDER BY %2 DESC, x.name ASC")
            .arg(kind.sinceColumn, kind.totalColumn, kind.countColumn, kind.lastColumn, kind.parties, kind.partyColumn,
                 kind.dateColumn, kind.documents, range.andClause())
            .arg(chargedSql.arg(ofBusiness), kind.payments, ofBusiness);
    // The bound values follow the order of the ? marks: tolerance, document business, range
    // values, then the businesses of charges, payments and parties.
    QVariantList args{kSettledTolerance, key.businessId};
    args += range.args;
    args << key.businessId << key.businessId << key.businessId;
    Rows parties = db().query(sql, args);
    // For all time, total_paid is taken as the party's non-deleted payments total instead of the
    // clamped document sums.
    if (key.range.isAllTime()) {
        for (Row& party : parties)
            party.set(QStringLiteral("total_paid"), party.value(QStringLiteral("total_payments")));
        return parties;
    }
    // Otherwise each open-item application dated inside the range is added, per party, to the
    // clamped in-range paid figure.
    const OpenItems items = OpenItems::read(db(), kind.ledger, key.businessId);
    QHash<QString, double> settled;
    for (auto it = items.applied().cbegin(); it != items.applied().cend(); ++it)
        if (key.range.holds(it->date))
            settled[it->partyId] += it->amount;
    for (Row& party : parties)
        party.set(QStringLiteral("total_paid"),
                  party.real(QStringLiteral("total_paid")) + settled.value(party.text(QStringLiteral("id"))));
    return parties;
}

// These charges are summed over every non-deleted sale of the business's customers, whatever
// business the sale is filed under, so sale-far's 300 counts in c1's balance.
const QString kOldCustomersCharged = QStringLiteral(
    "SELECT customer_id AS party_id, SUM(total_amount) AS owed_for FROM sales "
    "WHERE is_deleted = 0 AND customer_id IN (%1) GROUP BY customer_id");

// The inventory report's statement before the pass; `tieBreak` orders the
// rows its ORDER BY leaves equal.
Rows oldInventory(const ReportKey& key, const QString& tieBreak = {})
{
    // The rows are the business's non-deleted batches with their product. Sold quantity and latest
    // sale date come from non-deleted lines of non-deleted sales. Last purchased is the newest
    // line created_at of the batch's purchase, so pur7's batches get ''. The ?1 marker is used
    // four times but bound once.
    return db().query(
        "SELECT p.name AS product_name, p.base_unit_name, b.batch_number, "
        "  b.current_qty_base_unit AS in_stock, b.initial_qty_base_unit AS initial_stock, "
        "  b.cost_per_base_unit, b.total_batch_cost, "
        "  b.current_qty_base_unit * b.cost_per_base_unit AS stock_value, "
        "  COALESCE(sold.qty, 0) AS sold_qty, "
        "  COALESCE(lp.last_purchased, '') AS last_purchased, COALESCE(sold.last_sold, '') AS last_sold "
        "FROM batches b "
        "JOIN products p ON b.product_id = p.id "
        "LEFT JOIN (SELECT purchase_id, MAX(created_at) AS last_purchased FROM purchase_items "
        "  WHERE purchase_id IN (SELECT purchase_id FROM batches WHERE business_id = ?1) "
        "  GROUP BY purchase_id) lp ON lp.purchase_id = b.purchase_id "
        "LEFT JOIN (SELECT si.batch_id, SUM(si.qty_sold_base_unit) AS qty, MAX(s.sale_date) AS last_sold "
        "  FROM sale_items si JOIN sales s ON si.sale_id = s.id "
        "  WHERE s.business_id = ?1 AND s.is_deleted = 0 AND si.is_deleted = 0 "
        "  GROUP BY si.batch_id) sold ON sold.batch_id = b.id "
        "WHERE b.business_id = ?1 AND b.is_deleted = 0 "
        "ORDER BY sold_qty DESC, in_stock ASC" + tieBreak,
        {key.businessId});
}

// The purchases report's totals by the grouped statements before the pass.
Rows oldPurchaseTotals(const ReportKey& key, const QString& search)
{
    // Lines are grouped by purchase_id. The owed expression spreads a purchase's balance_due over
    // its lines by bought_value: a 30 line of a 120 purchase owing 40 carries 10, and a zero-total
    // purchase carries nothing.
    static const LineTotals sums{
        {QStringLiteral("bought_value")},
        QStringLiteral("purchase_id"),
        QStringLiteral("TOTAL(bought_value)"),
        QStringLiteral("TOTAL(CASE WHEN total_amount > 0 THEN bought_value / total_amount * balance_due ELSE 0 END)"),
        QStringLiteral("bought_value")};
    return lineTotals(db(), purchases::lineSql(), key, search, sums);
}

// This sorts a copy of the rows by batch number text, so lists that differ only in how ties are
// ordered compare row for row. b1's batch numbers are distinct (B-i-l), so the result does not
// depend on sort stability.
Rows byBatchNumber(Rows rows)
{
    std::sort(rows.begin(), rows.end(),
              [](const Row& a, const Row& b) { return a.text("batch_number") < b.text("batch_number"); });
    return rows;
}

} // namespace

// Registers DateRange as a metatype so it can be a QTest data column.
Q_DECLARE_METATYPE(DateRange)

class TestReportPasses : public QObject {
    Q_OBJECT

private:
    // These are the ranges the party test runs over: all time, a span, a single day, two
    // open-ended ranges, and one that falls before every document, so in-range sums find nothing.
    static void ranges()
    {
        QTest::addColumn<DateRange>("range");
        QTest::newRow("all time") << DateRange::allTime();
        QTest::newRow("a fortnight") << DateRange::between(QDate(2026, 11, 10), QDate(2026, 11, 24));
        QTest::newRow("one day") << DateRange::between(QDate(2026, 11, 13), QDate(2026, 11, 13));
        QTest::newRow("from a day") << DateRange{QDate(2026, 11, 20), std::nullopt};
        QTest::newRow("until a day") << DateRange{std::nullopt, QDate(2026, 11, 15)};
        QTest::newRow("before everything") << DateRange::between(QDate(2020, 1, 1), QDate(2020, 1, 2));
    }

private Q_SLOTS:
    // QTest calls init before every test function and data row, so each one starts from a fresh
    // environment and the same shop.
    void init()
    {
        env_ = std::make_unique<TestEnv>();
        makeShop();
    }
    // Dropping the environment after each test keeps one test's rows out of the next.
    void cleanup() { env_.reset(); }

    void partiesAsTheStatementGaveThem_data() { ranges(); }
    void partiesAsTheStatementGaveThem()
    {
        QFETCH(DateRange, range);
        const ReportKey key{QStringLiteral("b1"), range};
        const Rows customers = queryParties(db(), key, customers::kind());
        // Twelve b1 customers: the deleted one and b2's c99 are not listed.
        QCOMPARE(customers.size(), 12);
        QCOMPARE(rowsDiffer(customers, oldParties(key, customers::kind(), kOldCustomersCharged)), QString());
        QCOMPARE(rowsDiffer(queryParties(db(), key, suppliers::kind()),
                            oldParties(key, suppliers::kind(), suppliers::kind().chargedSql)),
                 QString());
        // The sale under the other business counts in c1's balance only.
        if (range.isAllTime()) {
            // c1 is among the twelve, so the dereference has a row to read.
            const Row c1 = *std::find_if(customers.begin(), customers.end(),
                                         [](const Row& row) { return row.text("id") == "c1"; });
            // sale-far alone charges c1 300, unpaid, so c1's balance is at least that, and it must
            // agree with computeCustomerBalance.
            QVERIFY(c1.real("balance_owed") >= 300 - 1e-9);
            QCOMPARE(c1.real("balance_owed"), computeCustomerBalance("c1"));
        }
        // Another business sees none of b1's parties.
        QCOMPARE(queryParties(db(), {QStringLiteral("b2"), range}, customers::kind()).size(), 1);
    }

    void inventoryAsTheStatementGaveIt()
    {
        const ReportKey key{QStringLiteral("b1"), DateRange::allTime()};
        const Rows ours = inventory::query(db(), key);
        const Rows old = oldInventory(key);
        QVERIFY(ours.size() > 30);
        // Equal sold quantities and stock may come in any order: the rows
        // are the same, and each place holds the same sold and in stock.
        QCOMPARE(rowsDiffer(byBatchNumber(ours), byBatchNumber(old)), QString());
        // After the sorted comparison, this walk checks that the report's own order holds the same
        // sold and stock values at each place, so the two orders agree even where tied rows swap.
        for (qsizetype i = 0; i < ours.size(); ++i) {
            QVERIFY(sameValue(ours[i].value("sold_qty"), old[i].value("sold_qty")));
            QVERIFY(sameValue(ours[i].value("in_stock"), old[i].value("in_stock")));
        }
        // The shop has unsold batches, a batch without purchase lines, undated
        // and voided sales: what the rows show of them.
        QVERIFY(std::any_of(ours.begin(), ours.end(), [](const Row& row) { return row.text("last_sold").isEmpty(); }));
        QVERIFY(std::any_of(ours.begin(), ours.end(),
                            [](const Row& row) { return row.text("last_purchased").isEmpty(); }));
        QVERIFY(std::any_of(ours.begin(), ours.end(), [](const Row& row) { return inventory::adjustedQty(row) != 0; }));
        // b2 sees only its one batch.
        QCOMPARE(inventory::query(db(), {QStringLiteral("b2"), DateRange::allTime()}).size(), 1);
    }

    // The opening (what the screen shows before every batch is read) is the
    // start of the whole list, for every count of rows (equal sellers across
    // its end too), with the kept sums and without them; the list orders
    // equal sellers and stock by cost, then as the batches were written.
    void inventoryOpeningIsTheListsStart_data()
    {
        QTest::addColumn<bool>("kept");
        QTest::newRow("kept sums") << true;
        QTest::newRow("from the lines") << false;
    }
    void inventoryOpeningIsTheListsStart()
    {
        QFETCH(bool, kept);
        // Equal sellers: two more batches, of equal stock and cost, that sold
        // as much as the fourth best seller.
        const double tied = inventory::query(db(), {QStringLiteral("b1"), DateRange::allTime()})[3].real("sold_qty");
        QVERIFY(tied > 0);
        for (const QString id : {"tie-1", "tie-2"}) {
            fixture::addBatch({.product = "p2", .qty = 30, .cost = 2, .id = id, .number = id});
            fixture::addSale({.id = id + "-sale"});
            fixture::addSaleLine({.sale = id + "-sale", .batch = id, .qty = tied});
        }
        // The second data row drops the kept sale sums, so the report must work from the sale
        // lines. present() confirms which case is running.
        if (!kept)
            SaleSums::drop(db());
        QCOMPARE(SaleSums::present(db()), kept);
        for (const QString business : {"b1", "b2"}) {
            const ReportKey key{business, DateRange::allTime()};
            const Rows all = inventory::query(db(), key);
            // The tie-break orders rows equal on sold and stock by cost, then by rowid, so tie-1
            // comes before tie-2 as they were written.
            QCOMPARE(rowsDiffer(all, oldInventory(key, ", b.cost_per_base_unit ASC, b.rowid ASC")), QString());
            const inventory::Summary summary = inventory::summarize(all);
            // The count runs one past the list, where mid() returns the whole list. Each opening
            // must carry the summary of every row, not just of its first rows.
            for (int count = 1; count <= all.size() + 1; ++count) {
                const inventory::Opening opening = inventory::opening(db(), key, count);
                QVERIFY(opening.summary == summary);
                QCOMPARE(opening.first, all.mid(0, count));
            }
        }
    }

    void purchaseTotalsAsTheStatementsGaveThem_data()
    {
        QTest::addColumn<DateRange>("range");
        // Searches cover product text, a supplier name, a batch number within a range, and text
        // that matches nothing.
        QTest::addColumn<QString>("search");
        QTest::newRow("all time") << DateRange::allTime() << QString();
        QTest::newRow("a fortnight") << DateRange::between(QDate(2026, 11, 10), QDate(2026, 11, 24)) << QString();
        QTest::newRow("from a day") << DateRange{QDate(2026, 11, 20), std::nullopt} << QString();
        QTest::newRow("rice") << DateRange::allTime() << QStringLiteral("rice");
        QTest::newRow("a supplier") << DateRange::allTime() << QStringLiteral("supplier 2");
        QTest::newRow("a batch, in a range") << DateRange::between(QDate(2026, 11, 1), QDate(2026, 11, 30))
                                             << QStringLiteral("b-1");
        QTest::newRow("nothing") << DateRange::allTime() << QStringLiteral("zzz");
    }
    void purchaseTotalsAsTheStatementsGaveThem()
    {
        QFETCH(DateRange, range);
        QFETCH(QString, search);
        const ReportKey key{QStringLiteral("b1"), range};
        const Rows ours = purchases::totals(db(), key, search);
        const Rows old = oldPurchaseTotals(key, search);
        // The first row holds the totals over all lines and is compared on its own columns. The
        // rows after it are compared name by name on the per-row columns.
        QCOMPARE(ours.size(), old.size());
        for (const char* column : {"line_count", "bought_value", "paid", "owed"})
            QVERIFY2(sameValue(ours.first().value(column), old.first().value(column)), column);
        for (qsizetype i = 1; i < old.size(); ++i)
            for (const char* column : {"name", "sum", "other", "newest", "line_count"})
                QVERIFY2(sameValue(ours[i].value(column), old[i].value(column)),
                         qPrintable(QStringLiteral("%1 of %2").arg(column).arg(i)));
        // The top five must come out the same from both row sets.
        QCOMPARE(purchases::topFiveOf(ours), purchases::topFiveOf(old));
        // The totals as the listed lines give them.
        const purchases::Totals listed = purchases::summarize(searchRows(purchases::query(db(), key), search, purchases::kSearchFields));
        const purchases::Totals summed = purchases::totalsOf(ours);
        QVERIFY(std::abs(listed.total - summed.total) < 1e-6);
        QVERIFY(std::abs(listed.paid - summed.paid) < 1e-6);
        QVERIFY(std::abs(listed.owed - summed.owed) < 1e-6);
    }

private:
    // Owns the environment built in init and released in cleanup.
    std::unique_ptr<TestEnv> env_;
};

// Runs the tests without creating a GUI application.
QTEST_GUILESS_MAIN(TestReportPasses)
#include "tst_report_passes_logic.moc"
