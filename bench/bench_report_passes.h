#pragma once

#include "bench_reports.h"

namespace twl::bench {

// The customers, suppliers, inventory and purchases reports' figures (warm
// and on a fresh connection) against their one-pass floors: the least work
// that gives the same numbers, written plainly against SQLite's C API.
void benchReportPasses(sqlite3* db, const QString& business, int runs, const TimeFn& time, const ReportFn& report);

} // namespace twl::bench
