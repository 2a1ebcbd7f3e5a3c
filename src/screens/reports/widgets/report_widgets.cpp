/*
 * Builds the report screen's parts: a search and date-range filter bar, a horizontally scrolling
 * top-five strip of ranked cards, a wrapping bar of figure cells, and a list view that places
 * equally tall cards by arithmetic over ReportRowsModel. The strip and the figure bar reuse their
 * child widgets between updates, so only changed items repaint. The card delegate paints each row
 * through the cards helpers, which share one drawing style: single-line elided text,
 * theme-coloured frames, tinted boxes, pills, badges and progress bars. The list view asks the
 * delegate for row 0's size and uses it as every row's height in painting, hit testing and
 * scrolling.
 */
#include "screens/reports/widgets/report_widgets.h"

#include "widgets/theme/app_theme.h"
#include "widgets/date_picker.h"
#include "widgets/flow_layout.h"
#include "widgets/icons.h"
#include "widgets/input_rules.h"
#include "widgets/pill.h"
#include "widgets/search_field.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

namespace twl::reports {

namespace {

// Takes the colour by value, so the caller's colour keeps its alpha.
QColor tinted(QColor color, qreal alpha)
{
    color.setAlphaF(alpha);
    return color;
}

QFont glyphFont(int pixelSize)
{
    // Icon glyphs come from the icon font family, sized in pixels.
    QFont font(icons::family());
    font.setPixelSize(pixelSize);
    return font;
}

// A ranked card of the top-five strip, painted from its item.
class TopCard : public QWidget {
public:
    TopCard(QColor accent, QWidget* parent) : QWidget(parent), accent_(std::move(accent))
    {
        setObjectName(QStringLiteral("TopCard"));
        // The width is fixed, which lets titleHeight lay out the title at kCardWidth - 24 before
        // the card has been shown.
        setFixedWidth(TopFiveStrip::kCardWidth);
    }

    // Shows `item` at `rank`; repaints only when either changed.
    void setItem(const TopFiveItem& item, int rank)
    {
        if (item == item_ && rank == rank_)
            return;
        item_ = item;
        // The stored item holds the one-line title, but the comparison on the line above uses the
        // raw title. An item whose title contains a line break therefore compares unequal again on
        // the next call.
        item_.title = oneLine(item.title); // a stored line break shows as a space
        rank_ = rank;
        // The minimum height follows the content, and setItems later raises all cards to the
        // tallest one.
        setMinimumHeight(heightFor());
        setToolTip(item_.title);
        update();
    }

    int heightFor() const
    {
        // Sums the paint steps. From the top: 12 margin, 24 badge, 6 gap, then the title lines.
        // Each optional line adds 16, the gap and figure add 4 + 18, and the bottom margin is 12.
        // Example: a one-line title of height h with no optional lines gives 76 + h. With the
        // sub-line, detail and owed lines it gives 124 + h.
        int h = 12 + 24 + 6 + titleHeight();
        if (!item_.subLine.isEmpty())
            h += 16;
        h += 4 + 18;
        if (item_.detail)
            h += 16;
        if (item_.owed)
            h += 16;
        return h + 12;
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool first = rank_ == 1;
        // Inset by half the 1.5 px pen, so the first card's thicker border stays inside the
        // widget.
        const QRectF box = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
        p.setPen(QPen(first ? accent_ : AppTheme::border, first ? 1.5 : 1));
        p.setBrush(AppTheme::surface);
        p.drawRoundedRect(box, 10, 10);

        const int x = 12;
        const int w = width() - 24;
        int y = 12;
        const QRect badge(x, y, 24, 24);
        p.setPen(Qt::NoPen);
        p.setBrush(first ? accent_ : AppTheme::raised);
        p.drawEllipse(badge);
        p.setPen(first ? AppTheme::onPrimary : AppTheme::textSecondary);
        p.setFont(AppTheme::figureFont(12, 700));
        p.drawText(badge, Qt::AlignCenter, QString::number(rank_));
        y += 24 + 6;

        p.setPen(AppTheme::text);
        p.setFont(titleFont());
        const QFontMetrics fm(titleFont());
        // At most two lines, the second cut with an ellipsis.
        const QStringList lines = twoLines(item_.title, fm, w);
        for (const QString& line : lines) {
            p.drawText(QRect(x, y, w, fm.height()), Qt::AlignLeft | Qt::AlignVCenter, line);
            y += fm.height();
        }
        if (!item_.subLine.isEmpty()) {
            cards::text(&p, QRect(x, y, w, 16), item_.subLine, AppTheme::textFont(11), AppTheme::textSecondary);
            y += 16;
        }
        y += 4;
        // The figure in the largest size that fits the card.
        QFont figure = AppTheme::figureFont(14, 700);
        // Steps down from 14 to 13, 12, 11 and 10 while the figure is wider than the text area. It
        // stops at 10 even if still too wide, and cards::text then elides it.
        for (int size = 13; size >= 10 && QFontMetrics(figure).horizontalAdvance(item_.figure) > w; --size)
            figure = AppTheme::figureFont(size, 700);
        cards::text(&p, QRect(x, y, w, 18), item_.figure, figure, accent_);
        y += 18;
        if (item_.detail) {
            cards::text(&p, QRect(x, y, w, 16), *item_.detail, AppTheme::figureFont(11), AppTheme::textSecondary);
            y += 16;
        }
        if (item_.owed)
            cards::text(&p, QRect(x, y, w, 16), *item_.owed, AppTheme::figureFont(11), AppTheme::error);
    }

private:
    static QFont titleFont() { return AppTheme::textFont(13, 700); }

