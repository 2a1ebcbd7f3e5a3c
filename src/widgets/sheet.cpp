/*
 * Builds a sheet's panel and sizes it against the overlay. The panel is a drag handle above one of
 * two things: a scroll area holding the content, or, when an action is pinned, the content itself
 * split into a scrolling body and a footer strip. `layoutPanel` fits the panel to its content
 * unless dragging the handle has set `fraction_`, in which case that fraction decides. Event
 * filters on the scrolled part, the content and the footer ask for a refit when their layouts
 * change, so growing content grows the sheet up to its maximum.
 */
#include "widgets/sheet.h"

#include "widgets/theme/app_theme.h"

#include <QAbstractItemView>
#include <QBoxLayout>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace twl {

// The grab handle at the top of a sheet; dragging it changes the height.
class SheetHandle : public QWidget {
public:
    explicit SheetHandle(Sheet* sheet, QWidget* parent) : QWidget(parent), sheet_(sheet)
    {
        setFixedHeight(24);
        setCursor(Qt::SizeVerCursor);
        setObjectName(QStringLiteral("SheetHandle"));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(AppTheme::border);
        painter.drawRoundedRect(QRectF(width() / 2.0 - 20, 10, 40, 4), 2, 2);
    }
    void mousePressEvent(QMouseEvent* event) override
    {
        startY_ = event->globalPosition().y();
        startFraction_ = sheet_->heightFraction();
        event->accept();
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (!(event->buttons() & Qt::LeftButton))
            return;
        // Dragging up gives a positive dy: with an overlay 800 pixels tall, 80 pixels up adds 0.1
        // to the starting fraction.
        const double dy = startY_ - event->globalPosition().y();
        const int available = sheet_->height();
        if (available > 0)
            sheet_->setHeightFraction(startFraction_ + dy / available);
        event->accept();
    }

private:
    Sheet* sheet_;
    double startY_ = 0;
    double startFraction_ = 0;
};

namespace {

constexpr char kPinned[] = "sheetPinnedAction";
constexpr int kSideMargin = 20;
constexpr int kBottomMargin = 20;

QScrollArea* makeScrollArea(QWidget* parent)
{
    auto* scroll = new QScrollArea(parent);
    scroll->setObjectName(QStringLiteral("SheetScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    return scroll;
}

// Moves a taken layout item into `to`, reparenting what it holds.
void moveItem(QBoxLayout* to, QLayoutItem* item, int stretch)
{
    // A widget item's wrapper is deleted once its widget is re-added. A nested layout is itself
    // the item and moves over whole. A spacer keeps its item and gets its stretch set at the new
    // last index.
    if (QWidget* widget = item->widget()) {
        to->addWidget(widget, stretch, item->alignment());
        delete item;
    } else if (QLayout* layout = item->layout()) {
        to->addLayout(layout, stretch);
    } else {
        to->addItem(item);
        to->setStretch(to->count() - 1, stretch);
    }
}

int layoutHeight(const QWidget* widget, int width)
{
    const QLayout* layout = widget->layout();
    if (!layout)
        return widget->sizeHint().height();
    // Height for the given width when the layout wraps, else its plain size hint.
    return layout->hasHeightForWidth() ? layout->totalHeightForWidth(width) : layout->totalSizeHint().height();
}

} // namespace

Sheet::Sheet(QWidget* anchor, QWidget* content, Height height) : Overlay(anchor), content_(content), height_(height)
{
    setObjectName(QStringLiteral("Sheet"));
    // Example: {0.75, 0.5} becomes initial 0.5 and max 0.5; a max above 1 becomes 1.
    height_.max = std::clamp(height_.max, 0.1, 1.0);
    height_.initial = std::clamp(height_.initial, 0.1, height_.max);

    auto* panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("SheetPanel"));
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(new SheetHandle(this, panel));

    // With a pinned action the content holds its own scroll area, so it goes straight into the
    // panel. Otherwise it is wrapped in a scrolled holder with side and bottom margins and a
    // trailing stretch that keeps it at the top.
    if (pinFooter()) {
        layout->addWidget(content_, 1);
        footer_->installEventFilter(this);
    } else {
        scroll_ = makeScrollArea(panel);
        auto* holder = new QWidget;
        auto* holderLayout = new QVBoxLayout(holder);
        holderLayout->setContentsMargins(kSideMargin, 0, kSideMargin, kBottomMargin);
        holderLayout->addWidget(content_);
        holderLayout->addStretch(1);
        scroll_->setWidget(holder);
        scrolled_ = holder;
        layout->addWidget(scroll_, 1);
    }
    // Both branches set `scrolled_`, so this filter watches whichever widget the scroll area
    // holds.
    scrolled_->installEventFilter(this);
    content_->installEventFilter(this);
    setPanel(panel);
}

void Sheet::pinAction(QObject* action)
{
    if (action)
        action->setProperty(kPinned, true);
}

// Splits the content's top layout in two: its items but the pinned one go
// into a scrolling body, the pinned one into a strip below it. Everything
// stays inside the content widget.
bool Sheet::pinFooter()
{
    auto* top = qobject_cast<QBoxLayout*>(content_->layout());
    if (!top)
        return false;
    int at = -1;
    for (int i = 0; i < top->count() && at < 0; ++i) {
        QLayoutItem* item = top->itemAt(i);
        // Only widgets and nested layouts can carry the mark, and the first marked one wins;
        // spacers are skipped.
        const QObject* object = item->widget() ? static_cast<QObject*>(item->widget()) : item->layout();
        if (object && object->property(kPinned).toBool())
            at = i;
    }
    if (at < 0)
        return false;

    // Read before the layout is emptied, so the body and footer can take over the content's
    // margins and spacing.
    const QMargins margins = top->contentsMargins();
    const int spacing = top->spacing();
    QLayoutItem* pinned = top->takeAt(at);

    auto* body = new QWidget(content_);
    body->setObjectName(QStringLiteral("SheetBody"));
    auto* bodyLayout = new QVBoxLayout(body);
    // The body keeps the content's margins plus `kSideMargin` on each side, and no bottom margin,
    // since the footer supplies it.
    bodyLayout->setContentsMargins(margins.left() + kSideMargin, margins.top(), margins.right() + kSideMargin, 0);
    if (spacing >= 0)
        bodyLayout->setSpacing(spacing);
    // Items move in order with their stretch, so the body lays out as the content did.
    while (top->count() > 0) {
        const int stretch = top->stretch(0);
        moveItem(bodyLayout, top->takeAt(0), stretch);
    }

    footer_ = new QWidget(content_);
    footer_->setObjectName(QStringLiteral("SheetFooter"));
    auto* footerLayout = new QVBoxLayout(footer_);
    footerLayout->setContentsMargins(margins.left() + kSideMargin, 12, margins.right() + kSideMargin,
                                     margins.bottom() + kBottomMargin);
    moveItem(footerLayout, pinned, 0);

    // From here the content's top layout only stacks the scroll area, which takes all spare
    // height, above the footer.
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(0);
    scroll_ = makeScrollArea(content_);
    scroll_->setWidget(body);
    scrolled_ = body;
    top->addWidget(scroll_, 1);
    top->addWidget(footer_);
    return true;
}

Sheet* Sheet::open(QWidget* anchor, QWidget* content, Height height)
{
    auto* sheet = new Sheet(anchor, content, height);
    sheet->openLayer();
    return sheet;
}

Sheet* Sheet::of(const QWidget* widget)
{
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (auto* sheet = qobject_cast<Sheet*>(const_cast<QWidget*>(w)))
            return sheet;
    }
    return nullptr;
}

