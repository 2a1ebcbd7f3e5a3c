#pragma once

// View pieces the five report screens share: the filter bar (search and
// date range), the top-five strip, the figures of a summary bar, and the
// list of report rows painted by a card delegate (no widget per row).

#include "core/database/row.h"
#include "screens/reports/report_logic.h"
#include "screens/reports/report_windows.h"

#include <QAbstractListModel>
#include <QColor>
#include <QFrame>
#include <QAbstractItemView>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QWidget>

#include <QCoro/QCoroTask>

class QHBoxLayout;
class QLabel;

namespace twl {
class Chip;
class FlowLayout;
class SearchField;
} // namespace twl

namespace twl::reports {

// The search field and the date-range chip. The chip shows the range's
// label; with a first or last day it is gold and has a close mark that
// goes back to all time. The bar keeps its typed text and focus while the
// screen renders.
//
//   auto* filters = new ReportFilterBar("Search product, batch, customer…");
//   connect(filters, &ReportFilterBar::searchChanged, this, &Screen::setSearch);
//   connect(filters, &ReportFilterBar::rangeChanged, this, &Screen::setRange);
class ReportFilterBar : public QWidget {
    Q_OBJECT
public:
    explicit ReportFilterBar(const QString& hint, QWidget* parent = nullptr);

    // Shows `range` on the chip (no signal).
    void setRange(const DateRange& range);
    const DateRange& range() const { return range_; }

    SearchField* searchField() const { return search_; }
    Chip* dateChip() const { return chip_; }

    // Opens the date-range picker over the bar; a confirmed choice becomes
    // the range, a dismissed picker changes nothing.
    QCoro::Task<> pickDateRange();
    // Back to all time.
    void clearDate();

Q_SIGNALS:
    void searchChanged(const QString& text);
    void rangeChanged(const twl::reports::DateRange& range);

private:
    SearchField* search_;
    Chip* chip_;
    DateRange range_;
};

// A titled, sideways-scrolling row of up to five ranked cards; takes no
// space without items. The first card has the accent border and a filled
// rank badge.
class TopFiveStrip : public QFrame {
    Q_OBJECT
public:
    explicit TopFiveStrip(const QString& title, const QColor& accent, QWidget* parent = nullptr);

    void setItems(const QList<TopFiveItem>& items);
    const QList<TopFiveItem>& items() const { return items_; }
    // The card widgets shown, in rank order (tests).
    QList<QWidget*> cards() const;

    static constexpr int kCardWidth = 138;

private:
    QLabel* title_;
    QWidget* row_;
    QHBoxLayout* rowLayout_;
    QColor accent_;
    QList<TopFiveItem> items_;
};

// One figure of a summary bar: the value in bold figures above its label.
struct Figure {
    QString value;
    QString label;
    QColor color;
};

// A band of figures that wraps onto further lines when narrow.
class FigureBar : public QFrame {
    Q_OBJECT
public:
    explicit FigureBar(QWidget* parent = nullptr);
    void setFigures(const QList<Figure>& figures);
    const QList<Figure>& figures() const { return figures_; }

private:
    FlowLayout* flow_;
    QList<Figure> figures_;
};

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

// The base of a report's card: subclasses give the card's height and paint
// it from its row; the base adds the gap between cards.
class ReportCardDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    virtual int tileHeight(const Row& row, int width) const = 0;
    virtual void paintTile(QPainter* painter, const QRect& tile, const Row& row) const = 0;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    static constexpr int kSide = 16;
    static constexpr int kGap = 8;
};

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

// Painting of the pieces report cards are made of, in the theme's colours.
namespace cards {

inline constexpr int kPadding = 14;

// The card: surface fill, 12 px corners, a border of `border` (the theme's
// border when invalid) `width` wide.
void frame(QPainter* painter, const QRect& rect, const QColor& border = {}, qreal width = 1);
// `text` elided to the rectangle's width.
void text(QPainter* painter, const QRect& rect, const QString& text, const QFont& font, const QColor& color,
          Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter);
// The head of a line's card: the product in bold with the batch below it on
// the left, the line's value with the date below it on the right. Gives the
// y below it.
int lineHeading(QPainter* painter, const QRect& inner, const QString& title, const QString& figure,
                const QColor& figureColor, const QString& batch, const QColor& batchColor, const QString& date);
// Figures side by side in `places` equal places from the left, label above
// value (small cells) or, boxed, value above label on a raised panel.
void cells(QPainter* painter, const QRect& row, const QList<Figure>& figures, int places);
void boxes(QPainter* painter, const QRect& row, const QList<Figure>& figures, int places);
inline constexpr int kCellsHeight = 34;
inline constexpr int kBoxHeight = 46;
// A rounded pill tinted with `color`: an optional glyph and a text.
void pill(QPainter* painter, const QRect& rect, char16_t glyph, const QString& text, const QColor& color);
// A circle tinted with `color` holding an initial or a glyph.
void badge(QPainter* painter, const QRect& circle, const QString& text, char16_t glyph, const QColor& color);
// A thin bar filled to `fraction` (0..1) in `color`.
void progress(QPainter* painter, const QRect& rect, double fraction, const QColor& color);

} // namespace cards

} // namespace twl::reports
