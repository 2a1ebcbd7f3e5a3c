#pragma once

#include "core/result.h"

#include <QList>
#include <QString>

#include <optional>

namespace twl {

class ValidationService;

// What a purchase does with an amount paid above its total: refuses it, or
// keeps the part beyond as a payment on account to the supplier (a payment
// of no purchase), so that no money handed over is dropped.
enum class PaidBeyondTotal { refuse, onAccount };

// One purchase line: `qty` and `costPerUnit` are in the chosen unit, whose
// `conversionFactor` is base units per unit. Each line becomes one stock batch.
struct PurchaseLineItem {
    QString productId;
    QString productName;
    QString productUnitId;
    QString unitName;
    double qty = 0;
    double costPerUnit = 0;
    double conversionFactor = 1;

    double baseQty() const { return qty * conversionFactor; }
    double lineTotal() const { return qty * costPerUnit; }
};

// Writes purchases into the local database. A purchase creates one batch per
// line and records what was paid as a supplier payment row; every operation
// stores what is owed to each supplier it touched (`suppliers.balance_owed`)
// as the balance rule gives it. Each
// operation does its writes in one transaction with its audit entry (by the
// signed-in user) and the rows it queues for the server. Each gives the id of the purchase
// written or the Error to show; no failure escapes.
class PurchaseRepository {
public:
    static PurchaseRepository& instance();

    // An amount paid above the total is refused with paidBeyondMessage, or
    // with `beyond` onAccount the purchase is paid in full and the rest is a
    // payment on account.
    Result<QString> createPurchase(const QString& businessId, const QList<PurchaseLineItem>& items,
                                   const std::optional<QString>& referenceNo, const QString& supplierId,
                                   double amountPaid, PaidBeyondTotal beyond = PaidBeyondTotal::refuse) const;

    // Changes the supplier, reference and amount paid of a live purchase, and
    // its lines while its stock is untouched since it was received (nothing
    // sold, written off or counted up), retiring its batches and lines and
    // writing new ones. Lines given as they stand once the stock has moved
    // keep their batches and stock. An amount paid given as stored (within half a cent) changes no
    // payment; another one moves the purchase's own payment row. An amount
    // paid above the new total (lines edited below what was paid) is refused
    // or kept on account as createPurchase does.
    Result<QString> editPurchase(const QString& businessId, const QList<PurchaseLineItem>& items,
                                 const QString& purchaseId, const std::optional<QString>& referenceNo,
                                 const QString& supplierId, double amountPaid,
                                 PaidBeyondTotal beyond = PaidBeyondTotal::refuse) const;

    // The refusal of an amount paid above the total.
    static QString paidBeyondMessage(double amountPaid, double total);

    // Cancels a live purchase that no live sale line uses and none of whose
    // stock was written off. Its supplier payments stay.
    Result<QString> voidPurchase(const QString& purchaseId) const;

    // Success when every line passes, else the first failure. Reads nothing.
    Result<void> validateItems(const QList<PurchaseLineItem>& items) const;

    // "B" and the millisecond clock without its first six digits.
    static QString batchNumber();

private:
    PurchaseRepository();
    // The lines' check, then the amount paid against their total.
    Result<void> checkLinesAndPayment(const QList<PurchaseLineItem>& items, double amountPaid,
                                      PaidBeyondTotal beyond) const;

    const ValidationService& validation_;
};

} // namespace twl
