#pragma once

#include "core/database/local_db.h"
#include "core/database/sql_db.h"

#include <sqlite3.h>

namespace twl::sync_detail {

// A transaction run straight on the database, for the engine's own writes
// (queue rows, deletions after a push, pulled rows): unlike
// LocalDb::transaction it does not raise the change counter. Rolls back
// unless committed. Nothing may wait while it is open.
class DirectTransaction {
public:
    DirectTransaction() : db_(LocalDb::instance().db())
    {
        if (LocalDb::instance().inTransaction())
            throw DbError(SQLITE_MISUSE, QStringLiteral("sync write while a transaction runs"));
        db_.exec(QStringLiteral("BEGIN IMMEDIATE"));
    }
    ~DirectTransaction()
    {
        if (!committed_ && db_.inTransaction()) {
            try {
                db_.exec(QStringLiteral("ROLLBACK"));
            } catch (const DbError&) {
            }
        }
    }
    DirectTransaction(const DirectTransaction&) = delete;
    DirectTransaction& operator=(const DirectTransaction&) = delete;

    SqlDb& db() { return db_; }
    void commit()
    {
        db_.exec(QStringLiteral("COMMIT"));
        committed_ = true;
    }

private:
    SqlDb& db_;
    bool committed_ = false;
};

// "?, ?, ?" for `count` placeholders.
inline QString placeholders(qsizetype count)
{
    QString text;
    for (qsizetype i = 0; i < count; ++i)
        text += i == 0 ? QStringLiteral("?") : QStringLiteral(", ?");
    return text;
}

} // namespace twl::sync_detail
