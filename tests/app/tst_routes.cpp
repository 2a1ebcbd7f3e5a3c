/*
 * Checks the route table and how the window follows the router: with no one signed in it starts on
 * the landing page at "/", and sign-in, a business switch and sign-out each land on that session's
 * home or on the landing page. Sign-in before the setup mark lands on /setup, an unknown path
 * shows NotFoundPage, and a gated page refuses roles outside its list without building its
 * content. Most tests first install the routes, then build a TwlApp and call followRouter, so the
 * window shows the router's view. routerProvider() is read again after each session change,
 * because a new session can bring a new router.
 */
#include "app/not_found_page.h"
#include "app/routes.h"
#include "app/twl_app.h"
#include "core/platform/credential_store.h"
#include "core/platform/preferences.h"
#include "widgets/router/router_provider.h"
#include "core/security/secure_storage.h"
#include "widgets/theme/app_theme.h"
#include "providers/auth_provider.h"
#include "screens/auth/login_screen.h"
#include "screens/landing/landing_screen.h"
#include "screens/settings/settings_logic.h"
#include "screens/setup/setup_screen.h"
#include "support/session_fixture.h"
#include "support/task_wait.h"
#include "support/test_env.h"
#include "support/ui_helpers.h"
#include "widgets/role_gate.h"

#include <QApplication>
#include <QLabel>
#include <QTest>

#include <algorithm>

using namespace twl;

namespace {

// Gives an empty string unless the window is showing the router's view and the router has a
// current page, so a name returned is a page actually on screen.
QString currentPageName(TwlApp& window)
{
    AppRouter& router = routerProvider().router();
    if (window.page() != router.view() || !router.currentPage())
        return QString();
    return router.currentPage()->objectName();
}

} // namespace

