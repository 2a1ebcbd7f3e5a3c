#pragma once

#include "core/result.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace twl {

class SqlDb;

// The rows of one table that belong to a business.
struct TableCount {
    QString table;
    qint64 count = 0;
};

// Table counts in the order of `ResetService::tables()`.
using ResetCounts = QList<TableCount>;

// The count of `table` (0 when it is missing) and the sum of all counts.
qint64 countOf(const ResetCounts& counts, const QString& table);
qint64 totalOf(const ResetCounts& counts);

// Why a reset did not complete. With `localCleared` the business's rows are
// gone from this device all the same: the server's part had issues afterwards.
struct ResetError : Error {
    bool localCleared = false;
};

// The rows a reset removed, or why it did not complete.
using ResetResult = Result<ResetCounts, ResetError>;

// Told on the UI thread while a reset runs: `done` of `steps` (one per table
// deleted on this device, then, for a reset everywhere, one per chunk sent).
using ResetProgress = std::function<void(int done, int steps)>;

// Removes all records of one business outright: on this device only, or on
// this device and on the server. Only the signed-in account holder may, and
// only for a business of their account. A reset is refused while a sync
// runs, and holds every sync run off until it ends, so no pull brings the
// business's rows back half-way.
//
// The business's queued INSERTs and UPDATEs (lines through their sale or
// purchase) leave the queue with the rows; queued DELETEs and staff users
// stay.
class ResetService {
public:
    static ResetService& instance();

    // The eleven tables of a business's records, in counting order.
    static const QStringList& tables();

    // How many rows of each table the business has on this device, deleted
    // ones included; read off the UI thread. A count that cannot be read is
    // 0; a database that cannot be opened throws.
    QCoro::Task<ResetCounts> previewReset(QString businessId);

    // Queued changes for the server that a reset of the business would drop
    // (they were never sent).
    static int unsentChanges(const QString& businessId);

    // Both check the typed name against the business name (each trimmed,
    // letter case kept) first; neither throws. The deletions run off the UI
    // thread (in one transaction), telling `progress` as they go.
    QCoro::Task<ResetResult> resetLocal(QString businessId, QString businessName, QString typedName,
                                        ResetProgress progress = {});
    // Pulls the business from the server first, so that the records other
    // devices sent go too (no connection or a failed pull: nothing is
    // deleted), then deletes locally and sends one deletion per row in chunks
    // of 50, except for the two walk-in parties, which the caller makes
    // again under the same ids. A chunk that fails is queued as ordinary
    // deletions for the next push.
    QCoro::Task<ResetResult> resetEverywhere(QString businessId, QString businessName, QString typedName,
                                             ResetProgress progress = {});

    static constexpr int kChunkSize = 50;

    static QString nameMismatchMessage() { return QStringLiteral("Business name does not match. Reset cancelled."); }
    static QString notOwnerMessage() { return QStringLiteral("Only the account holder can reset business data."); }
    static QString syncRunningMessage() { return QStringLiteral("A sync is running. Try again when it has finished."); }

private:
    ResetService() = default;

    struct Deleted {
        ResetCounts counts;
        QList<QJsonObject> records; // one deletion record per row, when collected
        qint64 auditId = 0;         // the reset's audit entry, written with the deletion
    };
    // Refusals that come before anything is read: none when the reset may go on.
    static std::optional<Error> refusal(const QString& businessId, const QString& businessName,
                                        const QString& typedName);
    // Drops the business's queued changes and deletes its rows in `tx`,
    // calling `tableDone` after each table; runs on the writer thread.
    static Deleted deleteLocal(SqlDb& tx, const QString& businessId, bool collect,
                               const std::function<void()>& tableDone);
    // The number of tables deleteLocal reports.
    static int deleteSteps();
};

} // namespace twl
