#include "screens/sales/sales_screen.h"

#include "core/platform/app_services.h"
#include "core/platform/clock.h"
#include "core/router/app_router.h"
#include "core/theme/app_theme.h"
#include "core/utils/formatters.h"
#include "providers/auth_provider.h"
#include "screens/sales/sale_detail_sheet.h"
#include "screens/sales/sales_ui.h"
#include "widgets/async_view.h"
#include "widgets/date_picker.h"
#include "widgets/icons.h"
#include "widgets/offline_banner.h"
#include "widgets/pill.h"
#include "widgets/search_field.h"
#include "widgets/sheet.h"
#include "widgets/title_bar.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace twl {

using namespace sales_ui;

namespace {

QLabel* textLabel(const QString& objectName, int size, int weight, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(objectName);
    label->setFont(AppTheme::textFont(size, weight));
    return label;
}

} // namespace

// ------------------------------------------------------------------ SaleTile

SaleTile::SaleTile(QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("SaleTile"));
    setProperty("card", true);
    setCursor(Qt::PointingHandCursor);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->setSpacing(10);

    auto* top = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    left->setSpacing(2);
    customer_ = textLabel(QStringLiteral("saleTileCustomer"), 15, 600, this);
    left->addWidget(customer_);
    date_ = textLabel(QStringLiteral("saleTileDate"), 12, 400, this);
    date_->setProperty("muted", true);
    left->addWidget(date_);
    top->addLayout(left, 1);

    auto* right = new QVBoxLayout;
    right->setSpacing(2);
    total_ = new QLabel(this);
    total_->setObjectName(QStringLiteral("saleTileTotal"));
    total_->setFont(AppTheme::figureFont(15, 600));
    total_->setAlignment(Qt::AlignRight);
    right->addWidget(total_);
    status_ = textLabel(QStringLiteral("saleTileStatus"), 12, 500, this);
    status_->setAlignment(Qt::AlignRight);
    right->addWidget(status_);
    top->addLayout(right);
    layout->addLayout(top);

    auto* strip = new QHBoxLayout;
    strip->setSpacing(24);
    strip->addWidget(figureCell(QStringLiteral("Revenue"), &revenue_, 13, this));
    profitCell_ = figureCell(QStringLiteral("Profit"), &profit_, 13, this);
    strip->addWidget(profitCell_);
    marginCell_ = figureCell(QStringLiteral("Margin"), &margin_, 13, this);
    strip->addWidget(marginCell_);
    strip->addStretch(1);
    layout->addLayout(strip);
}

void SaleTile::setSale(const Row& sale, bool showProfit)
{
    if (shown_ && sale == sale_ && showProfit == showProfit_)
        return;
    shown_ = true;
    showProfit_ = showProfit;
    sale_ = sale;
    customer_->setText(sale.text("customer_name").isEmpty() ? QStringLiteral("Walk-in") : sale.text("customer_name"));
    date_->setText(formatDateTime(parseDate(sale.text("sale_date"))));
    total_->setText(formatMoney(sale.real("total_amount")));
    status_->setText(paymentStatusText(sale));
    setTextColor(status_, isOwed(sale) ? kGold : kGreen);

    const double revenue = sale.real("revenue");
    const double profit = sale.real("gross_profit");
    revenue_->setText(formatMoney(revenue));
    profitCell_->setVisible(showProfit);
    marginCell_->setVisible(showProfit);
    profit_->setText(formatMoney(profit));
    setTextColor(profit_, signColor(profit));
    const double margin = marginPercent(profit, revenue);
    margin_->setText(percentText(margin));
    setTextColor(margin_, margin >= 0 ? kAmber : kRed);
}

QStringList SaleTile::texts() const
{
    QStringList out{customer_->text(), date_->text(), total_->text(), status_->text(), revenue_->text()};
    if (!profitCell_->isHidden())
        out << profit_->text() << margin_->text();
    return out;
}

void SaleTile::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        Q_EMIT tapped(sale_);
        return;
    }
    QFrame::mouseReleaseEvent(event);
}

// --------------------------------------------------------------- SalesScreen

