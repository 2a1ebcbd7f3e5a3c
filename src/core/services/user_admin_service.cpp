/*
 * Manages staff users on behalf of the signed-in account holder: it adds them and changes their
 * role, business or password. Each request first checks the session, the input and the target
 * business or user against the local database. Next it derives any password record on a worker
 * thread and checks the session again. Last, it writes the `offline_users` row and its sync queue
 * entry in one transaction, and only then tells the sync service that work is queued. Every
 * outcome, including a thrown storage error, comes back as a `Result` holding the user id or an
 * `Error`.
 */
#include "core/services/user_admin_service.h"

#include "core/database/local_db.h"
#include "core/security/offline_auth.h"
#include "core/services/role_rules.h"
#include "core/session/user_session.h"
#include "core/sync/sync_service.h"
#include "core/utils/background_task.h"
#include "core/utils/formatters.h"

#include <memory>
#include <stdexcept>

namespace twl {

namespace {

// Serves both as the table name checked by the role rules and as the table name the queue entries
// are filed under.
const QString kUsersTable = QStringLiteral("users");

// The `k...` messages are plain C strings, so each one is converted from UTF-8 here.
Error refused(ErrorKind kind, const char* message)
{
    return {kind, QString::fromUtf8(message)};
}

// The signed-in account holder's account id, or none.
std::optional<QString> ownerAccount()
{
    const std::optional<UserSession>& session = sessionProvider().value();
    // Only a role that may create rows in `users` passes, and that session must also carry a
    // non-empty account id; any other session counts as no owner.
    if (!session || !role_rules::mayWrite(session->role, kUsersTable, role_rules::Write::create)
        || session->accountId.isEmpty())
        return std::nullopt;
    return session->accountId;
}

bool isStaffRole(const QString& role)
{
    // The "Account" role is not accepted, so neither method can give a user the account holder's
    // role.
    return role == role_rules::kAdmin || role == role_rules::kSales;
}

QVariant businessValue(const std::optional<QString>& businessId)
{
    // An absent or empty id both become a null QVariant, so the column is written as SQL NULL
    // rather than as an empty string.
    return businessId && !businessId->isEmpty() ? QVariant(*businessId) : QVariant();
}

// No business, or a live business of the account.
bool isAccountBusiness(const QString& accountId, const std::optional<QString>& businessId)
{
    if (!businessId || businessId->isEmpty())
        return true;
    // The UNION checks local and synced businesses alike. Any returned row means the business
    // exists, is not deleted and belongs to `accountId`; a deleted or foreign business yields no
    // row.
    return !LocalDb::instance()
                .db()
                .queryOne(
                    QStringLiteral("SELECT id FROM offline_businesses WHERE id=? AND account_id=? AND is_deleted=0 "
                                   "UNION ALL SELECT id FROM businesses WHERE id=? AND account_id=? AND is_deleted=0 "
                                   "LIMIT 1"),
                    {*businessId, accountId, *businessId, accountId})
                .isEmpty();
}

bool usernameTakenOn(SqlDb& db, const QString& username)
{
    // For example, " Anna " and "ANNA" both become "anna" and so collide.
    const QString wanted = username.trimmed().toCaseFolded();
    // Usernames compare regardless of case in every script, so the
    // comparison is made here rather than by SQLite's ASCII-only NOCASE.
    const Rows rows = db.query(QStringLiteral("SELECT username FROM offline_users WHERE is_deleted=0 "
                                              "UNION ALL SELECT username FROM users WHERE is_deleted=0"));
    // Every live username in both tables is read and compared, so the cost grows with the number
    // of users.
    for (const Row& row : rows) {
        if (row.text(QStringLiteral("username")).trimmed().toCaseFolded() == wanted)
            return true;
    }
    return false;
}

// The password record, derived on a worker thread: 100,000 rounds would
// otherwise hold the window still.
QCoro::Task<QString> deriveRecord(QString password)
{
    // The password is captured by value, so the worker has its own copy after the coroutine
    // suspends.
    auto derive = runInBackground([password] { return OfflineAuth::instance().deriveOfflineHash(password); });
    co_return co_await std::move(derive);
}

void queueOrFail(SqlDb& tx, const QString& id, const QString& operation, const Row& payload)
{
    // The queue entry is written on `tx`, so it commits or rolls back together with the row
    // written in the same transaction.
    SyncService::instance().enqueueInTransaction(tx, kUsersTable, id, operation, payload);
}

} // namespace

UserAdminService& UserAdminService::instance()
{
    // Created on the first call and shared by every caller afterwards.
    static UserAdminService service;
    return service;
}

bool UserAdminService::isUsernameTaken(const QString& username) const
{
    // Reads on the main connection outside any transaction; `addUser` repeats the check inside its
    // write transaction.
    return usernameTakenOn(LocalDb::instance().db(), username);
}

QCoro::Task<Result<QString>> UserAdminService::addUser(NewUser user)
{
    // Any std::exception from the checks, the derivation or the write becomes a storage error, so
    // the task completes with a value.
    try {
        // The checks run in order and the first failure is returned: an empty username with a
        // short password reports only `kUsernameRequired`.
        const std::optional<QString> account = ownerAccount();
        if (!account)
            co_return refused(ErrorKind::Forbidden, kNotOwner);
        const QString username = user.username.trimmed();
        if (username.isEmpty())
            co_return refused(ErrorKind::Invalid, kUsernameRequired);
        // `size()` counts UTF-16 code units, and no trimming is applied.
        if (user.password.size() < kMinPasswordLength)
            co_return refused(ErrorKind::Invalid, kPasswordTooShort);
        if (!isStaffRole(user.role))
            co_return refused(ErrorKind::Invalid, kBadRole);
        // This must come before `isAccountBusiness`, which accepts a missing business.
        if (!user.businessId || user.businessId->isEmpty())
            co_return refused(ErrorKind::Invalid, kBusinessRequired);
        if (!isAccountBusiness(*account, user.businessId))
            co_return refused(ErrorKind::Invalid, kForeignBusiness);
        // Checked before the costly derivation so that an obvious clash fails fast.
        if (isUsernameTaken(username))
            co_return refused(ErrorKind::Conflict, kUsernameTaken);

        const QString record = co_await deriveRecord(user.password);
        // The session may have changed while the record was derived.
        if (ownerAccount() != account)
            co_return refused(ErrorKind::Forbidden, kNotOwner);

        // The id is made once so that the row and its queue payload carry the same value.
        const QString id = generateUuid();
        const bool written = LocalDb::instance().transaction([&](SqlDb& tx) {
            // Another add may have taken the name while the record was derived. Returning false
            // before any write leaves neither a row nor a queue entry.
            if (usernameTakenOn(tx, username))
                return false;
            tx.insertNew(QStringLiteral("offline_users"),
                         Row{{QStringLiteral("id"), id},
                             {QStringLiteral("account_id"), *account},
                             {QStringLiteral("business_id"), businessValue(user.businessId)},
                             {QStringLiteral("username"), username},
                             {QStringLiteral("password_hash"), record},
                             {QStringLiteral("role"), user.role},
                             {QStringLiteral("is_deleted"), 0}});
            // The payload carries the derived record and never the password, and it has no
            // `is_deleted` field.
            queueOrFail(tx, id, QStringLiteral("INSERT"),
                        Row{{QStringLiteral("id"), id},
                            {QStringLiteral("account_id"), *account},
                            {QStringLiteral("business_id"), businessValue(user.businessId)},
                            {QStringLiteral("username"), username},
                            {QStringLiteral("role"), user.role},
                            {QStringLiteral("password_hash"), record}});
            return true;
        });
        if (!written)
            co_return refused(ErrorKind::Conflict, kUsernameTaken);
        // Reached only after the transaction returned, so the sync service is told only about
        // committed entries.
        SyncService::instance().noteEnqueued(kUsersTable);
        co_return id;
    } catch (const std::exception& error) {
        co_return Error::storage(QStringLiteral("Failed to save user: ") + QString::fromUtf8(error.what()));
    }
}

QCoro::Task<Result<QString>> UserAdminService::updateUser(UserChange change)
{
    try {
        const std::optional<QString> account = ownerAccount();
        if (!account)
            co_return refused(ErrorKind::Forbidden, kNotOwner);
        // The same checks as `addUser`, except that no username is involved and a missing business
        // is refused only after the target lookup.
        if (!isStaffRole(change.role))
            co_return refused(ErrorKind::Invalid, kBadRole);
        if (!isAccountBusiness(*account, change.businessId))
            co_return refused(ErrorKind::Invalid, kForeignBusiness);

        SqlDb& db = LocalDb::instance().db();
        // Local rows are searched first. The server-synced `users` table is the fallback, so a
        // user of either origin can be found.
        Row target = db.queryOne(
            QStringLiteral("SELECT account_id, role FROM offline_users WHERE id=? AND is_deleted=0"), {change.id});
        if (target.isEmpty())
            target = db.queryOne(QStringLiteral("SELECT account_id, role FROM users WHERE id=? AND is_deleted=0"),
                                 {change.id});
        // A user of another account gets the same NotFound as a missing id.
        if (target.isEmpty() || target.text(QStringLiteral("account_id")) != *account)
            co_return refused(ErrorKind::NotFound, kUserNotFound);
        // The target's stored role is checked, so the account holder's own row cannot be changed
        // through this path.
        if (target.text(QStringLiteral("role")) == role_rules::kAccount)
            co_return refused(ErrorKind::Forbidden, kOwnerNotEditable);
        if (!change.businessId || change.businessId->isEmpty())
            co_return refused(ErrorKind::Invalid, kBusinessRequired);

        std::optional<QString> record;
        // With an empty new password no record is derived and no session recheck is needed.
        if (!change.newPassword.isEmpty()) {
            record = co_await deriveRecord(change.newPassword);
            if (ownerAccount() != account)
                co_return refused(ErrorKind::Forbidden, kNotOwner);
        }

        // Whatever the transaction returns is not used; its failures surface only as exceptions,
        // caught below.
        LocalDb::instance().transaction([&](SqlDb& tx) {
            // The queued payload always carries the id, role and business; `password_hash` is
            // added only when a new record was derived.
            Row payload{{QStringLiteral("id"), change.id},
                        {QStringLiteral("role"), change.role},
                        {QStringLiteral("business_id"), businessValue(change.businessId)}};
            if (record) {
                tx.execute(QStringLiteral("UPDATE offline_users SET role=?, business_id=?, password_hash=? "
                                          "WHERE id=? AND account_id=?"),
                           {change.role, businessValue(change.businessId), *record, change.id, *account});
                payload.set(QStringLiteral("password_hash"), *record);
            } else {
                tx.execute(QStringLiteral("UPDATE offline_users SET role=?, business_id=? WHERE id=? AND account_id=?"),
                           {change.role, businessValue(change.businessId), change.id, *account});
            }
            queueOrFail(tx, change.id, QStringLiteral("UPDATE"), payload);
        });
        SyncService::instance().noteEnqueued(kUsersTable);
        co_return change.id;
    } catch (const std::exception& error) {
        co_return Error::storage(QStringLiteral("Failed to save user: ") + QString::fromUtf8(error.what()));
    }
}

} // namespace twl
