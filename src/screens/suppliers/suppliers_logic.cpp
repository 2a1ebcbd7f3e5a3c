/*
 * Carries out the work of the suppliers screens against the local database. It lists suppliers
 * owed money, soft-deletes a supplier after asking the delete guard again, inserts and edits
 * suppliers, gathers a supplier's purchases, lines and payments for the detail, and records
 * payments. Each write goes through LocalDb together with its audit entry and the sync-queue rows
 * for the same change, in one transaction. recordPayment takes the longest path: it checks the
 * amount text, then in a single transaction applies the money to a purchase, moves any excess onto
 * account, updates the stored balance owed and queues each changed row.
 */
#include "screens/suppliers/suppliers_logic.h"

#include "core/database/local_db.h"
#include "core/repositories/repository_support.h"
#include "core/services/audit_service.h"
#include "core/services/balances.h"
#include "core/services/open_items.h"
#include "core/services/delete_guard.h"
#include "core/services/statement_service.h"
#include "core/sync/sync_service.h"
#include "core/utils/formatters.h"
#include "core/utils/numbers.h"
#include "core/utils/quantity_text.h"
#include "providers/auth_provider.h"
#include "providers/suppliers_provider.h"
#include "screens/shared/money_logic.h"
#include "screens/shared/party_logic.h"
#include "screens/shared/sending_logic.h"
#include "screens/shared/session_logic.h"

#include <QHash>
#include <QVariantList>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace twl::suppliers {

using repository_support::attemptWrite;
using repository_support::commitWithQueue;
using repository_support::noteQueued;
using repository_support::QueuedChange;
using repository_support::QueuedChanges;
using repository_support::queueInTransaction;
using repository_support::Refusal;
using repository_support::retiredChange;
using repository_support::storeSupplierOwed;
using shared::BatchOutcome;
using shared::counted;
using shared::trimmedOrNull;

namespace {

// Table name shared by the soft-delete update and its queued retiring change, so both name the
// same table.
const QString kSuppliers = QStringLiteral("suppliers");

// A null column gives nullopt rather than text, so PurchaseDetail can tell a missing date or
// reference apart from a stored one.
std::optional<QString> textOrNone(const Row& row, const QString& column)
{
    if (row.isNull(column))
        return std::nullopt;
    return row.text(column);
}

} // namespace

// ---- the list -----------------------------------------------------------

bool hasEmail(const Row& supplier)
{
    return !supplier.isNull(QStringLiteral("supplier_email"));
}

// ---- deleting ---------------------------------------------------------------

QString deleteQuestion(const Row& supplier)
{
    return QStringLiteral("Delete \"%1\"? This cannot be undone.").arg(supplier.text(QStringLiteral("name")));
}

Result<void> deleteSupplier(const Row& supplier, const UserSession& session)
{
    const QString id = supplier.text(QStringLiteral("id"));
    // Something may have been bought from the supplier while the question was open.
    if (Result<void> check = attemptWrite([&] { return DeleteGuard::instance().checkSupplier(id); }); !check)
        return check;
    // The deletion is queued with it, so a pull never brings the supplier
    // back; it travels as a retiring edit, as voids do (removing a record is
    // the owner's alone).
    const QString now = nowTimestamp();
    // The row is only flagged with is_deleted=1, not removed, and the same `now` stamps both its
    // updated_at and the retiring change. The audit entry is written in this transaction and the
    // returned queue rows are committed with it, so the flag and the log entry exist together or
    // not at all.
    return commitWithQueue([&](SqlDb& tx) {
        tx.update(kSuppliers, Row{{QStringLiteral("is_deleted"), 1}, {QStringLiteral("updated_at"), now}},
                  QStringLiteral("id=?"), {id});
        AuditService::instance().logInTransaction(tx,
                                                  {AuditAction::supplierDeleted, session.businessId.value_or(QString()),
                                                   id, supplier.text(QStringLiteral("name")),
                                                   QStringLiteral("supplier"), session.id, session.username});
        return QueuedChanges{retiredChange(kSuppliers, id, now)};
    });
}

