// Saving at the counter: a sale loaded for an edit, the model's start, the
// write through the sale repository and the receipt of the sale recorded.

#include "screens/sales/new_sale_logic.h"

#include "core/database/local_db.h"
#include "core/platform/app_services.h"
#include "core/platform/clock.h"
#include "core/services/balances.h"
#include "core/utils/formatters.h"
#include "providers/auth_provider.h"
#include "screens/sales/sales_logic.h"

#include <algorithm>
#include <cmath>

namespace twl::sales {

namespace {

// The payment method that marks an overpayment-credit row; loadSaleToEdit compares against it to
// tell a sale's counter payment from the cash paid beyond the total.
const QString kOverpaymentMethod = QStringLiteral("Credit (Overpayment)");

// Empty when there is no session or the session carries no business id.
QString businessIdOf(const std::optional<UserSession>& session)
{
    return session ? session->businessId.value_or(QString()) : QString();
}

} // namespace

// "SALES" followed by fourteen digits of the moment's year, month, day, hour, minute and second,
// so two references made within the same second are equal.
QString autoReference(const QDateTime& moment)
{
    return QStringLiteral("SALES") + moment.toString(QStringLiteral("yyyyMMddHHmmss"));
}

// ---- loading a sale for an edit ----------------------------------------------

SaleToEdit loadSaleToEdit(const QString& saleId)
{
    SqlDb& db = LocalDb::instance().db();
    // The result starts with found unset; an id that is unknown or soft-deleted returns it this
    // way, with no lines and no customer.
    SaleToEdit edit;
    const Row sale = db.queryOne(QStringLiteral("SELECT * FROM sales WHERE id=? AND is_deleted=0 LIMIT 1"), {saleId});
    if (sale.isEmpty())
        return edit;
    edit.found = true;
    // A sale stored without a reference gets a fresh one from the current time, so saving the edit
    // writes a reference the sale did not have.
    edit.reference =
        sale.isNull("reference_no") ? autoReference(AppServices::clock().now()) : sale.text("reference_no");
    // A negative stored amount counts as zero.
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
        // Worked case: amount paid 100, counter row 70, overpayment rows 10. Credit used is 100 -
        // 70 = 30 and the amount field gets 100 - 30 + 10 = 80, the cash handed over. A counter
        // row above the amount paid leaves credit used at zero.
        const double counter = cash.real("counter");
        edit.creditUsed = std::max(0.0, paid - counter);
        edit.amountPaid = paid - edit.creditUsed + cash.real("over");
        Row customer =
            db.queryOne(QStringLiteral("SELECT * FROM customers WHERE id=? LIMIT 1"), {sale.text("customer_id")});
        if (!customer.isEmpty()) {
            // The customer row gains a computed_balance field, and its credit comes from the same
            // balance computation.
            const CustomerBalanceInfo info = computeCustomerBalanceInfo(customer.text("id"));
            customer.set(QStringLiteral("computed_balance"), info.balance);
            edit.customer = customer;
            edit.customerCredit = info.credit;
        }
    }
    // Inner joins: a line whose unit, batch or product row is gone is left out here and counted in
    // missingLines below.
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
        // Stock is not read on load; the line starts with no available quantity.
        line.availableBaseQty = 0;
        line.qty = row.real("qty_sold");
        line.sellingPrice = row.real("selling_price_per_unit");
        edit.lines.append(line);
    }
    const qint64 live =
        db.scalar(QStringLiteral("SELECT COUNT(*) FROM sale_items WHERE sale_id=? AND is_deleted=0"), {saleId})
            .toLongLong();
    // Live lines minus the lines the join could build, never below zero. A non-zero count makes
    // start() refuse the save.
    edit.missingLines = int(std::max<qint64>(0, live - lines.size()));
    return edit;
}

