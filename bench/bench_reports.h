#pragma once

#include <QDate>
#include <QString>

#include <functional>

struct sqlite3;

namespace twl::bench {

// Milliseconds of one call of the action, the median over the given runs.
using TimeFn = std::function<double(int, const std::function<void()>&)>;
// Prints one figure: name, ours and the baseline in milliseconds.
using ReportFn = std::function<void(const char*, double, double)>;

// The reports' reads (warm and cold), the sales report's screen to its
// rows and a keystroke in its search, over the business's data.
void benchReports(sqlite3* db, const QString& business, QDate today, int runs, const TimeFn& time,
                  const ReportFn& report);

// The all-time sales report's workbook and PDF, and the whole-business
// workbook, against the same statements written raw.
void benchReportExports(sqlite3* db, const QString& business, int runs, const TimeFn& time, const ReportFn& report);

// A child process of the export_memory figures: writes the all-time sales
// report of `business` from the database at `databasePath` as `kind` ("xlsx"
// and "pdf" as the application does; "raw-xlsx" and "raw-pdf" the
// baselines), then its peak memory to TWL_BENCH_PEAK_FILE. Gives the exit
// code.
int runExportChild(const QString& kind, const QString& databasePath, const QString& business);

} // namespace twl::bench