// ---- payment requests -------------------------------------------------------

Rows suppliersOwed(const QString& businessId)
{
    // Only balances that pass isOwedAmount are kept; the e-mail is copied from supplier_email as
    // the loaded row has it.
    Rows owed;
    for (const Row& supplier : loadSuppliersWithBalances(businessId)) {
        const double balance = supplier.real(QStringLiteral("computed_balance"));
        if (isOwedAmount(balance)) {
            owed.append(Row{{QStringLiteral("id"), supplier.value(QStringLiteral("id"))},
                            {QStringLiteral("name"), supplier.value(QStringLiteral("name"))},
                            {QStringLiteral("email"), supplier.value(QStringLiteral("supplier_email"))},
                            {QStringLiteral("balance"), balance}});
        }
    }
    // Equal balances keep the name order of the list.
    std::stable_sort(owed.begin(), owed.end(), [](const Row& a, const Row& b) {
        // Descending by balance: balances 40, 120, 40 come out as 120, then the two 40s in the
        // order they were loaded.
        return a.real(QStringLiteral("balance")) > b.real(QStringLiteral("balance"));
    });
    return owed;
}

BatchSummary summarizeBatch(const Rows& rows)
{
    // mid(0, 5) gives at most five rows, and fewer or none for a shorter list, while the count
    // line still counts every row.
    return {counted(int(rows.size()), QStringLiteral("supplier")) + QStringLiteral(" with outstanding balances."),
            rows.mid(0, 5)};
}

QCoro::Task<BatchOutcome> sendPaymentRequests(Rows rows, QString businessName)
{
    // businessName is captured by value because the sending goes on across suspensions after this
    // call returns; each row gives only its id and name to the statement service.
    return shared::sendEach(std::move(rows), [businessName](const Row& row) {
                                return StatementService::instance().sendSupplierStatement(
                                    businessName, row.text(QStringLiteral("id")), row.text(QStringLiteral("name")));
                            });
}

QString failedRequestsMessage(int failed)
{
    return counted(failed, QStringLiteral("payment request")) + QStringLiteral(" could not be sent.");
}

// ---- the supplier form ------------------------------------------------------

SupplierDraft draftFor(const std::optional<Row>& existing)
{
    // No row to edit gives a default-constructed draft with three empty strings.
    if (!existing)
        return {};
    return {existing->text(QStringLiteral("name")), existing->text(QStringLiteral("phone")),
            existing->text(QStringLiteral("supplier_email"))};
}

std::optional<Row> findDuplicate(const QString& businessId, const QString& name)
{
    return shared::findSameName(shared::PartyTable::suppliers, businessId, name);
}

QString duplicateMessage(const Row& match)
{
    return shared::sameNameMessage(QStringLiteral("supplier"), match);
}

Result<Row> addSupplier(const QString& businessId, const SupplierDraft& draft)
{
    // Checked before anything is built, so an empty business id writes nothing.
    if (businessId.isEmpty())
        return Error::invalid(QStringLiteral("No business is selected."));
    const QString now = nowTimestamp();
    // The name is trimmed but kept even when blank; phone and e-mail go through trimmedOrNull.
    // created_at and updated_at share one timestamp, and balance_owed starts at 0.
    const Row row{
        {QStringLiteral("id"), generateUuid()},
        {QStringLiteral("business_id"), businessId},
        {QStringLiteral("name"), draft.name.trimmed()},
        {QStringLiteral("phone"), trimmedOrNull(draft.phone)},
        {QStringLiteral("supplier_email"), trimmedOrNull(draft.email)},
        {QStringLiteral("balance_owed"), 0.0},
        {QStringLiteral("created_at"), now},
        {QStringLiteral("updated_at"), now},
        {QStringLiteral("is_deleted"), 0},
    };
    // The row given back is the one passed to the insert, not one read back from the database.
    if (Result<void> written = shared::insertQueued(shared::PartyTable::suppliers, row); !written)
        return written.error();
    return row;
}

