#include "core/repositories/sale_repository.h"

#include "core/database/local_db.h"
#include "core/repositories/repository_support.h"
#include "core/services/audit_service.h"
#include "core/services/balances.h"
#include "core/utils/formatters.h"
#include "core/utils/numbers.h"
#include "core/validation/validation_service.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace twl {

using namespace repository_support;

namespace {

const QString kSales = QStringLiteral("sales");
const QString kSaleItems = QStringLiteral("sale_items");
const QString kCustomerPayments = QStringLiteral("customer_payments");
const QString kOverpaymentMethod = QStringLiteral("Credit (Overpayment)");

// What the server receives of each row.
const QStringList kSaleKeys = {"id",           "business_id", "user_id",   "customer_id", "reference_no",
                               "total_amount", "amount_paid", "sale_date", "created_at",  "updated_at"};
const QStringList kSaleUpdateKeys = {"id",           "business_id", "customer_id", "reference_no",
                                     "total_amount", "amount_paid", "updated_at"};
const QStringList kLineKeys = {"id",
                               "sale_id",
                               "batch_id",
                               "product_unit_id",
                               "qty_sold",
                               "qty_sold_base_unit",
                               "selling_price_per_unit",
                               "cost_price_at_sale",
                               "created_at",
                               "updated_at"};
const QStringList kPaymentKeys = {"id",    "business_id",  "customer_id", "sale_id",   "amount", "payment_method",
                                  "notes", "payment_date", "created_at",  "updated_at"};
const QStringList kPaymentUpdateKeys = {"id", "business_id", "customer_id", "sale_id", "amount", "updated_at"};

// A line of the sale as it stands: what it takes from which batch.
struct HeldLine {
    QString id;
    QString batchId;
    double baseQty = 0;
};

std::optional<QString> customerOf(const std::optional<QString>& customerId)
{
    if (!customerId || customerId->isEmpty())
        return std::nullopt;
    return customerId;
}

double saleTotal(const QList<SaleLineItem>& items)
{
    double total = 0;
    for (const SaleLineItem& item : items)
        total += item.lineTotal();
    return total;
}

Row liveSale(SqlDb& db, const QString& saleId)
{
    return db.queryOne(QStringLiteral("SELECT * FROM sales WHERE id=? AND is_deleted=0 LIMIT 1"), {saleId});
}

QList<HeldLine> heldLines(SqlDb& db, const QString& saleId)
{
    QList<HeldLine> lines;
    const Rows rows = db.query(QStringLiteral("SELECT si.id, si.batch_id, si.qty_sold_base_unit FROM sale_items si "
                                              "WHERE si.sale_id=? AND si.is_deleted=0 ORDER BY si.rowid"),
                               {saleId});
    for (const Row& row : rows)
        lines.append({row.text("id"), row.text("batch_id"), row.real("qty_sold_base_unit")});
    return lines;
}

BatchQuantities perBatch(const QList<HeldLine>& lines)
{
    BatchQuantities sums;
    for (const HeldLine& line : lines)
        sums[line.batchId] += line.baseQty;
    return sums;
}

// Checks every line against its batch's stock as the transaction sees it,
// adding up the lines that share a batch. A missing batch fails the sale
// when `missingFails`, else the line is passed over.
void recheckStock(SqlDb& tx, const QList<SaleLineItem>& items, bool missingFails)
{
    BatchQuantities needed;
    for (const SaleLineItem& item : items) {
        const Row batch = tx.queryOne(
            QStringLiteral("SELECT current_qty_base_unit FROM batches WHERE id=? AND is_deleted=0"), {item.batchId});
        if (batch.isEmpty()) {
            if (missingFails) {
                throw Refusal(Error::notFound(
                    QStringLiteral("Batch not found for \"%1\": it was deleted after it was added to the cart.")
                        .arg(item.productName)));
            }
            continue;
        }
        const double stock = batch.real("current_qty_base_unit");
        const double need = needed[item.batchId] += item.baseQty();
        if (stock < need - kQuantityTolerance) {
            throw Refusal(Error::conflict(QStringLiteral("Not enough stock for \"%1\". Requested: %2, Available: %3. "
                                                         "Another transaction may have taken the stock.")
                                              .arg(item.productName, twoDecimals(need), twoDecimals(stock))));
        }
    }
}

void returnStock(SqlDb& tx, const QList<HeldLine>& lines, const QString& now)
{
    for (const HeldLine& line : lines) {
        tx.execute(QStringLiteral("UPDATE batches SET current_qty_base_unit = current_qty_base_unit + ?, "
                                  "updated_at=? WHERE id=?"),
                   {line.baseQty, now, line.batchId});
    }
}

// Retires the sale's live lines; queues each as retired.
void retireLines(SqlDb& tx, const QString& saleId, const QList<HeldLine>& lines, const QString& now,
                 QueuedChanges& changes)
{
    tx.execute(QStringLiteral("UPDATE sale_items SET is_deleted=1, updated_at=? WHERE sale_id=? AND is_deleted=0"),
               {now, saleId});
    for (const HeldLine& line : lines)
        changes.append(retiredChange(kSaleItems, line.id, now));
}

// Writes the sale's lines and takes their stock; queues each line.
void writeLines(SqlDb& tx, const QString& saleId, const QList<SaleLineItem>& items, const QString& now,
                QueuedChanges& changes)
{
    for (const SaleLineItem& item : items) {
        const QString id = generateUuid();
        const Row line{{"id", id},
                       {"sale_id", saleId},
                       {"batch_id", item.batchId},
                       {"product_unit_id", item.productUnitId},
                       {"qty_sold", item.qty},
                       {"qty_sold_base_unit", item.baseQty()},
                       {"selling_price_per_unit", item.sellingPrice},
                       {"cost_price_at_sale", item.costPerBaseUnit},
                       {"created_at", now},
                       {"updated_at", now},
                       {"is_deleted", 0},
                       {"is_synced", 0}};
        tx.insertNew(kSaleItems, line);
        tx.execute(QStringLiteral("UPDATE batches SET current_qty_base_unit = MAX(0, current_qty_base_unit - ?), "
                                  "updated_at=? WHERE id=?"),
                   {item.baseQty(), now, item.batchId});
        changes.append({kSaleItems, id, QStringLiteral("INSERT"), livePayload(line, kLineKeys)});
    }
}

struct NewPayment {
    QString businessId;
    QString customerId;
    QString saleId;
    double amount = 0;
    QString method;
    QString notes;
};

void insertPayment(SqlDb& tx, const NewPayment& payment, const QString& now, QueuedChanges& changes)
{
    const QString id = generateUuid();
    const Row row{{"id", id},
                  {"business_id", payment.businessId},
                  {"customer_id", payment.customerId},
                  {"sale_id", payment.saleId},
                  {"amount", payment.amount},
                  {"payment_method", payment.method},
                  {"notes", payment.notes},
                  {"payment_date", now},
                  {"created_at", now},
                  {"updated_at", now},
                  {"is_deleted", 0}};
    tx.insertNew(kCustomerPayments, row);
    changes.append({kCustomerPayments, id, QStringLiteral("INSERT"), livePayload(row, kPaymentKeys)});
}

// Sets a payment row's amount and customer; queues the change.
void updatePayment(SqlDb& tx, const Row& payment, double amount, const QString& businessId, const QString& customerId,
                   const QString& now, QueuedChanges& changes)
{
    if (std::abs(payment.real("amount") - amount) <= kEpsilon && payment.text("customer_id") == customerId)
        return; // as it stands: an edit that keeps it changes nothing
    const QString id = payment.text("id");
    tx.execute(QStringLiteral("UPDATE customer_payments SET amount=?, customer_id=?, updated_at=? WHERE id=?"),
               {amount, customerId, now, id});
    const Row written{{"id", id},
                      {"business_id", businessId},
                      {"customer_id", customerId},
                      {"sale_id", payment.value("sale_id")},
                      {"amount", amount},
                      {"updated_at", now}};
    changes.append({kCustomerPayments, id, QStringLiteral("UPDATE"), livePayload(written, kPaymentUpdateKeys)});
}

void retirePayment(SqlDb& tx, const Row& payment, const QString& now, QueuedChanges& changes)
{
    const QString id = payment.text("id");
    tx.execute(QStringLiteral("UPDATE customer_payments SET is_deleted=1, updated_at=? WHERE id=?"), {now, id});
    changes.append(retiredChange(kCustomerPayments, id, now));
}

struct PaymentTarget {
    QString businessId;
    QString saleId;
    std::optional<QString> customerId;
    double cashPart = 0;    // what the point-of-sale row records
    double overpayment = 0; // paid beyond the total
};

// Brings the sale's payment rows in line with the edited sale: the
// point-of-sale row (its first live row that is not an overpayment credit)
// records the cash part, the overpayment row the excess over the total, and
// every row follows the sale's customer. A sale left without a customer keeps
// no payment rows.
void reconcilePayments(SqlDb& tx, const PaymentTarget& target, const QString& now, QueuedChanges& changes)
{
    const Rows rows =
        tx.query(QStringLiteral("SELECT * FROM customer_payments WHERE sale_id=? AND is_deleted=0 ORDER BY rowid"),
                 {target.saleId});
    if (!target.customerId) {
        for (const Row& row : rows)
            retirePayment(tx, row, now, changes);
        return;
    }
    const QString customerId = *target.customerId;
    const auto isOverpayment = [](const Row& row) { return row.text("payment_method") == kOverpaymentMethod; };
    const auto pos = std::find_if(rows.cbegin(), rows.cend(), [&](const Row& row) { return !isOverpayment(row); });
    const auto over = std::find_if(rows.cbegin(), rows.cend(), isOverpayment);

    if (pos != rows.cend() && target.cashPart > kEpsilon)
        updatePayment(tx, *pos, target.cashPart, target.businessId, customerId, now, changes);
    else if (pos == rows.cend() && target.cashPart > kEpsilon)
        insertPayment(tx,
                      {target.businessId, customerId, target.saleId, target.cashPart, QStringLiteral("Cash"),
                       QStringLiteral("Payment at point of sale (updated)")},
                      now, changes);
    else if (pos != rows.cend())
        retirePayment(tx, *pos, now, changes);

    double overHeld = 0;
    for (const Row& row : rows)
        overHeld += isOverpayment(row) ? row.real("amount") : 0.0;
    // An overpayment the edit leaves as it is keeps its rows, which only
    // follow the customer (below).
    const bool overKept = std::abs(target.overpayment - overHeld) <= kEpsilon;
    if (!overKept && target.overpayment > kSettledTolerance) {
        if (over != rows.cend())
            updatePayment(tx, *over, target.overpayment, target.businessId, customerId, now, changes);
        else
            insertPayment(tx,
                          {target.businessId, customerId, target.saleId, target.overpayment, kOverpaymentMethod,
                           QStringLiteral("Overpayment credit from sale edit")},
                          now, changes);
    } else if (!overKept && over != rows.cend()) {
        // The cash it held now pays the sale (the point-of-sale row took it):
        // kept, it would count the same money twice.
        retirePayment(tx, *over, now, changes);
    }

    // Rows not rewritten above move with the sale to its customer.
    for (auto it = rows.cbegin(); it != rows.cend(); ++it) {
        const bool handled = it == pos || (it == over && !overKept);
        if (!handled && it->text("customer_id") != customerId)
            updatePayment(tx, *it, it->real("amount"), target.businessId, customerId, now, changes);
    }
}

// The cash a sale's payment rows record: its point-of-sale row (the first
// live row that is not an overpayment credit) and its overpayment credit.
struct SaleCash {
    double counter = 0;
    double over = 0;
};

SaleCash cashOf(SqlDb& db, const QString& saleId)
{
    const Row cash = db.queryOne(QStringLiteral("SELECT "
                                                "  (SELECT amount FROM customer_payments WHERE sale_id=?1 AND "
                                                "   is_deleted=0 AND payment_method<>?2 ORDER BY rowid LIMIT 1) "
                                                "  AS counter, "
                                                "  (SELECT COALESCE(SUM(amount), 0) FROM customer_payments "
                                                "   WHERE sale_id=?1 AND is_deleted=0 AND payment_method=?2) AS over"),
                                 {saleId, kOverpaymentMethod});
    return {cash.real("counter"), cash.real("over")};
}

// The part of a sale's amount paid that came from its customer's credit and
// so has no payment row: what the amount paid holds beyond its point-of-sale
// row. A sale without a customer has used no credit.
double creditUsedBy(SqlDb& db, const Row& sale)
{
    if (!customerOf(sale.text("customer_id")))
        return 0;
    return std::max(0.0, sale.real("amount_paid") - cashOf(db, sale.text("id")).counter);
}

// How an edit books the amount paid it is given: the credit the sale uses
// and the cash its rows record, its overpayment credit among them. Without
// `creditApplied` the credit the sale already used stays used while the sale
// keeps its customer, up to the amount paid, and a sale that leaves its
// customer hands it back; with it, the sale uses that much. The rest is cash.
// The rows move only by what the edit changed: cash added pays what the sale
// still owes, and what is beyond joins the overpayment row; cash taken off
// comes off the overpayment row first. A total lowered below its cash moves
// the excess to the overpayment row; a total raised is paid from that row
// first, up to the rise. A sale without a customer keeps no rows: what is
// beyond its total is change given back. So a save that changes nothing
// changes no row, and the cash an edit records moves by exactly what the
// amount paid moved, however the total or the customer changes.
struct EditPayment {
    double cash = 0;        // what the payment rows record in all
    double stored = 0;      // the sale's amount_paid
    double cashPart = 0;    // what the point-of-sale row records
    double overpayment = 0; // cash beyond the total
};

EditPayment editPayment(SqlDb& db, const Row& sale, const std::optional<QString>& customerId, double amountPaid,
                        double total, std::optional<double> creditApplied)
{
    // The amount paid as a form shows it (within half a cent) is the one
    // stored, so that a save that changed nothing changes no payment.
    const double paidBefore = sale.real("amount_paid");
    const bool hadCustomer = customerOf(sale.text("customer_id")).has_value();
    // A sale without a customer records its cash in its amount paid.
    const SaleCash held = hadCustomer ? cashOf(db, sale.text("id")) : SaleCash{std::max(0.0, paidBefore), 0.0};
    const double shownBefore = paidBefore + held.over;
    if (std::abs(amountPaid - shownBefore) < 0.005 && paidBefore >= 0)
        amountPaid = shownBefore;
    const double creditUsed = hadCustomer ? std::max(0.0, paidBefore - held.counter) : 0.0;
    const bool keepsCustomer = customerId && sale.text("customer_id") == *customerId;
    const double creditInAmount = creditApplied ? *creditApplied : creditUsed;
    const double credit = creditApplied ? *creditApplied : keepsCustomer ? std::min(creditUsed, amountPaid) : 0.0;
    const double creditPart = std::min(credit, total);
    EditPayment payment;
    payment.cash = std::max(0.0, amountPaid - creditInAmount);
    const double need = std::max(0.0, total - creditPart);
    const double needBefore =
        std::max(0.0, sale.real("total_amount") - std::min(creditUsed, sale.real("total_amount")));
    if (!customerId) {
        payment.cashPart = std::min(need, payment.cash);
    } else {
        double counter = held.counter;
        double over = held.over;
        if (counter > need + kEpsilon) { // the total fell below the cash
            over += counter - need;
            counter = need;
        } else if (need > needBefore + kEpsilon) { // the overpayment pays the rise first
            const double taken = std::min({over, need - needBefore, need - counter});
            counter += taken;
            over -= taken;
        }
        const double added = payment.cash - (held.counter + held.over);
        if (added > kEpsilon) {
            const double owing = std::min(added, std::max(0.0, need - counter));
            counter += owing;
            over += added - owing;
        } else if (added < -kEpsilon) {
            const double offOver = std::min(over, -added);
            over -= offOver;
            counter = std::max(0.0, counter - (-added - offOver));
        }
        payment.cashPart = counter;
        payment.overpayment = over;
    }
    payment.stored = creditPart + payment.cashPart;
    // Credit and cash added up again may differ from the stored amount in
    // the last binary digit; an amount that stays is the one stored.
    if (std::abs(payment.stored - paidBefore) <= kEpsilon)
        payment.stored = paidBefore;
    return payment;
}

// Whether an edit would write the sale as it stands: its customer,
// reference and lines, and the amount paid and credit its form opens with.
// Such a save writes nothing.
bool savesAsItStands(SqlDb& tx, const Row& sale, const std::optional<QString>& customerId,
                     const QList<SaleLineItem>& items, const std::optional<QString>& referenceNo, double amountPaid,
                     std::optional<double> creditApplied)
{
    if (sale.text("customer_id") != customerId.value_or(QString())
        || sale.text("reference_no") != referenceNo.value_or(QString()))
        return false;
    const double shown = sale.real("amount_paid") + cashOf(tx, sale.text("id")).over;
    if (!(std::abs(amountPaid - shown) < 0.005))
        return false;
    if (creditApplied && !(std::abs(*creditApplied - creditUsedBy(tx, sale)) < 0.005))
        return false;
    const Rows lines = tx.query(QStringLiteral("SELECT batch_id, product_unit_id, qty_sold, selling_price_per_unit "
                                               "FROM sale_items WHERE sale_id=? AND is_deleted=0 ORDER BY rowid"),
                                {sale.text("id")});
    if (lines.size() != items.size())
        return false;
    for (qsizetype i = 0; i < items.size(); ++i) {
        const SaleLineItem& item = items[i];
        const Row& line = lines[i];
        if (line.text("batch_id") != item.batchId || line.text("product_unit_id") != item.productUnitId
            || std::abs(line.real("qty_sold") - item.qty) > kEpsilon
            || std::abs(line.real("selling_price_per_unit") - item.sellingPrice) > kEpsilon)
            return false;
    }
    return true;
}

// The checks on the part of a new sale's payment taken from credit.
Result<void> checkCredit(const std::optional<QString>& customerId, double amountPaid, double total,
                         double creditApplied)
{
    if (!isFiniteNumber(creditApplied))
        return Error::invalid(QStringLiteral("Credit applied must be a valid number."));
    if (above(0.0, creditApplied))
        return Error::invalid(QStringLiteral("Credit applied cannot be negative."));
    if (creditApplied <= kEpsilon)
        return {};
    if (!customerId)
        return Error::invalid(QStringLiteral("Credit can only be applied to a sale with a customer."));
    if (above(creditApplied, amountPaid)) {
        return Error::invalid(QStringLiteral("Credit applied (%1) cannot exceed amount paid (%2).")
                                  .arg(twoDecimals(creditApplied), twoDecimals(amountPaid)));
    }
    if (above(creditApplied, total)) {
        return Error::invalid(QStringLiteral("Credit applied (%1) cannot exceed total (%2).")
                                  .arg(twoDecimals(creditApplied), twoDecimals(total)));
    }
    const double available = computeCustomerCredit(*customerId);
    if (creditApplied > available + kSettledTolerance) {
        return Error::conflict(QStringLiteral("Credit applied (%1) cannot exceed the customer's credit (%2).")
                                   .arg(twoDecimals(creditApplied), twoDecimals(available)));
    }
    return {};
}

// The checks on the credit an edit keeps using: no more than the sale used
// before, and none once it changes customer (that customer's credit was not
// offered).
Result<void> checkEditCredit(SqlDb& db, const Row& sale, const std::optional<QString>& customerId, double amountPaid,
                             double creditApplied)
{
    if (!isFiniteNumber(creditApplied))
        return Error::invalid(QStringLiteral("Credit applied must be a valid number."));
    if (above(0.0, creditApplied))
        return Error::invalid(QStringLiteral("Credit applied cannot be negative."));
    if (above(creditApplied, amountPaid)) {
        return Error::invalid(QStringLiteral("Credit applied (%1) cannot exceed amount paid (%2).")
                                  .arg(twoDecimals(creditApplied), twoDecimals(amountPaid)));
    }
    const bool keepsCustomer = customerId && sale.text("customer_id") == *customerId;
    const double used = keepsCustomer ? creditUsedBy(db, sale) : 0.0;
    if (creditApplied > used + kSettledTolerance) {
        return Error::conflict(QStringLiteral("Credit applied (%1) cannot exceed the credit this sale used (%2).")
                                   .arg(twoDecimals(creditApplied), twoDecimals(used)));
    }
    return {};
}

// The checks on an amount paid that are not about the total: a new sale may
// be paid beyond it (the rest becomes credit, or change).
Result<void> checkAmountPaid(double amountPaid)
{
    if (!isFiniteNumber(amountPaid))
        return Error::invalid(QStringLiteral("Amount paid must be a valid number."));
    if (above(0.0, amountPaid))
        return Error::invalid(QStringLiteral("Amount paid cannot be negative."));
    return {};
}

// What the customer owes by the balance rule, as `tx` sees it: live sales
// less live payments, 0 when settled or in credit.
double owedNow(SqlDb& tx, const QString& customerId)
{
    const double invoiced = tx.scalar(QStringLiteral("SELECT COALESCE(SUM(total_amount), 0) FROM sales "
                                                     "WHERE customer_id=? AND is_deleted=0"),
                                      {customerId})
                                .toDouble();
    const double paid = tx.scalar(QStringLiteral("SELECT COALESCE(SUM(amount), 0) FROM customer_payments "
                                                 "WHERE customer_id=? AND is_deleted=0"),
                                  {customerId})
                            .toDouble();
    return splitBalance(invoiced - paid).balance;
}

// Refuses, inside the sale's transaction, a write that took the customer's
// balance above their credit limit (a limit of 0 is none). A write that
// leaves an earlier excess as it was, or lowers it, passes.
void holdCreditLimit(SqlDb& tx, const QString& customerId, double owedBefore)
{
    const Row customer =
        tx.queryOne(QStringLiteral("SELECT name, credit_limit FROM customers WHERE id=? LIMIT 1"), {customerId});
    const double limit = customer.real("credit_limit");
    if (customer.isEmpty() || !(limit > kSettledTolerance))
        return;
    const double owed = owedNow(tx, customerId);
    if (owed > limit + kSettledTolerance && owed > owedBefore + kSettledTolerance) {
        throw Refusal(Error::conflict(QStringLiteral("This sale would take %1's balance to %2, beyond the credit "
                                                     "limit of %3.")
                                          .arg(customer.text("name"), formatMoney(owed), formatMoney(limit))));
    }
}

} // namespace