    int titleHeight() const
    {
        const QFontMetrics fm(titleFont());
        // Uses the same width as paintEvent (width() - 24), because the card's width is fixed at
        // kCardWidth.
        return fm.height() * int(twoLines(item_.title, fm, TopFiveStrip::kCardWidth - 24).size());
    }

    static QStringList twoLines(const QString& text, const QFontMetrics& fm, int width)
    {
        if (fm.horizontalAdvance(text) <= width)
            return {text};
        // Break at the last blank that fits, else inside the word.
        int cut = 0;
        // Finds the longest prefix that fits. cut stays 0 if not even the first character fits.
        for (int i = 1; i <= text.size(); ++i) {
            if (fm.horizontalAdvance(text.left(i)) > width)
                break;
            cut = i;
        }
        // Includes the character just past the fitting prefix, so a blank right after it still
        // counts. Example: if 10 characters fit and the 11th is a space, lastIndexOf returns 10
        // and the break falls there. A blank at index 0 is ignored so the first line is never
        // empty.
        const int blank = text.left(cut + 1).lastIndexOf(QLatin1Char(' '));
        if (blank > 0)
            cut = blank;
        // The rest is trimmed of the breaking blank and elided to one line, so the title never
        // takes more than two lines.
        return {text.left(cut), fm.elidedText(text.mid(cut).trimmed(), Qt::ElideRight, width)};
    }

    TopFiveItem item_;
    int rank_ = 0;
    QColor accent_;
};

// One figure of a summary bar.
class FigureCell : public QWidget {
public:
    explicit FigureCell(QWidget* parent) : QWidget(parent) { setObjectName(QStringLiteral("FigureCell")); }

    // Shows `figure`; repaints (and takes a new width) only when it changed.
    void setFigure(const Figure& figure, bool fresh)
    {
        // `fresh` forces the first size and paint even when the figure equals the
        // default-constructed one.
        if (!fresh && figure.value == figure_.value && figure.label == figure_.label && figure.color == figure_.color)
            return;
        figure_ = figure;
        const int w = std::max(QFontMetrics(valueFont()).horizontalAdvance(figure_.value),
                               QFontMetrics(AppTheme::textFont(11)).horizontalAdvance(figure_.label));
        // Wide enough for the wider of value and label plus 8, at least 96. The 40 px height holds
        // the 22 px value line and the 16 px label line.
        setFixedSize(std::max(w + 8, 96), 40);
        setToolTip(figure_.label);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::TextAntialiasing);
        cards::text(&p, QRect(0, 0, width(), 22), figure_.value, valueFont(), figure_.color);
        cards::text(&p, QRect(0, 22, width(), 16), figure_.label, AppTheme::textFont(11), AppTheme::textSecondary);
    }

private:
    static QFont valueFont() { return AppTheme::figureFont(14, 700); }
    Figure figure_;
};

} // namespace

// ---- filter bar ---------------------------------------------------------------

