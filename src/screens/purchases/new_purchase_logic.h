#pragma once

// What the new-purchase screen, its add-line sheet, the supplier picker and
// the quick-add supplier sheet compute and check. No widgets: the screens
// bind their fields to these and show what they return.

#include "core/database/row.h"
#include "core/repositories/purchase_repository.h"
#include "core/state/state.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace twl::purchases {

// "PURCH" and the moment as yyyyMMddHHmmss: PURCH20250301094507.
QString autoReference(const QDateTime& moment);

// The sum of quantity × cost per unit over the lines, in list order.
double linesTotal(const QList<PurchaseLineItem>& lines);
// The line total over its base quantity; 0 when the base quantity is not above 0.
double costPerBase(const PurchaseLineItem& line);
// "24.00 base units  ·  Cost/base: Le 2.50".
QString lineBaseText(const PurchaseLineItem& line);

// ---- the add-line sheet ---------------------------------------------------

// Whether a unit may be chosen for a line: its conversion factor is a finite
// number above 0.
bool isChoosableUnit(const Row& unit);
// "× 12.0": the stored factor in its plain form.
QString unitFactorText(const Row& unit);
// The products whose name holds the search text (trimmed), ignoring case;
// all of them for an empty search. The order is kept.
Rows filterProducts(const Rows& products, const QString& search);
bool productMatches(const Row& product, const QString& search);

// The figures under the quantity and cost fields; unreadable text counts as 0.
struct LineFigures {
    QString baseUnits; // "24.00"
    QString lineTotal; // "Le 60.00"
};
LineFigures lineFigures(const QString& qtyText, const QString& costText, double conversionFactor);

// What pressing "Add to Purchase" gives: the line, or a refusal for the
// sheet's error box (without a text when there is no product or no choosable
// unit: the sheet says nothing then).
Result<PurchaseLineItem> makeLine(const std::optional<Row>& product, const std::optional<Row>& unit,
                                  const QString& qtyText, const QString& costText);

// ---- supplier choice -------------------------------------------------------

// The live suppliers of a business by name ("name ASC"), each with its
// `computed_balance` by the balance rule, as the suppliers list has them; an
// empty business id reads nothing.
Rows loadSupplierChoices(const QString& businessId);
// The suppliers whose name or phone holds the search text (trimmed),
// ignoring case; all of them for an empty search. The order is kept.
Rows filterSuppliers(const Rows& suppliers, const QString& search);
// "We owe: Le 1,500.00" when what the business owes the supplier is above 0,
// else none: the row's `computed_balance`, else (a row just added) its stored
// `balance_owed`.
std::optional<QString> weOweText(const Row& supplier);

// The quick-add supplier sheet's save. The supplier is inserted once: after
// the insert, a failed hand-over leaves the row in place and the next save
// only hands it over again.
class SupplierQuickAdd {
public:
    explicit SupplierQuickAdd(QString businessId);

    // Checks the name (trimmed; "Name is required" when empty), inserts the
    // supplier with a plain insert on the open database (no change counter),
    // queues it as "INSERT" and calls `handOver` with the row. Refused with
    // the message to show ("Error: " and the failure's text when the insert
    // or the hand-over failed).
    Result<void> save(const QString& nameText, const QString& phoneText,
                      const std::function<void(const Row&)>& handOver);

    // The row written, once the insert has succeeded.
    const std::optional<Row>& inserted() const { return inserted_; }

private:
    QString businessId_;
    std::optional<Row> inserted_;
};

// ---- the new-purchase screen ------------------------------------------------

// What an edit starts from.
struct EditLoad {
    bool found = false; // a live purchase with that id was read
    QString reference;
    double amountPaid = 0;
    std::optional<Row> supplier;
    QList<PurchaseLineItem> lines;
    // Why the purchase may not be edited: a line whose product or unit is
    // not in the local database, or a failed read.
    std::optional<QString> refusal;
};
EditLoad loadPurchaseForEdit(const QString& purchaseId);

// The state of the new-purchase screen: reference, supplier, lines, the
// payment stage, the amount paid, and the save. `changed()` follows every
// change the screen shows.
class NewPurchaseModel : public Notifier {
    Q_OBJECT
public:
    explicit NewPurchaseModel(std::optional<QString> purchaseId, QObject* parent = nullptr);

    // Makes the reference of a new purchase, or loads the purchase to edit.
    void start();

    bool isEdit() const { return purchaseId_.has_value(); }
    const std::optional<QString>& purchaseId() const { return purchaseId_; }
    bool isLoading() const { return loading_; }
    QString title() const;

    const QString& reference() const { return reference_; }
    // Follows the reference field; does not publish.
    void setReference(const QString& text) { reference_ = text; }

    const std::optional<Row>& supplier() const { return supplier_; }
    void setSupplier(const Row& supplier);

    const QList<PurchaseLineItem>& lines() const { return lines_; }
    // Both clear the error.
    void addLine(const PurchaseLineItem& line);
    void removeLine(int index);

    bool isPaymentStage() const { return paymentStage_; }
    // Passes to the payment stage when the lines pass the repository's
    // check; otherwise its message becomes the error. Returns whether it passed.
    bool proceedToPayment();

    double total() const { return linesTotal(lines_); }
    double paidAmount() const { return paidAmount_; }
    // Total minus paid amount; not clamped.
    double balance() const { return total() - paidAmount_; }
    // The text the amount-paid field starts with: two decimals, "0.00" for 0.
    QString initialPaidText() const;
    // The field's text read as a number (0 when unreadable), not below 0.
    // An amount above the total is kept as typed: the save refuses it or
    // keeps the part beyond on account, as the user chooses.
    void setPaidText(const QString& text);
    // Pays the whole total; returns the field's new text (two decimals).
    QString payFull();
    // Whether the "Balance to Supplier" row shows (more than 0.01 unpaid).
    bool showsBalanceRow() const;
    QString saveLabel() const;

    // Whether the save button is enabled, and what it says while it is not
    // (the refusal of an edit, or "Select a supplier").
    bool canSave() const;
    QString saveHint() const;
    bool isSaving() const { return saving_; }

    const std::optional<QString>& error() const { return error_; }
    void clearError();
    const std::optional<QString>& editRefusal() const { return refusal_; }

    // Saves through the repository with the amount paid as typed; one above
    // the total is refused unless `beyond` keeps the part beyond on account.
    // Gives none when it did nothing (no lines, no supplier, a refused edit,
    // a save already running); on failure the message becomes the error.
    // Gives the purchase's id.
    std::optional<Result<QString>> save(const QString& businessId,
                                        PaidBeyondTotal beyond = PaidBeyondTotal::refuse);
    // After a save refused for an amount paid above the total: the part
    // beyond, which the user may record on account instead. Cleared by any
    // change of the amount or the lines.
    const std::optional<double>& excess() const { return excess_; }

private:
    void publish() { notifyChanged(); }

    std::optional<QString> purchaseId_;
    QString reference_;
    std::optional<Row> supplier_;
    QList<PurchaseLineItem> lines_;
    bool paymentStage_ = false;
    double paidAmount_ = 0;
    bool saving_ = false;
    bool loading_ = true;
    std::optional<QString> error_;
    std::optional<QString> refusal_;
    std::optional<double> excess_;
};

} // namespace twl::purchases
