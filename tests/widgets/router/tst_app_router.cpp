/*
 * Tests the router's path matching, its page stack, its error and not-found pages, its
 * session-based redirects and the provider that owns it. The helpers build QLabel pages whose
 * object name and dynamic properties show which route was built and with which parameters. The
 * tests read that back through pageName. Each navigation test creates a TestEnv first. Each awaits
 * go() with waitTask, because a navigation may wait on the asynchronous set-up check. push() tasks
 * are kept and awaited only after the matching pop, go or back.
 */
#include "widgets/router/app_router.h"
#include "widgets/router/router_provider.h"
#include "core/security/secure_storage.h"
#include "providers/auth_provider.h"
#include "support/session_fixture.h"
#include "support/task_wait.h"
#include "support/test_env.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <QCoro/QCoroTimer>

#include <chrono>

using namespace twl;

namespace {

// Each route parameter is copied onto the page as a dynamic property of the same name, so a test
// can read, for example, saleId back from the built page.
PageBuilder label(const QString& name)
{
    return [name](const RouteParams& params) -> QWidget* {
        auto* page = new QLabel(name);
        page->setObjectName(name);
        for (auto it = params.begin(); it != params.end(); ++it)
            page->setProperty(it.key().toUtf8(), it.value());
        return page;
    };
}

// The "/broken" builder throws, so tests can see how the router reacts when a page fails to build.
QList<Route> table()
{
    return {
        {"/", label("landing")},
        {"/setup", label("setup")},
        {"/business-home", label("home")},
        {"/account-dashboard", label("dashboard")},
        {"/sales", label("sales")},
        {"/sales/new", label("new-sale")},
        {"/sales/edit/:saleId", label("edit-sale")},
        {"/broken", [](const RouteParams&) -> QWidget* { throw std::runtime_error("no such table: sales"); }},
    };
}

// Keeps the "path" parameter on the page, so a test can check which path reached the fallback.
PageBuilder notFound()
{
    return [](const RouteParams& params) -> QWidget* {
        auto* page = new QLabel("not found");
        page->setObjectName("not-found");
        page->setProperty("path", params.value("path"));
        return page;
    };
}

// An empty business leaves businessId unset. This models the "Account" user who has no business.
UserSession staff(const QString& role = "Admin", const QString& business = "b1")
{
    UserSession s;
    s.id = "u1";
    s.role = role;
    if (!business.isEmpty())
        s.businessId = business;
    return s;
}

// Answers the set-up check with a fixed value and, when given a counter, counts each call, so
// tests can tell how many navigations consulted it.
AppRouter::SetUpCheck setUpAnswer(bool answer, int* calls = nullptr)
{
    return [answer, calls]() -> QCoro::Task<bool> {
        if (calls)
            ++*calls;
        co_return answer;
    };
}

QString pageName(AppRouter& router)
{
    return router.currentPage() ? router.currentPage()->objectName() : QString();
}

} // namespace

