#pragma once

// What the customers' and suppliers' logic shares (QtCore only): the
// name-or-phone search, the fields of a party's form, a name's initial, the
// payment rows of a party's history, and writing a party's record.

#include "core/database/row.h"
#include "core/result.h"

#include <QString>
#include <QVariant>

#include <optional>

namespace twl::shared {

// Whether the row's name or phone holds `search` (already trimmed), ignoring
// case; every row matches an empty search.
bool matchesNameOrPhone(const Row& row, const QString& search);

// Rows whose `name` or `phone` holds `search` (already trimmed), ignoring
// case; all rows for an empty search. The order is kept.
Rows filterByNameOrPhone(const Rows& rows, const QString& search);

// The text trimmed, or null when nothing is left.
QVariant trimmedOrNull(const QString& text);

// Whether `text` (trimmed) has the form of an e-mail address: one "@" with
// something before it, and after it a domain of dot-separated labels whose
// last one is at least two letters; no blanks.
bool isEmailAddress(const QString& text);
// What a field says of a text that is not one.
QString emailFormatMessage();

// The badge's letter of a name: its first character in capitals, "?" for a
// name that is empty once trimmed. A character outside the basic plane (an
// emoji) is two code units and stays whole.
QString initialOf(const QString& name);

// The payment's `payment_method`, or "Cash" for a payment without one.
QString methodOf(const Row& payment);

// Appends a party detail's payment rows to its history rows: each payment
// with `kind` "payment" and the id "payment:<id>" (unique beside the
// documents' ids).
void appendPaymentRows(Rows& rows, const Rows& payments);

// The tables of the parties' records.
enum class PartyTable { customers, suppliers };

// The first live record of the business in `table` with the same name,
// ignoring case (A to Z) and surrounding blanks: its id and name.
std::optional<Row> findSameName(PartyTable table, const QString& businessId, const QString& name);

// "A <noun> named "<name>" already exists.\n\nAdd anyway?"
QString sameNameMessage(const QString& noun, const Row& match);

// Inserts a new record into `table` through LocalDb and queues it, in one
// transaction; a failed write gives a storage error.
Result<void> insertQueued(PartyTable table, const Row& row);

// Writes to record `id` of `table` those of `columns` that differ from what
// it holds, through LocalDb, and queues only those, in one transaction, so
// that another machine's edit of the others survives this one; a failed
// write gives a storage error.
Result<void> updateQueued(PartyTable table, const QString& id, const Row& columns);

} // namespace twl::shared