SalesScreen::SalesScreen(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("SalesScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    bar_ = new TitleBar(QStringLiteral("Sales History"), this);
    bar_->titleLabel()->setProperty("title", true);
    bar_->setLeading(icons::arrowBack, QStringLiteral("Back"), [] { AppRouter::current().back(); });
    bar_->addAction(icons::refresh, QStringLiteral("Refresh"), [] { salesListProvider().invalidate(); });
    layout->addWidget(bar_);
    layout->addWidget(new OfflineBanner(this));

    // The filter panel: the search and the date chips.
    auto* filters = new QFrame(this);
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
    layout->addWidget(filters);

    body_ = new QWidget(this);
    body_->installEventFilter(this);
    auto* bodyLayout = new QVBoxLayout(body_);
    bodyLayout->setContentsMargins(0, 0, 0, 0);

    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* list = new QWidget;
    list->setObjectName(QStringLiteral("salesList"));
    listLayout_ = new QVBoxLayout(list);
    // Room under the last tile so the floating button never hides it.
    listLayout_->setContentsMargins(16, 8, 16, 88);
    listLayout_->setSpacing(8);

    summary_ = new QFrame(list);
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
    listLayout_->addWidget(summary_);
    listLayout_->addStretch(1);
    scroll->setWidget(list);

    view_ = new AsyncView(scroll, body_);
    view_->setEmptyWidget(_empty());
    view_->setRetry([] { salesListProvider().invalidate(); });
    bodyLayout->addWidget(view_);

    newSale_ = new QPushButton(QStringLiteral("New Sale"), body_);
    newSale_->setObjectName(QStringLiteral("newSale"));
    newSale_->setIcon(icons::icon(icons::add, AppTheme::onPrimary, 20));
    newSale_->setCursor(Qt::PointingHandCursor);
    newSale_->setStyleSheet(QStringLiteral("QPushButton { border-radius: 16px; padding: 0 20px; }"));
    connect(newSale_, &QPushButton::clicked, this, [this] { _openNewSale(); });
    layout->addWidget(body_, 1);

    connect(&sessionProvider(), &Notifier::changed, this, &SalesScreen::render);
    connect(&salesListProvider(), &Notifier::changed, this, &SalesScreen::render);
    render();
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
    const AsyncValue<Rows>& state = salesListProvider().state();
    if (!state.hasData()) {
        view_->follow(state, [](const Rows&) { return false; });
        return;
    }

    const Rows shown = filterSales(state.value(), filter_);
    emptyText_->setText(emptySalesText(filter_));
    firstSale_->setVisible(!filter_.isActive());
    if (shown.isEmpty()) {
        view_->showEmpty();
    } else {
        view_->showContent();
    }
    renderSummary(shown, showProfit);

    // Tiles are kept by sale id, in the list's order; the ones that do not
    // pass the filter are hidden. Only what changed is touched, so a
    // keystroke in the search does not rebuild the list.
    QSet<QString> passing;
    for (const Row& sale : shown)
        passing.insert(sale.text("id"));
    QSet<QString> live;
    int position = 1; // after the summary
    for (const Row& sale : state.value()) {
        const QString id = sale.text("id");
        live.insert(id);
        SaleTile*& tile = tilesById_[id];
        if (!tile) {
            tile = new SaleTile;
            tile->hide();
            connect(tile, &SaleTile::tapped, this, &SalesScreen::_showDetail);
        }
        tile->setSale(sale, showProfit);
        if (listLayout_->indexOf(tile) != position)
            listLayout_->insertWidget(position, tile);
        ++position;
        const bool visible = passing.contains(id);
        if (tile->isHidden() == visible)
            tile->setVisible(visible);
    }
    for (auto it = tilesById_.begin(); it != tilesById_.end();) {
        if (!live.contains(it.key())) {
            it.value()->deleteLater();
            it = tilesById_.erase(it);
        } else {
            ++it;
        }
    }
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

QList<SaleTile*> SalesScreen::visibleTiles() const
{
    QList<SaleTile*> tiles;
    for (int i = 0; i < listLayout_->count(); ++i) {
        auto* tile = qobject_cast<SaleTile*>(listLayout_->itemAt(i)->widget());
        if (tile && !tile->isHidden())
            tiles.append(tile);
    }
    return tiles;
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

bool SalesScreen::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == body_ && event->type() == QEvent::Resize) {
        const QSize hint = newSale_->sizeHint();
        const QSize size(std::max(hint.width(), 140), 48);
        newSale_->setGeometry(body_->width() - size.width() - 20, body_->height() - size.height() - 20, size.width(),
                              size.height());
        newSale_->raise();
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace twl
