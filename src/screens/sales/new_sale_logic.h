#pragma once

// The sale being put together at the counter: its cart, customer, payment
// and the checks that stand between it and the sale repository; the queries
// and checks of the add-item sheet. No widgets: the new-sale screen binds
// its views to NewSaleModel and shows what it says. Database failures are
// thrown (DbError) to the caller.

#include "core/database/row.h"
#include "core/database/sql_db.h"
#include "core/repositories/sale_repository.h"
#include "core/state/state.h"
#include "core/services/receipt_service.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace twl::sales {

// A cart line; the cart and its card share the one object, which the card
// changes in place.
using CartLine = std::shared_ptr<SaleLineItem>;

// "SALES" and the moment as yyyyMMddHHmmss: SALES20250307091502.
QString autoReference(const QDateTime& moment);

// A line is low on stock when it takes more than 80 % of what its batch
// offered when the line was added. Lines loaded for an edit carry no stock
// figure and are never low.
bool isLowOnStock(const SaleLineItem& line);
// What the batch offered, in the line's unit.
double stockLeftInUnit(const SaleLineItem& line);
// "Low: 2.5 left".
QString lowStockTag(const SaleLineItem& line);
// The cart's low-stock note; empty when no line is low.
QString lowStockNote(const QList<CartLine>& cart);

// ---- the add-item sheet ------------------------------------------------------

// The business's live batches holding stock, each with every column of
// `batches` and its product's `product_name`, `base_unit_name` and `prod_id`;
// by product name, then oldest batch first.
Rows readSellableBatches(SqlDb& db, const QString& businessId);
// The current business's batches in stock, read on a reader again after
// every change; the sheet keeps showing the last rows while they reload.
AsyncProvider<Rows>& sellableBatchesProvider();
// Whether the batch's product name or batch number contains the text (any
// case); every batch matches an empty text.
bool batchMatches(const Row& batch, const QString& search);
// The batches that match, in order.
Rows filterBatches(const Rows& batches, const QString& search);
// "LOW" below 10 base units, else "FIFO" for the first row shown, else "OK".
QString batchTag(double stock, int index);
// A stock figure: no decimals when whole, else one ("12", "7.5").
QString stockText(double stock);
// Whether the signed-in user's role sees costs (RoleGuard::canSeeProfitMargins).
bool sessionSeesCosts();
// "Batch: B0000001  ·  Cost: Le 2.00/piece"; "Batch: B0000001" for a role
// that sees no costs.
QString batchDetailText(const Row& batch, bool showCost = sessionSeesCosts());

// The live units of a product, the base unit first.
Rows loadSaleUnits(const QString& productId);
// "×12.0  |  Le 30.00".
QString unitChipDetail(const Row& unit);
// The unit's selling price with two decimals, "0.00" when it has none.
QString unitPriceText(const Row& unit);
// Whether a price text still asks for a price ("0.00" or empty).
bool isPriceMissing(const QString& priceText);

// The line the sheet would add for its entries for `batch` in `unit`, or why
// not. `available` is what the
// batch can still give this line in base units: its stock less what the
// cart's other lines already take from it (plus, for an edit, what the sale
// itself held there).
Result<SaleLineItem> checkNewLine(const Row& batch, const Row& unit, const QString& qtyText, const QString& priceText,
                                  double available);

// ---- loading a sale for an edit ----------------------------------------------

struct SaleToEdit {
    bool found = false;
    QString reference; // as stored, or a fresh one when none is stored
    // The cash the sale's payment rows record, its overpayment credit among
    // them (a walk-in sale's: its amount paid), and the credit it used.
    double amountPaid = 0;
    double creditUsed = 0;
    // The row with its `computed_balance` by the balance rule, deleted
    // customers included, and the customer's credit.
    std::optional<Row> customer;
    double customerCredit = 0;
    QList<SaleLineItem> lines;
    int missingLines = 0; // live lines whose unit, batch or product is gone
};

SaleToEdit loadSaleToEdit(const QString& saleId);
// Why an edit with lines that could not be loaded is refused.
QString missingLinesMessage(int count);

// What the sale's live lines hold per batch (base units).
BatchQuantities heldQuantities(const QString& saleId);

// ---- the sale being put together ---------------------------------------------

class NewSaleModel : public QObject {
    Q_OBJECT
public:
    // Without a sale id a new sale, with one an edit of that sale.
    explicit NewSaleModel(std::optional<QString> saleId = std::nullopt, QObject* parent = nullptr);

    // A new sale gets its reference; an edit reads the sale and opens at the
    // payment stage.
    void start();

    bool isEdit() const { return saleId_.has_value(); }
    const std::optional<QString>& saleId() const { return saleId_; }
    bool isLoading() const { return loading_; }

