#pragma once

// Queries, filters and texts of the purchases list and the purchase detail
// sheet. No widgets: the screens show what these return. Database failures
// are thrown (DbError) to the caller.

#include "core/database/row.h"
#include "core/state/state.h"

#include <QDate>
#include <QList>
#include <QString>

#include <optional>

namespace twl {
class SqlDb;
}

namespace twl::purchases {

// Purchases read per window of the list: the first window is the newest 100.
inline constexpr int kPurchasesListLimit = 100;

// The latest live purchases of a business, newest `purchase_date` first:
// every column of `purchases` and `supplier_name`. A purchase whose supplier
// row is not in the local database is left out; a deleted supplier still
// gives its name. An empty business id reads nothing. The list's first
// window.
Rows loadPurchases(const QString& businessId);

// The current business's purchases (empty without a business). Reads again
// on every counted database write and every change of the session, and when
// a screen invalidates it.
AsyncProvider<Rows>& purchasesProvider();

// What the list is narrowed to. The search text is matched as typed (not
// trimmed), ignoring letter case, against the supplier name and the
// reference. Dates are whole days and include their own day.
struct PurchaseFilter {
    QString search;
    std::optional<QDate> from;
    std::optional<QDate> to;

    bool hasDates() const { return from || to; }
    bool isActive() const { return !search.isEmpty() || hasDates(); }
};

// Up to `limit` of the business's live purchases that pass `filter`, as
// `loadPurchases` gives them, newest first (by purchase date, then id, both
// descending; undated last), after the purchase `after` (a row of the window
// before) or from the newest. The filter is applied in SQL over every
// purchase of the business, as `passesFilter` says, with the stored date's
// written day for the dates (a date that is no ISO date fails while a date
// is set). Throws DbError.
Rows readPurchasesWindow(SqlDb& db, const QString& businessId, const PurchaseFilter& filter,
                         const std::optional<Row>& after, int limit = kPurchasesListLimit);

// The same test on a row in memory.
bool passesFilter(const Row& purchase, const PurchaseFilter& filter);
Rows filterPurchases(const Rows& purchases, const PurchaseFilter& filter);

// "No purchases match your filter" with an active filter, else "No purchases yet".
QString emptyText(const PurchaseFilter& filter);

// "Ref: PURCH2024…  ·  05 Mar 2024"; "Ref: N/A" without a reference and "—"
// for a date that does not read.
QString referenceLine(const Row& purchase);

// Whether an amount left to pay is more than 0.01, binary rounding noise
// aside (100 − 99.99 is not).
bool aboveOneCent(double amount);

// What is still owed on a purchase (total minus paid, a missing paid amount
// counting as 0), and whether that counts as owed (above 0.01).
double unpaidOf(const Row& purchase);
bool isOwed(const Row& purchase);
// "Owe: Le 70.00" or "Paid".
QString paymentStatusText(const Row& purchase);

// ---- the detail sheet -----------------------------------------------------

// The live lines of a purchase whose unit, product and batch rows are all in
// the local database: every column of `purchase_items` with `unit_name`,
// `product_name` and `batch_number`.
Rows loadPurchaseItems(const QString& purchaseId);

// "5.0 piece  ·  @ Le 3.00  ·  Batch: B1234567".
QString itemDetailText(const Row& item);

// One row of the totals block.
struct TotalsRow {
    QString label;
    QString value;
    bool emphasised = false;
    bool owed = false; // shown in red
};
// "Total", "Paid" and, when more than 0.01 is unpaid, "Balance Owed".
QList<TotalsRow> totalsRows(const Row& purchase);

} // namespace twl::purchases
