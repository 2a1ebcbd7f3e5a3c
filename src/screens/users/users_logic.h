#pragma once

// What the users screen reads: the account's users and its businesses.

#include "core/database/row.h"
#include "core/database/sql_db.h"
#include "core/result.h"
#include "core/state/state.h"

#include <QString>

#include <optional>

namespace twl::users {

// The account's live users: every live `offline_users` row, then the live
// `users` rows whose ids no `offline_users` row holds, ordered by role text
// ("Account", "Admin", "Sales"), local rows before the server's, each table
// in its own order. Only `id`, `username`, `role` and `business_id` are read:
// no password record reaches the screen.
Rows loadUsers(const QString& accountId);
// The same on `db` (a reader's connection).
Rows loadUsers(SqlDb& db, const QString& accountId);

// One entry per account id for the life of the process; reads again on every
// database change and when invalidated.
AsyncProvider<Rows>& usersListProvider(const QString& accountId);
// Invalidates every entry.
void invalidateUsersLists();

// The account's live businesses offered in the form (`id`, `name`), in table
// order.
Rows loadAccountBusinesses(const QString& accountId);

// Whether the form's check passes before a save starts: a username that is
// not blank and, for a new user, a password of 6 characters or more as typed.
bool canSave(const QString& username, const QString& password, bool isNew);
// The same check, refused in the words the form shows.
Result<void> checkSave(const QString& username, const QString& password, bool isNew);

} // namespace twl::users
