/*
 * Lists the current business's batches that hold stock as tiles, and opens the adjust sheet for
 * one of them. The rows live in rows_. reload reads from the start as many rows as are shown, and
 * at least one window. fetchMore appends the next window, read after the last row, when the scroll
 * bar nears the end. Each read asks for one row more than it keeps, and that extra row only tells
 * whether more follow. Database and session changes go through scheduleReload, which folds all
 * changes in one event-loop turn into a single reload.
 */
#include "screens/stock/stock_adjustment_screen.h"

#include "core/database/db_notifier.h"
#include "widgets/router/app_router.h"
#include "core/state/state.h"
#include "widgets/theme/app_theme.h"
#include "providers/auth_provider.h"
#include "screens/shared/session_logic.h"
#include "screens/stock/adjust_sheet.h"
#include "screens/stock/stock_adjustment_logic.h"
#include "screens/stock/stock_ui.h"
#include "widgets/async_view.h"
#include "widgets/icons.h"
#include "widgets/search_field.h"
#include "widgets/title_bar.h"

#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>

namespace twl {

using namespace stock;

namespace {

// The key of the chip part; parts, paintTile's hover and pressed checks and the partClicked
// handler must all use this same string.
const QString kAdjust = QStringLiteral("adjust");

// One batch: the product in bold, its batch number, the stock in green
// figures, and the "Adjust" chip.
class BatchTileDelegate : public RecordTileDelegate {
public:
    using RecordTileDelegate::RecordTileDelegate;

    // A fixed height: the three text lines start 12 px down and take 22, 20 and 20 px, leaving 10
    // px below.
    int tileHeight(const Row&, int) const override { return 84; }

    // The chip sits 16 px from the tile's right edge, centred vertically. paintTile draws it at
    // this same rect, so the clickable area and the drawn chip always agree.
    QList<TilePart> parts(const QRect& tile, const Row&) const override
    {
        const QSize size = tiles::chipSize(QStringLiteral("Adjust"), kTuneGlyph);
        return {{kAdjust,
                 QRect(tile.right() - 16 - size.width(), tile.center().y() - size.height() / 2, size.width(),
                       size.height())}};
    }

    void paintTile(QPainter* p, const QRect& tile, const Row& row, const TileState& state) const override
    {
        tiles::card(p, tile, state);
        const QRect chip = parts(tile, row).first().rect;
        const int left = tile.left() + 16;
        // The text column stops 12 px short of the chip, so long product names stay clear of it.
        const int width = chip.left() - left - 12;
        const int top = tile.top() + 12;
        tiles::text(p, QRect(left, top, width, 22), row.text(QStringLiteral("product_name")),
                    AppTheme::textFont(15, 700), AppTheme::text);
        tiles::text(p, QRect(left, top + 22, width, 20),
                    QStringLiteral("Batch: ") + row.text(QStringLiteral("batch_number")), AppTheme::textFont(13),
                    AppTheme::textSecondary);
        tiles::text(p, QRect(left, top + 42, width, 20), stockLine(row), AppTheme::figureFont(13, 500),
                    AppTheme::positive);
        tiles::chip(p, chip, QStringLiteral("Adjust"), kTuneGlyph, state.isHovered(kAdjust), state.isPressed(kAdjust));
    }

