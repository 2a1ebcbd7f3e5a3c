#include "screens/reports/report_windows.h"

#include "core/database/sql_db.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>

#include <algorithm>
#include <cstdlib>
#include <exception>

namespace twl::reports {

namespace {

constexpr int kDefaultWindow = 200;
constexpr int kExportWindow = 2000;

int& window()
{
    static int rows = kDefaultWindow;
    return rows;
}

// The condition of a key and a search (" WHERE …", with its values), and how
// the search reaches its lines.
LineSearch searchedWhere(SqlDb& db, const LineReportSql& sql, const ReportKey& key, const QString& search)
{
    const DateRange::Condition range = key.range.sqlWhere(sql.dateColumn);
    LineSearch where;
    where.condition.sql = QStringLiteral(" WHERE ") + sql.where + range.andClause();
    where.condition.args = QVariantList{key.businessId} + range.args;
    if (!search.isEmpty() && sql.search) {
        const LineSearch found = sql.search(db, search.toLower());
        where.condition.sql += found.condition.andClause();
        where.condition.args += found.condition.args;
        where.reach = found.reach;
    }
    return where;
}

QString orderBy(const LineReportSql& sql)
{
    return QStringLiteral(" ORDER BY %1 DESC, %2, %3").arg(sql.dateColumn, sql.nameColumn, sql.idColumn);
}

// Every line `where` keeps, in the report's order.
QString linesInOrder(const LineReportSql& sql, const DateRange::Condition& where)
{
    return sql.select + where.sql + orderBy(sql);
}

// The lines of a key and a search, read a page at a time. A page is first
// looked for among the next lines in order, each line tested on its own
// texts (see LineReportSql::searchNames); when those do not hold it, the
// search's condition reads it (its owners matched once per read). A search
// whose owners an index matches is matched first, and one that reaches its
// few lines through them reads its page through them at once.
class SearchedLines {
public:
    SearchedLines(SqlDb& db, const LineReportSql& sql, const ReportKey& key, const QString& search)
        : db_(db), sql_(sql), key_(key), search_(search)
    {}

    // Up to `limit` of the lines `part` keeps (" AND …" with its values, or
    // nothing) in `order` (" ORDER BY …"), after the first `skip` of them.
    Rows read(const QString& part, const QVariantList& partArgs, const QString& order, int limit, qint64 skip)
    {
        if (!reachesByOwners()) {
            if (std::optional<Rows> found = probe(part, partArgs, order, limit, skip))
                return *std::move(found);
        }
        const DateRange::Condition& searched = where();
        return db_.query(sql_.select + searched.sql + part + order + QStringLiteral(" LIMIT ? OFFSET ?"),
                         searched.args + partArgs + QVariantList{limit, skip});
    }

    // The condition of the key and the search.
    const DateRange::Condition& where()
    {
        if (!where_)
            where_ = searchedWhere(db_, sql_, key_, search_);
        return where_->condition;
    }

private:
    // Whether the search's owners are matched cheaply and reach its lines:
    // its page is then read through them at once.
    bool reachesByOwners()
    {
        if (search_.isEmpty() || !sql_.ownersIndexed || !sql_.ownersIndexed(db_, search_.toLower()))
            return false;
        where();
        return where_->reach == SearchReach::ByOwners;
    }

    // The page among the next (skip + limit) × kProbeLinesPerLine lines in
    // order, when they hold it: the first `skip + limit` of those lines that
    // the search keeps are the first of all.
    std::optional<Rows> probe(const QString& part, const QVariantList& partArgs, const QString& order, int limit,
                              qint64 skip)
    {
        if (search_.isEmpty() || sql_.searchNames.isEmpty() || limit <= 0)
            return std::nullopt;
        const qint64 lines = (skip + limit) * kProbeLinesPerLine;
        if (lines > kMaxProbeLines)
            return std::nullopt;
        const DateRange::Condition base = linesWhere(db_, sql_, key_, {});
        const QString needle = search_.toLower();
        QStringList tests;
        QVariantList args = base.args + partArgs;
        args << lines;
        for (const QString& name : sql_.searchNames) {
            tests << QStringLiteral("text_contains(w.%1, ?)").arg(name);
            args << needle;
        }
        args << limit << skip;
        // The inner read is the outer one's co-routine: its lines come in its
        // order and it stops as soon as the page is full.
        Rows rows = db_.query(QStringLiteral("SELECT * FROM (%1%2%3%4 LIMIT ?) AS w WHERE %5 LIMIT ? OFFSET ?")
                                  .arg(sql_.select, base.sql, part, order, tests.join(QStringLiteral(" OR "))),
                              args);
        if (rows.size() < limit)
            return std::nullopt;
        return rows;
    }

