#pragma once

#include <QString>

namespace twl {

class SqlDb;

// Two money amounts that differ by no more than this count as the same: a
// balance within it of 0 is settled, neither owed nor credit.
inline constexpr double kSettledTolerance = 0.001;

// What is left to pay counts as owed (shown as due, asked for in a statement,
// keeps a record from deletion, makes a sale or a purchase partial) only
// above this: a cent.
inline constexpr double kOwedThreshold = 0.01;

// Binary rounding noise of stored money: a sale of 100 paid 99.99 stores a
// difference of 0.0100000000000051. Every comparison of money against one of
// the tolerances above allows for it.
inline constexpr double kMoneyNoise = 1e-9;

// The least amount SQL may count as owed with "> ?": kOwedThreshold and the
// noise.
inline constexpr double kOwedCutoff = kOwedThreshold + kMoneyNoise;

// Whether `outstanding` (what was charged less what was paid) counts as owed:
// above kOwedThreshold beyond rounding noise, so that exactly a cent, as it
// is stored, is settled. What every screen that colours or labels a balance
// as owed asks.
bool isOwedAmount(double outstanding);

// What a customer owes (`balance`) or has paid beyond their sales (`credit`);
// both 0 or more, at most one above 0.
struct CustomerBalanceInfo {
    double balance = 0;
    double credit = 0;
};

// What the business owes a supplier; 0 or more (an overpayment shows as 0).
struct SupplierBalanceInfo {
    double balance = 0;
};

// The five figures of a business's home page. A default value (all 0) is the
// starting state before the first load.
struct BusinessStats {
    double todaySales = 0;
    double monthSales = 0;
    double receivables = 0;
    double stockValue = 0;
    double payables = 0;
};

// What is owed (`balance`) and held as credit (`credit`) when `difference`
// is what was charged less what was paid: its part above kSettledTolerance
// is owed, its part below -kSettledTolerance is credit; anything within it
// is settled.
CustomerBalanceInfo splitBalance(double difference);

// These routines read the local database and keep nothing between calls; a
// database failure reaches the caller as DbError. "Live" rows are those with
// is_deleted = 0.

// Live sales of the customer minus the customer's live payments (the payment
// taken at the point of sale is a payment row of its own). Differences within
// 0.001 count as settled. Selected by the customer id alone.
CustomerBalanceInfo computeCustomerBalanceInfo(const QString& customerId);
double computeCustomerBalance(const QString& customerId);
double computeCustomerCredit(const QString& customerId);

// Line totals of the supplier's live purchases minus its live supplier
// payments; 0 unless above 0.001.
SupplierBalanceInfo computeSupplierBalanceInfo(const QString& supplierId);
double computeSupplierBalance(const QString& supplierId);
// The same on `db` (a background read's connection).
double computeSupplierBalance(SqlDb& db, const QString& supplierId);

// The business's figures. Today and this month are the local days of the
// app's clock against the local day of each stored sale date. Receivables count
// what each customer owes plus the unpaid part of sales without a customer;
// payables the line totals of live purchases less supplier payments; neither
// goes below 0.
BusinessStats computeBusinessStats(const QString& businessId);
// The same on `db` (a background read's connection).
BusinessStats computeBusinessStats(SqlDb& db, const QString& businessId);

// The business's live batches at cost (current base quantity times cost per
// base unit) and how many of them hold more than 0 and less than 10 base
// units: the home's stock value and the dashboard's stock figures.
struct StockFigures {
    double value = 0;
    int lowStock = 0;
};
StockFigures computeStockFigures(SqlDb& db, const QString& businessId);

// Live sales of the business today and this month: the local day of the
// app's clock against the local day of the stored sale date (its date part,
// or for a text with an offset its day in local time). The `todaySales` and
// `monthSales` of computeBusinessStats.
double salesToday(const QString& businessId);
double salesThisMonth(const QString& businessId);
// The same on `db` (a background read's connection).
double salesToday(SqlDb& db, const QString& businessId);
double salesThisMonth(SqlDb& db, const QString& businessId);

// What the business's customers owe: for each customer, its live sales less
// its live customer payments where that is above 0.001 (a customer in credit
// counts 0, not against the others), plus the unpaid part of sales without a
// customer. The `receivables` of computeBusinessStats.
double computeReceivables(const QString& businessId);
double computeReceivables(SqlDb& db, const QString& businessId);

} // namespace twl