QString missingLinesMessage(int count)
{
    // Plural wording for two or more lines; any other count gets the single-line text.
    if (count > 1) {
        return QStringLiteral("This sale cannot be edited: %1 of its lines refer to a product, unit or batch "
                              "that is no longer on this device.")
            .arg(count);
    }
    return QStringLiteral("This sale cannot be edited: one of its lines refers to a product, unit or batch "
                          "that is no longer on this device.");
}

// Base-unit quantities this sale already holds, summed per batch, so two lines from one batch give
// one entry with their total.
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
    // A new sale needs nothing read: it gets a reference from the current time and is ready at
    // once.
    if (!isEdit()) {
        reference_ = autoReference(AppServices::clock().now());
        loading_ = false;
        emitChanged();
        return;
    }
    try {
        const SaleToEdit edit = loadSaleToEdit(*saleId_);
        loading_ = false;
        // Not found: no refusal is set, but the cart stays empty and the payment stage unset, so
        // canSave() stays false.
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
        // Lines that could not be read block saving for good; the loaded lines still show.
        if (edit.missingLines > 0) {
            refusal_ = missingLinesMessage(edit.missingLines);
            error_ = refusal_;
        }
        // The payment stage is set before the amount so the amount lands in a visible payment
        // panel.
        paymentStage_ = true;
        setAmountByCode(edit.amountPaid);
    } catch (const std::exception& failure) {
        loading_ = false;
        refusal_ = QStringLiteral("This sale could not be read: ") + QString::fromUtf8(failure.what());
        error_ = refusal_;
    }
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
    // Saving needs loading done, no save running or finished, no refusal, the payment stage, and
    // at least one line.
    return !loading_ && !saving_ && !saved_ && refusal_.isEmpty() && paymentStage_ && !cart_.isEmpty();
}

Result<QString> NewSaleModel::write() const
{
    const std::optional<UserSession> session = sessionProvider().value();
    // The session is checked first; the role check below is only for edits.
    if (!session || !session->hasBusiness())
        return Error::invalid(QStringLiteral("No business selected."));
    if (isEdit() && !canManageSales(session))
        return Error::forbidden(QStringLiteral("Only Account and Admin users can edit sales."));
    const std::optional<QString> customerId = customer_ ? std::optional<QString>(customer_->text("id")) : std::nullopt;
    const QString trimmed = reference_.trimmed();
    // A blank or whitespace-only reference is passed as no reference.
    const std::optional<QString> reference = trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
    // The cash typed and the credit applied, as the screen shows them.
    const double credit = customer_ ? creditApplied() : 0.0;
    // Worked case: 50 typed, 30 credit applied, gives an amount of 80 with credit 30. A walk-in
    // sale never carries credit. A negative typed amount counts as zero.
    const double amount = std::max(0.0, amountPaid_) + credit;
    QList<SaleLineItem> items;
    for (const CartLine& line : cart_)
        items.append(*line);
    SaleRepository& repository = SaleRepository::instance();
    // An edit passes no payment method or user id; only a new sale records the method and who made
    // it.
    if (isEdit())
        return repository.editSale(businessIdOf(session), customerId, items, reference, *saleId_, amount, credit);
    return repository.createSale(businessIdOf(session), customerId, items, paymentMethod_, reference, amount,
                                 session->id, credit);
}

Result<QString> NewSaleModel::save()
{
    // Any blocked state answers with the refusal if there is one, otherwise a generic conflict.
    if (!canSave()) {
        return Error::conflict(refusal_.isEmpty() ? QStringLiteral("This sale cannot be saved now.") : refusal_);
    }
    saving_ = true;
    error_.clear();
    // The busy state is emitted before the write so the screen shows it while the repository
    // works.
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
    // An absent or empty business name falls back to the fixed name.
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
    receipt.balance = customer_ ? balance() : total() - paidInAll();
    receipt.total = total();
    receipt.servedBy = session ? session->username : QString();
    return receipt;
}

} // namespace twl::sales
