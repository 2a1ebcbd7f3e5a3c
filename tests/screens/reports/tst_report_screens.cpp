/*
 * Exercises the report screens end to end in a test window. It covers the role gate, the hub's
 * cards by mouse and keyboard, and the sales, purchases, customers, suppliers and inventory
 * reports over seeded data. It also checks export, in-memory search, date ranges, refresh on
 * notify, reads that finish out of order, and a failing read. ReportShop seeds the data and
 * gateReads installs a report reader whose reads each wait until the test releases them. open
 * pushes a route and waits for the screen to load. The report families and the reader are
 * process-wide, so cleanup resets both after every test.
 */
#include "core/database/db_notifier.h"
#include "core/database/local_db.h"
#include "core/platform/clock.h"
#include "widgets/theme/app_theme.h"
#include "screens/reports/report_logic.h"
#include "screens/reports/reports_screen.h"
#include "screens/reports/screens/inventory_report_logic.h"
#include "screens/reports/screens/inventory_report_screen.h"
#include "screens/reports/screens/party_report_screen.h"
#include "screens/reports/screens/purchases_report_screen.h"
#include "screens/reports/screens/sales_report_logic.h"
#include "screens/reports/screens/sales_report_screen.h"
#include "screens/reports/widgets/export_bar.h"
#include "screens/reports/widgets/figure_bar.h"
#include "screens/reports/widgets/report_list_view.h"
#include "screens/reports/widgets/report_rows_model.h"
#include "support/counter_fixture.h"
#include "support/counter_window.h"
#include "support/fakes/recording_file_opener.h"
#include "support/ledger_fixture.h"
#include "support/supplier_fixture.h"
#include "widgets/async_view.h"
#include "widgets/pill.h"
#include "widgets/search_field.h"
#include "widgets/title_bar.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <QCoro/QCoroSignal>

using namespace twl;
using namespace twl::reports;

namespace {

// A shop with sales, purchases and payments to report on.
struct ReportShop {
    CounterShop shop;
    // Id returned for "Kola Traders", the supplier bought from and paid below.
    QString supplier;

    // Sales come before purchases and payments, and the clock moves an hour after the first sale,
    // so the later sales carry a later time than the walk-in one.
    explicit ReportShop(TestEnv& env)
    {
        // A walk-in sale, with no customer, of one box at 120, paid 120.
        shop.sell({shop.fx.saleLine(shop.batchA, shop.box, 1, 120)}, std::nullopt, 120);
        env.clock().advanceSecs(3600);
        // Kofi's three lines come to 10×5 + 10×5 + 5×10 = 150, and 100 is paid, which leaves the
        // 50 that otherReportsWithData expects him to owe.
        shop.sell({shop.fx.saleLine(shop.batchA, shop.piece, 10, 5), shop.fx.saleLine(shop.batchB, shop.piece, 10, 5),
                   shop.fx.saleLine(shop.oilBatch, shop.bottle, 5, 10)},
                  shop.kofi, 100);
        // Ama buys 50 pieces at 2, which is 100. She pays 40 here and 30 by the payment below, so
        // she owes the 30 checked later.
        shop.sell({shop.fx.saleLine(shop.batchA, shop.piece, 50, 2)}, shop.ama, 40);
        fixture::addCustomerPayment({.party = shop.ama, .amount = 30});
        fixture::addSupplier("b1", "Fixture Supplier", 0, "fixture-supplier");
        supplier = fixture::addSupplier("b1", "Kola Traders");
        fixture::buyFrom("b1", supplier, {{5, 100}, {2, 40}}, 100);
        fixture::addSupplierPayment({.party = supplier, .amount = 150});
        // Leaves batchB with no stock for the inventory report to show.
        ShopFixture::setBatchStock(shop.batchB, 0);
    }
};

// Installs a report reader under which every read waits for its own gate,
// as a busy reader would; the gates are appended to `gates` in order.
void gateReads(QList<std::shared_ptr<Notifier>>& gates)
{
    // The lambda captures `gates` by reference, so the caller's list must outlive every read. The
    // gate is appended before the await, so gates.size() counts reads started, not reads finished.
    setReportReader([&gates](ReportRead read) -> QCoro::Task<Rows> {
        auto gate = std::make_shared<Notifier>();
        gates.append(gate);
        // Suspends until the test calls notifyChanged on this gate, so the test decides the order
        // in which reads complete.
        co_await qCoro(gate.get(), &Notifier::changed);
        // Once released, the read runs on the main LocalDb connection and sees the data as it is
        // at that moment.
        co_return read(LocalDb::instance().db());
    });
}

// Returns nullptr when the pushed page is not a Screen, or when it does not report loaded within
// qWaitFor's default timeout; callers check the result with QVERIFY.
template <typename Screen>
Screen* open(testing::CounterWindow& w, const QString& path)
{
    w.push(path);
    Screen* screen = w.page<Screen>();
    if (screen && !QTest::qWaitFor([screen] { return screen->isLoaded(); }))
        return nullptr;
    return screen;
}

} // namespace

