// The settings page: the rows offered per role and business, the sync rows,
// "Sync Now" and the sign-out dialog; screenshots of two roles.
#include "core/sync/sync_service.h"
#include "widgets/theme/app_theme.h"
#include "providers/auth_provider.h"
#include "providers/sync_provider.h"
#include "screens/settings/settings_screen.h"
#include "screens/shared/sign_in_ui.h"
#include "support/customer_fixture.h"
#include "support/fakes/recording_file_opener.h"
#include "support/session_fixture.h"
#include "support/task_wait.h"
#include "support/test_env.h"
#include "widgets/dialogs.h"
#include "widgets/snack_bar.h"
#include "widgets/sync_look.h"
#include "support/ui_helpers.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace twl;
using namespace twl::settings;

namespace {

void shoot(QWidget& screen, const QString& name)
{
    QCoreApplication::processEvents();
    screen.grab().save(TestEnv::outputDir() + "/" + name);
}

QString value(const SettingsScreen& screen, const QString& label)
{
    QLabel* shown = screen.infoValue(label);
    return shown ? shown->text() : QStringLiteral("<missing>");
}

// The page inside a window, as the application shows it (its dialogs and
// messages open over the window).
struct PageWindow {
    QWidget window;
    SettingsScreen* screen = new SettingsScreen(&window);

    PageWindow()
    {
        window.resize(480, 900);
        screen->resize(480, 900);
        window.show();
    }
};

} // namespace

