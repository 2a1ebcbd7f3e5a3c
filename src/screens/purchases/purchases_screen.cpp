#include "screens/purchases/purchases_screen.h"

#include "core/platform/app_services.h"
#include "core/platform/clock.h"
#include "core/router/app_router.h"
#include "core/theme/app_theme.h"
#include "core/utils/formatters.h"
#include "screens/parties/party_ui.h"
#include "screens/purchases/purchase_detail_sheet.h"
#include "screens/purchases/purchase_widgets.h"
#include "widgets/async_view.h"
#include "widgets/date_picker.h"
#include "widgets/icons.h"
#include "widgets/offline_banner.h"
#include "widgets/pill.h"
#include "widgets/search_field.h"
#include "widgets/sheet.h"
#include "widgets/title_bar.h"

#include <QDebug>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <exception>
#include <memory>

namespace twl {

using namespace purchases;

namespace {

// One purchase of the list: supplier and reference with the date on the
// left, total and what is still owed on the right.
class PurchaseTile : public TapCard {
public:
    PurchaseTile(const Row& purchase, std::function<void()> onTap, QWidget* parent)
        : TapCard(std::move(onTap), parent)
    {
        setObjectName(QStringLiteral("purchaseTile"));
        setProperty("purchaseId", purchase.text(QStringLiteral("id")));
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(16, 12, 16, 12);
        auto* left = new QVBoxLayout;
        left->setSpacing(3);
        auto* supplier = parties::plainLabel(purchase.text(QStringLiteral("supplier_name")), this);
        supplier->setObjectName(QStringLiteral("tileSupplier"));
        supplier->setFont(AppTheme::textFont(15, 600));
        left->addWidget(supplier);
        auto* reference = parties::plainLabel(referenceLine(purchase), this);
        reference->setObjectName(QStringLiteral("tileReference"));
        reference->setProperty("secondary", true);
        reference->setFont(AppTheme::textFont(12));
        left->addWidget(reference);
        layout->addLayout(left, 1);

        auto* right = new QVBoxLayout;
        right->setSpacing(3);
        QLabel* total = figureLabel(formatMoney(purchase.real(QStringLiteral("total_amount"))), 15, this);
        total->setObjectName(QStringLiteral("tileTotal"));
        total->setAlignment(Qt::AlignRight);
        right->addWidget(total);
        auto* status = parties::plainLabel(paymentStatusText(purchase), this);
        status->setObjectName(QStringLiteral("tileStatus"));
        status->setAlignment(Qt::AlignRight);
        status->setFont(AppTheme::textFont(12, 600));
        setTextColor(status, isOwed(purchase) ? kOwedColor : kPaidColor);
        right->addWidget(status);
        layout->addLayout(right);
    }
};

} // namespace

PurchasesScreen::PurchasesScreen(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("PurchasesScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* bar = new TitleBar(QStringLiteral("Purchases"), this);
    bar->setLeading(icons::arrowBack, QStringLiteral("Back"), [] { AppRouter::current().back(); });
    bar->addAction(icons::refresh, QStringLiteral("Refresh"), [] { purchasesProvider().invalidate(); });
    layout->addWidget(bar);
    layout->addWidget(new OfflineBanner(this));

    auto* filters = new QWidget(this);
    auto* filtersLayout = new QVBoxLayout(filters);
    filtersLayout->setContentsMargins(16, 12, 16, 8);
    filtersLayout->setSpacing(10);
    search_ = new SearchField(QStringLiteral("Search supplier, reference…"), filters);
    connect(search_, &SearchField::searchChanged, this, [this](const QString& text) {
        filter_.search = text;
        render();
    });
    filtersLayout->addWidget(search_);
    auto* chips = new QHBoxLayout;
    chips->setSpacing(8);
    fromChip_ = new Chip(QStringLiteral("From"), icons::calendarToday, filters);
    fromChip_->setObjectName(QStringLiteral("fromChip"));
    connect(fromChip_, &Chip::clicked, this, [this] { _pickDate(true); });
    toChip_ = new Chip(QStringLiteral("To"), icons::calendarToday, filters);
    toChip_->setObjectName(QStringLiteral("toChip"));
    connect(toChip_, &Chip::clicked, this, [this] { _pickDate(false); });
    clearChip_ = new Chip(QStringLiteral("Clear"), icons::close, filters);
    clearChip_->setObjectName(QStringLiteral("clearChip"));
    connect(clearChip_, &Chip::clicked, this, [this] {
        filter_.from.reset();
        filter_.to.reset();
        render();
    });
    chips->addWidget(fromChip_);
    chips->addWidget(toChip_);
    chips->addWidget(clearChip_);
    chips->addStretch(1);
    filtersLayout->addLayout(chips);
    layout->addWidget(filters);

    body_ = new QWidget(this);
    body_->installEventFilter(this);
    auto* bodyLayout = new QVBoxLayout(body_);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* list = new QWidget;
    list->setObjectName(QStringLiteral("purchaseList"));
    list_ = new QVBoxLayout(list);
    // Room under the last tile so the floating button never hides it.
    list_->setContentsMargins(16, 8, 16, 88);
    list_->setSpacing(8);
    list_->setAlignment(Qt::AlignTop);
    scroll->setWidget(list);
    view_ = new AsyncView(scroll, body_);

    empty_ = new QWidget;
    auto* emptyLayout = new QVBoxLayout(empty_);
    emptyLayout->addStretch(1);
    emptyLayout->addWidget(icons::label(icons::shoppingCart, AppTheme::textMuted, 64, empty_), 0, Qt::AlignHCenter);
    emptyText_ = parties::plainLabel({}, empty_);
    emptyText_->setObjectName(QStringLiteral("purchasesEmptyText"));
    emptyText_->setProperty("muted", true);
    emptyText_->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(emptyText_);
    emptyLayout->addStretch(1);
    view_->setEmptyWidget(empty_);
    bodyLayout->addWidget(view_);
    layout->addWidget(body_, 1);

    addButton_ = new QPushButton(QStringLiteral("New Purchase"), body_);
    addButton_->setObjectName(QStringLiteral("newPurchase"));
    addButton_->setIcon(icons::icon(icons::add, AppTheme::onPrimary, 20));
    addButton_->setCursor(Qt::PointingHandCursor);
    addButton_->setStyleSheet(QStringLiteral("QPushButton { border-radius: 16px; padding: 0 20px; }"));
    connect(addButton_, &QPushButton::clicked, this, [this] { _newPurchase(); });

    connect(&purchasesProvider(), &Notifier::changed, this, &PurchasesScreen::render);
    render();
}

void PurchasesScreen::setFromDate(std::optional<QDate> day)
{
    filter_.from = day;
    render();
}

void PurchasesScreen::setToDate(std::optional<QDate> day)
{
    filter_.to = day;
    render();
}

void PurchasesScreen::render()
{
    fromChip_->setText(filter_.from ? formatDate(QDateTime(*filter_.from, QTime(0, 0))) : QStringLiteral("From"));
    fromChip_->setHighlighted(filter_.from.has_value());
    toChip_->setText(filter_.to ? formatDate(QDateTime(*filter_.to, QTime(0, 0))) : QStringLiteral("To"));
    toChip_->setHighlighted(filter_.to.has_value());
    clearChip_->setVisible(filter_.hasDates());

    const AsyncValue<Rows>& state = purchasesProvider().state();
    shown_ = state.hasData() ? filterPurchases(state.value(), filter_) : Rows{};
    emptyText_->setText(emptyText(filter_));
    if (state.hasData() && shown_.isEmpty())
        view_->showEmpty();
    else
        view_->follow(state, [](const Rows&) { return false; });
    if (!state.hasData())
        return;

    clearLayout(list_);
    for (const Row& purchase : std::as_const(shown_)) {
        list_->addWidget(new PurchaseTile(purchase, [this, purchase] { showDetail(purchase); }, list_->parentWidget()));
    }
}

void PurchasesScreen::showDetail(const Row& purchase)
{
    auto sheet = std::make_shared<QPointer<Sheet>>();
    *sheet = PurchaseDetailSheet::open(
        this, purchase,
        [sheet] {
            if (*sheet)
                (*sheet)->done();
            purchasesProvider().invalidate();
        },
        [] { purchasesProvider().invalidate(); });
}

QCoro::Task<> PurchasesScreen::_pickDate(bool from)
{
    QPointer<PurchasesScreen> self(this);
    const std::optional<QDate> current = from ? filter_.from : filter_.to;
    try {
        const std::optional<QDate> day =
            co_await pickDate(this, current.value_or(AppServices::clock().now().date()));
        if (!self || !day)
            co_return;
        if (from)
            setFromDate(day);
        else
            setToDate(day);
    } catch (const std::exception& error) {
        qWarning().noquote() << "[Purchases] date picker failed:" << error.what();
    }
}

QCoro::Task<> PurchasesScreen::_newPurchase()
{
    try {
        co_await AppRouter::current().push(QStringLiteral("/purchases/new"));
    } catch (const std::exception& error) {
        qWarning().noquote() << "[Purchases] new-purchase screen failed:" << error.what();
    }
    purchasesProvider().invalidate();
}

bool PurchasesScreen::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == body_ && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        placeAddButton();
    return QWidget::eventFilter(watched, event);
}

void PurchasesScreen::placeAddButton()
{
    const QSize size = addButton_->sizeHint().expandedTo(QSize(0, 52));
    addButton_->setGeometry(body_->width() - size.width() - 20, body_->height() - size.height() - 20, size.width(),
                            size.height());
    addButton_->raise();
}

} // namespace twl
