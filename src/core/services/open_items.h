#pragma once

#include "core/database/row.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace twl {

class SqlDb;

// Whose documents: the customers' sales with their customer payments, or the
// suppliers' purchases with their supplier payments.
enum class PartyLedger { customers, suppliers };

// What each document of a party counts as paid, so that the documents'
// figures add up to the party's balance (its documents less its payments):
// a document keeps what was paid on it (its amount paid, within 0 and its
// total), and the party's payments that no document holds (payments on
// account, overpayment credits, the payments of voided documents) settle its
// oldest open documents first, by date and then in the order they were
// written, until they run out; what is left of them is the party's credit.
// When a party's documents say they were paid more than all its payments
// (a payment deleted after it was counted), the newest documents give the
// difference back first. A document without a party (a walk-in sale) keeps
// its amount paid as stored.
//
//   const OpenItems items = OpenItems::read(db, PartyLedger::customers, businessId);
//   const double owed = total - items.paid(saleId, customerId, total, row.value("amount_paid"));
class OpenItems {
public:
    // Every party of the business.
    static OpenItems read(SqlDb& db, PartyLedger ledger, const QString& businessId);
    // Only the parties given (those on a page of a report).
    static OpenItems readFor(SqlDb& db, PartyLedger ledger, const QStringList& partyIds);

    // What the document counts as paid: `stored` is its amount paid as
    // stored (NULL counts 0), `total` its total.
    double paid(const QString& documentId, const QString& partyId, double total, const QVariant& stored) const;
    double owed(const QString& documentId, const QString& partyId, double total, const QVariant& stored) const
    {
        return total - paid(documentId, partyId, total, stored);
    }
    // The documents whose paid figure differs from their own amount paid:
    // by how much, and their party and date (the stored text).
    struct Applied {
        QString partyId;
        QString date;
        double amount = 0;
    };
    const QHash<QString, Applied>& applied() const { return applied_; }

    // Of `documents` (rows with `id`, `total_amount` and `amount_paid`, all
    // of the party), those that still owe more than a cent, in their order,
    // with `amount_paid` and `outstanding` as the balance rule counts them.
    Rows stillOwing(const Rows& documents, const QString& partyId) const;

    // What a document paid on it counts as its own: `stored` within 0 and
    // `total`.
    static double ownPaid(double total, const QVariant& stored);

private:
    static OpenItems readWhere(SqlDb& db, PartyLedger ledger, const QString& parties, const QVariant& arg);

    QHash<QString, Applied> applied_;
};

} // namespace twl
