/*
 * Builds the business home: a title bar with sync and drawer controls, a greeting, payment cards
 * and figure tiles, role-based quick actions, and a navigation drawer. The figures come from an
 * AsyncProvider that watches the database and uses the start-up read-ahead when it matches.
 * renderSession rebuilds the greeting, the actions and the title bar's leading button when the
 * session changes, and renderStats rebuilds the figures when the provider changes. Both use
 * replace, which keeps the sections in page order, and orderFocus, which reorders Tab after each
 * rebuild. The drawer opens from the leading menu button, the extra menu button, Ctrl+M or a drag
 * from the left edge strip.
 */
#include "screens/dashboard/business_home_screen.h"

#include "core/database/db_notifier.h"
#include "core/database/local_db.h"
#include "widgets/router/app_router.h"
#include "core/services/role_rules.h"
#include "core/services/walk_in_service.h"
#include "widgets/theme/app_theme.h"
#include "providers/auth_provider.h"
#include "providers/sync_provider.h"
#include "screens/dashboard/business_home_logic.h"
#include "screens/dashboard/dashboard_ui.h"
#include "screens/shared/shared_ui.h"
#include "widgets/drawer_panel.h"
#include "widgets/icons.h"
#include "widgets/overlay.h"
#include "widgets/spinner.h"
#include "widgets/pull_refresh.h"
#include "widgets/snack_bar.h"
#include "widgets/sync_indicator.h"
#include "widgets/title_bar.h"

#include <QAbstractButton>
#include <QDebug>
#include <QGridLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace twl {

namespace {

// The icon glyph and colour used for one destination's drawer row or action tile.
struct Look {
    char16_t icon;
    QColor color;
};

// The icon and colour of each destination, by its path.
Look lookOf(const QString& path)
{
    static const QHash<QString, Look> looks{
        {QStringLiteral("/business-home"), {icons::dashboard, dashboard::kGold}},
        {QStringLiteral("/sales/new"), {icons::pointOfSale, dashboard::kGold}},
        {QStringLiteral("/sales"), {icons::receiptLong, dashboard::kGreen}},
        {QStringLiteral("/customers"), {icons::people, dashboard::kLightGold}},
        {QStringLiteral("/products"), {icons::inventory2, AppTheme::info}},
        {QStringLiteral("/suppliers"), {icons::localShipping, dashboard::kRed}},
        {QStringLiteral("/purchases"), {icons::shoppingBag, AppTheme::lilac}},
        {QStringLiteral("/reports"), {icons::barChart, dashboard::kGreen}},
        {QStringLiteral("/account-dashboard"), {icons::business, dashboard::kGold}},
        {QStringLiteral("/users"), {icons::manageAccounts, dashboard::kGold}},
        {QStringLiteral("/settings"), {icons::settings, dashboard::kGold}},
    };
    // Paths missing from the table get a gold chevron.
    return looks.value(path, {icons::chevronRight, dashboard::kGold});
}

QFrame* divider()
{
    auto* line = new QFrame;
    line->setProperty("divider", true);
    line->setFixedHeight(1);
    return line;
}

QString currentLocation()
{
    return AppRouter::current().location();
}

// The navigation drawer of the business home: a header with the business,
// the user and the role, the destinations of the role, and "Sign Out".
class BusinessDrawer : public QWidget {
public:
    // Builds the drawer from the session as it is at open time, so a later session change shows
    // only in a newly opened drawer. The screen is held through a QPointer, so sign-out is not
    // anchored to a deleted screen.
    BusinessDrawer(QString role, bool isAccount, QWidget* screen) : screen_(screen)
    {
        setObjectName(QStringLiteral("BusinessDrawer"));
        const std::optional<UserSession>& session = sessionProvider().value();
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);

