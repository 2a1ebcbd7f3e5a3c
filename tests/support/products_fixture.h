#pragma once

#include "core/database/row.h"

#include <QString>

namespace twl {

// Small writers of product, unit, batch and line rows straight into the local
// database, for tests that need a catalogue with some history. Each returns
// the new row's id; nothing is queued and the change counter is not raised.
namespace fixture {

QString addProduct(const QString& businessId, const QString& name,
                   const QString& baseUnitName = QStringLiteral("Piece"));
QString addUnit(const QString& businessId, const QString& productId, const QString& unitName, double factor,
                double price, bool base = false);
QString addBatch(const QString& businessId, const QString& productId, double qtyBaseUnits);
QString addSaleItem(const QString& batchId, const QString& unitId, bool deleted = false);
QString addPurchaseItem(const QString& batchId, const QString& productId, const QString& unitId, bool deleted = false);

int count(const QString& sql, const QVariantList& args = {});

} // namespace fixture
} // namespace twl
