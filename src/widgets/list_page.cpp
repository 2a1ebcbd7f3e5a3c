#include "widgets/list_page.h"

#include "core/theme/app_theme.h"
#include "widgets/async_view.h"
#include "widgets/icons.h"
#include "widgets/search_field.h"
#include "widgets/title_bar.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QSet>
#include <QVBoxLayout>

#include <algorithm>
#include <map>
#include <utility>

namespace twl {

// ---- RecordListModel ------------------------------------------------------

RecordListModel::RecordListModel(QString idColumn, QObject* parent)
    : QAbstractListModel(parent), idColumn_(std::move(idColumn))
{}

int RecordListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant RecordListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rows_.size())
        return {};
    const Row& row = rows_.at(index.row());
    switch (role) {
    case IdRole: return idOf(row);
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: return display_ ? display_(row) : QString();
    default: return {};
    }
}

const Row& RecordListModel::rowOf(const QModelIndex& index)
{
    static const Row none;
    QModelIndex source = index;
    while (const auto* proxy = qobject_cast<const QAbstractProxyModel*>(source.model()))
        source = proxy->mapToSource(source);
    const auto* model = qobject_cast<const RecordListModel*>(source.model());
    if (!model || !source.isValid() || source.row() >= model->rows_.size())
        return none;
    return model->rows_.at(source.row());
}

void RecordListModel::ensureIndexed() const
{
    if (indexed_)
        return;
    ids_.clear();
    ids_.reserve(rows_.size());
    for (int i = 0; i < rows_.size(); ++i)
        ids_.insert(idOf(rows_.at(i)), i);
    indexed_ = true;
}

void RecordListModel::setRows(Rows rows)
{
    if (rows_.isEmpty() && rows.isEmpty())
        return;
    const auto reset = [this](Rows shown) {
        beginResetModel();
        rows_ = std::move(shown);
        reindex();
        endResetModel();
    };
    if (rows_.isEmpty() || rows.isEmpty())
        return reset(std::move(rows)); // nothing to keep: shown afresh
    // The shown rows as they are with new ones after them (the next window
    // of a list read a window at a time): only those are inserted, and the
    // positions by id grow by theirs.
    const int shown = int(rows_.size());
    if (rows.size() > shown && std::equal(rows_.cbegin(), rows_.cend(), rows.cbegin())) {
        ensureIndexed();
        QHash<QString, int> added;
        added.reserve(rows.size() - shown);
        for (int i = shown; i < rows.size(); ++i)
            added.insert(idOf(rows.at(i)), i);
        const bool fresh = ids_.size() == shown && added.size() == rows.size() - shown
            && std::none_of(added.keyBegin(), added.keyEnd(), [this](const QString& id) { return ids_.contains(id); });
        if (fresh) {
            beginInsertRows({}, shown, int(rows.size()) - 1);
            rows_ = std::move(rows);
            ids_.insert(added);
            endInsertRows();
            return;
        }
    }
    QHash<QString, int> next;
    next.reserve(rows.size());
    for (int i = 0; i < rows.size(); ++i)
        next.insert(idOf(rows.at(i)), i);
    ensureIndexed();
    const bool distinct = next.size() == rows.size() && ids_.size() == rows_.size();
    if (!distinct)
        return reset(std::move(rows));

    // 1. Rows whose id is gone, in runs from the end.
    for (int i = int(rows_.size()) - 1; i >= 0;) {
        if (next.contains(idOf(rows_.at(i)))) {
            --i;
            continue;
        }
        int first = i;
        while (first > 0 && !next.contains(idOf(rows_.at(first - 1))))
            --first;
        beginRemoveRows({}, first, i);
        rows_.erase(rows_.begin() + first, rows_.begin() + i + 1);
        endRemoveRows();
        i = first - 1;
    }

    // 2. Kept rows into the new order (a layout change keeps the selection).
    bool ordered = true;
    for (int i = 1; i < rows_.size() && ordered; ++i)
        ordered = next.value(idOf(rows_.at(i - 1))) < next.value(idOf(rows_.at(i)));
    if (!ordered) {
        Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
        const QModelIndexList before = persistentIndexList();
        QStringList beforeIds;
        for (const QModelIndex& index : before)
            beforeIds << idOf(rows_.at(index.row()));
        std::stable_sort(rows_.begin(), rows_.end(),
                         [&](const Row& a, const Row& b) { return next.value(idOf(a)) < next.value(idOf(b)); });
        reindex();
        for (int i = 0; i < before.size(); ++i)
            changePersistentIndex(before.at(i), index(positionOf(beforeIds.at(i)), 0));
        Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    }

    // 3. New rows where they stand; kept rows replaced when they changed.
    const QHash<QString, int> kept = [this] {
        QHash<QString, int> ids;
        for (int i = 0; i < rows_.size(); ++i)
            ids.insert(idOf(rows_.at(i)), i);
        return ids;
    }();
    int at = 0;
    int changedFrom = -1;
    auto flushChanged = [&](int end) {
        if (changedFrom >= 0)
            Q_EMIT dataChanged(index(changedFrom, 0), index(end - 1, 0));
        changedFrom = -1;
    };
    for (int j = 0; j < rows.size();) {
        if (kept.contains(idOf(rows.at(j)))) {
            if (!(rows_.at(at) == rows.at(j))) {
                rows_[at] = std::move(rows[j]);
                if (changedFrom < 0)
                    changedFrom = at;
            } else {
                flushChanged(at);
            }
            ++at;
            ++j;
            continue;
        }
        flushChanged(at);
        int end = j;
        while (end < rows.size() && !kept.contains(idOf(rows.at(end))))
            ++end;
        beginInsertRows({}, at, at + (end - j) - 1);
        rows_.insert(at, end - j, Row());
        for (int k = j; k < end; ++k)
            rows_[at + (k - j)] = std::move(rows[k]);
        endInsertRows();
        at += end - j;
        j = end;
    }
    flushChanged(at);
    reindex();
}

