/*
 * Builds the account owner's screen: one card per business, a summary over all of them, and
 * actions to sync, open settings or sign out. The constructor builds a fixed frame of title bar,
 * scroll area and AsyncView, connects render to accountDashboardProvider's changed signal and
 * renders once. render shows loading or error, or swaps in a freshly built body made from the
 * session and the provider's list. A card's click or its "Open" button runs openBusiness, which
 * switches the session's business, ensures walk-ins and then routes to "/business-home".
 * BusinessLogo shows an initial badge until its async fetch delivers an image, which it paints
 * clipped to a circle.
 */
#include "screens/dashboard/account_dashboard_screen.h"

#include "widgets/router/app_router.h"
#include "core/services/walk_in_service.h"
#include "widgets/theme/app_theme.h"
#include "providers/auth_provider.h"
#include "providers/sync_provider.h"
#include "screens/dashboard/account_dashboard_logic.h"
#include "screens/dashboard/dashboard_ui.h"
#include "screens/dashboard/logo_fetcher.h"
#include "screens/shared/shared_ui.h"
#include "widgets/async_view.h"
#include "widgets/icons.h"
#include "widgets/pull_refresh.h"
#include "widgets/snack_bar.h"
#include "widgets/sync_indicator.h"
#include "widgets/title_bar.h"

#include <QDebug>
#include <QGridLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace twl::log {
namespace {
// Only warnings and more severe messages in "twl.auth" are enabled unless logging rules change it.
Q_LOGGING_CATEGORY(auth, "twl.auth", QtWarningMsg)
} // namespace
} // namespace twl::log

