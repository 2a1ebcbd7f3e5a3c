/*
 * Holds the logic behind the counter's sale screen: stock and unit helpers for adding lines,
 * loading an existing sale for an edit, and NewSaleModel. The model keeps the cart, customer,
 * credit and payment state and emits a change after its mutations. start() must run first: a new
 * sale gets an automatic reference, while an edit loads its lines, customer, credit used and cash
 * paid and opens directly on the payment stage. Lines are shared objects that cart cards edit in
 * place, and totals, balance and overpayment are computed from them on each call. validateCart and
 * proceedToPayment gate the payment stage, and save() writes through SaleRepository once canSave()
 * holds.
 */
#include "screens/sales/new_sale_logic.h"

#include "core/database/local_db.h"
#include "core/platform/app_services.h"
#include "core/platform/clock.h"
#include "core/services/balances.h"
#include "core/services/role_guard.h"
#include "core/state/business_rows.h"
#include "core/utils/formatters.h"
#include "core/utils/numbers.h"
#include "providers/auth_provider.h"
#include "screens/sales/sales_logic.h"

#include <algorithm>
#include <cmath>

namespace twl::sales {

namespace {

// The payment method text that marks a customer's overpayment credit rows; loadSaleToEdit uses it
// to tell them apart from the point-of-sale payment.
const QString kOverpaymentMethod = QStringLiteral("Credit (Overpayment)");

QString twoDecimalText(double value)
{
    return toFixed(value, 2);
}

// Empty when there is no session or the session has no business.
QString businessIdOf(const std::optional<UserSession>& session)
{
    return session ? session->businessId.value_or(QString()) : QString();
}

// What a customer row says the customer owes by the balance rule: its
// computed balance (the picker's rows and an edit's carry one). A row without
// one is a customer just added, who owes nothing; the stored `balance_owed`
// is not kept up to date and is never read.
double owedBy(const Row& customer)
{
    return customer.real("computed_balance");
}

} // namespace

// "SALES" followed by year, month, day, hour, minute and second with no separators; two sales
// started in the same second get the same text.
QString autoReference(const QDateTime& moment)
{
    return QStringLiteral("SALES") + moment.toString(QStringLiteral("yyyyMMddHHmmss"));
}

bool isLowOnStock(const SaleLineItem& line)
{
    // The same 80% rule as the cart's copy: the line must take more than 0.8 of its recorded
    // stock, and stock of 0 or less never counts as low.
    return line.availableBaseQty > 0 && line.baseQty() / line.availableBaseQty > 0.8 + kEpsilon;
}

double stockLeftInUnit(const SaleLineItem& line)
{
    return line.conversionFactor > 0 ? line.availableBaseQty / line.conversionFactor : line.availableBaseQty;
}

QString lowStockTag(const SaleLineItem& line)
{
    return QStringLiteral("Low: %1 left").arg(toFixed(stockLeftInUnit(line), 1));
}

QString lowStockNote(const QList<CartLine>& cart)
{
    QList<const SaleLineItem*> low;
    for (const CartLine& line : cart) {
        if (isLowOnStock(*line))
            low.append(line.get());
    }
    if (low.isEmpty())
        return {};
    if (low.size() == 1) {
        const SaleLineItem& line = *low.first();
        return QStringLiteral("Low stock: \"%1\" — only %2 %3 available.")
            .arg(line.productName, toFixed(stockLeftInUnit(line), 1), line.unitName);
    }
    return QStringLiteral("%1 items are low or near stock limit.").arg(low.size());
}

// ---- the add-item sheet ------------------------------------------------------

Rows readSellableBatches(SqlDb& db, const QString& businessId)
{
    // Batches with stock above zero, not deleted, ordered by product name and then by creation,
    // oldest first.
    static const QString sql =
        QStringLiteral("SELECT b.*, p.name AS product_name, p.base_unit_name, p.id AS prod_id "
                       "FROM batches b JOIN products p ON b.product_id = p.id "
                       "WHERE b.business_id = ? AND b.current_qty_base_unit > 0 AND b.is_deleted = 0 "
                       "ORDER BY p.name, b.created_at ASC, b.batch_number");
    return db.query(sql, {businessId});
}

AsyncProvider<Rows>& sellableBatchesProvider()
{
    return businessRows("sellableBatches", &readSellableBatches);
}

bool batchMatches(const Row& batch, const QString& search)
{
    return search.isEmpty() || batch.text("product_name").contains(search, Qt::CaseInsensitive)
        || batch.text("batch_number").contains(search, Qt::CaseInsensitive);
}

Rows filterBatches(const Rows& batches, const QString& search)
{
    Rows kept;
    for (const Row& batch : batches) {
        if (batchMatches(batch, search))
            kept.append(batch);
    }
    return kept;
}

QString batchTag(double stock, int index)
{
    // Low stock wins over position; index 0 gets FIFO only when it holds 10 or more base units.
    if (stock < 10)
        return QStringLiteral("LOW");
    if (index == 0)
        return QStringLiteral("FIFO");
    return QStringLiteral("OK");
}

QString stockText(double stock)
{
    if (std::abs(stock - std::round(stock)) < kEpsilon)
        return toFixed(stock, 0);
    return toFixed(stock, 1);
}

bool sessionSeesCosts()
{
    const std::optional<UserSession>& session = sessionProvider().value();
    return session && RoleGuard::instance().canSeeProfitMargins(session->role);
}

QString batchDetailText(const Row& batch, bool showCost)
{
    if (!showCost)
        return QStringLiteral("Batch: ") + batch.text("batch_number");
    return QStringLiteral("Batch: %1  ·  Cost: %2/%3")
        .arg(batch.text("batch_number"), formatMoney(batch.real("cost_per_base_unit")), batch.text("base_unit_name"));
}

Rows loadSaleUnits(const QString& productId)
{
    return LocalDb::instance().db().query(
        QStringLiteral("SELECT * FROM product_units WHERE product_id=? AND is_deleted=0 "
                       "ORDER BY is_base_unit DESC, rowid"),
        {productId});
}

QString unitChipDetail(const Row& unit)
{
    return QStringLiteral("×") + shortestPlain(unit.real("conversion_factor")) + QStringLiteral("  |  ")
        + formatMoney(unit.real("selling_price"));
}

QString unitPriceText(const Row& unit)
{
    const double price = unit.real("selling_price");
    // Prices of zero or below show as "0.00", the text isPriceMissing flags.
    return price > 0 ? twoDecimalText(price) : QStringLiteral("0.00");
}

bool isPriceMissing(const QString& priceText)
{
    return priceText.isEmpty() || priceText == QLatin1String("0.00");
}

Result<SaleLineItem> checkNewLine(const Row& batch, const Row& unit, const QString& qtyText, const QString& priceText,
                                  double available)
{
    const double qty = parseDecimal(qtyText);
    const double price = parseDecimal(priceText);
    if (!(qty > 0))
        return Error::invalid(QStringLiteral("Quantity must be greater than zero."));
    if (!(price > 0))
        return Error::invalid(QStringLiteral("Selling price must be greater than zero."));
    // A factor that is zero, negative, NaN or infinite is refused before it is used to divide in
    // the stock message.
    const double factor = unit.real("conversion_factor");
    if (!(factor > 0) || !std::isfinite(factor))
        return Error::invalid(QStringLiteral("Unit conversion factor must be greater than zero."));
    if (isTooLarge(qty) || isTooLarge(qty * factor))
        return Error::invalid(quantityTooLargeMessage());
    if (isTooLarge(price) || isTooLarge(qty * price))
        return Error::invalid(amountTooLargeMessage());
    // Negative availability counts as 0; kQuantityTolerance lets a line take a hair more than what
    // is left without being refused.
    const double left = std::max(0.0, available);
    if (qty * factor > left + kQuantityTolerance) {
        return Error::conflict(QStringLiteral("Insufficient stock. Max: %1 %2 (%3 %4).")
                                   .arg(twoDecimalText(left / factor), unit.text("unit_name"), twoDecimalText(left),
                                        batch.text("base_unit_name")));
    }
    SaleLineItem line;
    line.batchId = batch.text("id");
    line.batchNumber = batch.text("batch_number");
    line.productName = batch.text("product_name");
    line.productUnitId = unit.text("id");
    line.unitName = unit.text("unit_name");
    line.conversionFactor = factor;
    line.costPerBaseUnit = batch.real("cost_per_base_unit");
    line.availableBaseQty = left;
    line.qty = qty;
    line.sellingPrice = price;
    return line;
}

// ---- loading a sale for an edit ----------------------------------------------

SaleToEdit loadSaleToEdit(const QString& saleId)
{
    // found stays false, and everything else keeps its default, when the sale is missing or
    // deleted.
    SqlDb& db = LocalDb::instance().db();
    SaleToEdit edit;
    const Row sale = db.queryOne(QStringLiteral("SELECT * FROM sales WHERE id=? AND is_deleted=0 LIMIT 1"), {saleId});
    if (sale.isEmpty())
        return edit;
    edit.found = true;
    // A sale stored without a reference gets a fresh automatic one, so the edit always has a
    // reference to show.
    edit.reference =
        sale.isNull("reference_no") ? autoReference(AppServices::clock().now()) : sale.text("reference_no");
    // A negative stored amount paid is read as 0. A sale without a customer keeps the whole amount
    // as cash and no credit used.
    const double paid = std::max(0.0, sale.real("amount_paid"));
    edit.amountPaid = paid;
    if (!sale.isNull("customer_id")) {
        // The sale's payment rows: the point-of-sale row is the cash paid for
        // it, the overpayment credit the cash paid beyond it; what the amount
        // paid holds beyond the point-of-sale row came from credit.
        const Row cash = db.queryOne(QStringLiteral("SELECT "
                                                    "  (SELECT amount FROM customer_payments WHERE sale_id=?1 AND "
                                                    "   is_deleted=0 AND payment_method<>?2 ORDER BY rowid LIMIT 1) "
                                                    "  AS counter, "
                                                    "  (SELECT COALESCE(SUM(amount), 0) FROM customer_payments "
                                                    "   WHERE sale_id=?1 AND is_deleted=0 AND payment_method=?2) "
                                                    "  AS over"),
                                     {saleId, kOverpaymentMethod});
        // counter is the sale's first payment row that is not overpayment credit. With amount_paid
        // 100, a counter row of 70 and overpayment rows of 15: creditUsed = 30 and amountPaid =
        // 100 - 30 + 15 = 85, the cash handed over.
        const double counter = cash.real("counter");
        edit.creditUsed = std::max(0.0, paid - counter);
        edit.amountPaid = paid - edit.creditUsed + cash.real("over");
        Row customer =
            db.queryOne(QStringLiteral("SELECT * FROM customers WHERE id=? LIMIT 1"), {sale.text("customer_id")});
        if (!customer.isEmpty()) {
            // computed_balance is set on the row so that owedBy reads a balance for this customer,
            // just as it does for the picker's rows.
            const CustomerBalanceInfo info = computeCustomerBalanceInfo(customer.text("id"));
            customer.set(QStringLiteral("computed_balance"), info.balance);
            edit.customer = customer;
            edit.customerCredit = info.credit;
        }
    }
    // The inner joins drop any line whose unit, batch or product row is missing; the count below
    // includes them.
    const Rows lines =
        db.query(QStringLiteral("SELECT si.batch_id, si.product_unit_id, si.qty_sold, si.selling_price_per_unit, "
                                "  pu.unit_name, pu.conversion_factor, b.batch_number, b.cost_per_base_unit, "
                                "  p.name AS product_name "
                                "FROM sale_items si "
                                "JOIN product_units pu ON si.product_unit_id = pu.id "
                                "JOIN batches b ON si.batch_id = b.id "
                                "JOIN products p ON b.product_id = p.id "
                                "WHERE si.sale_id = ? AND si.is_deleted = 0 ORDER BY si.rowid"),
                 {saleId});
    for (const Row& row : lines) {
        SaleLineItem line;
        line.batchId = row.text("batch_id");
        line.batchNumber = row.text("batch_number");
        line.productName = row.text("product_name");
        line.productUnitId = row.text("product_unit_id");
        line.unitName = row.text("unit_name");
        line.conversionFactor = row.real("conversion_factor");
        line.costPerBaseUnit = row.real("cost_per_base_unit");
        // Zero availability keeps loaded lines from ever showing as low on stock.
        line.availableBaseQty = 0;
        line.qty = row.real("qty_sold");
        line.sellingPrice = row.real("selling_price_per_unit");
        edit.lines.append(line);
    }
    const qint64 live =
        db.scalar(QStringLiteral("SELECT COUNT(*) FROM sale_items WHERE sale_id=? AND is_deleted=0"), {saleId})
            .toLongLong();
    // Five live lines of which three joined give 2 missing; a negative difference is clamped to 0.
    edit.missingLines = int(std::max<qint64>(0, live - lines.size()));
    return edit;
}

QString missingLinesMessage(int count)
{
    // One line, or a count of 0 or less, gets the singular wording.
    if (count > 1) {
        return QStringLiteral("This sale cannot be edited: %1 of its lines refer to a product, unit or batch "
                              "that is no longer on this device.")
            .arg(count);
    }
    return QStringLiteral("This sale cannot be edited: one of its lines refers to a product, unit or batch "
                          "that is no longer on this device.");
}

// Sums base quantities per batch over the sale's live lines: two lines from one batch with 3 and 4
// give 7. availableFor and validateCart count these as stock the sale already holds.
BatchQuantities heldQuantities(const QString& saleId)
{
    BatchQuantities held;
    const Rows rows = LocalDb::instance().db().query(
        QStringLiteral("SELECT batch_id, qty_sold_base_unit FROM sale_items WHERE sale_id=? AND is_deleted=0"),
        {saleId});
    for (const Row& row : rows)
        held[row.text("batch_id")] += row.real("qty_sold_base_unit");
    return held;
}

// ---- the sale being put together ---------------------------------------------

NewSaleModel::NewSaleModel(std::optional<QString> saleId, QObject* parent) : QObject(parent), saleId_(std::move(saleId))
{}

void NewSaleModel::start()
{
    // A new sale gets only its reference. loading_ becomes false on every path, which canSave
    // needs.
    if (!isEdit()) {
        reference_ = autoReference(AppServices::clock().now());
        loading_ = false;
        emitChanged();
        return;
    }
    try {
        const SaleToEdit edit = loadSaleToEdit(*saleId_);
        loading_ = false;
        if (!edit.found) {
            emitChanged();
            return;
        }
        reference_ = edit.reference;
        customer_ = edit.customer;
        customerCredit_ = edit.customerCredit;
        creditApplied_ = edit.creditUsed;
        for (const SaleLineItem& line : edit.lines)
            cart_.append(std::make_shared<SaleLineItem>(line));
        // Lines that could not be loaded turn into a refusal, which no method in this file clears,
        // and which blocks validateCart and save.
        if (edit.missingLines > 0) {
            refusal_ = missingLinesMessage(edit.missingLines);
            error_ = refusal_;
        }
        // An edit opens on the payment stage with the cash it was paid.
        paymentStage_ = true;
        setAmountByCode(edit.amountPaid);
    } catch (const std::exception& failure) {
        loading_ = false;
        refusal_ = QStringLiteral("This sale could not be read: ") + QString::fromUtf8(failure.what());
        error_ = refusal_;
    }
    emitChanged();
}

void NewSaleModel::addLine(const SaleLineItem& line)
{
    cart_.append(std::make_shared<SaleLineItem>(line));
    // Any older error is replaced by the refusal, which is usually empty.
    error_ = refusal_;
    emitChanged();
}

void NewSaleModel::removeLine(const CartLine& line)
{
    // removeOne compares shared pointers, so only this exact line object is removed.
    if (!cart_.removeOne(line))
        return;
    error_ = refusal_;
    if (cart_.isEmpty() && paymentStage_) {
        backToCart();
        return;
    }
    emitChanged();
}

bool NewSaleModel::setLineQtyText(const CartLine& line, const QString& text)
{
    const std::optional<double> qty = tryParseDecimal(text);
    // A refused quantity emits nothing and leaves the line as it was.
    if (!qty || !(*qty > 0) || isTooLarge(*qty))
        return false;
    line->qty = *qty;
    emitChanged();
    return true;
}

bool NewSaleModel::setLinePriceText(const CartLine& line, const QString& text)
{
    const std::optional<double> price = tryParseDecimal(text);
    // Zero is a valid price here; only negative, unparseable or too-large text is refused.
    if (!price || *price < 0 || isTooLarge(*price))
        return false;
    line->sellingPrice = *price;
    emitChanged();
    return true;
}

double NewSaleModel::availableFor(const QString& batchId, double stock) const
{
    double available = stock;
    // Each call re-reads the sale's held quantities from the database.
    if (isEdit())
        available += heldQuantities(*saleId_).value(batchId, 0.0);
    for (const CartLine& line : cart_) {
        if (line->batchId == batchId)
            available -= line->baseQty();
    }
    return available;
}

double NewSaleModel::total() const
{
    double sum = 0;
    for (const CartLine& line : cart_)
        sum += line->lineTotal();
    return sum;
}

double NewSaleModel::balance() const
{
    // What is still owed, never below 0: a total of 100 with 60 cash and 20 credit leaves 20,
    // while paying 130 leaves 0 and the excess counts as overpayment.
    const double t = total();
    const double paid = paidInAll();
    return paid < t ? t - paid : 0;
}

double NewSaleModel::paidInAll() const
{
    // Cash plus credit, with credit capped by creditApplied().
    return amountPaid_ + creditApplied();
}

double NewSaleModel::grossProfit() const
{
    double sum = 0;
    for (const CartLine& line : cart_)
        sum += line->lineProfit();
    return sum;
}

void NewSaleModel::pickCustomer(const Row& customer)
{
    // Credit is read before anything changes. Applied credit is dropped only when the customer
    // actually changes, so picking the same customer again keeps it.
    const double credit = computeCustomerCredit(customer.text("id"));
    if (!customer_ || customer_->text("id") != customer.text("id"))
        dropCredit();
    customer_ = customer;
    customerCredit_ = credit;
    emitChanged();
}

void NewSaleModel::setNewCustomer(const Row& customer)
{
    // A customer just added has no credit yet, so it is set to 0 without a read.
    dropCredit();
    customer_ = customer;
    customerCredit_ = 0;
    emitChanged();
}

void NewSaleModel::clearCustomer()
{
    dropCredit();
    customer_.reset();
    emitChanged();
}

bool NewSaleModel::customerOwes() const
{
    // Owes means a computed balance above 0.
    return customer_ && owedBy(*customer_) > 0;
}

QString NewSaleModel::customerDetail() const
{
    // Debt is shown before credit; a customer with neither shows no detail.
    if (!customer_)
        return {};
    const double owed = owedBy(*customer_);
    if (owed > 0)
        return QStringLiteral("Owes: ") + formatMoney(owed);
    if (customerCredit_ > 0)
        return QStringLiteral("Credit: ") + formatMoney(customerCredit_) + QStringLiteral(" available");
    return {};
}

bool NewSaleModel::validateCart()
{
    error_.clear();
    if (!refusal_.isEmpty()) {
        error_ = refusal_;
        emitChanged();
        return false;
    }
    if (cart_.isEmpty()) {
        error_ = QStringLiteral("Add at least one item.");
        emitChanged();
        return false;
    }
    QList<SaleLineItem> items;
    for (const CartLine& line : cart_)
        items.append(*line);
    const BatchQuantities held = isEdit() ? heldQuantities(*saleId_) : BatchQuantities{};
    if (const Result<void> lines = SaleRepository::instance().validateItems(items, held); !lines) {
        error_ = lines.errorText();
        emitChanged();
        return false;
    }
    emitChanged();
    return true;
}

bool NewSaleModel::proceedToPayment()
{
    bool ok = false;
    try {
        ok = validateCart();
    } catch (const std::exception& failure) {
        error_ = QString::fromUtf8(failure.what());
        emitChanged();
        return false;
    }
    if (!ok)
        return false;
    paymentStage_ = true;
    emitChanged();
    return true;
}

void NewSaleModel::backToCart()
{
    paymentStage_ = false;
    if (isEdit()) {
        // What the sale was paid stays: only what the cashier types changes it.
        setAmountByCode(amountPaid_);
    } else {
        // A new sale returning to the cart loses its applied credit and its cash, so both must be
        // entered again.
        creditApplied_ = 0;
        setAmountByCode(0);
    }
    emitChanged();
}

void NewSaleModel::setPaymentMethod(const QString& method)
{
    // The call is ignored when canChooseMethod() is false.
    if (!canChooseMethod())
        return;
    paymentMethod_ = method;
    emitChanged();
}

double NewSaleModel::creditApplied() const
{
    // The stored credit is clamped to [0, total] on each read, so shrinking the cart lowers the
    // credit applied: 50 stored with a total of 30 reads as 30.
    return std::clamp(creditApplied_, 0.0, std::max(0.0, total()));
}

void NewSaleModel::setAmountTyped(const QString& text)
{
    // Unparseable or non-positive text counts as 0. Unlike setAmountByCode, this does not touch
    // amountPaidText_ or emit amountTextSet, so the field keeps what was typed.
    const double amount = parseDecimal(text);
    amountPaid_ = amount > 0 ? amount : 0;
    emitChanged();
}

void NewSaleModel::payInFull()
{
    // Fills in the cash still needed after credit: a total of 100 with 25 credit gives 75.00.
    // setAmountByCode emits only amountTextSet, hence the change signal after it.
    setAmountByCode(std::max(0.0, total() - creditApplied()));
    emitChanged();
}

bool NewSaleModel::canApplyCredit() const
{
    // Credit can be offered only on a new sale with a chosen customer holding more than the
    // settled tolerance, and only while none is applied; once credit is applied, the row offers
    // clearing instead.
    return !isEdit() && customer_ && customerCredit_ > kSettledTolerance && !canClearCredit();
}

bool NewSaleModel::canClearCredit() const
{
    return creditApplied() > kSettledTolerance;
}

bool NewSaleModel::showsCreditRow() const
{
    return canApplyCredit() || canClearCredit();
}

QString NewSaleModel::creditText() const
{
    if (canClearCredit())
        return QStringLiteral("Credit applied: ") + formatMoney(creditApplied());
    return (customer_ ? customer_->text("name") : QString()) + QStringLiteral(" has ") + formatMoney(customerCredit_)
        + QStringLiteral(" credit");
}

void NewSaleModel::applyCredit()
{
    if (!canApplyCredit())
        return;
    // Applies as much credit as the total needs: 80 of credit on a total of 50 applies 50.
    creditApplied_ = std::min(customerCredit_, total());
    emitChanged();
}

void NewSaleModel::clearCredit()
{
    creditApplied_ = 0;
    emitChanged();
}

bool NewSaleModel::hasOverpayment() const
{
    // Only an excess above the settled tolerance plus kEpsilon counts; smaller excesses are
    // treated as paid exactly.
    return paidInAll() > total() + kSettledTolerance + kEpsilon;
}

double NewSaleModel::overpayment() const
{
    return paidInAll() - total();
}

bool NewSaleModel::showsOverpaymentCredit() const
{
    // A customer's excess becomes credit, while a walk-in's excess is change (showsChange).
    return hasOverpayment() && customer_;
}

bool NewSaleModel::showsChange() const
{
    return hasOverpayment() && !customer_;
}

bool NewSaleModel::asksBeforeSaving() const
{
    // A walk-in sale that leaves something owed asks first, using walkInQuestion.
    return !customer_ && isOwedAmount(balance());
}

QString NewSaleModel::walkInQuestion() const
{
    return QStringLiteral("Record ") + formatMoney(balance()) + QStringLiteral(" owed by a walk-in customer?");
}

bool NewSaleModel::showsBalanceDue() const
{
    return !hasOverpayment() && isOwedAmount(balance());
}

bool NewSaleModel::showsWalkInWarning() const
{
    return showsBalanceDue() && !customer_;
}

QString NewSaleModel::saveLabel() const
{
    if (isEdit())
        return QStringLiteral("Save Changes");
    // Edits always read "Save Changes"; a new sale's label depends on whether anything stays owed.
    return isOwedAmount(balance()) ? QStringLiteral("Record Partial Sale") : QStringLiteral("Complete Sale");
}

bool NewSaleModel::canSeeProfit() const
{
    return sessionSeesCosts();
}

void NewSaleModel::toggleProfit()
{
    if (!canSeeProfit())
        return;
    showPnl_ = !showPnl_;
    emitChanged();
}

void NewSaleModel::setError(const QString& message)
{
    error_ = message;
    emitChanged();
}

void NewSaleModel::clearError()
{
    error_.clear();
    emitChanged();
}

bool NewSaleModel::canSave() const
{
    // Blocked while loading, while saving or once saved, under a refusal, before the payment
    // stage, or with an empty cart.
    return !loading_ && !saving_ && !saved_ && refusal_.isEmpty() && paymentStage_ && !cart_.isEmpty();
}

Result<QString> NewSaleModel::write() const
{
    const std::optional<UserSession> session = sessionProvider().value();
    // A missing business is checked first, then for edits the role, before anything is built.
    if (!session || !session->hasBusiness())
        return Error::invalid(QStringLiteral("No business selected."));
    if (isEdit() && !canManageSales(session))
        return Error::forbidden(QStringLiteral("Only Account and Admin users can edit sales."));
    const std::optional<QString> customerId = customer_ ? std::optional<QString>(customer_->text("id")) : std::nullopt;
    const QString trimmed = reference_.trimmed();
    const std::optional<QString> reference = trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
    // The cash typed and the credit applied, as the screen shows them.
    const double credit = customer_ ? creditApplied() : 0.0;
    const double amount = std::max(0.0, amountPaid_) + credit;
    QList<SaleLineItem> items;
    for (const CartLine& line : cart_)
        items.append(*line);
    SaleRepository& repository = SaleRepository::instance();
    // An edit passes no payment method or user id; only a new sale passes paymentMethod_ and
    // session->id.
    if (isEdit())
        return repository.editSale(businessIdOf(session), customerId, items, reference, *saleId_, amount, credit);
    return repository.createSale(businessIdOf(session), customerId, items, paymentMethod_, reference, amount,
                                 session->id, credit);
}

Result<QString> NewSaleModel::save()
{
    if (!canSave()) {
        // The refusal text is returned when there is one; otherwise a general message. error_ is
        // not changed on this path.
        return Error::conflict(refusal_.isEmpty() ? QStringLiteral("This sale cannot be saved now.") : refusal_);
    }
    // saving_ is set and announced before the write so the screen can show it is busy; after a
    // success, saved_ blocks a second save.
    saving_ = true;
    error_.clear();
    emitChanged();

    Result<QString> result = write();
    saving_ = false;
    if (result)
        saved_ = true;
    else
        error_ = result.errorText();
    emitChanged();
    return result;
}

ReceiptContent NewSaleModel::receiptFor(const QString& saleId) const
{
    const std::optional<UserSession>& session = sessionProvider().value();
    ReceiptContent receipt;
    // Falls back to a fixed business name when the session has none, or the name is empty.
    receipt.businessName = session && session->businessName && !session->businessName->isEmpty()
        ? *session->businessName
        : QStringLiteral("Tarnwell");
    receipt.customerName = customer_ ? customer_->text("name") : QStringLiteral("Walk-in");
    for (const CartLine& line : cart_)
        receipt.items.append({line->productName, line->unitName, line->qty, line->sellingPrice, line->lineTotal()});
    receipt.dateText = formatDateTime(AppServices::clock().now());
    receipt.saleId = saleId;
    // A walk-in customer paid beyond the total is given change; a customer's
    // excess is her credit, not change.
    receipt.amountPaid = customer_ ? std::min(paidInAll(), total()) : paidInAll();
    // For a walk-in, balance goes negative by the change due: total 100 and 120 paid give
    // amountPaid 120 and balance -20. For a customer, the paid amount is capped at 100 and the
    // balance is 0.
    receipt.balance = customer_ ? balance() : total() - paidInAll();
    receipt.total = total();
    receipt.servedBy = session ? session->username : QString();
    return receipt;
}

void NewSaleModel::setAmountByCode(double amount)
{
    // Sets the cash and its field text together, treating negatives as 0, and tells the field
    // through amountTextSet. It does not emit changed; callers do that.
    amountPaid_ = std::max(0.0, amount);
    amountPaidText_ = amountPaid_ > 0 ? twoDecimalText(amountPaid_) : QStringLiteral("0.00");
    Q_EMIT amountTextSet(amountPaidText_);
}

void NewSaleModel::dropCredit()
{
    // Silent on purpose: each caller emits its own change afterwards.
    creditApplied_ = 0;
}

} // namespace twl::sales
