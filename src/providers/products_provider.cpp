#include "providers/products_provider.h"

#include "core/database/db_notifier.h"
#include "core/database/local_db.h"
#include "providers/auth_provider.h"

#include <memory>

namespace twl {

namespace {

std::unique_ptr<AsyncProvider<Rows>>& holder()
{
    static std::unique_ptr<AsyncProvider<Rows>> provider;
    return provider;
}

} // namespace

Rows loadProducts(const QString& businessId)
{
    if (businessId.isEmpty())
        return {};
    return LocalDb::instance().query(QStringLiteral("products"), QStringLiteral("business_id=? AND is_deleted=0"),
                                     {businessId}, QStringLiteral("name ASC"));
}

AsyncProvider<Rows>& productsListProvider()
{
    auto& provider = holder();
    if (!provider) {
        provider = AsyncProvider<Rows>::fromSync([] {
            const std::optional<UserSession>& session = sessionProvider().value();
            return loadProducts(session ? session->businessId.value_or(QString()) : QString());
        });
        provider->watch(&dbChangeProvider());
        provider->watch(&sessionProvider());
    }
    return *provider;
}

void resetProductsListProvider()
{
    holder().reset();
}

} // namespace twl
