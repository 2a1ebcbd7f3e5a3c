#pragma once

// A `QListView` over a `RecordListModel` through its filter, painted by a
// `RecordTileDelegate`: a click on a tile, or Enter or Space on the current one, opens
// the row, arrow keys move. Filtering re-runs a predicate over the rows in
// memory: nothing is rebuilt or read again per keystroke.

#include "core/database/row.h"
#include "widgets/record_list_model.h"
#include "widgets/record_tile_delegate.h"

#include <QListView>

class QLineEdit;

#include <functional>

namespace twl {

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
    // Enter in `search` (the field that filters this list) opens the one row
    // left when only one passes the filter, as Enter on it would; with more
    // or none, Enter goes on to the form as before.
    void openOnlyRowOnEnter(QLineEdit* search);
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

} // namespace twl
