#pragma once

// The customers report: every live customer of the business with its sales
// in the range and its balance over all time (party_report_logic).

#include "screens/reports/screens/party_report_logic.h"

namespace twl::reports::customers {

// Rows: id, name, phone, customer_since, total_sales, total_paid,
// sale_count, last_sale, total_payments, balance_owed. The balance is the
// balance rule's: live sales totals − live customer payments, 0 unless above
// 0.001 (a payment made at the counter is a payment row, counted once).
const PartyReportKind& kind();

// The members of this report (follow the change counter and
// listRefreshProvider).
ReportFamily& family();

} // namespace twl::reports::customers
