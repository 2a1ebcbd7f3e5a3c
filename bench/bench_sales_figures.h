#pragma once

#include "bench_reports.h"

#include <QStringList>

namespace twl::bench {

// The sales report's figures: all time (from the kept sums) against the
// summary rows read raw, warm and cold; a 30-day range (one pass over its
// lines) against a plain one-pass aggregate of the same lines with the
// parties' balances they need; and the screen from its opening to its
// summary and top five painted (aim 300 ms) against the summary rows read
// raw.
void benchSalesFigures(sqlite3* db, const QString& business, QDate today, int runs, const TimeFn& time,
                       const ReportFn& report);

// What the kept sums' triggers cost a write: a sale recorded with them and
// with them paused, and bulk inserts of lines and sales (a pull's pages)
// with and without them. `# sums …` lines.
void benchSumsWrites(sqlite3* db, const QString& business, const QString& user, const QString& customer, int runs,
                     const TimeFn& time);

} // namespace twl::bench
