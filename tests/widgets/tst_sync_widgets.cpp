// The sync indicator's look and the offline banner.
#include "core/database/local_db.h"
#include "core/platform/connectivity.h"
#include "core/sync/sync_service.h"
#include "widgets/theme/app_theme.h"
#include "providers/sync_provider.h"
#include "support/sync_test_engine.h"
#include "support/task_wait.h"
#include "support/test_env.h"
#include "widgets/offline_banner.h"
#include "widgets/sync_indicator.h"

#include <QApplication>
#include <QTest>
#include <QVBoxLayout>

using namespace twl;

using Mark = SyncIndicatorLook::Mark;
// Registers Mark so it can be a QTest data column and be read back by QTEST.
Q_DECLARE_METATYPE(SyncIndicatorLook::Mark)

class TestSyncWidgets : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { AppTheme::apply(*qApp); }

    // Each row feeds the engine's pending count, last error, per-module states and syncing flag,
    // then gives the expected mark, colour and badge.
    void indicatorLook_data()
    {
        QTest::addColumn<int>("pending");
        QTest::addColumn<QString>("lastError");
        QTest::addColumn<int>("busyModule");  // -1: none
        QTest::addColumn<int>("errorModule"); // -1: none
        QTest::addColumn<bool>("syncing");
        QTest::addColumn<Mark>("mark");
        QTest::addColumn<QColor>("color");
        QTest::addColumn<QString>("badge"); // empty: none
        QTest::newRow("nothing waiting") << 0 << "" << -1 << -1 << false << Mark::done << SyncColors::done << "";
        QTest::newRow("5 waiting") << 5 << "" << -1 << -1 << false << Mark::pending << SyncColors::busy << "5";
        QTest::newRow("99 waiting") << 99 << "" << -1 << -1 << false << Mark::pending << SyncColors::busy << "99";
        // The badge is capped: any count above 99 reads "99+".
        QTest::newRow("100 waiting") << 100 << "" << -1 << -1 << false << Mark::pending << SyncColors::busy << "99+";
        // A last error turns the mark into the problem mark but keeps the pending count as the
        // badge.
        QTest::newRow("failed run with 3")
            << 3 << "Server error" << -1 << -1 << false << Mark::problem << SyncColors::error << "3";
        // A module that is uploading shows the spinner and drops the badge, even with 7 waiting.
        QTest::newRow("module uploading")
            << 7 << "" << int(SyncModule::sales) << -1 << false << Mark::spinner << SyncColors::busy << "";
        // The syncing flag wins over a last error: spinner, busy colour and no badge.
        QTest::newRow("busy beats error")
            << 2 << "Server error" << -1 << -1 << true << Mark::spinner << SyncColors::busy << "";
        // A module left in the error state shows the problem mark even with nothing waiting.
        QTest::newRow("module left in error")
            << 0 << "" << -1 << int(SyncModule::purchases) << false << Mark::problem << SyncColors::error << "";
    }
    void indicatorLook()
    {
        QFETCH(int, pending);
        QFETCH(QString, lastError);
        QFETCH(int, busyModule);
        QFETCH(int, errorModule);
        QFETCH(bool, syncing);
        // A fresh TestEnv per row, so no row sees another's state.
        TestEnv env;
        TestSyncEngine engine;
        engine.setTotalPending(pending);
        if (!lastError.isEmpty())
            engine.setLastError(lastError);
        if (busyModule >= 0)
            engine.setModuleStatus(SyncModule(busyModule), ModuleStatus{.state = ModuleSyncState::uploading});
        if (errorModule >= 0)
            engine.setModuleStatus(SyncModule(errorModule), ModuleStatus{.state = ModuleSyncState::error});
        engine.setSyncing(syncing);

        const SyncIndicatorLook look = syncIndicatorLook(engine);
        QTEST(look.mark, "mark");
        QTEST(look.color, "color");
        // value_or turns an absent badge into an empty string, so it can be compared with the
        // column.
        QTEST(look.badge.value_or(QString()), "badge");
    }

    void indicatorFollowsTheEngine()
    {
        TestEnv env;
        // The shared engine from the provider, which the indicator also watches.
        SyncService& engine = syncStatusProvider();
        waitTask(engine.pushOnly()); // an empty queue: clears any earlier outcome
        // The indicator gets the provider's engine, so changes made through `engine` should reach
        // it.
        SyncIndicator indicator(syncStatusProvider());
        indicator.show();
        QCOMPARE(indicator.look().mark, Mark::done);
        // Read back at once, with no event loop turn, so the indicator's look has to follow
        // enqueue synchronously.
        engine.enqueue("customers", "c1", "INSERT", Row{{"id", "c1"}});
        QCOMPARE(indicator.look().mark, Mark::pending);
        QCOMPARE(indicator.look().badge, QString("1"));
        // Saved for inspection only; nothing is compared against the image.
        indicator.grab().save(TestEnv::outputDir() + "/sync_indicator_pending.png");
        // Refreshes the counts and runs a push again, as at the start, before the test ends.
        engine.refreshPendingCounts();
        waitTask(engine.pushOnly());
    }

    // A queue that cannot be read shows the problem mark, never "nothing
    // waiting", and no stale count; it clears once the queue reads again.
    void unreadableQueueIsAProblem()
    {
        TestEnv env;
        // Its own SyncService, not the provider's, so the test owns the engine it breaks.
        SyncService engine;
        engine.enqueue("customers", "c1", "INSERT", Row{{"id", "c1"}});
        QCOMPARE(syncIndicatorLook(engine).mark, Mark::pending);
        SqlDb& db = LocalDb::instance().db();
        // Renaming the queue table makes the next count read fail without touching its rows.
        db.exec("ALTER TABLE sync_queue RENAME TO sync_queue_away");
        engine.refreshPendingCounts();
        QVERIFY(engine.queueError());
        QCOMPARE(syncIndicatorLook(engine).mark, Mark::problem);
        QCOMPARE(syncIndicatorLook(engine).color, SyncColors::error);
        // The badge is empty (no value), not a count left over from before the failure.
        QVERIFY(!syncIndicatorLook(engine).badge);
        // Restoring the table name lets the same row be counted again.
        db.exec("ALTER TABLE sync_queue_away RENAME TO sync_queue");
        engine.refreshPendingCounts();
        QVERIFY(!engine.queueError());
        QCOMPARE(syncIndicatorLook(engine).mark, Mark::pending);
        QCOMPARE(syncIndicatorLook(engine).badge, QString("1"));
    }

    void bannerFollowsTheMonitor()
    {
        TestEnv env;
        env.connectivity().fail(); // no report yet
        QWidget page;
        auto* column = new QVBoxLayout(&page);
        // Placed in a layout so its height comes from the layout and can be seen to grow.
        auto* placed = new OfflineBanner(&page);
        column->addWidget(placed);
        column->addStretch(1);
        page.resize(600, 200);
        page.show();
        OfflineBanner& banner = *placed;
        QVERIFY(!banner.isShowing());
        QVERIFY(!banner.isVisible());

        env.connectivity().report({ConnectionKind::none});
        QVERIFY(banner.isShowing());
        QVERIFY(banner.isVisible());
        // The height only becomes positive after a while, so it is polled.
        QTRY_VERIFY(banner.height() > 0);
        banner.grab().save(TestEnv::outputDir() + "/offline_banner.png");

        // A report that lists wifi alongside none counts as online.
        env.connectivity().report({ConnectionKind::wifi, ConnectionKind::none});
        QVERIFY(!banner.isShowing());
        // isShowing drops at once, but the widget hides later, hence the polling.
        QTRY_VERIFY(!banner.isVisible());

        // An empty report counts as offline.
        env.connectivity().report({});
        QVERIFY(banner.isShowing());
        // A failure after reports hides the banner again, the same as having no report.
        env.connectivity().fail();
        QVERIFY(!banner.isShowing());
        QTRY_VERIFY(!banner.isVisible());
    }
};

// QTEST_MAIN builds the QApplication that the widgets and qApp need.
QTEST_MAIN(TestSyncWidgets)
#include "tst_sync_widgets.moc"