Result<Row> updateSupplier(const QString& businessId, const Row& existing, const SupplierDraft& draft)
{
    const QString id = existing.text(QStringLiteral("id"));
    // balance_owed, created_at and business_id are not part of the change; the business id passed
    // in is not checked against the stored row.
    const Row changes{
        {QStringLiteral("name"), draft.name.trimmed()},
        {QStringLiteral("phone"), trimmedOrNull(draft.phone)},
        {QStringLiteral("supplier_email"), trimmedOrNull(draft.email)},
        {QStringLiteral("updated_at"), nowTimestamp()},
    };
    // Only the changed columns travel.
    if (Result<void> written = shared::updateQueued(shared::PartyTable::suppliers, id, changes); !written)
        return written.error();
    // Built from the changes rather than read back, so it lacks balance_owed and created_at, and
    // is_deleted is set to 0 without reading the stored flag.
    return Row{
        {QStringLiteral("id"), id},
        {QStringLiteral("business_id"), businessId},
        {QStringLiteral("name"), changes.value(QStringLiteral("name"))},
        {QStringLiteral("phone"), changes.value(QStringLiteral("phone"))},
        {QStringLiteral("supplier_email"), changes.value(QStringLiteral("supplier_email"))},
        {QStringLiteral("updated_at"), changes.value(QStringLiteral("updated_at"))},
        {QStringLiteral("is_deleted"), 0},
    };
}

// ---- the supplier detail --------------------------------------------------

SupplierHistory loadHistory(const QString& supplierId)
{
    // Same as the overload below, on the main LocalDb connection.
    return loadHistory(LocalDb::instance().db(), supplierId);
}

SupplierHistory loadHistory(SqlDb& db, const QString& supplierId)
{
    SupplierHistory history;
    // Only live purchases, newest purchase date first, which is the order history.purchases keeps.
    const Rows purchases = db.query(
        QStringLiteral("SELECT p.id, p.purchase_date, p.total_amount, p.amount_paid, p.reference_no "
                       "FROM purchases p WHERE p.supplier_id=? AND p.is_deleted=0 ORDER BY p.purchase_date DESC"),
        {supplierId});
    // Every line of those purchases in one pass. Products, units and batches
    // are shown whether or not they were deleted since; a line whose row is
    // missing is left out.
    QHash<QString, Rows> lines;
    // ORDER BY pi.rowid keeps each purchase's lines in the order they were stored once they are
    // grouped below.
    const Rows allLines =
        db.query(QStringLiteral("SELECT pi.purchase_id, pr.name AS product_name, pu.unit_name, "
                                "  pi.qty_purchased AS qty, pi.cost_per_unit AS unit_cost, pi.line_total, "
                                "  b.batch_number "
                                "FROM purchases p "
                                "JOIN purchase_items pi ON pi.purchase_id = p.id "
                                "JOIN product_units pu ON pu.id = pi.product_unit_id "
                                "JOIN products pr ON pr.id = pi.product_id "
                                "JOIN batches b ON b.id = pi.batch_id "
                                "WHERE p.supplier_id = ? AND p.is_deleted = 0 AND pi.is_deleted = 0 "
                                "ORDER BY pi.rowid"),
                 {supplierId});
    // Groups the lines by purchase id in one pass; a purchase with no line gets an empty list from
    // lines.value below.
    for (const Row& line : allLines) {
        lines[line.text(QStringLiteral("purchase_id"))].append(
            Row{{QStringLiteral("product_name"), line.value(QStringLiteral("product_name"))},
                {QStringLiteral("unit_name"), line.value(QStringLiteral("unit_name"))},
                {QStringLiteral("qty"), line.value(QStringLiteral("qty"))},
                {QStringLiteral("unit_cost"), line.value(QStringLiteral("unit_cost"))},
                {QStringLiteral("line_total"), line.value(QStringLiteral("line_total"))},
                {QStringLiteral("batch_number"), line.value(QStringLiteral("batch_number"))}});
    }
    // Each purchase's paid figure by the balance rule: payments on account
    // settle the oldest purchases first.
    const OpenItems items = OpenItems::readFor(db, PartyLedger::suppliers, {supplierId});
    for (const Row& purchase : purchases) {
        PurchaseDetail detail;
        detail.id = purchase.text(QStringLiteral("id"));
        detail.purchaseDate = textOrNone(purchase, QStringLiteral("purchase_date"));
        detail.referenceNo = textOrNone(purchase, QStringLiteral("reference_no"));
        detail.total = purchase.real(QStringLiteral("total_amount"));
        // OpenItems receives the purchase's total and its stored amount_paid and gives the paid
        // figure by the balance rule, so this can differ from the stored column.
        detail.amountPaid =
            items.paid(detail.id, supplierId, detail.total, purchase.value(QStringLiteral("amount_paid")));
        detail.items = lines.value(detail.id);
        // Totals of live purchases only, since the query left deleted ones out.
        history.totalPurchased += detail.total;
        history.purchases.append(detail);
    }
    history.payments =
        db.query(QStringLiteral("SELECT id, amount, payment_method, payment_date, notes FROM supplier_payments "
                                "WHERE supplier_id=? AND is_deleted=0 ORDER BY payment_date DESC"),
                 {supplierId});
    // Sums every live payment, those tied to a purchase and those on account alike.
    for (const Row& payment : history.payments)
        history.totalPaid += payment.real(QStringLiteral("amount"));
    // The payment made when a purchase is recorded is a payment row of its
    // own, so the purchases' amounts paid do not enter the balance again.
    history.balance = computeSupplierBalance(db, supplierId);
    return history;
}

