#pragma once

// The reset screen's queries and texts (no widgets).

#include "core/database/row.h"
#include "core/services/reset_service.h"
#include "core/state/state.h"

#include <QList>
#include <QString>

namespace twl::settings {

// The record counts of one business on this device, read when first
// watched and kept for the life of the process; read again only when
// invalidated or refreshed (after a reset of that business).
AsyncProvider<ResetCounts>& resetPreviewProvider(const QString& businessId);

// The account's live businesses by name: `offline_businesses`, or
// `businesses` when that holds none. Throws DbError.
Rows loadResetBusinesses(const QString& accountId);

// One line of a card's counts.
struct CountLine {
    QString label;
    qint64 count = 0;
};

// The lines of the tables with a count above 0, in the screen's order
// ("Products" … "Supplier Payments").
QList<CountLine> countLines(const ResetCounts& counts);

// The dialog's explanation for `total` records of the business.
QString confirmMessage(qint64 total, const QString& businessName, bool everywhere);
// The warning about queued changes that were never sent; empty for none.
QString unsentWarning(int unsent);
// What the dialog shows while the reset runs.
QString busyText(qint64 total, bool everywhere);
// The snack bar after a successful reset.
QString successText(bool everywhere);

} // namespace twl::settings
