// The sync manager: its texts and marks, the actions on the engine and the
// screenshots with waiting changes and with an error.
#include "app/routes.h"
#include "app/twl_app.h"
#include "core/platform/connectivity.h"
#include "widgets/router/router_provider.h"
#include "core/security/secure_storage.h"
#include "core/sync/sync_service.h"
#include "widgets/theme/app_theme.h"
#include "providers/sync_provider.h"
#include "screens/sync/sync_logic.h"
#include "screens/sync/sync_screen.h"
#include "screens/sync/sync_ui.h"
#include "core/database/local_db.h"
#include "support/rows.h"
#include "support/session_fixture.h"
#include "support/sync_test_engine.h"
#include "support/task_wait.h"
#include "support/test_env.h"
#include "support/ui_helpers.h"
#include "widgets/dialogs.h"
#include "widgets/record_list_view.h"
#include "widgets/sync_indicator.h"
#include "widgets/sync_look.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using namespace twl;
using namespace twl::sync;

namespace {

// A fixed "now" keeps every relative-time text exact: each row passes kNow as the current time and
// an instant that many seconds before it.
const QDateTime kNow(QDate(2024, 3, 5), QTime(14, 7));

// The shared engine with an empty queue, no counts and no last error. Module
// states stay as earlier tests left them (only runs move them), so the test
// that reads idle modules comes first.
SyncService& freshEngine()
{
    // Rows are deleted straight from the table first, so the push that follows finds nothing to
    // send. Awaiting it with waitTask means the engine has finished before the caller touches it.
    // Each test also calls this at its end, so the next test starts from an empty queue.
    SyncService& engine = syncStatusProvider();
    LocalDb::instance().db().execute("DELETE FROM sync_queue");
    waitTask(engine.pushOnly());
    return engine;
}

// Enqueues `count` INSERTs whose record ids are "<table>-0" up to "<table>-(count-1)", each with a
// row holding only its index as id. For example, queue(engine, "sales", 3) gives sales-0, sales-1
// and sales-2; that is why a later test expects "customers-0".
void queue(SyncService& engine, const QString& table, int count)
{
    for (int i = 0; i < count; ++i)
        engine.enqueue(table, QStringLiteral("%1-%2").arg(table).arg(i), "INSERT", Row{{"id", i}});
}

} // namespace

