#pragma once

// The sales report's count, summary and top five (what salesreport::totals
// gives): from the kept sale sums for all time, else in one pass over the
// lines the key and the search keep.

#include "core/database/row.h"
#include "screens/reports/report_logic.h"

namespace twl {
class SqlDb;
}

namespace twl::reports::salesreport {

// The figures of all time from the kept sums, when they can give them
// exactly (the sums are in the file and every live sale has a live line,
// so the sales the summary counts are the ones the sums hold); none else.
std::optional<Rows> figuresFromSums(SqlDb& db, const QString& businessId);

// The figures in one pass over the lines: each line's sold and bought value
// summed per product (by row id) and each sale met once for what it counts
// as paid and owes by the balance rule; the products that sold named after.
Rows figuresInOnePass(SqlDb& db, const ReportKey& key, const QString& search);

} // namespace twl::reports::salesreport