// Each test builds its own TestEnv and CounterWindow, so the database and the window start fresh
// for every case.
class TestReportScreens : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Applied once for the whole run, so every screen built afterwards carries the application
    // theme.
    void initTestCase() { AppTheme::apply(*qApp); }

    // The gated readers capture a test-local list by reference, and families cache members per
    // key. Without this reset, the next test would inherit a reader pointing at a destroyed list,
    // along with stale cached reads.
    void cleanup()
    {
        clearReportFamilies();
        setReportReader({});
    }

    // Only the Sales role is refused. Admin and Account are let through.
    void reportsRefusedToSales_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("Sales") << "Sales" << false;
        QTest::newRow("Admin") << "Admin" << true;
        QTest::newRow("Account") << "Account" << true;
    }
    void reportsRefusedToSales()
    {
        QFETCH(QString, role);
        QFETCH(bool, allowed);
        TestEnv env;
        testing::CounterWindow w(role);
        // Both the hub and a single report are checked, so the gate applies at each route and not
        // only at the hub.
        for (const QString& path : {QStringLiteral("/reports"), QStringLiteral("/reports/sales")}) {
            w.push(path);
            // The router's current page is the RoleGate wrapping the screen, not the screen
            // itself.
            auto* gate = qobject_cast<RoleGate*>(w.router().currentPage());
            QVERIFY2(gate, qPrintable(path));
            QCOMPARE(gate->isAllowed(), allowed);
        }
    }

    void hubPushesEachReport()
    {
        TestEnv env;
        testing::CounterWindow w;
        w.push("/reports");
        auto* hub = w.page<ReportsScreen>();
        QVERIFY(hub);
        w.screenshot("reports_hub");
        // Each route pairs a title with a path, and the cards are expected in the same order: card
        // i must lead to routes[i].second and show routes[i].first as its title.
        const auto routes = ReportsScreen::reportRoutes();
        QCOMPARE(routes.size(), 5);
        const QList<QFrame*> cards = hub->findChildren<QFrame*>("ReportCard");
        QCOMPARE(cards.size(), 5);
        for (int i = 0; i < cards.size(); ++i) {
            QTest::mouseClick(cards[i], Qt::LeftButton);
            QTRY_COMPARE(w.router().location(), routes[i].second);
            QTRY_VERIFY(w.page<ReportScreen>());
            QCOMPARE(w.page<ReportScreen>()->titleBar()->title(), routes[i].first);
            // Going back to the hub before the next click keeps the next card in `cards` on the
            // page that is shown.
            w.router().back();
            QTRY_COMPARE(w.router().location(), QString("/reports"));
        }
    }

    // By keyboard: a card takes the focus and Enter or Space opens its report.
    void hubCardsOpenByKeyboard_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("Enter") << int(Qt::Key_Return);
        QTest::newRow("Space") << int(Qt::Key_Space);
    }

    void hubCardsOpenByKeyboard()
    {
        QFETCH(int, key);
        TestEnv env;
        testing::CounterWindow w;
        w.push("/reports");
        auto* hub = w.page<ReportsScreen>();
        QVERIFY(hub);
        const QList<QFrame*> cards = hub->findChildren<QFrame*>("ReportCard");
        QCOMPARE(cards.size(), 5);
        // StrongFocus lets the card take focus by Tab as well as by click, which keyboard opening
        // depends on.
        QCOMPARE(cards[2]->focusPolicy(), Qt::StrongFocus);
        cards[2]->setFocus(Qt::TabFocusReason);
        // The key travels through the data table as an int and is cast back to Qt::Key here.
        QTest::keyClick(cards[2], Qt::Key(key));
        QTRY_COMPARE(w.router().location(), ReportsScreen::reportRoutes()[2].second);
    }

    void salesReportWithData()
    {
        TestEnv env;
        ReportShop data(env);
        testing::CounterWindow w;
        w.window().resize(520, 1100);
        auto* screen = open<SalesReportScreen>(w, "/reports/sales");
        QVERIFY(screen);
        // Five rows: the walk-in box, Kofi's three lines and Ama's one line.
        QCOMPARE(screen->listedRows().size(), 5);
        QCOMPARE(screen->topFiveStrip()->cards().size(), 2);
        QVERIFY(screen->topFiveStrip()->isVisible());
        QCOMPARE(screen->listArea()->mode(), AsyncView::Mode::Content);
        QCOMPARE(screen->list()->rowModel()->rowCount(), 5);
        auto* chip = screen->filterBar()->dateChip();
        // A new screen starts on all time, with a plain chip that cannot be closed.
        QCOMPARE(chip->text(), QString("All time"));
        QVERIFY(!chip->isHighlighted());
        QVERIFY(!chip->isClosable());
        w.screenshot("report_sales");

        // The export band shows with the rows; "Excel" writes the listed rows
        // and hands the workbook to be opened.
        QVERIFY(screen->exportBar()->isVisible());
        QTest::mouseClick(screen->exportBar()->button(ExportKind::Excel), Qt::LeftButton);
        // The export finishes asynchronously, so QTRY waits for it. The fake opener records the
        // request instead of opening the file.
        QTRY_COMPARE(env.opener().requests().size(), 1);
        QVERIFY(env.opener().requests().first().path.endsWith(QLatin1String(".xlsx")));
        QTRY_VERIFY(!screen->exportBar()->isExporting());

        // The search narrows the rows read already: no new read.
        ReportMember& member = reports::salesreport::family()(screen->key());
        const int reads = member.readCount();
        // Only the oil batch's line matches "oil", leaving one row.
        QTest::keyClicks(screen->filterBar()->searchField(), "oil");
        QCOMPARE(screen->listedRows().size(), 1);
        QCOMPARE(member.readCount(), reads);
        screen->filterBar()->searchField()->clear();
        QCOMPARE(screen->listedRows().size(), 5);

        // A range with no sales shows the empty text; the chip turns gold;
        // clearing it shows the rows of all time again without a read.
        screen->setRange(DateRange::between(QDate(2025, 1, 1), QDate(2025, 1, 31)));
        QTRY_COMPARE(screen->listArea()->mode(), AsyncView::Mode::Empty);
        QVERIFY(chip->isHighlighted());
        QVERIFY(chip->isClosable());
        QCOMPARE(chip->text(), QString("01 Jan 2025 \u2013 31 Jan 2025"));
        QVERIFY(!screen->topFiveStrip()->isVisible());
        // Emitting closeClicked directly stands for pressing the chip's close button.
        emit chip->closeClicked();
        QCOMPARE(screen->range().label(), QString("All time"));
        // A plain QCOMPARE rather than QTRY: the all-time rows are shown at once, from the earlier
        // read.
        QCOMPARE(screen->listArea()->mode(), AsyncView::Mode::Content);
        QCOMPARE(member.readCount(), reads);
    }

    void otherReportsWithData()
    {
        TestEnv env;
        ReportShop data(env);
        testing::CounterWindow w;
        w.window().resize(520, 1100);

        auto* purchases = open<PurchasesReportScreen>(w, "/reports/purchases");
        QVERIFY(purchases);
        QCOMPARE(purchases->listedRows().size(), 5); // three batch purchases and two lines
        w.screenshot("report_purchases");
        w.router().back();

        auto* customers = open<CustomersReportScreen>(w, "/reports/customers");
        QVERIFY(customers);
        QCOMPARE(customers->listedRows().size(), 3); // the walk-in customer too
        QCOMPARE(customers->listedRows()[0].text("name"), QString("Kofi"));
        // Kofi owes 150 − 100 = 50 and Ama owes 100 − 40 − 30 = 30.
        QCOMPARE(customers->listedRows()[0].real("balance_owed"), 50.0);
        QCOMPARE(customers->listedRows()[1].real("balance_owed"), 30.0);
        w.screenshot("report_customers");
        w.router().back();

        auto* suppliers = open<SuppliersReportScreen>(w, "/reports/suppliers");
        QVERIFY(suppliers);
        w.screenshot("report_suppliers");
        w.router().back();

        auto* inventory = open<InventoryReportScreen>(w, "/reports/inventory");
        QVERIFY(inventory);
        QCOMPARE(inventory->list()->rowModel()->rowCount(), 5);
        QVERIFY(inventory->summaryBar()->isVisible());
        QCOMPARE(inventory->lowStockPill()->text(), QString("4 low stock"));
        w.screenshot("report_inventory");
        // The low-stock toggle narrows only the list model, from 5 rows to 4. The next line checks
        // that the listed rows keep all 5.
        inventory->lowStockToggle()->click();
        QCOMPARE(inventory->list()->rowModel()->rowCount(), 4);
        QCOMPARE(inventory->listedRows().size(), 5); // summary, top five and export keep every row
        w.screenshot("report_inventory_low_stock");
    }

    // The customers report reads again at once when listRefreshProvider
    // rises while it is shown; another recorded sale shows when next shown.
    void customersFollowListRefresh()
    {
        TestEnv env;
        CounterShop shop;
        testing::CounterWindow w;
        auto* screen = open<CustomersReportScreen>(w, "/reports/customers");
        QVERIFY(screen);
        QCOMPARE(screen->listedRows().size(), 3); // with the walk-in customer
        shop.fx.addCustomer("Yaw");               // written straight: no change counter
        // Raising the provider makes the shown screen read again. QTRY waits for that read, which
        // is asynchronous.
        listRefreshProvider().notify();
        QTRY_COMPARE(screen->listedRows().size(), 4);
    }

    // While a read runs the list area is busy and the bars stay usable; a
    // newer range supersedes the older read.
    void newerRangeSupersedesOlderRead()
    {
        TestEnv env;
        CounterShop shop;
        // One sale, so the all-time read has rows to deliver later.
        shop.sell({shop.fx.saleLine(shop.batchA, shop.piece, 1, 3)});
        QList<std::shared_ptr<Notifier>> gates;
        gateReads(gates);
        testing::CounterWindow w;
        w.push("/reports/sales");
        auto* screen = w.page<SalesReportScreen>();
        QVERIFY(screen);
        // The first gate is still closed, so the list stays busy while the filter bar remains
        // usable.
        QCOMPARE(screen->listArea()->mode(), AsyncView::Mode::Loading);
        QVERIFY(screen->filterBar()->isEnabled() && screen->filterBar()->isVisible());
        QCOMPARE(gates.size(), 1);

        // Changing the range starts a second read straight away, giving two gates.
        screen->setRange(DateRange::between(QDate(2025, 1, 1), QDate(2025, 1, 2)));
        QCOMPARE(gates.size(), 2);
        // The all-time read ends first: the screen still waits for its range.
        gates[0]->notifyChanged();
        // The short wait lets the all-time answer arrive. The screen stays Loading because it now
        // wants the January range.
        QTest::qWait(10);
        QCOMPARE(screen->listArea()->mode(), AsyncView::Mode::Loading);
        gates[1]->notifyChanged();
        QTRY_COMPARE(screen->listArea()->mode(), AsyncView::Mode::Empty);
        // Back to all time: its rows arrived meanwhile.
        screen->filterBar()->clearDate();
        // Clearing the date shows Content at once with no third gate: the all-time rows that
        // arrived earlier were kept.
        QCOMPARE(screen->listArea()->mode(), AsyncView::Mode::Content);
        QCOMPARE(gates.size(), 2);
    }

    // While every batch is read the inventory lists its opening (summary,
    // top five, first batches), read apart; the batches then take its place
    // unchanged. After a sale the screen shown again reads both again.
    void inventoryOpensBeforeItsBatchesLand()
    {
        TestEnv env;
        CounterShop shop;
        shop.sell({shop.fx.saleLine(shop.batchA, shop.piece, 2, 3)});
        QList<std::shared_ptr<Notifier>> gates;
        gateReads(gates);
        testing::CounterWindow w;
        w.push("/reports/inventory");
        auto* screen = w.page<InventoryReportScreen>();
        QVERIFY(screen);
        QCOMPARE(gates.size(), 2); // every batch, then the opening
        QCOMPARE(screen->listArea()->mode(), AsyncView::Mode::Loading);
        QVERIFY(!screen->summaryBar()->isVisible());

        // The first top-five item's figure, or an empty string when the strip has no items.
        const auto topFigure = [&] {
            const QList<TopFiveItem>& items = screen->topFiveStrip()->items();
            return items.isEmpty() ? QString() : items.first().figure;
        };
        // Reads the inventory directly on the main connection and requires the summary text, top
        // five and list rows to match that read exactly. `sold` is the expected top figure.
        const auto expectFromTheBatches = [&](const QString& sold) {
            const Rows batches = inventory::query(LocalDb::instance().db(), screen->key());
            QCOMPARE(screen->summaryLabel()->text(), inventory::summaryText(inventory::summarize(batches)));
            QCOMPARE(screen->topFiveStrip()->items(), inventory::topFive(batches));
            QCOMPARE(topFigure(), sold);
            QCOMPARE(screen->list()->rowModel()->rows(), batches);
        };
        // Releases the opening's read before the full batch read, so the screen can show its
        // opening first.
        gates[1]->notifyChanged();
        QTRY_COMPARE(screen->listArea()->mode(), AsyncView::Mode::Content);
        QVERIFY(!screen->isLoaded());
        QVERIFY(screen->summaryBar()->isVisible());
        QVERIFY(!screen->exportBar()->isEnabled()); // the export waits for every batch
        expectFromTheBatches("2.0 piece sold");
        // A narrowing the opening's rows cannot answer waits for the rest.
        screen->setSearch("oil");
        QCOMPARE(screen->listArea()->mode(), AsyncView::Mode::Loading);
        QVERIFY(!screen->summaryBar()->isVisible());
        screen->setSearch("");

        gates[0]->notifyChanged();
        QTRY_VERIFY(screen->isLoaded());
        QVERIFY(screen->exportBar()->isVisible() && screen->exportBar()->isEnabled());
        expectFromTheBatches("2.0 piece sold");

        // Three more pieces on top of the earlier two make the "5.0 piece sold" expected below.
        shop.sell({shop.fx.saleLine(shop.batchA, shop.piece, 3, 3)});
        screen->hide();
        screen->show();
        // Showing the screen again starts two more reads, in the same order: gate 2 holds every
        // batch and gate 3 holds the opening.
        QCOMPARE(gates.size(), 4);
        gates[3]->notifyChanged();
        QTRY_COMPARE(topFigure(), QString("5.0 piece sold"));
        QVERIFY(!screen->isLoaded());
        gates[2]->notifyChanged();
        QTRY_VERIFY(screen->isLoaded());
        expectFromTheBatches("5.0 piece sold");
    }

    void failedReadShowsItsText()
    {
        TestEnv env;
        // The throw comes before any read. The co_return below it is never reached, but its
        // presence makes the lambda a coroutine, so the error surfaces through the awaited task.
        setReportReader([](ReportRead) -> QCoro::Task<Rows> {
            throw DbError(1, "no such table: sale_items");
            co_return Rows{};
        });
        testing::CounterWindow w;
        w.push("/reports/sales");
        auto* screen = w.page<SalesReportScreen>();
        QTRY_COMPARE(screen->listArea()->mode(), AsyncView::Mode::Error);
        // The database error's message is shown verbatim in the list area.
        QCOMPARE(screen->listArea()->errorText(), QString("no such table: sale_items"));
        QVERIFY(!screen->topFiveStrip()->isVisible());
    }
};

// QTEST_MAIN creates the application object, which initTestCase needs for qApp.
QTEST_MAIN(TestReportScreens)
#include "tst_report_screens.moc"
