/*
 * Shows a business's purchases as a paged, filterable list, and opens the detail sheet or the
 * new-purchase screen from it. The constructor builds the search field, the date chips, the list
 * and the empty state, and wires them so that every filter change goes through reload. reload
 * hands a read closure and the provider's state to ListWindows. ListWindows reports each change
 * through render, which redraws the chips, the empty text and the rows from filter_ and the
 * windows' state. Scrolling near the end asks for the next window, and refreshes and returns from
 * other screens invalidate purchasesProvider, which reloads the list while keeping the scroll
 * position.
 */
#include "screens/purchases/purchases_screen.h"

#include "core/platform/app_services.h"
#include "core/platform/clock.h"
#include "core/state/business_rows.h"
#include "widgets/router/app_router.h"
#include "widgets/theme/app_theme.h"
#include "core/utils/formatters.h"
#include "screens/purchases/purchase_detail_sheet.h"
#include "screens/purchases/purchases_ui.h"
#include "screens/shared/shared_ui.h"
#include "widgets/async_view.h"
#include "widgets/date_picker.h"
#include "widgets/icons.h"
#include "widgets/list_page.h"
#include "widgets/offline_banner.h"
#include "widgets/pill.h"
#include "widgets/search_field.h"
#include "widgets/sheet.h"
#include "widgets/title_bar.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <memory>

namespace twl::log {
namespace {
// Uses the same category name as the detail sheet's, defined separately in this file's own
// anonymous namespace.
Q_LOGGING_CATEGORY(purchases, "twl.purchases", QtWarningMsg)
} // namespace
} // namespace twl::log

namespace twl {

using namespace purchases;

namespace {

// One purchase of the list: supplier and reference with the date on the
// left, total and what is still owed on the right.
class PurchaseTileDelegate : public RecordTileDelegate {
public:
    using RecordTileDelegate::RecordTileDelegate;

    // The 26 is the 13 pixels of top inset plus the 13 of bottom inset that paintTile removes, so
    // the taller text column just fits.
    int tileHeight(const Row&, int) const override { return columnHeight() + 26; }

    void paintTile(QPainter* painter, const QRect& tile, const Row& row, const TileState& state) const override
    {
        tiles::card(painter, tile, state);
        const QRect c = tile.adjusted(17, 13, -17, -13);
        const QString total = formatMoney(row.real(QStringLiteral("total_amount")));
        const QString status = paymentStatusText(row);
        // The right column is as wide as the wider of the total and the status; the left column
        // takes what remains less a 12-pixel gap. Example: an inner width of 366 and a right width
        // of 90 give a left width of 264.
        const int rightWidth = std::max(tiles::textWidth(totalFont(), total), tiles::textWidth(statusFont(), status));
        const int leftWidth = c.width() - rightWidth - 12;
        const int top = c.top();
        // The second line starts one name line plus 3 pixels below the top, the same 3-pixel gap
        // that columnHeight counts.
        const int second = top + tiles::lineHeight(nameFont()) + 3;
        tiles::text(painter, QRect(c.left(), top, leftWidth, tiles::lineHeight(nameFont())),
                    row.text(QStringLiteral("supplier_name")), nameFont(), AppTheme::text);
        tiles::text(painter, QRect(c.left(), second, leftWidth, tiles::lineHeight(smallFont())), referenceLine(row),
                    smallFont(), AppTheme::textSecondary);
        // QRect::right() is the last pixel column, so adding 1 makes the right column end exactly
        // at the inner edge.
        const int right = c.right() - rightWidth + 1;
        tiles::text(painter, QRect(right, top, rightWidth, tiles::lineHeight(totalFont())), total, totalFont(),
                    AppTheme::text, Qt::AlignRight | Qt::AlignVCenter);
        // The status colour follows isOwed, the same test that paymentStatusText uses for its
        // text.
        tiles::text(painter,
                    QRect(right, top + tiles::lineHeight(totalFont()) + 3, rightWidth, tiles::lineHeight(statusFont())),
                    status, statusFont(), isOwed(row) ? kOwedColor : kPaidColor, Qt::AlignRight | Qt::AlignVCenter);
    }