    SqlDb& db_;
    const LineReportSql& sql_;
    const ReportKey& key_;
    const QString& search_;
    std::optional<LineSearch> where_;
};

} // namespace

int reportWindow()
{
    return window();
}

void setReportWindow(int rows)
{
    window() = rows > 0 ? rows : kDefaultWindow;
}

LineKey keyOf(const LineReportSql& sql, const Row& line)
{
    return {line.value(sql.dateName), line.text(sql.nameName), line.text(sql.idName)};
}

LineSettle::LineSettle(const LineReportSql& sql, OpenItems items)
    : active_(sql.ledger.has_value()), documentName_(sql.documentName), partyName_(sql.partyName),
      totalName_(sql.totalName), items_(std::move(items))
{}

LineSettle LineSettle::forLines(SqlDb& db, const LineReportSql& sql, const Rows& lines)
{
    if (!sql.ledger)
        return {};
    QSet<QString> seen;
    QStringList parties;
    for (const Row& line : lines) {
        const QString party = line.text(sql.partyName);
        if (!party.isEmpty() && !seen.contains(party)) {
            seen.insert(party);
            parties.append(party);
        }
    }
    return LineSettle(sql, OpenItems::readFor(db, *sql.ledger, parties));
}

LineSettle LineSettle::forBusiness(SqlDb& db, const LineReportSql& sql, const QString& businessId)
{
    if (!sql.ledger)
        return {};
    return LineSettle(sql, OpenItems::read(db, *sql.ledger, businessId));
}

void LineSettle::apply(Row& line) const
{
    if (!active_)
        return;
    const double total = line.real(totalName_);
    const double paid = items_.paid(line.text(documentName_), line.text(partyName_), total,
                                    line.value(QStringLiteral("amount_paid")));
    line.set(QStringLiteral("amount_paid"), paid);
    line.set(QStringLiteral("balance_due"), total - paid);
}

void LineSettle::apply(Rows& lines) const
{
    if (!active_)
        return;
    for (Row& line : lines)
        apply(line);
}

SearchReach searchReach(const QList<std::pair<qint64, qint64>>& owners)
{
    double share = 0;
    for (const auto& [matched, all] : owners)
        share += all > 0 ? double(matched) / double(all) : 0;
    return share >= kDenseShare ? SearchReach::InOrder : SearchReach::ByOwners;
}

DateRange::Condition linesWhere(SqlDb& db, const LineReportSql& sql, const ReportKey& key, const QString& search)
{
    return searchedWhere(db, sql, key, search).condition;
}

namespace {

// The lines of readLines as stored.
Rows readStoredLines(SqlDb& db, const LineReportSql& sql, const ReportKey& key, const QString& search,
                     const std::optional<LineKey>& after, int limit, qint64 skip)
{
    if (!after)
        return SearchedLines(db, sql, key, search).read({}, {}, orderBy(sql), limit, skip);
    SearchedLines lines(db, sql, key, search);
    const QString& date = sql.dateColumn;
    const QString& name = sql.nameColumn;
    const QString& id = sql.idColumn;
    // Dated lines come first, newest first; then the undated ones. Each part
    // is read on its own so that the dated one starts at its date through
    // the date index rather than passing every line before it.
    const QString nameThenId = QStringLiteral("(%1 > ? OR (%1 = ? AND %2 > ?))").arg(name, id);
    const QString undatedOrder = QStringLiteral(" ORDER BY %1, %2").arg(name, id);
    if (after->date.isNull())
        return lines.read(QStringLiteral(" AND %1 IS NULL AND %2").arg(date, nameThenId),
                          {after->name, after->name, after->id}, undatedOrder, limit, skip);
    const QString dated = QStringLiteral(" AND %1 <= ? AND (%1 < ? OR %2)").arg(date, nameThenId);
    const QVariantList datedArgs{after->date, after->date, after->name, after->name, after->id};
    Rows rows = lines.read(dated, datedArgs, orderBy(sql), limit, skip);
    if (rows.size() >= limit)
        return rows;
    // The dated lines ended: the rest comes from the undated ones, past what
    // the jump has still to pass of them.
    qint64 undatedSkip = 0;
    if (skip > 0 && rows.isEmpty()) {
        const DateRange::Condition& where = lines.where();
        const qint64 datedLeft =
            db.scalar(QStringLiteral("SELECT COUNT(*) FROM (") + sql.select + where.sql + dated + QLatin1Char(')'),
                      where.args + datedArgs)
                .toLongLong();
        undatedSkip = std::max<qint64>(0, skip - datedLeft);
    }
    rows += lines.read(QStringLiteral(" AND %1 IS NULL").arg(date), {}, undatedOrder, limit - int(rows.size()),
                       undatedSkip);
    return rows;
}

Rows settled(SqlDb& db, const LineReportSql& sql, Rows rows)
{
    LineSettle::forLines(db, sql, rows).apply(rows);
    return rows;
}

} // namespace

Rows readLines(SqlDb& db, const LineReportSql& sql, const ReportKey& key, const QString& search,
               const std::optional<LineKey>& after, int limit, qint64 skip)
{
    return settled(db, sql, readStoredLines(db, sql, key, search, after, limit, skip));
}

Rows allLines(SqlDb& db, const LineReportSql& sql, const ReportKey& key)
{
    const DateRange::Condition where = linesWhere(db, sql, key, {});
    Rows rows = db.query(linesInOrder(sql, where), where.args);
    LineSettle::forBusiness(db, sql, key.businessId).apply(rows);
    return rows;
}

Rows firstWindow(SqlDb& db, const LineReportSql& sql, const ReportKey& key)
{
    return readLines(db, sql, key, {}, std::nullopt, reportWindow() + 1);
}

namespace {

// Takes off each name's share of what the balance rule settles of its lines'
// documents beyond what they store as paid: the lines of those documents
// only, few beside all the lines.
void settleOwedShares(SqlDb& db, const LineReportSql& sql, const LineTotals& totals, const QString& lines,
                      const QVariantList& args, const OpenItems& items, Rows& names)
{
    QJsonArray ids;
    for (auto it = items.applied().cbegin(); it != items.applied().cend(); ++it)
        ids.append(it.key());
    Statement shares = db.prepare(
        QStringLiteral("SELECT %1, %2, %3, %4 FROM %5 WHERE %2 IN (SELECT value FROM json_each(?))")
            .arg(sql.nameName, totals.documentName, totals.owedShareOf, sql.totalName, lines));
    shares.bind(args + QVariantList{QString::fromUtf8(QJsonDocument(ids).toJson(QJsonDocument::Compact))});
    QHash<QString, double> less;
    while (shares.step()) {
        const double total = shares.real(3);
        if (total > 0)
            less[shares.text(0)] += shares.real(2) / total * items.applied().value(shares.text(1)).amount;
    }
    for (Row& name : names) {
        const auto found = less.constFind(name.text(QStringLiteral("name")));
        if (found != less.constEnd())
            name.set(QStringLiteral("other"), name.real(QStringLiteral("other")) - *found);
    }
}

} // namespace

Rows lineTotals(SqlDb& db, const LineReportSql& sql, const ReportKey& key, const QString& search,
                const LineTotals& totals)
{
    const DateRange::Condition where = linesWhere(db, sql, key, search);
    const QString lines = QLatin1Char('(') + sql.select + where.sql + QLatin1Char(')');
    // One pass sums the lines per name: the count, the sums and the top five
    // all come from it.
    QStringList sums;
    for (const QString& column : totals.sums)
        sums << QStringLiteral("TOTAL(%1) AS %1").arg(column);
    Rows names = db.query(
        QStringLiteral("SELECT %1 AS name, COUNT(*) AS line_count, %2 AS sum, %3 AS other, "
                       "MAX(%4) AS newest, %5 FROM %6 GROUP BY %1")
            .arg(sql.nameName, totals.rankSum, totals.rankOther, sql.dateName, sums.join(QStringLiteral(", ")), lines),
        where.args);
    Row first;
    qint64 count = 0;
    QList<double> summed(totals.sums.size(), 0.0);
    for (const Row& name : names) {
        count += name.integer(QStringLiteral("line_count"));
        for (qsizetype i = 0; i < totals.sums.size(); ++i)
            summed[i] += name.real(totals.sums[i]);
    }
    first.set(QStringLiteral("line_count"), count);
    for (qsizetype i = 0; i < totals.sums.size(); ++i)
        first.set(totals.sums[i], summed[i]);
    // Each document once, however many of its lines are kept.
    if (sql.ledger) {
        const LineSettle settle = LineSettle::forBusiness(db, sql, key.businessId);
        if (!totals.owedShareOf.isEmpty() && !settle.items().applied().isEmpty())
            settleOwedShares(db, sql, totals, lines, where.args, settle.items(), names);
        Statement documents = db.prepare(QStringLiteral("SELECT DISTINCT %1, %2, %3, amount_paid FROM %4")
                                             .arg(totals.documentName, sql.partyName, sql.totalName, lines));
        documents.bind(where.args);
        double paid = 0, owed = 0;
        while (documents.step()) {
            const double total = documents.real(2);
            const double settledPaid =
                settle.items().paid(documents.text(0), documents.text(1), total, documents.value(3));
            paid += settledPaid;
            owed += total - settledPaid;
        }
        first.set(QStringLiteral("paid"), paid);
        first.set(QStringLiteral("owed"), owed);
    } else {
        const Row once = db.queryOne(QStringLiteral("SELECT TOTAL(amount_paid) AS paid, TOTAL(balance_due) AS owed "
                                                    "FROM (SELECT DISTINCT %1, amount_paid, balance_due FROM %2)")
                                         .arg(totals.documentName, lines),
                                     where.args);
        first.set(QStringLiteral("paid"), once.value(QStringLiteral("paid")));
        first.set(QStringLiteral("owed"), once.value(QStringLiteral("owed")));
    }
    // Equal sums keep the order the names first come in the list: the
    // newest line's date first, undated last, then the name.
    std::stable_sort(names.begin(), names.end(), [](const Row& a, const Row& b) {
        const double sa = a.real("sum"), sb = b.real("sum");
        if (sa != sb)
            return sa > sb;
        const bool undatedA = a.isNull("newest"), undatedB = b.isNull("newest");
        if (undatedA != undatedB)
            return undatedB;
        if (a.text("newest") != b.text("newest"))
            return a.text("newest") > b.text("newest");
        return a.text("name") < b.text("name");
    });
    Rows out{first};
    out += names.mid(0, 5);
    return out;
}

Rows readLinesAt(SqlDb& db, const LineReportSql& sql, const ReportKey& key, const QString& search, qint64 offset,
                 int limit)
{
    return settled(db, sql, SearchedLines(db, sql, key, search).read({}, {}, orderBy(sql), limit, offset));
}

void forEachLineWindow(SqlDb& db, const LineReportSql& sql, const ReportKey& key, const QString& search, int window,
                       const std::function<bool(const Rows&)>& sink)
{
    std::optional<LineKey> after;
    for (;;) {
        const Rows rows = readLines(db, sql, key, search, after, window);
        if (rows.isEmpty() || !sink(rows) || rows.size() < window)
            return;
        after = keyOf(sql, rows.last());
    }
}

qint64 countLines(SqlDb& db, const LineReportSql& sql, const ReportKey& key, const QString& search)
{
    const DateRange::Condition where = linesWhere(db, sql, key, search);
    if (search.isEmpty() && !sql.countFrom.isEmpty())
        return db.scalar(QStringLiteral("SELECT COUNT(*) ") + sql.countFrom + where.sql, where.args).toLongLong();
    return db.scalar(QStringLiteral("SELECT COUNT(*) FROM (") + sql.select + where.sql + QLatin1Char(')'), where.args)
        .toLongLong();
}

ReportExport exportLines(const QString& title, const QList<ReportColumn>& columns, const LineReportSql& sql,
                         const ReportKey& key, const QString& search, CellsOfStatement cells,
                         std::function<QString(qint64)> subtitle)
{
    ReportExport report;
    report.title = title;
    report.subtitle = subtitle(0);
    report.columns = columns;
    report.countRows = [sql, key, search](SqlDb& db) { return countLines(db, sql, key, search); };
    report.openRows = [sql, key, search, cells](SqlDb& db) -> ReportExport::NextWindow {
        // One statement in the report's order, stepped a window at a time: a
        // window does not look again for where the one before it ended (a
        // day's lines sorted again for each window that starts inside it).
        const DateRange::Condition where = linesWhere(db, sql, key, search);
        const LineSettle settle = LineSettle::forBusiness(db, sql, key.businessId);
        auto lines = std::make_shared<Statement>(db.prepare(linesInOrder(sql, where)));
        lines->bind(where.args);
        auto ended = std::make_shared<bool>(false);
        return [lines, cellsOf = cells(*lines, settle), ended] {
            QList<QStringList> texts;
            texts.reserve(kExportWindow);
            while (!*ended && texts.size() < kExportWindow) {
                if (lines->step())
                    texts.append(cellsOf(*lines));
                else
                    *ended = true;
            }
            return texts;
        };
    };
    report.subtitleFor = std::move(subtitle);
    return report;
}

Rows readUnlessStopped(SqlDb& db, const StopFlag& stop, const ReportRead& read)
{
    if (!stop)
        return read(db);
    const StopWhen stopping(db, *stop);
    return read(db);
}

RowWindows::RowWindows(LineReportSql sql, ReportKey key, QString search, Rows first, QObject* parent)
    : QObject(parent), sql_(std::move(sql)), key_(std::move(key)), search_(std::move(search)), first_(std::move(first)),
      pageSize_(reportWindow())
{
    if (first_.size() > pageSize_)
        first_.resize(pageSize_);
    if (!first_.isEmpty())
        lastOf_[0] = keyOf(sql_, first_.last());
}

void RowWindows::setCount(qint64 count)
{
    if (count_ == count)
        return;
    count_ = count;
    emit rowsArrived(1, 0);
}

const Row* RowWindows::peekRow(qint64 position) const
{
    if (position < 0 || position >= count())
        return nullptr;
    if (position < first_.size())
        return &first_[position];
    const qint64 page = position / pageSize_;
    const auto it = pages_.find(page);
    const qint64 at = position - page * pageSize_;
    return it != pages_.end() && at < it->second.size() ? &it->second[at] : nullptr;
}

const Row* RowWindows::rowAt(qint64 position)
{
    if (position < 0 || position >= count())
        return nullptr;
    if (position < first_.size())
        return &first_[position];
    const qint64 page = position / pageSize_;
    lastAsked_ = page;
    const auto it = pages_.find(page);
    if (it != pages_.end()) {
        const qint64 at = position - page * pageSize_;
        return at < it->second.size() ? &it->second[at] : nullptr;
    }
    if (!reading_.contains(page)) {
        reading_.insert(page);
        readPage(page);
    }
    return nullptr;
}

QCoro::Task<> RowWindows::readPage(qint64 page)
{
    QPointer<RowWindows> self(this);
    const LineReportSql sql = sql_;
    const ReportKey key = key_;
    const QString search = search_;
    const int size = pageSize_;
    // The page after one read follows on from its last line; a jump reads
    // on from the nearest page before it that was read, passing the pages
    // between (from the first line when none was).
    std::optional<LineKey> after;
    qint64 skip = page * size;
    if (auto it = lastOf_.lower_bound(page); it != lastOf_.begin()) {
        --it;
        after = it->second;
        skip = (page - it->first - 1) * size;
    }
    ReportRead read = [sql, key, search, after, skip, size](SqlDb& db) {
        return readLines(db, sql, key, search, after, size, skip);
    };
    Rows rows;
    bool ok = true;
    try {
        auto task = runReportRead(std::move(read));
        rows = co_await std::move(task);
    } catch (...) {
        ok = false;
    }
    if (!self)
        co_return;
    reading_.remove(page);
    if (!ok)
        co_return; // asked again when next painted
    keep(page, std::move(rows));
}

void RowWindows::keep(qint64 page, Rows rows)
{
    if (!rows.isEmpty())
        lastOf_[page] = keyOf(sql_, rows.last());
    pages_[page] = std::move(rows);
    // The pages farthest from the last one asked for go first.
    while (qsizetype(pages_.size()) > kKeptPages) {
        auto farthest = std::max_element(pages_.begin(), pages_.end(), [this](const auto& a, const auto& b) {
            return std::llabs(a.first - lastAsked_) < std::llabs(b.first - lastAsked_);
        });
        pages_.erase(farthest);
    }
    emit rowsArrived(page * pageSize_, (page + 1) * pageSize_ - 1);
}

} // namespace twl::reports
