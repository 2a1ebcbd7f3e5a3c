#pragma once

#include "core/database/row.h"
#include "core/database/sql_db.h"
#include "core/state/state.h"

#include <QString>

namespace twl {

// The live products of a business, every column, ordered by name in the
// database's byte order (capitals before small letters); an empty business
// id reads nothing.
Rows loadProducts(const QString& businessId);
// The same on `db` (a reader's connection).
Rows loadProducts(SqlDb& db, const QString& businessId);

// The live units of a product, the base unit first.
Rows loadProductUnits(const QString& productId);

// The current business's product rows (empty without a business). Reads
// again on every counted database write and every change of the session;
// the product form invalidates it after a save.
AsyncProvider<Rows>& productsListProvider();

} // namespace twl
