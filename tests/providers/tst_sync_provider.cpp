// The periodic sync holder: its timer, its guards and its outcome.

#include "core/platform/connectivity.h"
#include "core/sync/sync_service.h"
#include "providers/sync_provider.h"
#include "support/session_fixture.h"
#include "support/sync_test_engine.h"
#include "support/task_wait.h"
#include "support/test_env.h"

#include <QSignalSpy>
#include <QTest>

using namespace twl;

using namespace std::chrono_literals;

class TestSyncProvider : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { resetSyncProviders(); }

    // The timer runs from sign-in to sign-out, whoever reads the holder: a
    // shop that never opens Settings still synchronises.
    void timerFollowsTheSignIn()
    {
        TestEnv env;
        SyncNotifier& notifier = syncProvider();
        QVERIFY(!notifier.isTimerActive()); // reading it starts nothing

        signInForTest("biz-1");
        QVERIFY(notifier.isTimerActive());
        QCOMPARE(notifier.interval(), 300s);
        QCOMPARE(notifier.value(), SyncStatus::idle); // the first run comes one interval later
        QVERIFY(!syncStatusProvider().isSyncing());

        signInForTest("biz-2"); // another business: the timer goes on
        QVERIFY(notifier.isTimerActive());
        signOutForTest();
        QVERIFY(!notifier.isTimerActive());
        signInForTest("biz-1");
        QVERIFY(notifier.isTimerActive());
        QCOMPARE(&syncProvider(), &notifier);
    }

    // Signed in before anything read the holder (a restored session): the
    // holder is made with its timer running.
    void signInBeforeAnyReadStartsTheTimer()
    {
        TestEnv env;
        signInForTest("biz-1");
        QVERIFY(syncProvider().isTimerActive());
    }

    void guards()
    {
        TestEnv env;
        TestSyncEngine engine;
        SyncNotifier notifier(engine);
        QSignalSpy changed(&notifier, &Notifier::changed);

        // Signed out: nothing is called.
        env.connectivity().setOffline();
        waitTask(notifier.syncNow());
        QCOMPARE(notifier.value(), SyncStatus::idle);
        QVERIFY(!engine.lastError());

        // Busy (a module transfer of the sync screen): unchanged.
        signInForTest("biz-1");
        engine.setModuleStatus(SyncModule::sales, ModuleStatus{.state = ModuleSyncState::downloading});
        waitTask(notifier.syncNow());
        QCOMPARE(notifier.value(), SyncStatus::idle);
        QVERIFY(!engine.lastError());
        QCOMPARE(changed.count(), 0);
    }

    void outcomes()
    {
        TestEnv env;
        TestSyncEngine engine;
        SyncNotifier notifier(engine);
        QList<SyncStatus> seen;
        connect(&notifier, &Notifier::changed, this, [&] { seen << notifier.value(); });

        signInForTest("biz-1");
        env.connectivity().setOffline();
        waitTask(notifier.syncNow());
        QCOMPARE(seen, (QList<SyncStatus>{SyncStatus::syncing, SyncStatus::error}));
        QCOMPARE(engine.lastError(), QString("No internet connection"));

        // An account owner without a business gets an error at every run.
        env.connectivity().setOnline();
        signInForTest("", "", "Account");
        waitTask(notifier.syncNow());
        QCOMPARE(notifier.value(), SyncStatus::error);
        QCOMPARE(engine.lastError(), QString("No business selected"));
    }

    void timerRunsAndStops()
    {
        TestEnv env;
        signInForTest("biz-1");
        env.connectivity().setOffline(); // each run ends at once with an error
        TestSyncEngine engine;
        SyncNotifier notifier(engine, 20ms);
        notifier.startTimer();
        QTRY_COMPARE(notifier.value(), SyncStatus::error);

        SyncNotifier stopped(engine, 20ms);
        stopped.startTimer();
        stopped.dispose();
        QVERIFY(!stopped.isTimerActive());
        QTest::qWait(80);
        QCOMPARE(stopped.value(), SyncStatus::idle);
    }

    void injectedIntervalOfTheSharedHolder()
    {
        TestEnv env;
        setSyncProviderInterval(25ms);
        QCOMPARE(syncProvider().interval(), 25ms);
        resetSyncProviders();
        QCOMPARE(syncProvider().interval(), 300s);
    }
};

QTEST_GUILESS_MAIN(TestSyncProvider)
#include "tst_sync_provider.moc"
