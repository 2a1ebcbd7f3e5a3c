/*
 * Implements the widget-free pieces of the reports: date ranges turned into labels, SQL conditions
 * and in-memory tests on stored date texts; an index for case-insensitive search over rows;
 * per-document and per-name sums for the totals and top fives; and the export and text helpers.
 * ReportMember keeps one key's rows, reads them through runReportRead, which uses an installed
 * reader or a background read connection, and reads again when a followed counter's value differs
 * from the stamp taken when its read began. ReportFamily makes one member per key and registers
 * itself in a process-wide list, so clearReportFamilies can reset every family.
 */
#include "screens/reports/report_logic.h"

#include "core/database/db_notifier.h"
#include "core/database/local_db.h"
#include "core/utils/formatters.h"
#include "core/utils/numbers.h"

#include <QPointer>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <exception>
#include <tuple>

namespace twl::reports {

namespace {

QString isoDay(QDate day)
{
    // Qt::ISODate writes a date as yyyy-MM-dd, which sorts as text in calendar order, so stored
    // date texts can be compared as strings.
    return day.toString(Qt::ISODate);
}

ReportReader& installedReader()
{
    // Empty until setReportReader installs a function; runReportRead tests it for emptiness.
    static ReportReader reader;
    return reader;
}

QList<ReportFamily*>& families()
{
    // Every live ReportFamily, added in its constructor and removed in its destructor.
    static QList<ReportFamily*> list;
    return list;
}

} // namespace

QString DateRange::label() const
{
    // Each day is formatted as its midnight.
    if (rangeFrom && rangeTo)
        return formatDate(QDateTime(*rangeFrom, QTime(0, 0))) + QStringLiteral(" \u2013 ")
            + formatDate(QDateTime(*rangeTo, QTime(0, 0)));
    if (rangeFrom)
        return QStringLiteral("From ") + formatDate(QDateTime(*rangeFrom, QTime(0, 0)));
    if (rangeTo)
        return QStringLiteral("Until ") + formatDate(QDateTime(*rangeTo, QTime(0, 0)));
    return QStringLiteral("All time");
}

DateRange::Condition DateRange::sqlWhere(const QString& column) const
{
    Condition condition;
    QStringList parts;
    if (rangeFrom) {
        parts << column + QStringLiteral(" >= ?");
        condition.args << isoDay(*rangeFrom);
    }
    if (rangeTo) {
        // The upper bound is the day after the last day and is exclusive: with a last day D, D + 1
        // is bound, so a text stamped late on D still sorts below it and is inside the range.
        parts << column + QStringLiteral(" < ?");
        condition.args << isoDay(rangeTo->addDays(1));
    }
    // With neither day, parts is empty and the condition's sql is empty, which makes it an empty
    // condition.
    condition.sql = parts.join(QStringLiteral(" AND "));
    return condition;
}

bool DateRange::holds(const QString& stored) const
{
    if (isAllTime())
        return true;
    // An empty stored text fails any bounded range, as a NULL column fails the SQL condition.
    if (stored.isEmpty())
        return false;
    return (!rangeFrom || stored >= isoDay(*rangeFrom)) && (!rangeTo || stored < isoDay(rangeTo->addDays(1)));
}

bool ReportKey::operator<(const ReportKey& other) const
{
    // Ranges are compared by their labels, so two keys are equal when the business and the label
    // are the same.
    return std::forward_as_tuple(businessId, range.label())
        < std::forward_as_tuple(other.businessId, other.range.label());
}

bool ReportKey::operator==(const ReportKey& other) const
{
    return businessId == other.businessId && range.label() == other.range.label();
}

Rows searchRows(const Rows& rows, const QString& search, const QStringList& fields)
{
    if (search.isEmpty())
        return rows;
    // Builds a fresh index on each call; a caller that searches the same rows repeatedly keeps a
    // RowSearch instead.
    return RowSearch(rows, fields).find(rows, search);
}

RowSearch::RowSearch(const Rows& rows, const QStringList& fields) : fields_(fields.size())
{
    // Names, batches and phones repeat over a report's lines: each distinct
    // text is lowered once.
    QHash<QString, int> indexOf;
    // One slot per row and field, laid out row after row: with 3 rows and 2 fields, row 1's second
    // field is slot 1 * 2 + 1 = 3.
    textOf_.reserve(size_t(rows.size() * fields_));
    for (const Row& row : rows) {
        for (const QString& field : fields) {
            const QString text = row.text(field);
            auto it = indexOf.constFind(text);
            if (it == indexOf.constEnd()) {
                // A new text gets the next index into lowered_; a repeated one reuses its first
                // index.
                it = indexOf.insert(text, int(lowered_.size()));
                lowered_.append(text.toLower());
            }
            textOf_.push_back(*it);
        }
    }
}

Rows RowSearch::find(const Rows& rows, const QString& search) const
{
    if (search.isEmpty())
        return rows;
    const QString needle = search.toLower();
    // Each distinct text is tested against the needle once, whatever number of rows share it.
    std::vector<char> hit(size_t(lowered_.size()));
    for (qsizetype i = 0; i < lowered_.size(); ++i)
        hit[size_t(i)] = lowered_[i].contains(needle) ? 1 : 0;
    Rows shown;
    // Only rows the index covers can be shown; with no fields rowCount() is 0, so a non-empty
    // search finds nothing.
    const qsizetype count = std::min(rows.size(), rowCount());
    for (qsizetype r = 0; r < count; ++r) {
        const int* texts = textOf_.data() + r * fields_;
        for (qsizetype f = 0; f < fields_; ++f) {
            // A row is taken as soon as one of its fields matched, so it appears once and in its
            // order.
            if (hit[size_t(texts[f])]) {
                shown.append(rows[r]);
                break;
            }
        }
    }
    return shown;
}

DocumentSums sumOncePerDocument(const Rows& lines, const QString& idColumn)
{
    DocumentSums sums;
    QSet<QString> seen;
    for (const Row& line : lines) {
        const QString id = line.text(idColumn);
        // Only the first line of each document counts: a sale with three lines that paid 100 adds
        // 100, not 300. Lines with an empty id are all counted as one document.
        if (seen.contains(id))
            continue;
        seen.insert(id);
        sums.paid += line.real(QStringLiteral("amount_paid"));
        sums.owed += line.real(QStringLiteral("balance_due"));
    }
    return sums;
}

void RankedSums::add(const QString& name, double sum, double other)
{
    auto it = index_.constFind(name);
    if (it == index_.constEnd()) {
        // The entry's position in entries_ keeps the order in which names first come.
        index_.insert(name, entries_.size());
        entries_.append({name, sum, other});
        return;
    }
    Entry& entry = entries_[*it];
    entry.sum += sum;
    entry.other += other;
}

QList<RankedSums::Entry> RankedSums::top(qsizetype count) const
{
    QList<Entry> sorted = entries_;
    // stable_sort keeps the first-come order among equal sums; mid gives all entries when count
    // exceeds their number.
    std::stable_sort(sorted.begin(), sorted.end(), [](const Entry& a, const Entry& b) { return a.sum > b.sum; });
    return sorted.mid(0, count);
}

QList<TopFiveItem> topFiveOf(const RankedSums& ranked, TopItemOf item)
{
    QList<TopFiveItem> items;
    for (const RankedSums::Entry& entry : ranked.top(5))
        items.append(item(entry.name, entry.sum, entry.other));
    return items;
}

QList<TopFiveItem> topFiveOf(const Rows& totals, TopItemOf item)
{
    QList<TopFiveItem> items;
    // Starts at 1, skipping the first row of the totals read.
    for (qsizetype i = 1; i < totals.size(); ++i)
        items.append(item(totals[i].text("name"), totals[i].real("sum"), totals[i].real("other")));
    return items;
}

QString qtyText(const Row& line)
{
    return quantityWithUnit(line.real(QStringLiteral("qty")), line.text(QStringLiteral("unit_name")));
}

ReportExport exportTable(const QString& title, const QString& subtitle, const QList<ReportColumn>& columns,
                         const Rows& rows, std::function<QStringList(const Row&)> cells)
{
    ReportExport report;
    report.title = title;
    report.subtitle = subtitle;
    report.columns = columns;
    // A year of lines takes seconds to word: the export makes the texts on
    // its worker thread, from its own copy of the rows.
    report.makeRows = [rows, cells = std::move(cells)] {
        QList<QStringList> texts;
        texts.reserve(rows.size());
        for (const Row& row : rows)
            texts.append(cells(row));
        return texts;
    };
    return report;
}

QString quantityWithUnit(double quantity, const QString& unit)
{
    return shortestPlain(quantity) + QLatin1Char(' ') + unit;
}

QString wholeNumberText(double value)
{
    // llround rounds halves away from zero: 2.5 gives "3" and -2.5 gives "-3".
    return QString::number(qint64(std::llround(value)));
}

namespace {

// The text of every local time on `day`, when its midnight and its last
// millisecond lie a whole day of real time apart: no change of the clock
// falls within it, so each of its times reads as the day itself.
std::optional<QString> wholeDayText(QDate day)
{
    const QDateTime first(day, QTime(0, 0), Qt::LocalTime);
    const QDateTime last(day, QTime(23, 59, 59, 999), Qt::LocalTime);
    // A day whose midnight is skipped or repeated by a clock change gives an invalid time, another
    // date, or a span other than 86,399,999 milliseconds, and gets no single text.
    if (!first.isValid() || !last.isValid() || first.date() != day || last.date() != day
        || first.msecsTo(last) != 86'399'999)
        return std::nullopt;
    return formatDate(first);
}

} // namespace

QString dateText(const QString& stored)
{
    // A report's lines come a day at a time: the last day's text is kept,
    // and a local time is converted only on a day the clock changes.
    const std::optional<LocalParts> parts = localParts(stored);
    if (parts && parts->date.isValid() && parts->time.isValid()) {
        // Per-thread, since dateText also runs on export worker threads; consecutive lines of the
        // same day reuse the text without converting again.
        thread_local QDate lastDay;
        thread_local std::optional<QString> lastText;
        if (lastDay != parts->date) {
            lastDay = parts->date;
            lastText = wholeDayText(parts->date);
        }
        // On a day with a clock change lastText is empty, and every line of that day falls through
        // to a full parse.
        if (lastText)
            return *lastText;
    }
    return formatDate(parseDate(stored));
}

QString dateTextOr(const QString& stored, const QString& emptyText)
{
    return stored.isEmpty() ? emptyText : dateText(stored);
}

void setReportReader(ReportReader reader)
{
    installedReader() = std::move(reader);
}

QCoro::Task<Rows> runReportRead(ReportRead read)
{
    // An installed reader takes the read; otherwise it runs on the local database's background
    // reader.
    if (const ReportReader& reader = installedReader())
        co_return co_await reader(std::move(read));
    // The read holds only plain values (its query and key).
    auto task = LocalDb::instance().readInBackground([read = std::move(read)](SqlDb& db) { return read(db); });
    co_return co_await std::move(task);
}

ReportMember::ReportMember(ReportRead read, QList<Counter*> follows, QObject* parent)
    : Notifier(parent), read_(std::move(read)), follows_(std::move(follows))
{}

QList<int> ReportMember::stamp() const
{
    QList<int> values;
    for (Counter* counter : follows_)
        values << counter->value();
    return values;
}

const RowSearch& ReportMember::searchIndex(const QStringList& fields)
{
    // Built lazily from the rows now loaded, or from no rows while loading or after an error;
    // watch() and run() reset it whenever the state changes.
    if (!search_)
        search_.emplace(state_.hasData() ? state_.value() : Rows(), fields);
    return *search_;
}

bool ReportMember::isStale() const
{
    // A member never watched reads on its first watch.
    if (!started_)
        return true;
    // A failed read is retried on the next watch, but not while a new read is under way.
    if (!reading_ && state_.hasError())
        return true;
    // The stamp is taken when a read begins, so a counter rising during that read makes the member
    // stale again.
    return stamp() != readStamp_;
}

const AsyncValue<Rows>& ReportMember::watch()
{
    if (isStale()) {
        started_ = true;
        reading_ = true;
        // The generation is raised before run(), so a read begun earlier finishes against an older
        // generation and its result is dropped.
        readStamp_ = stamp();
        ++reads_;
        state_ = AsyncValue<Rows>::loading();
        search_.reset();
        run(++generation_);
    }
    return state_;
}

QCoro::Task<> ReportMember::run(quint64 generation)
{
    QPointer<ReportMember> self(this);
    std::optional<Rows> rows;
    QString error;
    // A read that does not suspend completes inside watch(), whose caller
    // takes the new state from its answer.
    bool suspended = true;
    try {
        auto task = runReportRead(read_);
        // A ready task means the read finished without suspending, so state_ is already set when
        // watch() returns it.
        suspended = !task.isReady();
        rows.emplace(co_await std::move(task));
    } catch (...) {
        error = describeException(std::current_exception());
    }
    // Drops the result if the member was destroyed or a newer read began.
    if (!self || generation != generation_)
        co_return;
    reading_ = false;
    state_ = rows ? AsyncValue<Rows>::data(std::move(*rows)) : AsyncValue<Rows>::error(error);
    search_.reset();
    // Listeners are told only of results that arrive after watch() has returned.
    if (suspended)
        notifyChanged();
}

ReportFamily::ReportFamily(Query query, bool followsListRefresh)
    : query_(std::move(query)), followsListRefresh_(followsListRefresh), family_(makeFamily())
{
    // The registry is what lets clearReportFamilies reach every family.
    families().append(this);
}

ReportFamily::~ReportFamily()
{
    families().removeAll(this);
}

void ReportFamily::clear()
{
    // Replaces every member at once; reads still running on old members find them gone through
    // their QPointer and do nothing.
    family_ = makeFamily();
}

std::unique_ptr<Family<ReportKey, ReportMember>> ReportFamily::makeFamily() const
{
    // The factory captures this, so members are made with this family's query and its
    // followsListRefresh_ setting.
    return std::make_unique<Family<ReportKey, ReportMember>>([this](const ReportKey& key) {
        QList<Counter*> follows{&dbChangeProvider()};
        if (followsListRefresh_)
            follows << &listRefreshProvider();
        // The member's read captures a copy of the query and the key, so it holds only values of
        // its own.
        return std::make_unique<ReportMember>([query = query_, key](SqlDb& db) { return query(db, key); },
                                              std::move(follows));
    });
}

void clearReportFamilies()
{
    for (ReportFamily* family : families())
        family->clear();
}

} // namespace twl::reports
