/*
 * Serves the report list's rows from either an in-memory Rows list or a RowWindows source, and
 * switches between the two with a model reset. In windowed mode the model keeps its own count,
 * counted_, and changes it only when the windows report a count. It turns each change of that
 * count into one insert or remove, so views always see consistent indexes. Other arrivals become
 * dataChanged over rows already counted.
 */
#include "screens/reports/widgets/report_rows_model.h"

#include <algorithm>

namespace twl::reports {

int ReportRowsModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    return windows_ ? counted_ : int(rows_.size());
}

const Row* ReportRowsModel::rowAt(int position) const
{
    if (windows_)
        return windows_->rowAt(position);
    return peekRow(position);
}

const Row* ReportRowsModel::peekRow(int position) const
{
    if (windows_)
        return windows_->peekRow(position);
    return position >= 0 && position < rows_.size() ? &rows_[position] : nullptr;
}

QVariant ReportRowsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    if (role == Qt::AccessibleTextRole || role == Qt::DisplayRole) {
        const Row* row = peekRow(index.row());
        return row ? row->values().value(0) : QVariant();
    }
    return {};
}

void ReportRowsModel::setRows(Rows rows)
{
    beginResetModel();
    if (windows_)
        disconnect(windows_, nullptr, this, nullptr);
    windows_ = nullptr;
    counted_ = 0;
    rows_ = std::move(rows);
    endResetModel();
}

void ReportRowsModel::setWindows(RowWindows* windows)
{
    beginResetModel();
    if (windows_)
        disconnect(windows_, nullptr, this, nullptr);
    rows_.clear();
    windows_ = windows;
    counted_ = windows ? int(windows->count()) : 0;
    endResetModel();
    if (!windows)
        return;
    connect(windows, &RowWindows::rowsArrived, this, [this](qint64 first, qint64 last) {
        const int count = int(windows_->count());
        // Example: counted_ 100 and a count of 250 give beginInsertRows(100, 249). A count of 80
        // gives beginRemoveRows(80, 99).
        if (first > last) { // the count is known
            if (count > counted_) {
                beginInsertRows({}, counted_, count - 1);
                counted_ = count;
                endInsertRows();
            } else if (count < counted_) {
                beginRemoveRows({}, count, counted_ - 1);
                counted_ = count;
                endRemoveRows();
            }
            return;
        }
        // Clamped so dataChanged never names a row the views have not been told about. If every
        // arrived row lies past counted_, nothing is emitted.
        const int top = std::min<qint64>(last, counted_ - 1);
        if (first <= top)
            emit dataChanged(index(int(first)), index(top));
    });
    // If the windows object is destroyed, the model resets to an empty in-memory list.
    connect(windows, &QObject::destroyed, this, [this] { setRows({}); });
}

} // namespace twl::reports