ReportFilterBar::ReportFilterBar(const QString& hint, QWidget* parent)
    : QWidget(parent), search_(new SearchField(hint, this)), chip_(new Chip(QString(), icons::dateRange, this))
{
    setObjectName(QStringLiteral("ReportFilterBar"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 10, 16, 8);
    layout->setSpacing(8);
    layout->addWidget(search_);
    auto* chips = new QHBoxLayout;
    chips->addWidget(chip_);
    chips->addStretch(1);
    layout->addLayout(chips);
    chip_->setObjectName(QStringLiteral("ReportDateChip"));
    connect(search_, &SearchField::searchChanged, this, &ReportFilterBar::searchChanged);
    // The date picker is a coroutine; the task is started and not awaited here.
    connect(chip_, &Chip::clicked, this, [this] { pickDateRange(); });
    connect(chip_, &Chip::closeClicked, this, &ReportFilterBar::clearDate);
    // Sets the chip's text and closability without emitting rangeChanged. Only the user's actions
    // below emit it.
    setRange(DateRange::allTime());
}

void ReportFilterBar::setRange(const DateRange& range)
{
    range_ = range;
    chip_->setText(range.label());
    // The chip is highlighted and closable only for a real range, so clearing is offered only when
    // there is something to clear.
    chip_->setHighlighted(!range.isAllTime());
    chip_->setClosable(!range.isAllTime());
}

QCoro::Task<> ReportFilterBar::pickDateRange()
{
    // The bar may be destroyed while the picker is awaited. The guard lets the resumed coroutine
    // stop before touching members.
    QPointer<ReportFilterBar> self(this);
    std::optional<DateSpan> initial;
    // The picker is seeded only when both ends are set. A half-open or all-time range opens it
    // empty.
    if (range_.rangeFrom && range_.rangeTo)
        initial = DateSpan{*range_.rangeFrom, *range_.rangeTo};
    const std::optional<DateSpan> span = co_await twl::pickDateRange(this, initial);
    // A cancelled picker (no span) leaves the range as it was and emits nothing.
    if (!self || !span)
        co_return;
    setRange(DateRange::between(span->first, span->last));
    Q_EMIT rangeChanged(range_);
}

void ReportFilterBar::clearDate()
{
    setRange(DateRange::allTime());
    // Emits even when the range was already all time.
    Q_EMIT rangeChanged(range_);
}

// ---- top five -------------------------------------------------------------------

TopFiveStrip::TopFiveStrip(const QString& title, const QColor& accent, QWidget* parent)
    : QFrame(parent), title_(new QLabel(title.toUpper(), this)), row_(new QWidget), accent_(accent)
{
    setObjectName(QStringLiteral("TopFiveStrip"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 10, 0, 10);
    layout->setSpacing(8);
    title_->setTextFormat(Qt::PlainText);
    title_->setProperty("secondary", true);
    QFont font = AppTheme::textFont(11, 700);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
    title_->setFont(font);
    layout->addWidget(title_);
    auto* scroll = new QScrollArea(this);
    scroll->setFocusPolicy(Qt::NoFocus); // Tab stops at what it holds, not at its frame
    // The row widget has no parent until setWidget reparents it into the scroll area.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    rowLayout_ = new QHBoxLayout(row_);
    rowLayout_->setContentsMargins(0, 0, 16, 0);
    rowLayout_->setSpacing(10);
    // Cards are inserted before this stretch, so they stay left-aligned and the stretch is always
    // the last layout item.
    rowLayout_->addStretch(1); // the cards go before it
    scroll->setWidget(row_);
    layout->addWidget(scroll);
    auto* line = new QFrame(this);
    line->setProperty("divider", true);
    layout->addWidget(line);
    // Starts hidden; the first non-empty setItems shows it.
    hide();
}

void TopFiveStrip::setItems(const QList<TopFiveItem>& items)
{
    // Returns only when nothing would change. If the items are equal but the strip is not visible,
    // the method continues so a non-empty list is shown again.
    if (items == items_ && (isVisible() || items.isEmpty()))
        return;
    items_ = items;
    setVisible(!items.isEmpty());
    // The cards are kept from one list to the next (hidden while unused):
    // only a card whose item changed repaints, and none is made again.
    QList<TopCard*> kept;
    // Only the cards are collected: the stretch item has no widget, and dynamic_cast of its null
    // widget gives null.
    for (int i = 0; i < rowLayout_->count(); ++i)
        if (auto* card = dynamic_cast<TopCard*>(rowLayout_->itemAt(i)->widget()))
            kept << card;
    while (kept.size() < items.size()) {
        auto* card = new TopCard(accent_, row_);
        // Inserted at the count of cards so far, which keeps new cards before the stretch.
        rowLayout_->insertWidget(int(kept.size()), card);
        kept << card;
    }
    int tallest = 0;
    for (int i = 0; i < kept.size(); ++i) {
        const bool used = i < items.size();
        if (used) {
            kept[i]->setItem(items[i], i + 1);
            tallest = std::max(tallest, kept[i]->heightFor());
        }
        // Calls setVisible only when the state differs: a hidden card that is now used, or a shown
        // card that is now unused.
        if (kept[i]->isHidden() == used)
            kept[i]->setVisible(used);
    }
    if (items.isEmpty())
        return;
    // All used cards take the tallest card's height so the strip's row is even.
    for (qsizetype i = 0; i < items.size(); ++i)
        kept[i]->setFixedHeight(tallest);
    row_->setFixedHeight(tallest);
    // row_'s parent is the scroll area's viewport, whose parent is the scroll area. Adding the
    // scrollbar's height keeps an as-needed scrollbar from covering the cards.
    if (auto* scroll = qobject_cast<QScrollArea*>(row_->parentWidget()->parentWidget()))
        scroll->setFixedHeight(tallest + scroll->horizontalScrollBar()->sizeHint().height());
}

QList<QWidget*> TopFiveStrip::cards() const
{
    QList<QWidget*> shown;
    // Cards come first in the layout, so the first items_.size() widgets are exactly the shown
    // cards. Hidden spares are left out.
    for (int i = 0; i < rowLayout_->count() && shown.size() < items_.size(); ++i)
        if (QWidget* widget = rowLayout_->itemAt(i)->widget())
            shown << widget;
    return shown;
}

// ---- figures --------------------------------------------------------------------

FigureBar::FigureBar(QWidget* parent) : QFrame(parent), flow_(new FlowLayout(this, 12))
{
    setObjectName(QStringLiteral("FigureBar"));
    flow_->setContentsMargins(16, 10, 16, 10);
}

void FigureBar::setFigures(const QList<Figure>& figures)
{
    // The cells are kept: only those whose figure changed repaint.
    while (flow_->count() > figures.size()) {
        QLayoutItem* item = flow_->takeAt(flow_->count() - 1);
        delete item->widget();
        delete item;
    }
    const int kept = flow_->count();
    for (qsizetype i = 0; i < figures.size(); ++i) {
        const bool fresh = i >= kept;
        // The cast relies on the flow layout holding only FigureCells, which this method alone
        // adds.
        FigureCell* cell = fresh ? new FigureCell(this) : static_cast<FigureCell*>(flow_->itemAt(int(i))->widget());
        cell->setFigure(figures[i], fresh);
        if (fresh)
            flow_->addWidget(cell);
    }
    figures_ = figures;
}

// ---- rows -------------------------------------------------------------------------

int ReportRowsModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    // In windowed mode the count is counted_, not the windows' live count. Rows appear only once
    // their insertion has been announced.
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
        // Display and accessibility text is the row's first value. peekRow is used so that reading
        // the text does not start a page read.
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
    // Takes the windows' current count in the reset, so rows already known show at once without an
    // insert.
    counted_ = windows ? int(windows->count()) : 0;
    endResetModel();
    if (!windows)
        return;
    connect(windows, &RowWindows::rowsArrived, this, [this](qint64 first, qint64 last) {
        const int count = int(windows_->count());
        // A reversed range carries a new count instead of data. The count's change becomes one
        // insert or remove over the tail.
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
        // Limited to counted_ - 1 so dataChanged never reaches past the rows the views know.
        const int top = std::min<qint64>(last, counted_ - 1);
        if (first <= top)
            emit dataChanged(index(int(first)), index(top));
    });
    // When the windows object is destroyed, the model resets to an empty in-memory list.
    connect(windows, &QObject::destroyed, this, [this] { setRows({}); });
}

void ReportCardDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto* model = qobject_cast<const ReportRowsModel*>(index.model());
    if (!model)
        return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::TextAntialiasing);
    // Insets by kSide on both sides and by half of kGap at top and bottom, so neighbouring cards
    // are kGap apart.
    const QRect tile = option.rect.adjusted(kSide, kGap / 2, -kSide, -kGap / 2);
    // A row whose page is still read shows as an empty card.
    if (const Row* row = model->rowAt(index.row()))
        paintTile(painter, tile, *row);
    else
        cards::frame(painter, tile);
    painter->restore();
}

