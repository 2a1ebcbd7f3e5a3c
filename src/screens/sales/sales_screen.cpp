#include "screens/sales/sales_screen.h"

#include "core/platform/app_services.h"
#include "core/platform/clock.h"
#include "core/router/app_router.h"
#include "core/theme/app_theme.h"
#include "core/utils/formatters.h"
#include "providers/auth_provider.h"
#include "screens/sales/sale_detail_sheet.h"
#include "screens/sales/sales_ui.h"
#include "screens/shared/shared_logic.h"
#include "widgets/async_view.h"
#include "widgets/date_picker.h"
#include "widgets/icons.h"
#include "widgets/list_page.h"
#include "widgets/offline_banner.h"
#include "widgets/pill.h"
#include "widgets/search_field.h"
#include "widgets/sheet.h"
#include "widgets/title_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace twl {

using namespace sales;

namespace {

struct SaleTileLook {
    QString customer, date, total, status, revenue, profit, margin;
    QColor statusColor, profitColor, marginColor;
};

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

    void setShowProfit(bool show) { showProfit_ = show; }

    int tileHeight(const Row&, int) const override
    {
        const int top = std::max(lh(titleFont()) + 2 + lh(smallFont()), lh(titleFont()) + 2 + lh(statusFont()));
        return top + 10 + lh(figureFont()) + 2 + lh(captionFont()) + 26;
    }

    void paintTile(QPainter* painter, const QRect& tile, const Row& row, const TileState& state) const override
    {
        tiles::card(painter, tile, state);
        const SaleTileLook look = lookOf(row);
        const QRect c = tile.adjusted(17, 13, -17, -13);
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

        const int stripTop =
            c.top() + std::max(lh(titleFont()) + 2 + lh(smallFont()), lh(titleFont()) + 2 + lh(statusFont())) + 10;
        int x = c.left();
        auto cell = [&](const QString& value, const QColor& color, const QString& caption) {
            const int width = std::max(tiles::textWidth(figureFont(), value), tiles::textWidth(captionFont(), caption));
            tiles::text(painter, QRect(x, stripTop, width + 1, lh(figureFont())), value, figureFont(), color);
            tiles::text(painter, QRect(x, stripTop + lh(figureFont()) + 2, width + 1, lh(captionFont())), caption,
                        captionFont(), AppTheme::textMuted);
            x += width + 24;
        };
        cell(look.revenue, AppTheme::text, QStringLiteral("Revenue"));
        if (showProfit_) {
            cell(look.profit, look.profitColor, QStringLiteral("Profit"));
            cell(look.margin, look.marginColor, QStringLiteral("Margin"));
        }
    }

