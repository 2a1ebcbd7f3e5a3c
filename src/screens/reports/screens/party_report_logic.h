#pragma once

// What the customers and suppliers reports share: each lists the live
// parties of the business with their documents (sales or purchases) in the
// range and their balance over all time, largest in-range total first.

#include "core/services/open_items.h"
#include "screens/reports/report_logic.h"

namespace twl::reports {

// The fixed names of one kind of party. Only code fills these (they reach
// SQL text).
struct PartyReportKind {
    QString parties;     // "customers"
    QString partyColumn; // "customer_id"
    QString documents;   // "sales"
    QString dateColumn;  // "sale_date"
    QString payments;    // "customer_payments"
    // A grouped subquery "SELECT <partyColumn> AS party_id, SUM(…) AS owed_for …"
    // over the live documents of the parties listed by the subquery in %1:
    // what the party was charged over all time by the balance rule. Empty:
    // the documents' own totals (summed in the report's pass over them).
    QString chargedSql;
    // Output column names.
    QString sinceColumn; // "customer_since"
    QString totalColumn; // "total_sales"
    QString countColumn; // "sale_count"
    QString lastColumn;  // "last_sale"
    // Texts.
    QString title;          // "Customers Report"
    QString emptyText;      // "No customer data"
    QString topFiveTitle;   // "Top 5 Customers"
    QString subtitlePrefix; // "Customers · "
    QString countSuffix;    // " sales"
    QString owedPrefix;     // "Owes: "
    QString paidColumn;     // the sixth export cell: "total_paid" or "total_payments"
    QList<ReportColumn> columns;
    PartyLedger ledger = PartyLedger::customers;
};

// Columns: id, name, phone (may be NULL), <since>, <total>, total_paid,
// <count>, <last> (empty text without documents), total_payments (all
// time), balance_owed (charged − payments over all time, 0 unless above
// 0.001). In-range figures only count documents whose date is in the range;
// total_paid is what those documents count as paid by the balance rule
// (OpenItems), and over all time also the party's credit beyond them, so
// that it is every payment of the party.
Rows queryParties(SqlDb& db, const ReportKey& key, const PartyReportKind& kind);
// The family's query for the kind that `kind` gives.
ReportFamily::Query partyQuery(const PartyReportKind& (*kind)());

// "1 sale", "3 sales": the count and its plural suffix (" sales"), singular
// for one.
QString countText(qint64 count, const QString& pluralSuffix);

// The first five listed parties: sub-line the phone, figure the in-range
// total, detail the count and its suffix, owed line when the balance is
// above 0.
QList<TopFiveItem> partyTopFive(const Rows& parties, const PartyReportKind& kind);

// The eight export cells of a party.
QStringList partyCells(const Row& party, const PartyReportKind& kind);
// "Customers · All time".
QString partySubtitle(const DateRange& range, const PartyReportKind& kind);
ReportExport partyExport(const Rows& parties, const DateRange& range, const PartyReportKind& kind);

inline const QString kPartyHint = QStringLiteral("Search by name or phone…");

inline const QStringList kPartySearchFields = {QStringLiteral("name"), QStringLiteral("phone")};

} // namespace twl::reports
