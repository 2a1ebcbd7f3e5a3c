// The cart at the counter: the add-item sheet's batches, units and checks,
// and the model's lines, totals and the check before payment.

#include "screens/sales/new_sale_logic.h"

#include "core/database/local_db.h"
#include "core/services/role_guard.h"
#include "core/state/business_rows.h"
#include "core/utils/formatters.h"
#include "core/utils/numbers.h"
#include "providers/auth_provider.h"

#include <algorithm>
#include <cmath>

namespace twl::sales {

// Low means the line's base quantity is above 80% of availableBaseQty, with kEpsilon so that
// exactly 80% does not count: 8 of 10 is not low, 8.5 of 10 is. A line with no recorded
// availability (0 or less) is never low.
bool isLowOnStock(const SaleLineItem& line)
{
    return line.availableBaseQty > 0 && line.baseQty() / line.availableBaseQty > 0.8 + kEpsilon;
}

// Recorded stock expressed in the line's unit: 24 base units with a factor of 12 give 2. A factor
// of 0 or less falls back to base units.
double stockLeftInUnit(const SaleLineItem& line)
{
    return line.conversionFactor > 0 ? line.availableBaseQty / line.conversionFactor : line.availableBaseQty;
}

QString lowStockTag(const SaleLineItem& line)
{
    return QStringLiteral("Low: %1 left").arg(toFixed(stockLeftInUnit(line), 1));
}

// A single low line is named with its stock; two or more are only counted. An empty string means
// there is nothing to note.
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
    // Only batches that are not deleted and hold stock above zero are read. They are sorted by
    // product name and then oldest first, so the first batch under each product name is the
    // oldest.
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

// An empty search keeps every batch; otherwise the search is a case-insensitive substring of the
// product name or the batch number.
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

// Under 10 base units the tag is LOW whatever the position, so the first batch with 5 in stock
// shows LOW, not FIFO. Otherwise only index 0 is FIFO.
QString batchTag(double stock, int index)
{
    if (stock < 10)
        return QStringLiteral("LOW");
    if (index == 0)
        return QStringLiteral("FIFO");
    return QStringLiteral("OK");
}

// Whole numbers, within kEpsilon, print without decimals and others with one: 12.0000001 gives
// "12" and 12.5 gives "12.5".
QString stockText(double stock)
{
    if (std::abs(stock - std::round(stock)) < kEpsilon)
        return toFixed(stock, 0);
    return toFixed(stock, 1);
}

// False when there is no session; otherwise the session's role decides.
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

// Lists the base unit first, then the other live units in insertion order.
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

// A zero or negative price becomes "0.00", which isPriceMissing treats as missing, just as it does
// empty text.
QString unitPriceText(const Row& unit)
{
    const double price = unit.real("selling_price");
    return price > 0 ? toFixed(price, 2) : QStringLiteral("0.00");
}

bool isPriceMissing(const QString& priceText)
{
    return priceText.isEmpty() || priceText == QLatin1String("0.00");
}

// Checks run in order and the first failure is returned: quantity, price, unit factor, size
// limits, then stock. The !(x > 0) form also refuses NaN.
Result<SaleLineItem> checkNewLine(const Row& batch, const Row& unit, const QString& qtyText, const QString& priceText,
                                  double available)
{
    const double qty = parseDecimal(qtyText);
    const double price = parseDecimal(priceText);
    if (!(qty > 0))
        return Error::invalid(QStringLiteral("Quantity must be greater than zero."));
    if (!(price > 0))
        return Error::invalid(QStringLiteral("Selling price must be greater than zero."));
    const double factor = unit.real("conversion_factor");
    if (!(factor > 0) || !std::isfinite(factor))
        return Error::invalid(QStringLiteral("Unit conversion factor must be greater than zero."));
    if (isTooLarge(qty) || isTooLarge(qty * factor))
        return Error::invalid(quantityTooLargeMessage());
    if (isTooLarge(price) || isTooLarge(qty * price))
        return Error::invalid(amountTooLargeMessage());
    // available is what the batch can still give; a negative value (the cart already takes too
    // much) counts as 0. With 30 base units left and a unit factor of 12, a quantity of 3 needs 36
    // and is refused with a maximum of 2.50 of that unit (30.00 base).
    const double left = std::max(0.0, available);
    if (qty * factor > left + kQuantityTolerance) {
        return Error::conflict(QStringLiteral("Insufficient stock. Max: %1 %2 (%3 %4).")
                                   .arg(toFixed(left / factor, 2), unit.text("unit_name"), toFixed(left, 2),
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
    // The stock at the moment of adding is kept on the line, and isLowOnStock later measures the
    // line against it.
    line.availableBaseQty = left;
    line.qty = qty;
    line.sellingPrice = price;
    return line;
}

void NewSaleModel::addLine(const SaleLineItem& line)
{
    // Adding a line resets the message to the refusal, which is empty unless the sale may not be
    // saved, so older errors disappear.
    cart_.append(std::make_shared<SaleLineItem>(line));
    error_ = refusal_;
    emitChanged();
}

void NewSaleModel::removeLine(const CartLine& line)
{
    // A line that is not in the cart is ignored without a change signal. Removing the last line
    // during payment goes back to the cart, which emits the change itself.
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
    // Unparseable, zero, negative or too-large text returns false and leaves the line untouched;
    // the card shows its message on false.
    if (!qty || !(*qty > 0) || isTooLarge(*qty))
        return false;
    line->qty = *qty;
    emitChanged();
    return true;
}

bool NewSaleModel::setLinePriceText(const CartLine& line, const QString& text)
{
    const std::optional<double> price = tryParseDecimal(text);
    // A price of 0 is accepted here, whereas checkNewLine refuses it for a new line.
    if (!price || *price < 0 || isTooLarge(*price))
        return false;
    line->sellingPrice = *price;
    emitChanged();
    return true;
}

// Batch stock, plus (in an edit) what this sale already holds of the batch, minus what the cart's
// lines take. Stock 10, held 4, and cart lines of 3 and 2 base units give 10 + 4 - 5 = 9. The
// result can be negative.
double NewSaleModel::availableFor(const QString& batchId, double stock) const
{
    double available = stock;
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

double NewSaleModel::grossProfit() const
{
    double sum = 0;
    for (const CartLine& line : cart_)
        sum += line->lineProfit();
    return sum;
}

bool NewSaleModel::validateCart()
{
    // Checks the refusal first, then an empty cart, then SaleRepository's item check, with the
    // edited sale's own quantities counted as available. Every path emits a change, and success
    // leaves the error cleared.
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
    // An exception thrown during validation becomes the screen's error instead of escaping, and
    // the cart stage stays.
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

bool NewSaleModel::canSeeProfit() const
{
    return sessionSeesCosts();
}

void NewSaleModel::toggleProfit()
{
    // Roles that may not see costs leave showPnl_ as it is.
    if (!canSeeProfit())
        return;
    showPnl_ = !showPnl_;
    emitChanged();
}

} // namespace twl::sales
