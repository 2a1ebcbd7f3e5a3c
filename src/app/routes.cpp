/*
 * Builds the application's route table and hands it, with a not-found builder, to the router
 * provider. Each entry pairs a path pattern with a builder that takes the route's parameters and
 * returns a new widget. A gated entry wraps its builder in a RoleGate, which reads the session's
 * role at the moment the page is built, so a role that changes between visits counts on the next
 * build. The role lists come from role_rules and are computed once at namespace scope.
 */
#include "app/routes.h"

#include "app/not_found_page.h"
#include "widgets/router/router_provider.h"
#include "core/services/role_rules.h"
#include "providers/auth_provider.h"
#include "screens/auth/login_screen.h"
#include "screens/customers/customers_screen.h"
#include "screens/dashboard/account_dashboard_screen.h"
#include "screens/dashboard/business_home_screen.h"
#include "screens/landing/landing_screen.h"
#include "screens/payments/payments_screen.h"
#include "screens/products/products_screen.h"
#include "screens/purchases/new_purchase_screen.h"
#include "screens/purchases/purchases_screen.h"
#include "screens/reports/reports_screen.h"
#include "screens/reports/screens/inventory_report_screen.h"
#include "screens/reports/screens/party_report_screen.h"
#include "screens/reports/screens/purchases_report_screen.h"
#include "screens/reports/screens/sales_report_screen.h"
#include "screens/sales/new_sale_screen.h"
#include "screens/sales/sales_screen.h"
#include "screens/settings/audit_log_screen.h"
#include "screens/settings/reset_screen.h"
#include "screens/settings/settings_screen.h"
#include "screens/setup/setup_screen.h"
#include "screens/stock/stock_adjustment_screen.h"
#include "screens/suppliers/suppliers_screen.h"
#include "screens/sync/sync_screen.h"
#include "screens/users/users_screen.h"
#include "widgets/role_gate.h"

namespace twl {

namespace {

// Buying is offered to the roles that record purchases.
const QStringList kPurchaseRoles = role_rules::rolesThatMay(QStringLiteral("purchases"), role_rules::Write::create);
// Reports show costs and what every party owes: for the roles that see costs.
const QStringList kReportRoles = role_rules::rolesThatSeeCosts();

} // namespace

// Builds a fresh list on each call; installAppRoutes passes this function itself, not a table it
// built.
QList<Route> appRoutes()
{
    // In the order of the table; a pattern's ":name" segment is a parameter,
    // e.g. {"/sales/edit/:saleId", [](const RouteParams& p) { return new NewSaleScreen(p["saleId"]); }}.
    return {
        {"/", page<LandingScreen>()},
        {"/login", page<LoginScreen>()},
        {"/setup",
         [](const RouteParams&) -> QWidget* {
             // The setup screen asks for navigation by signal rather than routing itself; the
             // connection's context is the screen, so it ends when the screen is deleted.
             auto* screen = new SetupScreen;
             QObject::connect(screen, &SetupScreen::navigationRequested, screen,
                              [](const QString& path) { AppRouter::current().go(path); });
             return screen;
         }},
        {"/account-dashboard", gatedPage<AccountDashboardScreen>({role_rules::kAccount})},
        {"/business-home", page<BusinessHomeScreen>()},
        {"/customers", page<CustomersScreen>()},
        {"/products", page<ProductsScreen>()},
        {"/suppliers", gatedPage<SuppliersScreen>(SuppliersScreen::allowedRoles())},
        {"/sync", page<SyncScreen>()},
        {"/settings", page<SettingsScreen>()},
        {"/settings/audit-log", page<AuditLogScreen>()},
        // Open to every role: the page itself refuses all but the account holder.
        {"/settings/reset", page<ResetScreen>()},
        {"/users",
         gatedPage<UsersScreen>(role_rules::rolesThatMay(QStringLiteral("users"), role_rules::Write::create))},
        {"/purchases", gatedPage<PurchasesScreen>(kPurchaseRoles)},
        {"/purchases/new", gatedPage<NewPurchaseScreen>(kPurchaseRoles)},
        {"/purchases/edit/:purchaseId",
         gatedPage(kPurchaseRoles,
                   [](const RouteParams& p) -> QWidget* {
                       // Builds the same screen as "/purchases/new", given the id from the
                       // ":purchaseId" segment: "/purchases/edit/42" passes "42".
                       return new NewPurchaseScreen(p.value(QStringLiteral("purchaseId")));
                   })},
        {"/reports", gatedPage<reports::ReportsScreen>(kReportRoles)},
        {"/reports/sales", gatedPage<reports::SalesReportScreen>(kReportRoles)},
        {"/reports/purchases", gatedPage<reports::PurchasesReportScreen>(kReportRoles)},
        {"/reports/customers", gatedPage<reports::CustomersReportScreen>(kReportRoles)},
        {"/reports/suppliers", gatedPage<reports::SuppliersReportScreen>(kReportRoles)},
        {"/reports/inventory", gatedPage<reports::InventoryReportScreen>(kReportRoles)},
        {"/sales", page<SalesScreen>()},
        {"/sales/new", page<NewSaleScreen>()},
        {"/sales/edit/:saleId",
         gatedPage(role_rules::rolesThatMay(QStringLiteral("sales"), role_rules::Write::change),
                   [](const RouteParams& p) -> QWidget* { return new NewSaleScreen(p.value("saleId")); })},
        // Every role records customer payments; supplier payments are for the
        // roles that buy (the server refuses them from "Sales").
        {"/payments/customer", [](const RouteParams&) -> QWidget* { return new PaymentsScreen("customer"); }},
        {"/payments/supplier",
         gatedPage(role_rules::rolesThatMay(QStringLiteral("supplier_payments"), role_rules::Write::create),
                   [](const RouteParams&) -> QWidget* { return new PaymentsScreen("supplier"); })},
        {"/stock/adjust", gatedPage<StockAdjustmentScreen>(kPurchaseRoles)},
    };
}

// The fallback builds NotFoundPage from the params' "path" entry, so the page can name the path
// that matched nothing.
void installAppRoutes()
{
    routerProvider().setRoutes(appRoutes, [](const RouteParams& params) -> QWidget* {
        return new NotFoundPage(params.value(QStringLiteral("path")));
    });
}

// Moves roles and build into the returned builder, so each gated route keeps its own copy of both
// for as long as the route table holds it.
PageBuilder gatedPage(QStringList roles, PageBuilder build)
{
    return [roles = std::move(roles), build = std::move(build)](const RouteParams& params) -> QWidget* {
        // The session is looked up on every build, not when the route is made; with no session the
        // gate is given an empty role.
        const std::optional<UserSession>& session = sessionProvider().value();
        // The screen is built only through the callback handed to the gate, so whether it is built
        // at all rests with the gate; for a role outside `roles` it is never built.
        auto* gate = new RoleGate(session ? session->role : QString(), roles, [&] { return build(params); });
        // The gate's back action steps the router back, like the back button of the other pages.
        gate->setBackAction([] { AppRouter::current().back(); });
        return gate;
    };
}

} // namespace twl
