/*
 * Builds the settings page's row lists from a role and whether a business is chosen, maps each row
 * to its title, subtitle and route, and turns session and sync-engine facts into the texts the
 * page shows. These are free functions with no shared state. The screen calls settingsLayout to
 * pick rows, settingsItemText to label them, and the value helpers on every re-render.
 */
#include "screens/settings/settings_logic.h"

#include "core/services/role_rules.h"
#include "core/utils/formatters.h"
#include "providers/sync_provider.h"

#include <QDateTime>

namespace twl::settings {

SettingsLayout settingsLayout(const QString& role, bool businessChosen)
{
    using role_rules::Write;
    const bool acrossBusinesses = role_rules::worksAcrossBusinesses(role);
    // The backup and the whole-business export hold costs and suppliers.
    const bool holdsBooks = role_rules::seesCosts(role);
    // Stock Adjustments is offered only to roles allowed to change batches.
    const bool adjustsStock = role_rules::mayWrite(role, QStringLiteral("batches"), Write::change);

    SettingsLayout layout;
    // The notice shows exactly when no business is chosen.
    layout.notice = !businessChosen;

    // Row order within each list is the order drawn. Dashboard, Sales History, Customers, Sync
    // Manager, Audit Log and Sign Out are added for every role.
    layout.navigate.append({SettingsItem::dashboard});
    if (acrossBusinesses)
        layout.navigate.append({SettingsItem::myBusinesses});
    layout.navigate.append({SettingsItem::salesHistory});
    layout.navigate.append({SettingsItem::customers});
    if (holdsBooks)
        layout.navigate.append({SettingsItem::reports});

    layout.actions.append({SettingsItem::syncManager});
    // Audit Log and Stock Adjustments stay listed without a business but disabled, since both work
    // on one business.
    layout.actions.append({SettingsItem::auditLog, businessChosen});
    layout.actions.append({SettingsItem::signOut});
    if (adjustsStock)
        layout.actions.append({SettingsItem::stockAdjustments, businessChosen});
    if (holdsBooks) {
        layout.actions.append({SettingsItem::backupData});
        layout.actions.append({SettingsItem::exportAllData});
    }
    // Reset is the only row gated by mayReset rather than by the cost or write rules above.
    if (role_rules::mayReset(role))
        layout.actions.append({SettingsItem::resetBusinessData});
    return layout;
}

SettingsItemText settingsItemText(SettingsItem item)
{
    // Every enumerator has a case, so the empty fallback below is reached only for a value outside
    // the enum.
    switch (item) {
    case SettingsItem::dashboard: return {QStringLiteral("Dashboard"), {}, QStringLiteral("/business-home")};
    case SettingsItem::myBusinesses: return {QStringLiteral("My Businesses"), {}, QStringLiteral("/account-dashboard")};
    case SettingsItem::salesHistory: return {QStringLiteral("Sales History"), {}, QStringLiteral("/sales")};
    case SettingsItem::customers: return {QStringLiteral("Customers"), {}, QStringLiteral("/customers")};
    case SettingsItem::reports: return {QStringLiteral("Reports"), {}, QStringLiteral("/reports")};
    case SettingsItem::syncManager:
        return {QStringLiteral("Sync Manager"), QStringLiteral("Upload & download data per module"),
                QStringLiteral("/sync")};
    case SettingsItem::auditLog:
        return {QStringLiteral("Audit Log"), QStringLiteral("View all recorded activity"),
                QStringLiteral("/settings/audit-log")};
    case SettingsItem::signOut:
        // Sign Out, Backup Data and Export All Data have no path; the screen carries them out in
        // place instead of routing.
        return {QStringLiteral("Sign Out"), QStringLiteral("Sign out of your account; this device stays set up"), {}};
    case SettingsItem::stockAdjustments:
        return {QStringLiteral("Stock Adjustments"), QStringLiteral("Write off damaged, lost or expired stock"),
                QStringLiteral("/stock/adjust")};
    case SettingsItem::backupData:
        return {QStringLiteral("Backup Data"), QStringLiteral("Save a local copy of all data"), {}};
    case SettingsItem::exportAllData:
        return {QStringLiteral("Export All Data"), QStringLiteral("Download all data as Excel spreadsheet"), {}};
    case SettingsItem::resetBusinessData:
        return {QStringLiteral("Reset Business Data"),
                QStringLiteral("Delete all transactions of one business; the device stays set up and the business "
                               "record remains"),
                QStringLiteral("/settings/reset")};
    }
    return {};
}

QString businessValue(const std::optional<QString>& businessName)
{
    // Only an absent name gives "None selected"; a present empty string is returned as is.
    return businessName ? *businessName : QStringLiteral("None selected");
}

QString accountValue(const std::optional<QString>& text)
{
    return text ? *text : QStringLiteral("—");
}

SyncStatusText syncStatusText(const SyncFacts& facts)
{
    // Checks run in priority order: a run under way beats a recorded error, which beats queued
    // changes. For example, pending 3 with no error and nothing running gives "3 changes waiting
    // to send"; pending 1 gives "1 change waiting to send".
    if (facts.status == SyncStatus::syncing || facts.running)
        return {QStringLiteral("Syncing..."), SyncTone::busy};
    if (facts.lastError)
        return {QStringLiteral("Sync error — see details above"), SyncTone::error};
    if (facts.pending > 0) {
        return {QStringLiteral("%1 change%2 waiting to send").arg(facts.pending).arg(facts.pending == 1 ? "" : "s"),
                SyncTone::busy};
    }
    // A status other than idle, or a completed run, reads as up to date. Only an idle engine that
    // has never synced reads "Idle".
    if (facts.status != SyncStatus::idle || facts.everSynced)
        return {QStringLiteral("Up to date"), SyncTone::done};
    return {QStringLiteral("Idle"), SyncTone::idle};
}

QString lastSyncText(const std::optional<QDateTime>& time)
{
    return time ? formatDateTime(*time) : QStringLiteral("Never");
}

QString exportName(const std::optional<QString>& businessName)
{
    // Absent name falls back to "Business"; a present empty name stays empty.
    return businessName ? *businessName : QStringLiteral("Business");
}

} // namespace twl::settings
