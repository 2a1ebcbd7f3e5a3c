/*
 * Reads an account's users and businesses from the local database and checks the user form before
 * a save. `usersFamily` keeps one async provider per account id. Each provider runs the same query
 * as `loadUsers` on a background reader and watches the database change notifier, so it reads
 * again after any write. `invalidateUsersLists` marks every provider created so far as stale.
 * `checkSave` returns the refusal text, and `canSave` reduces it to a bool.
 */
#include "screens/users/users_logic.h"

#include "core/database/db_notifier.h"
#include "core/database/local_db.h"
#include "core/services/user_admin_service.h"

#include <memory>

namespace twl::users {

namespace {

Family<QString, AsyncProvider<Rows>>& usersFamily()
{
    // A function-local static built on first use, so every caller shares one family; the factory
    // runs once for each account id not seen before.
    static Family<QString, AsyncProvider<Rows>> family([](const QString& accountId) {
        auto provider = std::make_unique<AsyncProvider<Rows>>([accountId]() -> QCoro::Task<Rows> {
            // The read runs on a reader's connection, which is why it calls the `SqlDb&` overload
            // instead of the one bound to the main connection.
            auto read =
                LocalDb::instance().readInBackground([accountId](SqlDb& db) { return loadUsers(db, accountId); });
            co_return co_await std::move(read);
        });
        provider->watch(&dbChangeProvider());
        return provider;
    });
    return family;
}

} // namespace

Rows loadUsers(const QString& accountId)
{
    return loadUsers(LocalDb::instance().db(), accountId);
}

Rows loadUsers(SqlDb& db, const QString& accountId)
{
    // The `NOT IN` drops a server row whose id also has a local row, so a user changed locally is
    // listed once, as the local copy.
    return db.query(
        QStringLiteral("SELECT id, username, role, business_id FROM ("
                       " SELECT id, username, role, business_id, 0 AS source, rowid AS seq FROM offline_users"
                       "  WHERE account_id=? AND is_deleted=0"
                       " UNION ALL"
                       " SELECT id, username, role, business_id, 1 AS source, rowid AS seq FROM users"
                       "  WHERE account_id=? AND is_deleted=0 AND id NOT IN (SELECT id FROM offline_users)"
                       ") ORDER BY role ASC, source ASC, seq ASC"),
        {accountId, accountId});
}

AsyncProvider<Rows>& usersListProvider(const QString& accountId)
{
    return usersFamily()(accountId);
}

void invalidateUsersLists()
{
    usersFamily().forEach([](const QString&, AsyncProvider<Rows>& provider) { provider.invalidate(); });
}

Rows loadAccountBusinesses(const QString& accountId)
{
    return LocalDb::instance().db().query(
        QStringLiteral("SELECT id, name FROM offline_businesses WHERE account_id=? AND is_deleted=0"), {accountId});
}

Result<void> checkSave(const QString& username, const QString& password, bool isNew)
{
    // Only the username is trimmed: a username of spaces is refused, but a password of six spaces
    // passes the length check.
    if (username.trimmed().isEmpty())
        return Error::invalid(QString::fromLatin1(UserAdminService::kUsernameRequired));
    // Edits skip the length check, so an empty password passes when the user is not new.
    if (isNew && password.size() < UserAdminService::kMinPasswordLength)
        return Error::invalid(QString::fromLatin1(UserAdminService::kPasswordTooShort));
    return {};
}

bool canSave(const QString& username, const QString& password, bool isNew)
{
    return bool(checkSave(username, password, isNew));
}

} // namespace twl::users
