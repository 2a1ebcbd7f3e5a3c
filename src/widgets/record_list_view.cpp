/*
 * A list widget that owns a `RecordListModel`, shows it through a `RecordFilterModel` and lets a
 * `RecordTileDelegate` paint and hit-test each tile. `forward` hands mouse events to the delegate,
 * which turns them into `tileClicked` and `partClicked`; the view looks up the row behind the
 * index and re-emits `openRequested` or `partClicked` with a copy of it. Any change coming out of
 * the filter lays the items out again, refits the height when fitting to contents and emits
 * `rowsChanged`. Positions given to or returned from `count`, `rowAt` and `visibleIndex` are
 * filter positions, not source positions.
 */
#include "widgets/record_list_view.h"

#include "widgets/form.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QResizeEvent>

#include <utility>

namespace twl {

RecordListView::RecordListView(QWidget* parent)
    : QListView(parent), model_(new RecordListModel(QStringLiteral("id"), this)), filter_(new RecordFilterModel(this))
{
    setObjectName(QStringLiteral("RecordList"));
    setProperty("recordList", true);
    filter_->setSourceModel(model_);
    // The view's model is the filter, so the indexes the delegate gets belong to the filter and
    // `rowOf` maps them back.
    setModel(filter_);
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setResizeMode(QListView::Adjust);
    // The first paint lays out the first batch only (enough tiles to fill the
    // view); the rest follow in later turns of the event loop.
    setLayoutMode(QListView::Batched);
    setBatchSize(64);
    setMouseTracking(true);
    viewport()->setCursor(Qt::PointingHandCursor);
    viewport()->setAutoFillBackground(false);
    auto relayout = [this] {
        scheduleDelayedItemsLayout();
        fitHeight();
        Q_EMIT rowsChanged();
    };
    // Heights depend on the content and on being first or last: lay out again.
    connect(filter_, &QAbstractItemModel::dataChanged, this, relayout);
    connect(filter_, &QAbstractItemModel::rowsInserted, this, relayout);
    connect(filter_, &QAbstractItemModel::rowsRemoved, this, relayout);
    connect(filter_, &QAbstractItemModel::modelReset, this, relayout);
    // A reorder changes which tile is first or last, and that changes the spacing of those tiles.
    connect(filter_, &QAbstractItemModel::layoutChanged, this, relayout);
}

void RecordListView::setTileDelegate(RecordTileDelegate* delegate)
{
    // `deleteLater` defers deleting the old delegate to the event loop.
    if (delegate_ && delegate_ != delegate)
        delegate_->deleteLater();
    delegate_ = delegate;
    // With the view as parent, the delegate can find it through `parent()` to read `showsCurrent`
    // and repaint.
    delegate_->setParent(this);
    delegate_->setSpacing(spacing_);
    setItemDelegate(delegate_);
    connect(delegate_, &RecordTileDelegate::tileClicked, this, [this](const QModelIndex& index) {
        const Row row = RecordListModel::rowOf(index); // the handler may reload the rows
        Q_EMIT openRequested(row);
    });
    connect(delegate_, &RecordTileDelegate::partClicked, this, [this](const QString& part, const QModelIndex& index) {
        const Row row = RecordListModel::rowOf(index);
        Q_EMIT partClicked(part, row);
    });
}

void RecordListView::setSpacing(const TileSpacing& spacing)
{
    spacing_ = spacing;
    if (delegate_)
        delegate_->setSpacing(spacing);
    // Spacing is part of each item's size hint, so the items must be laid out again.
    scheduleDelayedItemsLayout();
}

void RecordListView::setFitToContents(bool fit)
{
    fit_ = fit;
    setVerticalScrollBarPolicy(fit ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    fitHeight();
}

void RecordListView::fitHeight()
{
    if (!fit_ || !delegate_)
        return;
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    // The height is left at 0 and the width is the viewport's, so `sizeHint` sizes each tile for
    // that width.
    option.rect = QRect(0, 0, viewport()->width(), 0);
    int height = 0;
    // Every filtered row is summed, not only the ones in sight. For example, three tiles with
    // `tileHeight` 60 and the default spacing give 84 + 68 + 76 = 228.
    for (int i = 0; i < filter_->rowCount(); ++i)
        height += delegate_->sizeHint(option, filter_->index(i, 0)).height();
    setFixedHeight(height + 2 * frameWidth());
}

void RecordListView::resizeEvent(QResizeEvent* event)
{
    QListView::resizeEvent(event);
    // Heights depend on width only, so a height change (including one made by `setFixedHeight`)
    // does not refit.
    if (fit_ && event->oldSize().width() != event->size().width())
        fitHeight();
}

void RecordListView::setRows(Rows rows)
{
    model_->setRows(std::move(rows));
}

void RecordListView::setFilter(std::function<bool(const Row&)> accept)
{
    filter_->setAccept(std::move(accept));
}

void RecordListView::refilter()
{
    filter_->refilter();
}

int RecordListView::count() const
{
    return filter_->rowCount();
}

const Row& RecordListView::rowAt(int visibleRow) const
{
    return RecordListModel::rowOf(filter_->index(visibleRow, 0));
}

QModelIndex RecordListView::indexOfId(const QString& id) const
{
    const int position = model_->positionOf(id);
    // A row hidden by the filter maps to an invalid index.
    return position < 0 ? QModelIndex() : filter_->mapFromSource(model_->index(position, 0));
}

QRect RecordListView::partRect(const QModelIndex& index, const QString& part) const
{
    if (!delegate_ || !index.isValid())
        return {};
    // The spacing is stripped exactly as in `paint`, so the parts land where they were painted.
    const QRect tile = delegate_->tileRect(visualRect(index), index);
    for (const TilePart& p : delegate_->parts(tile, RecordListModel::rowOf(index))) {
        if (p.name == part)
            return p.rect;
    }
    return {};
}

QString RecordListView::tileText(const QModelIndex& index, const QString& name) const
{
    return delegate_ && index.isValid() ? delegate_->texts(RecordListModel::rowOf(index)).value(name) : QString();
}

bool RecordListView::forward(QMouseEvent* event)
{
    const QModelIndex index = QListView::indexAt(event->position().toPoint());
    if (!delegate_)
        return false;
    if (!index.isValid()) {
        // Moving over the empty area below the last tile clears the hover.
        if (event->type() == QEvent::MouseMove)
            delegate_->clearHover();
        return false;
    }
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.rect = visualRect(index);
    // The filter model is passed, matching the index.
    return delegate_->editorEvent(event, model(), option, index);
}

void RecordListView::mousePressEvent(QMouseEvent* event)
{
    // A mouse press ends the keyboard's gold current border.
    keyboardCurrent_ = false;
    forward(event);
    QListView::mousePressEvent(event);
}

void RecordListView::mouseReleaseEvent(QMouseEvent* event)
{
    // The delegate decides what a release does; the base class would offer
    // the release to the delegate a second time.
    forward(event);
    // Accepting keeps the release from reaching the parent widget.
    event->accept();
}

void RecordListView::mouseMoveEvent(QMouseEvent* event)
{
    forward(event);
    event->accept();
}

void RecordListView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The base class never sees a double click, so it emits no `doubleClicked` or `activated` for
    // it.
    event->accept();
}

void RecordListView::leaveEvent(QEvent* event)
{
    if (delegate_)
        delegate_->clearHover();
    QListView::leaveEvent(event);
}

namespace {

class OnlyRowOnEnter : public QObject {
public:
    // As a child of the field, the filter lives as long as the field; the QPointer turns null if
    // the list goes first.
    OnlyRowOnEnter(QLineEdit* search, RecordListView* list) : QObject(search), list_(list)
    {
        search->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress || !list_ || !isEnterKey(static_cast<QKeyEvent*>(event)))
            return false;
        // With zero or several rows, Enter goes on to the field.
        if (list_->count() != 1)
            return false;
        // The current index moves to the only row before it opens.
        list_->setCurrentIndex(list_->visibleIndex(0));
        // A copy, because a handler of `openRequested` may reload the rows.
        const Row row = list_->rowAt(0);
        Q_EMIT list_->openRequested(row);
        // Returning true consumes the Enter.
        return true;
    }

private:
    QPointer<RecordListView> list_;
};

} // namespace

void RecordListView::openOnlyRowOnEnter(QLineEdit* search)
{
    new OnlyRowOnEnter(search, this);
}

void RecordListView::keyPressEvent(QKeyEvent* event)
{
    keyboardCurrent_ = true;
    // A tile is pressed as a button is: Enter or Space opens it.
    const bool press = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space;
    // The keypad's Enter carries `KeypadModifier`, which is ignored; other modifiers, such as
    // Shift+Enter, fall through to the base class.
    if (press && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && currentIndex().isValid()) {
        const Row row = RecordListModel::rowOf(currentIndex());
        Q_EMIT openRequested(row);
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

} // namespace twl
