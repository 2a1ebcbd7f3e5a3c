/*
 * Keeps one RouterProvider in a static holder and rebuilds its AppRouter from the stored route
 * table, not-found builder and setup check whenever the session provider changes. The first call
 * to `router()` subscribes to those changes and builds the first router. Each rebuild parents the
 * new view to the host and then starts at "/".
 */
#include "widgets/router/router_provider.h"

#include "core/session/user_session.h"
#include "core/state/business_rows.h"

namespace twl {

namespace {

// A replaced router may still be on the call stack (a navigation awaiting the
// secure store): delete it from the event loop.
void deleteLaterRouter(AppRouter* router)
{
    router->deleteLater();
}

std::unique_ptr<RouterProvider>& holder()
{
    // Created on first use by `routerProvider` and emptied by `resetRouterProvider`.
    static std::unique_ptr<RouterProvider> provider;
    return provider;
}

} // namespace

void RouterProvider::setRoutes(std::function<QList<Route>()> table, PageBuilder notFound)
{
    table_ = std::move(table);
    notFound_ = std::move(notFound);
}

void RouterProvider::setSetUpCheck(AppRouter::SetUpCheck check)
{
    isSetUp_ = std::move(check);
}

void RouterProvider::setHost(QWidget* host)
{
    host_ = host;
}

AppRouter& RouterProvider::router()
{
    // Subscribes only once; the rebuild runs before `notifyChanged`, so listeners already find the
    // new router.
    if (!watching_) {
        watching_ = true;
        connect(&sessionProvider(), &Notifier::changed, this, [this] {
            rebuild();
            notifyChanged();
        });
    }
    if (!router_)
        rebuild();
    return *router_;
}

void RouterProvider::rebuild()
{
    auto* router = new AppRouter(table_ ? table_() : QList<Route>{}, sessionProvider().value(), notFound_, isSetUp_);
    // Reassigning hands the previous router to `deleteLaterRouter` instead of deleting it on the
    // spot.
    router_ = std::unique_ptr<AppRouter, void (*)(AppRouter*)>(router, deleteLaterRouter);
    if (host_)
        router->view()->setParent(host_); // hidden until the host shows it
    // Runs after the view has its parent, so the first page is built into an already placed view.
    router->go(QString::fromLatin1(AppRouter::kInitialLocation));
}

RouterProvider& routerProvider()
{
    auto& provider = holder();
    if (!provider) {
        provider = std::make_unique<RouterProvider>();
        onResetAll("router", &resetRouterProvider);
    }
    return *provider;
}

void resetRouterProvider()
{
    holder().reset();
}

} // namespace twl