class TestRoutes : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { AppTheme::apply(*qApp); }

    void startsOnTheLandingPage()
    {
        TestEnv env;
        // Routes are installed before the window is built and made to follow the router.
        installAppRoutes();
        TwlApp window;
        window.followRouter();
        QCOMPARE(routerProvider().router().location(), QString("/"));
        QCOMPARE(currentPageName(window), QString("LandingScreen"));

        window.show();
        // The landing page's "Sign In" button leads to the login screen.
        twl::testing::findButton(routerProvider().router().currentPage(), "Sign In")->click();
        QVERIFY(qobject_cast<LoginScreen*>(routerProvider().router().currentPage()));
    }

    void authChangesLandAtTheHomeOfTheSession()
    {
        TestEnv env;
        // The setup mark is written first, so sign-in goes to the session's home and not to
        // /setup.
        waitTask(SecureStorage::instance().markSetUp());
        installAppRoutes();
        TwlApp window;
        window.followRouter();

        // Signing in from any page: a new router at "/" sends the user home.
        signInForTest("", "", "Account");
        // Kept so the check after switchBusiness can show that the router was replaced.
        AppRouter* router = &routerProvider().router();
        QTRY_COMPARE(router->location(), QString("/account-dashboard"));
        QCOMPARE(window.page(), router->view());

        // Opening a business (a new session) lands on the business home.
        waitTask(authProvider().switchBusiness("b1", "Kamara Stores"));
        // Opening a business makes a new router, so routerProvider() must be asked again from here
        // on.
        QVERIFY(&routerProvider().router() != router);
        QTRY_COMPARE(routerProvider().router().location(), QString("/business-home"));

        // Signing out on any page ends on the landing page.
        routerProvider().router().go("/settings");
        QTRY_COMPARE(routerProvider().router().location(), QString("/settings"));
        signOutForTest();
        // Checked at once with no retry: signing out puts the router back at "/" right away.
        QCOMPARE(routerProvider().router().location(), QString("/"));
        QCOMPARE(currentPageName(window), QString("LandingScreen"));
    }

    void signingInBeforeSetupLandsOnSetup()
    {
        TestEnv env; // no setup mark in the store
        installAppRoutes();
        TwlApp window;
        window.followRouter();
        signInForTest("b1");
        // Without the setup mark, sign-in goes to /setup.
        QTRY_COMPARE(routerProvider().router().location(), QString("/setup"));
        QVERIFY(qobject_cast<SetupScreen*>(routerProvider().router().currentPage()));

        // A restored session comes the same way.
        signOutForTest();
        waitTask(SecureStorage::instance().markSetUp());
        // Saved preferences stand for a session kept from an earlier run; both providers are reset
        // and the routes installed again so the restored session is read fresh.
        env.preferences().setString("twl_user_id", "u7");
        env.preferences().setString("twl_role", "Sales");
        env.preferences().setString("twl_business_id", "b1");
        resetRouterProvider();
        resetAuthProviders();
        installAppRoutes();
        window.followRouter();
        QTRY_COMPARE(routerProvider().router().location(), QString("/business-home"));
    }

    void unknownPathShowsNotFound()
    {
        TestEnv env;
        waitTask(SecureStorage::instance().markSetUp());
        installAppRoutes();
        TwlApp window;
        window.followRouter();
        signInForTest("b1");
        AppRouter& router = routerProvider().router();
        // Waits until the sign-in redirect has given the router a location before going to the
        // unknown path.
        QTRY_VERIFY(!router.location().isEmpty());
        router.go("/no-such-page");
        QTRY_COMPARE(router.location(), QString("/no-such-page"));
        QCOMPARE(currentPageName(window), QString("NotFoundPage"));
        auto* message = router.currentPage()->findChild<QLabel*>("NotFoundMessage");
        // The label shows the text NotFoundPage::message builds for the requested path.
        QCOMPARE(message->text(), NotFoundPage::message("/no-such-page"));

        // Its way home follows the redirect.
        window.show();
        // "Go to home" goes through the redirect, which sends this business session to
        // /business-home.
        twl::testing::findButton(router.currentPage(), "Go to home")->click();
        QTRY_COMPARE(router.location(), QString("/business-home"));
    }

    void gatedPageRefusesOtherRoles()
    {
        TestEnv env;
        signInForTest("b1", "Kamara Stores", "Sales");
        int built = 0;
        // Counts calls to the builder, so the test can tell whether a refused role ever built the
        // page.
        PageBuilder products = gatedPage({"Account", "Admin"}, [&](const RouteParams&) -> QWidget* {
            ++built;
            return new QLabel("products");
        });
        // A Sales session gets a RoleGate that refuses, and the builder is never called, so built
        // stays 0.
        std::unique_ptr<QWidget> refused(products({}));
        auto* gate = qobject_cast<RoleGate*>(refused.get());
        QVERIFY(gate && !gate->isAllowed());
        QCOMPARE(built, 0);

        signInForTest("b1", "Kamara Stores", "Admin");
        // An Admin session is allowed, and the builder runs once.
        std::unique_ptr<QWidget> shown(products({}));
        QVERIFY(qobject_cast<RoleGate*>(shown.get())->isAllowed());
        QCOMPARE(built, 1);
    }

    // Every row that leads somewhere leads to a page of the route table.
    void pathsAreRoutes()
    {
        const QList<Route> routes = appRoutes();
        int leading = 0;
        // Walks the SettingsItem values by index, from 0 through resetBusinessData.
        for (int i = 0; i <= int(settings::SettingsItem::resetBusinessData); ++i) {
            const QString path = settings::settingsItemText(settings::SettingsItem(i)).path;
            if (path.isEmpty())
                continue;
            ++leading;
            // A settings path counts as routed when AppRouter::match accepts it against the
            // pattern of any route in the table.
            const bool routed = std::any_of(routes.cbegin(), routes.cend(), [&](const Route& route) {
                return AppRouter::match(route.pattern, path).has_value();
            });
            QVERIFY2(routed, qPrintable(path));
        }
        // At least five settings items must lead somewhere, so the loop cannot pass by skipping
        // them all.
        QVERIFY(leading >= 5);
    }
};

QTEST_MAIN(TestRoutes)
#include "tst_routes.moc"
