#include "screens/stock/stock_adjustment_logic.h"

#include "core/database/local_db.h"
#include "core/repositories/repository_support.h"
#include "core/services/audit_service.h"
#include "core/utils/formatters.h"
#include "core/utils/numbers.h"
#include "providers/auth_provider.h"

#include <algorithm>
#include <cmath>

namespace twl::stock {

using namespace repository_support;

namespace {

const QString kBatchColumns =
    QStringLiteral("SELECT b.id, b.batch_number, b.current_qty_base_unit, p.name AS product_name, p.base_unit_name ");

// The list walks the business's products in name order and each one's
// batches through its index (CROSS JOIN keeps that order of the loops), so a
// window stops after the rows it needs instead of sorting every batch.
const QString kListFrom =
    QStringLiteral("FROM products p CROSS JOIN batches b ON b.product_id = p.id AND b.business_id = p.business_id ");

// `text` as a LIKE pattern that matches it anywhere, its wildcards escaped.
QString containsPattern(const QString& text)
{
    QString escaped = text;
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"))
        .replace(QLatin1Char('%'), QStringLiteral("\\%"))
        .replace(QLatin1Char('_'), QStringLiteral("\\_"));
    return QLatin1Char('%') + escaped + QLatin1Char('%');
}

QString quantityMissingText()
{
    return QStringLiteral("Enter a quantity greater than 0");
}

QString tooMuchText(double current)
{
    return QStringLiteral("Cannot write off more than current stock (") + shortestPlain(current) + QStringLiteral(")");
}

} // namespace

Rows loadBatchWindow(const QString& businessId, const QString& search, const std::optional<Row>& after, int limit)
{
    QString sql = kBatchColumns + kListFrom
        + QStringLiteral("WHERE p.business_id=? AND b.is_deleted=0 AND b.current_qty_base_unit > 0");
    QVariantList args{businessId};
    if (!search.isEmpty()) {
        // LIKE ignores the case of ASCII letters.
        sql += QStringLiteral(" AND (p.name LIKE ?2 ESCAPE '\\' OR b.batch_number LIKE ?2 ESCAPE '\\')");
        args << containsPattern(search);
    }
    if (after) {
        sql += QStringLiteral(" AND (p.name, b.batch_number, b.id) > (?, ?, ?)");
        args << after->text(QStringLiteral("product_name")) << after->text(QStringLiteral("batch_number"))
             << after->text(QStringLiteral("id"));
    }
    sql += QStringLiteral(" ORDER BY p.name, b.batch_number, b.id LIMIT ?");
    args << limit;
    return LocalDb::instance().db().query(sql, args);
}

QString stockFigure(double quantity)
{
    return quantity == std::floor(quantity) && std::isfinite(quantity) ? QString::number(quantity, 'f', 0)
                                                                       : toFixed(quantity, 2);
}

QString stockLine(const Row& batch)
{
    return stockFigure(batch.real(QStringLiteral("current_qty_base_unit"))) + QStringLiteral(" ")
        + batch.text(QStringLiteral("base_unit_name")) + QStringLiteral(" in stock");
}

QString sheetTitle(const Row& batch)
{
    return QStringLiteral("Adjust Stock \u2014 ") + batch.text(QStringLiteral("product_name"));
}

QString sheetSubtitle(const Row& batch)
{
    return QStringLiteral("Batch: ") + batch.text(QStringLiteral("batch_number"))
        + QStringLiteral("  \u00b7  Current: ") + toFixed(batch.real(QStringLiteral("current_qty_base_unit")), 2)
        + QStringLiteral(" ") + batch.text(QStringLiteral("base_unit_name"));
}

QString quantityLabel(AdjustmentType type)
{
    return type == AdjustmentType::writeOff ? QStringLiteral("Quantity to write off")
                                            : QStringLiteral("Correct stock count to");
}

QString saveLabel(AdjustmentType type)
{
    return type == AdjustmentType::writeOff ? QStringLiteral("Write Off Stock") : QStringLiteral("Update Stock Count");
}

Result<StockChange> adjustStock(const Row& batch, const QString& businessId, AdjustmentType type,
                                const QString& quantityText, const QString& reasonText, const UserSession& session)
{
    const std::optional<double> parsed = tryParseDecimal(quantityText);
    if (!parsed || !std::isfinite(*parsed) || *parsed <= 0)
        return Error::invalid(quantityMissingText());
    const double quantity = *parsed;
    if (isTooLarge(quantity))
        return Error::invalid(quantityTooLargeMessage());
    const QString reason = reasonText.trimmed();
    if (reason.isEmpty())
        return Error::invalid(QStringLiteral("A reason is required"));

    const QString batchId = batch.text(QStringLiteral("id"));
    const QString now = nowTimestamp();
    try {
        StockChange change;
        const QStringList queued = LocalDb::instance().transaction([&](SqlDb& tx) {
            // What is stored now counts, not what the list showed: a sale or a
            // pull may have moved the stock since.
            const Row fresh = tx.queryOne(kBatchColumns
                                              + QStringLiteral("FROM batches b JOIN products p ON b.product_id = p.id "
                                                               "WHERE b.id=? AND b.is_deleted=0"),
                                          {batchId});
            if (fresh.isEmpty())
                throw Refusal(Error::notFound(QStringLiteral("This batch was deleted meanwhile.")));
            const double current = fresh.real(QStringLiteral("current_qty_base_unit"));
            if (type == AdjustmentType::writeOff && above(quantity, current))
                throw Refusal(Error::conflict(tooMuchText(current)));
            const double written = type == AdjustmentType::writeOff ? std::max(0.0, current - quantity) : quantity;

            const int changed = tx.execute(
                QStringLiteral("UPDATE batches SET current_qty_base_unit=?, updated_at=? WHERE id=? AND is_deleted=0"),
                {written, now, batchId});
            if (changed != 1)
                throw Refusal(Error::notFound(QStringLiteral("This batch was deleted meanwhile.")));

            const QString detail = type == AdjustmentType::writeOff
                ? QStringLiteral("Write-off: ") + shortestPlain(quantity) + QStringLiteral(" ")
                    + fresh.text(QStringLiteral("base_unit_name")) + QStringLiteral(". Reason: ") + reason
                : QStringLiteral("Stock correction: ") + shortestPlain(current) + QStringLiteral(" \u2192 ")
                    + shortestPlain(quantity) + QStringLiteral(". Reason: ") + reason;
            AuditService::instance().logInTransaction(tx,
                                                      {AuditAction::productEdited, businessId, batchId,
                                                       fresh.text(QStringLiteral("product_name"))
                                                           + QStringLiteral(" / ")
                                                           + fresh.text(QStringLiteral("batch_number")),
                                                       QStringLiteral("batch"), session.id, session.username, detail});

            change = {current, written};
            // The adjustment travels as what happened, not as the figure it
            // left: a write-off as the quantity taken off, a count as the
            // quantity counted (the server still takes off the sales recorded
            // after it), so that every machine's sales and adjustments add up
            // whatever order they reach the server in. Its own id keeps a
            // resend from counting twice.
            return queueInTransaction(
                tx,
                {{QStringLiteral("batches"), batchId, QStringLiteral("UPDATE"),
                  Row{{QStringLiteral("id"), batchId},
                      {QStringLiteral("stock_adjustment_id"), generateUuid()},
                      {QStringLiteral("adjustment_type"),
                       type == AdjustmentType::writeOff ? QStringLiteral("write_off") : QStringLiteral("count")},
                      {QStringLiteral("adjustment_qty_base_unit"), quantity},
                      {QStringLiteral("adjusted_at"), now}}}});
        });
        noteQueued(queued);
        return change;
    } catch (const Refusal& refusal) {
        return refusal.error();
    } catch (const std::exception& error) {
        return Error::storage(QStringLiteral("Save failed: ") + failureText(error));
    }
}

} // namespace twl::stock
