#pragma once

#include "core/database/row.h"
#include "screens/reports/report_windows.h"

#include <QAbstractListModel>
#include <QPointer>

namespace twl::reports {

// The rows of a report list, in order: rows held in memory, or the pages
// of a windowed report, whose rows arrive as they are read.
class ReportRowsModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    void setRows(Rows rows);
    // Shows the windows' lines (they stay owned by their parent).
    void setWindows(RowWindows* windows);
    const Rows& rows() const { return rows_; }
    // The row at `position`, or null while a windowed page is read (which
    // asking starts: what is painted is read).
    const Row* rowAt(int position) const;
    // The same without starting a read.
    const Row* peekRow(int position) const;

private:
    Rows rows_;
    QPointer<RowWindows> windows_;
    int counted_ = 0;
};

} // namespace twl::reports
