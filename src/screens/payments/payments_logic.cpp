/*
 * Holds the rules behind the payments screens: listing customers or suppliers with their balances,
 * reading one party's payments, the texts and limits the form uses, and the three writes.
 * recordPayment, editPayment and deletePayment first check what they can without the database.
 * Each then runs one transaction through runWrite, which reads the stored balance or payment again
 * and writes the payment row. It also moves the paid amount of the sale or purchase that recorded
 * the payment, lets the party settle, writes an audit entry and queues every changed row. A
 * failure inside the transaction comes back as the returned error, and an edit refused for excess
 * also returns how much lay beyond.
 */
#include "screens/payments/payments_logic.h"

#include "core/database/local_db.h"
#include "core/repositories/repository_support.h"
#include "core/services/audit_service.h"
#include "core/services/balances.h"
#include "core/services/role_rules.h"
#include "core/utils/formatters.h"
#include "core/utils/numbers.h"
#include "providers/auth_provider.h"
#include "providers/customers_provider.h"
#include "providers/suppliers_provider.h"
#include "screens/shared/money_logic.h"
#include "screens/shared/party_logic.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>

namespace twl::payments {

using namespace repository_support;

namespace {

// A customer payment with this method is an overpayment credit; recorderOf does not tie it to its
// sale even when sale_id is set.
const QString kOverpaymentMethod = QStringLiteral("Credit (Overpayment)");
// Key under which loadParties stores each party's balance, floored at 0, on its row; isOutstanding
// reads it back.
const QString kBalanceKey = QStringLiteral("_balance");

// What an edit sends: the changed columns with the row's own business and
// party, never its date or creation time.
QStringList editKeys(PartyKind kind)
{
    return {QStringLiteral("id"),        QStringLiteral("business_id"),    partyColumn(kind),
            QStringLiteral("amount"),    QStringLiteral("payment_method"), QStringLiteral("notes"),
            QStringLiteral("updated_at")};
}

// Text that does not parse, is infinite or NaN, or is zero or below gives no amount; "0.00" and
// "-5" both count as missing.
std::optional<double> amountOf(const QString& text)
{
    const std::optional<double> amount = tryParseDecimal(text);
    if (!amount || !std::isfinite(*amount) || *amount <= 0)
        return std::nullopt;
    return amount;
}

QString amountMissingText()
{
    return QStringLiteral("Amount must be greater than zero");
}

// The payment as stored now; refused when it is no longer live.
Row livePayment(SqlDb& tx, PartyKind kind, const QString& id)
{
    // The table name comes from the fixed pair of payment tables.
    Row stored =
        tx.queryOne(QStringLiteral("SELECT * FROM %1 WHERE id=? AND is_deleted=0").arg(paymentTable(kind)), {id});
    // An empty row means no live payment has that id; the Refusal leaves the write with a
    // not-found error.
    if (stored.isEmpty())
        throw Refusal(Error::notFound(deletedMeanwhileText()));
    return stored;
}

// The sale or purchase that recorded the payment, when one did and the
// payment is part of what it was paid (an overpayment credit lies beyond its
// total).
struct Recorder {
    QString table;
    QString id;
};
// Customer payments point at a sale through sale_id and supplier payments at a purchase through
// purchase_id; an empty id gives no recorder.
std::optional<Recorder> recorderOf(PartyKind kind, const Row& payment)
{
    if (kind == PartyKind::customer) {
        const QString saleId = payment.text(QStringLiteral("sale_id"));
        if (saleId.isEmpty() || payment.text(QStringLiteral("payment_method")) == kOverpaymentMethod)
            return std::nullopt;
        return Recorder{QStringLiteral("sales"), saleId};
    }
    const QString purchaseId = payment.text(QStringLiteral("purchase_id"));
    if (purchaseId.isEmpty())
        return std::nullopt;
    return Recorder{QStringLiteral("purchases"), purchaseId};
}

// Moves the amount paid of the sale or purchase that recorded the payment by
// `change`, kept within 0 … its total, and queues it. A voided one is left
// as it is.
void moveRecordedPaid(SqlDb& tx, PartyKind kind, const Row& payment, double change, const QString& now,
                      QueuedChanges& changes)
{
    const std::optional<Recorder> recorder = recorderOf(kind, payment);
    // Nothing to move for a payment with no recorder or for a change within kEpsilon, such as an
    // edit that keeps the amount.
    if (!recorder || std::abs(change) <= kEpsilon)
        return;
    // Sales carry a sync flag of their own; purchases do not.
    const QString syncFlag = kind == PartyKind::customer ? QStringLiteral(", is_synced=0") : QString();
    // The clamp keeps amount_paid within 0 and total_amount: with 80 paid of 100, a change of +30
    // gives 100 and -90 gives 0; a NULL amount_paid counts as 0. The table name is one of the two
    // fixed names from recorderOf.
    const int changed = tx.execute(
        QStringLiteral("UPDATE %1 SET amount_paid = MIN(total_amount, MAX(0, COALESCE(amount_paid, 0) + ?)), "
                       "updated_at=?%2 WHERE id=? AND is_deleted=0")
            .arg(recorder->table, syncFlag),
        {change, now, recorder->id});
    // No row changes when the sale or purchase is no longer live, and then nothing is queued for
    // it.
    if (changed != 1)
        return;
    // Reads back the four columns just written, so the queued change carries the clamped amount
    // the database now holds rather than the requested change.
    const Row written = tx.queryOne(
        QStringLiteral("SELECT id, business_id, amount_paid, updated_at FROM %1 WHERE id=?").arg(recorder->table),
        {recorder->id});
    changes.append({recorder->table, recorder->id, QStringLiteral("UPDATE"),
                    livePayload(written,
                                {QStringLiteral("id"), QStringLiteral("business_id"), QStringLiteral("amount_paid"),
                                 QStringLiteral("updated_at")})});
}

// Audit before and after values are one-field JSON objects; an amount of 20 is written as
// {"amount":20}.
QString amountJson(double amount)
{
    return QString::fromUtf8(
        QJsonDocument(QJsonObject{{QStringLiteral("amount"), amount}}).toJson(QJsonDocument::Compact));
}

void audit(SqlDb& tx, PartyKind kind, const Row& party, const Row& payment, const UserSession& session,
           const QString& detail, std::optional<double> before, std::optional<double> after)
{
    // A new payment has only an amount after, a deleted one only before.
    const AuditAction action = !before ? AuditAction::paymentRecorded
        : !after                       ? AuditAction::paymentDeleted
                                       : AuditAction::paymentEdited;
    // Logs against the payment's id and business, with the party's name and a type naming a
    // customer or a supplier payment, in the same transaction as the write.
    AuditService::instance().logInTransaction(
        tx,
        {action, payment.text(QStringLiteral("business_id")), payment.text(QStringLiteral("id")),
         party.text(QStringLiteral("name")),
         kind == PartyKind::customer ? QStringLiteral("customer_payment") : QStringLiteral("supplier_payment"),
         session.id, session.username, detail, before ? std::optional<QString>(amountJson(*before)) : std::nullopt,
         after ? std::optional<QString>(amountJson(*after)) : std::nullopt});
}

// A failure that carries no excess amount; only the error is set.
shared::PaymentError failed(Error error)
{
    return {std::move(error)};
}

// After a payment of the party changed: a supplier's stored balance owed
// follows the balance rule; a customer's sales give up credit that is no
// longer there. Returns what those sales gave up.
double settleParty(SqlDb& tx, PartyKind kind, const QString& partyId, const QString& now, QueuedChanges& changes)
{
    // For customers the result is whatever settleCreditUse reports. For suppliers the owed amount
    // is queued only when storeSupplierOwed returns a change, and the result is always 0.
    if (kind == PartyKind::customer)
        return settleCreditUse(tx, partyId, now, changes);
    if (const std::optional<QueuedChange> owed = storeSupplierOwed(tx, partyId, now))
        changes.append(*owed);
    return 0;
}

// How much of the payment the live sale or purchase that recorded it can
// take: its total less what it says was paid apart from this payment. None
// when no live sale or purchase recorded it.
std::optional<double> roomFor(SqlDb& tx, PartyKind kind, const Row& payment)
{
    // Example: a sale of 100 showing 80 paid, this payment of 30 included, has room 100 - 80 + 30
    // = 50. The room is floored at 0 when the sale shows more paid than its total.
    const std::optional<Recorder> recorder = recorderOf(kind, payment);
    if (!recorder)
        return std::nullopt;
    const Row document = tx.queryOne(
        QStringLiteral("SELECT total_amount, amount_paid FROM %1 WHERE id=? AND is_deleted=0").arg(recorder->table),
        {recorder->id});
    if (document.isEmpty())
        return std::nullopt;
    return std::max(0.0,
                    document.real(QStringLiteral("total_amount")) - document.real(QStringLiteral("amount_paid"))
                        + payment.real(QStringLiteral("amount")));
}

QString documentWord(PartyKind kind)
{
    return kind == PartyKind::customer ? QStringLiteral("sale") : QStringLiteral("purchase");
}

// A new payment row of the party for `businessId`, on account (no sale or
// purchase).
Row newPaymentRow(PartyKind kind, const QString& partyId, const QString& businessId, double amount,
                  const QString& method, const QVariant& notes, const QString& now)
{
    // payment_date is the write time, so a new payment sorts first in loadPartyPayments;
    // is_deleted 0 makes it live.
    return Row{{QStringLiteral("id"), generateUuid()},
               {QStringLiteral("business_id"), businessId},
               {partyColumn(kind), partyId},
               {QStringLiteral("amount"), amount},
               {QStringLiteral("payment_method"), method},
               {QStringLiteral("notes"), notes},
               {QStringLiteral("payment_date"), now},
               {QStringLiteral("created_at"), now},
               {QStringLiteral("updated_at"), now},
               {QStringLiteral("is_deleted"), 0}};
}

// "Sales paid from this credit now show Le 50.00 owed." after a change that
// took credit from sales; empty otherwise.
QString creditNotice(double given)
{
    // A given amount within kSettledTolerance gives no notice.
    if (given <= kSettledTolerance)
        return {};
    return QStringLiteral("Sales paid from this credit now show ") + formatMoney(given) + QStringLiteral(" owed.");
}

// Runs one payment write: its transaction, then the counts of what it queued.
// `excess` is where the write notes the part of the amount beyond what its
// sale or purchase takes before it refuses it, for the error to carry.
template <typename Write>
PaymentResult runWrite(const std::optional<double>& excess, Write&& write)
{
    // change is filled by the write lambda (its notice) and from its return value (the payment
    // row); it is returned only when the write succeeded.
    PaymentChange change;
    const Result<void> written = attemptWrite(
        [&] {
            // write runs inside the transaction, and the changes it collected are queued in that
            // same transaction before it ends.
            noteQueued(LocalDb::instance().transaction([&](SqlDb& tx) {
                QueuedChanges changes;
                change.payment = write(tx, changes, change);
                return queueInTransaction(tx, changes);
            }));
        },
        QStringLiteral("Save failed: "));
    // excess is held by reference, so a value the write set before failing reaches the error;
    // editPayment's beyond depends on this.
    if (!written)
        return shared::PaymentError{written.error(), excess};
    return change;
}

// For the writes that never carry an excess.
template <typename Write>
PaymentResult runWrite(Write&& write)
{
    return runWrite(std::nullopt, std::forward<Write>(write));
}

} // namespace

// Any text other than "customer", an empty one included, counts as a supplier.
PartyKind partyKindOf(const QString& partyType)
{
    return partyType == QLatin1String("customer") ? PartyKind::customer : PartyKind::supplier;
}

// Returns one of two fixed names; the queries in this file splice it into their SQL.
QString paymentTable(PartyKind kind)
{
    return kind == PartyKind::customer ? QStringLiteral("customer_payments") : QStringLiteral("supplier_payments");
}

QString partyColumn(PartyKind kind)
{
    return kind == PartyKind::customer ? QStringLiteral("customer_id") : QStringLiteral("supplier_id");
}

// ---- the party lists --------------------------------------------------------

Rows loadParties(PartyKind kind, const QString& businessId)
{
    return loadParties(LocalDb::instance().db(), kind, businessId);
}

// With no business selected the list is empty and no query runs. Each row gets its
// computed_balance floored at 0, so a party in credit is listed as settled.
Rows loadParties(SqlDb& db, PartyKind kind, const QString& businessId)
{
    if (businessId.isEmpty())
        return {};
    Rows rows = kind == PartyKind::customer ? loadCustomersWithBalances(db, businessId)
                                            : loadSuppliersWithBalances(db, businessId);
    for (Row& row : rows)
        row.set(kBalanceKey, std::max(0.0, row.real(QStringLiteral("computed_balance"))));
    return rows;
}

bool isOutstanding(const Row& party)
{
    return party.real(kBalanceKey) > kSettledTolerance;
}

// The search is trimmed and matched case-insensitively anywhere in the name; an empty search keeps
// every row. Rows keep their order within each section.
PartySections splitParties(const Rows& rows, const QString& search)
{
    const QString needle = search.trimmed();
    PartySections sections;
    for (const Row& row : rows) {
        if (!needle.isEmpty() && !row.text(QStringLiteral("name")).contains(needle, Qt::CaseInsensitive))
            continue;
        (isOutstanding(row) ? sections.outstanding : sections.settled).append(row);
    }
    return sections;
}

QString searchHint(PartyKind kind)
{
    return QStringLiteral("Search ")
        + (kind == PartyKind::customer ? QStringLiteral("customers") : QStringLiteral("suppliers"))
        + QStringLiteral("\u2026");
}

QString outstandingHeading(PartyKind kind)
{
    return kind == PartyKind::customer ? QStringLiteral("OUTSTANDING \u2014 CUSTOMER OWES")
                                       : QStringLiteral("OUTSTANDING \u2014 WE OWE");
}

QString owedWords(PartyKind kind)
{
    return kind == PartyKind::customer ? QStringLiteral("owes you") : QStringLiteral("you owe");
}

// ---- one party's payments ---------------------------------------------------

double partyBalance(PartyKind kind, const QString& partyId)
{
    return kind == PartyKind::customer ? computeCustomerBalance(partyId) : computeSupplierBalance(partyId);
}

PartyPayments loadPartyPayments(PartyKind kind, const QString& partyId)
{
    // SQLite orders NULL below every text, so undated payments come last.
    PartyPayments out;
    // Newest payment_date first; for equal dates the later inserted row (higher rowid) comes
    // first.
    out.payments = LocalDb::instance().db().query(
        QStringLiteral("SELECT * FROM %1 WHERE %2=? AND is_deleted=0 ORDER BY payment_date DESC, rowid DESC")
            .arg(paymentTable(kind), partyColumn(kind)),
        {partyId});
    out.balance = partyBalance(kind, partyId);
    return out;
}

QString balanceLine(PartyKind kind, double balance)
{
    // A balance within kSettledTolerance, or any negative one, reads as fully settled.
    if (balance <= kSettledTolerance)
        return QStringLiteral("Fully settled");
    return (kind == PartyKind::customer ? QStringLiteral("Owes you") : QStringLiteral("You owe")) + QStringLiteral(": ")
        + formatMoney(balance);
}

QString paymentDateText(const Row& payment)
{
    const QString date = payment.text(QStringLiteral("payment_date"));
    // Keeps only the first ten characters of the stored date; a shorter text is shown whole.
    return date.size() >= 10 ? date.left(10) : date;
}

QString deleteQuestion(const Row& payment)
{
    const QString amount = formatMoney(payment.real(QStringLiteral("amount")));
    return QStringLiteral("Delete payment of ") + amount + QStringLiteral("?\nThis will increase the balance by ")
        + amount + QStringLiteral(".");
}

// ---- the payment form -------------------------------------------------------

PaymentDraft draftFor(const std::optional<Row>& existing)
{
    // A new payment starts at 0.00 by Cash with no notes; an edit starts from the stored amount to
    // two decimals, its method and its notes.
    if (!existing)
        return {QStringLiteral("0.00"), QStringLiteral("Cash"), {}};
    return {toFixed(existing->real(QStringLiteral("amount")), 2), shared::methodOf(*existing),
            existing->text(QStringLiteral("notes"))};
}

QString limitMessage(double amount, double balance, double oldAmount)
{
    return QStringLiteral("Payment of ") + formatMoney(amount)
        + QStringLiteral(" would make balance negative (current balance: ") + formatMoney(balance)
        + QStringLiteral("). Max payment: ") + formatMoney(balance + oldAmount);
}

// Rejects a missing or too large amount first, then any amount that would take the balance below
// -kSettledTolerance once the old amount is given back. With balance 50 and old amount 20, 70
// passes and 80 fails with a maximum of 70.
Result<void> checkAmount(const QString& amountText, double balance, double oldAmount)
{
    const std::optional<double> amount = amountOf(amountText);
    if (!amount)
        return Error::invalid(amountMissingText());
    if (isTooLarge(*amount))
        return Error::invalid(amountTooLargeMessage());
    if (balance - (*amount - oldAmount) < -kSettledTolerance)
        return Error::invalid(limitMessage(*amount, balance, oldAmount));
    return {};
}

bool canChangePayments(const QString& role)
{
    // A role must be allowed to change both payment tables; either one alone is not enough.
    return role_rules::mayWrite(role, QStringLiteral("customer_payments"), role_rules::Write::change)
        && role_rules::mayWrite(role, QStringLiteral("supplier_payments"), role_rules::Write::change);
}

QString deletedMeanwhileText()
{
    return QStringLiteral("This payment was deleted meanwhile.");
}

QString notAllowedText()
{
    return QStringLiteral("Only an account owner or an admin can change payments.");
}

// Checks only the amount and the business before the transaction; canChangePayments is consulted
// by edit and delete, not here.
PaymentResult recordPayment(PartyKind kind, const Row& party, const QString& businessId, const PaymentDraft& draft,
                            const UserSession& session)
{
    const std::optional<double> amount = amountOf(draft.amount);
    if (!amount)
        return failed(Error::invalid(amountMissingText()));
    if (isTooLarge(*amount))
        return failed(Error::invalid(amountTooLargeMessage()));
    if (businessId.isEmpty())
        return failed(Error::invalid(QStringLiteral("No business is selected.")));
    const QString partyId = party.text(QStringLiteral("id"));
    const QString now = nowTimestamp();
    return runWrite([&](SqlDb& tx, QueuedChanges& changes, PaymentChange&) {
        // The balance is read again at write time, so the limit stands on the current balance
        // rather than the one the form showed.
        const double balance = partyBalance(kind, partyId);
        if (balance - *amount < -kSettledTolerance)
            throw Refusal(Error::invalid(limitMessage(*amount, balance, 0)));
        const Row payment =
            newPaymentRow(kind, partyId, businessId, *amount, draft.method, shared::trimmedOrNull(draft.notes), now);
        // The new row is on account, and the full row is queued as an INSERT.
        tx.insertNew(paymentTable(kind), payment);
        changes.append({paymentTable(kind), payment.text(QStringLiteral("id")), QStringLiteral("INSERT"), payment});
        // The result of settleParty is not used here, so a new payment never gets a credit notice.
        settleParty(tx, kind, partyId, now, changes);
        audit(tx, kind, party, payment, session,
              QStringLiteral("Payment recorded: ") + formatMoney(*amount) + QStringLiteral(" (") + draft.method
                  + QStringLiteral(")"),
              std::nullopt, *amount);
        return payment;
    });
}

PaymentResult editPayment(PartyKind kind, const Row& party, const Row& payment, const PaymentDraft& draft,
                          const UserSession& session, shared::Excess excess)
{
    // Role and amount are checked before any database work; the limit is checked inside the
    // transaction.
    if (!canChangePayments(session.role))
        return failed(Error::forbidden(notAllowedText()));
    const std::optional<double> amount = amountOf(draft.amount);
    if (!amount)
        return failed(Error::invalid(amountMissingText()));
    if (isTooLarge(*amount))
        return failed(Error::invalid(amountTooLargeMessage()));
    const QString id = payment.text(QStringLiteral("id"));
    const QString now = nowTimestamp();
    std::optional<double> beyond;
    return runWrite(beyond, [&](SqlDb& tx, QueuedChanges& changes, PaymentChange& result) {
        // Read again: the payment may have been changed or deleted since the
        // form opened, and the limit stands on what is stored now.
        const Row stored = livePayment(tx, kind, id);
        // The old amount and the party come from the stored row, not from the caller's copy.
        const double oldAmount = stored.real(QStringLiteral("amount"));
        const QString partyId = stored.text(partyColumn(kind));
        const double balance = partyBalance(kind, partyId);
        if (balance - (*amount - oldAmount) < -kSettledTolerance)
            throw Refusal(Error::invalid(limitMessage(*amount, balance, oldAmount)));

        // A payment of a sale or purchase takes no more than it can; the
        // rest is refused or, as the user chose, a payment on account.
        double kept = *amount;
        // Example: with room 50 and a typed 70, refuse sets beyond to 20 and fails with a conflict
        // naming it; onAccount keeps 50 on this payment and records 20 separately below.
        if (const std::optional<double> room = roomFor(tx, kind, stored); room && *amount > *room + kSettledTolerance) {
            if (excess == shared::Excess::refuse) {
                beyond = *amount - *room;
                throw Refusal(Error::conflict(
                    shared::excessMessage(QStringLiteral("This payment belongs to a %1 that can take at most %2 of it.")
                                              .arg(documentWord(kind), formatMoney(*room)),
                                          *beyond)));
            }
            kept = *room;
        }

        const QVariant notes = shared::trimmedOrNull(draft.notes);
        const int changed = tx.execute(
            QStringLiteral(
                "UPDATE %1 SET amount=?, payment_method=?, notes=?, updated_at=? WHERE id=? AND is_deleted=0")
                .arg(paymentTable(kind)),
            {kept, draft.method, notes, now, id});
        // Zero changed rows means the payment was deleted between the read and this update.
        if (changed != 1)
            throw Refusal(Error::notFound(deletedMeanwhileText()));
        // The payload starts from the stored row with the new values set, and only editKeys are
        // sent, so payment_date and created_at stay out.
        Row written = stored;
        written.set(QStringLiteral("amount"), kept);
        written.set(QStringLiteral("payment_method"), draft.method);
        written.set(QStringLiteral("notes"), notes);
        written.set(QStringLiteral("updated_at"), now);
        changes.append({paymentTable(kind), id, QStringLiteral("UPDATE"), livePayload(written, editKeys(kind))});
        // The sale or purchase moves by what this payment kept, not by the typed amount: an old 30
        // that now keeps 50 adds 20.
        moveRecordedPaid(tx, kind, stored, kept - oldAmount, now, changes);
        audit(tx, kind, party, written, session,
              QStringLiteral("Payment edited: ") + formatMoney(oldAmount) + QStringLiteral(" \u2192 ")
                  + formatMoney(kept),
              oldAmount, kept);
        // The on-account row takes the stored payment's business, method and notes, and it gets
        // its own audit entry as a recorded payment.
        if (*amount - kept > kEpsilon) {
            const Row onAccount = newPaymentRow(kind, partyId, stored.text(QStringLiteral("business_id")),
                                                *amount - kept, draft.method, notes, now);
            tx.insertNew(paymentTable(kind), onAccount);
            changes.append(
                {paymentTable(kind), onAccount.text(QStringLiteral("id")), QStringLiteral("INSERT"), onAccount});
            audit(tx, kind, party, onAccount, session,
                  QStringLiteral("Payment recorded: ") + formatMoney(*amount - kept) + QStringLiteral(" (")
                      + draft.method + QStringLiteral(", on account)"),
                  std::nullopt, *amount - kept);
        }
        // Settling runs after every row has changed, so it sees the final amounts; only the credit
        // taken from sales becomes the notice.
        result.notice = creditNotice(settleParty(tx, kind, partyId, now, changes));
        return written;
    });
}

PaymentResult deletePayment(PartyKind kind, const Row& party, const Row& payment, const UserSession& session)
{
    if (!canChangePayments(session.role))
        return failed(Error::forbidden(notAllowedText()));
    const QString id = payment.text(QStringLiteral("id"));
    const QString now = nowTimestamp();
    return runWrite([&](SqlDb& tx, QueuedChanges& changes, PaymentChange& result) {
        const Row stored = livePayment(tx, kind, id);
        // A soft delete: the row stays with is_deleted=1, and its retirement is queued through
        // retiredChange.
        const int changed =
            tx.execute(QStringLiteral("UPDATE %1 SET is_deleted=1, updated_at=? WHERE id=? AND is_deleted=0")
                           .arg(paymentTable(kind)),
                       {now, id});
        if (changed != 1)
            throw Refusal(Error::notFound(deletedMeanwhileText()));
        const double oldAmount = stored.real(QStringLiteral("amount"));
        changes.append(retiredChange(paymentTable(kind), id, now));
        // Takes the whole old amount back from the sale or purchase that recorded the payment.
        moveRecordedPaid(tx, kind, stored, -oldAmount, now, changes);
        result.notice = creditNotice(settleParty(tx, kind, stored.text(partyColumn(kind)), now, changes));
        Row written = stored;
        written.set(QStringLiteral("is_deleted"), 1);
        written.set(QStringLiteral("updated_at"), now);
        // The audit receives the row in its deleted state; having no after value makes the entry a
        // deletion.
        audit(tx, kind, party, written, session,
              QStringLiteral("Payment deleted: ") + formatMoney(oldAmount) + QStringLiteral(" \u2192 ")
                  + formatMoney(0),
              oldAmount, std::nullopt);
        return written;
    });
}

} // namespace twl::payments