namespace twl {

namespace {

// A card that runs `open` when clicked anywhere.
class ClickableCard : public QFrame {
public:
    // The "card" dynamic property gives the frame the same card styling that summarySection uses.
    explicit ClickableCard(std::function<void()> open) : open_(std::move(open))
    {
        setProperty("card", true);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    // A left-button release opens the card only when the pointer is still inside it, so pressing
    // and dragging off the card cancels the open.
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            open_();
    }

private:
    // Holds copies of the business id and name, so the card does not depend on the list it was
    // built from.
    std::function<void()> open_;
};

} // namespace

// The badge is built first and stays visible; a fetch starts only for a non-blank address that
// LogoFetcher accepts, so a missing or rejected address never leaves the circle empty.
BusinessLogo::BusinessLogo(const QString& name, const std::optional<QString>& logoUrl, QWidget* parent)
    : QFrame(parent), initial_(shared::initialBadge(name, kDiameter))
{
    setObjectName(QStringLiteral("BusinessLogo"));
    setFixedSize(kDiameter, kDiameter);
    // Parenting the badge to the frame draws it inside the circle and deletes it with the logo.
    initial_->setParent(this);
    if (logoUrl && !logoUrl->trimmed().isEmpty() && dashboard::LogoFetcher::isFetchable(*logoUrl))
        load(*logoUrl);
}

QString BusinessLogo::initialText() const
{
    return initial_->text();
}

// A null image shows the badge again and makes paintEvent draw nothing extra; a non-null image
// hides the badge and is drawn on the next paint.
void BusinessLogo::setImage(const QImage& image)
{
    image_ = image;
    initial_->setVisible(image_.isNull());
    update();
}

// The fetch can finish after render has replaced the body and deleted this logo, so the QPointer
// is checked before use; a failed fetch (nullopt) keeps the badge.
QCoro::Task<> BusinessLogo::load(QString url)
{
    QPointer<BusinessLogo> self(this);
    const std::optional<QImage> image = co_await dashboard::LogoFetcher::fetch(std::move(url));
    if (self && image)
        self->setImage(*image);
}

void BusinessLogo::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    if (image_.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath circle;
    circle.addEllipse(QRectF(rect()));
    painter.setClipPath(circle);
    // KeepAspectRatioByExpanding fills the whole circle and crops the overflow. For example, a
    // 100x50 image on the 44x44 frame scales to 88x44 and is drawn at x = (44 - 88) / 2 = -22, so
    // its centre shows.
    const QImage scaled = image_.scaled(size(), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    painter.drawImage(QPoint((width() - scaled.width()) / 2, (height() - scaled.height()) / 2), scaled);
}

// The widgets the screen updates after it is built.
struct AccountDashboardScreen::Widgets {
    TitleBar* titleBar = nullptr;
    AsyncView* view = nullptr;
    PullRefresh* pull = nullptr;
    // The layout inside the scrolled page; each render adds the new body here.
    QVBoxLayout* content = nullptr;
    // The body from the last render, deleted and replaced on the next one.
    QWidget* body = nullptr;
};

// Everything is built before the provider is connected and rendered, because render needs every
// widget in w_.
AccountDashboardScreen::AccountDashboardScreen(QWidget* parent) : QWidget(parent), w_(std::make_unique<Widgets>())
{
    w_->titleBar = new TitleBar(QStringLiteral("My Businesses"));

    setObjectName(QStringLiteral("AccountDashboardScreen"));
    w_->titleBar->titleLabel()->setFont(AppTheme::titleFont(20));
    w_->titleBar->addWidget(new SyncIndicator(syncStatusProvider()));
    w_->titleBar->addAction(icons::sync, QStringLiteral("Sync"), [this] { runSync(); });
    w_->titleBar->addAction(icons::settings, QStringLiteral("Settings"),
                            [] { AppRouter::current().push(QStringLiteral("/settings")); });
    w_->titleBar->addAction(icons::logout, QStringLiteral("Sign Out"), [this] { dashboard::confirmSignOut(this); });

    auto* scroll = new QScrollArea;
    scroll->setFocusPolicy(Qt::NoFocus); // Tab stops at what it holds, not at its frame
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* page = new QWidget;
    w_->content = new QVBoxLayout(page);
    w_->content->setContentsMargins(16, 16, 16, 24);
    scroll->setWidget(page);
    // The view owns the scroll area and switches between its loading, error and content states.
    w_->view = new AsyncView(scroll);
    w_->pull = new PullRefresh(scroll, [this] { return runSync(); });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(w_->titleBar);
    layout->addWidget(w_->view, 1);

    // Every change of the account's list rebuilds the body through render.
    connect(&accountDashboardProvider(), &Notifier::changed, this, &AccountDashboardScreen::render);
    render();
}

AccountDashboardScreen::~AccountDashboardScreen() = default;

TitleBar* AccountDashboardScreen::titleBar() const
{
    return w_->titleBar;
}

AsyncView* AccountDashboardScreen::view() const
{
    return w_->view;
}

PullRefresh* AccountDashboardScreen::pullRefresh() const
{
    return w_->pull;
}

// Loading and error return before the body is touched, so the last built body stays in the layout
// while they are shown.
void AccountDashboardScreen::render()
{
    const AsyncValue<QList<BizStats>>& state = accountDashboardProvider().state();
    if (state.isLoading()) {
        w_->view->showLoading();
        return;
    }
    if (state.hasError()) {
        w_->view->showError(QStringLiteral("Error: ") + state.errorText());
        return;
    }
    // deleteLater frees the old body once control returns to the event loop, so a render that runs
    // inside a body widget's own handler does not delete that widget mid-call.
    if (w_->body)
        w_->body->deleteLater();
    w_->body = buildBody(sessionProvider().value(), state.value());
    w_->content->addWidget(w_->body);
    w_->view->showContent();
}

// Builds the body in order: greeting, the summary only for a non-empty list, the caption, then the
// empty-state panel or one card per business. The stretch keeps a short list at the top.
QWidget* AccountDashboardScreen::buildBody(const std::optional<UserSession>& session, const QList<BizStats>& list)
{
    auto* body = new QWidget;
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    layout->addWidget(dashboard::greetingBlock(session, 17, true));
    if (!list.isEmpty())
        layout->addWidget(summarySection(list));
    layout->addWidget(shared::caption(QStringLiteral("YOUR BUSINESSES")));
    if (list.isEmpty())
        layout->addWidget(emptyState());
    for (const BizStats& business : list)
        layout->addWidget(businessCard(business));
    layout->addStretch(1);
    return body;
}

// Builds the figures from dashboard::accountSummary into two columns: figure i goes to row i / 2
// and column i % 2, so five figures fill (0,0), (0,1), (1,0), (1,1) and (2,0).
QWidget* AccountDashboardScreen::summarySection(const QList<BizStats>& list)
{
    auto* box = new QFrame;
    box->setObjectName(QStringLiteral("accountSummary"));
    box->setProperty("card", true);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->addWidget(shared::caption(QStringLiteral("OVERVIEW — ALL BUSINESSES")));
    auto* grid = new QGridLayout;
    grid->setSpacing(12);
    const QList<dashboard::Figure> figures = dashboard::accountSummary(list);
    for (int i = 0; i < figures.size(); ++i) {
        auto* cell = new QWidget;
        // The object name carries the figure's label, so a given figure's cell can be found by
        // name.
        cell->setObjectName(QStringLiteral("figure:") + figures[i].label);
        auto* column = new QVBoxLayout(cell);
        column->setContentsMargins(0, 0, 0, 0);
        auto* label = new QLabel(figures[i].label.toUpper());
        label->setProperty("secondary", true);
        label->setFont(AppTheme::textFont(10, 600));
        auto* value = new QLabel(figures[i].value);
        value->setObjectName(QStringLiteral("value"));
        value->setFont(AppTheme::figureFont(15, 700));
        // The tone is set as a property, so the style sheet picks the value's colour.
        value->setProperty("figureTone", toneName(figures[i].tone));
        column->addWidget(label);
        column->addWidget(value);
        grid->addWidget(cell, i / 2, i % 2);
    }
    layout->addLayout(grid);
    return box;
}

QWidget* AccountDashboardScreen::emptyState()
{
    auto* panel = new QWidget;
    panel->setObjectName(QStringLiteral("emptyState"));
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 32, 0, 32);
    auto* icon = icons::label(icons::business, AppTheme::textMuted, 48);
    icon->setAlignment(Qt::AlignCenter);
    auto* title = new QLabel(QStringLiteral("No businesses found"));
    title->setAlignment(Qt::AlignCenter);
    title->setFont(AppTheme::textFont(16, 600));
    auto* hint = new QLabel(QStringLiteral("Sync to download your businesses\nor add one on the portal."));
    hint->setAlignment(Qt::AlignCenter);
    hint->setProperty("secondary", true);
    hint->setFont(AppTheme::textFont(12));
    layout->addWidget(icon);
    layout->addWidget(title);
    layout->addWidget(hint);
    return panel;
}

// The id and name are copied into locals so that the lambda captures values rather than a
// reference to an element of the provider's list.
QWidget* AccountDashboardScreen::businessCard(const BizStats& business)
{
    const QString id = business.id;
    const QString name = business.name;
    auto open = [this, id, name] { openBusiness(id, name); };
    auto* card = new ClickableCard(open);
    card->setObjectName(QStringLiteral("business:") + id);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->setSpacing(12);

    auto* upper = new QHBoxLayout;
    upper->setSpacing(12);
    upper->addWidget(new BusinessLogo(business.name, business.logoUrl));
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    auto* title = new QLabel(business.name);
    title->setObjectName(QStringLiteral("businessName"));
    // Plain text shows a business name that contains markup literally.
    title->setTextFormat(Qt::PlainText);
    title->setFont(AppTheme::textFont(15, 700));
    names->addWidget(title);
    // The address row appears only for a present, non-empty address. simplified() folds newlines
    // and runs of spaces onto one line, the Ignored horizontal policy lets the label shrink
    // narrower than its text, and the tooltip keeps the full text.
    if (business.address && !business.address->isEmpty()) {
        auto* address = new QLabel(business.address->simplified());
        address->setTextFormat(Qt::PlainText);
        address->setProperty("secondary", true);
        address->setFont(AppTheme::textFont(12));
        address->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        address->setToolTip(*business.address);
        names->addWidget(address);
    }
    upper->addLayout(names, 1);
    auto* openButton = new QPushButton(QStringLiteral("Open"));
    openButton->setIcon(icons::icon(icons::chevronRight, AppTheme::onPrimary, 18));
    // Right-to-left direction puts the chevron after the word "Open".
    openButton->setLayoutDirection(Qt::RightToLeft);
    openButton->setMinimumHeight(36);
    // The card is the context, so the connection ends when the card is deleted.
    connect(openButton, &QPushButton::clicked, card, open);
    upper->addWidget(openButton);
    layout->addLayout(upper);

    auto* chips = new QHBoxLayout;
    chips->setSpacing(8);
    // Each chip has stretch 1, so the chips share the card's width equally.
    for (const dashboard::Figure& figure : dashboard::businessChips(business)) {
        auto* chip = new QFrame;
        chip->setObjectName(QStringLiteral("chip:") + figure.label);
        chip->setProperty("chip", true);
        auto* column = new QVBoxLayout(chip);
        column->setContentsMargins(6, 6, 6, 6);
        column->setSpacing(2);
        auto* value = new QLabel(figure.value);
        value->setObjectName(QStringLiteral("value"));
        value->setAlignment(Qt::AlignCenter);
        value->setFont(AppTheme::figureFont(11, 700));
        value->setProperty("figureTone", toneName(figure.tone));
        value->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        auto* label = new QLabel(figure.label);
        label->setAlignment(Qt::AlignCenter);
        label->setProperty("secondary", true);
        label->setFont(AppTheme::textFont(10));
        column->addWidget(value);
        column->addWidget(label);
        chips->addWidget(chip, 1);
    }
    layout->addLayout(chips);
    return card;
}

// Opens a business. It switches the session's business, ensures its walk-in parties, then
// navigates. An exception from either step, or a non-empty errorText from ensureWalkIns, becomes
// the failure text.
QCoro::Task<> AccountDashboardScreen::openBusiness(QString id, QString name)
{
    if (opening_)
        co_return;
    // The flag is set before the first await, so clicks that arrive while the switch runs return
    // at the check above.
    opening_ = true;
    QPointer<AccountDashboardScreen> self(this);
    QString failure;
    try {
        co_await authProvider().switchBusiness(id, name);
        failure = WalkInService::instance().ensureWalkIns(id).errorText();
    } catch (...) {
        failure = describeException(std::current_exception());
    }
    // The failure is logged even when the screen has gone, because the logging needs no widget.
    if (!failure.isEmpty())
        qCWarning(log::auth).noquote() << "opening the business failed:" << failure;
    // If the screen was deleted during the awaits, the flag and the snack bar are skipped.
    if (!self)
        co_return;
    // The flag is cleared on both outcomes, so the user can try again after a failure.
    self->opening_ = false;
    if (!failure.isEmpty()) {
        SnackBar::show(self, QStringLiteral("Could not open the business: ") + failure, SnackBar::Kind::Error);
        co_return;
    }
    co_await AppRouter::current().go(QStringLiteral("/business-home"));
}

// Run by the title bar's Sync action and by pull-to-refresh; pull-to-refresh gets this task back
// from its callback.
QCoro::Task<> AccountDashboardScreen::runSync()
{
    // The list is computed again whatever the run's outcome; the engine
    // reports a failure through the sync indicator.
    co_await dashboard::syncNow();
    accountDashboardProvider().invalidate();
}

} // namespace twl
