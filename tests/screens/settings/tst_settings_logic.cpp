// The rows the settings page offers per role and business, and its texts.
#include "providers/sync_provider.h"
#include "screens/settings/settings_logic.h"

#include <QTest>

using namespace twl;
using namespace twl::settings;

namespace {

using Item = SettingsItem;

// Joins the titles in order and marks disabled rows, so one string comparison checks which rows
// appear, their order and which are off.
QString names(const QList<SettingsRow>& rows)
{
    QStringList out;
    for (const SettingsRow& row : rows)
        out << settingsItemText(row.item).title + (row.enabled ? QString() : QStringLiteral(" (disabled)"));
    return out.join(QStringLiteral(", "));
}

} // namespace

class TestSettingsLogic : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The columns are the role, whether a business is selected, whether the notice shows, then the
    // expected navigation and action rows.
    void rows_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("business");
        QTest::addColumn<bool>("notice");
        QTest::addColumn<QString>("navigate");
        QTest::addColumn<QString>("actions");

        // Only the account holder gets My Businesses, and Sales also loses Reports.
        const QString ownerNav = "Dashboard, My Businesses, Sales History, Customers, Reports";
        const QString staffNav = "Dashboard, Sales History, Customers, Reports";
        const QString salesNav = "Dashboard, Sales History, Customers";
        QTest::newRow("Account, business") << "Account" << true << false << ownerNav
                                           << "Sync Manager, Audit Log, Sign Out, Stock Adjustments, Backup Data, "
                                              "Export All Data, Reset Business Data";
        // Without a business the notice shows, and Audit Log and Stock Adjustments stay listed but
        // disabled. Reset Business Data stays enabled.
        QTest::newRow("Account, none")
            << "Account" << false << true << ownerNav
            << "Sync Manager, Audit Log (disabled), Sign Out, Stock Adjustments (disabled), Backup Data, "
               "Export All Data, Reset Business Data";
        // Admin has every action except Reset Business Data.
        QTest::newRow("Admin, business")
            << "Admin" << true << false << staffNav
            << "Sync Manager, Audit Log, Sign Out, Stock Adjustments, Backup Data, Export All Data";
        QTest::newRow("Admin, none") << "Admin" << false << true << staffNav
                                     << "Sync Manager, Audit Log (disabled), Sign Out, Stock Adjustments (disabled), "
                                        "Backup Data, Export All Data";
        // The backup and the export hold costs and suppliers: not for "Sales".
        QTest::newRow("Sales, business") << "Sales" << true << false << salesNav << "Sync Manager, Audit Log, Sign Out";
        // "Sales" without a business keeps the same three actions, with Audit Log disabled.
        QTest::newRow("Sales, none") << "Sales" << false << true << salesNav
                                     << "Sync Manager, Audit Log (disabled), Sign Out";
        // Role texts compare exactly; an unknown role is offered the least.
        QTest::newRow("lower-case admin")
            << "admin" << true << false << salesNav << "Sync Manager, Audit Log, Sign Out";
    }
    // settingsLayout depends only on the role text and the business flag.
    void rows()
    {
        QFETCH(QString, role);
        QFETCH(bool, business);
        const SettingsLayout layout = settingsLayout(role, business);
        QTEST(layout.notice, "notice");
        QTEST(names(layout.navigate), "navigate");
        QTEST(names(layout.actions), "actions");
    }

    // The engine's last result, whichever run it was, and what waits.
    void status_data()
    {
        // Enum values travel as ints through the data columns and are cast back in status().
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("running");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("pending");
        QTest::addColumn<bool>("everSynced");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("tone");
        const int idle = int(SyncStatus::idle);
        const int success = int(SyncStatus::success);
        const int error = int(SyncStatus::error);
        QTest::newRow("no run yet") << idle << false << "" << 0 << false << "Idle" << int(SyncTone::idle);
        QTest::newRow("periodic run under way")
            << int(SyncStatus::syncing) << false << "" << 0 << false << "Syncing..." << int(SyncTone::busy);
        // The running flag wins over a status of success.
        QTest::newRow("sync manager's run under way")
            << success << true << "" << 0 << true << "Syncing..." << int(SyncTone::busy);
        QTest::newRow("periodic run failed")
            << error << false << "No internet connection" << 0 << true << "Sync error — see details above"
            << int(SyncTone::error);
        // An error text wins over a status of success, so the failure shown is the latest run's,
        // whichever run it was.
        QTest::newRow("sync manager's run failed after a good periodic one")
            << success << false << "Server error" << 0 << true << "Sync error — see details above"
            << int(SyncTone::error);
        // Waiting changes keep a good run from reading "Up to date": the count goes into the text
        // and the tone is busy.
        QTest::newRow("changes waiting after a good run")
            << success << false << "" << 3 << true << "3 changes waiting to send" << int(SyncTone::busy);
        // A count of 1 takes the singular, and waiting changes show even before any run.
        QTest::newRow("one change waiting, no run yet")
            << idle << false << "" << 1 << false << "1 change waiting to send" << int(SyncTone::busy);
        QTest::newRow("good run, nothing waiting") << success << false << "" << 0 << true << "Up to date"
                                                   << int(SyncTone::done);
        // A status of error with no error text, after a good run, reads "Up to date".
        QTest::newRow("sync manager's good run after a failed periodic one")
            << error << false << "" << 0 << true << "Up to date" << int(SyncTone::done);
    }
    void status()
    {
        QFETCH(int, status);
        QFETCH(bool, running);
        QFETCH(QString, error);
        QFETCH(int, pending);
        QFETCH(bool, everSynced);
        // An empty error column becomes nullopt, so these rows never pass an empty message.
        const SyncStatusText shown = syncStatusText(
            {SyncStatus(status), running, error.isEmpty() ? std::nullopt : std::optional<QString>(error), pending,
             everSynced});
        QTEST(shown.text, "text");
        QTEST(int(shown.tone), "tone");
    }

    void values()
    {
        // No business at all reads "None selected".
        QCOMPARE(businessValue(std::nullopt), "None selected");
        QCOMPARE(businessValue(QString()), ""); // left through the way back: empty, not "None selected"
        QCOMPARE(businessValue(QStringLiteral("Kamara Stores")), "Kamara Stores");
        QCOMPARE(accountValue(std::nullopt), "—");
        QCOMPARE(lastSyncText(std::nullopt), "Never");
        // 5 March 2024 at 14:07 comes out as day, short month and year, then 24-hour time.
        QCOMPARE(lastSyncText(QDateTime(QDate(2024, 3, 5), QTime(14, 7))), "05 Mar 2024, 14:07");
        // Without a business name, the export is named "Business".
        QCOMPARE(exportName(std::nullopt), "Business");
        QCOMPARE(exportName(QStringLiteral("Kamara Stores")), "Kamara Stores");
    }
};

// Only logic is tested and no widget is built, so the GUI-less main is enough.
QTEST_GUILESS_MAIN(TestSettingsLogic)
#include "tst_settings_logic.moc"
