/*
 * Reads a long list a window at a time through LocalDb's background reads and builds the SQL
 * pieces those reads filter with. Each restart, setFirst, setError, or a follow that drops an
 * older read raises a generation counter. A read that finishes with an older generation, or after
 * the object is gone, is thrown away. readFirst replaces the listed rows, and readNext appends
 * after the last listed row. Both ask for one row more than they keep, so they can tell whether
 * more rows exist.
 */
#include "screens/shared/list_windows_logic.h"

#include "core/database/local_db.h"

#include <QPointer>

#include <algorithm>

namespace twl::shared {

void SqlCondition::add(const SqlCondition& more)
{
    // An empty condition adds nothing. For example, "d >= ?" plus "d < ?" gives "d >= ? AND d <
    // ?", with its values in the same order.
    if (more.sql.isEmpty())
        return;
    sql = sql.isEmpty() ? more.sql : sql + QStringLiteral(" AND ") + more.sql;
    args += more.args;
}

SqlCondition dayRange(const QString& column, const std::optional<QDate>& from, const std::optional<QDate>& to)
{
    SqlCondition range;
    if (!from && !to)
        return range;
    // With either bound set, the column's text must start as yyyy-MM-dd, so undated or malformed
    // texts never fall into a range by text comparison.
    range.sql = column + QStringLiteral(" GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]*'");
    if (from)
        range.add({column + QStringLiteral(" >= ?"), {from->toString(Qt::ISODate)}});
    if (to)
        range.add({column + QStringLiteral(" < ?"), {to->addDays(1).toString(Qt::ISODate)}});
    return range;
}

SqlCondition rowsAfter(const QString& dateColumn, const QString& idColumn, const Row& after, const QString& dateName)
{
    const QString id = after.text(QStringLiteral("id"));
    // An undated cursor row sits among the undated rows at the end, so only undated rows with a
    // smaller id follow it.
    if (after.isNull(dateName))
        return {QStringLiteral("%1 IS NULL AND %2 < ?").arg(dateColumn, idColumn), {id}};
    const QString date = after.text(dateName);
    // A dated cursor is followed by older dates, by the same date with a smaller id, and then by
    // every undated row; the date is bound twice.
    return {QStringLiteral("(%1 < ? OR (%1 = ? AND %2 < ?) OR %1 IS NULL)").arg(dateColumn, idColumn),
            {date, date, id}};
}

// A window below 1 is raised to 1.
ListWindows::ListWindows(int window, QObject* parent) : QObject(parent), window_(std::max(1, window)) {}

const Rows& ListWindows::rows() const
{
    static const Rows none;
    // While loading or after a failure, the function returns a shared empty list rather than a
    // temporary, so the reference stays valid.
    return state_.hasData() ? state_.value() : none;
}

void ListWindows::restart(Read read, bool samePlace)
{
    read_ = std::move(read);
    // Raising the generation makes any read still running for the previous query drop its answer.
    const quint64 generation = ++generation_;
    // With samePlace, everything listed is read again: with a window of 50 and 120 rows listed,
    // 120 are read.
    const int limit = samePlace ? std::max<int>(window_, int(rows().size())) : window_;
    // The loading state is set only when nothing is listed and no load is shown yet, so listed
    // rows stay visible during a re-read.
    if (!state_.hasData() && !state_.isLoading()) {
        state_ = AsyncValue<Rows>::loading();
        Q_EMIT changed();
    }
    readFirst(generation, limit);
}

void ListWindows::setFirst(Read read, Rows first)
{
    read_ = std::move(read);
    ++generation_;
    reading_ = false;
    // A full window may have more behind it; the next read tells.
    hasMore_ = first.size() >= window_;
    state_ = AsyncValue<Rows>::data(std::move(first));
    Q_EMIT changed();
}

void ListWindows::setError(const QString& message)
{
    ++generation_;
    reading_ = false;
    hasMore_ = false;
    state_ = AsyncValue<Rows>::error(message);
    Q_EMIT changed();
}

void ListWindows::follow(Read read, const AsyncValue<Rows>& first, bool fromProvider, bool samePlace)
{
    // The provider's first window is used only for the unfiltered list, and after a write only
    // while at most one window is listed.
    const bool useFirst = fromProvider && (!samePlace || rows().size() <= window_);
    if (useFirst && first.isLoading() && !state_.hasData()) {
        // The provider's answer lists it; an older read's is dropped.
        read_ = std::move(read);
        ++generation_;
        reading_ = false;
    } else if (useFirst && first.hasData()) {
        setFirst(std::move(read), first.value());
    } else if (useFirst && first.hasError()) {
        setError(first.errorText());
    } else {
        restart(std::move(read), samePlace);
    }
}

void ListWindows::fetchMore()
{
    // Nothing is read without a cursor row, while another read runs, when the last read found no
    // more rows, or when no query has been set.
    if (!hasMore_ || reading_ || !state_.hasData() || state_.value().isEmpty() || !read_)
        return;
    readNext(generation_);
}

QCoro::Task<> ListWindows::readFirst(quint64 generation, int limit)
{
    QPointer<ListWindows> self(this);
    reading_ = true;
    std::optional<Rows> rows;
    QString error;
    try {
        const Read read = read_;
        auto task = LocalDb::instance().readInBackground(
            [read, limit](SqlDb& db) { return read(db, std::nullopt, limit + 1); });
        rows = co_await std::move(task);
    } catch (...) {
        error = describeException(std::current_exception());
    }
    // Stops without touching anything when the object was destroyed or a newer query started while
    // the read ran.
    if (!self || generation != generation_)
        co_return;
    reading_ = false;
    if (!rows) {
        hasMore_ = false;
        state_ = AsyncValue<Rows>::error(error);
    } else {
        hasMore_ = rows->size() > limit;
        if (hasMore_)
            rows->removeLast();
        state_ = AsyncValue<Rows>::data(std::move(*rows));
    }
    Q_EMIT changed();
}

QCoro::Task<> ListWindows::readNext(quint64 generation)
{
    QPointer<ListWindows> self(this);
    reading_ = true;
    std::optional<Rows> rows;
    try {
        const Read read = read_;
        // The last listed row is the cursor that the read continues after.
        const Row last = state_.value().last();
        const int limit = window_;
        auto task =
            LocalDb::instance().readInBackground([read, last, limit](SqlDb& db) { return read(db, last, limit + 1); });
        rows = co_await std::move(task);
    } catch (...) {
        // The rows listed stay; scrolling to the end again tries again.
    }
    if (!self || generation != generation_)
        co_return;
    reading_ = false;
    // A failed next read changes nothing and leaves hasMore_ as it was, so fetchMore can try
    // again.
    if (!rows)
        co_return;
    hasMore_ = rows->size() > window_;
    if (hasMore_)
        rows->removeLast();
    // An empty page emits no change; hasMore_ has already become false.
    if (rows->isEmpty())
        co_return;
    Rows all = state_.value();
    all.append(*rows);
    state_ = AsyncValue<Rows>::data(std::move(all));
    Q_EMIT changed();
}

} // namespace twl::shared