        auto* header = new QWidget;
        auto* head = new QVBoxLayout(header);
        head->setContentsMargins(20, 24, 20, 16);
        head->setSpacing(4);
        auto* brand = new QLabel(QStringLiteral("TWL"));
        brand->setFont(AppTheme::titleFont(22, 700));
        brand->setProperty("tone", QStringLiteral("accent"));
        // A session with no business name shows an empty label.
        auto* business = new QLabel(session ? session->businessName.value_or(QString()) : QString());
        business->setObjectName(QStringLiteral("drawerBusiness"));
        business->setTextFormat(Qt::PlainText);
        business->setFont(AppTheme::textFont(14, 600));
        auto* user = new QLabel(session ? session->username : QString());
        user->setObjectName(QStringLiteral("drawerUser"));
        user->setTextFormat(Qt::PlainText);
        user->setProperty("secondary", true);
        user->setFont(AppTheme::textFont(12));
        auto* badge = new QLabel(role);
        badge->setObjectName(QStringLiteral("drawerRole"));
        badge->setTextFormat(Qt::PlainText);
        badge->setFont(AppTheme::textFont(11, 600));
        auto* badgeRow = new QHBoxLayout;
        badgeRow->addWidget(badge);
        badgeRow->addStretch(1);
        head->addWidget(brand);
        head->addWidget(business);
        head->addWidget(user);
        head->addSpacing(4);
        head->addLayout(badgeRow);
        layout->addWidget(header);
        layout->addWidget(divider());

        auto* scroll = new QScrollArea;
        scroll->setFocusPolicy(Qt::NoFocus); // Tab stops at what it holds, not at its frame
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        auto* list = new QWidget;
        auto* rows = new QVBoxLayout(list);
        rows->setContentsMargins(8, 8, 8, 8);
        rows->setSpacing(2);
        // Each separator entry becomes a divider with 4 pixels of space on either side; every
        // other entry becomes a button with its path's icon.
        for (const dashboard::Destination& entry : dashboard::drawerEntries(role, isAccount)) {
            if (entry.isSeparator()) {
                auto* separator = divider();
                separator->setObjectName(QStringLiteral("separator"));
                rows->addSpacing(4);
                rows->addWidget(separator);
                rows->addSpacing(4);
            } else {
                rows->addWidget(navItem(lookOf(entry.path).icon, entry.label, entry.path));
            }
        }
        rows->addStretch(1);
        scroll->setWidget(list);
        layout->addWidget(scroll, 1);

        layout->addWidget(divider());
        auto* footer = new QWidget;
        auto* foot = new QVBoxLayout(footer);
        foot->setContentsMargins(16, 12, 16, 16);
        auto* signOut = new QPushButton(QStringLiteral("Sign Out"));
        signOut->setProperty("kind", QStringLiteral("outlined"));
        signOut->setIcon(icons::icon(icons::logout, AppTheme::primary, 18));
        connect(signOut, &QPushButton::clicked, this, [this] { confirmLogout(); });
        foot->addWidget(signOut);
        layout->addWidget(footer);
    }

private:
    QPushButton* navItem(char16_t icon, const QString& label, const QString& path)
    {
        // The current row is decided when the drawer is built, by comparing against the router's
        // location without its query.
        const bool current = dashboard::isCurrentPath(path, currentLocation());
        auto* row = new QPushButton(label);
        row->setObjectName(QStringLiteral("entry:") + path);
        row->setProperty("current", current);
        row->setIcon(icons::icon(icon, current ? AppTheme::primary : AppTheme::textSecondary, 20));
        row->setCursor(Qt::PointingHandCursor);
        row->setMinimumHeight(44);
        row->setProperty("drawerEntry", true);
        // The drawer is closed before navigating, so it is not left over the new page.
        connect(row, &QPushButton::clicked, this, [this, path] {
            closeDrawer();
            AppRouter::current().go(path);
        });
        return row;
    }

    void closeDrawer()
    {
        // Does nothing when the drawer is not hosted in an overlay.
        if (Overlay* drawer = Overlay::of(this))
            drawer->done();
    }

    void confirmLogout()
    {
        // The screen pointer is copied to a local before closing, so the confirmation uses only
        // the local after the drawer is done.
        QPointer<QWidget> anchor = screen_;
        closeDrawer();
        if (anchor)
            dashboard::confirmSignOut(anchor);
    }