double SaleLineItem::margin() const
{
    const double money = lineTotal();
    return money > 0 ? lineProfit() / money * 100 : 0;
}

SaleRepository& SaleRepository::instance()
{
    static SaleRepository repository;
    return repository;
}

SaleRepository::SaleRepository() : validation_(ValidationService::instance()) {}

Result<void> SaleRepository::validateItems(const QList<SaleLineItem>& items,
                                           const BatchQuantities& existingQtyMap) const
{
    if (items.isEmpty())
        return Error::invalid(QStringLiteral("Cart is empty."));
    BatchQuantities taken;
    for (const SaleLineItem& item : items) {
        const QString name = item.productName + QStringLiteral(": ");
        if (!isFiniteNumber(item.sellingPrice))
            return Error::invalid(name + QStringLiteral("Selling price must be a valid number."));
        if (!(item.sellingPrice > 0))
            return Error::invalid(name + QStringLiteral("Selling price must be greater than zero."));
        if (!isFiniteNumber(item.qty))
            return Error::invalid(name + QStringLiteral("Quantity must be a valid number."));
        if (!(item.qty > 0))
            return Error::invalid(name + QStringLiteral("Quantity must be greater than zero."));
        if (!isFiniteNumber(item.conversionFactor))
            return Error::invalid(name + QStringLiteral("Unit conversion factor must be a valid number."));
        if (!(item.conversionFactor > 0))
            return Error::invalid(name + QStringLiteral("Unit conversion factor must be greater than zero."));
        if (isTooLarge(item.qty) || isTooLarge(item.baseQty()))
            return Error::invalid(name + quantityTooLargeMessage());
        if (isTooLarge(item.sellingPrice) || isTooLarge(item.lineTotal()))
            return Error::invalid(name + amountTooLargeMessage());

        const double requested = taken[item.batchId] += item.baseQty();
        const Result<void> check =
            validation_.validateSaleItem(item.batchId, existingQtyMap.value(item.batchId, 0.0), requested);
        if (!check) {
            return Error{check.error().kind,
                         QStringLiteral("%1 (%2): %3").arg(item.productName, item.batchNumber, check.errorText())};
        }
    }
    if (isTooLarge(saleTotal(items)))
        return Error::invalid(amountTooLargeMessage());
    return {};
}

