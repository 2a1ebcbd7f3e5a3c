#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>

namespace twl::fixture {

// One purchase line: quantity and cost per unit.
using BoughtLine = QPair<double, double>;

// A purchase from the supplier as recording a purchase writes it: a product
// with its base unit per purchase, one batch and line per entry of `lines`,
// the purchase with its total and amount paid, and what was paid as a
// supplier payment row of its own. Written straight to the open local
// database (no change counter, nothing queued); returns the purchase id.
QString buyFrom(const QString& businessId, const QString& supplierId, const QList<BoughtLine>& lines,
                double paid, const QString& date = QStringLiteral("2024-03-01T10:00:00.000"),
                const QVariant& reference = {});

} // namespace twl::fixture