    QPointer<QWidget> screen_;
};

// A thin strip at the window's left edge: dragging from it to the right
// opens the drawer (its only way in while the back arrow holds the title
// bar's leading place).
class EdgeStrip : public QWidget {
public:
    EdgeStrip(QWidget* parent, std::function<void()> open) : QWidget(parent), open_(std::move(open))
    {
        setObjectName(QStringLiteral("drawerEdge"));
        setCursor(Qt::SizeHorCursor);
    }

protected:
    // start_ holds the press's x position; -1 means no drag is armed.
    void mousePressEvent(QMouseEvent* event) override { start_ = event->position().x(); }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        // Opens once the pointer has moved more than 24 pixels right of the press. For example, a
        // press at x = 2 and a move to x = 27 gives 25, which opens the drawer. Resetting start_
        // to -1 keeps one drag from opening the drawer twice.
        if (start_ >= 0 && event->position().x() - start_ > 24) {
            start_ = -1;
            open_();
        }
    }
    void mouseReleaseEvent(QMouseEvent*) override { start_ = -1; }

private:
    std::function<void()> open_;
    qreal start_ = -1;
};

// A payment shortcut: icon, title in the card's colour, subtitle, chevron.
// `tone` ("accent" or "owed") picks the colour of the title and of the
// border under the pointer from the application style sheet.
QPushButton* paymentCard(char16_t icon, const QString& title, const QString& subtitle, const QColor& color,
                         const QString& tone, const QString& path)
{
    // The card is one button laid out with child labels. Clicking anywhere on it pushes `path`
    // onto the router.
    auto* card = new QPushButton;
    card->setObjectName(QStringLiteral("payment:") + title);
    card->setCursor(Qt::PointingHandCursor);
    card->setMinimumHeight(64);
    card->setProperty("paymentCard", true);
    card->setProperty("paymentTone", tone);
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(12, 10, 10, 10);
    row->setSpacing(10);
    row->addWidget(icons::label(icon, color, 24));
    auto* lines = new QVBoxLayout;
    lines->setSpacing(2);
    auto* heading = new QLabel(title);
    heading->setFont(AppTheme::textFont(13, 700));
    heading->setProperty("tone", tone);
    auto* sub = new QLabel(subtitle);
    sub->setObjectName(QStringLiteral("subtitle"));
    sub->setProperty("secondary", true);
    sub->setFont(AppTheme::textFont(11));
    sub->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    lines->addWidget(heading);
    lines->addWidget(sub);
    row->addLayout(lines, 1);
    row->addWidget(icons::label(icons::chevronRight, AppTheme::textSecondary, 20));
    // Runs after every child has been added, so each label lets mouse events through to the button
    // underneath and the whole card is clickable.
    for (QWidget* child : card->findChildren<QWidget*>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    QObject::connect(card, &QPushButton::clicked, card, [path] { AppRouter::current().push(path); });
    return card;
}

} // namespace

// The widgets the screen updates after it is built.
struct BusinessHomeScreen::Widgets {
    // Only the sections and controls that are rebuilt or repositioned after construction are kept
    // here.
    TitleBar* titleBar = nullptr;
    QVBoxLayout* body = nullptr;
    QWidget* greeting = nullptr;
    // Each section slot is null until first built. replace keeps it pointing at the section
    // currently on the page.
    QWidget* figures = nullptr;
    QWidget* actions = nullptr;
    QWidget* edge = nullptr;
    QWidget* menuButton = nullptr; // the drawer's button where the back arrow leads
    PullRefresh* pull = nullptr;
};

