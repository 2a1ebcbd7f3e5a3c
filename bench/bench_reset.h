#pragma once

#include "bench_reports.h"

#include <QString>

struct sqlite3;

namespace twl::bench {

struct GeneratedShop;

// reset_preview (the eleven counts of a business), reset_local (one
// business deleted from a copy of the database), reset_server (a business
// of `serverRows` rows reset everywhere against the local account server)
// and backup (the online copy of the whole database), each against the
// least work for the same result.
void benchReset(sqlite3* db, const GeneratedShop& shop, int runs, int serverRows, const TimeFn& time,
                const ReportFn& report);

} // namespace twl::bench
