#pragma once

// The rows of a record list, each keyed by its id column, and the filter
// that a list shows them through.

#include "core/database/row.h"

#include <QAbstractListModel>
#include <QHash>
#include <QSortFilterProxyModel>

#include <functional>

namespace twl {

class RecordListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { IdRole = Qt::UserRole + 1 };

    explicit RecordListModel(QString idColumn = QStringLiteral("id"), QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    // IdRole: the row's id. Qt::DisplayRole and Qt::AccessibleTextRole: the
    // text chosen with `setDisplayText` (empty by default).
    QVariant data(const QModelIndex& index, int role) const override;

    // Shows `rows`: rows whose id is gone are removed, new ids inserted where
    // they stand, kept rows moved into the new order and replaced when they
    // changed. Rows without distinct ids are shown by a plain reset.
    void setRows(Rows rows);
    const Rows& rows() const { return rows_; }
    const Row& row(int position) const { return rows_.at(position); }
    // The position of the row with this id, or -1.
    int positionOf(const QString& id) const
    {
        ensureIndexed();
        return ids_.value(id, -1);
    }

    void setDisplayText(std::function<QString(const Row&)> text) { display_ = std::move(text); }

    // The row behind an index of this model or of a proxy over it (an empty
    // row for an invalid index).
    static const Row& rowOf(const QModelIndex& index);

private:
    QString idOf(const Row& row) const { return row.text(idColumn_); }
    // The positions by id are made when first asked for (a list that is only
    // shown never needs them).
    void reindex() { indexed_ = false; }
    void ensureIndexed() const;

    // The steps of `setRows`.
    void resetTo(Rows rows);
    // The shown rows as they are with new ones after them: only those are
    // inserted. False (nothing done) for any other change.
    bool appendNew(Rows& rows);
    // Removes the shown rows whose id is not in `next` (id to new position).
    void removeGone(const QHash<QString, int>& next);
    // Moves the kept rows into their new order.
    void reorderKept(const QHash<QString, int>& next);
    // Inserts the new rows where they stand and replaces kept rows that
    // changed; the kept rows are already in order.
    void insertAndReplace(Rows& rows);

    QString idColumn_;
    Rows rows_;
    mutable QHash<QString, int> ids_;
    mutable bool indexed_ = false;
    std::function<QString(const Row&)> display_;
};

// Keeps the rows that `accept` passes (all rows without a predicate).
class RecordFilterModel : public QSortFilterProxyModel {
    Q_OBJECT
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;
    void setAccept(std::function<bool(const Row&)> accept);
    // Runs the predicate again over every row (after its inputs changed).
    void refilter() { invalidateFilter(); }

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    std::function<bool(const Row&)> accept_;
};

} // namespace twl
