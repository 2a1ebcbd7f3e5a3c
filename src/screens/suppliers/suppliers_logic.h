#pragma once

// Queries, checks and actions of the suppliers screen, the supplier form, the
// supplier detail and the supplier payment form (with what all party screens
// share in screens/shared). No widgets: the screen binds its fields to these
// and shows what they return. Database failures are thrown (DbError) to the
// caller.

#include "core/database/row.h"
#include "core/result.h"
#include "screens/shared/money_logic.h"
#include "screens/shared/sending_logic.h"

#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

namespace twl {
class SqlDb;
struct UserSession;
} // namespace twl

namespace twl::suppliers {

// ---- the list -----------------------------------------------------------

// Whether the line offers "Email": the supplier has an e-mail column value
// (an empty text still counts).
bool hasEmail(const Row& supplier);

// ---- deleting ---------------------------------------------------------------

// "Delete "<name>"? This cannot be undone."
QString deleteQuestion(const Row& supplier);

// Marks the supplier deleted and writes the audit entry "Supplier deleted" in
// one transaction (a failure of either writes nothing and comes back as a
// storage error).
// The delete guard is asked again first: while it refuses, nothing is written
// and its refusal comes back unchanged.
Result<void> deleteSupplier(const Row& supplier, const UserSession& session);

// ---- payment requests -------------------------------------------------------

// The suppliers of the business owed more than 0.01 by the balance rule,
// largest balance first: `id`, `name`, `email`, `balance`.
Rows suppliersOwed(const QString& businessId);

struct BatchSummary {
    QString countLine; // "7 suppliers with outstanding balances."
    Rows shown;        // the first five rows
};
BatchSummary summarizeBatch(const Rows& rows);

// Sends one payment request per row in order, pausing shared::batchPause()
// after each one that completed; a failing one is skipped at once.
QCoro::Task<shared::BatchOutcome> sendPaymentRequests(Rows rows, QString businessName);

// "2 payment requests could not be sent."
QString failedRequestsMessage(int failed);

// ---- the supplier form ------------------------------------------------------

struct SupplierDraft {
    QString name;
    QString phone;
    QString email;
};

// The fields of the form for a row to edit, or empty ones for a new supplier.
SupplierDraft draftFor(const std::optional<Row>& existing);

// The first live supplier of the business with the same name, ignoring case
// and surrounding blanks.
std::optional<Row> findDuplicate(const QString& businessId, const QString& name);

// "A supplier named "<name>" already exists.\n\nAdd anyway?"
QString duplicateMessage(const Row& match);

// Inserts a new supplier through LocalDb and queues it; gives the row as
// inserted. Refused without a business id, and a storage error when the
// write fails; nothing is written then.
Result<Row> addSupplier(const QString& businessId, const SupplierDraft& draft);

// Writes the name, phone, e-mail and `updated_at` of an existing supplier
// through LocalDb and queues the change; gives the queued payload, or a
// storage error with nothing written.
Result<Row> updateSupplier(const QString& businessId, const Row& existing, const SupplierDraft& draft);

// ---- the supplier detail --------------------------------------------------

struct PurchaseDetail {
    QString id;
    std::optional<QString> purchaseDate;
    std::optional<QString> referenceNo;
    double total = 0;
    double amountPaid = 0;
    Rows items; // product_name, unit_name, qty, unit_cost, line_total, batch_number
};

struct SupplierHistory {
    QList<PurchaseDetail> purchases; // newest purchase date first
    Rows payments;                   // id, amount, payment_method, payment_date, notes; newest first
    double totalPurchased = 0;       // the purchases' totals
    double totalPaid = 0;            // the live supplier payments
    double balance = 0;              // by the balance rule, as the list shows it
};

// One query per section (the purchases, all their lines, the payments), so a
// supplier of many purchases reads as fast as one of few. The first reads
// through LocalDb; the second runs on `db` (a background read's).
SupplierHistory loadHistory(const QString& supplierId);
SupplierHistory loadHistory(SqlDb& db, const QString& supplierId);

// The rows of the detail's history list, newest purchases first and then the
// payments: a purchase has `kind` "purchase", its `id`, `title` (see
// purchaseHeading), `total`, `paid`, `owing` (purchaseBalance) and `lines`
// (a list of maps with the columns of a PurchaseDetail item); a payment has
// `kind` "payment", `id` and the columns of SupplierHistory::payments. Ids
// are unique across the two kinds.
Rows historyRows(const SupplierHistory& history);

// "Purchase — 05 Mar 2024  ·  Ref: PO-7" ("—" without a date, no reference part
// without a reference).
QString purchaseHeading(const PurchaseDetail& purchase);

// "3 box", "2.50 kg".
QString itemQuantity(const Row& item);

// What is still unpaid on the purchase itself.
double purchaseBalance(const PurchaseDetail& purchase);

// ---- the supplier payment form -------------------------------------------

// The starting amount: what the business owes the supplier, with two decimals.
QString balancePrefill(const QString& supplierId);

// The supplier's live purchases with more than 0.01 unpaid, oldest first:
// `id`, `purchase_date`, `total_amount`, `amount_paid`, `outstanding`,
// `reference_no`.
Rows loadOpenPurchases(const QString& supplierId);

// "05 Mar 2024 · PO-7 — Le 40.00 due".
QString openPurchaseLabel(const Row& purchase);

// The outstanding amount of an open purchase with two decimals ("40.00").
QString outstandingText(const Row& purchase);

// Records a payment to the supplier. With `purchaseId` the payment is applied
// to that purchase: in the same transaction its amount paid is raised by the
// amount. A purchase takes at most what is due on it: an amount beyond that
// is refused (with `excess` the part beyond) or, with
// shared::Excess::onAccount, the part beyond becomes a second payment on
// account (no purchase). Gives the payment written (the one against the
// purchase when there are two). The supplier's stored `balance_owed` follows
// the balance rule in the same transaction and is queued as its "UPDATE".
// Refused, writing nothing: without a text when the amount does not read as
// a number above 0; without a business in the session; for an amount above
// the largest the books take ("Amount is too large."); when the purchase is
// no longer one of the supplier's live purchases; a failed write gives a
// storage error.
Result<Row, shared::PaymentError> recordPayment(const Row& supplier, const std::optional<QString>& purchaseId,
                                                const QString& amountText, const QString& method, const QString& notes,
                                                shared::Excess excess = shared::Excess::refuse);

} // namespace twl::suppliers
