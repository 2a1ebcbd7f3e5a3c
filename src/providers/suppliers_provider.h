#pragma once

#include "core/database/row.h"
#include "core/state/state.h"

#include <QString>

namespace twl {

class SqlDb;

// The live suppliers of the business ordered by name ("name ASC", byte
// order), each with every column of `suppliers` plus `computed_balance`:
// what the business owes the supplier by the balance rule (line totals of
// live purchases minus live supplier payments, 0 unless above 0.001). All
// balances come from one grouped query. An empty business id reads nothing.
Rows loadSuppliersWithBalances(const QString& businessId);
// The same on `db` (a background read's connection).
Rows loadSuppliersWithBalances(SqlDb& db, const QString& businessId);

// What a supplier row shows as owed: `computed_balance`, else the stored
// `balance_owed`, else 0.
double supplierBalance(const Row& supplier);

// The current business's supplier rows (empty without a business). Reads
// again on every database change and every change of the session; screens
// that change suppliers or purchases elsewhere invalidate it.
AsyncProvider<Rows>& suppliersProvider();

} // namespace twl
