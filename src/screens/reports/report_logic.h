#pragma once

// What the five reports share, without widgets: the date range and its SQL
// condition, the key of a report's rows, the in-memory search, the top-five
// entries and the families of report readers that keep each key's rows.

#include "core/database/row.h"
#include "core/state/state.h"
#include "screens/reports/services/export_service.h"

#include <QDate>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace twl {
class SqlDb;
}

namespace twl::reports {

// Two optional calendar days: the first and the last day of a report's
// range. Neither day is all time, the initial range of every report.
// Ranges are told apart by their labels.
struct DateRange {
    std::optional<QDate> rangeFrom;
    std::optional<QDate> rangeTo;

    static DateRange allTime() { return {}; }
    static DateRange between(QDate first, QDate last) { return {first, last}; }

    bool isAllTime() const { return !rangeFrom && !rangeTo; }

    // "All time", "01 Dec 2026 – 14 Dec 2026", "From 01 Dec 2026" or
    // "Until 14 Dec 2026".
    QString label() const;

    // A condition on a date column's stored text and the values to bind for
    // it, in order. The bounds are the picked calendar days written as
    // yyyy-MM-dd (no time zone is involved): the text is not below the first
    // day and below the day after the last day, so a text dated on the last
    // day at any time is inside and the column's index can serve the range.
    // A NULL date meets no condition. All time gives an empty condition.
    struct Condition {
        QString sql;
        QVariantList args;
        bool isEmpty() const { return sql.isEmpty(); }
        // " AND <sql>", or nothing for an empty condition.
        QString andClause() const { return isEmpty() ? QString() : QStringLiteral(" AND ") + sql; }
    };
    Condition sqlWhere(const QString& column) const;
    // Whether a column's stored text meets that condition (every text, an
    // empty one too, for all time).
    bool holds(const QString& stored) const;
};

// What a report's rows are read for: the business and the range. The search
// text is not part of it: it narrows the read rows in memory.
struct ReportKey {
    QString businessId;
    DateRange range;

    bool operator<(const ReportKey& other) const;
    bool operator==(const ReportKey& other) const;
};

// The rows in which the lower-cased text of at least one of `fields`
// contains the lower-cased search text (not trimmed), in their order; all
// rows for an empty text.
Rows searchRows(const Rows& rows, const QString& search, const QStringList& fields);

// The search texts of a report's rows lowered once, for every keystroke of
// the search: a keystroke tests each distinct text once and then takes the
// rows whose texts matched, so it neither lowers nor copies a text.
//
//   const RowSearch index(rows, fields);   // once per read
//   Rows shown = index.find(rows, typed);  // per keystroke
class RowSearch {
public:
    RowSearch() = default;
    RowSearch(const Rows& rows, const QStringList& fields);

    // What searchRows gives for the rows the index was made of.
    Rows find(const Rows& rows, const QString& search) const;
    qsizetype rowCount() const { return fields_ > 0 ? qsizetype(textOf_.size()) / fields_ : 0; }

private:
    QStringList lowered_;     // each distinct text, lowered
    std::vector<int> textOf_; // row * fields + field -> index into lowered_
    qsizetype fields_ = 0;
};

// One entry of a report's top-five strip.
struct TopFiveItem {
    QString title;
    QString subLine; // empty: no second line
    QString figure;
    std::optional<QString> detail; // a grey line under the figure
    std::optional<QString> owed;   // a red line under that

