/*
 * Lays report cards out as one column of equal-height rows over a ReportRowsModel and paints only
 * the rows in the damaged area. Every position comes from rowHeight, the delegate's size hint for
 * row 0, so scrolling, hit tests and visible rectangles are plain multiplications and divisions.
 * The scroll range is the total of those heights less one viewport. Row offsets are computed in 64
 * bits so very long lists stay exact. Selection and keyboard movement are switched off.
 */
#include "screens/reports/widgets/report_list_view.h"

#include "screens/reports/widgets/report_card_delegate.h"
#include "screens/reports/widgets/report_rows_model.h"

#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <limits>

namespace twl::reports {

ReportListView::ReportListView(ReportCardDelegate* delegate, QWidget* parent)
    : QAbstractItemView(parent), model_(new ReportRowsModel(this)), delegate_(delegate)
{
    setObjectName(QStringLiteral("ReportList"));
    // The view becomes the delegate's parent, so the delegate is deleted with the view.
    delegate->setParent(this);
    setModel(model_);
    setItemDelegate(delegate);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::NoSelection);
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::NoFocus);
    viewport()->setAutoFillBackground(false);
    setContentsMargins(0, 8, 0, 8);
}

void ReportListView::setRows(Rows rows)
{
    model_->setRows(std::move(rows));
}

void ReportListView::setWindows(RowWindows* windows)
{
    model_->setWindows(windows);
}

int ReportListView::rowHeight() const
{
    // An empty model has height 0, and every method below treats height 0 as nothing to show or
    // hit.
    if (model_->rowCount() == 0)
        return 0;
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    // Every row is laid out at the height the delegate gives row 0.
    return delegate_->sizeHint(option, model_->index(0)).height();
}

QRect ReportListView::visualRect(const QModelIndex& index) const
{
    const int height = rowHeight();
    if (!index.isValid() || index.model() != model_ || height <= 0)
        return {};
    // For example, row 3 of 120 px rows scrolled 200 px down starts at y = 160.
    const qint64 top = qint64(index.row()) * height - verticalOffset();
    // A top beyond int's range gives an empty rectangle rather than a wrapped value.
    if (top < std::numeric_limits<int>::min() || top > std::numeric_limits<int>::max())
        return {};
    return {0, int(top), viewport()->width(), height};
}

void ReportListView::scrollTo(const QModelIndex& index, ScrollHint hint)
{
    const int height = rowHeight();
    if (!index.isValid() || height <= 0)
        return;
    const qint64 top = qint64(index.row()) * height;
    const qint64 shown = viewport()->height();
    const qint64 at = verticalOffset();
    qint64 target = at;
    switch (hint) {
    case PositionAtTop: target = top; break;
    // Row 10 of 100 px rows in a 450 px viewport scrolls to 1000 + 100 - 450 = 650.
    case PositionAtBottom: target = top + height - shown; break;
    case PositionAtCenter: target = top - (shown - height) / 2; break;
    // EnsureVisible moves only when the row is cut off, and by the least amount that shows it
    // whole.
    case EnsureVisible:
        if (top < at)
            target = top;
        else if (top + height > at + shown)
            target = top + height - shown;
        break;
    }
    // The target is clamped to the scroll bar's range, so rows near either end cannot scroll past
    // it.
    verticalScrollBar()->setValue(int(std::clamp<qint64>(target, 0, verticalScrollBar()->maximum())));
}

QModelIndex ReportListView::indexAt(const QPoint& point) const
{
    const int height = rowHeight();
    if (height <= 0 || point.y() < 0 || point.x() < 0 || point.x() >= viewport()->width())
        return {};
    // A point at y = 50 with offset 130 and 60 px rows hits row (50 + 130) / 60 = 3.
    const qint64 row = (qint64(point.y()) + verticalOffset()) / height;
    return row < model_->rowCount() ? model_->index(int(row)) : QModelIndex();
}

QModelIndex ReportListView::moveCursor(CursorAction, Qt::KeyboardModifiers)
{
    return currentIndex(); // the cards are read, not walked
}

int ReportListView::horizontalOffset() const
{
    return 0;
}

int ReportListView::verticalOffset() const
{
    return verticalScrollBar()->value();
}

bool ReportListView::isIndexHidden(const QModelIndex&) const
{
    return false;
}

void ReportListView::setSelection(const QRect&, QItemSelectionModel::SelectionFlags) {}

QRegion ReportListView::visualRegionForSelection(const QItemSelection&) const
{
    return {};
}

void ReportListView::updateGeometries()
{
    const int height = rowHeight();
    // The maximum is whatever lies beyond one viewport, clamped to 0..INT_MAX: 50 rows of 100 px
    // in a 600 px viewport give 0..4400.
    const qint64 content = qint64(model_->rowCount()) * height;
    QScrollBar* bar = verticalScrollBar();
    bar->setSingleStep(std::max(height, 1));
    bar->setPageStep(viewport()->height());
    bar->setRange(0, int(std::clamp<qint64>(content - viewport()->height(), 0, std::numeric_limits<int>::max())));
    QAbstractItemView::updateGeometries();
}

void ReportListView::rowsInserted(const QModelIndex& parent, int start, int end)
{
    QAbstractItemView::rowsInserted(parent, start, end);
    // A change in the row count schedules a new layout, which runs updateGeometries, so the scroll
    // range follows the model.
    scheduleDelayedItemsLayout();
}

void ReportListView::rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end)
{
    QAbstractItemView::rowsAboutToBeRemoved(parent, start, end);
    scheduleDelayedItemsLayout();
}

void ReportListView::scrollContentsBy(int dx, int dy)
{
    // Only the viewport's pixels are shifted; the strip this uncovers arrives as a paint event.
    viewport()->scroll(dx, dy);
}

void ReportListView::paintEvent(QPaintEvent* event)
{
    const int height = rowHeight();
    if (height <= 0)
        return;
    QPainter painter(viewport());
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const QRect area = event->rect();
    const qint64 offset = verticalOffset();
    // The rows painted run from the one at the area's top to the one at its bottom, capped at the
    // last row: offset 250, area 0..399 and 100 px rows paint rows 2 to 6.
    const qint64 last = std::min<qint64>(model_->rowCount() - 1, (offset + area.bottom()) / height);
    for (qint64 row = std::max<qint64>(0, (offset + area.top()) / height); row <= last; ++row) {
        option.rect = QRect(0, int(row * height - offset), viewport()->width(), height);
        delegate_->paint(&painter, option, model_->index(int(row)));
    }
}

} // namespace twl::reports
