#pragma once

#include "core/result.h"

#include <QDateTime>
#include <QString>

#include <QCoro/QCoroTask>

namespace twl {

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

    // The backup file's full path, or the message to show.
    QCoro::Task<Result<QString>> createBackup();
    // createBackup, then the file offered on the share sheet. A share that
    // fails gives a failure whose text names the kept backup file.
    QCoro::Task<Result<QString>> backupAndShare();

    // The local time as "yyyy-MM-ddTHH-mm-ss" (19 characters, no ":").
    static QString timeStamp(const QDateTime& moment);
    static QString backupFileName(const QDateTime& moment);

private:
    BackupService() = default;
};

} // namespace twl
