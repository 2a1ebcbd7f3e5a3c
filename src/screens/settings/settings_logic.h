#pragma once

// Which rows the settings page offers, what they say and where they lead.

#include "core/sync/sync_tone.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace twl {
enum class SyncStatus;
} // namespace twl

namespace twl::settings {

enum class SettingsItem {
    // "NAVIGATE"
    dashboard,
    myBusinesses,
    salesHistory,
    customers,
    reports,
    // "ACCOUNT ACTIONS"
    syncManager,
    auditLog,
    signOut,
    stockAdjustments,
    backupData,
    exportAllData,
    resetBusinessData,
};

// One offered row; a disabled row is drawn but does nothing.
struct SettingsRow {
    SettingsItem item;
    bool enabled = true;
    bool operator==(const SettingsRow&) const = default;
};

struct SettingsLayout {
    bool notice = false; // "Select a business from the dashboard …"
    QList<SettingsRow> navigate;
    QList<SettingsRow> actions;
    bool operator==(const SettingsLayout&) const = default;
};

// The rows for a role, with or without a chosen business. "My Businesses"
// and "Reset Business Data" are the account holder's; "Reports" is every
// role's but "Sales"; "Stock Adjustments", "Backup Data" and "Export All
// Data" are for "Account" and "Admin" only (the backup and the export hand
// over costs, purchases and suppliers that "Sales" never sees). "Audit Log"
// and "Stock Adjustments" are disabled without a business.
SettingsLayout settingsLayout(const QString& role, bool businessChosen);

struct SettingsItemText {
    QString title;
    QString subtitle; // empty for the navigation rows
    QString path;     // where the row leads; empty for the actions that are not pages
};
SettingsItemText settingsItemText(SettingsItem item);

// The "Business" value: the name, "None selected" without one (an empty
// name stays empty).
QString businessValue(const std::optional<QString>& businessName);
// "Username" and "Role": the text, or "—" without a user.
QString accountValue(const std::optional<QString>& text);

struct SyncStatusText {
    QString text;
    SyncTone tone;
};
// What "Status" says of the sync engine's last result, whichever run it was
// (the periodic sync, a sync action, the sync manager's):
struct SyncFacts {
    SyncStatus status{};                  // of the runs the periodic holder started (idle)
    bool running = false;                 // any full, pull or push run under way
    std::optional<QString> lastError;     // of the engine's last run
    int pending = 0;                      // changes waiting to be sent
    bool everSynced = false;              // a run has completed
};
// "Syncing...", "Sync error — see details above", "N changes waiting to
// send", "Up to date" once a run has ended well with nothing waiting, and
// "Idle" before any run.
SyncStatusText syncStatusText(const SyncFacts& facts);

// "Last Sync": the formatted time, or "Never".
QString lastSyncText(const std::optional<QDateTime>& time);

// The name the whole-business export uses ("Business" without one).
QString exportName(const std::optional<QString>& businessName);

inline constexpr auto kNoBusinessNotice = "Select a business from the dashboard to access business-specific features.";
inline constexpr auto kVersionLine = "Tarnwell  v1.0.0";

} // namespace twl::settings