Result<QString> SaleRepository::createSale(const QString& businessId, const std::optional<QString>& customerId,
                                           const QList<SaleLineItem>& items, const QString& paymentMethod,
                                           const std::optional<QString>& referenceNo, double amountPaid,
                                           const QString& userId, double creditApplied) const
{
    try {
        const double total = saleTotal(items);
        const std::optional<QString> customer = customerOf(customerId);
        const Result<void> lines = validateItems(items);
        // A line that is not a number would otherwise surface as a total that is none.
        if (!isFiniteNumber(total) && !lines)
            return lines.error();
        if (isTooLarge(amountPaid) || isTooLarge(creditApplied))
            return Error::invalid(amountTooLargeMessage());
        if (Result<void> payment = checkAmountPaid(amountPaid); !payment)
            return payment.error();
        if (Result<void> credit = checkCredit(customer, amountPaid, total, creditApplied); !credit)
            return credit.error();
        if (!lines)
            return lines.error();

        const QString saleId = generateUuid();
        const QString now = nowTimestamp();
        const double stored = std::clamp(amountPaid, 0.0, total);
        const double cashPart = std::max(0.0, stored - std::max(0.0, creditApplied));
        // Paid beyond the total: a customer's credit; without a customer,
        // change given back.
        const double overpayment = customer ? std::max(0.0, amountPaid - stored) : 0.0;

        const QStringList queued = LocalDb::instance().transaction([&](SqlDb& tx) {
            QueuedChanges written;
            recheckStock(tx, items, true);
            const double owedBefore = customer ? owedNow(tx, *customer) : 0.0;
            const Row sale{{"id", saleId},
                           {"business_id", businessId},
                           {"user_id", userId},
                           {"customer_id", textOrNull(customer)},
                           {"reference_no", textOrNull(referenceNo)},
                           {"total_amount", total},
                           {"amount_paid", stored},
                           {"sale_date", now},
                           {"created_at", now},
                           {"updated_at", now},
                           {"is_deleted", 0},
                           {"is_synced", 0}};
            tx.insertNew(kSales, sale);
            written.append({kSales, saleId, QStringLiteral("INSERT"), livePayload(sale, kSaleKeys)});
            writeLines(tx, saleId, items, now, written);
            if (customer && cashPart > kSettledTolerance) {
                insertPayment(tx,
                              {businessId, *customer, saleId, cashPart, paymentMethod,
                               QStringLiteral("Payment at point of sale")},
                              now, written);
            }
            if (customer && overpayment > kSettledTolerance) {
                insertPayment(tx,
                              {businessId, *customer, saleId, overpayment, kOverpaymentMethod,
                               QStringLiteral("Overpayment credit at point of sale")},
                              now, written);
            }
            if (customer)
                holdCreditLimit(tx, *customer, owedBefore);
            AuditService::instance().logSale(tx,
                                             {AuditAction::saleCreated, businessId, saleId,
                                              customer.value_or(QString()), std::nullopt,
                                              DocumentMoney{total, stored}});
            return queueInTransaction(tx, written);
        });
        noteQueued(queued);
        return saleId;
    } catch (const Refusal& refusal) {
        return refusal.error();
    } catch (const std::exception& error) {
        return Error::storage(QStringLiteral("Failed to save sale: ") + failureText(error));
    }
}