Rows historyRows(const SupplierHistory& history)
{
    Rows rows;
    // Room for one row per purchase and one per payment.
    rows.reserve(history.purchases.size() + history.payments.size());
    for (const PurchaseDetail& purchase : history.purchases) {
        QVariantList lines;
        for (const Row& item : purchase.items)
            lines.append(item.toMap());
        // The "purchase:" prefix keeps a purchase id from colliding with a payment id in the same
        // list; the lines become a QVariantList of maps.
        rows.append(Row{{QStringLiteral("id"), QStringLiteral("purchase:") + purchase.id},
                        {QStringLiteral("kind"), QStringLiteral("purchase")},
                        {QStringLiteral("title"), purchaseHeading(purchase)},
                        {QStringLiteral("total"), purchase.total},
                        {QStringLiteral("paid"), purchase.amountPaid},
                        {QStringLiteral("owing"), purchaseBalance(purchase)},
                        {QStringLiteral("lines"), lines}});
    }
    // Payments follow all purchases, in the order of history.payments.
    shared::appendPaymentRows(rows, history.payments);
    return rows;
}

QString purchaseHeading(const PurchaseDetail& purchase)
{
    QString heading =
        QStringLiteral("Purchase \u2014 ") + formatDate(parseDate(purchase.purchaseDate.value_or(QString())));
    // Only a null reference leaves the part out; a stored empty text still adds the separator and
    // "Ref:".
    if (purchase.referenceNo)
        heading += QStringLiteral("  \u00b7  Ref: ") + *purchase.referenceNo;
    return heading;
}

QString itemQuantity(const Row& item)
{
    // The quantity as formatQuantity renders it, a space, then the unit name of the line's product
    // unit.
    return formatQuantity(item.value(QStringLiteral("qty"))) + QLatin1Char(' ')
        + item.text(QStringLiteral("unit_name"));
}

double purchaseBalance(const PurchaseDetail& purchase)
{
    // Uses the balance-rule paid figure set by loadHistory: a total of 100 with 60 paid gives 40.
    return purchase.total - purchase.amountPaid;
}

// ---- the supplier payment form -------------------------------------------

QString balancePrefill(const QString& supplierId)
{
    // The balance rule's figure rounded to two decimals: 40.5 becomes "40.50".
    return toFixed(computeSupplierBalance(supplierId), 2);
}

