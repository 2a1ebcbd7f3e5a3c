#pragma once

// Reports of many lines (sales, purchases) read a window at a time: a key
// and a search give a set of lines in the report's order, which is read in
// pages after a position (keyset pages), searched in SQL, and summed by
// aggregate queries, so a year of lines is never held or searched in memory.
//
//   const Rows first = readLines(db, sql, key, search, std::nullopt, 200);
//   const Rows next = readLines(db, sql, key, search, keyOf(sql, first.last()), 200);

#include "core/database/row.h"
#include "core/database/sql_db.h"
#include "core/services/open_items.h"
#include "screens/reports/report_logic.h"

#include <QObject>
#include <QSet>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace twl::reports {

// How many rows a windowed report keeps per page, and so the most rows a
// report reads before it goes windowed: a key with more lines than this is
// shown a page at a time. Tests make it small (0 restores the default).
int reportWindow();
void setReportWindow(int rows);

// How a search reaches its lines. One that matches a small share of the
// owners (batches, customers) keeps few lines: they are reached through the
// owners' indexes and sorted (ByOwners). One that matches many keeps many:
// its first window is found soonest walking the report's own order
// (InOrder), and a narrow search walked that way would pass every line.
enum class SearchReach { ByOwners, InOrder };

// What a report's search gives: the condition of its lines (after the
// base condition), with its values, and how it reaches them.
struct LineSearch {
    DateRange::Condition condition;
    SearchReach reach = SearchReach::InOrder;
};

// The SQL of a report of lines, newest first (undated last), then by name,
// then by line id.
struct LineReportSql {
    QString select;               // "SELECT <columns> FROM <tables and joins>"
    QString where;                // the base condition, with one ? for the business
    QString dateColumn, dateName; // "s.sale_date", the result column "sale_date"
    QString nameColumn, nameName; // "p.name", "product_name"
    QString idColumn, idName;     // "si.id", "line_id"
    // The lines whose search texts contain `needle` (lowered as
    // QString::toLower lowers): matched in SQL through text_contains over
    // the texts' own tables, so no line's text is read. It may look at how
    // many owners match on `db` to choose how the lines are reached (see
    // searchReach).
    LineSearch (*search)(SqlDb& db, const QString& needle) = nullptr;
    // The result columns a search looks in (the report's search fields).
    // With them a page of a search is first looked for among the next lines
    // in order (twice the page), each tested on its own texts: a search that
    // keeps most lines finds its page there without matching the owners'
    // tables at all; the others go on to `search`.
    QStringList searchNames = {};
    // Whether `search` matches the owners of `needle` through an index (so
    // cheaply): it is then made first, and a search that reaches its lines
    // ByOwners reads its page through them without looking among the next
    // lines.
    bool (*ownersIndexed)(SqlDb& db, const QString& needle) = nullptr;
    // The lines' own tables ("FROM …"), all that `where` and `dateColumn`
    // read: an export's progress counts the lines of a key without a search
    // through them, without the joins that only name each line's batch,
    // product and unit. A line whose batch, product or unit is not here (a
    // sync not yet done) is then counted but not listed, and the export's
    // total becomes the rows it wrote. Empty: counted through `select`.
    QString countFrom = {};
    // The ledger of the lines' documents, when each line's amount_paid and
    // balance_due are to be what its document counts as paid and owes by
    // the balance rule (OpenItems) rather than as stored: every read sets
    // them. `documentName`, `partyName`, `totalName`: the result columns of
    // the line's document, its party and the document's total.
    std::optional<PartyLedger> ledger = {};
    QString documentName = {};
    QString partyName = {};
    QString totalName = QStringLiteral("total_amount");
};

// Sets the amount_paid and balance_due of lines read by a report of
// `LineReportSql` to what their documents count as paid and owe; leaves them
// as read for a report without a ledger.
class LineSettle {
public:
    LineSettle() = default;
    LineSettle(const LineReportSql& sql, OpenItems items);
    // The documents of the parties of `lines`.
    static LineSettle forLines(SqlDb& db, const LineReportSql& sql, const Rows& lines);
    // The documents of every party of the business.
    static LineSettle forBusiness(SqlDb& db, const LineReportSql& sql, const QString& businessId);

    void apply(Row& line) const;
    void apply(Rows& lines) const;
    bool active() const { return active_; }
    const OpenItems& items() const { return items_; }

private:
    bool active_ = false;
    QString documentName_, partyName_, totalName_;
    OpenItems items_;
};

// A position in the order: the date, name and id of a line.
struct LineKey {
    QVariant date;
    QString name;
    QString id;
};
LineKey keyOf(const LineReportSql& sql, const Row& line);

// The condition of the lines a key and a search keep (after the select),
// " WHERE …", with its values.
DateRange::Condition linesWhere(SqlDb& db, const LineReportSql& sql, const ReportKey& key, const QString& search);

// `owners` pairs of (matched, all) counts; InOrder once their shares add
// up to kDenseShare or more.
SearchReach searchReach(const QList<std::pair<qint64, qint64>>& owners);
inline constexpr double kDenseShare = 0.02;
// How many lines in order a search's page is looked for among, per line of
// the page asked for (with the lines it skips); pages farther in than
// kMaxProbeLines allows go to the search's condition at once.
inline constexpr int kProbeLinesPerLine = 2;
inline constexpr int kMaxProbeLines = 2000;

