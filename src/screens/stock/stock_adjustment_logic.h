#pragma once

// Queries, checks and the write of the stock adjustment screen: the
// business's batches that hold stock, read a window at a time and searched in
// SQL, and one adjustment of one batch. No widgets.

#include "core/database/row.h"
#include "core/result.h"

#include <QString>

#include <optional>

namespace twl {
struct UserSession;
}

namespace twl::stock {

// Take a quantity off a batch, or set its stock to the count found.
enum class AdjustmentType { writeOff, correction };

// ---- the batch list ---------------------------------------------------------

// Rows read per window.
constexpr int kBatchWindow = 200;

// The business's live batches with stock above 0, ordered by product name,
// batch number and id; at most `limit` rows after the row `after` (a row of
// an earlier window) or from the start. Each row: `id`, `batch_number`,
// `current_qty_base_unit`, `product_name`, `base_unit_name`. A non-empty
// `search`, used as typed, keeps the rows whose product name or batch number
// holds it, ignoring the case of ASCII letters. Whether the product is
// deleted is not asked; a batch is listed under its own business's product.
// Throws DbError.
Rows loadBatchWindow(const QString& businessId, const QString& search, const std::optional<Row>& after,
                     int limit = kBatchWindow);

// A stock figure: no decimals when whole (12), else two (2.50).
QString stockFigure(double quantity);
// "12 piece in stock".
QString stockLine(const Row& batch);
// "Adjust Stock — Rice".
QString sheetTitle(const Row& batch);
// "Batch: B1  ·  Current: 12.00 piece".
QString sheetSubtitle(const Row& batch);
// "Quantity to write off" / "Correct stock count to".
QString quantityLabel(AdjustmentType type);
// "Write Off Stock" / "Update Stock Count".
QString saveLabel(AdjustmentType type);

// ---- one adjustment ---------------------------------------------------------

// An adjustment written.
struct StockChange {
    double before = 0; // the stock the write started from
    double after = 0;  // the stock written
};

// Checks in the order quantity ("Enter a quantity greater than 0": anything
// but a finite number above 0; "Quantity is too large." above
// 1,000,000,000,000), reason ("A reason is required") and, for a
// write-off, the stock. Then, in one transaction, reads the batch again (live
// only), checks a write-off against that stock ("Cannot write off more than
// current stock (12.0)"), writes its new stock (that stock less the quantity,
// or the count), queues the batch's "UPDATE" and writes the audit entry; a
// failure of any of them writes nothing.
Result<StockChange> adjustStock(const Row& batch, const QString& businessId, AdjustmentType type,
                                const QString& quantityText, const QString& reasonText, const UserSession& session);

} // namespace twl::stock
