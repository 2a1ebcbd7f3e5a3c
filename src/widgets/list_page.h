#pragma once

// Lists of records on Qt's model/view: rows are painted by a delegate, never
// built as widgets, so a list of 100,000 rows opens as fast as one of 10.
//
//  - `RecordListModel`: the rows (each keyed by its id column). `setRows`
//    compares the new rows with the shown ones by id and removes, inserts,
//    moves and updates in place, so the selection and the scroll position stay
//    put across reloads.
//  - `RecordTileDelegate`: the base of every tile kind. A subclass says how
//    tall a tile is, paints it, and names its clickable parts (chips, buttons)
//    with their rectangles; the base hit-tests them in `editorEvent`, keeps
//    their hover and pressed looks, and reports a click on a part or on the
//    rest of the tile. The `tiles` namespace paints the common pieces (card,
//    pill, chip, text button, initial badge, elided text).
//  - `RecordListView`: a `QListView` over the model through a filter; a
//    click on a tile or Enter on the current one opens the row, arrow keys
//    move. Filtering re-runs a predicate over the rows in memory: nothing is
//    rebuilt or read again per keystroke.
//  - `ListPage`: the list screen's skeleton: title bar, optional search field,
//    optional filter row, the loading / error / empty states, the list and an
//    optional floating action button anchored to the lower right corner.
//
//   class CustomersScreen : public ListPage {
//       CustomersScreen() : ListPage("Customers") {
//           addSearchField("Search customers…", "CustomerSearch");
//           list()->setTileDelegate(new CustomerTileDelegate(this));
//           list()->setFilter([this](const Row& r) { return matches(r, searchText()); });
//           connect(this, &ListPage::searchChanged, this, &ListPage::refilter);
//           connect(list(), &RecordListView::openRequested, this, &CustomersScreen::showDetail);
//           connect(list(), &RecordListView::partClicked, this, &CustomersScreen::onPart);
//           connect(&customersProvider(), &Notifier::changed, this, &CustomersScreen::render);
//       }
//       void render() { showRows(customersProvider().state()); }
//   };

#include "core/database/row.h"
#include "core/state/state.h"

#include <QAbstractListModel>
#include <QHash>
#include <QListView>
#include <QMap>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QSortFilterProxyModel>
#include <QStyledItemDelegate>
#include <QWidget>

#include <functional>

class QPushButton;
class QVBoxLayout;

namespace twl {

class AsyncView;
class SearchField;
class TitleBar;

// ---- the rows ---------------------------------------------------------------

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

// ---- tiles ----------------------------------------------------------------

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

// Painting of the pieces tiles are made of, in the theme's colours and fonts.
namespace tiles {

// The theme's text font (DM Sans) at this size and weight, made once.
const QFont& font(int pixelSize, int weight = 400);
// The theme's figure font (DM Mono) at this size and weight, made once.
const QFont& figureFont(int pixelSize, int weight = 400);

// The card behind a tile: surface fill, border, 12 px corners; gold border
// for the current tile.
void card(QPainter* painter, const QRect& rect, const TileState& state);
// `text` elided to `rect`'s width.
void text(QPainter* painter, const QRect& rect, const QString& text, const QFont& font, const QColor& color,
          Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter);
// The height of one line of `font`.
int lineHeight(const QFont& font);
int textWidth(const QFont& font, const QString& text);
// The round badge with an initial (tinted gold).
void initialBadge(QPainter* painter, const QRect& circle, const QString& initial);
// A small rounded label tinted with `color` ("Le 60.00", "Credit Le 25.00").
QSize pillSize(const QString& text);
void pill(QPainter* painter, const QRect& rect, const QString& text, const QColor& color);
// A chip: optional icon and a label; hover and press tint it.
QSize chipSize(const QString& text, char16_t glyph);
void chip(QPainter* painter, const QRect& rect, const QString& text, char16_t glyph, bool hovered, bool pressed,
          bool highlighted = false);
// An icon and a label without a box ("Email" on a customer tile); hover and
// press tint the space behind them.
QSize iconLinkSize(const QString& text, char16_t glyph);
void iconLink(QPainter* painter, const QRect& rect, const QString& text, char16_t glyph, bool hovered, bool pressed);
// A flat text button ("Edit") in `color`.
QSize textButtonSize(const QString& text);
void textButton(QPainter* painter, const QRect& rect, const QString& text, const QColor& color, bool hovered,
                bool pressed);
// A glyph of the icon font centred in `rect`.
void glyph(QPainter* painter, const QRect& rect, char16_t glyph, const QColor& color, int pixelSize);

} // namespace tiles

// ---- the view ---------------------------------------------------------------

class RecordListView : public QListView {
    Q_OBJECT
public:
    explicit RecordListView(QWidget* parent = nullptr);

