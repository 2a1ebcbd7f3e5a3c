#pragma once

#include "core/result.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace twl {

class ValidationService;

// One cart line. The first eight fields are fixed when the line is made; the
// cart changes `qty` and `sellingPrice` in place while the user edits it.
// Quantities and prices are in the chosen unit; `conversionFactor` is base
// units per chosen unit.
struct SaleLineItem {
    QString batchId;
    QString batchNumber;
    QString productName;
    QString productUnitId;
    QString unitName;
    double conversionFactor = 1;
    double costPerBaseUnit = 0;
    double availableBaseQty = 0; // the batch's stock when the line was made (display only)
    double qty = 0;
    double sellingPrice = 0;

    double baseQty() const { return qty * conversionFactor; }
    double lineTotal() const { return qty * sellingPrice; }
    double lineCost() const { return qty * conversionFactor * costPerBaseUnit; }
    double lineProfit() const { return lineTotal() - lineCost(); }
    // Profit as a percentage of the line's money; 0 when that is not above 0.
    double margin() const;
};

// Base quantity per batch id.
using BatchQuantities = QHash<QString, double>;

// Writes sales into the local database: each operation checks its input,
// does all its writes in one transaction (the sale, its lines, the stock taken
// from or returned to each line's batch, the sale's own payment rows, its
// audit entry by the signed-in user, and the rows it queues for the server). Each gives
// the id of the sale written or the Error to show; no failure escapes.
class SaleRepository {
public:
    static SaleRepository& instance();

    // Records a new sale. `amountPaid` is the whole amount paid for it, of
    // which `creditApplied` came from the customer's existing credit: the
    // point-of-sale payment row records only the rest, so credit is used up
    // rather than booked again as new money. Cash beyond the total becomes
    // the customer's credit (a "Credit (Overpayment)" row); a sale without a
    // customer is paid in full and the rest was given back as change. A sale
    // that would take the customer's balance beyond a credit limit above 0
    // is refused.
    Result<QString> createSale(const QString& businessId, const std::optional<QString>& customerId,
                               const QList<SaleLineItem>& items, const QString& paymentMethod,
                               const std::optional<QString>& referenceNo, double amountPaid, const QString& userId,
                               double creditApplied = 0) const;

    // Replaces the lines, customer, reference, total and amount paid of a live
    // sale, moving stock between batches and keeping the sale's payment rows
    // in step. `amountPaid` is all that was paid for the sale: the credit it
    // uses and the cash its payment rows record, the overpayment credit
    // among them. `creditApplied` is the credit it keeps using, at most what
    // it used before and none when it changes customer; without it the sale
    // keeps the credit it used, as far as `amountPaid` covers it. Cash
    // beyond the new total becomes (or stays) the customer's overpayment
    // credit; a sale without a customer keeps at most its total, the rest
    // was given back as change. The credit limit holds as for a new sale.
    Result<QString> editSale(const QString& businessId, const std::optional<QString>& customerId,
                             const QList<SaleLineItem>& items, const std::optional<QString>& referenceNo,
                             const QString& saleId, double amountPaid,
                             std::optional<double> creditApplied = std::nullopt) const;

    // Cancels a live sale and returns its stock. Its payment rows stay.
    // `reason` is the void's audit detail ("Reason: …"; the sale's money
    // without one).
    Result<QString> voidSale(const QString& saleId, const QString& reason = QString()) const;

    // Success when every line passes, else the first failure, lines in cart
    // order. `existingQtyMap` holds what the sale being edited already
    // takes from each batch, counted as available again. Lines on the same
    // batch are added up: each line is checked with what the lines up to it
    // take from its batch together.
    Result<void> validateItems(const QList<SaleLineItem>& items, const BatchQuantities& existingQtyMap = {}) const;

private:
    SaleRepository();

    const ValidationService& validation_;
};

} // namespace twl
