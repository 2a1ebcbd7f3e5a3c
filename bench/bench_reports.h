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

// report_sales (all time and the last 30 days), report_customers,
// report_inventory and report_search over the business's data.
void benchReports(sqlite3* db, const QString& business, QDate today, int runs, const TimeFn& time,
                  const ReportFn& report);

} // namespace twl::bench