    RecordListModel* rowModel() const { return model_; }
    RecordFilterModel* filterModel() const { return filter_; }

    // Paints every tile with `delegate` (the view takes ownership).
    void setTileDelegate(RecordTileDelegate* delegate);
    RecordTileDelegate* tileDelegate() const { return delegate_; }
    void setSpacing(const TileSpacing& spacing);
    // Inside a scrolling page (a sheet): the view is as tall as its tiles and
    // never scrolls itself; it still paints only the tiles in sight.
    void setFitToContents(bool fit);

    // Shows `rows` (see RecordListModel::setRows) through the filter.
    void setRows(Rows rows);
    // Keeps only the rows `accept` passes; `refilter()` after its inputs change.
    void setFilter(std::function<bool(const Row&)> accept);
    void refilter();

    // The rows passing the filter, in order.
    int count() const;
    const Row& rowAt(int visibleRow) const;
    QModelIndex visibleIndex(int visibleRow) const { return filter_->index(visibleRow, 0); }
    // The view index of the row with this id (invalid when hidden or absent).
    QModelIndex indexOfId(const QString& id) const;
    // Where a part of a row's tile is, in viewport coordinates (empty when the
    // tile has no such part).
    QRect partRect(const QModelIndex& index, const QString& part) const;
    // A named text of a row's tile (see RecordTileDelegate::texts).
    QString tileText(const QModelIndex& index, const QString& name) const;
    // Whether the current row is being chosen with the keyboard (its tile
    // then shows a gold border); a mouse press ends that.
    bool showsCurrent() const { return keyboardCurrent_; }

Q_SIGNALS:
    // A click on a tile outside its parts, or Enter on the current row.
    void openRequested(const Row& row);
    // A click on a part of a row's tile.
    void partClicked(const QString& part, const Row& row);
    // The rows passing the filter changed (count or content).
    void rowsChanged();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool forward(QMouseEvent* event);
    void fitHeight();

    RecordListModel* model_;
    RecordFilterModel* filter_;
    RecordTileDelegate* delegate_ = nullptr;
    TileSpacing spacing_;
    bool keyboardCurrent_ = false;
    bool fit_ = false;
};

// ---- the page ---------------------------------------------------------------

class ListPage : public QWidget {
    Q_OBJECT
public:
    explicit ListPage(const QString& title, QWidget* parent = nullptr);

    TitleBar* titleBar() const { return bar_; }
    RecordListView* list() const { return list_; }
    AsyncView* asyncView() const { return view_; }

    // Adds the search field under the title bar (once); `searchChanged`
    // follows every keystroke with the trimmed text.
    SearchField* addSearchField(const QString& hint, const QString& objectName = QString());
    SearchField* searchField() const { return search_; }
    QString searchText() const { return searchText_; }

    // Puts `row` (chips, a filter bar) under the search field; the page takes it.
    void setFilterRow(QWidget* row);

    // The view shown when the rows are loaded and none passes the filter
    // (the page takes ownership).
    void setEmptyWidget(QWidget* widget);
    // A standard empty view: a large grey glyph, a grey text and, with a
    // button text, a button under it that runs `onClick`.
    QWidget* makeEmptyView(char16_t glyph, const QString& text, const QString& buttonText = QString(),
                           std::function<void()> onClick = {});

    // The round floating button in the lower right corner; the list leaves
    // room under its last tile.
    QPushButton* setActionButton(char16_t glyph, const QString& text, std::function<void()> onClick);
    QPushButton* actionButton() const { return action_; }

    // Follows `state`: the loading ring, the failure's text, or the rows
    // (diffed in place) or the empty view when none passes the filter.
    void showRows(const AsyncValue<Rows>& state);
    // Runs the filter again and shows the empty view when nothing passes.
    void refilter();

Q_SIGNALS:
    void searchChanged(const QString& trimmed);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeActionButton();
    void followEmpty();

    QVBoxLayout* layout_;
    TitleBar* bar_;
    SearchField* search_ = nullptr;
    QWidget* filterRow_ = nullptr;
    AsyncView* view_;
    RecordListView* list_;
    QPushButton* action_ = nullptr;
    QString searchText_;
    bool loaded_ = false;
};

} // namespace twl
