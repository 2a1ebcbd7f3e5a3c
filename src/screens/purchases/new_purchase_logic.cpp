/*
 * Supports the new and edit purchase flow with pure helpers and one model. The helpers build
 * references, line totals and cost per base unit, decide which units can be chosen, filter
 * products and suppliers, and validate typed text into a `PurchaseLineItem`. `SupplierQuickAdd`
 * inserts a supplier at most once, and `loadPurchaseForEdit` rebuilds an existing purchase's
 * draft. `NewPurchaseModel` holds the draft (reference, supplier, lines, paid amount, stage,
 * error, excess) and publishes after each change. Its `start` must run before saving, because
 * `canSave` requires the `loading_` flag that `start` clears, and saving goes through
 * `PurchaseRepository`.
 */
#include "screens/purchases/new_purchase_logic.h"

#include "core/database/local_db.h"
#include "core/platform/app_services.h"
#include "core/platform/clock.h"
#include "core/repositories/repository_support.h"
#include "core/sync/sync_service.h"
#include "core/utils/formatters.h"
#include "core/utils/numbers.h"
#include "core/utils/quantity_text.h"
#include "providers/suppliers_provider.h"
#include "screens/purchases/purchases_logic.h"
#include "screens/shared/party_logic.h"

#include <algorithm>
#include <cmath>
#include <exception>

