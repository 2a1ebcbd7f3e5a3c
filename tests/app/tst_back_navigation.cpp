/*
 * Checks that each way of going back (the title bar's arrow, Esc, Alt+Left and the mouse's back
 * button) returns a pushed page to the signed-in home. It also checks that Esc from a field on a
 * page opened with go() leads home and does nothing on the home itself, and that an open dialog
 * takes Esc before the router. Each test builds a Shell, which marks the secure store set up,
 * installs the routes, signs in with a role, then waits for a router location and an active
 * window. Its destructor resets the router provider so the next test starts fresh.
 */
#include "app/routes.h"
#include "app/twl_app.h"
#include "widgets/router/router_provider.h"
#include "core/security/secure_storage.h"
#include "widgets/theme/app_theme.h"
#include "support/session_fixture.h"
#include "support/task_wait.h"
#include "support/test_env.h"
#include "support/ui_helpers.h"
#include "widgets/dialogs.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>

using namespace twl;

namespace {

enum class Way { arrow, escape, altLeft, mouseBack };

// The widget a key typed now reaches first.
QWidget* keyTarget(TwlApp& window)
{
    // A key goes to the focused widget only when that widget belongs to this window; otherwise it
    // goes to the window itself.
    QWidget* focused = QApplication::focusWidget();
    return focused && focused->window() == &window ? focused : &window;
}

void goBack(TwlApp& window, Way way)
{
    AppRouter& router = routerProvider().router();
    switch (way) {
    // The arrow is clicked as a button, while the other three ways go through the key and mouse
    // paths that the router maps to the page's back control.
    case Way::arrow: twl::testing::findButton(router.currentPage(), "Back")->click(); break;
    case Way::escape: QTest::keyClick(keyTarget(window), Qt::Key_Escape); break;
    case Way::altLeft: QTest::keyClick(keyTarget(window), Qt::Key_Left, Qt::AltModifier); break;
    case Way::mouseBack: QTest::mouseClick(router.currentPage(), Qt::BackButton); break;
    }
}

const char* wayName(Way way)
{
    switch (way) {
    case Way::arrow: return "back arrow";
    case Way::escape: return "Esc";
    case Way::altLeft: return "Alt+Left";
    case Way::mouseBack: return "mouse back button";
    }
    // Not reached for the four enumerators; it gives the function a return value on every path.
    return "";
}

// A signed-in window at its home, shown and active.
struct Shell {
    TestEnv env;
    TwlApp window;
    QString home;

    explicit Shell(const QString& role)
    {
        waitTask(SecureStorage::instance().markSetUp());
        installAppRoutes();
        window.followRouter();
        signInForTest("b1", "Kamara Stores", role);
        // Sign-in routes asynchronously. The home is read from the router's first location rather
        // than written in, so it follows whatever home the role lands on.
        if (!QTest::qWaitFor([] { return !routerProvider().router().location().isEmpty(); }))
            qWarning("no home reached");
        home = routerProvider().router().location();
        window.show();
        window.activateWindow();
        // Key clicks need an active window. These checks only warn, so a setup failure surfaces in
        // the test's own comparisons.
        if (!QTest::qWaitForWindowActive(&window))
            qWarning("window not active");
    }
    ~Shell() { resetRouterProvider(); }
};

} // namespace

class TestBackNavigation : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The theme is applied once, before any Shell is built.
    void initTestCase() { AppTheme::apply(*qApp); }

    // Every page opened from the home shows the back arrow, and the arrow,
    // Esc, Alt+Left and the mouse's back button each lead back home.
    void everyPushedPageGoesBack_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("role");
        // Every path runs as Admin. The unknown path checks that even a page the routes do not
        // know shows a way back.
        for (const char* path : {"/customers",
                                 "/products",
                                 "/suppliers",
                                 "/sync",
                                 "/settings",
                                 "/settings/audit-log",
                                 "/purchases",
                                 "/purchases/new",
                                 "/reports",
                                 "/reports/sales",
                                 "/reports/purchases",
                                 "/reports/customers",
                                 "/reports/suppliers",
                                 "/reports/inventory",
                                 "/sales",
                                 "/sales/new",
                                 "/payments/customer",
                                 "/payments/supplier",
                                 "/stock/adjust",
                                 "/no-such-page"})
            QTest::newRow(path) << path << "Admin";
        QTest::newRow("/users") << "/users"
                                << "Account";
        // A page refused to the role still has its way back.
        QTest::newRow("/suppliers refused") << "/suppliers"
                                            << "Sales";
    }
    void everyPushedPageGoesBack()
    {
        QFETCH(QString, path);
        QFETCH(QString, role);
        Shell shell(role);
        AppRouter& router = routerProvider().router();
        // The four ways run in turn on one Shell, each starting from the home, since each must
        // leave only the home on the stack.
        for (Way way : {Way::arrow, Way::escape, Way::altLeft, Way::mouseBack}) {
            router.push(path);
            QTRY_COMPARE(router.location(), path);
            QVERIFY2(twl::testing::findButton(router.currentPage(), "Back"), qPrintable(path + " shows no back arrow"));
            goBack(shell.window, way);
            // Success means the stack holds exactly the home, not just that the location equals
            // it, because a way that pushed the home on top would leave two entries. The message
            // lists what remained, and the wait allows 2000 ms.
            QTRY_VERIFY2_WITH_TIMEOUT(
                router.stackLocations() == QStringList{shell.home},
                qPrintable(QString("%1 left %2").arg(wayName(way), router.stackLocations().join(", "))), 2000);
        }
    }

    // Esc with the focus in a field of a page reached from the drawer (no
    // page below it) leads home; on the home itself it does nothing.
    void escapeFromAFieldAndOnTheHome()
    {
        Shell shell("Admin");
        AppRouter& router = routerProvider().router();
        // go() rather than push(), so no page lies below /customers, and Esc must still lead home.
        router.go("/customers");
        QTRY_COMPARE(router.location(), QString("/customers"));
        auto* search = router.currentPage()->findChild<QLineEdit*>();
        QVERIFY(search);
        search->setFocus();
        QTRY_VERIFY(search->hasFocus());
        QTest::keyClick(search, Qt::Key_Escape);
        QTRY_COMPARE(router.location(), shell.home);

        QTest::keyClick(keyTarget(shell.window), Qt::Key_Escape);
        // A negative check: it waits 50 ms for any late navigation before asserting that nothing
        // changed.
        QTest::qWait(50);
        QCOMPARE(router.location(), shell.home);
        QCOMPARE(router.stackLocations().size(), 1);
    }

    // An open layer takes Esc for itself: the page under it stays.
    void escapeClosesALayerFirst()
    {
        Shell shell("Admin");
        AppRouter& router = routerProvider().router();
        router.push("/products");
        QTRY_COMPARE(router.location(), QString("/products"));
        // A QPointer, so the check below still holds if the dialog deletes itself when it closes.
        QPointer<DialogPanel> dialog = DialogPanel::open(router.currentPage(), "A question");
        QTest::keyClick(keyTarget(shell.window), Qt::Key_Escape);
        QTRY_VERIFY(!dialog || dialog->isClosed());
        QCOMPARE(router.location(), QString("/products"));
        // With the layer gone, Alt+Left reaches the router again and goes home from the same page.
        QTest::keyClick(keyTarget(shell.window), Qt::Key_Left, Qt::AltModifier);
        QTRY_COMPARE(router.location(), shell.home);
    }
};

QTEST_MAIN(TestBackNavigation)
#include "tst_back_navigation.moc"
