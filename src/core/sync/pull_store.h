#pragma once

// How the records of a pull are written into the local tables.

#include <QJsonArray>
#include <QString>

namespace twl {

class SqlDb;

namespace sync_detail {

// What one page of a pull left: the records written, and those that could
// not be with the first one's reason.
struct StoredPage {
    int saved = 0;
    int unstored = 0;
    QString firstReason;
};

// Writes one page of pulled `table` records of the business on `db` (inside
// the caller's transaction), each as an upsert of the known columns it
// carries: local-only columns keep their values, and so do the columns that
// a change still waiting to be sent wrote (all of a new or removed row's,
// and a batch's stock that such a sale line or adjustment moved), while the
// other columns take the server's. Records of another business are skipped; a record
// without an id, with a list or object value, or that the database refuses
// is counted as unstored.
StoredPage storeRecords(SqlDb& db, const QString& table, const QString& businessId, const QJsonArray& records);

} // namespace sync_detail

} // namespace twl
