#include "core/services/statement_service.h"

#include "core/database/local_db.h"
#include "core/platform/app_services.h"
#include "core/platform/share_service.h"
#include "core/services/balances.h"
#include "core/services/open_items.h"
#include "core/utils/formatters.h"

#include <cmath>

namespace twl {

namespace {

QString documentFileName(const QString& prefix, const QString& name)
{
    QString part = name;
    part.replace(QLatin1Char(' '), QLatin1Char('_'));
    return prefix + safeFileNamePart(part) + QStringLiteral(".pdf");
}

} // namespace

StatementService& StatementService::instance()
{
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
    return LocalDb::instance().db().query(sql, {businessId, kOwedCutoff});
}

QCoro::Task<> StatementService::sendCustomerStatement(QString businessName, QString customerId, QString customerName)
{
    SqlDb& db = LocalDb::instance().db();
    // The sales still owing once the customer's payments on account have
    // settled the oldest first.
    const Rows saleRows = OpenItems::readFor(db, PartyLedger::customers, {customerId})
                              .stillOwing(db.query(QStringLiteral("SELECT id, sale_date, total_amount, amount_paid "
                                                                  "FROM sales WHERE customer_id = ? AND is_deleted = 0 "
                                                                  "ORDER BY sale_date ASC, rowid ASC"),
                                                   {customerId}),
                                          customerId);
    QList<OutstandingEntry> sales;
    double listed = 0;
    for (const Row& sale : saleRows) {
        const Rows items = db.query(
            QStringLiteral("SELECT p.name AS product_name, pu.unit_name, si.qty_sold, si.selling_price_per_unit, "
                           "  si.qty_sold * si.selling_price_per_unit AS line_total "
                           "FROM sale_items si "
                           "JOIN product_units pu ON pu.id = si.product_unit_id "
                           "JOIN batches b ON b.id = si.batch_id "
                           "JOIN products p ON p.id = b.product_id "
                           "WHERE si.sale_id = ? AND si.is_deleted = 0 ORDER BY si.rowid"),
            {sale.value(QStringLiteral("id"))});
        sales.append({sale, items});
        listed += sale.real(QStringLiteral("outstanding"));
    }
    const Rows payments = db.query(QStringLiteral("SELECT amount, payment_method, payment_date FROM customer_payments "
                                                  "WHERE customer_id = ? AND is_deleted = 0 ORDER BY payment_date ASC"),
                                   {customerId});

    // The invoices' outstanding amounts less the payments and credit that no
    // invoice shows, so that the total is what the customer owes.
    const double owed = computeCustomerBalance(customerId);
    // Left over only where a document owes less than a cent (not listed)
    // or the documents' totals differ from their lines: no payment then.
    const double onAccount = std::abs(listed - owed) <= kOwedCutoff ? 0.0 : listed - owed;
    const double total = owed;
    if (sales.isEmpty() || total <= kSettledTolerance)
        co_return;

    const QByteArray pdf = buildCustomerPdf(businessName, customerName, payments, sales, total, onAccount);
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
    const QString email =
        db.scalar(QStringLiteral("SELECT customer_email FROM customers WHERE id = ?"), {customerId}).toString();
    co_await shareAsPdf(letter, pdf, statementFileName(customerName),
                        QStringLiteral("Account Statement \u2014 %1").arg(customerName), email);
}

QCoro::Task<> StatementService::shareAsPdf(QString letter, QByteArray bytes, QString fileName, QString subject,
                                           QString recipient)
{
    co_await AppServices::shareService().shareBytes(std::move(bytes), std::move(fileName),
                                                    QStringLiteral("application/pdf"), std::move(subject),
                                                    std::move(letter), std::move(recipient));
}

} // namespace twl
