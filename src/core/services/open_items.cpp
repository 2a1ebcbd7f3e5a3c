/*
 * Spreads each party's payments that are not tied to a document over that party's sales or
 * purchases, oldest first, so each document can show what was paid on it and what is still owed.
 * readWhere reads live payments and documents for the parties that a SQL subquery returns and
 * records the amount applied to or taken back from each document. paid and stillOwing add that
 * amount to the document's own clamped paid amount.
 */
#include "core/services/open_items.h"

#include "core/database/sql_db.h"
#include "core/services/balances.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <vector>

namespace twl {

namespace {

// The fixed names of one ledger (they reach SQL text).
struct LedgerNames {
    const char* parties;
    const char* documents;
    const char* partyColumn;
    const char* dateColumn;
    const char* payments;
};

const LedgerNames& namesOf(PartyLedger ledger)
{
    static const LedgerNames customers{"customers", "sales", "customer_id", "sale_date", "customer_payments"};
    static const LedgerNames suppliers{"suppliers", "purchases", "supplier_id", "purchase_date", "supplier_payments"};
    return ledger == PartyLedger::customers ? customers : suppliers;
}

struct Document {
    QString id;
    QString date;
    qint64 written = 0; // the row's place in the table: the order of writing
    double total = 0;
    double own = 0;
};

} // namespace

double OpenItems::ownPaid(double total, const QVariant& stored)
{
    // Holds the stored paid amount between 0 and the total: a total of 100 with 120 stored gives
    // 100, -5 stored gives 0, and a negative total gives 0.
    return std::clamp(stored.toDouble(), 0.0, std::max(total, 0.0));
}

OpenItems OpenItems::read(SqlDb& db, PartyLedger ledger, const QString& businessId)
{
    return readWhere(db, ledger,
                     QStringLiteral("SELECT id FROM %1 WHERE business_id = ?").arg(QLatin1String(namesOf(ledger).parties)),
                     businessId);
}

OpenItems OpenItems::readFor(SqlDb& db, PartyLedger ledger, const QStringList& partyIds)
{
    // With no ids there are no parties, so it returns an empty result without querying.
    if (partyIds.isEmpty())
        return {};
    // The ids go in as one JSON array bound to a single placeholder, and json_each expands it into
    // rows, so the length of the list never changes the SQL.
    return readWhere(db, ledger, QStringLiteral("SELECT value FROM json_each(?)"),
                     QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(partyIds)).toJson(QJsonDocument::Compact)));
}

OpenItems OpenItems::readWhere(SqlDb& db, PartyLedger ledger, const QString& parties, const QVariant& arg)
{
    const LedgerNames& names = namesOf(ledger);
    const QLatin1String party(names.partyColumn);
    QHash<QString, double> payments;
    {
        Statement paid = db.prepare(QStringLiteral("SELECT %1, TOTAL(amount) FROM %2 WHERE is_deleted = 0 "
                                                   "AND %1 IN (%3) GROUP BY %1")
                                        .arg(party, QLatin1String(names.payments), parties));
        paid.bind({arg});
        while (paid.step())
            payments.insert(paid.text(0), paid.real(1));
    }
    QHash<QString, std::vector<Document>> documents;
    {
        Statement docs = db.prepare(QStringLiteral("SELECT %1, id, total_amount, amount_paid, %2, rowid FROM %3 "
                                                   "WHERE is_deleted = 0 AND %1 IN (%4)")
                                        .arg(party, QLatin1String(names.dateColumn), QLatin1String(names.documents),
                                             parties));
        docs.bind({arg});
        while (docs.step()) {
            const double total = docs.real(2);
            documents[docs.text(0)].push_back(
                {docs.text(1), docs.text(4), qint64(docs.real(5)), total, ownPaid(total, docs.value(3))});
        }
    }

    OpenItems items;
    for (auto it = documents.begin(); it != documents.end(); ++it) {
        std::vector<Document>& docs = it.value();
        double own = 0;
        for (const Document& doc : docs)
            own += doc.own;
        // This is what the payments cover beyond the documents' own paid amounts: payments of 150
        // against own amounts of 40 and 50 leave 60 to apply, and payments of 70 leave -20 to take
        // back. A party that has payments but no live documents is never reached.
        double pool = payments.value(it.key()) - own;
        if (std::abs(pool) <= kMoneyNoise)
            continue;
        // Undated documents (an empty text) count as the oldest.
        std::sort(docs.begin(), docs.end(), [](const Document& a, const Document& b) {
            return a.date != b.date ? a.date < b.date : a.written < b.written;
        });
        // With an older A (total 100, own 40) and a newer B (total 80, own 50), a pool of 60 gives
        // A 60 and stops, so B gets nothing. Any pool left after the last document is not
        // recorded.
        if (pool > 0) {
            for (const Document& doc : docs) {
                const double take = std::min(doc.total - doc.own, pool);
                if (take <= 0)
                    continue;
                items.applied_.insert(doc.id, {it.key(), doc.date, take});
                pool -= take;
                if (pool <= kMoneyNoise)
                    break;
            }
        } else {
            // Takes back from the newest document first, never more than its own paid amount: a
            // shortfall of 20 lowers B by 20.
            double back = -pool;
            for (auto doc = docs.rbegin(); doc != docs.rend() && back > kMoneyNoise; ++doc) {
                const double give = std::min(doc->own, back);
                if (give <= 0)
                    continue;
                items.applied_.insert(doc->id, {it.key(), doc->date, -give});
                back -= give;
            }
        }
    }
    return items;
}

double OpenItems::paid(const QString& documentId, const QString& partyId, double total, const QVariant& stored) const
{
    // Without a party nothing is spread, so the stored value is returned unclamped.
    if (partyId.isEmpty())
        return stored.toDouble();
    const auto found = applied_.constFind(documentId);
    return ownPaid(total, stored) + (found == applied_.constEnd() ? 0.0 : found->amount);
}

Rows OpenItems::stillOwing(const Rows& documents, const QString& partyId) const
{
    Rows owing;
    for (const Row& document : documents) {
        const double total = document.real(QStringLiteral("total_amount"));
        const double paidOn =
            paid(document.text(QStringLiteral("id")), partyId, total, document.value(QStringLiteral("amount_paid")));
        // Keeps only documents still owed beyond a cent; each copy carries the spread paid amount
        // and what remains to pay.
        if (!isOwedAmount(total - paidOn))
            continue;
        Row row = document;
        row.set(QStringLiteral("amount_paid"), paidOn);
        row.set(QStringLiteral("outstanding"), total - paidOn);
        owing.append(row);
    }
    return owing;
}

} // namespace twl