    // Gives the same strings the tile paints, each under its own key.
    QMap<QString, QString> texts(const Row& row) const override
    {
        return {{QStringLiteral("supplier"), row.text(QStringLiteral("supplier_name"))},
                {QStringLiteral("reference"), referenceLine(row)},
                {QStringLiteral("total"), formatMoney(row.real(QStringLiteral("total_amount")))},
                {QStringLiteral("status"), paymentStatusText(row)}};
    }

private:
    static const QFont& nameFont() { return tiles::font(15, 600); }
    static const QFont& smallFont() { return tiles::font(12); }
    static const QFont& totalFont() { return tiles::font(15, 600); }
    static const QFont& statusFont() { return tiles::font(12, 600); }
    // Each side is two lines with a 3-pixel gap, and the tile needs the taller of the two.
    static int columnHeight()
    {
        return std::max(tiles::lineHeight(nameFont()) + 3 + tiles::lineHeight(smallFont()),
                        tiles::lineHeight(totalFont()) + 3 + tiles::lineHeight(statusFont()));
    }
};

} // namespace

// The widgets the screen updates after it is built.
struct PurchasesScreen::Widgets {
    // All of these are set in the constructor and read afterwards by render, searchField and the
    // list accessors.
    SearchField* search = nullptr;
    Chip* fromChip = nullptr;
    Chip* toChip = nullptr;
    Chip* clearChip = nullptr;
    ListPage* page = nullptr;
    QLabel* emptyText = nullptr;
};

PurchasesScreen::PurchasesScreen(QWidget* parent) : QWidget(parent), w_(std::make_unique<Widgets>())
{
    setObjectName(QStringLiteral("PurchasesScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    w_->page = new ListPage(QStringLiteral("Purchases"), this);
    layout->addWidget(w_->page);
    TitleBar* bar = w_->page->titleBar();
    bar->setLeading(icons::arrowBack, QStringLiteral("Back"), [] { AppRouter::current().back(); });
    // Refresh only invalidates the provider; the provider's changed signal then reloads the list
    // in place.
    bar->addAction(icons::refresh, QStringLiteral("Refresh"), [] { purchasesProvider().invalidate(); });

    auto* head = new QWidget;
    auto* headLayout = new QVBoxLayout(head);
    headLayout->setContentsMargins(0, 0, 0, 0);
    headLayout->setSpacing(0);
    headLayout->addWidget(new OfflineBanner(head));
    auto* filters = new QWidget(head);
    auto* filtersLayout = new QVBoxLayout(filters);
    filtersLayout->setContentsMargins(16, 12, 16, 8);
    filtersLayout->setSpacing(10);
    w_->search = new SearchField(QStringLiteral("Search supplier, reference…"), filters);
    // The text is compared with filter_ first, so a signal with unchanged text causes no reload
    // and no jump to the top.
    connect(w_->search, &SearchField::searchChanged, this, [this](const QString& text) {
        if (text == filter_.search)
            return;
        filter_.search = text;
        reload(false);
    });
    filtersLayout->addWidget(w_->search);
    auto* chips = new QHBoxLayout;
    chips->setSpacing(8);
    w_->fromChip = new Chip(QStringLiteral("From"), icons::calendarToday, filters);
    w_->fromChip->setObjectName(QStringLiteral("fromChip"));
    connect(w_->fromChip, &Chip::clicked, this, [this] { pickDay(true); });
    w_->toChip = new Chip(QStringLiteral("To"), icons::calendarToday, filters);
    w_->toChip->setObjectName(QStringLiteral("toChip"));
    connect(w_->toChip, &Chip::clicked, this, [this] { pickDay(false); });
    w_->clearChip = new Chip(QStringLiteral("Clear"), icons::close, filters);
    w_->clearChip->setObjectName(QStringLiteral("clearChip"));
    // Clears only the dates; the search text stays as it is.
    connect(w_->clearChip, &Chip::clicked, this, [this] {
        filter_.from.reset();
        filter_.to.reset();
        reload(false);
    });
    chips->addWidget(w_->fromChip);
    chips->addWidget(w_->toChip);
    chips->addWidget(w_->clearChip);
    chips->addStretch(1);
    filtersLayout->addLayout(chips);
    headLayout->addWidget(filters);

    w_->page->setFilterRow(head);

    RecordListView* list = w_->page->list();
    list->setObjectName(QStringLiteral("purchaseList"));
    list->setTileDelegate(new PurchaseTileDelegate);
    list->rowModel()->setDisplayText([](const Row& row) { return row.text(QStringLiteral("supplier_name")); });
    connect(list, &RecordListView::openRequested, this, &PurchasesScreen::showDetail);
    TileSpacing spacing;
    spacing.top = 8;
    list->setSpacing(spacing);

    auto* empty = new QWidget;
    auto* emptyLayout = new QVBoxLayout(empty);
    emptyLayout->addStretch(1);
    emptyLayout->addWidget(icons::label(icons::shoppingCart, AppTheme::textMuted, 64, empty), 0, Qt::AlignHCenter);
    w_->emptyText = shared::plainLabel({}, empty);
    w_->emptyText->setObjectName(QStringLiteral("purchasesEmptyText"));
    w_->emptyText->setProperty("muted", true);
    w_->emptyText->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(w_->emptyText);
    emptyLayout->addStretch(1);
    w_->page->setEmptyWidget(empty);
    w_->page->setActionButton(icons::add, QStringLiteral("New Purchase"), [this] { openNewPurchase(); })
        ->setObjectName(QStringLiteral("newPurchase"));

    // Both scroll-bar signals call fetchWhenNearEnd: value changes cover scrolling and range
    // changes cover new rows, so a list too short to scroll still asks for its next window.
    connect(list->verticalScrollBar(), &QScrollBar::valueChanged, this, &PurchasesScreen::fetchWhenNearEnd);
    connect(list->verticalScrollBar(), &QScrollBar::rangeChanged, this, &PurchasesScreen::fetchWhenNearEnd);
    // Each change of the windows redraws the screen; reload also renders at once.
    connect(&windows_, &shared::ListWindows::changed, this, &PurchasesScreen::render);
    // The provider reads again after every write and change of session.
    connect(&purchasesProvider(), &Notifier::changed, this, [this] { reload(true); });
    // The first read, which also resets the scroll position.
    reload(false);
}

// Defined here, where Widgets is a complete type, so the unique_ptr can delete it.
PurchasesScreen::~PurchasesScreen() = default;

SearchField* PurchasesScreen::searchField() const
{
    return w_->search;
}

// Each date setter reloads as a new filter, which scrolls the list back to the top.
void PurchasesScreen::setFromDate(std::optional<QDate> day)
{
    filter_.from = day;
    reload(false);
}

void PurchasesScreen::setToDate(std::optional<QDate> day)
{
    filter_.to = day;
    reload(false);
}

bool PurchasesScreen::isReading() const
{
    return windows_.isReading() || purchasesProvider().hasPendingReload();
}

void PurchasesScreen::reload(bool sameFilter)
{
    // The business and the filter are captured by value, so a read started now keeps using them
    // even if filter_ changes before it runs.
    const QString businessId = currentSessionBusinessId();
    const PurchaseFilter filter = filter_;
    shared::ListWindows::Read read = [businessId, filter](SqlDb& db, const std::optional<Row>& after, int limit) {
        return readPurchasesWindow(db, businessId, filter, after, limit);
    };
    // Unfiltered, the first window is the provider's.
    windows_.follow(std::move(read), purchasesProvider().state(), !filter_.isActive(), sameFilter);
    // Only a new filter scrolls to the top; a reread after a write keeps the user's place.
    if (!sameFilter)
        w_->page->list()->scrollToTop();
    render();
}

void PurchasesScreen::fetchWhenNearEnd()
{
    const QScrollBar* bar = w_->page->list()->verticalScrollBar();
    // Fetches when within one page of the bottom. Example: a maximum of 1000 and a page step of
    // 400 fetch once the value reaches 600; an unscrollable list has a maximum of 0 and always
    // qualifies.
    if (windows_.hasMore() && bar->value() >= bar->maximum() - bar->pageStep())
        windows_.fetchMore();
}

void PurchasesScreen::render()
{
    // A set date is shown as its midnight, formatted by formatDate; an unset date shows the chip's
    // own name.
    w_->fromChip->setText(filter_.from ? formatDate(QDateTime(*filter_.from, QTime(0, 0))) : QStringLiteral("From"));
    w_->fromChip->setHighlighted(filter_.from.has_value());
    w_->toChip->setText(filter_.to ? formatDate(QDateTime(*filter_.to, QTime(0, 0))) : QStringLiteral("To"));
    w_->toChip->setHighlighted(filter_.to.has_value());
    // Clear is shown only while a date bound is set, matching what its handler resets.
    w_->clearChip->setVisible(filter_.hasDates());

    w_->emptyText->setText(emptyText(filter_));
    w_->page->showRows(windows_.state());
}

AsyncView* PurchasesScreen::view() const
{
    return w_->page->asyncView();
}

RecordListView* PurchasesScreen::list() const
{
    return w_->page->list();
}

void PurchasesScreen::showDetail(const Row& purchase)
{
    // The void callback needs the sheet pointer, but it is built before openPurchaseDetail returns
    // the sheet. The shared holder is filled after the call, and the QPointer goes null if the
    // sheet is destroyed first.
    auto sheet = std::make_shared<QPointer<Sheet>>();
    *sheet = openPurchaseDetail(
        this, purchase,
        [sheet] {
            // Closes the sheet after a void, then rereads the list.
            if (*sheet)
                (*sheet)->done();
            purchasesProvider().invalidate();
        },
        [] { purchasesProvider().invalidate(); });
}

QCoro::Task<> PurchasesScreen::pickDay(bool from)
{
    QPointer<PurchasesScreen> self(this);
    // The picker starts on the bound's current day when it is set, or on today by the app clock
    // when it is not.
    const std::optional<QDate> current = from ? filter_.from : filter_.to;
    try {
        const std::optional<QDate> day = co_await pickDate(this, current.value_or(AppServices::clock().now().date()));
        // Cancelling (no day) or the screen going away while the picker is open leaves the filter
        // unchanged.
        if (!self || !day)
            co_return;
        if (from)
            setFromDate(day);
        else
            setToDate(day);
    } catch (const std::exception& error) {
        qCWarning(log::purchases).noquote() << "date picker failed:" << error.what();
    }
}

QCoro::Task<> PurchasesScreen::openNewPurchase()
{
    try {
        co_await AppRouter::current().push(QStringLiteral("/purchases/new"));
    } catch (const std::exception& error) {
        qCWarning(log::purchases).noquote() << "new-purchase screen failed:" << error.what();
    }
    // Runs after the new-purchase screen closes or after its push throws, so the list rereads
    // either way.
    purchasesProvider().invalidate();
}

} // namespace twl
