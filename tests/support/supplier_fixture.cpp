/*
 * Records a purchase for tests through the real PurchaseRepository, so its stock, payment and
 * balance rules apply. It then deletes the sync queue rows that the recording added and overwrites
 * the purchase date. Each call builds a new product in a ShopFixture and writes one line per
 * quantity/cost pair.
 */
#include "support/supplier_fixture.h"

#include "core/database/local_db.h"
#include "core/repositories/purchase_repository.h"
#include "support/shop_fixture.h"

namespace twl::fixture {

QString buyFrom(const QString& businessId, const QString& supplierId, const QList<BoughtLine>& lines, double paid,
                const QString& date, const QVariant& reference)
{
    SqlDb& db = LocalDb::instance().db();
    // The counter persists across calls in the process, so successive calls name their products
    // "Rice 1", "Rice 2" and so on, and no two share a name.
    static int n = 0;
    ShopFixture shop(businessId);
    const QString product = shop.addProduct(QStringLiteral("Rice %1").arg(++n), QStringLiteral("bag"));
    QList<PurchaseLineItem> items;
    for (const auto& [qty, cost] : lines)
        items.append(shop.purchaseLine(product, shop.baseUnitOf(product), qty, cost));

    // Queue rows with ids above this mark are deleted after recording, so rows queued by the
    // test's earlier steps stay. COALESCE turns an empty queue into 0, in which case every row
    // queued by the purchase goes.
    const qint64 queuedBefore = db.scalar(QStringLiteral("SELECT COALESCE(MAX(id), 0) FROM sync_queue")).toLongLong();
    // A null QVariant means the purchase carries no reference number; any other value is passed on
    // as its string form.
    const std::optional<QString> referenceNo =
        reference.isNull() ? std::nullopt : std::optional<QString>(reference.toString());
    const Result<QString> result =
        PurchaseRepository::instance().createPurchase(businessId, items, referenceNo, supplierId, paid);
    // qFatal aborts the whole test run rather than failing one test, since the caller expects a
    // purchase id.
    if (!result)
        qFatal("buyFrom: %s", qPrintable(result.errorText()));
    db.execute(QStringLiteral("DELETE FROM sync_queue WHERE id > ?"), {queuedBefore});
    // The date is overwritten with a plain SQL update after the queue is trimmed.
    db.execute(QStringLiteral("UPDATE purchases SET purchase_date=? WHERE id=?"), {date, result.value()});
    return result.value();
}

} // namespace twl::fixture