    // The same strings the tile paints, keyed by part: the product, the "Batch: " line and the
    // stock line.
    QMap<QString, QString> texts(const Row& row) const override
    {
        return {{QStringLiteral("product"), row.text(QStringLiteral("product_name"))},
                {QStringLiteral("batch"), QStringLiteral("Batch: ") + row.text(QStringLiteral("batch_number"))},
                {QStringLiteral("stock"), stockLine(row)}};
    }
};

} // namespace

StockAdjustmentScreen::StockAdjustmentScreen(QWidget* parent) : ListPage(QStringLiteral("Stock Adjustments"), parent)
{
    setObjectName(QStringLiteral("StockAdjustmentScreen"));
    titleBar()->titleLabel()->setProperty("title", true);
    titleBar()->titleLabel()->setFont(AppTheme::titleFont(20));
    titleBar()->setLeading(icons::arrowBack, QStringLiteral("Back"), [] { AppRouter::current().back(); });
    SearchField* field = addSearchField(QStringLiteral("Search product or batch\u2026"), QStringLiteral("BatchSearch"));
    // The search is used as typed: surrounding blanks count.
    connect(field, &SearchField::searchChanged, this, [this](const QString& text) {
        // A repeated signal with unchanged text would otherwise clear the rows and read them again
        // for nothing.
        if (text == search_)
            return;
        search_ = text;
        // Emptying rows_ first makes reload read a single window for the new search, not as many
        // rows as the old search showed.
        rows_.clear();
        reload();
    });
    setEmptyWidget(makeEmptyView(icons::inventory, QStringLiteral("No batches with stock.")));

    list()->setTileDelegate(new BatchTileDelegate(list()));
    list()->rowModel()->setDisplayText([](const Row& row) {
        return row.text(QStringLiteral("product_name")) + QStringLiteral(" ")
            + row.text(QStringLiteral("batch_number"));
    });
    connect(list(), &RecordListView::partClicked, this, [this](const QString& part, const Row& row) {
        if (part == kAdjust)
            showAdjustSheet(row);
    });
    connect(list(), &RecordListView::openRequested, this, [this](const Row& row) { showAdjustSheet(row); });
    // A range change is checked too. When new rows arrive or the list is short, the bar can
    // already be near its end without moving, so further windows are read until the view fills or
    // none follow.
    connect(list()->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { fetchWhenNearEnd(); });
    connect(list()->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { fetchWhenNearEnd(); });

    // Any database change rereads the list. Because rows_ is kept, the same number of rows stays
    // shown.
    connect(&dbChangeProvider(), &Notifier::changed, this, [this] { scheduleReload(); });
    connect(&sessionProvider(), &Notifier::changed, this, [this] {
        // Only a change of business matters here. The old business's rows are dropped so the
        // reload starts from one window.
        if (shared::currentBusinessId() != businessId_) {
            rows_.clear();
            scheduleReload();
        }
    });
    reload();
}

void StockAdjustmentScreen::reload()
{
    // The flag is cleared first, so a timer still pending from scheduleReload does nothing after
    // this direct reload.
    reloadPending_ = false;
    businessId_ = shared::currentBusinessId();
    // For example, with 450 rows shown it reads 451, keeps 450, and sets hasMore_ because the
    // 451st arrived. With 120 shown it reads 201.
    const int wanted = std::max<int>(kBatchWindow, int(rows_.size()));
    try {
        Rows rows = loadBatchWindow(businessId_, search_, std::nullopt, wanted + 1);
        hasMore_ = rows.size() > wanted;
        if (hasMore_)
            rows.removeLast();
        rows_ = std::move(rows);
    } catch (...) {
        rows_.clear();
        hasMore_ = false;
        showRows(AsyncValue<Rows>::error(describeException(std::current_exception())));
        return;
    }
    showRows(AsyncValue<Rows>::data(rows_));
}

void StockAdjustmentScreen::fetchMore()
{
    // Without a last row there is no row to continue after.
    if (!hasMore_ || rows_.isEmpty())
        return;
    try {
        Rows next = loadBatchWindow(businessId_, search_, rows_.last(), kBatchWindow + 1);
        hasMore_ = next.size() > kBatchWindow;
        if (hasMore_)
            next.removeLast();
        rows_.append(next);
    } catch (...) {
        // A failed window stops further fetching until the next reload. The rows already shown
        // stay and no error is displayed.
        hasMore_ = false;
        return;
    }
    showRows(AsyncValue<Rows>::data(rows_));
}

void StockAdjustmentScreen::fetchWhenNearEnd()
{
    const QScrollBar* bar = list()->verticalScrollBar();
    // "Near the end" means within one page step of the bar's maximum.
    if (hasMore_ && bar->value() >= bar->maximum() - bar->pageStep())
        fetchMore();
}

void StockAdjustmentScreen::scheduleReload()
{
    if (reloadPending_)
        return;
    reloadPending_ = true;
    // The zero-delay timer runs after the current event handling, so a burst of notifications
    // costs one reload. With this as the context, the timer never fires after the screen is
    // destroyed.
    QTimer::singleShot(0, this, [this] {
        if (reloadPending_)
            reload();
    });
}

void StockAdjustmentScreen::showAdjustSheet(const Row& batch)
{
    // The sheet's callback may run after the screen is gone; the guard makes it reload only a
    // screen that still exists.
    QPointer<StockAdjustmentScreen> self(this);
    openAdjustSheet(this, batch, businessId_, [self] {
        if (self)
            self->reload();
    });
}

} // namespace twl
