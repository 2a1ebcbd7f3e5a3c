#pragma once

#include "core/database/db_notifier.h"
#include "core/database/row.h"
#include "core/database/sql_db.h"

#include <QString>
#include <QVariantList>

#include <memory>
#include <type_traits>
#include <utility>

namespace twl {

// The one open local database. It opens "twl_local.db" in the documents
// folder on first use and keeps the connection for the life of the process.
// The write operations raise the change counter once when they complete;
// SQL run directly on `db()` does not.
//
// Calls are synchronous on the UI thread. An action given to `transaction`
// runs every statement through the handle it receives; a write through
// LocalDb while a transaction runs is refused.
class LocalDb {
public:
    static LocalDb& instance();

    static QString fileName() { return QStringLiteral("twl_local.db"); }
    // Where the database file lives (documents folder + file name).
    static QString databasePath();

    // The open database; opened on first call. Throws DbError when the open
    // fails; nothing is remembered, so the next call tries again.
    SqlDb& db();

    qint64 insert(const QString& table, const Row& row);
    int update(const QString& table, const Row& values, const QString& where,
               const QVariantList& whereArgs = {});
    int rawUpdate(const QString& sql, const QVariantList& args = {});
    Rows query(const QString& table, const QString& where = {}, const QVariantList& whereArgs = {},
               const QString& orderBy = {});

    // Runs `action(SqlDb&)` between BEGIN and COMMIT; rolls back and rethrows
    // when it throws. Returns the action's value.
    template <typename Action>
    auto transaction(Action&& action) -> std::invoke_result_t<Action, SqlDb&>
    {
        using Result = std::invoke_result_t<Action, SqlDb&>;
        SqlDb& handle = beginTransaction();
        try {
            if constexpr (std::is_void_v<Result>) {
                std::forward<Action>(action)(handle);
                commitTransaction();
            } else {
                Result result = std::forward<Action>(action)(handle);
                commitTransaction();
                return result;
            }
        } catch (...) {
            rollbackTransaction();
            throw;
        }
    }

    bool inTransaction() const { return inTransaction_; }

    // Closes the connection; the next use opens the file again (tests).
    void close();

private:
    LocalDb() = default;
    void requireNoTransaction() const;
    SqlDb& beginTransaction();
    void commitTransaction();
    void rollbackTransaction();

    std::unique_ptr<SqlDb> db_;
    bool inTransaction_ = false;
};

} // namespace twl