class TestSettingsScreen : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { AppTheme::apply(*qApp); }
    void cleanup() { resetSyncProviders(); }

    void accountHolderWithoutBusiness()
    {
        TestEnv env;
        signInForTest({}, {}, "Account");
        SettingsScreen screen;
        screen.resize(480, 1500);
        screen.show();
        QVERIFY(screen.isNoticeShown());
        QCOMPARE(value(screen, "Username"), "ama");
        QCOMPARE(value(screen, "Role"), "Account");
        QCOMPARE(value(screen, "Business"), "None selected");
        QCOMPARE(value(screen, "Last Sync"), "Never");
        QCOMPARE(value(screen, "Status"), "Idle");
        QVERIFY(screen.row(SettingsItem::myBusinesses));
        QVERIFY(!screen.row(SettingsItem::auditLog)->isEnabled());
        QVERIFY(!screen.row(SettingsItem::stockAdjustments)->isEnabled());
        QVERIFY(screen.row(SettingsItem::resetBusinessData)->isEnabled());
        QVERIFY(screen.row(SettingsItem::syncManager)->isEnabled());
        shoot(screen, "settings_account_no_business.png");

        // Left through the business home's way back: an empty name, still no business.
        UserSession session = *sessionProvider().value();
        session.businessId = QString();
        session.businessName = QString();
        authProvider().set(AuthState{session});
        QCOMPARE(value(screen, "Business"), "");
        QVERIFY(screen.isNoticeShown());
    }

    void adminWithBusiness()
    {
        TestEnv env;
        signInForTest("biz-1", "Kamara Stores", "Admin");
        SettingsScreen screen;
        screen.resize(480, 1400);
        screen.show();
        QVERIFY(!screen.isNoticeShown());
        QCOMPARE(value(screen, "Business"), "Kamara Stores");
        QVERIFY(screen.row(SettingsItem::reports));
        QVERIFY(screen.row(SettingsItem::stockAdjustments)->isEnabled());
        QVERIFY(screen.row(SettingsItem::auditLog)->isEnabled());
        QVERIFY(!screen.row(SettingsItem::myBusinesses));
        QVERIFY(!screen.row(SettingsItem::resetBusinessData));
        shoot(screen, "settings_admin_business.png");

        // A name from the server never becomes markup.
        signInForTest("biz-1", "<b>Kamara</b>", "Sales");
        QCOMPARE(screen.infoValue("Business")->textFormat(), Qt::PlainText);
        QVERIFY(!screen.row(SettingsItem::stockAdjustments));
        QVERIFY(!screen.row(SettingsItem::reports));
    }

    // The page is built once: a render keeps its rows (and the focus in
    // them), and another role's rows show in their order, the others hidden.
    void updatesInPlace()
    {
        TestEnv env;
        signInForTest("biz-1", "Kamara Stores", "Account");
        PageWindow page;
        SettingsScreen* screen = page.screen;
        SettingsRowButton* backup = screen->row(SettingsItem::backupData);
        QVERIFY(backup);
        backup->setFocus(Qt::TabFocusReason);
        QApplication::processEvents();
        QVERIFY(backup->hasFocus());
        syncProvider().set(SyncStatus::syncing);
        QVERIFY(backup->hasFocus());
        syncProvider().set(SyncStatus::idle);
        signInForTest("biz-1", "Kamara Stores", "Admin");
        QCOMPARE(screen->row(SettingsItem::backupData), backup);
        QVERIFY(backup->hasFocus());

        signInForTest("biz-1", "Kamara Stores", "Sales");
        QApplication::processEvents();
        QVERIFY(!screen->row(SettingsItem::backupData));
        QVERIFY(!backup->isVisible());
        const SettingsLayout layout = settingsLayout("Sales", true);
        for (const QList<SettingsRow>& rows : {layout.navigate, layout.actions}) {
            int below = -1;
            for (const SettingsRow& entry : rows) {
                SettingsRowButton* row = screen->row(entry.item);
                QVERIFY(row && row->isVisible());
                const int top = row->mapTo(screen, QPoint(0, 0)).y();
                QVERIFY2(top >= below, qPrintable(row->text()));
                below = top + row->height();
            }
        }
    }

    void syncRows()
    {
        TestEnv env;
        signInForTest({}, {}, "Account");
        SettingsScreen screen;
        screen.show();

        syncProvider().set(SyncStatus::syncing);
        QCOMPARE(value(screen, "Status"), "Syncing...");
        QCOMPARE(screen.infoValue("Status")->palette().color(QPalette::WindowText), SyncColors::busy);
        QVERIFY(screen.isSyncSpinnerShown());
        screen.row(SettingsItem::syncManager); // the page is still whole
        screen.findChild<QAbstractButton*>("SyncNowRow")->click();
        QCOMPARE(syncProvider().value(), SyncStatus::syncing); // a tap while syncing does nothing
        syncProvider().set(SyncStatus::idle);
        QVERIFY(!screen.isSyncSpinnerShown());

        // Without a business the run fails and says why.
        screen.findChild<QAbstractButton*>("SyncNowRow")->click();
        QTRY_COMPARE(value(screen, "Status"), "Sync error — see details above");
        QVERIFY(screen.syncErrorBox());
        QCOMPARE(screen.syncErrorBox()->text(), "No business selected");
    }

    // "Status" follows the engine: changes waiting, and a failed run of the
    // sync manager after a good one, are never "Up to date".
    void statusFollowsTheEngine()
    {
        TestEnv env;
        signInForTest("biz-1");
        SettingsScreen screen;
        screen.show();
        SyncService& engine = SyncService::instance();
        waitTask(engine.pushOnly()); // a clean run: nothing queued, no error
        syncProvider().set(SyncStatus::success);
        QCOMPARE(value(screen, "Status"), "Up to date");

        engine.enqueue("customers", "c-1", "INSERT", Row{{"id", "c-1"}, {"business_id", "biz-1"}, {"name", "Ama"}});
        QCOMPARE(value(screen, "Status"), "1 change waiting to send");

        env.connectivity().setOffline();
        waitTask(engine.pushOnly());
        QCOMPARE(value(screen, "Status"), "Sync error — see details above");
        QVERIFY(screen.syncErrorBox());
        QCOMPARE(screen.syncErrorBox()->text(), "No internet connection");
        env.connectivity().setOnline();
    }

    void exportAllData()
    {
        TestEnv env;
        signInForTest({}, {}, "Account");
        QWidget window;
        window.resize(480, 1500);
        auto* screen = new SettingsScreen(&window);
        screen->resize(480, 1500);
        window.show();

        // Without a business the row does nothing.
        screen->row(SettingsItem::exportAllData)->click();
        QTest::qWait(50);
        QCOMPARE(testing::lastSnack(&window), "");

        // A business without records: the service's reason in red.
        signInForTest("biz-1", "Kamara Stores", "Admin");
        screen->row(SettingsItem::exportAllData)->click();
        QCOMPARE(testing::lastSnack(&window), "Generating export…");
        QTRY_COMPARE(testing::lastSnack(&window), "No data to export for this business.");
        QVERIFY(env.opener().requests().isEmpty());

        // With records the workbook is written and opened ...
        CustomerFixture customers("biz-1");
        customers.addCustomer("Ama Owusu");
        screen->row(SettingsItem::exportAllData)->click();
        QTRY_COMPARE(env.opener().requests().size(), 1);
        const QString path = env.opener().requests().first().path;
        QVERIFY(path.endsWith("Kamara Stores_export_2024-03-05.xlsx"));
        // ... and where it went is said, as a success.
        QTRY_COMPARE(testing::lastSnack(&window), "Export saved to " + QDir::toNativeSeparators(path));
    }

    // The system's own words, with the file's name on a second line the
    // user can select and copy.
    void backupNamesItsFile()
    {
        TestEnv env;
        signInForTest("biz-1", "Kamara Stores", "Admin");
        PageWindow page;
        CustomerFixture customers("biz-1");
        customers.addCustomer("Ama Owusu");
        page.screen->row(SettingsItem::backupData)->click();
        QTRY_COMPARE_WITH_TIMEOUT(SnackBar::currentText(&page.window), QString("Backup created successfully"), 8000);
        const QString detail = SnackBar::currentDetail(&page.window);
        QVERIFY2(detail.startsWith("twl_backup_") && detail.endsWith(".db"), qPrintable(detail));
        auto* line = page.window.findChild<QLabel*>("SnackBarDetail");
        QVERIFY(line);
        QVERIFY(line->textInteractionFlags() & Qt::TextSelectableByMouse);
        shoot(page.window, "settings_backup_snack.png");
    }

    // A row holding the keyboard focus looks different from one without.
    void focusedRowShowsARing()
    {
        TestEnv env;
        signInForTest("biz-1", "Kamara Stores", "Admin");
        PageWindow page;
        QAbstractButton* row = page.screen->row(SettingsItem::backupData);
        QVERIFY(row);
        page.screen->setFocus();
        QApplication::processEvents();
        const QImage without = row->grab().toImage();
        row->setFocus(Qt::TabFocusReason);
        QApplication::processEvents();
        QVERIFY(row->hasFocus());
        QVERIFY2(row->grab().toImage() != without, "no focus ring");
    }

    void signOutAsks()
    {
        TestEnv env;
        signInForTest("biz-1", "Kamara Stores", "Admin");
        PageWindow page;
        QWidget& window = page.window;
        SettingsScreen* screen = page.screen;

        screen->row(SettingsItem::signOut)->click();
        auto* dialog = window.findChild<DialogPanel*>();
        QVERIFY(dialog);
        QCOMPARE(dialog->titleLabel()->text(), "Sign Out");
        // Nothing unsent: nothing said of it; the action holds the focus.
        const auto says = [](const DialogPanel* d, const QString& text) {
            for (const QLabel* label : d->findChildren<QLabel*>()) {
                if (label->text().contains(text))
                    return true;
            }
            return false;
        };
        QVERIFY(!says(dialog, "not reached the server"));
        QCOMPARE(dialog->window()->focusWidget(), dialog->button("Sign Out"));
        dialog->button("Cancel")->click();
        QTRY_VERIFY(!window.findChild<DialogPanel*>());
        QVERIFY(sessionProvider().value());

        // Two changes not sent yet: the question says how many.
        for (const char* id : {"c-1", "c-2"})
            SyncService::instance().enqueue("customers", id, "INSERT", Row{{"id", id}, {"name", "Ama"}});
        screen->row(SettingsItem::signOut)->click();
        dialog = window.findChild<DialogPanel*>();
        QVERIFY(says(dialog, shared::unsentAtSignOutText(2)));
        QCOMPARE(shared::unsentAtSignOutText(1),
                 "1 change made on this device has not reached the server yet. It is "
                 "kept here and sent once you sign in again.");
        QTest::keyClick(dialog->button("Sign Out"), Qt::Key_Escape);
        QTRY_VERIFY(!window.findChild<DialogPanel*>());
        QVERIFY(sessionProvider().value());

        screen->row(SettingsItem::signOut)->click();
        window.findChild<DialogPanel*>()->button("Sign Out")->click();
        QTRY_VERIFY(!sessionProvider().value());
        // The page follows: no user now.
        QTRY_COMPARE(value(*screen, "Username"), "—");
    }

    void signOutWithoutKeyring()
    {
        // The keyring refuses to remove the saved sign-in: the user is signed
        // out all the same and told so over the window.
        TestEnv env;
        signInForTest("biz-1", "Kamara Stores", "Admin");
        PageWindow page;
        QWidget& window = page.window;
        SettingsScreen* screen = page.screen;
        env.credentials().setFailing(true);

        screen->row(SettingsItem::signOut)->click();
        window.findChild<DialogPanel*>()->button("Sign Out")->click();
        QTRY_VERIFY(!sessionProvider().value());
        QTRY_COMPARE(testing::lastSnack(&window), shared::signOutKeyringText());
        shoot(window, "settings_sign_out_keyring.png");
    }
};

QTEST_MAIN(TestSettingsScreen)
#include "tst_settings_screen.moc"
