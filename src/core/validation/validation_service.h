#pragma once

#include <QString>

#include <optional>

namespace twl {

// The outcome of one check: valid, or invalid with the message that the
// screens show unchanged.
struct ValidationResult {
    bool valid = true;
    std::optional<QString> error;

    static ValidationResult ok() { return {}; }
    static ValidationResult invalid(QString message) { return {false, std::move(message)}; }
};

// The checks the sale and purchase repositories make before they write.
// Quantities and amounts must be finite numbers; comparisons allow for binary
// rounding noise (so 10 × 0.3 units against a stock of 3 passes). Numbers in
// messages have exactly two decimals, no grouping and no currency.
class ValidationService {
public:
    static ValidationService& instance();

    // That `requested` base units of a live batch are available, counting the
    // `held` quantity that the sale being edited already takes from it (0 for
    // a new sale). Throws DbError when the database fails.
    ValidationResult validateSaleItem(const QString& batchId, double held, double requested) const;

    // That an amount paid is from 0 up to the total.
    ValidationResult validatePayment(double paid, double total) const;

    // That changing what is owed to a supplier by `change` (negative lowers
    // it) keeps what the business owes it by the balance rule
    // (computeSupplierBalance) from going below zero by more than 0.01. A
    // supplier no row holds passes. Throws DbError when the database fails.
    ValidationResult validateSupplierPayment(const QString& supplierId, double change) const;

private:
    ValidationService() = default;
};

} // namespace twl
