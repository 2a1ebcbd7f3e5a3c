#pragma once

// The pull of one table from the server's "/sync/pull/<table>", and the
// markers that say from when the next pull asks.

#include "core/sync/sync_internal.h"

#include <QCoro/QCoroTask>

namespace twl::sync_detail {

// Preference key of the business that the stored markers belong to.
inline constexpr auto kMarkerBusinessKey = "twl_last_sync_business";
// Read when a table has no marker of its own.
inline constexpr auto kLegacyMarkerKey = "twl_last_sync";
// The `since` of a pull from the beginning.
inline constexpr auto kEpochSince = "1970-01-01T00:00:00";

// Pulls the records of `table` of the business changed since its marker
// (from the beginning when `forced`, or when the markers belong to another
// business), storing them a page at a time off the UI thread. The marker
// moves only when every record was stored, and never past the largest
// change stamp the answer holds. Throws on a failed exchange or an answer
// that reports no result; `wanted` is asked after every wait. Gives the
// records that could not be stored.
QCoro::Task<Shortfall> pullTable(QString table, QString businessId, bool forced, StillWanted wanted);

// Ends what a table's first pull began: the pause of the kept sale sums it
// took, making the business's sums again from its lines (nothing when they
// are not paused, or when not `resumeSums`), and the writer's bulk settings,
// set back to its own. A run of pulls calls it once after its last pull,
// also when a pull failed (a crash before leaves the pause in the file, and
// the next open makes every sum again); an abandoned run leaves the sums to
// the next open and only sets the writer's settings back.
QCoro::Task<> endFirstPulls(QString businessId, bool resumeSums = true);

// The next pull of `table` starts from the beginning (its records' server
// versions come back).
void pullFromStart(const QString& table);

} // namespace twl::sync_detail
