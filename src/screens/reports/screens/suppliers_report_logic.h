#pragma once

// The suppliers report: every live supplier of the business with its
// purchases in the range and what the business owes it over all time
// (party_report_logic).

#include "screens/reports/screens/party_report_logic.h"

namespace twl::reports::suppliers {

// Rows: id, name, phone, supplier_since, total_purchases, total_paid,
// purchase_count, last_purchase, total_payments, balance_owed: the line
// totals of the live lines of live purchases − live supplier payments, 0
// unless above 0.001 (what was paid with a purchase is a payment row).
const PartyReportKind& kind();

// The members of this report (follow the change counter and
// listRefreshProvider).
ReportFamily& family();

} // namespace twl::reports::suppliers