QSize ReportCardDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto* model = qobject_cast<const ReportRowsModel*>(index.model());
    // The width is at least 320, even in a narrower view.
    const int width = std::max(option.rect.width(), 320) - 2 * kSide;
    static const Row none;
    // A row not yet read is measured as an empty Row, and peekRow keeps measuring from starting
    // reads. Without the expected model the height is just the gap.
    const Row* row = model ? model->peekRow(index.row()) : nullptr;
    const int height = model ? tileHeight(row ? *row : none, width) : 0;
    return {width + 2 * kSide, height + kGap};
}

ReportListView::ReportListView(ReportCardDelegate* delegate, QWidget* parent)
    : QAbstractItemView(parent), model_(new ReportRowsModel(this)), delegate_(delegate)
{
    setObjectName(QStringLiteral("ReportList"));
    // The view takes ownership of the delegate; the model is already parented to the view.
    delegate->setParent(this);
    setModel(model_);
    setItemDelegate(delegate);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Selection and keyboard focus are both off; setSelection and moveCursor do nothing to match.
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
    if (model_->rowCount() == 0)
        return 0;
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    // Row 0's size hint stands for every row. The list relies on all cards being equally tall.
    return delegate_->sizeHint(option, model_->index(0)).height();
}

QRect ReportListView::visualRect(const QModelIndex& index) const
{
    const int height = rowHeight();
    if (!index.isValid() || index.model() != model_ || height <= 0)
        return {};
    // Computed in 64 bits because the row times the height can exceed int. Example: row 5, height
    // 120 and offset 300 give a rect at y 300, 120 tall.
    const qint64 top = qint64(index.row()) * height - verticalOffset();
    if (top < std::numeric_limits<int>::min() || top > std::numeric_limits<int>::max())
        return {};
    return {0, int(top), viewport()->width(), height};
}