BusinessHomeScreen::BusinessHomeScreen(QWidget* parent) : QWidget(parent), w_(std::make_unique<Widgets>())
{
    w_->titleBar = new TitleBar(QString());

    setObjectName(QStringLiteral("BusinessHomeScreen"));
    // With no session or no business id, the provider yields default stats rather than an error.
    stats_ = std::make_unique<AsyncProvider<BusinessStats>>([]() -> QCoro::Task<BusinessStats> {
        const std::optional<UserSession>& session = sessionProvider().value();
        if (!session || !session->businessId)
            co_return BusinessStats{};
        const QString business = *session->businessId;
        // Start-up may have read them already, off the UI thread.
        if (std::optional<QCoro::Task<BusinessStats>> ahead = dashboard::takeStatsReadAhead(business))
            co_return co_await std::move(*ahead);
        auto read =
            LocalDb::instance().readInBackground([business](SqlDb& db) { return computeBusinessStats(db, business); });
        co_return co_await std::move(read);
    });
    // Any database change reloads the figures through the provider.
    stats_->watch(&dbChangeProvider());
    stats_->showIn(this);

    w_->titleBar->titleLabel()->setFont(AppTheme::titleFont(20));
    w_->titleBar->addWidget(new SyncIndicator(syncStatusProvider()));
    // Opens the sync manager; it starts no run itself.
    w_->titleBar->addAction(icons::sync, QStringLiteral("Sync"),
                            [] { AppRouter::current().push(QStringLiteral("/sync")); });
    // Where the back arrow holds the title's leading place, the drawer has a
    // button of its own; Ctrl+M opens it from the keyboard for every role.
    w_->menuButton = w_->titleBar->addAction(icons::menu, QStringLiteral("Menu (Ctrl+M)"), [this] { openDrawer(); });
    w_->menuButton->setObjectName(QStringLiteral("drawerMenuButton"));
    // The shortcut belongs to the screen and fires only when Overlay::topmost finds nothing open
    // over it, so it never stacks a drawer over another overlay.
    auto* drawerKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_M), this);
    connect(drawerKey, &QShortcut::activated, this, [this] {
        if (!Overlay::topmost(this))
            openDrawer();
    });

    auto* scroll = new QScrollArea;
    scroll->setFocusPolicy(Qt::NoFocus); // Tab stops at what it holds, not at its frame
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* page = new QWidget;
    w_->body = new QVBoxLayout(page);
    w_->body->setContentsMargins(16, 16, 16, 24);
    w_->body->setSpacing(20);
    // The stretch is added first; replace inserts sections before it, so the stretch stays last.
    w_->body->addStretch(1);
    scroll->setWidget(page);
    // The callback hands its task to PullRefresh.
    w_->pull = new PullRefresh(scroll, [this] { return pullToRefresh(); });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(w_->titleBar);
    layout->addWidget(scroll, 1);

    w_->edge = new EdgeStrip(this, [this] { openDrawer(); });
    // The strip starts below the title bar. The height given here is only the height at
    // construction; resizeEvent keeps it matched to the screen.
    w_->edge->setGeometry(0, TitleBar::kHeight, 12, height());
    w_->edge->raise();

    connect(&sessionProvider(), &Notifier::changed, this, &BusinessHomeScreen::renderSession);
    renderSession();
    // The first load: figures read ahead at start-up may be in already, and
    // are then built once, here, rather than as a spinner first.
    stats_->state();
    renderStats();
    // The connection is made after the first renderStats, so the initial state is built once by
    // the call above.
    connect(stats_.get(), &Notifier::changed, this, &BusinessHomeScreen::renderStats);

    // Once the first frame is up, make sure the business's walk-in parties exist.
    QTimer::singleShot(0, this, [this] {
        const std::optional<UserSession>& session = sessionProvider().value();
        if (!session || !session->hasBusiness())
            return;
        if (const Result<void> walkIns = WalkInService::instance().ensureWalkIns(*session->businessId); !walkIns)
            SnackBar::show(this, walkIns.errorText(), SnackBar::Kind::Error);
    });
}

BusinessHomeScreen::~BusinessHomeScreen() = default;

TitleBar* BusinessHomeScreen::titleBar() const
{
    return w_->titleBar;
}

PullRefresh* BusinessHomeScreen::pullRefresh() const
{
    return w_->pull;
}

void BusinessHomeScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The height is clamped at zero for a screen shorter than the title bar. The strip is raised
    // again because other child widgets could otherwise stack above it.
    w_->edge->setGeometry(0, TitleBar::kHeight, 12, qMax(0, height() - TitleBar::kHeight));
    w_->edge->raise();
}

