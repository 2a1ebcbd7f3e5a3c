/*
 * Gathers what a customer's account statement or a supplier's payment request lists, and passes it
 * to the PDF builders and then the share service. Both kinds follow one path: a StatementSource
 * holds one side's queries and balance function, readStatement runs them for one party, and the
 * send methods turn the result into a PDF and a covering letter and share both. A party with no
 * unpaid document, or nothing owed, yields no statement, and the send then ends without sharing.
 * getCustomersWithBalance stands apart, listing the customers who owe through a single grouped
 * query.
 */
#include "core/services/statement_service.h"

#include "core/database/local_db.h"
#include "core/platform/app_services.h"
#include "core/platform/share_service.h"
#include "core/services/balances.h"
#include "core/services/open_items.h"
#include "core/utils/formatters.h"

#include <cmath>
#include <optional>

namespace twl {

namespace {

// Blanks become underscores before safeFileNamePart handles the rest, so a name such as "A B" is
// passed on as "A_B"; the same name always gives the same file name.
QString documentFileName(const QString& prefix, const QString& name)
{
    QString part = name;
    part.replace(QLatin1Char(' '), QLatin1Char('_'));
    return prefix + safeFileNamePart(part) + QStringLiteral(".pdf");
}

// Where a party's statement reads from: the customers' for an account
// statement, the suppliers' for a payment request.
struct StatementSource {
    // The ledger OpenItems reads to settle payments on account against this side's documents.
    PartyLedger ledger;
    QString documents; // the party's live documents, oldest first
    QString items;     // one document's live lines
    QString payments;  // the party's live payments, oldest first
    QString email;     // the party's stored e-mail
    // The side's balance function; its result becomes the statement's total.
    double (*owed)(const QString& partyId);
};

const StatementSource& customerSource()
{
    // Built on the first call and shared afterwards. The sales lines compute line_total from
    // quantity times price rather than reading a stored value.
    static const StatementSource source{
        PartyLedger::customers,
        QStringLiteral("SELECT id, sale_date, total_amount, amount_paid "
                       "FROM sales WHERE customer_id = ? AND is_deleted = 0 "
                       "ORDER BY sale_date ASC, rowid ASC"),
        QStringLiteral("SELECT p.name AS product_name, pu.unit_name, si.qty_sold, si.selling_price_per_unit, "
                       "  si.qty_sold * si.selling_price_per_unit AS line_total "
                       "FROM sale_items si "
                       "JOIN product_units pu ON pu.id = si.product_unit_id "
                       "JOIN batches b ON b.id = si.batch_id "
                       "JOIN products p ON p.id = b.product_id "
                       "WHERE si.sale_id = ? AND si.is_deleted = 0 ORDER BY si.rowid"),
        QStringLiteral("SELECT amount, payment_method, payment_date FROM customer_payments "
                       "WHERE customer_id = ? AND is_deleted = 0 ORDER BY payment_date ASC"),
        QStringLiteral("SELECT customer_email FROM customers WHERE id = ?"),
        &computeCustomerBalance,
    };
    return source;
}

const StatementSource& supplierSource()
{
    // Same shape as the customer source; purchase lines read line_total as stored and add the
    // batch number the payment request prints.
    static const StatementSource source{
        PartyLedger::suppliers,
        QStringLiteral("SELECT id, purchase_date, total_amount, amount_paid, reference_no "
                       "FROM purchases WHERE supplier_id = ? AND is_deleted = 0 "
                       "ORDER BY purchase_date ASC, rowid ASC"),
        QStringLiteral("SELECT p.name AS product_name, pu.unit_name, pi.qty_purchased, pi.cost_per_unit, "
                       "  pi.line_total, b.batch_number "
                       "FROM purchase_items pi "
                       "JOIN product_units pu ON pu.id = pi.product_unit_id "
                       "JOIN products p ON p.id = pi.product_id "
                       "JOIN batches b ON b.id = pi.batch_id "
                       "WHERE pi.purchase_id = ? AND pi.is_deleted = 0 ORDER BY pi.rowid"),
        QStringLiteral("SELECT amount, payment_method, payment_date FROM supplier_payments "
                       "WHERE supplier_id = ? AND is_deleted = 0 ORDER BY payment_date ASC"),
        QStringLiteral("SELECT supplier_email FROM suppliers WHERE id = ?"),
        &computeSupplierBalance,
    };
    return source;
}

// What a party's statement lists: its unpaid documents with their lines,
// its payments, the total it owes (or is owed) and the payments on account
// that no document shows.
struct OwedStatement {
    QList<OutstandingEntry> documents;
    Rows payments;
    double total = 0;
    double onAccount = 0;
    QString email;
};

// The statement of the party, or none when no document is unpaid or
// nothing is owed.
std::optional<OwedStatement> readStatement(const StatementSource& source, const QString& partyId)
{
    SqlDb& db = LocalDb::instance().db();
    OwedStatement statement;
    // The documents still owing once the payments on account have settled
    // the oldest first.
    const Rows unpaid =
        OpenItems::readFor(db, source.ledger, {partyId}).stillOwing(db.query(source.documents, {partyId}), partyId);
    double listed = 0;
    for (const Row& document : unpaid) {
        // Each unpaid document's lines are fetched by its id, one query per document.
        statement.documents.append({document, db.query(source.items, {document.value(QStringLiteral("id"))})});
        listed += document.real(QStringLiteral("outstanding"));
    }
    statement.payments = db.query(source.payments, {partyId});

    // The documents' outstanding amounts less the payments and credit that
    // no document shows, so that the total is what is owed.
    const double owed = source.owed(partyId);
    // Left over only where a document owes less than a cent (not listed)
    // or the documents' totals differ from their lines: no payment then.
    statement.onAccount = std::abs(listed - owed) <= kOwedCutoff ? 0.0 : listed - owed;
    // The total is owed, not listed, so the bottom line matches the balance rule even when the
    // listed amounts differ from it.
    statement.total = owed;
    // Checked only after every query has run; the e-mail is read only for a statement that will be
    // sent.
    if (statement.documents.isEmpty() || statement.total <= kSettledTolerance)
        return std::nullopt;
    // A null e-mail becomes an empty string, which is passed on as the recipient.
    statement.email = db.scalar(source.email, {partyId}).toString();
    return statement;
}

} // namespace

StatementService& StatementService::instance()
{
    // Created on first use; with the constructor private, callers reach the service through this.
    static StatementService service;
    return service;
}

QString StatementService::statementFileName(const QString& customerName)
{
    return documentFileName(QStringLiteral("Statement_"), customerName);
}

QString StatementService::paymentRequestFileName(const QString& supplierName)
{
    return documentFileName(QStringLiteral("PaymentRequest_"), supplierName);
}

Rows StatementService::getCustomersWithBalance(const QString& businessId) const
{
    // The sums are grouped over the customers of this business only; a
    // customer's sales and payments count whatever business they carry, as
    // in the balance rule.
    static const QString sql =
        QStringLiteral("SELECT c.id, c.name, c.customer_email AS email, "
                       "  COALESCE(s.invoiced, 0) - COALESCE(p.payments, 0) AS balance "
                       "FROM customers c "
                       "LEFT JOIN (SELECT customer_id, SUM(total_amount) AS invoiced FROM sales "
                       "  WHERE is_deleted = 0 AND customer_id IN (SELECT id FROM customers WHERE business_id = ?1) "
                       "  GROUP BY customer_id) s ON s.customer_id = c.id "
                       "LEFT JOIN (SELECT customer_id, SUM(amount) AS payments FROM customer_payments "
                       "  WHERE is_deleted = 0 AND customer_id IN (SELECT id FROM customers WHERE business_id = ?1) "
                       "  GROUP BY customer_id) p ON p.customer_id = c.id "
                       "WHERE c.business_id = ?1 AND c.is_deleted = 0 AND balance > ?2 "
                       "ORDER BY balance DESC, c.name ASC");
    // ?1 is bound to the same business id in all three places and ?2 to kOwedCutoff. COALESCE
    // turns a customer with no sales or payments into a balance of 0, which the cutoff then drops.
    // For example, sales of 500 and payments of 350 give a balance of 150.
    return LocalDb::instance().db().query(sql, {businessId, kOwedCutoff});
}

// Parameters are taken by value because a coroutine keeps its own copies in its frame, whereas
// references to the caller's strings could dangle across the co_await.
QCoro::Task<> StatementService::sendCustomerStatement(QString businessName, QString customerId, QString customerName)
{
    const std::optional<OwedStatement> statement = readStatement(customerSource(), customerId);
    // Nothing unpaid or nothing owed: the task completes with no PDF and no share.
    if (!statement)
        co_return;
    const double total = statement->total;
    const QByteArray pdf = buildCustomerPdf(businessName, customerName, statement->payments, statement->documents,
                                            total, statement->onAccount);
    // The empty entries become blank lines once joined with newlines; the letter's total is the
    // same value the PDF prints.
    const QString letter =
        QStringList{
            QStringLiteral("Dear %1,").arg(customerName),
            QString(),
            QStringLiteral("Please find attached your account statement from %1.").arg(businessName),
            QString(),
            QStringLiteral("Total outstanding: %1").arg(formatMoney(total)),
            QString(),
            QStringLiteral("Kindly arrange payment at your earliest convenience."),
            QString(),
            QStringLiteral("Thank you."),
        }
            .join(QLatin1Char('\n'));
    // The subject repeats the title given to the PDF itself.
    co_await shareAsPdf(letter, pdf, statementFileName(customerName),
                        QStringLiteral("Account Statement \u2014 %1").arg(customerName), statement->email);
}

QCoro::Task<> StatementService::sendSupplierStatement(QString businessName, QString supplierId, QString supplierName)
{
    const std::optional<OwedStatement> statement = readStatement(supplierSource(), supplierId);
    // Same path as the customer send: no statement means no share.
    if (!statement)
        co_return;
    const double total = statement->total;
    const QByteArray pdf = buildSupplierPdf(businessName, statement->payments, statement->documents, supplierName,
                                            total, statement->onAccount);
    // Unlike the customer letter, this one has no line asking for payment.
    const QString letter =
        QStringList{
            QStringLiteral("Dear %1,").arg(supplierName),
            QString(),
            QStringLiteral("Please find attached our payment schedule for outstanding purchases from %1.")
                .arg(businessName),
            QString(),
            QStringLiteral("Total outstanding: %1").arg(formatMoney(total)),
            QString(),
            QStringLiteral("Thank you."),
        }
            .join(QLatin1Char('\n'));
    co_await shareAsPdf(letter, pdf, paymentRequestFileName(supplierName),
                        QStringLiteral("Payment Request \u2014 %1").arg(supplierName), statement->email);
}

QCoro::Task<> StatementService::shareAsPdf(QString letter, QByteArray bytes, QString fileName, QString subject,
                                           QString recipient)
{
    // Every argument is moved into shareBytes, which receives the bytes typed as application/pdf
    // along with the subject, letter and recipient.
    co_await AppServices::shareService().shareBytes(std::move(bytes), std::move(fileName),
                                                    QStringLiteral("application/pdf"), std::move(subject),
                                                    std::move(letter), std::move(recipient));
}

} // namespace twl
