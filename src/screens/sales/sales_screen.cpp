/*
 * Builds the sales history page and keeps it in step with its filter, the session and the shared
 * sales list provider. Every change of search text or dates ends in reload. reload gives
 * shared::ListWindows a reader for the current business and filter. It then starts a summary read
 * tagged with a new generation, so a summary that finishes after a newer request is dropped.
 * render pushes the window state, summary, chip texts and the role's profit visibility into the
 * widgets held in Widgets. SaleTileDelegate paints each row from the texts lookOf derives, and
 * scrolling near the end asks the windows for the next page.
 */
#include "screens/sales/sales_screen.h"

#include "core/database/local_db.h"
#include "core/platform/app_services.h"
#include "core/platform/clock.h"
#include "core/state/business_rows.h"
#include "widgets/router/app_router.h"
#include "widgets/theme/app_theme.h"
#include "core/utils/formatters.h"
#include "providers/auth_provider.h"
#include "screens/sales/sale_detail_sheet.h"
#include "screens/sales/sales_ui.h"
#include "screens/shared/money_logic.h"
#include "widgets/async_view.h"
#include "widgets/date_picker.h"
#include "widgets/icons.h"
#include "widgets/layout_builder.h"
#include "widgets/list_page.h"
#include "widgets/offline_banner.h"
#include "widgets/pill.h"
#include "widgets/search_field.h"
#include "widgets/sheet.h"
#include "widgets/title_bar.h"

#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>

#include <algorithm>

namespace twl {

using namespace sales;

namespace {

// The display texts and colours of one sale, worked out in one place so the painted tile, the test
// texts and the accessible texts agree.
struct SaleTileLook {
    QString customer, date, total, status, revenue, profit, margin;
    QColor statusColor, profitColor, marginColor;
};

// A sale without a customer name shows as "Walk-in". Margin is shared::marginPercent of gross
// profit over revenue: amber at zero or above, red below. Profit takes signColor by its sign. The
// status is gold for an owed sale and green otherwise.
SaleTileLook lookOf(const Row& sale)
{
    SaleTileLook look;
    look.customer = sale.text("customer_name").isEmpty() ? QStringLiteral("Walk-in") : sale.text("customer_name");
    look.date = formatDateTime(parseDate(sale.text("sale_date")));
    look.total = formatMoney(sale.real("total_amount"));
    look.status = paymentStatusText(sale);
    look.statusColor = isOwed(sale) ? kGold : kGreen;
    const double revenue = sale.real("revenue");
    const double profit = sale.real("gross_profit");
    look.revenue = formatMoney(revenue);
    look.profit = formatMoney(profit);
    look.profitColor = signColor(profit);
    const double margin = shared::marginPercent(profit, revenue);
    look.margin = shared::percentText(margin);
    look.marginColor = margin >= 0 ? kAmber : kRed;
    return look;
}

// One sale of the history: customer and time, total and what is owed, and
// the revenue (with profit and margin for the roles that see them).
class SaleTileDelegate : public RecordTileDelegate {
public:
    using RecordTileDelegate::RecordTileDelegate;

    // Only changes what later paints show; the caller has to repaint the viewport itself.
    void setShowProfit(bool show) { showProfit_ = show; }

    // The height does not depend on the row. It is the taller of the two header columns (name over
    // date, total over status), a 10 pixel gap, and the figure strip of a value over a caption.
    // Then 26 pixels are added for the 13 pixel top and bottom insets that paintTile uses.
    int tileHeight(const Row&, int) const override
    {
        const int top = std::max(lh(titleFont()) + 2 + lh(smallFont()), lh(titleFont()) + 2 + lh(statusFont()));
        return top + 10 + lh(figureFont()) + 2 + lh(captionFont()) + 26;
    }

