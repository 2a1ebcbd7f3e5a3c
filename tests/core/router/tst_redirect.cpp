/*
 * Checks the routing rule redirectLocation against a table of rows. Each row gives the sign-in
 * state, the setup mark, the role, the business id and the requested location, plus the expected
 * target. An empty target means the location stays. A business id of "-" becomes an absent
 * optional, while "" stays a present empty id. After each comparison the test also routes from the
 * target itself and requires it to stay, so no redirect leads to a page that would redirect again.
 * A second slot checks pathOf and isPublicPath directly.
 */
#include "core/router/redirect.h"

#include <QTest>

using namespace twl;

class TestRedirect : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void redirect_data()
    {
        QTest::addColumn<bool>("loggedIn");
        QTest::addColumn<bool>("setUp");
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("businessId"); // "-" for none
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("target"); // "" to stay

        // The streamed values must follow the order and types of the addColumn calls above,
        // because newRow fills the columns by position.
        auto row = [](const char* name, bool in, bool setUp, const char* role, const char* business,
                      const char* location, const char* target) {
            QTest::newRow(name) << in << setUp << QString(role) << QString(business) << QString(location)
                                << QString(target);
        };
        // Not signed in.
        row("out /reports", false, false, "", "-", "/reports", "/");
        row("out /", false, false, "", "-", "/", "");
        row("out /login", false, false, "", "-", "/login", "");
        row("out /setup", false, false, "", "-", "/setup", "");
        // Public paths match by whole segment or by the start of a query. So /login/extra and
        // /login?next=x are public, but /loginx and /setupx below are not.
        row("out /login/extra is public", false, false, "", "-", "/login/extra", "");
        row("out /login?next=x is public", false, false, "", "-", "/login?next=x", "");
        row("out /loginx is not public", false, false, "", "-", "/loginx", "/");
        row("out /setupx is not public", false, false, "", "-", "/setupx", "/");
        row("out unknown path", false, false, "", "-", "/nowhere", "/");
        // setUp is true here, yet the target is still "/", so the setup mark only counts once
        // signed in.
        row("out setup mark ignored", false, true, "", "-", "/sales", "/");
        // Signed in, setup not completed.
        row("no setup /", true, false, "Admin", "b1", "/", "/setup");
        row("no setup /business-home", true, false, "Admin", "b1", "/business-home", "/setup");
        row("no setup /login stays", true, false, "Admin", "b1", "/login", "");
        row("no setup /setup stays", true, false, "Account", "-", "/setup", "");
        // The query is cut off before matching, so /setup?step=2 counts as /setup.
        row("no setup /setup?step=2 stays", true, false, "Account", "-", "/setup?step=2", "");
        row("no setup /login/extra", true, false, "Sales", "b1", "/login/extra", "/setup");
        // Staff with setup completed.
        row("Sales /", true, true, "Sales", "b1", "/", "/business-home");
        row("Admin /login", true, true, "Admin", "b1", "/login", "/business-home");
        row("Admin /setup", true, true, "Admin", "b1", "/setup", "/business-home");
        row("Admin /users stays", true, true, "Admin", "b1", "/users", "");
        row("Sales /reports stays", true, true, "Sales", "b1", "/reports", "");
        row("staff without business /", true, true, "Sales", "-", "/", "/business-home");
        row("staff without business /sales stays", true, true, "Sales", "-", "/sales", "");
        row("/salesx stays", true, true, "Admin", "b1", "/salesx", "");
        // Account without a business.
        row("Account /", true, true, "Account", "-", "/", "/account-dashboard");
        row("Account empty id /", true, true, "Account", "", "/", "/account-dashboard");
        row("Account /login/extra", true, true, "Account", "-", "/login/extra", "/account-dashboard");
        row("Account /business-home", true, true, "Account", "-", "/business-home", "/account-dashboard");
        row("Account /sales/edit/abc", true, true, "Account", "-", "/sales/edit/abc", "/account-dashboard");
        row("Account /sales/new", true, true, "Account", "", "/sales/new", "/account-dashboard");
        row("Account /purchases/edit/p1", true, true, "Account", "-", "/purchases/edit/p1", "/account-dashboard");
        row("Account /customers?q=a", true, true, "Account", "-", "/customers?q=a", "/account-dashboard");
        row("Account /products", true, true, "Account", "-", "/products", "/account-dashboard");
        row("Account /suppliers", true, true, "Account", "-", "/suppliers", "/account-dashboard");
        row("Account /salesx stays", true, true, "Account", "-", "/salesx", "");
        row("Account /reports stays", true, true, "Account", "-", "/reports", "");
        row("Account /stock/adjust stays", true, true, "Account", "-", "/stock/adjust", "");
        row("Account /payments/customer stays", true, true, "Account", "-", "/payments/customer", "");
        row("Account /sync stays", true, true, "Account", "-", "/sync", "");
        row("Account /account-dashboard stays", true, true, "Account", "-", "/account-dashboard", "");
        // Roles are compared case-sensitively, so lower-case "account" is routed like staff. It
        // keeps /sales/edit/abc and is sent from / to /business-home.
        row("role is exact: account", true, true, "account", "-", "/sales/edit/abc", "");
        row("role is exact: account home", true, true, "account", "-", "/", "/business-home");
        // Account with a business.
        row("Account with business /", true, true, "Account", "b1", "/", "/business-home");
        row("Account with business /sales/new", true, true, "Account", "b1", "/sales/new", "");
        row("Account with business /users", true, true, "Account", "b1", "/users", "");
    }

    void redirect()
    {
        QFETCH(bool, loggedIn);
        QFETCH(bool, setUp);
        QFETCH(QString, role);
        QFETCH(QString, businessId);
        QFETCH(QString, location);
        QFETCH(QString, target);
        // Only the "-" marker maps to std::nullopt; any other text, including "", becomes a
        // present id.
        RedirectContext context{loggedIn, setUp, role,
                                businessId == "-" ? std::nullopt : std::optional<QString>(businessId)};
        const std::optional<QString> next = redirectLocation(location, context);
        // An absent result is compared as an empty QString, which matches the "" used in the rows
        // that stay.
        QCOMPARE(next.value_or(QString()), target);
        // A redirect's target stays where it is.
        if (next)
            QVERIFY(!redirectLocation(*next, context));
    }

    void pathAndPublic()
    {
        // pathOf drops everything from the '?' on, and a path without a query comes back whole.
        QCOMPARE(pathOf("/sales?from=2024"), QString("/sales"));
        QCOMPARE(pathOf("/sales"), QString("/sales"));
        // "/" and anything under /setup are public, but an empty string is not, so empty input is
        // not treated as the root.
        QVERIFY(isPublicPath("/"));
        QVERIFY(isPublicPath("/setup/account"));
        QVERIFY(!isPublicPath("/settings"));
        QVERIFY(!isPublicPath(""));
    }
};

QTEST_GUILESS_MAIN(TestRedirect)
#include "tst_redirect.moc"