Rows loadOpenPurchases(const QString& supplierId)
{
    // The outstanding column and its filter use the stored amount_paid, not the OpenItems figure
    // that loadHistory shows; kOwedCutoff is bound as the second parameter. A purchase of 100 with
    // 60 paid is listed with 40 outstanding.
    return LocalDb::instance().db().query(
        QStringLiteral("SELECT id, purchase_date, total_amount, amount_paid, "
                       "  total_amount - amount_paid AS outstanding, reference_no "
                       "FROM purchases WHERE supplier_id=? AND is_deleted=0 AND (total_amount - amount_paid) > ? "
                       "ORDER BY purchase_date ASC"),
        {supplierId, kOwedCutoff});
}

QString openPurchaseLabel(const Row& purchase)
{
    // The reference part appears only when the column is not null.
    QString label = formatDate(parseDate(purchase.text(QStringLiteral("purchase_date"))));
    if (!purchase.isNull(QStringLiteral("reference_no")))
        label += QStringLiteral(" \u00b7 ") + purchase.text(QStringLiteral("reference_no"));
    return label + QStringLiteral(" \u2014 ") + formatMoney(purchase.real(QStringLiteral("outstanding")))
        + QStringLiteral(" due");
}

QString outstandingText(const Row& purchase)
{
    return toFixed(purchase.real(QStringLiteral("outstanding")), 2);
}

