/*
 * Widget tests for the account dashboard and the business home, run inside the full application
 * window. The App fixture marks secure storage as set up, installs the routes, and shows a TwlApp
 * that follows the router. Tests seed local tables, sign in with a role, wait for a screen by
 * type, then inspect widgets found by object-name prefixes such as "figure:", "chip:",
 * "business:", "entry:", "action:" and "payment:". settle() drains providers and the event loop
 * before values are read or the window is grabbed. A few tests also save screenshots to
 * TestEnv::outputDir, and the rest cover sync, pull-to-refresh, reading figures ahead and logo
 * checks.
 */
#include "app/routes.h"
#include "app/twl_app.h"
#include "core/database/db_notifier.h"
#include "core/database/local_db.h"
#include "core/network/api_client.h"
#include "core/platform/app_services.h"
#include "core/platform/clock.h"
#include "widgets/router/router_provider.h"
#include "core/security/secure_storage.h"
#include "core/services/walk_in_service.h"
#include "widgets/theme/app_theme.h"
#include "providers/account_dashboard_provider.h"
#include "providers/auth_provider.h"
#include "providers/sync_provider.h"
#include "screens/dashboard/account_dashboard_screen.h"
#include "screens/dashboard/business_home_logic.h"
#include "screens/dashboard/business_home_screen.h"
#include "screens/dashboard/dashboard_ui.h"
#include "screens/dashboard/logo_fetcher.h"
#include "support/provider_wait.h"
#include "support/ledger_fixture.h"
#include "support/session_fixture.h"
#include "support/task_wait.h"
#include "support/test_env.h"
#include "support/ui_helpers.h"
#include "widgets/async_view.h"
#include "widgets/dialogs.h"
#include "widgets/drawer_panel.h"
#include "widgets/pull_refresh.h"
#include "widgets/sync_indicator.h"
#include "widgets/title_bar.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QLabel>
#include <QLayout>
#include <QMap>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QScrollArea>
#include <QToolButton>
#include <QWheelEvent>

#include <memory>

using namespace twl;

namespace {

// Inserts a live business of account-1 into offline_businesses. Its rows have no is_deleted or
// timestamp columns set.
void addBusiness(const QString& id, const QString& name, const QVariant& logo = {})
{
    Row row;
    row.set("id", id);
    row.set("account_id", "account-1");
    row.set("name", name);
    row.set("address", QStringLiteral("4 Wilkinson Road, Freetown"));
    row.set("logo_url", logo);
    LocalDb::instance().db().insert("offline_businesses", row);
}

// Today on the app's clock (local), as a stored sale date.
QString localToday()
{
    // Builds a stored sale timestamp for today, by the app's clock in local time, at a fixed
    // morning hour.
    return AppServices::clock().now().toLocalTime().date().toString(Qt::ISODate) + QStringLiteral("T10:00:00.000");
}

// Lets provider computations finish, then spins the event loop five times with 1 ms waits. This
// lets queued layout and paint work land before a check or a grab.
void settle()
{
    testing::settleProviders();
    for (int i = 0; i < 5; ++i) {
        QApplication::processEvents();
        QTest::qWait(1);
    }
}

// Settles first so the grab shows loaded content. The PNG goes under the test output directory,
// and the test fails if the file cannot be written.
void save(QWidget* widget, const QString& name)
{
    settle();
    QVERIFY(widget->grab().save(TestEnv::outputDir() + "/" + name));
}

// The full application window following the router.
struct App {
    // Storage must be marked set up and the routes installed before the window follows the router.
    // The window is then shown, and the constructor waits until it is exposed so grabs and focus
    // changes work.
    App()
    {
        waitTask(SecureStorage::instance().markSetUp());
        installAppRoutes();
        window.resize(1280, 800);
        window.followRouter();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }
    // Handles posted events before the window is destroyed. App is declared after TestEnv, so it
    // is torn down first.
    ~App() { QApplication::processEvents(); }

    template <typename Screen>
    Screen* screen()
    {
        // Returns the first descendant of that type, or nullptr while the router has not built it
        // yet.
        return window.findChild<Screen*>();
    }