    void paintTile(QPainter* painter, const QRect& tile, const Row& row, const TileState& state) const override
    {
        tiles::card(painter, tile, state);
        const SaleTileLook look = lookOf(row);
        // Content area: 17 pixels in from each side and 13 from top and bottom, matching the 26
        // reserved in tileHeight.
        const QRect c = tile.adjusted(17, 13, -17, -13);
        // The right column is as wide as the wider of total and status, so both right-align in one
        // column. The left column gets the rest less a 12 pixel gap, and long names are cut there
        // rather than running under the total.
        const int rightWidth =
            std::max(tiles::textWidth(titleFont(), look.total), tiles::textWidth(statusFont(), look.status));
        const QRect left(c.left(), c.top(), c.width() - rightWidth - 12, c.height());
        tiles::text(painter, QRect(left.left(), c.top(), left.width(), lh(titleFont())), look.customer, titleFont(),
                    AppTheme::text);
        tiles::text(painter, QRect(left.left(), c.top() + lh(titleFont()) + 2, left.width(), lh(smallFont())),
                    look.date, smallFont(), AppTheme::textMuted);
        const QRect right(c.right() - rightWidth + 1, c.top(), rightWidth, c.height());
        tiles::text(painter, QRect(right.left(), c.top(), rightWidth, lh(titleFont())), look.total, titleFont(),
                    AppTheme::text, Qt::AlignRight | Qt::AlignVCenter);
        tiles::text(painter, QRect(right.left(), c.top() + lh(titleFont()) + 2, rightWidth, lh(statusFont())),
                    look.status, statusFont(), look.statusColor, Qt::AlignRight | Qt::AlignVCenter);

        // Same header height as in tileHeight plus its 10 pixel gap, so the strip lands exactly
        // where the height reserved room for it.
        const int stripTop =
            c.top() + std::max(lh(titleFont()) + 2 + lh(smallFont()), lh(titleFont()) + 2 + lh(statusFont())) + 10;
        int x = c.left();
        // Places one figure over its caption at the running x. Each cell is as wide as its wider
        // text and is followed by a 24 pixel gap. For example, a value 60 wide over a caption 48
        // wide takes 60 and moves x by 84.
        auto cell = [&](const QString& value, const QColor& color, const QString& caption) {
            const int width = std::max(tiles::textWidth(figureFont(), value), tiles::textWidth(captionFont(), caption));
            tiles::text(painter, QRect(x, stripTop, width + 1, lh(figureFont())), value, figureFont(), color);
            tiles::text(painter, QRect(x, stripTop + lh(figureFont()) + 2, width + 1, lh(captionFont())), caption,
                        captionFont(), AppTheme::textMuted);
            x += width + 24;
        };
        cell(look.revenue, AppTheme::text, QStringLiteral("Revenue"));
        // Profit and margin cells follow revenue only for roles that see profit; other roles get
        // the single revenue cell.
        if (showProfit_) {
            cell(look.profit, look.profitColor, QStringLiteral("Profit"));
            cell(look.margin, look.marginColor, QStringLiteral("Margin"));
        }
    }

    // Same order as the tile reads, top to bottom and left to right; this is what
    // SalesScreen::tileTexts hands out.
    QStringList textList(const Row& row) const
    {
        const SaleTileLook look = lookOf(row);
        QStringList out{look.customer, look.date, look.total, look.status, look.revenue};
        if (showProfit_)
            out << look.profit << look.margin;
        return out;
    }

    // Only customer, total and status, keyed by name; the figures of the strip are left out.
    QMap<QString, QString> texts(const Row& row) const override
    {
        const SaleTileLook look = lookOf(row);
        return {{QStringLiteral("customer"), look.customer},
                {QStringLiteral("total"), look.total},
                {QStringLiteral("status"), look.status}};
    }

private:
    static int lh(const QFont& font) { return tiles::lineHeight(font); }
    static const QFont& titleFont() { return tiles::font(15, 600); }
    static const QFont& smallFont() { return tiles::font(12); }
    static const QFont& statusFont() { return tiles::font(12, 500); }
    static const QFont& figureFont() { return tiles::font(13, 500); }
    static const QFont& captionFont() { return tiles::font(11); }