void ReportListView::scrollTo(const QModelIndex& index, ScrollHint hint)
{
    const int height = rowHeight();
    if (!index.isValid() || height <= 0)
        return;
    // Example of EnsureVisible: row 10, height 100, viewport 450 and offset 0 give top 1000, below
    // the view. The target becomes 1100 - 450 = 650.
    const qint64 top = qint64(index.row()) * height;
    const qint64 shown = viewport()->height();
    const qint64 at = verticalOffset();
    qint64 target = at;
    switch (hint) {
    case PositionAtTop: target = top; break;
    case PositionAtBottom: target = top + height - shown; break;
    case PositionAtCenter: target = top - (shown - height) / 2; break;
    case EnsureVisible:
        if (top < at)
            target = top;
        else if (top + height > at + shown)
            target = top + height - shown;
        break;
    }
    // Clamped to the scroll bar's range, so the last rows scroll only as far as the bottom of the
    // content.
    verticalScrollBar()->setValue(int(std::clamp<qint64>(target, 0, verticalScrollBar()->maximum())));
}

QModelIndex ReportListView::indexAt(const QPoint& point) const
{
    const int height = rowHeight();
    // Points left of, right of, or above the viewport hit no card.
    if (height <= 0 || point.y() < 0 || point.x() < 0 || point.x() >= viewport()->width())
        return {};
    // Example: y 50 at offset 650 with height 100 gives row 7. A point past the last row returns
    // an invalid index.
    const qint64 row = (qint64(point.y()) + verticalOffset()) / height;
    return row < model_->rowCount() ? model_->index(int(row)) : QModelIndex();
}