// Counts the sections that exist and come before `slot` in the fixed order greeting, figures,
// actions. For example, with only the greeting built, building the actions inserts at index 1.
// Building the figures later also inserts at index 1, which places them between the two.
void BusinessHomeScreen::replace(QWidget*& slot, QWidget* widget)
{
    // The sections keep their order on the page whichever is built first.
    int index = 0;
    for (QWidget* const* section : {&w_->greeting, &w_->figures, &w_->actions}) {
        if (section == &slot)
            break;
        if (*section)
            ++index;
    }
    if (slot) {
        // The old widget leaves the layout before the insert, so it does not take up an index
        // while it waits for deleteLater.
        w_->body->removeWidget(slot);
        slot->deleteLater();
    }
    slot = widget;
    w_->body->insertWidget(index, widget);
}

void BusinessHomeScreen::renderSession()
{
    const std::optional<UserSession>& session = sessionProvider().value();
    const QString role = dashboard::roleOf(session);
    w_->titleBar->setTitle(dashboard::homeTitle(session));
    // The account owner's leading button is the back arrow, and the extra menu button is shown
    // only then. In either case the drawer has exactly one visible title-bar button.
    const bool back = dashboard::showsBackArrow(role);
    if (back)
        w_->titleBar->setLeading(icons::arrowBack, QStringLiteral("My Businesses"), [this] { backToBusinesses(); });
    else
        w_->titleBar->setLeading(icons::menu, QStringLiteral("Menu"), [this] { openDrawer(); });
    w_->menuButton->setVisible(back);
    replace(w_->greeting, buildGreeting());
    replace(w_->actions, buildQuickActions(role));
    orderFocus();
}

void BusinessHomeScreen::renderStats()
{
    replace(w_->figures, buildStatsGrid());
    orderFocus();
}

// Tab follows the page as it reads: the bar's buttons in their order, the
// payment cards, then the quick actions (the sections are rebuilt as their
// data arrives, which would otherwise put the newest last).
void BusinessHomeScreen::orderFocus()
{
    QList<QWidget*> chain;
    QList<QAbstractButton*> bar = w_->titleBar->findChildren<QAbstractButton*>();
    // Buttons are sorted by their position in the title bar's layout. A button that is not an item
    // of that layout gets -1 and sorts first.
    std::sort(bar.begin(), bar.end(), [this](QWidget* a, QWidget* b) {
        return w_->titleBar->layout()->indexOf(a) < w_->titleBar->layout()->indexOf(b);
    });
    for (QAbstractButton* button : bar)
        chain.append(button);
    for (QWidget* section : {w_->figures, w_->actions}) {
        if (section)
            for (QAbstractButton* button : section->findChildren<QAbstractButton*>())
                chain.append(button);
    }
    // Chains each button to the next; with fewer than two buttons nothing changes.
    for (qsizetype i = 1; i < chain.size(); ++i)
        QWidget::setTabOrder(chain[i - 1], chain[i]);
}

QWidget* BusinessHomeScreen::buildGreeting()
{
    return dashboard::greetingBlock(sessionProvider().value(), 18, false);
}

