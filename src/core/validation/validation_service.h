#pragma once

#include "core/result.h"

#include <QString>

namespace twl {

// The checks the sale and purchase repositories make before they write.
// Quantities and amounts must be finite numbers; comparisons allow for binary
// rounding noise (so 10 × 0.3 units against a stock of 3 passes). A refusal's
// text is shown unchanged; numbers in it have exactly two decimals, no
// grouping and no currency.
class ValidationService {
public:
    static ValidationService& instance();

    // That `requested` base units of a live batch are available, counting the
    // `held` quantity that the sale being edited already takes from it (0 for
    // a new sale). A database that fails gives a storage error.
    Result<void> validateSaleItem(const QString& batchId, double held, double requested) const;

    // That an amount paid is from 0 up to the total.
    Result<void> validatePayment(double paid, double total) const;

    // That changing what is owed to a supplier by `change` (negative lowers
    // it) keeps what the business owes it by the balance rule
    // (computeSupplierBalance) from going below zero by more than 0.01. A
    // supplier no row holds passes. Throws DbError when the database fails.
    Result<void> validateSupplierPayment(const QString& supplierId, double change) const;

private:
    ValidationService() = default;
};

} // namespace twl