Result<QString> SaleRepository::editSale(const QString& businessId, const std::optional<QString>& customerId,
                                         const QList<SaleLineItem>& items, const std::optional<QString>& referenceNo,
                                         const QString& saleId, double amountPaid,
                                         std::optional<double> creditApplied) const
{
    try {
        const QString now = nowTimestamp();
        SqlDb& db = LocalDb::instance().db();
        const Row current = liveSale(db, saleId);
        if (current.isEmpty())
            return Error::notFound(QStringLiteral("Sale not found."));
        const BatchQuantities held = perBatch(heldLines(db, saleId));
        const double total = saleTotal(items);
        const std::optional<QString> customer = customerOf(customerId);

        if (!isFiniteNumber(amountPaid))
            return Error::invalid(QStringLiteral("Amount paid must be a valid number."));
        if (amountPaid < 0)
            return Error::invalid(QStringLiteral("Payment cannot be negative."));
        if (isTooLarge(amountPaid))
            return Error::invalid(amountTooLargeMessage());
        if (Result<void> lines = validateItems(items, held); !lines)
            return lines.error();
        if (!isFiniteNumber(total))
            return Error::invalid(QStringLiteral("Total must be a valid number."));
        if (creditApplied) {
            if (Result<void> credit = checkEditCredit(db, current, customer, amountPaid, *creditApplied); !credit)
                return credit.error();
        }

        const QStringList queued = LocalDb::instance().transaction([&](SqlDb& tx) {
            // Read again inside the transaction: a sale voided or edited since
            // the checks must not return its stock a second time.
            const Row sale = liveSale(tx, saleId);
            if (sale.isEmpty())
                throw Refusal(Error::notFound(QStringLiteral("Sale not found.")));
            if (savesAsItStands(tx, sale, customer, items, referenceNo, amountPaid, creditApplied))
                return QStringList();
            const QList<HeldLine> oldLines = heldLines(tx, saleId);
            const EditPayment payment = editPayment(tx, sale, customer, amountPaid, total, creditApplied);
            const double owedBefore = customer ? owedNow(tx, *customer) : 0.0;

            returnStock(tx, oldLines, now);
            recheckStock(tx, items, false);
            QueuedChanges lineChanges;
            retireLines(tx, saleId, oldLines, now, lineChanges);
            writeLines(tx, saleId, items, now, lineChanges);

            const int changed = tx.execute(
                QStringLiteral("UPDATE sales SET customer_id=?, reference_no=?, total_amount=?, amount_paid=?, "
                               "updated_at=?, is_synced=0 WHERE id=? AND is_deleted=0"),
                {textOrNull(customer), textOrNull(referenceNo), total, payment.stored, now, saleId});
            if (changed != 1)
                throw Refusal(Error::notFound(QStringLiteral("Sale not found.")));

            QueuedChanges written;
            reconcilePayments(tx, {businessId, saleId, customer, payment.cashPart, payment.overpayment}, now, written);
            // Credit the customers had may have gone with the rows that moved
            // or shrank; the sales it paid give up what is no longer there.
            settleCreditUse(tx, sale.text("customer_id"), now, written);
            if (customer && *customer != sale.text("customer_id"))
                settleCreditUse(tx, *customer, now, written);
            if (customer)
                holdCreditLimit(tx, *customer, owedBefore);
            const double paid =
                tx.scalar(QStringLiteral("SELECT amount_paid FROM sales WHERE id=?"), {saleId}).toDouble();
            const Row header{{"id", saleId},
                             {"business_id", businessId},
                             {"customer_id", textOrNull(customer)},
                             {"reference_no", textOrNull(referenceNo)},
                             {"total_amount", total},
                             {"amount_paid", paid},
                             {"updated_at", now}};
            written.append({kSales, saleId, QStringLiteral("UPDATE"), livePayload(header, kSaleUpdateKeys)});
            written.append(lineChanges);
            AuditService::instance().logSale(tx,
                                             {AuditAction::saleEdited, businessId, saleId, customer.value_or(QString()),
                                              DocumentMoney{sale.real("total_amount"), sale.real("amount_paid")},
                                              DocumentMoney{total, paid}});
            return queueInTransaction(tx, written);
        });
        noteQueued(queued);
        return saleId;
    } catch (const Refusal& refusal) {
        return refusal.error();
    } catch (const std::exception& error) {
        return Error::storage(QStringLiteral("Failed to update sale: ") + failureText(error));
    }
}