QModelIndex ReportListView::moveCursor(CursorAction, Qt::KeyboardModifiers)
{
    // Keys never move the current index.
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
    // A 64-bit content height. Example: 300,000 rows of 120 px with a 600 px viewport give a
    // maximum of 35,999,400. The range is capped at INT_MAX.
    const qint64 content = qint64(model_->rowCount()) * height;
    QScrollBar* bar = verticalScrollBar();
    // At least 1, so an empty list still has a valid step.
    bar->setSingleStep(std::max(height, 1));
    bar->setPageStep(viewport()->height());
    bar->setRange(0, int(std::clamp<qint64>(content - viewport()->height(), 0, std::numeric_limits<int>::max())));
    QAbstractItemView::updateGeometries();
}

void ReportListView::rowsInserted(const QModelIndex& parent, int start, int end)
{
    QAbstractItemView::rowsInserted(parent, start, end);
    // Defers a layout pass, which recomputes the scroll range through updateGeometries once the
    // count has changed.
    scheduleDelayedItemsLayout();
}

void ReportListView::rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end)
{
    QAbstractItemView::rowsAboutToBeRemoved(parent, start, end);
    scheduleDelayedItemsLayout();
}

void ReportListView::scrollContentsBy(int dx, int dy)
{
    // Only moves the viewport's pixels. The strip this exposes is repainted by paintEvent.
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
    // Paints only the rows the dirty rect touches. Example: offset 650, a rect from 0 to 449 and
    // height 100 give rows 6 to 10, with row 6 drawn at y -50.
    const qint64 last = std::min<qint64>(model_->rowCount() - 1, (offset + area.bottom()) / height);
    for (qint64 row = std::max<qint64>(0, (offset + area.top()) / height); row <= last; ++row) {
        // Each card is placed by its row number, so the cost does not depend on the row count.
        option.rect = QRect(0, int(row * height - offset), viewport()->width(), height);
        delegate_->paint(&painter, option, model_->index(int(row)));
    }
}

// ---- card painting ----------------------------------------------------------------

