#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>

namespace twl::fixture {

// One purchase line: quantity and cost per unit.
using BoughtLine = QPair<double, double>;

// A purchase from the supplier, recorded through PurchaseRepository: a new
// product with its base unit, one batch and line per entry of `lines`, and
// what was paid as a supplier payment row. The purchase is then dated `date`,
// and what the recording queued is taken off the sync queue again, so tests
// see only what they do themselves. Returns the purchase id; fails the test
// run when the repository refuses.
QString buyFrom(const QString& businessId, const QString& supplierId, const QList<BoughtLine>& lines, double paid,
                const QString& date = QStringLiteral("2024-03-01T10:00:00.000"), const QVariant& reference = {});

} // namespace twl::fixture
