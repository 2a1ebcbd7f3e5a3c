#pragma once

#include "bench_reports.h"

#include <QDate>
#include <QString>

struct sqlite3;

namespace twl::bench {

// The sales history and the purchases list over every record:
// sales_history_search (a customer's name typed into the history's search,
// to its first window and summary shown) and purchases_list_range (the To
// day of a 30-day range picked on the purchases list, to its first window
// shown), each against the least-work statements of the same rows raw, with
// the longest UI stall of each ("stall <name>").
void benchHistory(sqlite3* db, const QString& business, QDate today, int runs, const TimeFn& time,
                  const ReportFn& report);

} // namespace twl::bench