class TestSyncScreen : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The theme is applied to the application once, before any slot runs, so every grabbed
    // screenshot is drawn with it.
    void initTestCase() { AppTheme::apply(*qApp); }

    // The rows sit on the unit boundaries. 59 s is still "just now" and 60 s becomes minutes. 3599
    // s stays in minutes, while 3660 s floors to 1h. 90000 s (25 h) floors to 1d. A negative
    // offset, an instant after kNow, also reads "just now".
    void ago_data()
    {
        QTest::addColumn<qint64>("secondsAgo");
        QTest::addColumn<QString>("text");
        QTest::newRow("59 s") << qint64(59) << "just now";
        QTest::newRow("60 s") << qint64(60) << "1m ago";
        QTest::newRow("59 min") << qint64(59 * 60 + 59) << "59m ago";
        QTest::newRow("61 min") << qint64(61 * 60) << "1h ago";
        QTest::newRow("25 h") << qint64(25 * 3600) << "1d ago";
        QTest::newRow("3 days") << qint64(3 * 86400 + 5) << "3d ago";
        QTest::newRow("future") << qint64(-600) << "just now";
    }
    void ago()
    {
        QFETCH(qint64, secondsAgo);
        // A negative secondsAgo makes addSecs move forward, which is how the "future" row builds a
        // time ten minutes after kNow.
        QTEST(syncAgo(kNow.addSecs(-secondsAgo), kNow), "text");
    }

    void moduleStatusLine_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("pending");
        // The sentinel -1 leaves lastSync unset; any other value becomes kNow minus that many
        // seconds.
        QTest::addColumn<qint64>("syncedAgo"); // -1: never
        QTest::addColumn<QString>("text");
        QTest::addColumn<QColor>("color");
        const int idle = int(ModuleSyncState::idle);
        // The rows fix the precedence of texts. A busy state wins over a pending count:
        // downloading with 3 pending still reads "Downloading…". The error state wins too, and
        // "Error" stands in when no message is kept. An idle module with changes switches to the
        // busy tone.
        QTest::newRow("uploading") << int(ModuleSyncState::uploading) << "" << 0 << qint64(-1) << "Uploading…"
                                   << SyncColors::busy;
        QTest::newRow("downloading") << int(ModuleSyncState::downloading) << "" << 3 << qint64(-1) << "Downloading…"
                                     << SyncColors::busy;
        QTest::newRow("error with text") << int(ModuleSyncState::error) << "Access denied" << 0 << qint64(-1)
                                         << "Access denied" << SyncColors::error;
        QTest::newRow("error without text")
            << int(ModuleSyncState::error) << "" << 2 << qint64(-1) << "Error" << SyncColors::error;
        QTest::newRow("synced 61 min ago")
            << int(ModuleSyncState::success) << "" << 0 << qint64(61 * 60) << "Synced 1h ago" << SyncColors::done;
        QTest::newRow("success without time")
            << int(ModuleSyncState::success) << "" << 0 << qint64(-1) << "Up to date" << SyncColors::done;
        QTest::newRow("idle") << idle << "" << 0 << qint64(-1) << "Idle" << SyncColors::idle;
        QTest::newRow("one change") << idle << "" << 1 << qint64(-1) << "1 change to upload" << SyncColors::busy;
        QTest::newRow("two changes") << idle << "" << 2 << qint64(-1) << "2 changes to upload" << SyncColors::busy;
    }
    void moduleStatusLine()
    {
        QFETCH(int, state);
        QFETCH(QString, error);
        QFETCH(int, pending);
        QFETCH(qint64, syncedAgo);
        // error and lastSync start empty and are set only for rows that give them. An empty error
        // column therefore means "no message", not an empty message.
        ModuleStatus status{ModuleSyncState(state), std::nullopt, pending, std::nullopt};
        if (!error.isEmpty())
            status.error = error;
        if (syncedAgo >= 0)
            status.lastSync = kNow.addSecs(-syncedAgo);
        const SyncStatusLine line = twl::sync::moduleStatusLine(status, kNow);
        QTEST(line.text, "text");
        // The tone is turned into a colour through syncColor, so the row checks the palette entry
        // a user sees, not just the enum.
        QTEST(syncColor(line.tone), "color");
    }

    void masterTexts_data()
    {
        QTest::addColumn<int>("pending");
        QTest::addColumn<QString>("lastError");
        QTest::addColumn<bool>("syncing");
        // The sentinel -1 sets no push progress, so only the "pushing" row reaches
        // setPushProgress.
        QTest::addColumn<int>("sent"); // of 5000 in the push under way; -1: no push
        QTest::addColumn<QString>("status");
        QTest::newRow("nothing waiting") << 0 << "" << false << -1 << "All data is in sync";
        QTest::newRow("one waiting") << 1 << "" << false << -1 << "1 local change waiting to send";
        QTest::newRow("two waiting") << 2 << "" << false << -1 << "2 local changes waiting to send";
        // Without a run under way, the last error replaces the waiting count: 2 pending with
        // "Session expired" shows only the error.
        QTest::newRow("error") << 2 << "Session expired" << false << -1 << "Session expired";
        QTest::newRow("syncing") << 2 << "" << true << -1 << "Syncing…";
        // While pushing, the text is built from the progress pair (1000 of 5000), not from the
        // 4000 pending count.
        QTest::newRow("pushing") << 4000 << "" << true << 1000 << "Syncing… 1000 of 5000 changes sent";
    }
    void masterTexts()
    {
        QFETCH(int, pending);
        QFETCH(QString, lastError);
        QFETCH(bool, syncing);
        QFETCH(int, sent);
        TestEnv env;
        // A TestSyncEngine takes each value through a setter, so every mix of count, error, busy
        // flag and progress is shown without running a sync.
        TestSyncEngine engine;
        engine.setTotalPending(pending);
        if (!lastError.isEmpty())
            engine.setLastError(lastError);
        engine.setSyncing(syncing);
        if (sent >= 0)
            engine.setPushProgress(SyncService::PushProgress{sent, 5000});
        QTEST(masterStatusLine(engine).text, "status");
        // The chip text depends on the pending count alone, so the same format is checked for
        // every row, including 4000.
        QCOMPARE(unsentChipText(pending), QStringLiteral("%1 unsent").arg(pending));
    }

    void showsWaitingChanges()
    {
        TestEnv env;
        signInForTest("biz-1");
        SyncService& engine = freshEngine();
        SyncScreen screen;
        screen.resize(480, 1100);
        screen.show();
        // The time of the last full sync stays hidden until one has run.
        QVERIFY(!screen.lastSyncLabel()->isVisible()); // no full sync yet

        queue(engine, "customers", 1);
        // A plain QCOMPARE follows each enqueue with no event-loop turn, so the screen must have
        // taken in the change before queue() returns.
        QCOMPARE(screen.masterCard()->statusLabel()->text(), "1 local change waiting to send");
        QCOMPARE(screen.masterCard()->unsentChip()->text(), "1 unsent");
        QCOMPARE(screen.moduleCard(SyncModule::customers)->statusLabel()->toolTip(), "1 change to upload");

        // 1 customer plus 149 sales makes 150 in all. The master chip and push tile show 150, and
        // the sales card shows its own 149.
        queue(engine, "sales", 149);
        QCOMPARE(screen.masterCard()->unsentChip()->text(), "150 unsent");
        QCOMPARE(screen.masterCard()->pushTile()->badgeText(), "150"); // no cap on this page
        QCOMPARE(screen.moduleCard(SyncModule::sales)->pushButton()->badgeText(), "149");
        QCOMPARE(screen.moduleCard(SyncModule::sales)->pushButton()->color(), SyncColors::busy);
        // A module with nothing queued keeps the idle colour on its push button.
        QCOMPARE(screen.moduleCard(SyncModule::products)->pushButton()->color(), SyncColors::idle);
        QVERIFY(testing::findButton(&screen, "Push Customers to server"));
        QVERIFY(testing::findButton(&screen, "Pull Sales from server"));
        QCoreApplication::processEvents(); // lets the layouts settle
        // The screenshot is written to the test output directory after the layouts settle.
        screen.grab().save(TestEnv::outputDir() + "/sync_screen_pending.png");
        freshEngine();
    }

    void failuresShowOnThePage()
    {
        TestEnv env;
        signInForTest("biz-1");
        SyncService& engine = freshEngine();
        queue(engine, "customers", 3);
        SyncScreen screen;
        screen.resize(480, 1100);
        screen.show();

        // Offline, both the full sync and the per-module pull fail. QTRY_COMPARE waits for each
        // failure, because the runs finish after the click returns.
        env.connectivity().setOffline();
        screen.masterCard()->fullSyncButton()->click();
        QTRY_COMPARE(screen.masterCard()->statusLabel()->text(), "No internet connection");
        testing::findButton(&screen, "Pull Customers from server")->click();
        QTRY_COMPARE(screen.moduleCard(SyncModule::customers)->statusLabel()->toolTip(), "No internet connection");
        QCoreApplication::processEvents();
        screen.grab().save(TestEnv::outputDir() + "/sync_screen_error.png");

        // A recount keeps the error state but drops its message.
        testing::findButton(&screen, "Refresh counts")->click();
        // The check is immediate, so the recount has updated the card by the time click() returns.
        QCOMPARE(screen.moduleCard(SyncModule::customers)->statusLabel()->toolTip(), "Error");
        // Connectivity is restored before freshEngine, so its push does not run offline.
        env.connectivity().setOnline();
        freshEngine();
    }

    void refusedChangesAreNamed()
    {
        TestEnv env;
        signInForTest("biz-1");
        SyncService& engine = freshEngine();
        queue(engine, "customers", 7);
        // Setting attempts and last_error on every row marks all 7 queued changes as refused, with
        // one shared reason.
        LocalDb::instance().db().execute(
            "UPDATE sync_queue SET attempts=1, last_error='The business does not belong to this account'");
        SyncScreen screen;
        screen.resize(480, 1300);
        screen.show();
        QVERIFY(screen.refusedSection()->isVisible());
        // The caption carries the refused count, 7 here.
        QCOMPARE(screen.refusedCaptionLabel()->text(), "REFUSED BY THE SERVER (7)");
        RecordListView* list = screen.refusedList();
        QCOMPARE(list->count(), 7);
        const QMap<QString, QString> first = list->tileDelegate()->texts(list->rowAt(0));
        QCOMPARE(first.value("record"), "Customer customers-0"); // not on this device
        QCOMPARE(first.value("reason"), "The business does not belong to this account");
        // When fewer rows are shown than were refused, the caption names both numbers: 100 shown
        // of 130 gives "(130, SHOWING 100)".
        QCOMPARE(refusedCaption(100, 130), "REFUSED BY THE SERVER (130, SHOWING 100)");
        QCoreApplication::processEvents();
        screen.grab().save(TestEnv::outputDir() + "/sync_screen_refused.png");

        // Read again when a run ends.
        freshEngine();
        // freshEngine empties the queue and awaits a push. The screen re-reads its refused list
        // when that run ends, so the section is already hidden with no QTRY.
        QVERIFY(!screen.refusedSection()->isVisible());
    }

    // A refused change is named by what its record is here.
    void refusedRecordsReadAsWhatTheyAre_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("shown");
        // Each row gives the table, record id and operation of a refused change, plus the text
        // expected for it. The records named here are the ones the test slot adds.
        QTest::newRow("supplier") << "suppliers"
                                  << "s-1"
                                  << "UPDATE"
                                  << "Supplier Kola Traders";
        // A DELETE gets "(deleted)" after the record's usual name.
        QTest::newRow("supplier deleted") << "suppliers"
                                          << "s-1"
                                          << "DELETE"
                                          << "Supplier Kola Traders (deleted)";
        // A payment reads as its amount with two decimals and "Le", then "to" a supplier or "from"
        // a customer, naming the party.
        QTest::newRow("supplier payment") << "supplier_payments"
                                          << "sp-1"
                                          << "INSERT"
                                          << "Payment of Le 10.00 to Kola Traders";
        QTest::newRow("customer payment") << "customer_payments"
                                          << "cp-1"
                                          << "INSERT"
                                          << "Payment of Le 4.50 from Ama";
        QTest::newRow("sale") << "sales"
                              << "sa-1"
                              << "INSERT"
                              << "Sale of Le 30.00 to Ama";
        // An id not found in the table is cut to its first 8 characters plus an ellipsis, after
        // the kind of record.
        QTest::newRow("record not here") << "suppliers"
                                         << "e9283006-1111-2222-3333-444455556666"
                                         << "UPDATE"
                                         << "Supplier e9283006\u2026";
        // A table with no naming rule shows its raw table name and record id.
        QTest::newRow("other table") << "sale_items"
                                     << "si-1"
                                     << "INSERT"
                                     << "sale_items si-1";
    }
    void refusedRecordsReadAsWhatTheyAre()
    {
        QFETCH(QString, table);
        QFETCH(QString, id);
        QFETCH(QString, operation);
        QFETCH(QString, shown);
        TestEnv env;
        fixture::addSupplier({.name = "Kola Traders", .id = "s-1"});
        fixture::addCustomer({.name = "Ama", .id = "c-1"});
        fixture::addSupplierPayment({.party = "s-1", .amount = 10, .id = "sp-1"});
        fixture::addCustomerPayment({.party = "c-1", .amount = 4.5, .id = "cp-1"});
        fixture::addSale({.customer = "c-1", .total = 30, .id = "sa-1"});
        // The refused row carries only table_name, record_id and operation; the name is looked up
        // from these among the records added above.
        const Row refused{{"table_name", table}, {"record_id", id}, {"operation", operation}};
        QCOMPARE(refusedRecordText(refused), shown);
    }

    // Changes another user queued on this machine are never sent under this
    // user's sign-in on their own: the page names whom they wait for (by the
    // name kept with the change, else the id), and offers an owner or Admin
    // to send them under their own sign-in or to discard them.
    void changesOfOtherUsersAreNamed()
    {
        TestEnv env;
        // Offline from the start, so the rows queued under the two authors stay in the queue for
        // the page to read.
        env.connectivity().setOffline();
        SyncService& engine = freshEngine();
        // setCurrentAuthor is static, and each enqueue is stamped with the author set at that
        // moment. kofi has a display name; efua has an empty one, so her id "usr-efua" is shown
        // instead.
        SyncService::setCurrentAuthor(QueueAuthor{"usr-kofi", "Sales", "kofi"});
        queue(engine, "sales", 2);
        SyncService::setCurrentAuthor(QueueAuthor{"usr-efua", "Admin", ""});
        queue(engine, "customers", 1);
        // Signing in only after queueing makes both groups belong to users other than the one
        // signed in.
        signInForTest("biz-1");
        SyncScreen screen;
        screen.resize(480, 1100);
        screen.show();
        auto* waiting = screen.findChild<QWidget*>("waitingForOthers");
        QVERIFY(waiting->isVisible());
        auto texts = [&screen] {
            QStringList out;
            for (QLabel* label : screen.findChildren<QLabel*>("waitingAuthor"))
                out << label->text();
            return out;
        };
        QCOMPARE(texts(),
                 QStringList({"2 changes waiting for kofi (Sales) to sign in",
                              "1 change waiting for usr-efua (Admin) to sign in"}));
        // There is one send button per author group, 2 here.
        QCOMPARE(screen.findChildren<QPushButton*>("sendOthersChanges").size(), 2);
        QCoreApplication::processEvents();
        screen.grab().save(TestEnv::outputDir() + "/sync_screen_waiting.png");

        // Send kofi's changes: they become this user's, the audit says whose
        // they were.
        screen.findChildren<QPushButton*>("sendOthersChanges").first()->click();
        DialogPanel* dialog = nullptr;
        QTRY_VERIFY((dialog = screen.findChild<DialogPanel*>("ConfirmDialog")));
        QCOMPARE(dialog->titleLabel()->text(), "Send kofi's Changes");
        dialog->button("Send")->click();
        // "user-1" is the user signed in by signInForTest. Both of kofi's rows are re-stamped with
        // it, and QTRY waits because sending finishes after the click.
        QTRY_COMPARE(LocalDb::instance().db().scalar("SELECT COUNT(*) FROM sync_queue WHERE user_id='user-1'").toInt(),
                     2);
        QCOMPARE(LocalDb::instance().db().scalar("SELECT action FROM audit_log WHERE entity_type='sync'").toString(),
                 "Changes sent for another user");
        QTRY_COMPARE(texts(), QStringList({"1 change waiting for usr-efua (Admin) to sign in"}));

        // A "Sales" user sees whom they wait for, and no way to take them.
        signInForTest("biz-1", "Kamara Stores", "Sales");
        QCOMPARE(texts(), QStringList({"1 change waiting for usr-efua (Admin) to sign in"}));
        QVERIFY(screen.findChildren<QPushButton*>("sendOthersChanges").isEmpty());

        // Read again at each sign-in: to their author they are their own.
        LocalDb::instance().db().execute("UPDATE sync_queue SET user_id='user-1'");
        signInForTest("biz-1");
        QVERIFY(!waiting->isVisible());
        env.connectivity().setOnline();
        freshEngine();
    }

    // Discarding shows first what the changes are.
    void changesOfOtherUsersAreDiscardedAfterAQuestion()
    {
        TestEnv env;
        env.connectivity().setOffline();
        SyncService& engine = freshEngine();
        fixture::addSupplier({.name = "Kola Traders", .id = "s-1"});
        SyncService::setCurrentAuthor(QueueAuthor{"usr-kofi", "Sales", "kofi"});
        // An UPDATE of supplier s-1 is queued under kofi, so the discard dialog can name it as
        // "Supplier Kola Traders".
        engine.enqueue("suppliers", "s-1", "UPDATE", Row{{"id", "s-1"}, {"phone", "555"}});
        // Signed in with the "Account" role, the page offers the discard button for kofi's change.
        signInForTest("biz-1", "Kamara Stores", "Account");
        SyncScreen screen;
        screen.resize(480, 1100);
        screen.show();
        screen.findChild<QPushButton*>("discardOthersChanges")->click();
        DialogPanel* dialog = nullptr;
        QTRY_VERIFY((dialog = screen.findChild<DialogPanel*>("ConfirmDialog")));
        bool named = false;
        // Every label in the dialog is searched, so the check passes if any one of them holds the
        // bulleted line.
        for (QLabel* label : dialog->findChildren<QLabel*>())
            named = named || label->text().contains("\u2022 Supplier Kola Traders");
        QVERIFY(named);
        dialog->button("Discard")->click();
        // Discarding deletes kofi's queued row, leaving the table empty, and writes an audit
        // entry.
        QTRY_COMPARE(LocalDb::instance().db().scalar("SELECT COUNT(*) FROM sync_queue").toInt(), 0);
        QCOMPARE(LocalDb::instance().db().scalar("SELECT action FROM audit_log WHERE entity_type='sync'").toString(),
                 "Queued changes discarded");
        QTRY_VERIFY(!screen.findChild<QWidget*>("waitingForOthers")->isVisible());
        env.connectivity().setOnline();
        freshEngine();
    }

    // An owner or Admin discards a refused change from its tile; a "Sales"
    // user cannot.
    void aRefusedChangeIsDiscardedFromItsTile_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("discards");
        QTest::newRow("Admin") << "Admin" << true;
        QTest::newRow("Sales") << "Sales" << false;
    }
    void aRefusedChangeIsDiscardedFromItsTile()
    {
        QFETCH(QString, role);
        QFETCH(bool, discards);
        TestEnv env;
        signInForTest("biz-1", "Kamara Stores", role);
        SyncService& engine = freshEngine();
        queue(engine, "customers", 1);
        // attempts=1 with a last_error turns the one queued customer change into a refused one.
        LocalDb::instance().db().execute("UPDATE sync_queue SET attempts=1, last_error='Not today'");
        SyncScreen screen;
        screen.resize(480, 1100);
        screen.show();
        RecordListView* list = screen.refusedList();
        QCOMPARE(list->count(), 1);
        // Emitting openRequested directly is the same as opening the first tile.
        Q_EMIT list->openRequested(list->rowAt(0));
        if (!discards) {
            // Proving that no dialog appears cannot use QTRY, so a short fixed wait gives any
            // dialog time to show first.
            QTest::qWait(50);
            QVERIFY(!screen.findChild<DialogPanel*>("ConfirmDialog"));
            // The queue is emptied before the early return, as the Admin path's end state would
            // be.
            freshEngine();
            return;
        }
        DialogPanel* dialog = nullptr;
        QTRY_VERIFY((dialog = screen.findChild<DialogPanel*>("ConfirmDialog")));
        QCOMPARE(dialog->titleLabel()->text(), "Discard Refused Change");
        dialog->button("Discard")->click();
        QTRY_VERIFY(!screen.refusedSection()->isVisible());
        QCOMPARE(LocalDb::instance().db().scalar("SELECT COUNT(*) FROM sync_queue").toInt(), 0);
        // The audit detail holds the table, operation, record id and the server's reason of the
        // discarded change.
        QCOMPARE(LocalDb::instance().db().scalar("SELECT detail FROM audit_log WHERE entity_type='sync'").toString(),
                 "A change refused by the server discarded: customers INSERT customers-0. Reason: Not today");
    }

    void noBusinessChosen()
    {
        TestEnv env;
        // An empty business id signs in with no business chosen. Both full sync and push-all then
        // stop with "No business selected".
        signInForTest(""); // an account owner on the dashboard
        SyncService& engine = freshEngine();
        SyncScreen screen;
        screen.show();
        screen.masterCard()->fullSyncButton()->click();
        QTRY_COMPARE(screen.masterCard()->statusLabel()->text(), "No business selected");
        waitTask(engine.pushOnly());
        screen.masterCard()->pushAllButton()->click();
        QTRY_COMPARE(screen.masterCard()->statusLabel()->text(), "No business selected");
        freshEngine();
    }

    void actionsFollowTheBusyFlags()
    {
        TestEnv env;
        signInForTest("biz-1");
        freshEngine();
        TestSyncEngine shown;
        MasterSyncCard card;
        // The card is drawn from a TestSyncEngine set busy. It disables full sync, push-all and
        // the push tile, and relabels the full sync button, while a run is under way.
        shown.setSyncing(true);
        card.render(shown);
        QVERIFY(!card.fullSyncButton()->isEnabled());
        QCOMPARE(card.fullSyncButton()->text(), "Syncing…");
        QVERIFY(!card.pushAllButton()->isEnabled());
        QVERIFY(!card.pushTile()->isEnabled());
        QCOMPARE(card.statusLabel()->text(), "Syncing…");
        shown.setSyncing(false);
        card.render(shown);
        QCOMPARE(card.fullSyncButton()->text(), "Full Sync  (Push + Pull everything)");
        QVERIFY(card.pullTile()->isEnabled());

        ModuleCard module(SyncModule::sales);
        // anyBusy disables both module buttons even when that module itself is idle.
        module.render(ModuleStatus{}, /*anyBusy=*/true);
        QVERIFY(!module.pushButton()->isEnabled());
        QVERIFY(!module.pullButton()->isEnabled());
        // Without anyBusy, a module that is downloading still blocks its own pull; an idle one
        // enables it.
        module.render(ModuleStatus{.state = ModuleSyncState::downloading}, false);
        QVERIFY(!module.pullButton()->isEnabled());
        module.render(ModuleStatus{}, false);
        QVERIFY(module.pullButton()->isEnabled());
    }

    void indicatorOpensTheSyncManager()
    {
        TestEnv env;
        // Setup is marked done and awaited before the window is built. The assertion that follows
        // expects signing in to land on /business-home.
        waitTask(SecureStorage::instance().markSetUp());
        installAppRoutes();
        TwlApp window;
        window.followRouter();
        window.show();
        signInForTest("biz-1");
        QTRY_COMPARE(routerProvider().router().location(), QString("/business-home"));

        // The indicator is built on the same shared engine as the screen. A click routes to /sync,
        // where the current page must be a SyncScreen, and Back returns home.
        SyncIndicator indicator(syncStatusProvider());
        indicator.show();
        QTest::mouseClick(&indicator, Qt::LeftButton);
        QTRY_COMPARE(routerProvider().router().location(), QString("/sync"));
        auto* screen = qobject_cast<SyncScreen*>(routerProvider().router().currentPage());
        QVERIFY(screen);
        testing::findButton(screen, "Back")->click();
        QTRY_COMPARE(routerProvider().router().location(), QString("/business-home"));
    }

    void countsAreReadWhenShown()
    {
        TestEnv env;
        signInForTest("biz-1");
        SyncService& engine = freshEngine();
        // Rows written straight to the queue, as after a restart.
        LocalDb::instance().db().execute(
            "INSERT INTO sync_queue (table_name, record_id, operation, payload, created_at) "
            "VALUES ('products', 'p1', 'INSERT', '{}', '2024-03-05T14:07:00.000')");
        QCOMPARE(engine.totalPending(), 0);
        SyncScreen screen;
        screen.show();
        // Showing the screen triggers the recount. QTRY waits because it lands after show()
        // returns, and the chip then reads the new count.
        QTRY_COMPARE(engine.totalPending(), 1);
        QCOMPARE(screen.masterCard()->unsentChip()->text(), "1 unsent");
        freshEngine();
    }
};

// QTEST_MAIN builds the application and runs every private slot, each with all its data rows.
QTEST_MAIN(TestSyncScreen)
#include "tst_sync_screen.moc"
