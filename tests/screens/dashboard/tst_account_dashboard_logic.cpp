/*
 * Tests the account dashboard's pure logic: the per-business figures loaded for the signed-in
 * account, the chips and summary built from them, and the shared async provider that recomputes
 * those figures. It also covers greetings by hour, menu tiles and drawer entries by role, route
 * highlighting, and the business home's titles, subtitles and tiles. Each test opens a fresh
 * TestEnv and seeds rows straight into local tables through the helpers below and the ledger
 * fixture. Session-bound loads need accountSession() first. The provider tests depend on signing
 * in before figures appear and on invalidate() before new rows show.
 */
#include "core/database/db_notifier.h"
#include "core/database/local_db.h"
#include "core/platform/app_services.h"
#include "core/platform/clock.h"
#include "providers/account_dashboard_provider.h"
#include "screens/dashboard/business_home_logic.h"
#include "screens/dashboard/account_dashboard_logic.h"
#include "support/ledger_fixture.h"
#include "support/session_fixture.h"
#include "support/test_env.h"

#include <QtTest>

using namespace twl;
using namespace twl::dashboard;

namespace {

// Inserts one business row straight into `table`, defaulting to account-1 and not deleted. Only
// the "businesses" table gets created_at and updated_at stamps, so the same helper serves both it
// and offline_businesses.
void addBusiness(const QString& table, const QString& id, const QString& name, const QString& account = "account-1",
                 bool deleted = false, const QVariant& logo = {})
{
    Row row;
    row.set("id", id);
    row.set("account_id", account);
    row.set("name", name);
    row.set("address", QStringLiteral("12 Main Road"));
    row.set("logo_url", logo);
    row.set("is_deleted", deleted ? 1 : 0);
    if (table == QStringLiteral("businesses")) {
        row.set("created_at", "2024-01-01T00:00:00.000");
        row.set("updated_at", "2024-01-01T00:00:00.000");
    }
    LocalDb::instance().db().insert(table, row);
}

// Keeps the list's order, so order assertions compare a plain QStringList.
QStringList namesOf(const QList<BizStats>& list)
{
    QStringList names;
    for (const BizStats& biz : list)
        names << biz.name;
    return names;
}

// Today's date on the app's clock (local) at the start of a stored sale date.
QString localToday(int dayOffset = 0)
{
    // The date is read from AppServices::clock() in local time, so it follows the clock the test
    // environment controls. An offset of -40 always lands in an earlier month than today, and -1
    // gives yesterday.
    return AppServices::clock().now().toLocalTime().date().addDays(dayOffset).toString(Qt::ISODate)
        + QStringLiteral("T12:00:00.000");
}

// Signs in with the Account role and no business chosen, then returns the session provider's
// current value, which loadAccountBusinesses takes.
std::optional<UserSession> accountSession()
{
    signInForTest({}, {}, QStringLiteral("Account"));
    return sessionProvider().value();
}

// Separators become an em dash so a whole drawer, rows and separators in order, compares as one
// string list.
QStringList labelsOf(const QList<Destination>& entries)
{
    QStringList labels;
    for (const Destination& entry : entries)
        labels << (entry.isSeparator() ? QStringLiteral("—") : entry.label);
    return labels;
}

} // namespace

class AccountDashboardLogicTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void businessesComeFromOfflineTableFirst()
    {
        TestEnv env;
        const auto session = accountSession();
        // Neither a missing session nor a session over empty tables yields any business.
        QVERIFY(loadAccountBusinesses(std::nullopt).isEmpty());
        QVERIFY(loadAccountBusinesses(session).isEmpty());

        // With no offline rows for the account, names come from the businesses table.
        addBusiness("businesses", "b1", "Main Table Shop");
        addBusiness("businesses", "b2", "Second Shop");
        QCOMPARE(namesOf(loadAccountBusinesses(session)), (QStringList{"Main Table Shop", "Second Shop"}));

        // A deleted offline row or one of another account does not count as present.
        addBusiness("offline_businesses", "o0", "Gone", "account-1", true);
        addBusiness("offline_businesses", "o9", "Other Account", "account-2");
        QCOMPARE(loadAccountBusinesses(session).size(), 2);

        // Once live offline rows of the account exist, only they are listed: the main-table shops
        // drop out, and the names sort case-sensitively, capitals before lower case.
        addBusiness("offline_businesses", "o1", "beta");
        addBusiness("offline_businesses", "o2", "alpha");
        addBusiness("offline_businesses", "o3", "Alpha");
        addBusiness("offline_businesses", "o4", "Zeta");
        QCOMPARE(namesOf(loadAccountBusinesses(session)), (QStringList{"Alpha", "Zeta", "alpha", "beta"}));
    }

    void figuresOfEachBusiness()
    {
        TestEnv env;
        const auto session = accountSession();
        addBusiness("offline_businesses", "b1", "Kamara Stores", "account-1", false, QStringLiteral("https://x/l.png"));
        addBusiness("offline_businesses", "b2", "Paid Ahead");

        // Worked numbers for b1: today is 60 + 25 = 85, leaving out the 40-day-old sale and the
        // deleted 500. Owed is 60 + 40 = 100, from the two customer sales.
        fixture::addSale({.business = "b1", .customer = "c1", .total = 60, .date = localToday()});
        fixture::addSale({.business = "b1", .customer = "c1", .total = 40, .date = localToday(-40)});
        fixture::addSale({.business = "b1", .customer = "c1", .total = 500, .date = localToday(), .deleted = true});
        // A cash sale without a customer, paid in full, is owed by nobody.
        fixture::addSale({.business = "b1", .total = 25, .paid = 25, .date = localToday()});
        // Stock value is (10 + 0 + 9.5 + 0.5) × 2 = 40, and the deleted batch of 3 is not counted.
        // Two of these four live batches count as low stock.
        for (double qty : {10.0, 0.0, 9.5, 0.5})
            fixture::addBatch({.business = "b1", .qty = qty, .cost = 2});
        fixture::addBatch({.business = "b1", .qty = 3, .cost = 2, .deleted = true});

        // b2's payment of 80 is larger than its 30 sale, yet owed is expected as 0.0, not a
        // negative amount. Its only sale is 40 days old, so today is 0.
        fixture::addSale({.business = "b2", .customer = "c2", .total = 30, .date = localToday(-40)});
        fixture::addCustomerPayment({.business = "b2", .party = "c2", .amount = 80});

        const QList<BizStats> list = loadAccountBusinesses(session);
        QCOMPARE(list.size(), 2);
        // The list comes back in name order, which puts b1 first.
        const BizStats& kamara = list[0];
        QCOMPARE(kamara.id, QStringLiteral("b1"));
        QCOMPARE(kamara.address, std::optional<QString>("12 Main Road"));
        QCOMPARE(kamara.logoUrl, std::optional<QString>("https://x/l.png"));
        QCOMPARE(kamara.today, 85.0);
        QCOMPARE(kamara.owed, 100.0);
        QCOMPARE(kamara.stockValue, 40.0);
        QCOMPARE(kamara.lowStock, 2);
        // A null logo_url reads back as std::nullopt rather than an empty string.
        QCOMPARE(list[1].logoUrl, std::nullopt);
        QCOMPARE(list[1].owed, 0.0);
        QCOMPARE(list[1].today, 0.0);

        // A sale dated yesterday is not today's.
        fixture::addSale({.business = "b2", .total = 7, .paid = 7, .date = localToday(-1)});
        QCOMPARE(loadAccountBusinesses(session)[1].today, 0.0);

        // b1 gets four chips, the last being Low Stock in the alarm tone. b2 has no low batches
        // and gets three, and its zero debt shows in the settled tone instead of owed.
        const QList<Figure> chips = businessChips(kamara);
        QCOMPARE(chips.size(), 4);
        QCOMPARE(chips[2], (Figure{"Owed", "Le 100.00", FigureTone::owed}));
        QCOMPARE(chips[3], (Figure{"Low Stock", "2", FigureTone::alarm}));
        const QList<Figure> paidAhead = businessChips(list[1]);
        QCOMPARE(paidAhead.size(), 3);
        QCOMPARE(paidAhead[2], (Figure{"Owed", "Le 0.00", FigureTone::settled}));

        // The summary adds up the businesses: today 85 + 0, owed 100 + 0, stock value 40 + 0.
        const QList<Figure> summary = accountSummary(list);
        QCOMPARE(summary[0], (Figure{"Today's Sales", "Le 85.00", FigureTone::today}));
        QCOMPARE(summary[2], (Figure{"Customers Owe", "Le 100.00", FigureTone::owed}));
        QCOMPARE(summary[3].value, QStringLiteral("Le 40.00"));
    }

    void providerFollowsTheSessionNotTheCounter()
    {
        TestEnv env;
        addBusiness("offline_businesses", "b1", "Kamara Stores");
        // The provider is shared. Before any session it already holds data: an empty list.
        AsyncProvider<QList<BizStats>>& provider = accountDashboardProvider();
        QVERIFY(provider.state().hasData());
        QVERIFY(provider.state().value().isEmpty()); // no session

        // With a session the figures are read off the UI thread.
        accountSession();
        QTRY_COMPARE(provider.state().value().size(), 1);

        // An unpaid sale with no customer still counts in today's sales once the figures are
        // recomputed, giving 9.0.
        fixture::addSale({.business = "b1", .total = 9, .paid = 0, .date = localToday()});
        // A change notification alone does not recompute this provider, so the earlier figure
        // stays.
        DbNotifier::instance().notify();
        QCoreApplication::processEvents();
        QCOMPARE(provider.state().value()[0].today, 0.0); // the last computation stays

        // Two invalidations in a row leave one pending reload, and that reload picks up the new
        // sale.
        provider.invalidate();
        provider.invalidate();
        QVERIFY(provider.hasPendingReload());
        QTRY_COMPARE(provider.state().value()[0].today, 9.0);
    }

    void providerShowsAFailure()
    {
        TestEnv env;
        accountSession();
        AsyncProvider<QList<BizStats>>& provider = accountDashboardProvider();
        QTRY_VERIFY(provider.state().hasData());
        // Dropping the table makes the next computation fail. The provider then turns to an error
        // state with a non-empty message.
        LocalDb::instance().db().exec("DROP TABLE offline_businesses");
        provider.refresh();
        QTRY_VERIFY(provider.state().hasError());
        QVERIFY(!provider.state().errorText().isEmpty());
    }

    void greetingByHour_data()
    {
        QTest::addColumn<QTime>("time");
        QTest::addColumn<QString>("greeting");
        // Boundaries: morning runs through 11:59, afternoon from 12:00 through 16:59, evening from
        // 17:00 to midnight.
        QTest::newRow("00:00") << QTime(0, 0) << "Good morning";
        QTest::newRow("11:59") << QTime(11, 59) << "Good morning";
        QTest::newRow("12:00") << QTime(12, 0) << "Good afternoon";
        QTest::newRow("16:59") << QTime(16, 59) << "Good afternoon";
        QTest::newRow("17:00") << QTime(17, 0) << "Good evening";
        QTest::newRow("23:59") << QTime(23, 59) << "Good evening";
    }
    void greetingByHour()
    {
        QFETCH(QTime, time);
        QFETCH(QString, greeting);
        TestEnv env;
        // The test clock is fixed to the row's time, which both greetingLine and nowLine read.
        env.clock().set(QDateTime(QDate(2024, 3, 5), time));
        signInForTest("b1");
        QCOMPARE(greetingLine(sessionProvider().value()), greeting + ", ama");
        UserSession nameless = *sessionProvider().value();
        // With an empty username, or with no session, the greeting keeps its comma and trailing
        // space.
        nameless.username.clear();
        QCOMPARE(greetingLine(nameless), greeting + ", ");
        QCOMPARE(greetingLine(std::nullopt), greeting + ", ");
        QCOMPARE(nowLine(), QDateTime(QDate(2024, 3, 5), time).toString("dd MMM yyyy, HH:mm"));
    }

    void roleMatrix_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QStringList>("tiles");
        QTest::addColumn<QStringList>("drawer");
        QTest::addColumn<bool>("backArrow");
        // "all" holds the seven tiles of the Admin and Account roles. Every other role, including
        // unknown ones, gets only the first three.
        const QStringList all{"New Sale", "Sales", "Customers", "Products", "Suppliers", "Purchases", "Reports"};
        const QStringList common{"Dashboard", "New Sale", "Sales History", "Customers"};
        const QStringList admin = common + QStringList{"—", "Products", "Suppliers", "Purchases", "—", "Reports"};
        QTest::newRow("Sales") << "Sales" << QStringList{"New Sale", "Sales", "Customers"}
                               << common + QStringList{"—", "Settings"} << false;
        QTest::newRow("Admin") << "Admin" << all << admin + QStringList{"—", "Settings"} << false;
        QTest::newRow("Account") << "Account" << all
                                 << admin + QStringList{"—", "All Businesses", "Users", "—", "Settings"} << true;
        // Roles compare exactly: an unknown role is offered what every signed-in user is.
        QTest::newRow("sales (other case)") << "sales" << QStringList{"New Sale", "Sales", "Customers"}
                                            << common + QStringList{"—", "Settings"} << false;
        QTest::newRow("empty") << "" << QStringList{"New Sale", "Sales", "Customers"}
                               << common + QStringList{"—", "Settings"} << false;
    }
    void roleMatrix()
    {
        QFETCH(QString, role);
        QFETCH(QStringList, tiles);
        QFETCH(QStringList, drawer);
        QFETCH(bool, backArrow);
        QCOMPARE(labelsOf(quickActions(role)), tiles);
        // The second argument is true only for the Account role. That role alone adds All
        // Businesses and Users to the drawer and shows a back arrow.
        QCOMPARE(labelsOf(drawerEntries(role, role == "Account")), drawer);
        QCOMPARE(showsBackArrow(role), backArrow);
    }

    void destinationsAndHighlight()
    {
        // Each non-separator entry carries a route path. Paths are compared in drawer order.
        const QList<Destination> entries = drawerEntries("Account", true);
        QStringList paths;
        for (const Destination& entry : entries)
            if (!entry.isSeparator())
                paths << entry.path;
        QCOMPARE(paths,
                 (QStringList{"/business-home", "/sales/new", "/sales", "/customers", "/products", "/suppliers",
                              "/purchases", "/reports", "/account-dashboard", "/users", "/settings"}));
        // A location matches when it is exactly the path or the path followed by a query string. A
        // longer path sharing the prefix does not match, and neither does one with a trailing
        // slash.
        QVERIFY(isCurrentPath("/business-home", "/business-home"));
        QVERIFY(isCurrentPath("/business-home", "/business-home?tab=1"));
        QVERIFY(!isCurrentPath("/sales", "/sales/new"));
        QVERIFY(!isCurrentPath("/business-home", "/business-home/"));
    }

    void homeFigures()
    {
        // The title falls back to "Business" when there is no session or the session has no
        // business name.
        QCOMPARE(homeTitle(std::nullopt), QStringLiteral("Business"));
        UserSession session;
        QCOMPARE(homeTitle(session), QStringLiteral("Business"));
        session.businessName = QStringLiteral("Kamara Stores");
        QCOMPARE(homeTitle(session), QStringLiteral("Kamara Stores"));

        // Zero and NaN both read as settled. Other amounts use the "Le" prefix, two decimals and
        // thousands separators, so 1250.5 reads "Le 1,250.50".
        QCOMPARE(receivablesSubtitle(0), QStringLiteral("All settled"));
        QCOMPARE(receivablesSubtitle(1250.5), QStringLiteral("Le 1,250.50 owed"));
        QCOMPARE(receivablesSubtitle(std::nan("")), QStringLiteral("All settled"));
        QCOMPARE(payablesSubtitle(12.5), QStringLiteral("Le 12.50 due"));
        QCOMPARE(payablesSubtitle(0), QStringLiteral("All settled"));

        BusinessStats stats;
        stats.receivables = 1250.5;
        stats.payables = 12.5;
        // There are five tiles. The owed tiles switch from the owed or alarm tone to settled when
        // their amount is zero.
        QList<Figure> tiles = statTiles(stats);
        QCOMPARE(tiles.size(), 5);
        QCOMPARE(tiles[2], (Figure{"Customers Owe", "Le 1,250.50", FigureTone::owed}));
        QCOMPARE(tiles[4], (Figure{"We Owe Suppliers", "Le 12.50", FigureTone::alarm}));
        tiles = statTiles(BusinessStats{});
        QCOMPARE(tiles[0], (Figure{"Today's Sales", "Le 0.00", FigureTone::today}));
        QCOMPARE(tiles[2].tone, FigureTone::settled);
        QCOMPARE(tiles[4].tone, FigureTone::settled);
    }
};

QTEST_GUILESS_MAIN(AccountDashboardLogicTest)
#include "tst_account_dashboard_logic.moc"
