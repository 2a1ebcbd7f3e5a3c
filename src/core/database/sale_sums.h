#pragma once

// Sums of the sales kept beside the lines they sum, so that the figures
// every report and home page opens on (all time, a month, today) read a few
// thousand rows rather than every line:
//
//   sale_day_sums       per business and calendar day of the stored sale
//                       date ('' for none): the live lines of live sales
//                       (count, sold value, bought value), the live sales
//                       (count, total) and the live sales that have a live
//                       line (count, total, what each counts as paid on it)
//   sale_product_sums   per business and product (the line's batch's
//                       product): the live lines of live sales (count,
//                       base units, sold value, bought value) and the
//                       newest sale date among them
//   sale_customer_sums  per business and customer ('' for a sale without
//                       one): the live sales (count, total, what each counts
//                       as paid on it, what is left open on each) and the
//                       live customer payments (count, amount)
//   sale_batch_sums     per business and batch (the line's batch id, its
//                       sale's business): the live lines of live sales
//                       (count, base units) and the newest sale date among
//                       them; indexed by what each sold, and beside it an
//                       index of the live batches' stock by product (what
//                       the inventory report opens on)
//   business_stock_sums per business: its live batches (count, value at
//                       cost, how many hold more than 0 and less than 10
//                       base units), the live lines of its live purchases
//                       (count, line totals) and its live supplier payments
//                       (count, amount)
//
// "What a sale counts as paid on it" is the balance rule's own part
// (OpenItems::ownPaid): the stored amount paid within 0 and the total for a
// customer's sale, the stored amount for a sale without a customer.
//
// Triggers on sales, sale_items, customer_payments, batches, purchases,
// purchase_items and supplier_payments keep them in
// step with every write (the app's, a pull's, a reset's or another
// program's) inside the writing transaction. A file without them, or with
// another layout of them, gets them built from the lines when it is opened.
// A bulk writer may pause them (pause) and then rebuild the business it
// wrote (resume); a pause left in the file (a crash between the two) makes
// the next open rebuild every sum.

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace twl {

class SqlDb;

namespace SaleSums {

// Builds the sums and their triggers when the file lacks them or holds
// another layout of them, or was left paused; leaves them be otherwise.
void open(SqlDb& db);
// Drops every table and trigger (the next open builds them afresh).
void drop(SqlDb& db);
// Whether the file holds the sums as this code makes them, not paused.
bool present(SqlDb& db);

// Inside a transaction: the triggers do nothing until resume, which
// recomputes the sums of `businessId` from its lines (the business a bulk
// write touched) and lets the triggers run again.
void pause(SqlDb& tx);
void resume(SqlDb& tx, const QString& businessId);
// Whether the file holds the sums as this code makes them, paused.
bool paused(SqlDb& db);
// Recomputes the sums of one business from its lines (in the caller's
// transaction).
void rebuildBusiness(SqlDb& tx, const QString& businessId);

// Every kept sum that differs from the lines' own sums, one text each
// ("sale_day_sums b1 2026-12-01 sold: kept 10 against 12 from the lines");
// empty when they agree. Money agrees within a millionth of its size.
QStringList differences(SqlDb& db);

// The tables and indexes the sums add to the file.
QStringList tables();
QStringList indexes();

// A business's line sums over the days of [from, until) (stored calendar
// days as yyyy-MM-dd; no bound for all time, where the undated lines count
// too).
struct DaySums {
    qint64 lines = 0;
    double sold = 0;
    double bought = 0;
    qint64 sales = 0;
    double total = 0;
    qint64 listed = 0;
    double listedTotal = 0;
    double listedPaid = 0;
};
DaySums days(SqlDb& db, const QString& businessId, const std::optional<QString>& from = std::nullopt,
             const std::optional<QString>& until = std::nullopt);

// What the business's customers owe by the kept sums: for each customer its
// live sales less its live payments where that is above 0.001, plus the
// unpaid part of the sales without a customer. computeReceivables.
double receivables(SqlDb& db, const QString& businessId);

// What the payments the business's customers hold beyond what their sales
// store as paid (payments on account, overpayment credits, the payments of
// voided sales) settle of their live sales by the balance rule, in all
// (OpenItems applied to every sale): for each customer of the business, the
// part of its pool its open sales take, or, for a customer whose sales say
// more was paid than its payments hold, less that difference.
double appliedOnAccount(SqlDb& db, const QString& businessId);

// For each of `customerIds` that is a customer of the business: its pool
// (its live payments less what its live sales hold as paid on them), what
// its live sales stored before `from` (or undated) leave open, and what
// those stored on or after `until` hold as paid on them. What the balance
// rule settles of the sales between: the pool settles the oldest open sales
// first, a negative one gives back from the newest.
struct CustomerEdges {
    double pool = 0;
    double openBefore = 0;
    double ownAfter = 0;
};
QHash<QString, CustomerEdges> customerEdges(SqlDb& db, const QString& businessId, const QStringList& customerIds,
                                            const QString& from, const QString& until);

// What each batch sold in the business's live sales: the base quantity of
// its live lines and the newest of those sales' dates (stored text; empty
// when none is dated). Batches without a live line are not listed.
struct BatchSales {
    QString batchId;
    double qty = 0;
    QString lastSale;
};
QList<BatchSales> batchSales(SqlDb& db, const QString& businessId);
// The same, the most sold first (equal ones in no set order), each given to
// `take` until it returns false.
void batchSalesBySold(SqlDb& db, const QString& businessId, const std::function<bool(const BatchSales&)>& take);

// The business's stock at cost and what it owes its suppliers, by the kept
// sums: its live batches' value and low ones (more than 0, less than 10
// base units), its live purchases' live line totals and its live supplier
// payments.
struct StockSums {
    double stockValue = 0;
    qint64 lowStock = 0;
    double goods = 0;
    double paid = 0;
};
StockSums stock(SqlDb& db, const QString& businessId);

} // namespace SaleSums

} // namespace twl