Result<Row, shared::PaymentError> recordPayment(const Row& supplier, const std::optional<QString>& purchaseId,
                                                const QString& amountText, const QString& method, const QString& notes,
                                                shared::Excess excess)
{
    // Checks run in this order and stop at the first failure: parse, finite and above zero, the
    // size limit read from the text itself, then a selected business; none of them touches the
    // database.
    const std::optional<double> amount = tryParseDecimal(amountText);
    if (!amount || !std::isfinite(*amount) || *amount <= 0)
        return shared::PaymentError{Error::invalid({})};
    if (Result<void> limit = shared::checkAmountLimit(amountText); !limit)
        return shared::PaymentError{limit.error()};
    const QString businessId = shared::currentBusinessId();
    if (businessId.isEmpty())
        return shared::PaymentError{Error::invalid(QStringLiteral("No business is selected."))};

    const QString supplierId = supplier.text(QStringLiteral("id"));
    const QString now = nowTimestamp();
    // Each call draws a new uuid, so a purchase payment and its on-account remainder get distinct
    // ids. Both share `now` as payment, creation and update time, and a missing purchase is stored
    // as null.
    const auto paymentRow = [&](const std::optional<QString>& purchase, double paid) {
        return Row{
            {QStringLiteral("id"), generateUuid()},
            {QStringLiteral("business_id"), businessId},
            {QStringLiteral("supplier_id"), supplierId},
            {QStringLiteral("purchase_id"), purchase ? QVariant(*purchase) : QVariant()},
            {QStringLiteral("amount"), paid},
            {QStringLiteral("payment_method"), method},
            {QStringLiteral("notes"), trimmedOrNull(notes)},
            {QStringLiteral("payment_date"), now},
            {QStringLiteral("created_at"), now},
            {QStringLiteral("updated_at"), now},
            {QStringLiteral("is_deleted"), 0},
        };
    };

    // Logs one audit entry per payment row, inside the same transaction, with that row's own id
    // and amount.
    const auto audit = [&](SqlDb& tx, const Row& row) {
        AuditService::instance().logInTransaction(
            tx,
            paymentRecordedEntry(businessId, row.text(QStringLiteral("id")), supplier.text(QStringLiteral("name")),
                                 QStringLiteral("supplier_payment"), row.real(QStringLiteral("amount")), method));
    };

    // The payment, the raise of the purchase's amount paid, the supplier's
    // stored balance owed, their audit entries and their queue rows stand or
    // fall together. A
    // payment against a purchase takes at most what is due on it; the rest
    // is refused or, as the user chose, a payment on account of its own.
    Row payment;
    std::optional<double> beyond; // noted before a refusal for paying more than is due
    // The transaction gives back the queued ids; noteQueued runs only after it returns, so only a
    // completed transaction is noted.
    const Result<void> written = attemptWrite([&] {
        const QStringList queued = LocalDb::instance().transaction([&](SqlDb& tx) {
            QueuedChanges changes;
            // Starts as the whole amount; only a purchase with less due can lower it.
            double applied = *amount;
            if (purchaseId) {
                const Row purchase = tx.queryOne(QStringLiteral("SELECT total_amount, amount_paid FROM purchases "
                                                                "WHERE id=? AND supplier_id=? AND is_deleted=0"),
                                                 {*purchaseId, supplierId});
                // Nothing is found for a deleted purchase, one belonging to another supplier, or
                // an unknown id; the thrown Refusal ends the transaction before anything is
                // written.
                if (purchase.isEmpty()) {
                    throw Refusal(Error::notFound(QStringLiteral(
                        "This purchase is no longer open. Choose another or record a general payment.")));
                }
                // Clamped at zero, so a purchase whose stored amount_paid exceeds its total counts
                // as nothing due.
                const double due = std::max(
                    0.0, purchase.real(QStringLiteral("total_amount")) - purchase.real(QStringLiteral("amount_paid")));
                // An amount up to kSettledTolerance above the due is applied whole, and the UPDATE
                // below caps amount_paid at the total. With 40 due and an amount of 100, refusing
                // sets beyond to 60 and throws; choosing on account applies 40 here and books 60
                // separately below.
                if (*amount > due + kSettledTolerance) {
                    if (excess == shared::Excess::refuse) {
                        beyond = *amount - due;
                        throw Refusal(Error::conflict(shared::excessMessage(
                            QStringLiteral("This purchase has %1 due.").arg(formatMoney(due)), *beyond)));
                    }
                    applied = due;
                }
            }
            // With the on-account choice and a purchase that has nothing due, applied is 0: no
            // purchase payment is written, and the on-account row becomes `payment` below.
            if (!purchaseId || applied > kEpsilon) {
                payment = paymentRow(purchaseId, applied);
                tx.insert(QStringLiteral("supplier_payments"), payment);
                audit(tx, payment);
                changes.append({QStringLiteral("supplier_payments"), payment.text(QStringLiteral("id")),
                                QStringLiteral("INSERT"), payment});
            }
            if (purchaseId && applied > kEpsilon) {
                // MIN caps amount_paid at the total, and COALESCE reads a null amount_paid as 0.
                // The queued change reads back only id, amount_paid and updated_at, so only those
                // columns travel.
                tx.execute(QStringLiteral(
                               "UPDATE purchases SET amount_paid = MIN(total_amount, COALESCE(amount_paid, 0) + ?), "
                               "updated_at=? WHERE id=?"),
                           {applied, now, *purchaseId});
                changes.append(
                    {QStringLiteral("purchases"), *purchaseId, QStringLiteral("UPDATE"),
                     tx.queryOne(QStringLiteral("SELECT id, amount_paid, updated_at FROM purchases WHERE id=?"),
                                 {*purchaseId})});
            }
            // Zero without a purchase, since applied then equals the amount.
            if (*amount - applied > kEpsilon) {
                const Row onAccount = paymentRow(std::nullopt, *amount - applied);
                // `payment` stays the purchase payment when there are two, and takes this row only
                // when none was written above.
                if (payment.isEmpty())
                    payment = onAccount;
                tx.insert(QStringLiteral("supplier_payments"), onAccount);
                audit(tx, onAccount);
                changes.append({QStringLiteral("supplier_payments"), onAccount.text(QStringLiteral("id")),
                                QStringLiteral("INSERT"), onAccount});
            }
            // Runs after the inserts and the purchase update, so the stored balance owed includes
            // this payment; appended only when storeSupplierOwed gives a change.
            if (const std::optional<QueuedChange> owed = storeSupplierOwed(tx, supplierId, now))
                changes.append(*owed);
            return queueInTransaction(tx, changes);
        });
        noteQueued(queued);
    });
    // beyond is empty except after the refusal for paying more than is due.
    if (!written)
        return shared::PaymentError{written.error(), beyond};
    return payment;
}

} // namespace twl::suppliers