    // ---- cart
    const QList<CartLine>& cart() const { return cart_; }
    void addLine(const SaleLineItem& line);
    void removeLine(const CartLine& line);
    // Typing in a card: a quantity is taken when it reads above 0, a price
    // when it reads 0 or more; anything else leaves the line as it was.
    // Gives whether the line changed.
    bool setLineQtyText(const CartLine& line, const QString& text);
    bool setLinePriceText(const CartLine& line, const QString& text);
    // What `batchId` can still give a new line: `stock` less what the cart
    // takes from it, plus what the edited sale holds there.
    double availableFor(const QString& batchId, double stock) const;

    double total() const;
    double balance() const;    // total − cash − credit applied, never below 0
    double paidInAll() const;  // cash and credit applied
    double grossProfit() const;

    // ---- reference
    const QString& reference() const { return reference_; }
    void setReference(const QString& text) { reference_ = text; }

    // ---- customer
    const std::optional<Row>& customer() const { return customer_; }
    double customerCredit() const { return customerCredit_; }
    // A customer chosen in the picker: their credit is looked up and offered
    // ("Apply"), never applied by itself. Credit applied for another
    // customer is undone; the cash typed stays.
    void pickCustomer(const Row& customer);
    // A customer just added through the customer form: no credit.
    void setNewCustomer(const Row& customer);
    // Back to a walk-in sale; credit applied is undone, the cash stays.
    void clearCustomer();
    // "Owes: Le 120.00", "Credit: Le 30.00 available" or "".
    QString customerDetail() const;
    bool customerOwes() const;

    // ---- payment
    bool isPaymentStage() const { return paymentStage_; }
    // Checks the cart; on success the payment stage shows, else the error.
    bool proceedToPayment();
    bool validateCart();
    // Back to the cart stage with the amount paid reset to 0.
    void backToCart();

    const QString& paymentMethod() const { return paymentMethod_; }
    void setPaymentMethod(const QString& method);
    // The method is stored only with a new sale's payment.
    bool canChooseMethod() const { return !isEdit(); }

    // The cash paid: the amount field. Credit applied is a figure of its own;
    // the two together pay the sale.
    double amountPaid() const { return amountPaid_; }
    const QString& amountPaidText() const { return amountPaidText_; }
    // The customer's credit used for this sale: set only by "Apply" (an
    // edit starts with what the sale used), undone by "Clear" or a change of
    // customer; never more than the total.
    double creditApplied() const;
    // The amount field as typed: unreadable or negative text counts as 0.
    // It changes the cash, never the credit.
    void setAmountTyped(const QString& text);
    // The cash that pays what the credit applied leaves.
    void payInFull();
    // Credit can be applied only to a new sale (an edit cannot take more).
    bool canApplyCredit() const;
    bool canClearCredit() const;
    bool showsCreditRow() const;
    // "Ama has Le 30.00 credit", or once applied "Credit applied: Le 30.00".
    QString creditText() const;
    void applyCredit();
    void clearCredit();

    // Cash and credit beyond the total: a customer's credit
    // ("Overpayment → Credit"), or the change a walk-in customer is given.
    bool hasOverpayment() const;
    double overpayment() const;
    bool showsOverpaymentCredit() const;
    bool showsChange() const;
    // A walk-in sale left with a balance is saved only once the cashier has
    // answered this question yes.
    bool asksBeforeSaving() const;
    QString walkInQuestion() const; // "Record Le 40.00 owed by a walk-in customer?"
    bool showsBalanceDue() const;
    bool showsWalkInWarning() const;
    QString saveLabel() const;

    // ---- profit figures
    bool canSeeProfit() const;
    bool showsProfit() const { return showPnl_ && canSeeProfit(); }
    void toggleProfit();

    // ---- messages
    const QString& error() const { return error_; }
    void setError(const QString& message);
    void clearError();
    // Why this edit cannot be saved, or empty.
    const QString& refusal() const { return refusal_; }

    // ---- saving
    bool isSaving() const { return saving_; }
    bool isSaved() const { return saved_; }
    bool canSave() const;
    // Records the sale (or the edit) with the current session. On failure
    // the error shows and everything stays; on success the model will not
    // save again. Gives the sale's id.
    Result<QString> save();

    // The receipt of the sale just recorded.
    ReceiptContent receiptFor(const QString& saleId) const;

Q_SIGNALS:
    void changed();
    // One of the model's own actions set the amount paid; the amount field
    // shows this text, replacing what was typed.
    void amountTextSet(const QString& text);

private:
    // The sale written with the current session, or why not.
    Result<QString> write() const;
    void setAmountByCode(double amount);
    void dropCredit();
    void emitChanged() { Q_EMIT changed(); }

    std::optional<QString> saleId_;
    QList<CartLine> cart_;
    QString reference_;
    std::optional<Row> customer_;
    double amountPaid_ = 0;
    double customerCredit_ = 0;
    double creditApplied_ = 0; // the part of the amount paid taken from credit
    QString paymentMethod_ = QStringLiteral("Cash");
    QString amountPaidText_ = QStringLiteral("0.00");
    bool showPnl_ = false;
    bool saving_ = false;
    bool saved_ = false;
    bool paymentStage_ = false;
    bool loading_ = true;
    QString error_;
    QString refusal_;
};

} // namespace twl::sales