    bool showProfit_ = false;
};

} // namespace

// --------------------------------------------------------------- SalesScreen

// The widgets the screen updates after it is built.
struct SalesScreen::Widgets {
    ListPage* page = nullptr;
    SearchField* search = nullptr;
    Chip* fromChip = nullptr;
    Chip* toChip = nullptr;
    Chip* clearChip = nullptr;
    QWidget* summary = nullptr;
    QLabel* revenueFigure = nullptr;
    QLabel* countLabel = nullptr;
    // Containers of the profit and margin figures, hidden together for roles that do not see
    // profit.
    QWidget* profitCell = nullptr;
    QWidget* marginCell = nullptr;
    QLabel* profitFigure = nullptr;
    QLabel* marginFigure = nullptr;
    QLabel* emptyText = nullptr;
    QPushButton* firstSale = nullptr;
};

// Builds the widgets and wires every input to filter_ and reload. It ends with a first reload, so
// the page shows the provider's window from the start.
SalesScreen::SalesScreen(QWidget* parent) : QWidget(parent), w_(std::make_unique<Widgets>())
{
    setObjectName(QStringLiteral("SalesScreen"));
    w_->page = new ListPage(QStringLiteral("Sales History"), this);
    layout::column(this, {.margins = layout::flush, .spacing = 0}, {w_->page});

    TitleBar* bar = w_->page->titleBar();
    bar->titleLabel()->setProperty("title", true);
    bar->setLeading(icons::arrowBack, QStringLiteral("Back"), [] { AppRouter::current().back(); });
    bar->addAction(icons::refresh, QStringLiteral("Refresh"), [] { salesListProvider().invalidate(); });

    // Under the bar: the offline banner, the search and the date chips, and
    // the summary of what is shown.
    auto* head = new QWidget;
    auto* offline = new OfflineBanner(head);
    auto* filters = new QFrame(head);
    filters->setObjectName(QStringLiteral("salesFilters"));
    w_->search = new SearchField(QStringLiteral("Search customer, date…"), filters);
    w_->search->setObjectName(QStringLiteral("salesSearch"));
    // Unchanged text is ignored, so a repeated signal does not restart the window read and the
    // summary read.
    connect(w_->search, &SearchField::searchChanged, this, [this](const QString& text) {
        if (text == filter_.search)
            return;
        filter_.search = text;
        reload(false);
    });
    w_->fromChip = new Chip(QStringLiteral("From"), icons::calendarToday, filters);
    w_->fromChip->setProperty("dateChip", QStringLiteral("from"));
    connect(w_->fromChip, &Chip::clicked, this, [this] { pickDay(true); });
    w_->toChip = new Chip(QStringLiteral("To"), icons::calendarToday, filters);
    w_->toChip->setProperty("dateChip", QStringLiteral("to"));
    connect(w_->toChip, &Chip::clicked, this, [this] { pickDay(false); });
    w_->clearChip = new Chip(QStringLiteral("Clear"), icons::close, filters);
    w_->clearChip->setProperty("dateChip", QStringLiteral("clear"));
    // Clearing dates leaves the search text in place.
    connect(w_->clearChip, &Chip::clicked, this, [this] {
        filter_.from.reset();
        filter_.to.reset();
        reload(false);
    });
    layout::column(
        filters, {.margins = layout::page(12, 8), .spacing = space::medium},
        {w_->search,
         layout::row({.spacing = space::small}, {w_->fromChip, w_->toChip, w_->clearChip, layout::stretch()})});

    auto* summaryBox = new QWidget(head);
    w_->summary = layout::card(summaryBox);
    w_->summary->setObjectName(QStringLiteral("salesSummary"));
    // The revenue cell has no fixed caption: its caption label is kept as countLabel and later
    // shows the summary's count text.
    QWidget* revenueCell = figureCell(QString(), &w_->revenueFigure, 16, w_->summary, &w_->countLabel);
    w_->profitCell = figureCell(QStringLiteral("Gross Profit"), &w_->profitFigure, 16, w_->summary);
    w_->marginCell = figureCell(QStringLiteral("Margin"), &w_->marginFigure, 16, w_->summary);
    layout::row(w_->summary, {.margins = layout::page(12, 12), .spacing = 28},
                {revenueCell, w_->profitCell, w_->marginCell, layout::stretch()});
    setTextColor(w_->revenueFigure, kGreen);
    setTextColor(w_->marginFigure, kGold);
    layout::column(summaryBox, {.margins = layout::page(8, 0)}, {w_->summary});
    layout::column(head, {.margins = layout::flush, .spacing = 0}, {offline, filters, summaryBox});
    w_->page->setFilterRow(head);

    RecordListView* list = w_->page->list();
    list->setObjectName(QStringLiteral("salesList"));
    list->setTileDelegate(new SaleTileDelegate);
    list->rowModel()->setDisplayText([](const Row& row) { return row.text("customer_name"); });
    connect(list, &RecordListView::openRequested, this, &SalesScreen::showDetail);
    w_->page->setEmptyWidget(emptyView());
    // Retry invalidates the provider, whose changed signal then leads to reload(true).
    w_->page->asyncView()->setRetry([] { salesListProvider().invalidate(); });
    w_->page->setActionButton(icons::add, QStringLiteral("New Sale"), [this] { openNewSale(); })
        ->setObjectName(QStringLiteral("newSale"));
    TileSpacing spacing;
    spacing.top = 8;
    spacing.bottom = 96;
    list->setSpacing(spacing);

    // Range changes are checked as well as scrolling. A window too short to fill the viewport has
    // maximum 0 and value 0, so it still pulls the next window without any scroll.
    connect(list->verticalScrollBar(), &QScrollBar::valueChanged, this, &SalesScreen::fetchWhenNearEnd);
    connect(list->verticalScrollBar(), &QScrollBar::rangeChanged, this, &SalesScreen::fetchWhenNearEnd);
    connect(&windows_, &shared::ListWindows::changed, this, &SalesScreen::render);
    connect(&sessionProvider(), &Notifier::changed, this, &SalesScreen::render);
    // The provider reads again after every write and change of session.
    connect(&salesListProvider(), &Notifier::changed, this, [this] { reload(true); });
    reload(false);
}

SalesScreen::~SalesScreen() = default;

// True while windows are being read, while the current-generation summary read has not ended, or
// while the provider has a reload queued.
bool SalesScreen::isReading() const
{
    return windows_.isReading() || readingSummary_ || salesListProvider().hasPendingReload();
}

// A row at or past the listed count gives an empty list.
QStringList SalesScreen::tileTexts(int row) const
{
    const auto* delegate = static_cast<const SaleTileDelegate*>(w_->page->list()->tileDelegate());
    return row < w_->page->list()->count() ? delegate->textList(w_->page->list()->rowAt(row)) : QStringList();
}

QWidget* SalesScreen::emptyView()
{
    auto* empty = new QWidget;
    empty->setObjectName(QStringLiteral("salesEmpty"));
    auto* icon = icons::label(icons::receiptLong, AppTheme::textMuted, 56, empty);
    w_->emptyText = new QLabel(empty);
    w_->emptyText->setObjectName(QStringLiteral("salesEmptyText"));
    w_->emptyText->setAlignment(Qt::AlignCenter);
    w_->emptyText->setProperty("secondary", true);
    w_->firstSale = new QPushButton(QStringLiteral("Make First Sale"), empty);
    w_->firstSale->setObjectName(QStringLiteral("makeFirstSale"));
    w_->firstSale->setCursor(Qt::PointingHandCursor);
    connect(w_->firstSale, &QPushButton::clicked, this, [this] { openNewSale(); });
    layout::column(empty, {.spacing = 14},
                   {layout::stretch(),
                    {icon, 0, Qt::AlignHCenter},
                    w_->emptyText,
                    {w_->firstSale, 0, Qt::AlignHCenter},
                    layout::stretch(2)});
    return empty;
}

// The search field is written only when it differs. If writing it emits searchChanged, the handler
// finds the text already in filter_ and returns, so only the reload below reads.
void SalesScreen::setFilter(const SalesFilter& filter)
{
    filter_ = filter;
    if (w_->search->text() != filter.search)
        w_->search->setText(filter.search);
    reload(false);
}

// The reader captures copies of the business id and filter, so later edits to filter_ cannot
// change a read already handed over.
void SalesScreen::reload(bool sameFilter)
{
    const QString businessId = currentSessionBusinessId();
    const SalesFilter filter = filter_;
    shared::ListWindows::Read read = [businessId, filter](SqlDb& db, const std::optional<Row>& after, int limit) {
        return readSalesWindow(db, businessId, filter, after, limit);
    };
    // Unfiltered, the first window is the provider's.
    windows_.follow(std::move(read), salesListProvider().state(), !filter_.isActive(), sameFilter);
    // Only a new filter jumps back to the top; a data refresh keeps the scroll position.
    if (!sameFilter)
        w_->page->list()->scrollToTop();
    // Bumping the generation first marks any summary read still running as stale.
    readSummary(++summaryGeneration_);
    render();
}

// Fetches once the view is within one page of the end. With maximum 1000 and pageStep 300, any
// value from 700 asks for more, and only while the windows report more rows.
void SalesScreen::fetchWhenNearEnd()
{
    const QScrollBar* bar = w_->page->list()->verticalScrollBar();
    if (windows_.hasMore() && bar->value() >= bar->maximum() - bar->pageStep())
        windows_.fetchMore();
}

QCoro::Task<> SalesScreen::readSummary(quint64 generation)
{
    // The coroutine can resume after the screen is destroyed; the guard is null then and nothing
    // is touched.
    QPointer<SalesScreen> self(this);
    readingSummary_ = true;
    const QString businessId = currentSessionBusinessId();
    const SalesFilter filter = filter_;
    // On a failed read figures stays empty, so renderSummary hides the summary.
    std::optional<SalesSummary> figures;
    try {
        auto task = LocalDb::instance().readInBackground(
            [businessId, filter](SqlDb& db) { return readSalesSummary(db, businessId, filter); });
        figures = co_await std::move(task);
    } catch (...) {
        // The list's own read shows what failed.
    }
    // A stale generation returns without clearing readingSummary_, which the newer read has set
    // and will clear itself.
    if (!self || generation != summaryGeneration_)
        co_return;
    readingSummary_ = false;
    summary_ = figures;
    render();
}

void SalesScreen::render()
{
    renderDateChips();
    const std::optional<UserSession>& session = sessionProvider().value();
    const bool showProfit = canManageSales(session);
    auto* delegate = static_cast<SaleTileDelegate*>(w_->page->list()->tileDelegate());
    // The delegate paints from its own flag, so a role change must reach it and repaint the
    // visible tiles. An unchanged role skips the repaint.
    if (showProfit != showProfit_) {
        showProfit_ = showProfit;
        delegate->setShowProfit(showProfit);
        w_->page->list()->viewport()->update();
    }
    w_->emptyText->setText(emptySalesText(filter_));
    // "Make First Sale" is offered only when no filter narrows the list.
    w_->firstSale->setVisible(!filter_.isActive());
    w_->page->showRows(windows_.state());
    renderSummary(showProfit);
}

void SalesScreen::renderDateChips()
{
    // A set day shows through formatDate at midnight and highlights its chip; an unset end falls
    // back to "From" or "To" unhighlighted.
    w_->fromChip->setText(filter_.from ? formatDate(QDateTime(*filter_.from, QTime(0, 0))) : QStringLiteral("From"));
    w_->fromChip->setHighlighted(filter_.from.has_value());
    w_->toChip->setText(filter_.to ? formatDate(QDateTime(*filter_.to, QTime(0, 0))) : QStringLiteral("To"));
    w_->toChip->setHighlighted(filter_.to.has_value());
    w_->clearChip->setVisible(filter_.hasDates());
}

void SalesScreen::renderSummary(bool showProfit)
{
    // The figures of the filter asked for last, once they are read.
    w_->summary->setVisible(summary_.has_value());
    // summary_ is replaced only when a current summary read ends, so until then the figures of the
    // previous filter stay on screen.
    if (!summary_)
        return;
    const SalesSummary& figures = *summary_;
    w_->revenueFigure->setText(formatMoney(figures.revenue));
    w_->countLabel->setText(figures.countLabel());
    // Profit and margin texts are still set while hidden, so a later role change only toggles
    // visibility and needs no reread.
    w_->profitCell->setVisible(showProfit);
    w_->marginCell->setVisible(showProfit);
    w_->profitFigure->setText(formatMoney(figures.grossProfit));
    setTextColor(w_->profitFigure, signColor(figures.grossProfit));
    w_->marginFigure->setText(figures.marginText());
}

void SalesScreen::showDetail(const Row& sale)
{
    QPointer<SalesScreen> self(this);
    auto* detail = new SaleDetailSheet(sale);
    Sheet* sheet = Sheet::open(this, detail, {0.65, 0.95});
    // The sheet is held weakly. If it is already closed when the sale is voided, only the provider
    // is invalidated.
    detail->setOnVoided([sheet = QPointer<Sheet>(sheet)] {
        if (sheet)
            sheet->done();
        salesListProvider().invalidate();
    });
    // Closing an edit reloads too, since the provider's change leads to reload(true).
    detail->setOnEditClosed([] { salesListProvider().invalidate(); });
}

QCoro::Task<> SalesScreen::pickDay(bool from)
{
    QPointer<SalesScreen> self(this);
    // The picker opens at the day already chosen for this end, else at today from the app clock.
    const std::optional<QDate> current = from ? filter_.from : filter_.to;
    const std::optional<QDate> picked = co_await pickDate(this, current.value_or(AppServices::clock().now().date()));
    // A screen closed during the picker, or a cancelled pick, leaves the filter as it was.
    if (!self || !picked)
        co_return;
    (from ? filter_.from : filter_.to) = *picked;
    reload(false);
}

QCoro::Task<> SalesScreen::openNewSale()
{
    // Invalidates after the route returns, whether or not a sale was made, so list and summary
    // read again.
    co_await AppRouter::current().push(QStringLiteral("/sales/new"));
    salesListProvider().invalidate();
}

} // namespace twl
