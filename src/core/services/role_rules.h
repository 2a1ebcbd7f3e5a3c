#pragma once

#include <QLatin1String>
#include <QString>
#include <QStringList>

namespace twl::role_rules {

// The one table of what each role may do with the synchronised records: the
// application's gates read it, and so does the local account server's check
// of every pushed change and pull. Plain data and QtCore only.
//
// - "Account" (the owner) reads and writes everything of the account, staff
//   users included, and may remove every record of a business (a reset).
// - "Admin" reads and writes every record of its business and deletes what
//   the application deletes (a record kept and marked deleted: a void, a
//   deleted product, supplier or payment, the lines an edit takes out); of
//   removals only a sale's or a purchase's void and a unit's deletion.
// - "Sales" records sales (with their lines and payments), customers and
//   customer payments, edits customers, and reads products, units, batches,
//   customers, customer payments, sales and their lines. It never edits or
//   voids a sale nor changes a payment, deletes nothing, and never sees
//   costs.
// - "Account" and "Admin" may send, under their own sign-in, or discard the
//   changes that other users left queued on a machine.
//
// Roles are compared exactly; an unknown or empty role may nothing.

// The roles as stored (a user's `role`, a session's and a token's): compare
// and offer roles through these, never through spelled-out texts.
inline constexpr QLatin1String kAccount("Account");
inline constexpr QLatin1String kAdmin("Admin");
inline constexpr QLatin1String kSales("Sales");

// What a change does to a record: a new record, an edit, a deletion as the
// application makes it (an edit that marks the record deleted: `retire`),
// and a removal (a "DELETE", as a reset sends).
enum class Write { create, change, retire, remove };

// "Account", "Admin" and "Sales", in that order.
const QStringList& roles();

// Whether `role` may make `write` to a record of `table` ("users" are the
// staff users).
bool mayWrite(const QString& role, const QString& table, Write write);
// Whether `role` reads the records of `table`.
bool mayRead(const QString& role, const QString& table);
// Whether `role` sees costs, profits and margins.
bool seesCosts(const QString& role);
// Whether `role` may send under its own sign-in, or discard, the changes
// other users left queued on this machine.
bool handlesOthersChanges(const QString& role);
// The columns of `table` that hold costs (empty for a table without).
const QStringList& costColumns(const QString& table);
// Whether `role` may remove every record of a business (a reset).
bool mayReset(const QString& role);
// Whether `role` works across the account's businesses (the owner), rather
// than inside the one business its user belongs to.
bool worksAcrossBusinesses(const QString& role);

// The roles that may make `write` to `table`, in role order (for the gates
// of pages).
QStringList rolesThatMay(const QString& table, Write write);
// The roles that see costs, in role order.
QStringList rolesThatSeeCosts();

} // namespace twl::role_rules