    QStringList textList(const Row& row) const
    {
        const SaleTileLook look = lookOf(row);
        QStringList out{look.customer, look.date, look.total, look.status, look.revenue};
        if (showProfit_)
            out << look.profit << look.margin;
        return out;
    }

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

SalesScreen::SalesScreen(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("SalesScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    page_ = new ListPage(QStringLiteral("Sales History"), this);
    layout->addWidget(page_);

    TitleBar* bar = page_->titleBar();
    bar->titleLabel()->setProperty("title", true);
    bar->setLeading(icons::arrowBack, QStringLiteral("Back"), [] { AppRouter::current().back(); });
    bar->addAction(icons::refresh, QStringLiteral("Refresh"), [] { salesListProvider().invalidate(); });

    // Under the bar: the offline banner, the search and the date chips, and
    // the summary of what is shown.
    auto* head = new QWidget;
    auto* headLayout = new QVBoxLayout(head);
    headLayout->setContentsMargins(0, 0, 0, 0);
    headLayout->setSpacing(0);
    headLayout->addWidget(new OfflineBanner(head));
    auto* filters = new QFrame(head);
    filters->setObjectName(QStringLiteral("salesFilters"));
    auto* filterLayout = new QVBoxLayout(filters);
    filterLayout->setContentsMargins(16, 12, 16, 8);
    filterLayout->setSpacing(10);
    search_ = new SearchField(QStringLiteral("Search customer, date…"), filters);
    search_->setObjectName(QStringLiteral("salesSearch"));
    connect(search_, &SearchField::searchChanged, this, [this](const QString& text) {
        filter_.search = text;
        render();
    });
    filterLayout->addWidget(search_);
    auto* chips = new QHBoxLayout;
    chips->setSpacing(8);
    fromChip_ = new Chip(QStringLiteral("From"), icons::calendarToday, filters);
    fromChip_->setProperty("dateChip", QStringLiteral("from"));
    connect(fromChip_, &Chip::clicked, this, [this] { _pickDate(true); });
    chips->addWidget(fromChip_);
    toChip_ = new Chip(QStringLiteral("To"), icons::calendarToday, filters);
    toChip_->setProperty("dateChip", QStringLiteral("to"));
    connect(toChip_, &Chip::clicked, this, [this] { _pickDate(false); });
    chips->addWidget(toChip_);
    clearChip_ = new Chip(QStringLiteral("Clear"), icons::close, filters);
    clearChip_->setProperty("dateChip", QStringLiteral("clear"));
    connect(clearChip_, &Chip::clicked, this, [this] {
        filter_.from.reset();
        filter_.to.reset();
        render();
    });
    chips->addWidget(clearChip_);
    chips->addStretch(1);
    filterLayout->addLayout(chips);
    headLayout->addWidget(filters);

    auto* summaryBox = new QWidget(head);
    auto* summaryLayout = new QVBoxLayout(summaryBox);
    summaryLayout->setContentsMargins(16, 8, 16, 0);
    summary_ = new QFrame(summaryBox);
    summary_->setObjectName(QStringLiteral("salesSummary"));
    summary_->setProperty("card", true);
    auto* strip = new QHBoxLayout(summary_);
    strip->setContentsMargins(16, 12, 16, 12);
    strip->setSpacing(28);
    strip->addWidget(figureCell(QString(), &revenueFigure_, 16, summary_, &countLabel_));
    profitCell_ = figureCell(QStringLiteral("Gross Profit"), &profitFigure_, 16, summary_);
    strip->addWidget(profitCell_);
    marginCell_ = figureCell(QStringLiteral("Margin"), &marginFigure_, 16, summary_);
    strip->addWidget(marginCell_);
    strip->addStretch(1);
    setTextColor(revenueFigure_, kGreen);
    setTextColor(marginFigure_, kGold);
    summaryLayout->addWidget(summary_);
    headLayout->addWidget(summaryBox);
    page_->setFilterRow(head);

    RecordListView* list = page_->list();
    list->setObjectName(QStringLiteral("salesList"));
    list->setTileDelegate(new SaleTileDelegate);
    list->rowModel()->setDisplayText([](const Row& row) { return row.text("customer_name"); });
    list->setFilter([this](const Row& sale) { return passesFilter(sale, filter_); });
    connect(list, &RecordListView::openRequested, this, &SalesScreen::_showDetail);
    page_->setEmptyWidget(_empty());
    page_->asyncView()->setRetry([] { salesListProvider().invalidate(); });
    page_->setActionButton(icons::add, QStringLiteral("New Sale"), [this] { _openNewSale(); })
        ->setObjectName(QStringLiteral("newSale"));
    TileSpacing spacing;
    spacing.top = 8;
    spacing.bottom = 96;
    list->setSpacing(spacing);

    connect(&sessionProvider(), &Notifier::changed, this, &SalesScreen::render);
    connect(&salesListProvider(), &Notifier::changed, this, &SalesScreen::render);
    render();
}

RecordListView* SalesScreen::list() const
{
    return page_->list();
}

AsyncView* SalesScreen::listView() const
{
    return page_->asyncView();
}

QStringList SalesScreen::tileTexts(int row) const
{
    const auto* delegate = static_cast<const SaleTileDelegate*>(page_->list()->tileDelegate());
    return row < page_->list()->count() ? delegate->textList(page_->list()->rowAt(row)) : QStringList();
}

QWidget* SalesScreen::_empty()
{
    auto* empty = new QWidget;
    empty->setObjectName(QStringLiteral("salesEmpty"));
    auto* layout = new QVBoxLayout(empty);
    layout->setSpacing(14);
    layout->addStretch(1);
    auto* icon = icons::label(icons::receiptLong, AppTheme::textMuted, 56, empty);
    layout->addWidget(icon, 0, Qt::AlignHCenter);
    emptyText_ = new QLabel(empty);
    emptyText_->setObjectName(QStringLiteral("salesEmptyText"));
    emptyText_->setAlignment(Qt::AlignCenter);
    emptyText_->setProperty("secondary", true);
    layout->addWidget(emptyText_);
    firstSale_ = new QPushButton(QStringLiteral("Make First Sale"), empty);
    firstSale_->setObjectName(QStringLiteral("makeFirstSale"));
    firstSale_->setCursor(Qt::PointingHandCursor);
    connect(firstSale_, &QPushButton::clicked, this, [this] { _openNewSale(); });
    layout->addWidget(firstSale_, 0, Qt::AlignHCenter);
    layout->addStretch(2);
    return empty;
}

void SalesScreen::setFilter(const SalesFilter& filter)
{
    filter_ = filter;
    if (search_->text() != filter.search)
        search_->setText(filter.search);
    render();
}

void SalesScreen::render()
{
    renderDateChips();
    const std::optional<UserSession>& session = sessionProvider().value();
    const bool showProfit = canManageSales(session);
    auto* delegate = static_cast<SaleTileDelegate*>(page_->list()->tileDelegate());
    if (showProfit != showProfit_) {
        showProfit_ = showProfit;
        delegate->setShowProfit(showProfit);
        page_->list()->viewport()->update();
    }
    const AsyncValue<Rows>& state = salesListProvider().state();
    emptyText_->setText(emptySalesText(filter_));
    firstSale_->setVisible(!filter_.isActive());
    // The filter reads `filter_`: run it again over the rows in memory.
    page_->list()->refilter();
    page_->showRows(state);
    if (state.hasData())
        renderSummary(filterSales(state.value(), filter_), showProfit);
}

void SalesScreen::renderDateChips()
{
    fromChip_->setText(filter_.from ? formatDate(QDateTime(*filter_.from, QTime(0, 0))) : QStringLiteral("From"));
    fromChip_->setHighlighted(filter_.from.has_value());
    toChip_->setText(filter_.to ? formatDate(QDateTime(*filter_.to, QTime(0, 0))) : QStringLiteral("To"));
    toChip_->setHighlighted(filter_.to.has_value());
    clearChip_->setVisible(filter_.hasDates());
}

void SalesScreen::renderSummary(const Rows& shown, bool showProfit)
{
    const SalesSummary figures = summarize(shown);
    revenueFigure_->setText(formatMoney(figures.revenue));
    countLabel_->setText(figures.countLabel());
    profitCell_->setVisible(showProfit);
    marginCell_->setVisible(showProfit);
    profitFigure_->setText(formatMoney(figures.grossProfit));
    setTextColor(profitFigure_, signColor(figures.grossProfit));
    marginFigure_->setText(figures.marginText());
}

void SalesScreen::_showDetail(const Row& sale)
{
    QPointer<SalesScreen> self(this);
    auto* detail = new SaleDetailSheet(sale);
    Sheet* sheet = Sheet::open(this, detail, {0.65, 0.95});
    detail->setOnVoided([sheet = QPointer<Sheet>(sheet)] {
        if (sheet)
            sheet->done();
        salesListProvider().invalidate();
    });
    detail->setOnEditClosed([] { salesListProvider().invalidate(); });
}

QCoro::Task<> SalesScreen::_pickDate(bool from)
{
    QPointer<SalesScreen> self(this);
    const std::optional<QDate> current = from ? filter_.from : filter_.to;
    const std::optional<QDate> picked = co_await pickDate(this, current.value_or(AppServices::clock().now().date()));
    if (!self || !picked)
        co_return;
    (from ? filter_.from : filter_.to) = *picked;
    render();
}

QCoro::Task<> SalesScreen::_openNewSale()
{
    co_await AppRouter::current().push(QStringLiteral("/sales/new"));
    salesListProvider().invalidate();
}

} // namespace twl
