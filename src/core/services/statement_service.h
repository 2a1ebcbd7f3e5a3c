#pragma once

#include "core/database/row.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

namespace twl {

// An unpaid sale or purchase as a document lists it: its row (`id`, the
// date, `total_amount`, `amount_paid`, `outstanding`, and for a purchase
// `reference_no`) and its line rows.
struct OutstandingEntry {
    Row row;
    Rows items;
};

// Customer account statements and supplier payment requests: PDF documents
// written to the documents folder under a fixed name (replacing an earlier
// file) and offered on the share sheet with a subject and a covering letter.
// It reads the database directly and writes nothing to it; failures reach
// the caller.
class StatementService {
public:
    static StatementService& instance();

    // Customers of the business who owe more than 0.01 by the balance rule
    // (live sales totals minus live customer payments), largest balance
    // first: `id`, `name`, `email`, `balance`.
    Rows getCustomersWithBalance(const QString& businessId) const;

    // Builds and shares the statement of the customer's unpaid sales,
    // addressed to the customer's stored e-mail when there is one. Its
    // total is what the customer owes by the balance rule: the unpaid sales
    // less what was paid on account and not against them. Completes without
    // doing anything when no sale is unpaid or nothing is owed.
    QCoro::Task<> sendCustomerStatement(QString businessName, QString customerId, QString customerName);

    // Builds and shares the payment request of the supplier's unpaid
    // purchases, addressed to the supplier's stored e-mail when there is
    // one, listing its live payments; its total is what the business
    // owes the supplier by the balance rule. Completes without doing anything
    // when no purchase is unpaid or nothing is owed.
    QCoro::Task<> sendSupplierStatement(QString businessName, QString supplierId, QString supplierName);

    // "Statement_<name>.pdf" and "PaymentRequest_<name>.pdf": blanks become
    // "_", and so does every character a file name cannot safely hold.
    static QString statementFileName(const QString& customerName);
    static QString paymentRequestFileName(const QString& supplierName);

private:
    StatementService() = default;

    // The account statement: header, one box per unpaid sale, the payments
    // received, the payments on account taken off the invoices ("Less
    // payments on account", shown when not within 0.001 of 0), the total
    // outstanding and a closing note.
    static QByteArray buildCustomerPdf(const QString& businessName, const QString& customerName, const Rows& payments,
                                       const QList<OutstandingEntry>& sales, double totalOutstanding,
                                       double paymentsOnAccount = 0);
    // The payment request ("PAYMENT SCHEDULE"): header, one box per unpaid
    // purchase, the payments made, the payments on account and the total
    // outstanding.
    static QByteArray buildSupplierPdf(const QString& businessName, const Rows& payments,
                                       const QList<OutstandingEntry>& purchases, const QString& supplierName,
                                       double totalOutstanding, double paymentsOnAccount = 0);
    // Writes the document to the documents folder and offers it, addressed
    // to `recipient` (the party's stored e-mail) when there is one.
    QCoro::Task<> shareAsPdf(QString letter, QByteArray bytes, QString fileName, QString subject,
                             QString recipient);

    friend struct StatementServiceTestAccess;
};

} // namespace twl