    bool operator==(const TopFiveItem&) const = default;
};

// What listed lines of sales or purchases were paid and still owe, each
// document (told by `idColumn`) counted once however many of its lines are
// listed: the sums of `amount_paid` and `balance_due`.
struct DocumentSums {
    double paid = 0;
    double owed = 0;
};
DocumentSums sumOncePerDocument(const Rows& lines, const QString& idColumn);

// Two sums per name, kept in the order the names first come; `top` gives the
// entries with the highest first sum (equal sums keep that order).
class RankedSums {
public:
    struct Entry {
        QString name;
        double sum = 0;
        double other = 0;
    };
    void add(const QString& name, double sum, double other = 0);
    QList<Entry> top(qsizetype count) const;

private:
    QHash<QString, qsizetype> index_;
    QList<Entry> entries_;
};

// How a line report words one entry of its top five from a name and its two
// summed values.
using TopItemOf = TopFiveItem (*)(const QString& name, double sum, double other);
// The entries of `ranked` with the highest first sums, at most five.
QList<TopFiveItem> topFiveOf(const RankedSums& ranked, TopItemOf item);
// The top five of a `totals` read: its rows after the first, each with the
// entry's name, sum and other.
QList<TopFiveItem> topFiveOf(const Rows& totals, TopItemOf item);

// A report line's quantity with its unit, from its qty and unit_name: "1.0 box".
QString qtyText(const Row& line);

// A report's export: every row turned into its cells by `cells` when the
// export runs (ReportExport::makeRows), so `cells` must own what it reads.
ReportExport exportTable(const QString& title, const QString& subtitle, const QList<ReportColumn>& columns,
                         const Rows& rows, std::function<QStringList(const Row&)> cells);

// The quantity in its shortest form with at least one decimal, a blank and
// the unit: "2.0 box", "2.5 box".
QString quantityWithUnit(double quantity, const QString& unit);

// A number as a whole-number text ("12").
QString wholeNumberText(double value);
// formatDate of parseDate of a stored text: "—" without a readable date.
QString dateText(const QString& stored);
// "—" for an empty stored date, else its date; `emptyText` for the empty one.
QString dateTextOr(const QString& stored, const QString& emptyText);

// Runs a report's read, with a connection of its own, and gives its rows.
// The default runs it on a worker thread's read-only connection; tests may
// install another (restored by passing an empty function).
using ReportRead = std::function<Rows(SqlDb&)>;
using ReportReader = std::function<QCoro::Task<Rows>(ReportRead)>;
void setReportReader(ReportReader reader);
QCoro::Task<Rows> runReportRead(ReportRead read);

// The rows of one report for one key, read once and kept. A member whose
// read began before a counter it follows last rose, or whose read failed,
// is read again the next time it is watched.
class ReportMember : public Notifier {
    Q_OBJECT
public:
    ReportMember(ReportRead read, QList<Counter*> follows, QObject* parent = nullptr);

    const AsyncValue<Rows>& state() const { return state_; }
    // The search index of the loaded rows over `fields`, made on first use
    // after each read (a report asks with the same fields every time).
    const RowSearch& searchIndex(const QStringList& fields);
    // Reads when the member was never read, its last read failed, or a
    // followed counter rose since that read began; gives the state.
    const AsyncValue<Rows>& watch();
    bool isStale() const;
    bool isReading() const { return reading_; }
    // How many reads have begun (tests and benches).
    int readCount() const { return reads_; }

private:
    QList<int> stamp() const;
    QCoro::Task<> run(quint64 generation);

    ReportRead read_;
    QList<Counter*> follows_;
    QList<int> readStamp_;
    AsyncValue<Rows> state_;
    std::optional<RowSearch> search_;
    quint64 generation_ = 0;
    int reads_ = 0;
    bool reading_ = false;
    bool started_ = false;
};

// One report's members, one per key, kept for the life of the process.
class ReportFamily {
public:
    using Query = std::function<Rows(SqlDb&, const ReportKey&)>;
    // `followsListRefresh`: the members also follow listRefreshProvider.
    ReportFamily(Query query, bool followsListRefresh);

    ~ReportFamily();
    ReportFamily(const ReportFamily&) = delete;
    ReportFamily& operator=(const ReportFamily&) = delete;

    ReportMember& operator()(const ReportKey& key) { return (*family_)(key); }
    bool contains(const ReportKey& key) const { return family_->contains(key); }
    std::size_t size() const { return family_->size(); }
    // Drops every member.
    void clear();

private:
    std::unique_ptr<Family<ReportKey, ReportMember>> makeFamily() const;

    Query query_;
    bool followsListRefresh_;
    std::unique_ptr<Family<ReportKey, ReportMember>> family_;
};

// Drops the members of every report family (tests: each test has its own
// database).
void clearReportFamilies();

} // namespace twl::reports