    // Signs the account owner in (no business chosen) and waits for the dashboard.
    AccountDashboardScreen* ownerDashboard()
    {
        // Signs in with the Account role and empty business id and name. It then waits, for the
        // default qWaitFor timeout, for the router to show the dashboard. On timeout it returns
        // nullptr, which callers check with QVERIFY.
        signInForTest("", "", "Account");
        if (!QTest::qWaitFor([this] { return screen<AccountDashboardScreen>() != nullptr; }))
            return nullptr;
        return screen<AccountDashboardScreen>();
    }

    TwlApp window;
};

// Rows and separators come from two separate findChildren calls. Sorting by their y position in
// the window restores the order a user sees.
QStringList drawerRows(QWidget* drawer)
{
    // Rows and separators in layout order (by their position).
    QList<QWidget*> items;
    for (auto* row : drawer->findChildren<QPushButton*>())
        if (row->objectName().startsWith("entry:"))
            items << row;
    for (auto* line : drawer->findChildren<QFrame*>("separator"))
        items << line;
    std::sort(items.begin(), items.end(), [](QWidget* a, QWidget* b) {
        return a->mapTo(a->window(), QPoint()).y() < b->mapTo(b->window(), QPoint()).y();
    });
    QStringList out;
    for (QWidget* item : items)
        out << (item->objectName() == "separator" ? QStringLiteral("—") : static_cast<QPushButton*>(item)->text());
    return out;
}

// Quick-action tiles are the tool buttons named "action:...". Other tool buttons are ignored.
QStringList quickActionLabels(BusinessHomeScreen* home)
{
    QStringList labels;
    for (auto* tile : home->findChildren<QToolButton*>())
        if (tile->objectName().startsWith("action:"))
            labels << tile->text();
    return labels;
}

// No server answers here: a synchronisation fails at once.
void pointSyncAtNothing()
{
    // The 2 second timeout bounds a run if the connection is not refused at once, so sync-driven
    // tests finish quickly with an error status.
    ApiClient::instance().configure(
        {.baseUrl = QUrl("http://127.0.0.1:9/api"), .timeout = std::chrono::milliseconds(2000)});
}

// One wheel step upward on the page of `screen`.
void wheelUp(QWidget* screen, int delta)
{
    // Builds a wheel event at the viewport's centre with only a vertical angle delta and sends it
    // synchronously. A positive delta is an upward step, which the page's pull-to-refresh counts
    // toward a pull. The screen must contain a QScrollArea.
    QWidget* viewport = screen->findChild<QScrollArea*>()->viewport();
    const QPointF at(viewport->width() / 2.0, viewport->height() / 2.0);
    QWheelEvent event(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewport, &event);
}

QString figureValue(QWidget* root, const QString& label)
{
    // Looks up the child named "figure:<label>" and returns its "value" label text. A missing tile
    // gives an empty string, so the comparison fails instead of crashing.
    auto* tile = root->findChild<QWidget*>("figure:" + label);
    return tile ? tile->findChild<QLabel*>("value")->text() : QString();
}

// The colour the style sheet gives the value of the figure or chip `name`.
QColor valueColour(QWidget* root, const QString& name)
{
    auto* cell = root->findChild<QWidget*>(name);
    auto* value = cell ? cell->findChild<QLabel*>("value") : nullptr;
    if (!value)
        return {};
    // Polishing applies the style sheet, so the palette holds the colour it sets even before the
    // label has been painted.
    value->ensurePolished();
    return value->palette().color(QPalette::WindowText);
}

// The home's sections in their order on the page (the greeting, the
// figures, the quick actions), whichever was built first.
QStringList sectionOrder(QWidget* home)
{
    // The body layout is the parent of the stats grid. With no grid there is nothing to order, and
    // the result is empty.
    QWidget* figures = home->findChild<QWidget*>("statsGrid");
    QLayout* body = figures ? figures->parentWidget()->layout() : nullptr;
    if (!body)
        return {};
    // QMap keeps its keys sorted, so values() lists the section names by their index in the body
    // layout.
    QMap<int, QString> sections;
    sections.insert(body->indexOf(home->findChild<QLabel*>("greeting")->parentWidget()), "greeting");
    sections.insert(body->indexOf(figures), "figures");
    sections.insert(body->indexOf(home->findChild<QWidget*>("quickActions")), "actions");
    return sections.values();
}

} // namespace

class HomeScreensTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Applies the theme once, before any test, so colour checks against the AppTheme constants
    // hold.
    void initTestCase() { AppTheme::apply(*qApp); }

    void dashboardListsTheBusinesses()
    {
        TestEnv env;
        addBusiness("b1", "Kamara Stores");
        addBusiness("b2", "Bright Pharmacy", QStringLiteral("ftp://example.test/logo.png"));
        // Today's sales add up across both businesses: 1250.5 + 300 = 1550.5. Only the customer
        // sale is owed (1250.5); the fully paid cash sale adds nothing.
        fixture::addSale({.business = "b1", .customer = "c1", .total = 1250.5, .date = localToday()});
        // b1's batch makes it show a Low Stock chip. b2 has no batches, so its chip row has none.
        fixture::addBatch({.business = "b1", .qty = 4, .cost = 10});
        fixture::addSale({.business = "b2", .total = 300, .paid = 300, .date = localToday()});
        App app;
        AccountDashboardScreen* dashboard = app.ownerDashboard();
        QVERIFY(dashboard);
        // Waits for the async view to reach Content mode, then settles so the chips and logos are
        // laid out before checks.
        QTRY_COMPARE(dashboard->view()->mode(), AsyncView::Mode::Content);
        settle();

        QCOMPARE(dashboard->titleBar()->title(), QString("My Businesses"));
        // The dashboard's title bar has no Add button but offers Sync, Settings and Sign Out.
        QVERIFY(!dashboard->titleBar()->button("Add"));
        QVERIFY(twl::testing::findButton(dashboard, "Sync"));
        QVERIFY(twl::testing::findButton(dashboard, "Settings"));
        QVERIFY(twl::testing::findButton(dashboard, "Sign Out"));
        QCOMPARE(figureValue(dashboard, "Today's Sales"), QString("Le 1,550.50"));
        QCOMPARE(figureValue(dashboard, "Customers Owe"), QString("Le 1,250.50"));

        auto* kamara = dashboard->findChild<QWidget*>("business:b1");
        auto* bright = dashboard->findChild<QWidget*>("business:b2");
        QVERIFY(kamara && bright);
        QVERIFY(kamara->findChild<QWidget*>("chip:Low Stock"));
        QVERIFY(!bright->findChild<QWidget*>("chip:Low Stock"));
        // Each value shows in the colour of what it means, in the summary and
        // on the businesses' chips alike.
        QCOMPARE(valueColour(dashboard, "figure:Today's Sales"), AppTheme::positive);
        QCOMPARE(valueColour(dashboard, "figure:Customers Owe"), AppTheme::secondary);
        QCOMPARE(valueColour(kamara, "chip:Today"), AppTheme::positive);
        QCOMPARE(valueColour(kamara, "chip:Month"), AppTheme::primary);
        QCOMPARE(valueColour(kamara, "chip:Owed"), AppTheme::secondary);
        // A zero debt on a chip shows in the muted text colour, not the owed colour.
        QCOMPARE(valueColour(bright, "chip:Owed"), AppTheme::textMuted);
        QCOMPARE(valueColour(kamara, "chip:Low Stock"), AppTheme::negative);
        // An address that is not http(s) is never fetched: the initial shows.
        auto* logo = bright->findChild<BusinessLogo*>();
        QCOMPARE(logo->initialText(), QString("B"));
        QVERIFY(!logo->showsImage());
        save(&app.window, "account_dashboard_two_businesses.png");
    }

    void dashboardWithoutBusinessesShowsTheEmptyPanel()
    {
        TestEnv env;
        App app;
        AccountDashboardScreen* dashboard = app.ownerDashboard();
        QVERIFY(dashboard);
        // With no businesses, the empty panel is built and visible, and no account summary is
        // built at all.
        QTRY_VERIFY(dashboard->findChild<QWidget*>("emptyState"));
        QVERIFY(!dashboard->findChild<QWidget*>("accountSummary"));
        QVERIFY(dashboard->findChild<QWidget*>("emptyState")->isVisibleTo(dashboard));
    }

    void dashboardShowsAFailedLoadInRed()
    {
        TestEnv env;
        App app;
        AccountDashboardScreen* dashboard = app.ownerDashboard();
        QVERIFY(dashboard);
        // After the table is dropped, a sync run recomputes the list and fails. The view switches
        // to Error mode, with text that starts "Error: ".
        LocalDb::instance().db().exec("DROP TABLE offline_businesses");
        waitTask(dashboard->runSync());
        QTRY_COMPARE(dashboard->view()->mode(), AsyncView::Mode::Error);
        QVERIFY(dashboard->view()->errorText().startsWith("Error: "));
    }

    void typedNamesShowAsText()
    {
        TestEnv env;
        // The business name contains markup characters. The name, greeting and title labels must
        // use plain text so it shows literally.
        addBusiness("b1", "<b>Lamin</b> & Sons");
        App app;
        AccountDashboardScreen* dashboard = app.ownerDashboard();
        QVERIFY(dashboard);
        QTRY_VERIFY(dashboard->findChild<QLabel*>("businessName"));
        auto* name = dashboard->findChild<QLabel*>("businessName");
        QCOMPARE(name->text(), QString("<b>Lamin</b> & Sons"));
        QCOMPARE(name->textFormat(), Qt::PlainText);
        QCOMPARE(dashboard->findChild<QLabel*>("greeting")->textFormat(), Qt::PlainText);
        QCOMPARE(dashboard->titleBar()->titleLabel()->textFormat(), Qt::PlainText);
    }

    void openingTwiceRunsOneOpening()
    {
        TestEnv env;
        addBusiness("b1", "Kamara Stores");
        App app;
        AccountDashboardScreen* dashboard = app.ownerDashboard();
        QVERIFY(dashboard);
        QTRY_VERIFY(dashboard->findChild<QWidget*>("business:b1"));
        auto* open = twl::testing::findButton(dashboard->findChild<QWidget*>("business:b1"), "Open");
        QVERIFY(open);
        // The spy counts session changes, and two quick clicks on Open must change the session
        // only once. Opening also creates one walk-in customer and one walk-in supplier for the
        // business, each counted exactly once.
        QSignalSpy sessions(&sessionProvider(), &Notifier::changed);
        open->click();
        open->click();
        QTRY_VERIFY(app.screen<BusinessHomeScreen>());
        QCOMPARE(sessions.count(), 1);
        QCOMPARE(sessionProvider().value()->businessId, std::optional<QString>("b1"));
        QCOMPARE(LocalDb::instance()
                     .db()
                     .scalar("SELECT COUNT(*) FROM customers WHERE id = ?", {WalkInService::customerId("b1")})
                     .toInt(),
                 1);
        QCOMPARE(LocalDb::instance()
                     .db()
                     .scalar("SELECT COUNT(*) FROM suppliers WHERE id = ?", {WalkInService::supplierId("b1")})
                     .toInt(),
                 1);
    }

    void businessHomeByRole_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<int>("tiles");
        QTest::addColumn<QStringList>("drawer");
        QTest::addColumn<QString>("leading");
        // Each row gives the role's tile count, its drawer layout and the leading title-bar
        // button. Only Account leads with "My Businesses" instead of "Menu".
        const QStringList common{"Dashboard", "New Sale", "Sales History", "Customers"};
        const QStringList admin = common + QStringList{"—", "Products", "Suppliers", "Purchases", "—", "Reports"};
        QTest::newRow("Sales") << "Sales" << 3 << common + QStringList{"—", "Settings"} << "Menu";
        QTest::newRow("Admin") << "Admin" << 7 << admin + QStringList{"—", "Settings"} << "Menu";
        QTest::newRow("Account") << "Account" << 7
                                 << admin + QStringList{"—", "All Businesses", "Users", "—", "Settings"}
                                 << "My Businesses";
    }
    void businessHomeByRole()
    {
        QFETCH(QString, role);
        QFETCH(int, tiles);
        QFETCH(QStringList, drawer);
        QFETCH(QString, leading);
        TestEnv env;
        // Seeds one owed sale of 1250.5, a zero supplier payment, and a purchase of 12.5 with a
        // matching line. The home should then show 1,250.50 owed by customers and 12.50 due to
        // suppliers.
        fixture::addSale({.business = "b1", .customer = "c1", .total = 1250.5, .date = localToday()});
        fixture::addSupplierPayment({.business = "b1", .party = "s1", .amount = 0});
        const QString purchase = fixture::addPurchase({.business = "b1", .total = 12.5});
        fixture::addPurchaseLine(purchase, 12.5);
        App app;
        // Signing in with a business routes straight to the business home. Its stats load
        // asynchronously, hence the wait for data.
        signInForTest("b1", "Kamara Stores", role);
        QTRY_VERIFY(app.screen<BusinessHomeScreen>());
        BusinessHomeScreen* home = app.screen<BusinessHomeScreen>();
        QTRY_VERIFY(home->stats().state().hasData());
        settle();

        QCOMPARE(home->titleBar()->title(), QString("Kamara Stores"));
        QVERIFY(home->titleBar()->button(leading));
        // Only the Account role gets the "My Businesses" button in the title bar.
        QCOMPARE(bool(home->titleBar()->button("My Businesses")), role == "Account");
        QCOMPARE(quickActionLabels(home).size(), tiles);
        QCOMPARE(home->findChild<QPushButton*>("payment:Customer Payment")->findChild<QLabel*>("subtitle")->text(),
                 QString("Le 1,250.50 owed"));
        // Supplier payments are offered only to the roles the server takes them from.
        auto* paySupplier = home->findChild<QPushButton*>("payment:Pay Supplier");
        QCOMPARE(paySupplier != nullptr, role != "Sales");
        if (paySupplier)
            QCOMPARE(paySupplier->findChild<QLabel*>("subtitle")->text(), QString("Le 12.50 due"));
        QCOMPARE(figureValue(home, "We Owe Suppliers"), QString("Le 12.50"));
        QVERIFY(home->findChild<QLabel*>("greeting")->text().endsWith(", ama"));
        // Screenshots are saved for Sales and Admin only, named by the lower-cased role.
        if (role != "Account")
            save(&app.window, QString("business_home_%1.png").arg(role.toLower()));

        DrawerPanel* panel = home->openDrawer();
        settle();
        QCOMPARE(drawerRows(panel->content()), drawer);
        QCOMPARE(panel->content()->findChild<QLabel*>("drawerRole")->text(), role);
        // On the home route, only the Dashboard row carries a true "current" property.
        QStringList current;
        for (auto* row : panel->content()->findChildren<QPushButton*>())
            if (row->property("current").toBool())
                current << row->text();
        QCOMPARE(current, QStringList{"Dashboard"});
        if (role == "Admin") {
            QTest::qWait(300); // the drawer slides in
            save(&app.window, "business_drawer_admin.png");
        }

        // Cancel in the sign-out question keeps the user signed in, drawer closed.
        twl::testing::findButton(panel->content(), "Sign Out")->click();
        settle();
        QVERIFY(!Overlay::openLayers(&app.window).contains(panel));
        auto* dialog = qobject_cast<DialogPanel*>(Overlay::topmost(&app.window));
        QVERIFY(dialog);
        QCOMPARE(dialog->titleLabel()->text(), QString("Sign Out"));
        dialog->button("Cancel")->click();
        settle();
        QVERIFY(sessionProvider().value().has_value());
    }

    // The home's own cards and tiles carry style sheets of their own, which
    // override the theme's: each still shows the keyboard focus.
    void homeButtonsShowTheFocus()
    {
        TestEnv env;
        App app;
        signInForTest("b1", "Kamara Stores", "Admin");
        QTRY_VERIFY(app.screen<BusinessHomeScreen>());
        BusinessHomeScreen* home = app.screen<BusinessHomeScreen>();
        settle();
        QList<QAbstractButton*> buttons;
        // Only the home's own action tiles and payment cards are checked, and at least three must
        // exist.
        for (QAbstractButton* button : home->findChildren<QAbstractButton*>()) {
            if (button->objectName().startsWith("action:") || button->objectName().startsWith("payment:"))
                buttons.append(button);
        }
        QVERIFY(buttons.size() >= 3);
        for (QAbstractButton* button : buttons) {
            // Each button is grabbed once unfocused and once with tab focus. The two images must
            // differ, which shows a focus ring is drawn despite the button's own style sheet.
            home->setFocus();
            QApplication::processEvents();
            const QImage without = button->grab().toImage();
            button->setFocus(Qt::TabFocusReason);
            QApplication::processEvents();
            QVERIFY2(button->hasFocus(), qPrintable(button->objectName()));
            QVERIFY2(button->grab().toImage() != without, qPrintable(button->objectName() + ": no focus ring"));
        }
    }

    void titleBarsLeadWithTheSyncIndicator()
    {
        TestEnv env;
        App app;
        AccountDashboardScreen* dashboard = app.ownerDashboard();
        QVERIFY(dashboard);
        // Both the dashboard's and the home's title bars hold a SyncIndicator.
        QVERIFY(dashboard->titleBar()->findChild<SyncIndicator*>());
        signInForTest("b1", "Kamara Stores", "Sales");
        QTRY_VERIFY(app.screen<BusinessHomeScreen>());
        BusinessHomeScreen* home = app.screen<BusinessHomeScreen>();
        QVERIFY(home->titleBar()->findChild<SyncIndicator*>());
        // The home's "Sync" opens the sync manager and starts no run.
        QSignalSpy runs(&syncProvider(), &Notifier::changed);
        home->titleBar()->button("Sync")->click();
        QTRY_COMPARE(routerProvider().router().location(), QString("/sync"));
        QCOMPARE(runs.count(), 0);
    }

    void pullingDownSyncsThenReloads()
    {
        TestEnv env;
        // Sync points at a port that answers nothing, so the sync run inside the pull ends in an
        // error while the reload still happens.
        pointSyncAtNothing();
        App app;
        signInForTest("b1", "Kamara Stores", "Admin");
        QTRY_VERIFY(app.screen<BusinessHomeScreen>());
        BusinessHomeScreen* home = app.screen<BusinessHomeScreen>();
        QTRY_COMPARE(figureValue(home, "Today's Sales"), QString("Le 0.00"));
        settle();

        // Written straight to the file: no change counter, so only the pull shows it.
        fixture::addSale({.business = "b1", .total = 40, .paid = 40, .date = localToday()});
        QSignalSpy runs(&syncProvider(), &Notifier::changed);
        // Two half-size wheel steps add up to one full kWheelPull. The first half alone does not
        // start a refresh.
        wheelUp(home, PullRefresh::kWheelPull / 2);
        QVERIFY(!home->pullRefresh()->isRefreshing());
        wheelUp(home, PullRefresh::kWheelPull / 2);
        QVERIFY(home->pullRefresh()->isRefreshing());
        wheelUp(home, PullRefresh::kWheelPull); // a pull during the refresh starts nothing
        QTRY_VERIFY(!home->pullRefresh()->isRefreshing());
        // After the refresh the sync status is the error outcome, and the figures show the 40
        // written earlier.
        QVERIFY(runs.count() >= 2); // syncing, then its outcome
        QCOMPARE(syncProvider().value(), SyncStatus::error);
        QCOMPARE(figureValue(home, "Today's Sales"), QString("Le 40.00"));
    }

    void dashboardSyncComputesTheListAgain()
    {
        TestEnv env;
        pointSyncAtNothing();
        App app;
        AccountDashboardScreen* dashboard = app.ownerDashboard();
        QVERIFY(dashboard);
        QTRY_VERIFY(dashboard->findChild<QWidget*>("emptyState"));
        // Without a business chosen the run transfers nothing; the list is
        // read again from the local tables all the same.
        addBusiness("b1", "Kamara Stores");
        // The Sync button reloads the list, and so does a pull-refresh trigger; each picks up a
        // business added after the last load.
        dashboard->titleBar()->button("Sync")->click();
        QTRY_VERIFY(dashboard->findChild<QWidget*>("business:b1"));
        addBusiness("b2", "Bright Pharmacy");
        waitTask(dashboard->pullRefresh()->trigger());
        QTRY_VERIFY(dashboard->findChild<QWidget*>("business:b2"));
    }

    void drawerEntryGoesToItsPath()
    {
        TestEnv env;
        App app;
        signInForTest("b1", "Kamara Stores", "Account");
        QTRY_VERIFY(app.screen<BusinessHomeScreen>());
        DrawerPanel* panel = app.screen<BusinessHomeScreen>()->openDrawer();
        settle();
        // Drawer rows are named "entry:" followed by their route path.
        panel->content()->findChild<QPushButton*>("entry:/account-dashboard")->click();
        QTRY_COMPARE(routerProvider().router().location(), QString("/account-dashboard"));
        // "All Businesses" keeps the business chosen.
        QCOMPARE(sessionProvider().value()->businessId, std::optional<QString>("b1"));
        // The router's stack holds only /account-dashboard after the navigation.
        QCOMPARE(routerProvider().router().stackLocations(), QStringList{"/account-dashboard"});
    }

    // The greeting and its time line follow the clock by the minute.
    void greetingFollowsTheClock()
    {
        TestEnv env;
        // The clock starts 200 ms before noon, so advancing it one second crosses into 12:00. Both
        // the greeting and the time line must then update within two seconds.
        env.clock().set(QDateTime(QDate(2024, 3, 5), QTime(11, 59, 59, 800), Qt::LocalTime));
        UserSession session;
        session.username = "ama";
        // The unique_ptr owns the block and deletes it at the end of the test.
        std::unique_ptr<QWidget> block(dashboard::greetingBlock(session, 18, false));
        auto* greeting = block->findChild<QLabel*>("greeting");
        auto* time = block->findChild<QLabel*>("greetingTime");
        QCOMPARE(greeting->text(), QString("Good morning, ama"));
        QCOMPARE(time->text(), QString("05 Mar 2024, 11:59"));
        env.clock().advanceSecs(1);
        QTRY_COMPARE_WITH_TIMEOUT(greeting->text(), QString("Good afternoon, ama"), 2000);
        QCOMPARE(time->text(), QString("05 Mar 2024, 12:00"));
    }

    void backArrowLeavesTheBusiness()
    {
        TestEnv env;
        App app;
        signInForTest("b1", "Kamara Stores", "Account");
        QTRY_VERIFY(app.screen<BusinessHomeScreen>());
        // The back arrow in the title bar clears the business from the session and routes to the
        // dashboard.
        app.screen<BusinessHomeScreen>()->titleBar()->button("My Businesses")->click();
        QTRY_COMPARE(routerProvider().router().location(), QString("/account-dashboard"));
        QVERIFY(!sessionProvider().value()->hasBusiness());
    }

    void homeFollowsTheChangeCounterAndShowsFailures()
    {
        TestEnv env;
        App app;
        signInForTest("b1", "Kamara Stores", "Admin");
        QTRY_VERIFY(app.screen<BusinessHomeScreen>());
        BusinessHomeScreen* home = app.screen<BusinessHomeScreen>();
        QTRY_COMPARE(figureValue(home, "Today's Sales"), QString("Le 0.00"));
        QCOMPARE(home->findChild<QPushButton*>("payment:Customer Payment")->findChild<QLabel*>("subtitle")->text(),
                 QString("All settled"));

        fixture::addSale({.business = "b1", .total = 40, .paid = 40, .date = localToday()});
        // Two notifications in a row must still settle on the new figure of 40.
        DbNotifier::instance().notify();
        DbNotifier::instance().notify();
        QTRY_COMPARE(figureValue(home, "Today's Sales"), QString("Le 40.00"));

        // Dropping the sales table and notifying makes the reload fail. The home then shows a
        // statsError label beginning "Error: ".
        LocalDb::instance().db().exec("DROP TABLE sales");
        DbNotifier::instance().notify();
        QTRY_VERIFY(home->findChild<QLabel*>("statsError"));
        QVERIFY(home->findChild<QLabel*>("statsError")->text().startsWith("Error: "));
    }

    // A read ahead serves once, and only the home of its business with no
    // counted write since it started.
    void figuresReadAhead_data()
    {
        QTest::addColumn<QString>("asked");
        QTest::addColumn<bool>("writeBetween");
        QTest::addColumn<bool>("taken");
        // A read ahead for b1 is taken by b1 and refused to b2. It is also refused once a notify
        // has been counted after it started.
        QTest::newRow("its business") << "b1" << false << true;
        QTest::newRow("another business") << "b2" << false << false;
        QTest::newRow("a write since") << "b1" << true << false;
    }

    void figuresReadAhead()
    {
        QFETCH(QString, asked);
        QFETCH(bool, writeBetween);
        QFETCH(bool, taken);
        TestEnv env;
        fixture::addSale({.business = "b1", .total = 40, .paid = 40, .date = localToday()});
        // Starts reading b1's figures before any home screen exists.
        dashboard::readStatsAhead("b1");
        if (writeBetween)
            DbNotifier::instance().notify();
        std::optional<QCoro::Task<BusinessStats>> ahead = dashboard::takeStatsReadAhead(asked);
        QCOMPARE(ahead.has_value(), taken);
        if (ahead) {
            // The taken task resolves to the 40 sale made today, and a second take for the same
            // business returns nothing.
            QCOMPARE(waitTask(std::move(*ahead)).todaySales, 40.0);
            QVERIFY(!dashboard::takeStatsReadAhead(asked)); // once
        }
    }

    void homeShowsTheFiguresReadAhead()
    {
        TestEnv env;
        fixture::addSale({.business = "b1", .total = 40, .paid = 40, .date = localToday()});
        signInForTest("b1", "Kamara Stores", "Admin");
        dashboard::readStatsAhead("b1");
        // Building the home directly consumes the pending read-ahead, so a later take finds
        // nothing. The sections still come out as greeting, figures, actions.
        BusinessHomeScreen home;
        QVERIFY(!dashboard::takeStatsReadAhead("b1")); // the home took it
        QTRY_COMPARE(figureValue(&home, "Today's Sales"), QString("Le 40.00"));
        QVERIFY(!home.findChild<QLabel*>("statsError"));
        QCOMPARE(sectionOrder(&home), QStringList({"greeting", "figures", "actions"}));
    }

    void homeWithoutABusiness()
    {
        TestEnv env;
        signInForTest("b1", "", "Admin");
        // The session keeps the sign-in but loses its business id and name, then is pushed back
        // through the auth provider.
        UserSession session = *sessionProvider().value();
        session.businessId.reset();
        session.businessName.reset();
        authProvider().set(AuthState{session});
        BusinessHomeScreen home;
        // Without a business, the stats hold data as soon as the home exists. The grid is built
        // once and in its place, the title falls back to "Business", and no walk-in customer row
        // is created.
        QVERIFY(home.stats().state().hasData());
        // Figures in at once are built once, in their place.
        QCOMPARE(home.findChildren<QWidget*>("statsGrid").size(), 1);
        QCOMPARE(sectionOrder(&home), QStringList({"greeting", "figures", "actions"}));
        QCOMPARE(home.titleBar()->title(), QString("Business"));
        settle();
        QCOMPARE(figureValue(&home, "Stock Value"), QString("Le 0.00"));
        QCOMPARE(LocalDb::instance().db().scalar("SELECT COUNT(*) FROM customers").toInt(), 0);
    }

    void logoFallbacks_data()
    {
        // Only http and https addresses with a host count as fetchable. For every other row, the
        // logo shows "?" because the name is empty, and fetch resolves to std::nullopt.
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("fetchable");
        QTest::newRow("https") << "https://cdn.example.test/logo.png" << true;
        QTest::newRow("http") << "http://cdn.example.test/logo.png" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("ftp") << "ftp://example.test/logo.png" << false;
        QTest::newRow("data") << "data:image/png;base64,AAAA" << false;
        QTest::newRow("no host") << "https:///logo.png" << false;
    }
    void logoFallbacks()
    {
        QFETCH(QString, url);
        QFETCH(bool, fetchable);
        QCOMPARE(dashboard::LogoFetcher::isFetchable(url), fetchable);
        if (!fetchable) {
            BusinessLogo logo("", url);
            QCOMPARE(logo.initialText(), QString("?"));
            QVERIFY(!logo.showsImage());
            QCOMPARE(waitTask(dashboard::LogoFetcher::fetch(url)), std::nullopt);
        }
    }

    void logoDecoding()
    {
        // An 8×8 PNG encoded in memory decodes successfully, while plain text, empty bytes and
        // data longer than kMaxBytes do not.
        QImage small(8, 8, QImage::Format_ARGB32);
        small.fill(Qt::red);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        small.save(&buffer, "PNG");
        QVERIFY(dashboard::LogoFetcher::decode(png).has_value());

        QVERIFY(!dashboard::LogoFetcher::decode("not an image").has_value());
        QVERIFY(!dashboard::LogoFetcher::decode({}).has_value());
        QVERIFY(!dashboard::LogoFetcher::decode(QByteArray(dashboard::LogoFetcher::kMaxBytes + 1, 'x')).has_value());

        // A tiny file that claims a huge picture is refused before decoding.
        QImage wide(dashboard::LogoFetcher::kMaxSide + 1, 1, QImage::Format_Mono);
        wide.fill(0);
        QByteArray bomb;
        QBuffer out(&bomb);
        out.open(QIODevice::WriteOnly);
        wide.save(&out, "PNG");
        QVERIFY(!dashboard::LogoFetcher::decode(bomb).has_value());

        // With no logo address the logo shows the upper-cased first letter of the name. Setting a
        // decoded image switches it to showing the picture.
        BusinessLogo logo("kamara", std::nullopt);
        QCOMPARE(logo.initialText(), QString("K"));
        logo.setImage(*dashboard::LogoFetcher::decode(png));
        QVERIFY(logo.showsImage());
    }
};

QTEST_MAIN(HomeScreensTest)
#include "tst_home_screens.moc"