QWidget* BusinessHomeScreen::buildStatsGrid()
{
    // The section shows one of three things: a centred spinner while loading, a wrapped error
    // text, or the payment cards above the figure tiles.
    const AsyncValue<BusinessStats>& state = stats_->state();
    auto* section = new QWidget;
    section->setObjectName(QStringLiteral("statsGrid"));
    auto* layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    if (state.isLoading()) {
        auto* spinner = new Spinner;
        layout->addWidget(spinner, 0, Qt::AlignCenter);
        return section;
    }
    if (state.hasError()) {
        auto* error = new QLabel(QStringLiteral("Error: ") + state.errorText());
        error->setObjectName(QStringLiteral("statsError"));
        error->setProperty("error", true);
        error->setWordWrap(true);
        error->setAlignment(Qt::AlignCenter);
        layout->addWidget(error);
        return section;
    }
    const BusinessStats& stats = state.value();
    auto* cards = new QHBoxLayout;
    cards->setSpacing(12);
    cards->addWidget(paymentCard(icons::people, QStringLiteral("Customer Payment"),
                                 dashboard::receivablesSubtitle(stats.receivables), dashboard::kGold,
                                 QStringLiteral("accent"), QStringLiteral("/payments/customer")),
                     1);
    // The supplier card appears only for roles that offersSupplierPayment allows; otherwise the
    // customer card takes the whole row.
    if (dashboard::offersSupplierPayment(dashboard::roleOf(sessionProvider().value()))) {
        cards->addWidget(paymentCard(icons::localShipping, QStringLiteral("Pay Supplier"),
                                     dashboard::payablesSubtitle(stats.payables), dashboard::kRed,
                                     QStringLiteral("owed"), QStringLiteral("/payments/supplier")),
                         1);
    }
    layout->addLayout(cards);
    auto* grid = new QGridLayout;
    grid->setSpacing(12);
    const QList<dashboard::Figure> tiles = dashboard::statTiles(stats);
    // Two columns: tile i goes to row i / 2 and column i % 2. The five tiles fill (0,0), (0,1),
    // (1,0), (1,1) and (2,0), leaving the last one alone on its row.
    for (int i = 0; i < tiles.size(); ++i) {
        QFrame* tile = dashboard::figureTile(tiles[i], 15);
        tile->setMinimumHeight(84);
        grid->addWidget(tile, i / 2, i % 2);
    }
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    layout->addLayout(grid);
    return section;
}

QWidget* BusinessHomeScreen::buildQuickActions(const QString& role)
{
    auto* section = new QWidget;
    section->setObjectName(QStringLiteral("quickActions"));
    auto* layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(shared::caption(QStringLiteral("QUICK ACTIONS")));
    auto* grid = new QGridLayout;
    grid->setSpacing(12);
    const QList<dashboard::Destination> actions = dashboard::quickActions(role);
    // Three columns: for example, a role with all seven actions gets rows 0, 0, 0, 1, 1, 1 and 2.
    for (int i = 0; i < actions.size(); ++i) {
        const Look look = lookOf(actions[i].path);
        auto* tile = new QToolButton;
        tile->setObjectName(QStringLiteral("action:") + actions[i].path);
        tile->setText(actions[i].label);
        tile->setIcon(icons::icon(look.icon, look.color, 28));
        tile->setIconSize(QSize(28, 28));
        tile->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        tile->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        tile->setMinimumHeight(84);
        tile->setCursor(Qt::PointingHandCursor);
        tile->setProperty("quickAction", true);
        const QString path = actions[i].path;
        connect(tile, &QToolButton::clicked, this, [path] { AppRouter::current().push(path); });
        grid->addWidget(tile, i / 3, i % 3);
    }
    for (int c = 0; c < 3; ++c)
        grid->setColumnStretch(c, 1);
    layout->addLayout(grid);
    return section;
}

DrawerPanel* BusinessHomeScreen::openDrawer()
{
    const QString role = dashboard::roleOf(sessionProvider().value());
    // Only a role text exactly equal to role_rules::kAccount gets the drawer's "All Businesses"
    // and "Users" rows.
    return DrawerPanel::open(this, new BusinessDrawer(role, role == role_rules::kAccount, this));
}

// Syncs, then refreshes the figures only if the screen still exists after the await.
QCoro::Task<> BusinessHomeScreen::pullToRefresh()
{
    QPointer<BusinessHomeScreen> self(this);
    co_await dashboard::syncNow();
    if (self)
        self->stats_->refresh();
}

QCoro::Task<> BusinessHomeScreen::backToBusinesses()
{
    QPointer<BusinessHomeScreen> self(this);
    const QString none;
    // Switching with an empty id and name leaves the business before the route changes to the
    // account dashboard.
    co_await authProvider().switchBusiness(none, none);
    // A screen deleted during the switch does not navigate.
    if (!self)
        co_return;
    co_await AppRouter::current().go(QStringLiteral("/account-dashboard"));
}

} // namespace twl