Result<QString> SaleRepository::voidSale(const QString& saleId, const QString& reason) const
{
    try {
        const QString now = nowTimestamp();
        const QStringList queued = LocalDb::instance().transaction([&](SqlDb& tx) {
            const Row sale = liveSale(tx, saleId);
            if (sale.isEmpty())
                throw Refusal(Error::notFound(QStringLiteral("Sale not found.")));
            const QList<HeldLine> lines = heldLines(tx, saleId);
            returnStock(tx, lines, now);
            // The retired lines are queued too, so that no pull brings them
            // back live.
            QueuedChanges changes = {deletedChange(kSales, saleId)};
            retireLines(tx, saleId, lines, now, changes);
            const int changed = tx.execute(
                QStringLiteral("UPDATE sales SET is_deleted=1, updated_at=?, is_synced=0 WHERE id=? AND is_deleted=0"),
                {now, saleId});
            if (changed != 1)
                throw Refusal(Error::notFound(QStringLiteral("Sale not found.")));
            AuditService::instance().logSale(
                tx,
                {AuditAction::saleVoided, sale.text("business_id"), saleId, sale.text("customer_id"),
                 DocumentMoney{sale.real("total_amount"), sale.real("amount_paid")}, std::nullopt, reason});
            return queueInTransaction(tx, changes);
        });
        noteQueued(queued);
        return saleId;
    } catch (const Refusal& refusal) {
        return refusal.error();
    } catch (const std::exception& error) {
        return Error::storage(QStringLiteral("Failed to void sale: ") + failureText(error));
    }
}

} // namespace twl