namespace twl::purchases {

namespace {

// One table name serves both the insert and the queued change entry.
const QString kSuppliers = QStringLiteral("suppliers");

} // namespace

// The reference is "PURCH" followed by 14 digits running from year to second, so two purchases
// started within the same second get the same reference.
QString autoReference(const QDateTime& moment)
{
    return QStringLiteral("PURCH") + moment.toString(QStringLiteral("yyyyMMddHHmmss"));
}

// An empty list totals 0.
double linesTotal(const QList<PurchaseLineItem>& lines)
{
    double total = 0.0;
    for (const PurchaseLineItem& line : lines)
        total += line.lineTotal();
    return total;
}

// Divides the line total over its base quantity; a zero or negative base quantity returns 0
// instead of dividing. For example, 30 over 36 base units gives about 0.8333.
double costPerBase(const PurchaseLineItem& line)
{
    const double base = line.baseQty();
    return base > 0 ? line.lineTotal() / base : 0.0;
}

QString lineBaseText(const PurchaseLineItem& line)
{
    return toFixed(line.baseQty(), 2) + QStringLiteral(" base units  ·  Cost/base: ") + formatMoney(costPerBase(line));
}

// ---- the add-line sheet ---------------------------------------------------

bool isChoosableUnit(const Row& unit)
{
    // Non-numeric values are refused before conversion. NaN, infinity, zero and negatives are
    // refused after it, so a usable unit always has a positive finite factor.
    const QVariant factor = unit.value(QStringLiteral("conversion_factor"));
    if (!isNumber(factor))
        return false;
    const double value = factor.toDouble();
    return std::isfinite(value) && value > 0;
}

QString unitFactorText(const Row& unit)
{
    return QStringLiteral("× ") + shortestPlain(unit.real(QStringLiteral("conversion_factor")));
}

bool productMatches(const Row& product, const QString& search)
{
    // Trims the search itself, so callers may pass raw text; the match is a case-insensitive
    // substring of the name.
    const QString needle = search.trimmed();
    return needle.isEmpty() || product.text(QStringLiteral("name")).contains(needle, Qt::CaseInsensitive);
}

// Keeps the products' original order.
Rows filterProducts(const Rows& products, const QString& search)
{
    Rows kept;
    for (const Row& product : products) {
        if (productMatches(product, search))
            kept.append(product);
    }
    return kept;
}

// Nothing is validated here, so the preview follows even a zero or bad entry. For example,
// quantity "2", factor 6 and cost "5" give "12.00" base units and 10 in money format.
LineFigures lineFigures(const QString& qtyText, const QString& costText, double conversionFactor)
{
    const double qty = parseDecimal(qtyText);
    return {toFixed(qty * conversionFactor, 2), formatMoney(qty * parseDecimal(costText))};
}

Result<PurchaseLineItem> makeLine(const std::optional<Row>& product, const std::optional<Row>& unit,
                                  const QString& qtyText, const QString& costText)
{
    const double qty = parseDecimal(qtyText);
    const double cost = parseDecimal(costText);
    // A missing product or unit yields an error with empty text, which the sheet then shows as no
    // message.
    if (!product || !unit || !isChoosableUnit(*unit))
        return Error::invalid({});
    // Writing `!(qty > 0)` also rejects a NaN quantity, which `qty <= 0` would let through.
    if (!(qty > 0))
        return Error::invalid(QStringLiteral("Quantity must be greater than zero."));
    if (!(cost > 0))
        return Error::invalid(QStringLiteral("Cost must be greater than zero."));
    const double factor = unit->real(QStringLiteral("conversion_factor"));
    // Both the bought quantity and its base-unit equivalent are checked against the limit.
    if (isTooLarge(qty) || isTooLarge(qty * factor))
        return Error::invalid(quantityTooLargeMessage());
    // Both the unit cost and the line total are checked against the limit.
    if (isTooLarge(cost) || isTooLarge(qty * cost))
        return Error::invalid(amountTooLargeMessage());
    // The fields go in the same order that `loadPurchaseForEdit` uses: product id, product name,
    // unit id, unit name, quantity, cost and factor.
    return PurchaseLineItem{product->text(QStringLiteral("id")),
                            product->text(QStringLiteral("name")),
                            unit->text(QStringLiteral("id")),
                            unit->text(QStringLiteral("unit_name")),
                            qty,
                            cost,
                            factor};
}

// ---- supplier choice -------------------------------------------------------

Rows loadSupplierChoices(const QString& businessId)
{
    return loadSuppliersWithBalances(businessId);
}

Rows filterSuppliers(const Rows& suppliers, const QString& search)
{
    // Search text is trimmed before matching by name or phone.
    return shared::filterByNameOrPhone(suppliers, search.trimmed());
}

std::optional<QString> weOweText(const Row& supplier)
{
    // Only a positive balance produces text; zero, negative or NaN balances give nothing.
    const double owed = supplierBalance(supplier);
    if (!(owed > 0))
        return std::nullopt;
    return QStringLiteral("We owe: ") + formatMoney(owed);
}

SupplierQuickAdd::SupplierQuickAdd(QString businessId) : businessId_(std::move(businessId)) {}

Result<void> SupplierQuickAdd::save(const QString& nameText, const QString& phoneText,
                                    const std::function<void(const Row&)>& handOver)
{
    const QString name = nameText.trimmed();
    // A name made only of spaces counts as empty.
    if (name.isEmpty())
        return Error::invalid(QStringLiteral("Name is required"));
    if (businessId_.isEmpty())
        return Error::invalid(QStringLiteral("No business selected."));
    try {
        // `inserted_` makes repeated saves write once: a later call, for example after the
        // hand-over threw, reuses the stored row without inserting again.
        if (!inserted_) {
            // One timestamp serves as both the creation and the update time.
            const QString now = nowTimestamp();
            const Row row{
                {QStringLiteral("id"), generateUuid()}, {QStringLiteral("business_id"), businessId_},
                {QStringLiteral("name"), name},         {QStringLiteral("phone"), shared::trimmedOrNull(phoneText)},
                {QStringLiteral("balance_owed"), 0.0},  {QStringLiteral("created_at"), now},
                {QStringLiteral("updated_at"), now},    {QStringLiteral("is_deleted"), 0}};
            // The insert and a queued INSERT change carrying the full row are committed together
            // through the repository helper.
            const Result<void> written = repository_support::commitQuietlyWithQueue([&](SqlDb& tx) {
                tx.insertNew(kSuppliers, row);
                return repository_support::QueuedChanges{
                    {kSuppliers, row.text(QStringLiteral("id")), QStringLiteral("INSERT"), row}};
            });
            if (!written)
                return Error::storage(QStringLiteral("Error: ") + written.errorText());
            // The row is stored only after a successful write, so a failed attempt can be retried
            // with edited values.
            inserted_ = row;
        }
        if (handOver)
            handOver(*inserted_);
        return {};
    } catch (const std::exception& error) {
        // The hand-over is the screen's: what it throws is shown as a failure.
        return Error::storage(QStringLiteral("Error: ") + QString::fromUtf8(error.what()));
    }
}

// ---- the new-purchase screen ------------------------------------------------

EditLoad loadPurchaseForEdit(const QString& purchaseId)
{
    // An unknown or deleted purchase returns this load without setting `found`.
    EditLoad load;
    try {
        SqlDb& db = LocalDb::instance().db();
        const Row purchase =
            db.queryOne(QStringLiteral("SELECT * FROM purchases WHERE id=? AND is_deleted=0 LIMIT 1"), {purchaseId});
        if (purchase.isEmpty())
            return load;
        load.found = true;
        load.reference = purchase.text(QStringLiteral("reference_no"));
        // A negative stored payment is read as 0.
        load.amountPaid = std::max(0.0, purchase.real(QStringLiteral("amount_paid")));

        // The supplier query does not filter on `is_deleted`, so a deleted supplier still loads.
        const Row supplier = db.queryOne(QStringLiteral("SELECT * FROM suppliers WHERE id=? LIMIT 1"),
                                         {purchase.text(QStringLiteral("supplier_id"))});
        if (!supplier.isEmpty())
            load.supplier = supplier;

        // Outer joins, so that a line whose unit or product is missing here
        // is seen: an edit without it would drop the line and its stock.
        const Rows lines = db.query(QStringLiteral("SELECT pi.product_unit_id, pi.qty_purchased, pi.cost_per_unit, "
                                                   "  pu.id AS unit_id, pu.unit_name, pu.conversion_factor, "
                                                   "  p.id AS prod_id, p.name AS product_name "
                                                   "FROM purchase_items pi "
                                                   "LEFT JOIN product_units pu ON pi.product_unit_id = pu.id "
                                                   "LEFT JOIN products p ON pi.product_id = p.id "
                                                   "WHERE pi.purchase_id = ? AND pi.is_deleted = 0 ORDER BY pi.rowid"),
                                    {purchaseId});
        // Counts the lines whose unit or product is missing; for example, 1 missing of 3 gives "1
        // of its 3 lines".
        int missing = 0;
        for (const Row& line : lines) {
            if (line.isNull(QStringLiteral("unit_id")) || line.isNull(QStringLiteral("prod_id"))) {
                ++missing;
                continue;
            }
            load.lines.append(
                PurchaseLineItem{line.text(QStringLiteral("prod_id")), line.text(QStringLiteral("product_name")),
                                 line.text(QStringLiteral("product_unit_id")), line.text(QStringLiteral("unit_name")),
                                 line.real(QStringLiteral("qty_purchased")), line.real(QStringLiteral("cost_per_unit")),
                                 line.real(QStringLiteral("conversion_factor"))});
        }
        // The loadable lines are still returned, but the refusal keeps `canSave` false.
        if (missing > 0) {
            load.refusal = QStringLiteral("This purchase cannot be edited: %1 of its %2 lines could not be loaded "
                                          "(its product or unit is not on this device).")
                               .arg(missing)
                               .arg(lines.size());
        }
    } catch (const std::exception& error) {
        // An exception sets the refusal even if `found` was already set.
        load.refusal = QStringLiteral("Could not load the purchase: ") + QString::fromUtf8(error.what());
    }
    return load;
}

NewPurchaseModel::NewPurchaseModel(std::optional<QString> purchaseId, QObject* parent)
    : Notifier(parent), purchaseId_(std::move(purchaseId))
{}

void NewPurchaseModel::start()
{
    if (!isEdit()) {
        // A new purchase takes its reference from the app's clock.
        reference_ = autoReference(AppServices::clock().now());
    } else {
        const EditLoad load = loadPurchaseForEdit(*purchaseId_);
        refusal_ = load.refusal;
        // The refusal is also shown as the error.
        error_ = load.refusal;
        if (load.found) {
            reference_ = load.reference;
            paidAmount_ = load.amountPaid;
            supplier_ = load.supplier;
            lines_ = load.lines;
            // A found purchase opens straight at the payment stage, since its lines already exist.
            paymentStage_ = true;
        }
    }
    // `loading_` is cleared on both paths, and `canSave` depends on it.
    loading_ = false;
    publish();
}

QString NewPurchaseModel::title() const
{
    return isEdit() ? QStringLiteral("Edit Purchase") : QStringLiteral("New Purchase");
}

void NewPurchaseModel::setSupplier(const Row& supplier)
{
    supplier_ = supplier;
    publish();
}

void NewPurchaseModel::addLine(const PurchaseLineItem& line)
{
    lines_.append(line);
    // A changed line list changes the total, so an old error and excess no longer apply.
    error_.reset();
    excess_.reset();
    publish();
}

void NewPurchaseModel::removeLine(int index)
{
    // An out-of-range index does nothing and publishes nothing.
    if (index < 0 || index >= lines_.size())
        return;
    lines_.removeAt(index);
    error_.reset();
    excess_.reset();
    publish();
}

bool NewPurchaseModel::proceedToPayment()
{
    // If validation fails, the model stays at the line stage and shows the repository's message.
    if (const Result<void> lines = PurchaseRepository::instance().validateItems(lines_); !lines) {
        error_ = lines.errorText();
        publish();
        return false;
    }
    paymentStage_ = true;
    publish();
    return true;
}

QString NewPurchaseModel::initialPaidText() const
{
    // For example, 12.5 gives "12.50", and zero or less gives "0.00".
    return paidAmount_ > 0 ? toFixed(paidAmount_, 2) : QStringLiteral("0.00");
}

void NewPurchaseModel::setPaidText(const QString& text)
{
    // Negative amounts are stored as 0.
    paidAmount_ = std::max(0.0, parseDecimal(text));
    excess_.reset();
    publish();
}

QString NewPurchaseModel::payFull()
{
    // Returns the amount as text so the caller can write it into the field.
    paidAmount_ = total();
    excess_.reset();
    publish();
    return toFixed(paidAmount_, 2);
}

bool NewPurchaseModel::showsBalanceRow() const
{
    // The balance row appears only when `aboveOneCent` holds for the balance.
    return aboveOneCent(balance());
}

QString NewPurchaseModel::saveLabel() const
{
    if (isEdit())
        return QStringLiteral("Save Changes");
    return aboveOneCent(balance()) ? QStringLiteral("Save (Partial Payment)") : QStringLiteral("Save Purchase");
}

bool NewPurchaseModel::canSave() const
{
    // Saving needs every condition at once: not already saving, not loading, no refusal, a
    // supplier, and at least one line.
    return !saving_ && !loading_ && !refusal_ && supplier_ && !lines_.isEmpty();
}

QString NewPurchaseModel::saveHint() const
{
    // A refusal takes precedence over a missing supplier, and an empty line list gives no hint.
    if (refusal_)
        return *refusal_;
    if (!supplier_)
        return QStringLiteral("Select a supplier");
    return {};
}

void NewPurchaseModel::clearError()
{
    if (!error_)
        return;
    error_.reset();
    publish();
}

std::optional<Result<QString>> NewPurchaseModel::save(const QString& businessId, PaidBeyondTotal beyond)
{
    // An empty optional means nothing was attempted, which differs from a failed result.
    if (!canSave())
        return std::nullopt;
    // `saving_` is published as true before the repository call and as false after it.
    saving_ = true;
    error_.reset();
    excess_.reset();
    publish();

    const double total = this->total();
    // The payment is clamped to 0 or more once more before it is sent.
    const double amount = std::max(0.0, paidAmount_);
    const QString reference = reference_.trimmed();
    const QString supplierId = supplier_->text(QStringLiteral("id"));
    const PurchaseRepository& repository = PurchaseRepository::instance();
    // An empty business id fails without calling the repository.
    Result<QString> result = businessId.isEmpty()
        ? Result<QString>(Error::invalid(QStringLiteral("No business selected.")))
        : isEdit() ? repository.editPurchase(businessId, lines_, *purchaseId_, reference, supplierId, amount, beyond)
                   : repository.createPurchase(businessId, lines_, reference, supplierId, amount, beyond);

    saving_ = false;
    if (!result) {
        error_ = result.errorText();
        // An overpayment is recognised by matching the repository's message; for example, 120 paid
        // on a total of 100 sets the excess to 20.
        if (result.errorText() == PurchaseRepository::paidBeyondMessage(amount, total))
            excess_ = amount - total;
    }
    publish();
    return result;
}

} // namespace twl::purchases
