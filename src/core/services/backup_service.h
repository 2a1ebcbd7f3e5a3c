#pragma once

#include <QDateTime>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

namespace twl {

// The outcome of one backup: the file written, or the message to show.
struct BackupResult {
    bool success = false;
    std::optional<QString> path;  // the backup file when `success`
    std::optional<QString> error; // the message when not
};

// Dated copies of the open database, written beside it in the documents
// folder as "twl_backup_<stamp>.db", and offered on the share sheet.
//
// The copy is made off the UI thread through SQLite's online backup from a
// reader connection's snapshot, so it is a consistent database even while
// another connection is in the middle of a write; it is written to
// "<name>.part" and renamed only when complete, so a failure leaves no
// partial file and keeps any earlier file of that name.
class BackupService {
public:
    static BackupService& instance();

    QCoro::Task<BackupResult> createBackup();
    // createBackup, then the file offered on the share sheet. A share that
    // fails gives a failed result that names the kept backup file.
    QCoro::Task<BackupResult> backupAndShare();

    // The local time as "yyyy-MM-ddTHH-mm-ss" (19 characters, no ":").
    static QString timeStamp(const QDateTime& moment);
    static QString backupFileName(const QDateTime& moment);

private:
    BackupService() = default;
};

} // namespace twl
