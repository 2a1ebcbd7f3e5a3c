/*
 * Builds the rows of the customers and suppliers reports from one SQL statement per read, then
 * turns them into top-five entries, export cells and subtitles. queryParties assembles the
 * statement from the kind's fixed names and binds its arguments in the order their placeholders
 * appear. For a range other than all time it then adds what payments on account settle, read from
 * OpenItems. partyQuery wraps it for a ReportFamily, and partyTopFive, partyCells and partyExport
 * only read the columns it produced.
 */
#include "screens/reports/screens/party_report_logic.h"

#include "core/database/sql_db.h"
#include "core/services/balances.h"
#include "core/utils/formatters.h"

namespace twl::reports {

Rows queryParties(SqlDb& db, const ReportKey& key, const PartyReportKind& kind)
{
    const DateRange::Condition range = key.range.sqlWhere(kind.dateColumn);
    // One grouped pass over the documents of this business's parties, party
    // by party through the documents' covering index: the documents of the
    // business in the range give the in-range figures, all of them what the
    // party was charged (a party's documents and payments count whatever
    // business they carry, as in the balance rule).
    const QString ofBusiness = QStringLiteral("SELECT id FROM %1 WHERE business_id = ?").arg(kind.parties);
    // With no range the condition still holds one placeholder, so the bound arguments keep the
    // same count and order; only range.args is empty.
    const QString inRange = range.isEmpty() ? QStringLiteral("business_id = ?")
                                            : QStringLiteral("(business_id = ? AND %1)").arg(range.sql);
    // With chargedSql set, the balance takes the kind's own charged figure from an extra join.
    // Without it, the balance takes r.charged, the all-time total of every live document, which
    // the range never narrows.
    const QString charged = kind.chargedSql.isEmpty()
        ? QStringLiteral("r.charged")
        : QStringLiteral("ch.owed_for");
    const QString chargedJoin = kind.chargedSql.isEmpty()
        ? QString()
        : QStringLiteral("LEFT JOIN (%1) ch ON ch.party_id = x.id ").arg(kind.chargedSql.arg(ofBusiness));
    // Paid per document is clamped between 0 and its total: a total of 100 with 150 paid counts
    // 100, and a NULL or negative paid counts 0. The balance is zeroed unless it exceeds
    // kSettledTolerance. The first arg call fills %1 to %9 and the second fills %10 and %11.
    const QString sql =
        QStringLiteral("SELECT x.id, x.name, x.phone, x.created_at AS %1, "
                       "  COALESCE(r.total, 0) AS %2, COALESCE(r.paid, 0) AS total_paid, "
                       "  COALESCE(r.n, 0) AS %3, COALESCE(r.last, '') AS %4, "
                       "  COALESCE(pay.amount, 0) AS total_payments, "
                       "  CASE WHEN COALESCE(%5, 0) - COALESCE(pay.amount, 0) > ? "
                       "    THEN COALESCE(%5, 0) - COALESCE(pay.amount, 0) ELSE 0 END AS balance_owed "
                       "FROM %6 x "
                       "LEFT JOIN (SELECT party_id, TOTAL(total_amount) AS charged, "
                       "  TOTAL(CASE WHEN in_range THEN total_amount END) AS total, "
                       "  TOTAL(CASE WHEN in_range THEN MIN(total_amount, MAX(0, COALESCE(amount_paid, 0))) END) AS paid, "
                       "  COUNT(CASE WHEN in_range THEN 1 END) AS n, MAX(CASE WHEN in_range THEN day END) AS last "
                       "  FROM (SELECT %7 AS party_id, total_amount, amount_paid, %8 AS day, %9 AS in_range FROM %10 "
                       "    WHERE %7 IN (%11) AND is_deleted = 0) GROUP BY party_id) r ON r.party_id = x.id ")
            .arg(kind.sinceColumn, kind.totalColumn, kind.countColumn, kind.lastColumn, charged, kind.parties,
                 kind.partyColumn, kind.dateColumn, inRange)
            .arg(kind.documents, ofBusiness)
        + chargedJoin
        + QStringLiteral("LEFT JOIN (SELECT %1 AS party_id, SUM(amount) AS amount FROM %2 "
                         "  WHERE is_deleted = 0 AND %1 IN (%3) GROUP BY %1) pay ON pay.party_id = x.id "
                         "WHERE x.business_id = ? AND x.is_deleted = 0 "
                         "ORDER BY %4 DESC, x.name ASC")
              .arg(kind.partyColumn, kind.payments, ofBusiness, kind.totalColumn);
    // Arguments follow the placeholders in text order: the tolerance; the in-range business and
    // range values; the documents' party list; the charged join's party list when it exists; the
    // payments' party list; then the outer business filter. Moving a placeholder in the text means
    // moving its argument.
    QVariantList args{kSettledTolerance, key.businessId};
    args += range.args;
    args << key.businessId;
    if (!kind.chargedSql.isEmpty())
        args << key.businessId;
    args << key.businessId << key.businessId;
    Rows parties = db.query(sql, args);
    // Over all time the documents' paid figures and the credit beyond them
    // add up to every payment of the party.
    if (key.range.isAllTime()) {
        // Over all time, total_paid is replaced by every payment of the party rather than the
        // clamped per-document sum.
        for (Row& party : parties)
            party.set(QStringLiteral("total_paid"), party.value(QStringLiteral("total_payments")));
        return parties;
    }
    // In a range: what the party's payments on account settle of its
    // documents there.
    const OpenItems items = OpenItems::read(db, kind.ledger, key.businessId);
    QHash<QString, double> settled;
    for (auto it = items.applied().cbegin(); it != items.applied().cend(); ++it) {
        if (key.range.holds(it->date))
            settled[it->partyId] += it->amount;
    }
    for (Row& party : parties) {
        // A party with nothing settled gets 0 from value() and keeps its figure unchanged.
        const double extra = settled.value(party.text(QStringLiteral("id")));
        if (extra != 0)
            party.set(QStringLiteral("total_paid"), party.real(QStringLiteral("total_paid")) + extra);
    }
    return parties;
}

ReportFamily::Query partyQuery(const PartyReportKind& (*kind)())
{
    // The kind is fetched on every query rather than once when the query is built.
    return [kind](SqlDb& db, const ReportKey& key) { return queryParties(db, key, kind()); };
}

// chopped(1) drops the final letter: 1 with " sales" gives "1 sale", while 0 or 2 keep " sales".
QString countText(qint64 count, const QString& pluralSuffix)
{
    // Every suffix is a plural in "s" (" sales", " orders", " purchases").
    return QString::number(count) + (count == 1 ? pluralSuffix.chopped(1) : pluralSuffix);
}

QList<TopFiveItem> partyTopFive(const Rows& parties, const PartyReportKind& kind)
{
    QList<TopFiveItem> items;
    // Takes the first five in list order, which the query sorts by in-range total; fewer rows give
    // fewer items.
    for (const Row& party : parties.mid(0, 5)) {
        std::optional<QString> owed;
        const double balance = party.real(QStringLiteral("balance_owed"));
        if (balance > 0)
            owed = kind.owedPrefix + formatMoney(balance);
        items.append({party.text(QStringLiteral("name")), party.text(QStringLiteral("phone")),
                      formatMoney(party.real(kind.totalColumn)),
                      countText(party.integer(kind.countColumn), kind.countSuffix), owed});
    }
    return items;
}

QStringList partyCells(const Row& party, const PartyReportKind& kind)
{
    // A NULL phone and an empty last date both show as a dash, and the sixth cell reads
    // kind.paidColumn.
    return {party.text(QStringLiteral("name")),
            party.isNull(QStringLiteral("phone")) ? QStringLiteral("—") : party.text(QStringLiteral("phone")),
            dateText(party.text(kind.sinceColumn)),
            formatMoney(party.real(kind.totalColumn)),
            QString::number(party.integer(kind.countColumn)),
            formatMoney(party.real(kind.paidColumn)),
            formatMoney(party.real(QStringLiteral("balance_owed"))),
            dateTextOr(party.text(kind.lastColumn), QStringLiteral("—"))};
}

QString partySubtitle(const DateRange& range, const PartyReportKind& kind)
{
    return kind.subtitlePrefix + range.label();
}

ReportExport partyExport(const Rows& parties, const DateRange& range, const PartyReportKind& kind)
{
    // The lambda holds its own copy of kind for every row's cells.
    return exportTable(kind.title, partySubtitle(range, kind), kind.columns, parties,
                       [kind](const Row& party) { return partyCells(party, kind); });
}

} // namespace twl::reports
