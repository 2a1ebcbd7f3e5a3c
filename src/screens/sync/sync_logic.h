#pragma once

#include "core/database/row.h"
#include "core/sync/sync_module.h"
#include "core/sync/sync_tone.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace twl {
class SyncService;
} // namespace twl

namespace twl::sync {

// The texts and marks of the sync screen, computed from the engine's state
// (no widgets here).

// The mark beside a status text.
enum class SyncMark { spinner, problem, check, idle, upload, sync };

struct SyncStatusLine {
    QString text;
    SyncMark mark;
    SyncTone tone;
};

// "just now" under a minute, then "<n>m ago", "<n>h ago", "<n>d ago" (whole
// units, truncated); a time in the future reads "just now".
QString syncAgo(const QDateTime& then, const QDateTime& now);

// One module's status line: "Uploading…", "Downloading…", its error (or
// "Error"), "Synced <ago>" (or "Up to date"), "Idle", or
// "<n> change(s) to upload".
SyncStatusLine moduleStatusLine(const ModuleStatus& status, const QDateTime& now);

// The master card's status line: "Syncing…" (with "<sent> of <total>
// changes sent" while the queue is pushed), the last error in red, "All
// data is in sync", or "<n> local change(s) waiting to send".
SyncStatusLine masterStatusLine(const SyncService& engine);

// The master card's header mark: a spinner while syncing, a red problem
// mark after an error, else the gold sync mark.
SyncStatusLine masterHeaderMark(const SyncService& engine);

// "<n> unsent" for the master card's chip.
QString unsentChipText(int count);

// How many refused changes the sync screen lists; the rest are counted.
constexpr int kRefusedShown = 100;

// The caption over the refused changes: "REFUSED BY THE SERVER (<total>)",
// with "showing <shown>" when not all are listed.
QString refusedCaption(int shown, int total);

// What a refused queue row (`table_name`, `record_id`, `operation`) is, as
// its record reads on this device: "Supplier Kola Traders", "Payment of
// Le 10.00 to Kola Traders", "Sale of Le 30.00 to Ama", "(deleted)" after a
// deletion; the table and the start of the id for other tables or a record
// no longer here.
QString refusedRecordText(const Row& refused);

// The changes queued by other users, one line each: "<n> change(s) waiting
// for <username> (<role>) to sign in", from `SyncService::waitingForOthers`
// rows; empty when there are none.
QString waitingForOthersText(const Rows& authors);

} // namespace twl::sync
