#pragma once

#include "core/database/row.h"
#include "core/state/state.h"

#include <QString>

namespace twl {

class SqlDb;

// The live customers of the business ordered by name ("name ASC"), each
// with every column of `customers` plus `computed_balance` and
// `computed_credit` (what the customer owes / holds as credit by the balance
// rule: live sales totals minus live customer payments, differences within
// 0.001 counting as settled). All balances come from one grouped query.
Rows loadCustomersWithBalances(const QString& businessId);
// The same on `db` (a background read's connection).
Rows loadCustomersWithBalances(SqlDb& db, const QString& businessId);

// The current business's customer rows (empty without a business). Reads
// again on every database change and every change of the session; screens
// that change customers elsewhere invalidate it.
AsyncProvider<Rows>& customersProvider();

} // namespace twl