// ---- RecordFilterModel ----------------------------------------------------

void RecordFilterModel::setAccept(std::function<bool(const Row&)> accept)
{
    accept_ = std::move(accept);
    invalidateFilter();
}

bool RecordFilterModel::filterAcceptsRow(int sourceRow, const QModelIndex&) const
{
    if (!accept_)
        return true;
    const auto* model = static_cast<const RecordListModel*>(sourceModel());
    return accept_(model->row(sourceRow));
}

// ---- RecordTileDelegate -----------------------------------------------------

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
    if (!tile.contains(point))
        return {};
    for (const TilePart& part : parts(tile, row)) {
        if (part.rect.contains(point))
            return part.name;
    }
    return {};
}

QRect RecordTileDelegate::tileRect(const QRect& itemRect, const QModelIndex& index) const
{
    const int last = index.model() ? index.model()->rowCount() - 1 : 0;
    const int top = index.row() == 0 ? spacing_.top : 0;
    const int bottom = index.row() == last ? spacing_.bottom : spacing_.gap;
    return itemRect.adjusted(spacing_.side, top, -spacing_.side, -bottom);
}

QSize RecordTileDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const int width = option.rect.width() > 0 ? option.rect.width() : (option.widget ? option.widget->width() : 400);
    const int last = index.model() ? index.model()->rowCount() - 1 : 0;
    const int extra = (index.row() == 0 ? spacing_.top : 0) + (index.row() == last ? spacing_.bottom : spacing_.gap);
    return QSize(width, tileHeight(RecordListModel::rowOf(index), width - 2 * spacing_.side) + extra);
}

void RecordTileDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QRect tile = tileRect(option.rect, index);
    TileState state;
    state.position = index.row();
    state.hovered = (option.state & QStyle::State_MouseOver) || (hoverIndex_.isValid() && hoverIndex_ == index);
    const auto* view = qobject_cast<const RecordListView*>(parent());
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
        pressIndex_ = onTile ? QPersistentModelIndex(index) : QPersistentModelIndex();
        pressPart_ = part;
        repaint(index);
        return false;
    case QEvent::MouseButtonRelease: {
        if (mouse->button() != Qt::LeftButton)
            return false;
        const bool same = pressIndex_.isValid() && pressIndex_ == index && onTile;
        const QString pressed = pressPart_;
        pressIndex_ = QPersistentModelIndex();
        pressPart_.clear();
        repaint(index);
        if (!same)
            return true;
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

// ---- tiles ----------------------------------------------------------------

namespace tiles {

namespace {

const QFont& pillFont()
{
    return font(12, 600);
}

const QFont& chipFont()
{
    return font(12);
}

const QFont& lineFont()
{
    return font(14);
}

const QFont& buttonFont()
{
    return font(14, 600);
}

QColor withAlpha(QColor color, int alpha)
{
    color.setAlpha(alpha);
    return color;
}

} // namespace

const QFont& font(int pixelSize, int weight)
{
    static std::map<std::pair<int, int>, QFont> made;
    auto it = made.find({pixelSize, weight});
    if (it == made.end())
        it = made.emplace(std::make_pair(pixelSize, weight), AppTheme::textFont(pixelSize, weight)).first;
    return it->second;
}

const QFont& figureFont(int pixelSize, int weight)
{
    static std::map<std::pair<int, int>, QFont> made;
    auto it = made.find({pixelSize, weight});
    if (it == made.end())
        it = made.emplace(std::make_pair(pixelSize, weight), AppTheme::figureFont(pixelSize, weight)).first;
    return it->second;
}

int lineHeight(const QFont& font)
{
    return QFontMetrics(font).height();
}

int textWidth(const QFont& font, const QString& text)
{
    return QFontMetrics(font).horizontalAdvance(text);
}

void card(QPainter* painter, const QRect& rect, const TileState& state)
{
    // The border is the outer rounded box and the fill an inner one a pixel
    // smaller: two fills draw the same card as a stroked outline at a
    // fraction of the cost of stroking.
    const QRectF outer(rect);
    const QRectF inner = outer.adjusted(1, 1, -1, -1);
    painter->setPen(Qt::NoPen);
    painter->setBrush(state.current ? withAlpha(AppTheme::primary, 160) : AppTheme::border);
    painter->drawRoundedRect(outer, AppTheme::cardRadius, AppTheme::cardRadius);
    painter->setBrush(state.hovered ? AppTheme::surface.lighter(112) : AppTheme::surface); // opaque
    painter->drawRoundedRect(inner, AppTheme::cardRadius - 1, AppTheme::cardRadius - 1);
}

void text(QPainter* painter, const QRect& rect, const QString& text, const QFont& font, const QColor& color,
          Qt::Alignment alignment)
{
    painter->setFont(font);
    painter->setPen(color);
    // A text that fits by its rounded width is drawn whole (the eliding
    // measures in fractions and would cut a text that fits).
    const QFontMetrics metrics(font);
    const QString shown =
        metrics.horizontalAdvance(text) <= rect.width() ? text : metrics.elidedText(text, Qt::ElideRight, rect.width());
    painter->drawText(rect, int(alignment) | Qt::TextSingleLine, shown);
}

void initialBadge(QPainter* painter, const QRect& circle, const QString& initial)
{
    painter->setPen(Qt::NoPen);
    painter->setBrush(withAlpha(AppTheme::primary, 40));
    painter->drawEllipse(circle);
    painter->setFont(font(circle.height() / 2, 600));
    painter->setPen(AppTheme::primary);
    painter->drawText(circle, Qt::AlignCenter, initial);
}

QSize pillSize(const QString& text)
{
    return QSize(textWidth(pillFont(), text) + 26, lineHeight(pillFont()) + 10);
}

void pill(QPainter* painter, const QRect& rect, const QString& label, const QColor& color)
{
    const qreal radius = std::min(13.0, rect.height() / 2.0);
    painter->setPen(QPen(withAlpha(color, 90), 1));
    painter->setBrush(withAlpha(color, 28));
    painter->drawRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    text(painter, rect, label, pillFont(), color, Qt::AlignCenter);
}

QSize chipSize(const QString& label, char16_t glyph)
{
    const int icon = glyph ? 16 + 6 : 0;
    return QSize(12 + icon + textWidth(chipFont(), label) + 2 + 8, std::max(16, lineHeight(chipFont())) + 12);
}

void chip(QPainter* painter, const QRect& rect, const QString& label, char16_t glyphCode, bool hovered, bool pressed,
          bool highlighted)
{
    const QColor ink = highlighted ? AppTheme::primary : AppTheme::textSecondary;
    if (hovered || pressed || highlighted) {
        const qreal radius = rect.height() / 2.0;
        painter->setPen(QPen(highlighted ? AppTheme::primary : AppTheme::border, 1));
        painter->setBrush(highlighted ? withAlpha(AppTheme::primary, 38)
                                      : (pressed ? AppTheme::border : AppTheme::raised));
        painter->drawRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    }
    int x = rect.left() + 12;
    if (glyphCode) {
        glyph(painter, QRect(x, rect.center().y() - 7, 16, 16), glyphCode, ink, 16);
        x += 16 + 6;
    }
    text(painter, QRect(x, rect.top(), rect.right() - 8 - x + 1, rect.height()), label, chipFont(), ink);
}

QSize iconLinkSize(const QString& label, char16_t glyphCode)
{
    const int icon = glyphCode ? 16 + 6 : 0;
    return QSize(12 + icon + textWidth(lineFont(), label) + 2 + 8, std::max(16, lineHeight(lineFont())) + 12);
}

void iconLink(QPainter* painter, const QRect& rect, const QString& label, char16_t glyphCode, bool hovered,
              bool pressed)
{
    if (hovered || pressed) {
        const qreal radius = rect.height() / 2.0;
        painter->setPen(Qt::NoPen);
        painter->setBrush(pressed ? AppTheme::border : AppTheme::raised);
        painter->drawRoundedRect(rect, radius, radius);
    }
    int x = rect.left() + 12;
    if (glyphCode) {
        glyph(painter, QRect(x, rect.center().y() - 7, 16, 16), glyphCode, AppTheme::textSecondary, 16);
        x += 16 + 6;
    }
    text(painter, QRect(x, rect.top(), rect.right() - 8 - x + 1, rect.height()), label, lineFont(), AppTheme::text);
}

QSize textButtonSize(const QString& label)
{
    return QSize(textWidth(buttonFont(), label) + 16, 36);
}

void textButton(QPainter* painter, const QRect& rect, const QString& label, const QColor& color, bool hovered,
                bool pressed)
{
    if (hovered || pressed) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(withAlpha(color, pressed ? 48 : 24));
        painter->drawRoundedRect(rect, AppTheme::buttonRadius, AppTheme::buttonRadius);
    }
    text(painter, rect, label, buttonFont(), color, Qt::AlignCenter);
}

void glyph(QPainter* painter, const QRect& rect, char16_t code, const QColor& color, int pixelSize)
{
    // One font per size, made once: a new font would look its face up again.
    static std::map<int, QFont> made;
    auto it = made.find(pixelSize);
    if (it == made.end()) {
        QFont font(icons::family());
        font.setPixelSize(pixelSize);
        font.setStyleStrategy(QFont::NoFontMerging);
        it = made.emplace(pixelSize, font).first;
    }
    painter->setFont(it->second);
    painter->setPen(color);
    painter->drawText(rect, Qt::AlignCenter, QString(QChar(code)));
}

} // namespace tiles