namespace cards {

void frame(QPainter* painter, const QRect& rect, const QColor& border, qreal width)
{
    painter->save();
    // An invalid border colour falls back to the theme border.
    painter->setPen(QPen(border.isValid() ? border : AppTheme::border, width));
    painter->setBrush(AppTheme::surface);
    // Inset by half the pen width so the stroke stays inside the rect.
    const qreal half = width / 2;
    painter->drawRoundedRect(QRectF(rect).adjusted(half, half, -half, -half), AppTheme::cardRadius,
                             AppTheme::cardRadius);
    painter->restore();
}

void text(QPainter* painter, const QRect& rect, const QString& text, const QFont& font, const QColor& color,
          Qt::Alignment alignment)
{
    painter->save();
    painter->setFont(font);
    painter->setPen(color);
    // One line: a stored line break shows as a space.
    painter->drawText(rect, int(alignment) | Qt::TextSingleLine,
                      QFontMetrics(font).elidedText(oneLine(text), Qt::ElideRight, std::max(rect.width(), 0)));
    painter->restore();
}

int lineHeading(QPainter* painter, const QRect& in, const QString& title, const QString& figure,
                const QColor& figureColor, const QString& batch, const QColor& batchColor, const QString& date)
{
    // Keeps a 130 px right-hand column for the figure and the date. The title and batch take the
    // rest.
    const int right = 130;
    int y = in.top();
    text(painter, QRect(in.left(), y, in.width() - right, 20), title, AppTheme::textFont(15, 700), AppTheme::text);
    text(painter, QRect(in.right() - right, y, right, 20), figure, AppTheme::figureFont(14, 700), figureColor,
         Qt::AlignRight | Qt::AlignVCenter);
    y += 20;
    text(painter, QRect(in.left(), y, in.width() - right, 20), batch, AppTheme::figureFont(12), batchColor);
    text(painter, QRect(in.right() - right, y, right, 20), date, AppTheme::textFont(12), AppTheme::textSecondary,
         Qt::AlignRight | Qt::AlignVCenter);
    // Returns the y just below the two 20 px lines, in.top() + 40, for the next block.
    return y + 20;
}

namespace {

QRect place(const QRect& row, int index, int places, int gap)
{
    // Splits the row into equal columns. Example: width 300, 3 places and gap 8 give w = 94, with
    // index 1 starting at left + 102. Leftover pixels from the integer division stay at the right.
    const int w = (row.width() - gap * (places - 1)) / places;
    return QRect(row.left() + index * (w + gap), row.top(), w, row.height());
}

} // namespace

void cells(QPainter* painter, const QRect& row, const QList<Figure>& figures, int places)
{
    // Figures beyond `places` are not drawn.
    for (int i = 0; i < figures.size() && i < places; ++i) {
        const QRect cell = place(row, i, places, 8);
        text(painter, QRect(cell.left(), cell.top(), cell.width(), 14), figures[i].label, AppTheme::textFont(11),
             AppTheme::textMuted);
        text(painter, QRect(cell.left(), cell.top() + 15, cell.width(), 18), figures[i].value, AppTheme::figureFont(13),
             figures[i].color.isValid() ? figures[i].color : AppTheme::text);
    }
}

void boxes(QPainter* painter, const QRect& row, const QList<Figure>& figures, int places)
{
    for (int i = 0; i < figures.size() && i < places; ++i) {
        const QRect box = place(row, i, places, 6);
        painter->save();
        painter->setPen(Qt::NoPen);
        // Each box is filled with the figure's colour at 10% opacity; its value then uses the full
        // colour.
        painter->setBrush(tinted(figures[i].color, 0.10));
        painter->drawRoundedRect(box, 8, 8);
        painter->restore();
        const QRect inner = box.adjusted(6, 5, -6, -5);
        text(painter, QRect(inner.left(), inner.top(), inner.width(), 19), figures[i].value,
             AppTheme::figureFont(12, 700), figures[i].color, Qt::AlignHCenter | Qt::AlignVCenter);
        text(painter, QRect(inner.left(), inner.top() + 20, inner.width(), 14), figures[i].label,
             AppTheme::textFont(10), AppTheme::textSecondary, Qt::AlignHCenter | Qt::AlignVCenter);
    }
}

void pill(QPainter* painter, const QRect& rect, char16_t glyph, const QString& label, const QColor& color)
{
    painter->save();
    painter->setPen(Qt::NoPen);
    painter->setBrush(tinted(color, 0.14));
    // A corner radius of half the height rounds the ends into a stadium shape.
    painter->drawRoundedRect(rect, rect.height() / 2.0, rect.height() / 2.0);
    int x = rect.left() + 10;
    // A zero glyph means none, and the label then starts 10 px from the left.
    if (glyph) {
        painter->setFont(glyphFont(14));
        painter->setPen(color);
        painter->drawText(QRect(x, rect.top(), 16, rect.height()), Qt::AlignCenter, QString(QChar(glyph)));
        x += 20;
    }
    // Restored before the label, because text() sets and restores its own font and pen.
    painter->restore();
    text(painter, QRect(x, rect.top(), rect.right() - x - 8, rect.height()), label, AppTheme::textFont(12, 600), color);
}

void badge(QPainter* painter, const QRect& circle, const QString& label, char16_t glyph, const QColor& color)
{
    painter->save();
    painter->setPen(Qt::NoPen);
    painter->setBrush(tinted(color, 0.16));
    painter->drawEllipse(circle);
    painter->setPen(color);
    if (glyph) {
        // Example: a 40 px circle takes a 20 px glyph, or a 16 px bold label when there is no
        // glyph.
        painter->setFont(glyphFont(circle.height() / 2));
        painter->drawText(circle, Qt::AlignCenter, QString(QChar(glyph)));
    } else {
        painter->setFont(AppTheme::textFont(circle.height() * 2 / 5, 700));
        painter->drawText(circle, Qt::AlignCenter, label);
    }
    painter->restore();
}

void progress(QPainter* painter, const QRect& rect, double fraction, const QColor& color)
{
    painter->save();
    painter->setPen(Qt::NoPen);
    painter->setBrush(AppTheme::raised);
    const qreal radius = rect.height() / 2.0;
    painter->drawRoundedRect(rect, radius, radius);
    // The fraction is clamped to 0..1. Zero or less draws only the track. Example: 0.25 on a 200
    // px bar fills 50 px.
    const double held = std::clamp(fraction, 0.0, 1.0);
    if (held > 0) {
        painter->setBrush(color);
        painter->drawRoundedRect(QRectF(rect.left(), rect.top(), rect.width() * held, rect.height()), radius, radius);
    }
    painter->restore();
}

} // namespace cards

} // namespace twl::reports
