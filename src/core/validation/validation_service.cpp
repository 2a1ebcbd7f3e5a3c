/*
 * Checks stock, payment and supplier-balance writes with tolerant comparisons. Each check first
 * refuses non-finite input, then compares with exceeds, which counts a difference only when it is
 * larger than noise scaled to the bigger operand. The stock and supplier checks read the local
 * database through LocalDb; the payment check is plain arithmetic.
 */
#include "core/validation/validation_service.h"

#include "core/database/local_db.h"
#include "core/services/balances.h"
#include "core/utils/numbers.h"

#include <algorithm>
#include <cmath>

namespace twl {

namespace {

// How far apart two amounts may be and still count as the same: binary
// rounding noise, scaled to the size of the numbers compared.
double noise(double a, double b)
{
    // With both numbers below 1 the allowance is kEpsilon itself; for 5000 against 3 it is 5000 ×
    // kEpsilon, so the tolerance grows with magnitude.
    return kEpsilon * std::max({1.0, std::abs(a), std::abs(b)});
}

// a > b, beyond rounding noise.
bool exceeds(double a, double b)
{
    return a - b > noise(a, b);
}

QString twoDecimals(double value)
{
    return toFixed(value, 2);
}

} // namespace

ValidationService& ValidationService::instance()
{
    static ValidationService service;
    return service;
}

Result<void> ValidationService::validateSaleItem(const QString& batchId, double held, double requested) const
{
    if (!std::isfinite(requested) || !std::isfinite(held))
        return Error::invalid(QStringLiteral("Quantity must be a valid number."));
    // Zero, a negative request, or a positive one within noise of zero is refused.
    if (!exceeds(requested, 0.0))
        return Error::invalid(QStringLiteral("Quantity must be greater than zero."));

    Row batch;
    try {
        batch = LocalDb::instance().db().queryOne(
            QStringLiteral("SELECT current_qty_base_unit FROM batches WHERE id=? AND is_deleted=0 LIMIT 1"), {batchId});
    } catch (const DbError& error) {
        // Only DbError becomes a storage result here; the supplier check lets it propagate
        // instead.
        return Error::storage(QString::fromUtf8(error.what()));
    }
    if (batch.isEmpty())
        return Error::notFound(QStringLiteral("Batch not found."));

    // held is added back because the sale being edited has already taken it from the stored
    // quantity: a stored 2 with 3 held allows a request of 5.
    const double available = batch.real(QStringLiteral("current_qty_base_unit")) + held;
    if (exceeds(requested, available)) {
        return Error::conflict(QStringLiteral("Insufficient stock. Available: %1 units. Requested: %2.")
                                   .arg(twoDecimals(available), twoDecimals(requested)));
    }
    return {};
}

Result<void> ValidationService::validatePayment(double paid, double total) const
{
    if (!std::isfinite(paid))
        return Error::invalid(QStringLiteral("Amount paid must be a valid number."));
    if (!std::isfinite(total))
        return Error::invalid(QStringLiteral("Total must be a valid number."));
    if (exceeds(0.0, paid))
        return Error::invalid(QStringLiteral("Amount paid cannot be negative."));
    if (exceeds(paid, total)) {
        return Error::invalid(
            QStringLiteral("Amount paid (%1) cannot exceed total (%2).").arg(twoDecimals(paid), twoDecimals(total)));
    }
    return {};
}

Result<void> ValidationService::validateSupplierPayment(const QString& supplierId, double change) const
{
    if (!std::isfinite(change))
        return Error::invalid(QStringLiteral("Payment must be a valid number."));

    const Row supplier =
        LocalDb::instance().db().queryOne(QStringLiteral("SELECT id FROM suppliers WHERE id=? LIMIT 1"), {supplierId});
    // An unknown supplier passes instead of giving notFound.
    if (supplier.isEmpty())
        return {};

    // What the business owes by the balance rule, as the suppliers list
    // shows it: the stored `balance_owed` is only a running figure.
    const double owed = computeSupplierBalance(supplierId);
    const double newBalance = owed + change;
    // Fails only when the new balance lies below −kOwedThreshold by more than noise: with 100
    // owed, a change of −100.005 leaves −0.005 and passes.
    if (exceeds(-kOwedThreshold, newBalance)) {
        return Error::invalid(
            QStringLiteral("Payment would exceed what is owed. Supplier balance is %1. Maximum payment: %1.")
                .arg(twoDecimals(owed)));
    }
    return {};
}

} // namespace twl