// Every line a key keeps, in order (no search).
Rows allLines(SqlDb& db, const LineReportSql& sql, const ReportKey& key);
// The first window and one line more (what a report's member reads: more
// lines than a window make it windowed).
Rows firstWindow(SqlDb& db, const LineReportSql& sql, const ReportKey& key);

// What a line report sums. `sums`: the columns of the lines summed, each
// under its own name; `documentName`: the column of a line's document, whose
// amount_paid and balance_due count once; `rankSum` and `rankOther`: the top
// five's SQL aggregates per name ("TOTAL(sold_value)").
struct LineTotals {
    QStringList sums;
    QString documentName;
    QString rankSum;
    QString rankOther;
    // When `rankOther` sums each line's share of what its document owes
    // (`owedShareOf` ÷ the document's total × balance_due): the column of
    // that share. A report with a ledger then counts what each document owes
    // by the balance rule there too.
    QString owedShareOf = {};
};
// The totals of the lines a key and a search keep, by aggregate queries: the
// first row has line_count, the sums, paid and owed; the others the top five
// names (name, sum, other) by sum, equal sums in the order the names first
// come in the list (newest line first, undated last, then by name).
Rows lineTotals(SqlDb& db, const LineReportSql& sql, const ReportKey& key, const QString& search,
                const LineTotals& totals);

// Up to `limit` lines after `after` (from the first without it), in order;
// with `skip`, the lines after the first `skip` of those (a jump from a
// known position passes only the lines between).
Rows readLines(SqlDb& db, const LineReportSql& sql, const ReportKey& key, const QString& search,
               const std::optional<LineKey>& after, int limit, qint64 skip = 0);
// Up to `limit` lines from position `offset` (a jump: its read passes the
// lines before it).
Rows readLinesAt(SqlDb& db, const LineReportSql& sql, const ReportKey& key, const QString& search, qint64 offset,
                 int limit);
// Every line in order, `window` at a time; stops when `sink` answers false.
void forEachLineWindow(SqlDb& db, const LineReportSql& sql, const ReportKey& key, const QString& search, int window,
                       const std::function<bool(const Rows&)>& sink);
// The number of lines; for an export's progress, through `countFrom` when
// there is no search.
qint64 countLines(SqlDb& db, const LineReportSql& sql, const ReportKey& key, const QString& search);

// The texts of the line a statement stands on, as made for that statement
// (its columns found once): what an export steps through.
// `settle` gives what the lines' documents count as paid and owe.
using StatementCells = std::function<QStringList(const Statement&)>;
using CellsOfStatement = StatementCells (*)(const Statement& lines, const LineSettle& settle);
// The texts of a statement's lines made from their rows.
template <QStringList (*cells)(const Row&)>
StatementCells cellsByRow(const Statement&, const LineSettle& settle)
{
    return [settle](const Statement& line) {
        Row row = line.row();
        settle.apply(row);
        return cells(row);
    };
}

// The export of every line a key and a search keep: read a window of lines
// at a time when it runs, each turned into its texts by what `cells` makes
// for the statement; the subtitle is `subtitle` of their count.
ReportExport exportLines(const QString& title, const QList<ReportColumn>& columns, const LineReportSql& sql,
                         const ReportKey& key, const QString& search, CellsOfStatement cells,
                         std::function<QString(qint64)> subtitle);

// A flag a newer request sets to end an older read early.
using StopFlag = std::shared_ptr<std::atomic<bool>>;
// Runs `read` on `db` so that its statements stop (a DbError) soon after
// `stop` turns true: a read nobody waits for frees its worker at once.
Rows readUnlessStopped(SqlDb& db, const StopFlag& stop, const ReportRead& read);

// The pages of one key and search, for a list: the first page is given, the
// others are read in the background when a row of theirs is asked for. A few
// pages are kept (the ones nearest the last asked), so memory stays flat
// however many lines there are; the last line of every page read is kept as
// the position the next page is read after.
class RowWindows : public QObject {
    Q_OBJECT
public:
    RowWindows(LineReportSql sql, ReportKey key, QString search, Rows first, QObject* parent = nullptr);

    // The lines there are: the count once known, else the first page's.
    qint64 count() const { return count_.value_or(first_.size()); }
    bool isCounted() const { return count_.has_value(); }
    void setCount(qint64 count);
    // The line at `position`, or null while its page is read (which asking
    // starts).
    const Row* rowAt(qint64 position);
    // The same without starting a read (sizes, texts).
    const Row* peekRow(qint64 position) const;
    // The first page.
    const Rows& firstPage() const { return first_; }
    const QString& search() const { return search_; }
    const ReportKey& key() const { return key_; }

    static constexpr int kKeptPages = 8;

Q_SIGNALS:
    // Rows first..last arrived (or the count changed: first > last).
    void rowsArrived(qint64 first, qint64 last);

private:
    QCoro::Task<> readPage(qint64 page);
    void keep(qint64 page, Rows rows);

    LineReportSql sql_;
    ReportKey key_;
    QString search_;
    Rows first_;
    int pageSize_;
    std::optional<qint64> count_;
    std::map<qint64, Rows> pages_;
    std::map<qint64, LineKey> lastOf_;
    QSet<qint64> reading_;
    qint64 lastAsked_ = 0;
};

} // namespace twl::reports
