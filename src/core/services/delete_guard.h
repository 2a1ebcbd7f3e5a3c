#pragma once

#include "core/result.h"

#include <QString>

namespace twl {

// Asked before a product or supplier is deleted; only reads. Each check
// succeeds when the record may be deleted, and is otherwise refused
// (ErrorKind::Conflict) with the reason the screen shows. A database failure
// throws DbError.
class DeleteGuard {
public:
    static DeleteGuard& instance();

    // Refused while the product has stock (rounded to whole base units), sale
    // lines, or batches.
    Result<void> checkProduct(const QString& productId) const;

    // Refused while the supplier has live purchases, live payments or an
    // outstanding balance (line totals of live purchases less live supplier
    // payments, above 0.01), and always for a business's walk-in supplier.
    Result<void> checkSupplier(const QString& supplierId) const;

private:
    DeleteGuard() = default;
};

} // namespace twl
