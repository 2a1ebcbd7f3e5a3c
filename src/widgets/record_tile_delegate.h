#pragma once

// The base of every tile kind of a record list: a subclass says how tall a
// tile is, paints it and names its clickable parts; the base hit-tests them,
// keeps their hover and pressed looks and reports clicks.

#include "core/database/row.h"

#include <QList>
#include <QMap>
#include <QPersistentModelIndex>
#include <QRect>
#include <QString>
#include <QStyledItemDelegate>

namespace twl {

// What a tile is painted with besides its row.
struct TileState {
    bool hovered = false; // the pointer is over the tile
    bool current = false; // the keyboard's current row while the list has focus
    int position = 0;     // the tile's place among the rows shown (0 = top)
    QString hoveredPart;  // the part under the pointer, or empty
    QString pressedPart;  // the part held down, or empty
    bool isHovered(const QString& part) const { return hoveredPart == part; }
    bool isPressed(const QString& part) const { return pressedPart == part; }
};

// A clickable part of a tile: a name the screen acts on and where it is
// painted (in the coordinates of the tile's rectangle as given).
struct TilePart {
    QString name;
    QRect rect;
};

// Space around and between the tiles of a list (logical pixels).
struct TileSpacing {
    int side = 16;   // left and right of every tile
    int gap = 8;     // between two tiles
    int top = 16;    // above the first tile
    int bottom = 16; // below the last tile (room for a floating button)
};

// The base of a tile kind. Subclasses implement `tileHeight` and `paintTile`
// and, for tiles with chips or buttons, `parts` (used both to paint them and
// to hit-test clicks, so the two never disagree).
class RecordTileDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit RecordTileDelegate(QObject* parent = nullptr);

    // The height of the tile of `row` drawn `width` pixels wide.
    virtual int tileHeight(const Row& row, int width) const = 0;
    // Paints the tile of `row` into `tile`.
    virtual void paintTile(QPainter* painter, const QRect& tile, const Row& row, const TileState& state) const = 0;
    // The tile's clickable parts, laid out in `tile`.
    virtual QList<TilePart> parts(const QRect& tile, const Row& row) const;
    // Named texts the tile shows ("name", "figure", …) for tests and screen readers.
    virtual QMap<QString, QString> texts(const Row& row) const;

    // The part of `row`'s tile at `point`, or empty.
    QString partAt(const QRect& tile, const Row& row, const QPoint& point) const;

    void setSpacing(const TileSpacing& spacing) { spacing_ = spacing; }
    const TileSpacing& spacing() const { return spacing_; }
    // The tile inside the item rectangle of `index` (without the spacing).
    QRect tileRect(const QRect& itemRect, const QModelIndex& index) const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // Mouse moves, presses and releases over a tile: hover and pressed looks
    // of its parts, `partClicked` when a part is pressed and released,
    // `tileClicked` when the rest of the tile is.
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    // Forgets the hover (the pointer left the list).
    void clearHover();

Q_SIGNALS:
    void partClicked(const QString& part, const QModelIndex& index);
    void tileClicked(const QModelIndex& index);

private:
    void repaint(const QModelIndex& index) const;

    TileSpacing spacing_;
    QPersistentModelIndex hoverIndex_;
    QString hoverPart_;
    QPersistentModelIndex pressIndex_;
    QString pressPart_;
};

} // namespace twl