// ---- RecordListView ---------------------------------------------------------

RecordListView::RecordListView(QWidget* parent)
    : QListView(parent), model_(new RecordListModel(QStringLiteral("id"), this)), filter_(new RecordFilterModel(this))
{
    setObjectName(QStringLiteral("RecordList"));
    setProperty("recordList", true);
    filter_->setSourceModel(model_);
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
    connect(filter_, &QAbstractItemModel::layoutChanged, this, relayout);
}

void RecordListView::setTileDelegate(RecordTileDelegate* delegate)
{
    if (delegate_ && delegate_ != delegate)
        delegate_->deleteLater();
    delegate_ = delegate;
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
    option.rect = QRect(0, 0, viewport()->width(), 0);
    int height = 0;
    for (int i = 0; i < filter_->rowCount(); ++i)
        height += delegate_->sizeHint(option, filter_->index(i, 0)).height();
    setFixedHeight(height + 2 * frameWidth());
}

void RecordListView::resizeEvent(QResizeEvent* event)
{
    QListView::resizeEvent(event);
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
    return position < 0 ? QModelIndex() : filter_->mapFromSource(model_->index(position, 0));
}

QRect RecordListView::partRect(const QModelIndex& index, const QString& part) const
{
    if (!delegate_ || !index.isValid())
        return {};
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
        if (event->type() == QEvent::MouseMove)
            delegate_->clearHover();
        return false;
    }
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.rect = visualRect(index);
    return delegate_->editorEvent(event, model(), option, index);
}

