#pragma once

// Queries, filters and actions of the sales history and the sale detail
// sheet. No widgets: the screens show what these return. Database failures
// are thrown (DbError) to the caller.

#include "core/database/row.h"
#include "core/repositories/sale_repository.h"
#include "core/state/state.h"
#include "providers/auth_provider.h"

#include <QDate>
#include <QString>

#include <optional>

namespace twl {
class SqlDb;
}

namespace twl::sales {

// Sales read per window of the history: the first window is the newest 200.
inline constexpr int kSalesListLimit = 200;

// The latest sales of a business, newest first, each with `id`, `sale_date`,
// `total_amount`, `amount_paid`, `customer_id`, `user_id`, `customer_name`
// ("Walk-in" without a customer row), and the sums over its live lines:
// `revenue` (quantity sold times price per unit sold), `cogs` (base quantity
// times the cost per base unit recorded at the sale) and `gross_profit`.
// An empty business id reads nothing. The history's first window.
Rows loadSales(const QString& businessId);
// The statement `loadSales` runs, with the business id as its one parameter.
const QString& salesListSql();

// The current business's first window of sales (empty without a business),
// read on a reader connection. Reads again on every counted database write
// and every change of the session, and when a screen invalidates it.
AsyncProvider<Rows>& salesListProvider();

// What the history is narrowed to. The search text is matched as typed (not
// trimmed), ignoring letter case, against the customer name and the stored
// sale date text. Dates are whole days and include their own day.
struct SalesFilter {
    QString search;
    std::optional<QDate> from;
    std::optional<QDate> to;

    bool hasDates() const { return from || to; }
    bool isActive() const { return !search.isEmpty() || hasDates(); }
};

// Up to `limit` of the business's live sales that pass `filter`, with the
// columns of `loadSales`, newest first (by sale date, then id, both
// descending; undated last), after the sale `after` (a row of the window
// before) or from the newest. The filter is applied in SQL over every sale of
// the business, as `passesFilter` says, with the stored date's written day
// for the dates (a date that is no ISO date fails while a date is set).
// Throws DbError.
Rows readSalesWindow(SqlDb& db, const QString& businessId, const SalesFilter& filter, const std::optional<Row>& after,
                     int limit = kSalesListLimit);

// The same test on a row in memory.
bool passesFilter(const Row& sale, const SalesFilter& filter);
Rows filterSales(const Rows& sales, const SalesFilter& filter);

// The summary strip over the rows shown.
struct SalesSummary {
    int count = 0;
    double revenue = 0;
    double grossProfit = 0;

    // "<n> Sales" (one row reads "1 Sales").
    QString countLabel() const;
    // Gross profit over revenue, one decimal and "%"; "—" when the revenue is
    // not above 0.
    QString marginText() const;
};
SalesSummary summarize(const Rows& sales);
// The summary of every sale of the business that passes `filter`, by
// aggregate queries. Throws DbError.
SalesSummary readSalesSummary(SqlDb& db, const QString& businessId, const SalesFilter& filter);

// What is still unpaid of a sale (total minus paid, a missing paid amount
// counting as 0), and whether that counts as owed (above 0.01).
double unpaidOf(const Row& sale);
bool isOwed(const Row& sale);
// "Owed: Le 20.00" or "Paid".
QString paymentStatusText(const Row& sale);

// The empty view's text: "No sales match your filter" with an active filter,
// else "No sales yet".
QString emptySalesText(const SalesFilter& filter);

// The live lines of a sale whose unit, batch and product are all in the
// local database, each with `qty_sold`, `qty_sold_base_unit`,
// `selling_price_per_unit`, `cost_price_at_sale`, `line_revenue`,
// `line_profit`, `unit_name`, `product_name` and `batch_number`.
Rows loadSaleItems(const QString& saleId);

// "2.0 box  @  Le 60.00": the quantity in its shortest form, the unit, and
// the price per unit.
QString saleItemQuantityText(const Row& item);

// Whether the role may edit and void sales (and see their costs): "Account"
// and "Admin".
bool canManageSales(const std::optional<UserSession>& session);

// Voids the sale with its audit entry ("Sale voided", the customer's name or
// "Walk-in", "Reason: " and the trimmed reason) in one transaction. A reason that is blank after trimming, or a role
// that may not void, is refused without touching the sale.
Result<QString> voidSaleWithAudit(const Row& sale, const QString& reason, const std::optional<UserSession>& session);

} // namespace twl::sales
