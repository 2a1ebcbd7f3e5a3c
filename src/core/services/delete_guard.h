#pragma once

#include <QMap>
#include <QString>

#include <optional>

namespace twl {

// Whether a product or supplier may be deleted; when not, the reason the
// screen shows and what was counted, by kind.
struct DeleteGuardResult {
    bool allowed = true;
    std::optional<QString> reason;
    QMap<QString, qint64> counts;

    static DeleteGuardResult allow() { return {}; }
};

// Asked before a product or supplier is deleted; only reads. A database failure
// throws DbError.
class DeleteGuard {
public:
    static DeleteGuard& instance();

    // Refused while the product has stock (rounded to whole base units), sale
    // lines, or batches. Counts "batches", "sale_lines" and, when it has stock,
    // "in_stock".
    DeleteGuardResult checkProduct(const QString& productId) const;

    // Refused while the supplier has live purchases, live payments or an
    // outstanding balance (line totals of live purchases less live supplier
    // payments, above 0.01), and always for a business's walk-in supplier.
    // Counts "purchases" and "payments".
    DeleteGuardResult checkSupplier(const QString& supplierId) const;

private:
    DeleteGuard() = default;
};

} // namespace twl
