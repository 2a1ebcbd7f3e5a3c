#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace twl {

class ValidationService;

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

// The outcome of every purchase operation: on failure `error` is the message
// to show unchanged; on success `purchaseId` is the purchase written.
struct PurchaseResult {
    bool success = false;
    std::optional<QString> error;
    std::optional<QString> purchaseId;

    static PurchaseResult ok(const QString& id) { return {true, std::nullopt, id}; }
    static PurchaseResult failed(const QString& message) { return {false, message, std::nullopt}; }
};

// Writes purchases into the local database. A purchase creates one batch per
// line and records what was paid as a supplier payment row; every operation
// stores what is owed to each supplier it touched (`suppliers.balance_owed`)
// as the balance rule gives it. Each
// operation does its writes in one transaction and queues the rows it wrote
// for the server only after the commit. No failure escapes: every failure
// comes back as a PurchaseResult.
class PurchaseRepository {
public:
    static PurchaseRepository& instance();

    PurchaseResult createPurchase(const QString& businessId, const QList<PurchaseLineItem>& items,
                                  const std::optional<QString>& referenceNo, const QString& supplierId,
                                  double amountPaid) const;

    // Changes the supplier, reference and amount paid of a live purchase, and
    // its lines while its stock is untouched since it was received (nothing
    // sold, written off or counted up), retiring its batches and lines and
    // writing new ones. Lines given as they stand once the stock has moved
    // keep their batches and stock. An amount paid given as stored (within half a cent) changes no
    // payment; another one moves the purchase's own payment row.
    PurchaseResult editPurchase(const QString& businessId, const QList<PurchaseLineItem>& items,
                                const QString& purchaseId, const std::optional<QString>& referenceNo,
                                const QString& supplierId, double amountPaid) const;

    // Cancels a live purchase that no live sale line uses and none of whose
    // stock was written off. Its supplier payments stay.
    PurchaseResult voidPurchase(const QString& purchaseId) const;

    // None when every line passes, else the first failure's message. Reads
    // nothing.
    std::optional<QString> validateItems(const QList<PurchaseLineItem>& items) const;

    // "B" and the millisecond clock without its first six digits.
    static QString batchNumber();

private:
    PurchaseRepository();
    // The lines' check, then the amount paid against their total.
    std::optional<QString> checkLinesAndPayment(const QList<PurchaseLineItem>& items, double amountPaid) const;

    const ValidationService& validation_;
};

} // namespace twl
