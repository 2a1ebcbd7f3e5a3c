/*
 * Lays out a list screen in a vertical box: title bar on top, then the optional search box and
 * filter row, then the async view wrapping the record list, with an optional floating button
 * placed by hand over the corner. showRows feeds loaded rows to the list and lets the view choose
 * loading, error, empty or content; followEmpty, run on rowsChanged and after refilter, switches
 * between empty and content once rows have loaded. Each show reorders Tab so the list and then the
 * floating button come after the other controls, whatever order they were made in.
 */
#include "widgets/list_page.h"

#include "widgets/theme/app_theme.h"
#include "widgets/async_view.h"
#include "widgets/icons.h"
#include "widgets/search_field.h"
#include "widgets/title_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace twl {

namespace {

bool takesTab(const QWidget* widget)
{
    // A widget with a focus proxy passes its focus on, so the proxy, not the widget, is the stop.
    return (widget->focusPolicy() & Qt::TabFocus) && !widget->focusProxy();
}

// The widgets of `part` (itself included) that Tab stops at, in the order
// of the focus chain; one inside another such widget moves with it.
QList<QWidget*> tabStops(QWidget* part)
{
    QList<QWidget*> stops;
    // The do-while starts at `part` itself and walks the circular focus chain until it comes back
    // to it; a stop that lies inside an earlier stop is skipped.
    QWidget* widget = part;
    do {
        const bool inside = widget == part || part->isAncestorOf(widget);
        if (inside && takesTab(widget)
            && std::none_of(stops.begin(), stops.end(), [widget](QWidget* stop) { return stop->isAncestorOf(widget); }))
            stops.append(widget);
        widget = widget->nextInFocusChain();
    } while (widget != part);
    return stops;
}

} // namespace

ListPage::ListPage(const QString& title, QWidget* parent) : QWidget(parent)
{
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);

    bar_ = new TitleBar(title, this);
    layout_->addWidget(bar_);

    list_ = new RecordListView(this);
    view_ = new AsyncView(list_, this);
    // Stretch 1 gives the list all height left after the bars; the title bar stays at index 0, the
    // view stays last.
    layout_->addWidget(view_, 1);
    connect(list_, &RecordListView::rowsChanged, this, &ListPage::followEmpty);
}

SearchField* ListPage::addSearchField(const QString& hint, const QString& objectName)
{
    // A second call returns the first field and ignores the new hint and name.
    if (search_)
        return search_;
    auto* box = new QWidget(this);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(16, 12, 16, 4);
    search_ = new SearchField(hint, box);
    if (!objectName.isEmpty())
        search_->setObjectName(objectName);
    row->addWidget(search_);
    // Index 1 puts the search box just under the title bar, above a filter row added earlier.
    layout_->insertWidget(1, box);
    connect(search_, &SearchField::searchChanged, this, [this](const QString& text) {
        searchText_ = text.trimmed();
        Q_EMIT searchChanged(searchText_);
    });
    return search_;
}

void ListPage::setFilterRow(QWidget* row)
{
    // Deleting null does nothing, so the first call just adds; a later one replaces the old row.
    delete filterRow_;
    filterRow_ = row;
    row->setParent(this);
    // Inserted just above the view, whether or not a search box is there.
    layout_->insertWidget(layout_->indexOf(view_), row);
}

void ListPage::setEmptyWidget(QWidget* widget)
{
    view_->setEmptyWidget(widget);
}

QWidget* ListPage::makeEmptyView(char16_t glyph, const QString& text, const QString& buttonText,
                                 std::function<void()> onClick)
{
    // Made without a parent; setEmptyWidget passes it to the view, and the layout reparents the
    // icon label.
    auto* empty = new QWidget;
    auto* layout = new QVBoxLayout(empty);
    layout->addStretch(1);
    layout->addWidget(icons::label(glyph, AppTheme::textMuted, 72), 0, Qt::AlignHCenter);
    auto* label = new QLabel(text, empty);
    label->setTextFormat(Qt::PlainText);
    label->setObjectName(QStringLiteral("EmptyText"));
    label->setProperty("secondary", true);
    label->setFont(AppTheme::textFont(16));
    layout->addWidget(label, 0, Qt::AlignHCenter);
    if (!buttonText.isEmpty()) {
        auto* button = new QPushButton(buttonText, empty);
        button->setObjectName(QStringLiteral("EmptyButton"));
        // The page as context means a click after the page is gone runs nothing; an empty
        // `onClick` is skipped.
        connect(button, &QPushButton::clicked, this, [onClick] {
            if (onClick)
                onClick();
        });
        layout->addWidget(button, 0, Qt::AlignHCenter);
    }
    layout->addStretch(2);
    return empty;
}

QPushButton* ListPage::setActionButton(char16_t glyph, const QString& text, std::function<void()> onClick)
{
    // A second call replaces the button and its handler.
    delete action_;
    action_ = new QPushButton(icons::icon(glyph, AppTheme::onPrimary), text, this);
    action_->setProperty("role", QStringLiteral("fab"));
    action_->setCursor(Qt::PointingHandCursor);
    connect(action_, &QPushButton::clicked, this, [onClick = std::move(onClick)] {
        if (onClick)
            onClick();
    });
    TileSpacing spacing;
    // The button is at least 52 high and sits 24 above the bottom, so 96 leaves the last tile 20
    // pixels clear above it.
    spacing.bottom = 96; // the last tile clears the button
    list_->setSpacing(spacing);
    placeActionButton();
    return action_;
}

void ListPage::showRows(const AsyncValue<Rows>& state)
{
    if (state.hasData()) {
        list_->setRows(state.value());
        loaded_ = true;
    } else {
        // While loading or failed, followEmpty does nothing, so rowsChanged cannot replace the
        // view's loading ring or error with the list.
        loaded_ = false;
    }
    // The view counts the rows as empty when none passes the list's filter.
    view_->follow(state, [this](const Rows&) { return list_->count() == 0; });
}

void ListPage::refilter()
{
    list_->refilter();
    followEmpty();
}

void ListPage::followEmpty()
{
    if (!loaded_)
        return;
    if (list_->count() == 0)
        view_->showEmpty();
    else
        view_->showContent();
}

void ListPage::placeActionButton()
{
    if (!action_)
        return;
    action_->adjustSize();
    const QSize size = action_->sizeHint().expandedTo(QSize(0, 52));
    // Example: on a 400×600 page a 120×40 hint becomes 120×52 and the button goes to (256, 524).
    // It is outside the layout, so raise() keeps it above the list.
    action_->setGeometry(width() - size.width() - 24, height() - size.height() - 24, size.width(), size.height());
    action_->raise();
}

void ListPage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Keeps the button anchored to the corner as the page resizes.
    placeActionButton();
}

void ListPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Runs on every show, so controls added since the last one are ordered too.
    orderTabs();
}

void ListPage::orderTabs()
{
    // Widgets enter the focus chain in the order they are made, and the page
    // makes its list before the title bar's actions, the search field and the
    // filter row are added.
    QWidget* last = nullptr;
    for (QWidget* stop : tabStops(this)) {
        // `last` ends as the final stop outside the view and the button; the view's stops are then
        // chained after it, and the button after them.
        if (stop != action_ && stop != view_ && !view_->isAncestorOf(stop))
            last = stop;
    }
    QList<QWidget*> tail = tabStops(view_);
    if (action_)
        tail.append(action_);
    for (QWidget* stop : tail) {
        if (last)
            QWidget::setTabOrder(last, stop);
        last = stop;
    }
}

} // namespace twl
