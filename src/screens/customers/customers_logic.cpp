/*
 * Holds the customer screens' logic that needs no widgets: list filtering and tile figures, the
 * statement batch summary and sending, the form draft with its checks, the queued add and update,
 * reading a customer's history and turning it into list rows, and recording a payment. Writes go
 * through the shared insertQueued and updateQueued helpers or through commitWithQueue, each of
 * which pairs the database write with the changes it queues. loadHistory reads sales, their lines
 * and payments from a given database and derives balance and credit from the amount invoiced minus
 * the amount paid.
 */
#include "screens/customers/customers_logic.h"

#include "core/database/local_db.h"
#include "core/repositories/repository_support.h"
#include "core/services/audit_service.h"
#include "core/services/balances.h"
#include "core/services/open_items.h"
#include "core/services/statement_service.h"
#include "core/sync/sync_service.h"
#include "core/utils/formatters.h"
#include "core/utils/numbers.h"
#include "providers/auth_provider.h"
#include "screens/shared/money_logic.h"
#include "screens/shared/party_logic.h"
#include "screens/shared/sending_logic.h"
#include "screens/shared/session_logic.h"

#include <QHash>
#include <QVariantList>

#include <stdexcept>

namespace twl::customers {

using repository_support::commitWithQueue;
using repository_support::QueuedChanges;
using shared::counted;
using shared::currentBusinessId;
using shared::trimmedOrNull;

Rows filterCustomers(const Rows& rows, const QString& search)
{
    return shared::filterByNameOrPhone(rows, search);
}

// computed_balance is used when the row carries it, otherwise the stored balance_owed. Credit
// beats owing: credit 5 with balance 10 shows the Credit badge, credit 0 with balance 10 shows
// Owes, and a balance of 0 or below with no credit shows Settled.
TileFigures tileFigures(const Row& customer)
{
    TileFigures f;
    if (customer.contains(QStringLiteral("computed_balance")))
        f.balance = customer.real(QStringLiteral("computed_balance"));
    else
        f.balance = customer.real(QStringLiteral("balance_owed"));
    f.credit = customer.real(QStringLiteral("computed_credit"));
    f.hasEmail = !customer.text(QStringLiteral("customer_email")).isEmpty();
    if (f.credit > kSettledTolerance)
        f.badge = TileFigures::Badge::Credit;
    else if (f.balance > 0)
        f.badge = TileFigures::Badge::Owes;
    else
        f.badge = TileFigures::Badge::Settled;
    // The statement chip follows isOwedAmount on the balance, separately from the badge rule
    // above.
    f.statementChip = isOwedAmount(f.balance);
    return f;
}

// For example, 8 rows give a count line for 8 customers, the first five rows and "...and 3 more".
// If 3 of them have a non-empty "email" column, it also gives "3 have email addresses..." and "5
// have no email...". A line whose count is zero stays empty.
BatchSummary summarizeBatch(const Rows& rows)
{
    BatchSummary s;
    const int n = int(rows.size());
    s.countLine = counted(n, QStringLiteral("customer")) + QStringLiteral(" with outstanding balances:");
    s.shown = rows.mid(0, 5);
    if (n > 5)
        s.moreLine = QStringLiteral("...and %1 more").arg(n - 5);
    int withEmail = 0;
    for (const Row& row : rows) {
        if (!row.text(QStringLiteral("email")).isEmpty())
            ++withEmail;
    }
    if (withEmail > 0)
        s.withEmailLine = QStringLiteral("%1 have email addresses \u2014 statements will be shared.").arg(withEmail);
    if (n - withEmail > 0)
        s.withoutEmailLine =
            QStringLiteral("%1 have no email \u2014 statements will open share sheet.").arg(n - withEmail);
    return s;
}

QString sentMessage(int count)
{
    return counted(count, QStringLiteral("statement")) + QStringLiteral(" sent.");
}

// Each row is sent by its id and name with the business name; only the number sent is returned.
QCoro::Task<int> sendStatements(Rows rows, QString businessName)
{
    // Named first: a temporary or a capturing lambda inside co_await is
    // destroyed twice by this compiler.
    auto sendOne = [businessName](const Row& row) {
        return StatementService::instance().sendCustomerStatement(businessName, row.text(QStringLiteral("id")),
                                                                  row.text(QStringLiteral("name")));
    };
    auto sending = shared::sendEach(std::move(rows), std::move(sendOne));
    const shared::BatchOutcome outcome = co_await std::move(sending);
    co_return outcome.sent;
}

// Adding starts from empty texts and a "0.00" limit, which the form labels as no limit. Editing
// formats the stored credit_limit to two places.
CustomerDraft draftFor(const std::optional<Row>& existing)
{
    if (!existing)
        return {QString(), QString(), QString(), QStringLiteral("0.00")};
    return {existing->text(QStringLiteral("name")), existing->text(QStringLiteral("phone")),
            existing->text(QStringLiteral("customer_email")),
            toFixed(existing->real(QStringLiteral("credit_limit")), 2)};
}

// A name made only of spaces counts as empty. A negative limit passes, since only its size is
// checked. The email format is not checked here; the form does that.
Result<void> checkDraft(const CustomerDraft& draft)
{
    if (draft.name.trimmed().isEmpty())
        return Error::invalid(QStringLiteral("Name is required"));
    if (isTooLarge(parseDecimal(draft.creditLimit)))
        return Error::invalid(amountTooLargeMessage());
    return {};
}

std::optional<Row> findDuplicate(const QString& businessId, const QString& name)
{
    return shared::findSameName(shared::PartyTable::customers, businessId, name);
}

QString duplicateMessage(const Row& match)
{
    return shared::sameNameMessage(QStringLiteral("customer"), match);
}

// created_at and updated_at share one timestamp. balance_owed starts at 0, and the returned row is
// exactly what was written, including the new id.
Result<Row> addCustomer(const QString& businessId, const CustomerDraft& draft)
{
    const QString now = nowTimestamp();
    const Row row{
        {QStringLiteral("id"), generateUuid()},
        {QStringLiteral("business_id"), businessId},
        {QStringLiteral("name"), draft.name.trimmed()},
        {QStringLiteral("phone"), trimmedOrNull(draft.phone)},
        {QStringLiteral("customer_email"), trimmedOrNull(draft.email)},
        {QStringLiteral("credit_limit"), parseDecimal(draft.creditLimit)},
        {QStringLiteral("balance_owed"), 0.0},
        {QStringLiteral("created_at"), now},
        {QStringLiteral("updated_at"), now},
        {QStringLiteral("is_deleted"), 0},
    };
    if (Result<void> written = shared::insertQueued(shared::PartyTable::customers, row); !written)
        return written.error();
    return row;
}

// Only the five listed columns are queued. The returned copy of `existing` has its name replaced
// but keeps its earlier phone, email and credit limit.
Result<Row> updateCustomer(const QString& /*businessId*/, const Row& existing, const CustomerDraft& draft)
{
    const QString now = nowTimestamp();
    const QString id = existing.text(QStringLiteral("id"));
    const QString name = draft.name.trimmed();
    const QVariant phone = trimmedOrNull(draft.phone);
    const QVariant email = trimmedOrNull(draft.email);
    const double creditLimit = parseDecimal(draft.creditLimit);
    // Only the changed columns travel.
    const Result<void> written = shared::updateQueued(shared::PartyTable::customers, id,
                                                      Row{{QStringLiteral("name"), name},
                                                          {QStringLiteral("phone"), phone},
                                                          {QStringLiteral("customer_email"), email},
                                                          {QStringLiteral("credit_limit"), creditLimit},
                                                          {QStringLiteral("updated_at"), now}});
    if (!written)
        return written.error();
    Row saved = existing;
    saved.set(QStringLiteral("name"), name);
    return saved;
}

// Reads from the local database.
CustomerHistory loadHistory(const QString& customerId)
{
    return loadHistory(LocalDb::instance().db(), customerId);
}

CustomerHistory loadHistory(SqlDb& db, const QString& customerId)
{
    CustomerHistory history;
    const Rows sales = db.query(QStringLiteral("SELECT s.id, s.sale_date, s.total_amount, s.amount_paid FROM sales s "
                                               "WHERE s.customer_id=? AND s.is_deleted=0 ORDER BY s.sale_date DESC"),
                                {customerId});
    // Every line of those sales in one pass over the customer's sales.
    QHash<QString, Rows> lines;
    // One query fetches every line of the customer's live sales. Ordering by rowid keeps each
    // sale's lines in the order they were inserted.
    const Rows allLines =
        db.query(QStringLiteral("SELECT si.sale_id, p.name AS product_name, pu.unit_name, si.qty_sold, "
                                "  si.selling_price_per_unit AS unit_price, "
                                "  si.qty_sold * si.selling_price_per_unit AS line_amount "
                                "FROM sales s "
                                "JOIN sale_items si ON si.sale_id = s.id "
                                "JOIN product_units pu ON pu.id = si.product_unit_id "
                                "JOIN batches b ON b.id = si.batch_id "
                                "JOIN products p ON p.id = b.product_id "
                                "WHERE s.customer_id = ? AND s.is_deleted = 0 AND si.is_deleted = 0 "
                                "ORDER BY si.rowid"),
                 {customerId});
    for (const Row& line : allLines) {
        // Each line keeps only its five display columns; sale_id becomes the hash key instead.
        lines[line.text(QStringLiteral("sale_id"))].append(
            Row{{QStringLiteral("product_name"), line.value(QStringLiteral("product_name"))},
                {QStringLiteral("unit_name"), line.value(QStringLiteral("unit_name"))},
                {QStringLiteral("qty_sold"), line.value(QStringLiteral("qty_sold"))},
                {QStringLiteral("unit_price"), line.value(QStringLiteral("unit_price"))},
                {QStringLiteral("line_amount"), line.value(QStringLiteral("line_amount"))}});
    }
    // Each sale's paid figure by the balance rule: payments on account
    // settle the oldest sales first.
    const OpenItems items = OpenItems::readFor(db, PartyLedger::customers, {customerId});
    for (const Row& sale : sales) {
        SaleDetail detail;
        detail.id = sale.text(QStringLiteral("id"));
        detail.saleDate = sale.text(QStringLiteral("sale_date"));
        detail.total = sale.real(QStringLiteral("total_amount"));
        // The sale's stored amount_paid is passed along with its total for OpenItems to work from.
        detail.amountPaid = items.paid(detail.id, customerId, detail.total, sale.value(QStringLiteral("amount_paid")));
        // A sale with no lines gets an empty list from QHash::value.
        detail.items = lines.value(detail.id);
        history.invoiced += detail.total;
        history.sales.append(detail);
    }
    history.payments =
        db.query(QStringLiteral("SELECT id, amount, payment_method, payment_date, notes FROM customer_payments "
                                "WHERE customer_id=? AND is_deleted=0 ORDER BY payment_date DESC"),
                 {customerId});
    for (const Row& payment : history.payments)
        history.totalPaid += payment.real(QStringLiteral("amount"));
    // For example, 300 invoiced and 350 paid gives a net of -50, which splitBalance divides into
    // the balance and credit figures.
    const CustomerBalanceInfo split = splitBalance(history.invoiced - history.totalPaid);
    history.balance = split.balance;
    history.credit = split.credit;
    return history;
}

Rows historyRows(const CustomerHistory& history)
{
    Rows rows;
    rows.reserve(history.sales.size() + history.payments.size());
    for (const SaleDetail& sale : history.sales) {
        QVariantList lines;
        for (const Row& item : sale.items)
            lines.append(item.toMap());
        // owing is the total minus the paid figure from OpenItems; for example, a total of 100
        // with 60 paid gives 40.
        rows.append(
            Row{{QStringLiteral("id"), QStringLiteral("sale:") + sale.id},
                {QStringLiteral("kind"), QStringLiteral("sale")},
                {QStringLiteral("title"), QStringLiteral("Sale \u2014 ") + formatDate(parseDate(sale.saleDate))},
                {QStringLiteral("total"), sale.total},
                {QStringLiteral("paid"), sale.amountPaid},
                {QStringLiteral("owing"), sale.total - sale.amountPaid},
                {QStringLiteral("lines"), lines}});
    }
    // Payment rows are appended after all sales; the rows are not re-sorted by date here.
    shared::appendPaymentRows(rows, history.payments);
    return rows;
}

QString balancePrefill(const QString& customerId)
{
    // Taken from computeCustomerBalance, not from loadHistory, and formatted with two places.
    return toFixed(computeCustomerBalance(customerId), 2);
}

Result<Row> recordPayment(const Row& customer, const QString& amountText, const QString& method, const QString& notes)
{
    // A text that is not a number, or a number of zero or less, returns an error with empty text,
    // which the payment form shows as no message at all.
    const std::optional<double> amount = tryParseDecimal(amountText);
    if (!amount || *amount <= 0)
        return Error::invalid({});
    if (Result<void> limit = shared::checkAmountLimit(amountText); !limit)
        return limit.error();
    const QString businessId = currentBusinessId();
    if (businessId.isEmpty())
        return Error::invalid(QStringLiteral("No business is selected."));
    const QString now = nowTimestamp();
    const Row row{
        {QStringLiteral("id"), generateUuid()},
        {QStringLiteral("business_id"), businessId},
        {QStringLiteral("customer_id"), customer.text(QStringLiteral("id"))},
        {QStringLiteral("sale_id"), QVariant()},
        {QStringLiteral("amount"), *amount},
        {QStringLiteral("payment_method"), method},
        {QStringLiteral("notes"), trimmedOrNull(notes)},
        {QStringLiteral("payment_date"), now},
        {QStringLiteral("created_at"), now},
        {QStringLiteral("updated_at"), now},
        {QStringLiteral("is_deleted"), 0},
    };
    // The payment insert, its audit entry and the queued INSERT of the same row all happen inside
    // one commitWithQueue call. If that call fails, its error is returned and no row is.
    const Result<void> written = commitWithQueue([&](SqlDb& tx) {
        tx.insertNew(QStringLiteral("customer_payments"), row);
        AuditService::instance().logInTransaction(
            tx,
            paymentRecordedEntry(businessId, row.text(QStringLiteral("id")), customer.text(QStringLiteral("name")),
                                 QStringLiteral("customer_payment"), *amount, method));
        return QueuedChanges{
            {QStringLiteral("customer_payments"), row.text(QStringLiteral("id")), QStringLiteral("INSERT"), row}};
    });
    if (!written)
        return written.error();
    return row;
}

} // namespace twl::customers