class TestAppRouter : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each row gives a pattern, a path, whether they match and the expected saleId. Per the
    // "decoded" row, "a%20b" must give "a b". Per "empty parameter", a parameter may not match an
    // empty segment. Per "prefix only", "/salesx" must not match "/sales".
    void matchingPatterns_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("matches");
        QTest::addColumn<QString>("saleId");
        QTest::newRow("plain") << "/sales"
                               << "/sales" << true << "";
        QTest::newRow("parameter") << "/sales/edit/:saleId"
                                   << "/sales/edit/abc-1" << true << "abc-1";
        QTest::newRow("decoded") << "/sales/edit/:saleId"
                                 << "/sales/edit/a%20b" << true << "a b";
        QTest::newRow("empty parameter") << "/sales/edit/:saleId"
                                         << "/sales/edit/" << false << "";
        QTest::newRow("longer path") << "/sales"
                                     << "/sales/new" << false << "";
        QTest::newRow("prefix only") << "/sales"
                                     << "/salesx" << false << "";
        QTest::newRow("root") << "/"
                              << "/" << true << "";
    }

    void matchingPatterns()
    {
        QFETCH(QString, pattern);
        QFETCH(QString, path);
        QFETCH(bool, matches);
        QFETCH(QString, saleId);
        // Parameters are compared only when match returns a value.
        const auto params = AppRouter::match(pattern, path);
        QCOMPARE(params.has_value(), matches);
        if (params)
            QCOMPARE(params->value("saleId"), saleId);
    }

    void goPushAndPop()
    {
        TestEnv env;
        AppRouter router(table(), staff(), notFound(), setUpAnswer(true));
        waitTask(router.go("/sales"));
        QCOMPARE(pageName(router), QString("sales"));
        QVERIFY(!router.canPop());

        // The pushed task is not awaited here: it finishes only when this page is popped, with the
        // value given to pop.
        auto pushed = router.push("/sales/edit/s-42");
        QCOMPARE(pageName(router), QString("edit-sale"));
        QCOMPARE(router.currentPage()->property("saleId").toString(), QString("s-42"));
        QCOMPARE(router.matchedPattern(), QString("/sales/edit/:saleId"));
        QCOMPARE(router.stackLocations(), (QStringList{"/sales", "/sales/edit/s-42"}));
        QPointer<QWidget> top = router.currentPage();
        router.pop(QStringLiteral("saved"));
        QCOMPARE(pageName(router), QString("sales"));
        QCOMPARE(waitTask(std::move(pushed)), QVariant(QStringLiteral("saved")));
        // The popped page is not destroyed at once, so the check polls until the pointer clears.
        QTRY_VERIFY(top.isNull());

        router.pop(); // the last page stays
        QCOMPARE(router.stackLocations(), QStringList{"/sales"});

        // go replaces the whole stack; the push below learns nothing.
        auto second = router.push("/sales/new");
        waitTask(router.go("/business-home"));
        QCOMPARE(router.stackLocations(), QStringList{"/business-home"});
        // A push whose page was dropped by go resolves to an invalid QVariant.
        QVERIFY(!waitTask(std::move(second)).isValid());

        // back pops while it can, then goes to "/" (and so home).
        auto third = router.push("/sales");
        router.back();
        QCOMPARE(router.stackLocations(), QStringList{"/business-home"});
        waitTask(std::move(third));
        waitTask(router.go("/sales"));
        // With one page left, back navigates to "/", which this Admin session redirects to
        // "/business-home". That navigation is not awaited, so the check polls.
        router.back();
        QTRY_COMPARE(router.location(), QString("/business-home"));
    }

    void unknownPathAndBrokenScreen()
    {
        TestEnv env;
        AppRouter router(table(), staff(), notFound(), setUpAnswer(true));
        waitTask(router.go("/nowhere?x=1"));
        QCOMPARE(pageName(router), QString("not-found"));
        // The query string is kept in location but stripped from the path the fallback receives.
        QCOMPARE(router.currentPage()->property("path").toString(), QString("/nowhere"));
        QCOMPARE(router.location(), QString("/nowhere?x=1"));
        // An empty matched pattern marks the not-found page.
        QCOMPARE(router.matchedPattern(), QString());

        // When the builder throws, the router shows a label that carries the exception text and
        // keeps the location.
        waitTask(router.go("/broken"));
        auto* page = qobject_cast<QLabel*>(router.currentPage());
        QVERIFY(page);
        QVERIFY(page->text().contains("no such table: sales"));
        QCOMPARE(router.location(), QString("/broken"));
    }

    void redirectRunsOnEveryNavigation()
    {
        TestEnv env;
        int checks = 0;
        // With no session, "/sales" is redirected to "/".
        AppRouter out(table(), std::nullopt, notFound(), setUpAnswer(true, &checks));
        waitTask(out.go("/sales"));
        QCOMPARE(out.location(), QString("/"));
        QCOMPARE(checks, 0); // a visitor's navigation never asks the secure store

        AppRouter owner(table(), staff("Account", ""), notFound(), setUpAnswer(true, &checks));
        waitTask(owner.go("/"));
        // An Account user with no business is sent to the dashboard.
        QCOMPARE(owner.location(), QString("/account-dashboard"));
        auto pushed = owner.push("/sales/edit/abc");
        // The push is redirected as well, so the dashboard appears twice on the stack. The go and
        // the push each called the check once, giving 2.
        QCOMPARE(owner.stackLocations(), (QStringList{"/account-dashboard", "/account-dashboard"}));
        QCOMPARE(checks, 2);
        owner.pop();
        waitTask(std::move(pushed));

        AppRouter fresh(table(), staff(), notFound(), setUpAnswer(false));
        waitTask(fresh.go("/business-home"));
        // A check that answers false sends a signed-in user to "/setup".
        QCOMPARE(fresh.location(), QString("/setup"));
    }

    void unreadableSetupMarkLeadsToSetup()
    {
        TestEnv env;
        // A check that throws is treated as not set up.
        AppRouter router(table(), staff(), notFound(), []() -> QCoro::Task<bool> {
            throw std::runtime_error("keyring locked");
            co_return true;
        });
        waitTask(router.go("/sales"));
        QCOMPARE(router.location(), QString("/setup"));
    }

    void newerNavigationWins()
    {
        TestEnv env;
        // The store answers slowly: the first navigation is overtaken.
        AppRouter router(table(), staff(), notFound(), []() -> QCoro::Task<bool> {
            // The 30 ms delay lets the second go start before the first check answers.
            QTimer timer;
            timer.start(std::chrono::milliseconds(30));
            co_await timer;
            co_return true;
        });
        QStringList built;
        connect(&router, &AppRouter::locationChanged, this, [&](const QString& l) { built << l; });
        auto first = router.go("/sales");
        auto second = router.go("/business-home");
        waitTask(std::move(first));
        waitTask(std::move(second));
        // Only the newer navigation changed the location: the first was dropped after its check
        // returned.
        QCOMPARE(built, QStringList{"/business-home"});
    }

    void providerBuildsANewRouterAtEachSessionChange()
    {
        TestEnv env;
        // Marks the secure store as set up, so that after sign-in the router is not redirected to
        // "/setup".
        waitTask(SecureStorage::instance().markSetUp());
        RouterProvider& provider = routerProvider();
        // The route table is passed as a function, so each rebuilt router gets fresh builders.
        provider.setRoutes(table, notFound());
        QPointer<AppRouter> first = &provider.router();
        QCOMPARE(first->location(), QString("/"));
        QCOMPARE(pageName(*first), QString("landing"));
        int changes = 0;
        connect(&provider, &Notifier::changed, this, [&] { ++changes; });

        signInForTest("b1", "Kamara Stores", "Sales");
        AppRouter* second = &provider.router();
        // Sign-in replaced the router and notified listeners exactly once.
        QVERIFY(second != first.data());
        QCOMPARE(changes, 1);
        QCOMPARE(second->session()->role, QString("Sales"));
        // The new router's first navigation is asynchronous, so the check polls.
        QTRY_COMPARE(second->location(), QString("/business-home"));
        QTRY_VERIFY(first.isNull()); // the old router goes

        // The sign-in's progress alone keeps the router.
        AuthState busy = authProvider().value();
        // Only the loading flag changes. Per the checks below, this neither replaces the router
        // nor notifies listeners.
        busy.loading = true;
        authProvider().set(busy);
        QCOMPARE(&provider.router(), second);
        QCOMPARE(changes, 1);

        signOutForTest();
        // Sign-out builds another router with no session, starting at "/".
        QCOMPARE(changes, 2);
        QCOMPARE(provider.router().location(), QString("/"));
        QVERIFY(!provider.router().session());
    }
};

QTEST_MAIN(TestAppRouter)
#include "tst_app_router.moc"
