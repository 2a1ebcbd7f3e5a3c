/*
 * Reads a business's live product rows and a product's live units from the local database, and
 * turns the connection-taking product loader into the business-scoped async product list through
 * businessRows.
 */
#include "providers/products_provider.h"

#include "core/database/local_db.h"
#include "core/state/business_rows.h"

namespace twl {

Rows loadProducts(const QString& businessId)
{
    return loadProducts(LocalDb::instance().db(), businessId);
}

Rows loadProducts(SqlDb& db, const QString& businessId)
{
    if (businessId.isEmpty())
        return {};
    return db.query(QStringLiteral("SELECT * FROM products WHERE business_id=? AND is_deleted=0 ORDER BY name ASC"),
                    {businessId});
}

Rows loadProductUnits(const QString& productId)
{
    return LocalDb::instance().query(QStringLiteral("product_units"), QStringLiteral("product_id=? AND is_deleted=0"),
                                     {productId}, QStringLiteral("is_base_unit DESC"));
}

AsyncProvider<Rows>& productsListProvider()
{
    // The explicit function-pointer type picks the (SqlDb&, const QString&) overload out of the
    // two loadProducts overloads.
    Rows (*onReader)(SqlDb&, const QString&) = &loadProducts;
    return businessRows("productsList", onReader);
}

} // namespace twl
