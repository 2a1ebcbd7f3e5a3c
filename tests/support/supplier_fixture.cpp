#include "support/supplier_fixture.h"

#include "core/database/local_db.h"
#include "support/ledger_fixture.h"
#include "support/products_fixture.h"

namespace twl::fixture {

QString buyFrom(const QString& businessId, const QString& supplierId, const QList<BoughtLine>& lines,
                double paid, const QString& date, const QVariant& reference)
{
    SqlDb& db = LocalDb::instance().db();
    static int n = 0;
    const QString product = addProduct(businessId, QStringLiteral("Rice %1").arg(++n), QStringLiteral("bag"));
    const QString unit = addUnit(businessId, product, QStringLiteral("bag"), 1, 0, true);
    double total = 0;
    for (const auto& [qty, cost] : lines)
        total += qty * cost;
    const QString purchase = addPurchase({.business = businessId, .supplier = supplierId, .total = total, .paid = paid});
    db.execute(QStringLiteral("UPDATE purchases SET purchase_date=?, reference_no=? WHERE id=?"),
               {date, reference, purchase});
    for (const auto& [qty, cost] : lines) {
        const QString item = addPurchaseItem(addBatch(businessId, product, qty), product, unit);
        db.execute(QStringLiteral("UPDATE purchase_items SET purchase_id=?, qty_purchased=?, cost_per_unit=?, "
                                  "line_total=? WHERE id=?"),
                   {purchase, qty, cost, qty * cost, item});
    }
    if (paid > 0.001)
        addSupplierPayment({.business = businessId, .party = supplierId, .amount = paid});
    return purchase;
}

} // namespace twl::fixture
