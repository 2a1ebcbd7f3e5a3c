// The supplier half of StatementService: the payment request of a
// supplier's unpaid purchases.

#include "core/services/statement_service.h"

#include "core/database/local_db.h"
#include "core/services/balances.h"
#include "core/services/open_items.h"
#include "core/utils/formatters.h"

#include <cmath>

namespace twl {

QCoro::Task<> StatementService::sendSupplierStatement(QString businessName, QString supplierId, QString supplierName)
{
    SqlDb& db = LocalDb::instance().db();
    // The purchases still owing once the payments on account have settled
    // the oldest first.
    const Rows purchaseRows =
        OpenItems::readFor(db, PartyLedger::suppliers, {supplierId})
            .stillOwing(db.query(QStringLiteral("SELECT id, purchase_date, total_amount, amount_paid, reference_no "
                                                "FROM purchases WHERE supplier_id = ? AND is_deleted = 0 "
                                                "ORDER BY purchase_date ASC, rowid ASC"),
                                 {supplierId}),
                        supplierId);
    QList<OutstandingEntry> purchases;
    double listed = 0;
    for (const Row& purchase : purchaseRows) {
        const Rows items =
            db.query(QStringLiteral("SELECT p.name AS product_name, pu.unit_name, pi.qty_purchased, pi.cost_per_unit, "
                                    "  pi.line_total, b.batch_number "
                                    "FROM purchase_items pi "
                                    "JOIN product_units pu ON pu.id = pi.product_unit_id "
                                    "JOIN products p ON p.id = pi.product_id "
                                    "JOIN batches b ON b.id = pi.batch_id "
                                    "WHERE pi.purchase_id = ? AND pi.is_deleted = 0 ORDER BY pi.rowid"),
                     {purchase.value(QStringLiteral("id"))});
        purchases.append({purchase, items});
        listed += purchase.real(QStringLiteral("outstanding"));
    }
    const Rows payments = db.query(QStringLiteral("SELECT amount, payment_method, payment_date FROM supplier_payments "
                                                  "WHERE supplier_id = ? AND is_deleted = 0 ORDER BY payment_date ASC"),
                                   {supplierId});

    // The purchases' outstanding amounts less the payments that no purchase
    // shows, so that the total is what the business owes.
    const double owed = computeSupplierBalance(supplierId);
    // Left over only where a document owes less than a cent (not listed)
    // or the documents' totals differ from their lines: no payment then.
    const double onAccount = std::abs(listed - owed) <= kOwedCutoff ? 0.0 : listed - owed;
    const double total = owed;
    if (purchases.isEmpty() || total <= kSettledTolerance)
        co_return;

    const QByteArray pdf = buildSupplierPdf(businessName, payments, purchases, supplierName, total, onAccount);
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
    const QString email =
        db.scalar(QStringLiteral("SELECT supplier_email FROM suppliers WHERE id = ?"), {supplierId}).toString();
    co_await shareAsPdf(letter, pdf, paymentRequestFileName(supplierName),
                        QStringLiteral("Payment Request \u2014 %1").arg(supplierName), email);
}

} // namespace twl
