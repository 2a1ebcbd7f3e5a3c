#pragma once

#include "bench_reports.h"

#include <QString>

struct sqlite3;

namespace twl::bench {

// sync_push_day300: pushing `salesPerPush` sales with their lines from day
// 300 of the generated year of `business` to a local account server that
// holds the year's sales before them, against pushing the same sales to a
// server that holds the business's stock alone (day 1). Each of up to `runs`
// runs pushes the next sales of that day on, to both servers.
void benchSyncYear(sqlite3* db, const QString& business, int salesPerPush, int runs, const TimeFn& time,
                   const ReportFn& report);

} // namespace twl::bench
