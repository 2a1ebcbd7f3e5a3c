#include "providers/products_provider.h"

#include "core/database/local_db.h"
#include "core/state/business_rows.h"

namespace twl {

Rows loadProducts(const QString& businessId)
{
    if (businessId.isEmpty())
        return {};
    return LocalDb::instance().query(QStringLiteral("products"), QStringLiteral("business_id=? AND is_deleted=0"),
                                     {businessId}, QStringLiteral("name ASC"));
}

Rows loadProductUnits(const QString& productId)
{
    return LocalDb::instance().query(QStringLiteral("product_units"), QStringLiteral("product_id=? AND is_deleted=0"),
                                     {productId}, QStringLiteral("is_base_unit DESC"));
}

AsyncProvider<Rows>& productsListProvider()
{
    return businessRows("productsList", &loadProducts);
}

} // namespace twl
