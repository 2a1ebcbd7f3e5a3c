#pragma once

// Queries, checks and writes of the payments screen: the two party lists,
// one party's payment detail and the payment form. No widgets. Each write is
// one transaction that also queues the change for the server and writes its
// audit entry, so none of them stands without the others.

#include "core/database/row.h"
#include "core/result.h"
#include "screens/shared/money_logic.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace twl {
class SqlDb;
struct UserSession;
} // namespace twl

namespace twl::payments {

// Whose payments: a customer's (`customer_payments`, `customer_id`) or a
// supplier's (`supplier_payments`, `supplier_id`).
enum class PartyKind { customer, supplier };

// "customer" is a customer; any other text a supplier.
PartyKind partyKindOf(const QString& partyType);
QString paymentTable(PartyKind kind);
QString partyColumn(PartyKind kind);

// ---- the party lists --------------------------------------------------------

// The live parties of the business by name, each with every column of its
// table and "_balance": what is owed by the balance rule (0 unless above
// 0.001, so never negative). An empty business id reads nothing. Throws
// DbError. The first reads through LocalDb; the second runs on `db` (a
// background read's).
Rows loadParties(PartyKind kind, const QString& businessId);
Rows loadParties(SqlDb& db, PartyKind kind, const QString& businessId);

// A party is outstanding when its "_balance" is above 0.001.
bool isOutstanding(const Row& party);

struct PartySections {
    Rows outstanding;
    Rows settled;
};
// The rows whose name holds `search` (trimmed, ignoring case), split into
// outstanding and settled, each in the order given.
PartySections splitParties(const Rows& rows, const QString& search);

// "Search customers…" / "Search suppliers…".
QString searchHint(PartyKind kind);
// "OUTSTANDING — CUSTOMER OWES" / "OUTSTANDING — WE OWE".
QString outstandingHeading(PartyKind kind);
// "owes you" / "you owe", under a party's balance in the list.
QString owedWords(PartyKind kind);

// ---- one party's payments ---------------------------------------------------

struct PartyPayments {
    Rows payments; // live, newest payment date first, undated last
    double balance = 0;
};
// Throws DbError.
PartyPayments loadPartyPayments(PartyKind kind, const QString& partyId);
double partyBalance(PartyKind kind, const QString& partyId);

// "Owes you: Le 20.00" / "You owe: Le 20.00", or "Fully settled" within 0.001.
QString balanceLine(PartyKind kind, double balance);
// The date part of `payment_date` (its first 10 characters; a shorter text
// whole; empty without a date).
QString paymentDateText(const Row& payment);
// "Delete payment of Le 50.00?\nThis will increase the balance by Le 50.00."
QString deleteQuestion(const Row& payment);

// ---- the payment form -------------------------------------------------------

struct PaymentDraft {
    QString amount; // as typed
    QString method;
    QString notes;
};
// "0.00", "Cash" and no notes for a new payment; the payment's amount with two
// decimals, its method ("Cash" without one) and its notes for an edit.
PaymentDraft draftFor(const std::optional<Row>& existing);

// The form's own checks, before anything is read: "Amount must be greater
// than zero" for anything but a finite number above 0, "Amount is too large."
// above 1,000,000,000,000, then the limit message when `balance` − (amount −
// `oldAmount`) is below −0.001.
Result<void> checkAmount(const QString& amountText, double balance, double oldAmount);

// "Payment of Le 25.00 would make balance negative (current balance: Le
// 20.00). Max payment: Le 20.00".
QString limitMessage(double amount, double balance, double oldAmount);

// Whether the role is offered and allowed to edit and delete payments.
bool canChangePayments(const QString& role);

// A payment written: the payment as it now stands, and what else the change
// did that the user should know (the sales that gave up credit), or empty.
struct PaymentChange {
    Row payment;
    QString notice;
};

using PaymentResult = Result<PaymentChange, shared::PaymentError>;

// Records a new payment of the party for `businessId`. Any role may. A
// supplier payment, its edit and its deletion store the supplier's
// `balance_owed` as the balance rule then gives it, in the same transaction
// (and queue the supplier's "UPDATE" when it changed).
PaymentResult recordPayment(PartyKind kind, const Row& party, const QString& businessId, const PaymentDraft& draft,
                            const UserSession& session);

// Changes the amount, method and notes of a live payment; only "Account" and
// "Admin". A payment that a live sale or purchase recorded moves that sale's
// or purchase's amount paid by the same difference, and takes no more than
// it can (its total less what it says was paid otherwise): beyond that the
// edit is refused with `excess` set, or with shared::Excess::onAccount the
// payment keeps what it can take and the rest becomes a new payment on
// account. A customer's sales give up credit the edit took away
// (settleCreditUse), and `notice` says so.
PaymentResult editPayment(PartyKind kind, const Row& party, const Row& payment, const PaymentDraft& draft,
                          const UserSession& session, shared::Excess excess = shared::Excess::refuse);

// Marks a live payment deleted; only "Account" and "Admin". A payment that a
// sale or purchase recorded takes its amount off that sale's or purchase's
// amount paid (not below 0); sales that used the credit it gave lower their
// amount paid by what they lose, and `notice` says so.
PaymentResult deletePayment(PartyKind kind, const Row& party, const Row& payment, const UserSession& session);

// The refusals of editPayment and deletePayment.
QString deletedMeanwhileText();
QString notAllowedText();

} // namespace twl::payments