double Sheet::heightFraction() const
{
    if (fraction_ > 0)
        return fraction_;
    // Before the overlay has a height it reports `initial`; afterwards it reports the panel's
    // share, e.g. 600 of 800 gives 0.75.
    return height() > 0 ? double(panel()->height()) / height() : height_.initial;
}

void Sheet::setHeightFraction(double fraction)
{
    // Example: with `initial` at 0.1 the lower bound is 0.1, with 0.75 it is 0.25; 1.2 with `max`
    // at 0.95 becomes 0.95.
    fraction_ = std::clamp(fraction, std::min(0.25, height_.initial), height_.max);
    layoutPanel();
}

int Sheet::fittedHeight(int width) const
{
    // The panel's frame takes its share of both sides.
    const QSize frame = panel()->size() - panel()->contentsRect().size();
    width -= frame.width();
    // Item 0 of the panel layout is the handle; the footer is measured apart because it sits
    // outside the scroll area.
    int h = frame.height() + panel()->layout()->itemAt(0)->sizeHint().height() + layoutHeight(scrolled_, width);
    if (footer_)
        h += layoutHeight(footer_, width);
    return h;
}

void Sheet::layoutPanel()
{
    const QRect area = rect();
    const int w = std::min(area.width(), kMaxWidth);
    int h = 0;
    if (fraction_ > 0) {
        // Rounded to the nearest pixel: 0.5 of 801 gives 401.
        h = static_cast<int>(area.height() * fraction_ + 0.5);
    } else {
        // Lets the style set margins and fonts before anything is measured.
        panel()->ensurePolished();
        h = fittedHeight(w);
        // A list view's own size hint says nothing of its rows.
        for (const QAbstractItemView* view : content_->findChildren<QAbstractItemView*>()) {
            // Only a shown list view in the content's own window counts; views in a window of
            // their own are left out. With an 800-pixel overlay and `initial` at 0.75, the panel
            // is then at least 600 tall.
            if (!view->isHidden() && view->window() == content_->window()) {
                h = std::max(h, static_cast<int>(area.height() * height_.initial + 0.5));
                break;
            }
        }
        // Example: a fitted 900 in an 800-pixel overlay with `max` at 0.95 becomes 760.
        h = std::min(h, static_cast<int>(area.height() * height_.max + 0.5));
    }
    // Bottom-aligned and centred: in a 1000-wide overlay, a 720-wide panel starts at x 140.
    panel()->setGeometry((area.width() - w) / 2, area.height() - h, w, h);
}

bool Sheet::eventFilter(QObject* watched, QEvent* event)
{
    // A sheet the user sized by its handle keeps that height.
    if (event->type() == QEvent::LayoutRequest && fraction_ <= 0
        && (watched == scrolled_ || watched == content_ || watched == footer_))
        refitLater();
    return Overlay::eventFilter(watched, event);
}

} // namespace twl
