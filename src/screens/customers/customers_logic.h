#pragma once

// Queries, checks and actions of the customers screen, the customer form,
// the customer detail and the customer payment form. No widgets: the screen
// binds its fields to these and shows what they return.

#include "core/database/row.h"
#include "core/result.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace twl {
class SqlDb;
}

namespace twl::customers {

// ---- the list -----------------------------------------------------------

// Rows whose name or phone holds `search` (already trimmed), ignoring case;
// all rows for an empty search. The order is kept.
Rows filterCustomers(const Rows& rows, const QString& search);

// What a tile shows of a customer row.
struct TileFigures {
    enum class Badge { Credit, Owes, Settled };
    double balance = 0;
    double credit = 0;
    bool hasEmail = false;
    Badge badge = Badge::Settled;
    bool statementChip = false; // offered when the balance is above 0.01
};
TileFigures tileFigures(const Row& customer);

// ---- the batch reminder ---------------------------------------------------

struct BatchSummary {
    QString countLine;        // "7 customers with outstanding balances:"
    QList<Row> shown;         // the first five rows
    QString moreLine;         // "...and 2 more", or empty
    QString withEmailLine;    // "1 have email addresses — statements will be shared.", or empty
    QString withoutEmailLine; // "2 have no email — statements will open share sheet.", or empty
};
BatchSummary summarizeBatch(const Rows& rows);

// "0 statement sent.", "1 statement sent.", "3 statements sent."
QString sentMessage(int count);

// Sends one statement per row in order, pausing shared::batchPause() after each one
// that completed; a failing one is skipped at once. Returns how many
// completed.
QCoro::Task<int> sendStatements(Rows rows, QString businessName);

// ---- the customer form ----------------------------------------------------

struct CustomerDraft {
    QString name;
    QString phone;
    QString email;
    QString creditLimit; // as typed
};

// The fields of the form for a row to edit (credit limit with two decimals)
// or for a new customer.
CustomerDraft draftFor(const std::optional<Row>& existing);

// Refused with "Name is required" for a name of blanks only, "Amount is too
// large." for a credit limit above the largest figure the books take.
Result<void> checkDraft(const CustomerDraft& draft);

// The first live customer of the business with the same name, ignoring
// case (A to Z) and surrounding blanks.
std::optional<Row> findDuplicate(const QString& businessId, const QString& name);

// "A customer named "<name>" already exists.\n\nAdd anyway?"
QString duplicateMessage(const Row& match);

// Inserts a new customer through LocalDb and queues it; gives the row as
// inserted, or a storage error with nothing written.
Result<Row> addCustomer(const QString& businessId, const CustomerDraft& draft);

// Updates the customer through LocalDb and queues the change; gives a copy
// of `existing` with the new trimmed name, or a storage error with nothing
// written.
Result<Row> updateCustomer(const QString& businessId, const Row& existing, const CustomerDraft& draft);

// ---- the customer detail --------------------------------------------------

struct SaleDetail {
    QString id;
    QString saleDate;
    double total = 0;
    double amountPaid = 0;
    Rows items; // product_name, unit_name, qty_sold, unit_price, line_amount
};

struct CustomerHistory {
    QList<SaleDetail> sales; // newest first
    Rows payments;           // id, amount, payment_method, payment_date, notes; newest first
    double invoiced = 0;
    double totalPaid = 0;
    double balance = 0;
    double credit = 0;
};

// One query per section (the sales, all their lines, the payments), so a
// customer of many sales reads as fast as one of few. The first reads
// through LocalDb; the second runs on `db` (a background read's).
CustomerHistory loadHistory(const QString& customerId);
CustomerHistory loadHistory(SqlDb& db, const QString& customerId);

// The rows of the detail's history list, newest sales first and then the
// payments: a sale has `kind` "sale", its `id`, `title` ("Sale — <date>"),
// `total`, `paid`, `owing` and `lines` (a list of maps with the columns of a
// SaleDetail item); a payment has `kind` "payment", `id` and the columns
// of CustomerHistory::payments. Ids are unique across the two kinds.
Rows historyRows(const CustomerHistory& history);

// ---- the customer payment form -----------------------------------------

// The starting amount: what the customer owes, with two decimals.
QString balancePrefill(const QString& customerId);

// Records a payment against the customer's account and queues it; gives the
// payment written. Refused without a text when the amount does not read as a
// number above 0, with "Amount is too large." above the largest the books
// take, and without a business in the session; nothing is written then. A
// failed write gives a storage error.
Result<Row> recordPayment(const Row& customer, const QString& amountText, const QString& method, const QString& notes);

} // namespace twl::customers
