#pragma once

#include "bench_reports.h"

#include <QString>

struct sqlite3;

namespace twl::bench {

// first_sync: a new machine's first full sync of the business's year from a
// local account server that holds it (an empty database, signed in as the
// business's Admin), against the floor: the same answers fetched, parsed
// whole and inserted plainly, one transaction per table, into a file of
// the same schema. Each side runs in a process of its own, which also gives
// its peak memory over what it held just before; ours gives the longest
// stall of its window.
void benchFirstSync(sqlite3* db, const QString& business, const ReportFn& report);

// A child process of first_sync: "first_sync" (the engine) or
// "first_sync_floor", against the server at TWL_BENCH_SERVER, in the
// folder TWL_BENCH_FOLDER; writes its figures to TWL_BENCH_RESULT_FILE.
// Gives the exit code.
int runFirstSyncChild(const QString& kind);

} // namespace twl::bench
