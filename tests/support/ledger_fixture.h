#pragma once

#include "support/rows.h"

#include <QString>

namespace twl::fixture {

// The ledger's shorthands over the row writers (support/rows.h).

// A purchase line of `lineTotal` on its own new batch of the product.
QString addPurchaseLine(const QString& purchaseId, double lineTotal, bool deleted = false,
                        const QString& productId = QStringLiteral("p1"));
// A sale line taking `qty` base units from the batch.
QString addSaleLine(const QString& saleId, const QString& batchId, double qty = 1, bool deleted = false);

// Replaces the database file at `path` with text that SQLite cannot open, so
// every later use of the database fails (the connection must be closed).
void makeDatabaseUnreadable(const QString& path);

QString addSupplier(const QString& business, const QString& name, double balanceOwed = 0, const QString& id = {});

} // namespace twl::fixture
