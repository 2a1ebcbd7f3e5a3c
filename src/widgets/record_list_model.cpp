/*
 * Keeps database rows keyed by the text of one id column and turns each new list into the smallest
 * set of model signals it can: a reset, an append, or removals, a reorder, insertions and data
 * changes in that order. A hash from id to position is built only when asked for; `reindex` only
 * marks it stale and `ensureIndexed` rebuilds it. `rowOf` walks back through proxies so views and
 * delegates can reach the row behind any index. The filter model asks a predicate about each
 * source row.
 */
#include "widgets/record_list_model.h"

#include <algorithm>
#include <utility>

namespace twl {

RecordListModel::RecordListModel(QString idColumn, QObject* parent)
    : QAbstractListModel(parent), idColumn_(std::move(idColumn))
{}

int RecordListModel::rowCount(const QModelIndex& parent) const
{
    // The list is flat: a valid parent has no children.
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant RecordListModel::data(const QModelIndex& index, int role) const
{
    // Out-of-range rows give an empty QVariant instead of reaching `at()`.
    if (!index.isValid() || index.row() >= rows_.size())
        return {};
    const Row& row = rows_.at(index.row());
    switch (role) {
    case IdRole: return idOf(row);
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: return display_ ? display_(row) : QString();
    default: return {};
    }
}

const Row& RecordListModel::rowOf(const QModelIndex& index)
{
    // A static empty row gives a reference that stays valid when no row matches.
    static const Row none;
    QModelIndex source = index;
    // Each proxy layer is unwrapped in turn; a filter directly over this model takes one
    // `mapToSource`.
    while (const auto* proxy = qobject_cast<const QAbstractProxyModel*>(source.model()))
        source = proxy->mapToSource(source);
    const auto* model = qobject_cast<const RecordListModel*>(source.model());
    if (!model || !source.isValid() || source.row() >= model->rows_.size())
        return none;
    return model->rows_.at(source.row());
}

void RecordListModel::ensureIndexed() const
{
    if (indexed_)
        return;
    // With duplicate ids `insert` overwrites, so the last position wins and `ids_` ends smaller
    // than `rows_`; `setRows` and `appendNew` read that size gap as duplicates.
    ids_.clear();
    ids_.reserve(rows_.size());
    for (int i = 0; i < rows_.size(); ++i)
        ids_.insert(idOf(rows_.at(i)), i);
    indexed_ = true;
}

void RecordListModel::setRows(Rows rows)
{
    // Both empty: nothing to signal.
    if (rows_.isEmpty() && rows.isEmpty())
        return;
    if (rows_.isEmpty() || rows.isEmpty())
        return resetTo(std::move(rows)); // nothing to keep: shown afresh
    if (appendNew(rows))
        return;
    QHash<QString, int> next;
    next.reserve(rows.size());
    for (int i = 0; i < rows.size(); ++i)
        next.insert(idOf(rows.at(i)), i);
    ensureIndexed();
    // Duplicates shrink a hash below its row count; for example rows A, B, A give `next` two
    // entries for three rows. The diff needs ids matched one to one, so such lists are reset.
    const bool distinct = next.size() == rows.size() && ids_.size() == rows_.size();
    if (!distinct)
        return resetTo(std::move(rows));
    // The order matters: removal leaves only kept rows, the reorder sorts them by new position,
    // and only then can `insertAndReplace` walk both lists in step. Positions have changed, so the
    // index is marked stale last.
    removeGone(next);
    reorderKept(next);
    insertAndReplace(rows);
    reindex();
}

void RecordListModel::resetTo(Rows rows)
{
    beginResetModel();
    rows_ = std::move(rows);
    reindex();
    endResetModel();
}

bool RecordListModel::appendNew(Rows& rows)
{
    // The next window of a list read a window at a time: the positions by
    // id grow by the new rows'.
    const int shown = int(rows_.size());
    // The new list must be longer and start with exactly the shown rows. For example, 20 shown and
    // 40 given with the same first 20 inserts rows 20 to 39.
    if (rows.size() <= shown || !std::equal(rows_.cbegin(), rows_.cend(), rows.cbegin()))
        return false;
    ensureIndexed();
    QHash<QString, int> added;
    added.reserve(rows.size() - shown);
    for (int i = shown; i < rows.size(); ++i)
        added.insert(idOf(rows.at(i)), i);
    // The shown ids, the added ids and both together must all be distinct; otherwise the full diff
    // or a reset handles it.
    const bool fresh = ids_.size() == shown && added.size() == rows.size() - shown
        && std::none_of(added.keyBegin(), added.keyEnd(), [this](const QString& id) { return ids_.contains(id); });
    if (!fresh)
        return false;
    beginInsertRows({}, shown, int(rows.size()) - 1);
    rows_ = std::move(rows);
    // `ids_` was made valid above, so merging the added ids keeps it correct without marking it
    // stale.
    ids_.insert(added);
    endInsertRows();
    return true;
}

void RecordListModel::removeGone(const QHash<QString, int>& next)
{
    // In runs from the end.
    for (int i = int(rows_.size()) - 1; i >= 0;) {
        if (next.contains(idOf(rows_.at(i)))) {
            --i;
            continue;
        }
        int first = i;
        // Extends the run backwards. For example, A, B, C, D with B and C gone: D is kept, C
        // starts a run that grows to B, rows 1 to 2 are removed, then A is checked.
        while (first > 0 && !next.contains(idOf(rows_.at(first - 1))))
            --first;
        beginRemoveRows({}, first, i);
        rows_.erase(rows_.begin() + first, rows_.begin() + i + 1);
        endRemoveRows();
        i = first - 1;
    }
}

void RecordListModel::reorderKept(const QHash<QString, int>& next)
{
    bool ordered = true;
    // Each kept row must have a higher new position than the one before; if so, no layout change
    // is sent.
    for (int i = 1; i < rows_.size() && ordered; ++i)
        ordered = next.value(idOf(rows_.at(i - 1))) < next.value(idOf(rows_.at(i)));
    if (ordered)
        return;
    // A layout change keeps the selection.
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Persistent indexes, such as the selection and the delegate's hover and press, are recorded
    // by id before the sort so they follow their rows.
    const QModelIndexList before = persistentIndexList();
    QStringList beforeIds;
    for (const QModelIndex& index : before)
        beforeIds << idOf(rows_.at(index.row()));
    std::stable_sort(rows_.begin(), rows_.end(),
                     [&](const Row& a, const Row& b) { return next.value(idOf(a)) < next.value(idOf(b)); });
    reindex();
    for (int i = 0; i < before.size(); ++i)
        changePersistentIndex(before.at(i), index(positionOf(beforeIds.at(i)), 0));
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void RecordListModel::insertAndReplace(Rows& rows)
{
    // Ids of the rows left after removal, already in their new order.
    QHash<QString, int> kept;
    for (int i = 0; i < rows_.size(); ++i)
        kept.insert(idOf(rows_.at(i)), i);
    int at = 0;
    int changedFrom = -1;
    // One `dataChanged` covers each run of consecutive replaced rows, from `changedFrom` up to
    // `end` exclusive.
    auto flushChanged = [&](int end) {
        if (changedFrom >= 0)
            Q_EMIT dataChanged(index(changedFrom, 0), index(end - 1, 0));
        changedFrom = -1;
    };
    for (int j = 0; j < rows.size();) {
        if (kept.contains(idOf(rows.at(j)))) {
            // Kept rows stand in both lists in the same order, so `rows_.at(at)` has the same id
            // as `rows.at(j)`.
            if (!(rows_.at(at) == rows.at(j))) {
                rows_[at] = std::move(rows[j]);
                if (changedFrom < 0)
                    changedFrom = at;
            } else {
                flushChanged(at);
            }
            ++at;
            ++j;
            continue;
        }
        flushChanged(at);
        int end = j;
        // A run of new rows is inserted with one signal. For example, new rows at j = 2 to 4 with
        // at = 2 insert rows 2 to 4, and at becomes 5.
        while (end < rows.size() && !kept.contains(idOf(rows.at(end))))
            ++end;
        beginInsertRows({}, at, at + (end - j) - 1);
        rows_.insert(at, end - j, Row());
        for (int k = j; k < end; ++k)
            rows_[at + (k - j)] = std::move(rows[k]);
        endInsertRows();
        at += end - j;
        j = end;
    }
    flushChanged(at);
}

// ---- RecordFilterModel ----------------------------------------------------

void RecordFilterModel::setAccept(std::function<bool(const Row&)> accept)
{
    accept_ = std::move(accept);
    // Runs `filterAcceptsRow` again over every source row.
    invalidateFilter();
}

bool RecordFilterModel::filterAcceptsRow(int sourceRow, const QModelIndex&) const
{
    if (!accept_)
        return true;
    const auto* model = static_cast<const RecordListModel*>(sourceModel());
    return accept_(model->row(sourceRow));
}

} // namespace twl