void RecordListView::mousePressEvent(QMouseEvent* event)
{
    keyboardCurrent_ = false;
    forward(event);
    QListView::mousePressEvent(event);
}

void RecordListView::mouseReleaseEvent(QMouseEvent* event)
{
    // The delegate decides what a release does; the base class would offer
    // the release to the delegate a second time.
    forward(event);
    event->accept();
}

void RecordListView::mouseMoveEvent(QMouseEvent* event)
{
    forward(event);
    event->accept();
}

void RecordListView::mouseDoubleClickEvent(QMouseEvent* event)
{
    event->accept();
}

void RecordListView::leaveEvent(QEvent* event)
{
    if (delegate_)
        delegate_->clearHover();
    QListView::leaveEvent(event);
}

void RecordListView::keyPressEvent(QKeyEvent* event)
{
    keyboardCurrent_ = true;
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && currentIndex().isValid()) {
        const Row row = RecordListModel::rowOf(currentIndex());
        Q_EMIT openRequested(row);
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

// ---- ListPage ---------------------------------------------------------------

ListPage::ListPage(const QString& title, QWidget* parent) : QWidget(parent)
{
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);

    bar_ = new TitleBar(title, this);
    layout_->addWidget(bar_);

    list_ = new RecordListView(this);
    view_ = new AsyncView(list_, this);
    layout_->addWidget(view_, 1);
    connect(list_, &RecordListView::rowsChanged, this, &ListPage::followEmpty);
}

SearchField* ListPage::addSearchField(const QString& hint, const QString& objectName)
{
    if (search_)
        return search_;
    auto* box = new QWidget(this);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(16, 12, 16, 4);
    search_ = new SearchField(hint, box);
    if (!objectName.isEmpty())
        search_->setObjectName(objectName);
    row->addWidget(search_);
    layout_->insertWidget(1, box);
    connect(search_, &SearchField::searchChanged, this, [this](const QString& text) {
        searchText_ = text.trimmed();
        Q_EMIT searchChanged(searchText_);
    });
    return search_;
}

void ListPage::setFilterRow(QWidget* row)
{
    delete filterRow_;
    filterRow_ = row;
    row->setParent(this);
    layout_->insertWidget(layout_->indexOf(view_), row);
}

void ListPage::setEmptyWidget(QWidget* widget)
{
    view_->setEmptyWidget(widget);
}

QWidget* ListPage::makeEmptyView(char16_t glyph, const QString& text, const QString& buttonText,
                                 std::function<void()> onClick)
{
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
    delete action_;
    action_ = new QPushButton(icons::icon(glyph, AppTheme::onPrimary), text, this);
    action_->setProperty("role", QStringLiteral("fab"));
    action_->setCursor(Qt::PointingHandCursor);
    connect(action_, &QPushButton::clicked, this, [onClick = std::move(onClick)] {
        if (onClick)
            onClick();
    });
    TileSpacing spacing;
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
        loaded_ = false;
    }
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
    action_->setGeometry(width() - size.width() - 24, height() - size.height() - 24, size.width(), size.height());
    action_->raise();
}

void ListPage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeActionButton();
}

} // namespace twl
