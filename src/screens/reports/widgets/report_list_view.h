#pragma once

#include "core/database/row.h"
#include "screens/reports/report_windows.h"

#include <QAbstractItemView>

namespace twl::reports {

class ReportCardDelegate;
class ReportRowsModel;

// A list of report cards over a row model. All cards of a report are
// equally tall, so the list places them by arithmetic: a change of rows or
// of size costs the same for 300,000 rows as for 10 (a list view that lays
// out its items walks every row each time).
class ReportListView : public QAbstractItemView {
    Q_OBJECT
public:
    explicit ReportListView(ReportCardDelegate* delegate, QWidget* parent = nullptr);

    ReportRowsModel* rowModel() const { return model_; }
    void setRows(Rows rows);
    void setWindows(RowWindows* windows);

    QRect visualRect(const QModelIndex& index) const override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint& point) const override;

protected:
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override;
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex& index) const override;
    void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags flags) override;
    QRegion visualRegionForSelection(const QItemSelection& selection) const override;
    void updateGeometries() override;
    void rowsInserted(const QModelIndex& parent, int start, int end) override;
    void rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) override;
    void scrollContentsBy(int dx, int dy) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // A card's height with its gap (0 without rows).
    int rowHeight() const;

    ReportRowsModel* model_;
    ReportCardDelegate* delegate_;
};

} // namespace twl::reports
