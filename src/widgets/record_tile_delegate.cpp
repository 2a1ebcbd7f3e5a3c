/*
 * Base delegate that turns item rectangles into tiles by removing spacing, sizes each item as
 * `tileHeight` plus its spacing, and paints through `paintTile` with a `TileState` built from the
 * hover and press it tracks. A subclass's `parts` feed both painting and `partAt`. `editorEvent`
 * keeps hover and press as persistent indexes, so they follow rows through model changes, and on a
 * left release over the pressed tile emits `partClicked` or `tileClicked`. `repaint` reaches the
 * view through `parent()`.
 */
#include "widgets/record_tile_delegate.h"

#include "widgets/record_list_model.h"
#include "widgets/record_list_view.h"

#include <QMouseEvent>
#include <QPainter>

namespace twl {

RecordTileDelegate::RecordTileDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

QList<TilePart> RecordTileDelegate::parts(const QRect&, const Row&) const
{
    return {};
}

QMap<QString, QString> RecordTileDelegate::texts(const Row&) const
{
    return {};
}

QString RecordTileDelegate::partAt(const QRect& tile, const Row& row, const QPoint& point) const
{
    // A point in the spacing is on no part.
    if (!tile.contains(point))
        return {};
    // When parts overlap, the first listed one wins.
    for (const TilePart& part : parts(tile, row)) {
        if (part.rect.contains(point))
            return part.name;
    }
    return {};
}

QRect RecordTileDelegate::tileRect(const QRect& itemRect, const QModelIndex& index) const
{
    // The last row counts in the index's own model, the filter in the list view. With 5 rows, row
    // 0 gets the top inset and a gap, and row 4 gets the bottom inset. A single row gets both
    // insets.
    const int last = index.model() ? index.model()->rowCount() - 1 : 0;
    const int top = index.row() == 0 ? spacing_.top : 0;
    const int bottom = index.row() == last ? spacing_.bottom : spacing_.gap;
    return itemRect.adjusted(spacing_.side, top, -spacing_.side, -bottom);
}

QSize RecordTileDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // Falls back to the widget's width, then to 400, when no width is given.
    const int width = option.rect.width() > 0 ? option.rect.width() : (option.widget ? option.widget->width() : 400);
    const int last = index.model() ? index.model()->rowCount() - 1 : 0;
    const int extra = (index.row() == 0 ? spacing_.top : 0) + (index.row() == last ? spacing_.bottom : spacing_.gap);
    // The tile is narrower by both sides; for example 400 wide with side 16 gives 368.
    return QSize(width, tileHeight(RecordListModel::rowOf(index), width - 2 * spacing_.side) + extra);
}

void RecordTileDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QRect tile = tileRect(option.rect, index);
    TileState state;
    state.position = index.row();
    state.hovered = (option.state & QStyle::State_MouseOver) || (hoverIndex_.isValid() && hoverIndex_ == index);
    const auto* view = qobject_cast<const RecordListView*>(parent());
    // The current look shows only while the keyboard is choosing.
    state.current = (option.state & QStyle::State_HasFocus) && view && view->showsCurrent();
    if (hoverIndex_ == index)
        state.hoveredPart = hoverPart_;
    if (pressIndex_ == index)
        state.pressedPart = pressPart_;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::TextAntialiasing);
    paintTile(painter, tile, RecordListModel::rowOf(index), state);
    painter->restore();
}

void RecordTileDelegate::repaint(const QModelIndex& index) const
{
    if (auto* view = qobject_cast<QAbstractItemView*>(parent()); view && index.isValid())
        view->update(index);
}

void RecordTileDelegate::clearHover()
{
    const QModelIndex old = hoverIndex_;
    hoverIndex_ = QPersistentModelIndex();
    hoverPart_.clear();
    // The tile that lost the hover is repainted so its hover look goes.
    repaint(old);
}

bool RecordTileDelegate::editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                                     const QModelIndex& index)
{
    const auto type = event->type();
    if (type != QEvent::MouseMove && type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease
        && type != QEvent::MouseButtonDblClick)
        return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    const QRect tile = tileRect(option.rect, index);
    const Row& row = RecordListModel::rowOf(index);
    const QPoint at = mouse->position().toPoint();
    const QString part = partAt(tile, row, at);
    const bool onTile = tile.contains(at);

    switch (type) {
    case QEvent::MouseMove:
        // Repaints only when the tile or part under the pointer changes; returning false lets the
        // view go on with the move.
        if (hoverIndex_ != index || hoverPart_ != part) {
            const QModelIndex old = hoverIndex_;
            hoverIndex_ = onTile ? QPersistentModelIndex(index) : QPersistentModelIndex();
            hoverPart_ = onTile ? part : QString();
            repaint(old);
            repaint(index);
        }
        return false;
    case QEvent::MouseButtonPress:
        if (mouse->button() != Qt::LeftButton)
            return false;
        // A press in the spacing records no tile, so its release can click nothing.
        pressIndex_ = onTile ? QPersistentModelIndex(index) : QPersistentModelIndex();
        pressPart_ = part;
        repaint(index);
        return false;
    case QEvent::MouseButtonRelease: {
        if (mouse->button() != Qt::LeftButton)
            return false;
        const bool same = pressIndex_.isValid() && pressIndex_ == index && onTile;
        // Copied before the press state is cleared.
        const QString pressed = pressPart_;
        pressIndex_ = QPersistentModelIndex();
        pressPart_.clear();
        repaint(index);
        if (!same)
            return true;
        // A press on a part clicks only when released on that part; a press on the tile body
        // clicks only when released on the body. A press on a part released on the body does
        // nothing.
        if (!pressed.isEmpty()) {
            if (pressed == part)
                Q_EMIT partClicked(part, index);
        } else if (part.isEmpty()) {
            Q_EMIT tileClicked(index);
        }
        return true;
    }
    default: return true; // a double click opens nothing twice
    }
}

} // namespace twl
