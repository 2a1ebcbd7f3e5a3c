/*
 * The payments screen: a title bar, a tab bar choosing customers or suppliers, and a stack holding
 * one PartyList for each. A PartyList reads its parties with loadParties on a background read,
 * keeps the rows, and renders them filtered by the search text and split into an outstanding and a
 * settled section, each under a heading row of its own. Opening a party opens the payment detail
 * sheet, whose callback reloads that list. The screen follows the session: each change passes the
 * current business id to both lists and shows the supplier tab only to a role that can write
 * supplier_payments. A list reads only while active (its tab shown); otherwise it marks itself
 * stale and reads on its next activation.
 */
#include "screens/payments/payments_screen.h"

#include "core/database/local_db.h"
#include "widgets/router/app_router.h"
#include "core/services/role_guard.h"
#include "core/state/state.h"
#include "widgets/theme/app_theme.h"
#include "core/utils/formatters.h"
#include "providers/auth_provider.h"
#include "screens/payments/payment_detail_sheet.h"
#include "screens/payments/payments_ui.h"
#include "screens/shared/session_logic.h"
#include "widgets/async_view.h"
#include "widgets/icons.h"
#include "widgets/list_page.h"
#include "widgets/pull_refresh.h"
#include "widgets/search_field.h"
#include "widgets/snack_bar.h"
#include "widgets/title_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>

namespace twl {

namespace payments {

namespace {

// A row counts as a section heading when it carries this key; headingRow is the only place here
// that sets it.
const QString kHeading = QStringLiteral("_heading");

bool isHeading(const Row& row)
{
    return row.contains(kHeading);
}

// The id ("#outstanding" or "#settled") gives each heading row an id of its own in the list; the
// heading text goes under kHeading.
Row headingRow(const QString& id, const QString& text)
{
    return Row{{QStringLiteral("id"), id}, {kHeading, text}};
}

// A party: its initial, name and phone, and what it owes or a check when
// settled. Section headings are rows of their own.
class PartyTileDelegate : public RecordTileDelegate {
public:
    PartyTileDelegate(PartyKind kind, QObject* parent) : RecordTileDelegate(parent), kind_(kind) {}

    // Headings are a thin 22-pixel label row; each party gets a 72-pixel card.
    int tileHeight(const Row& row, int) const override { return isHeading(row) ? 22 : 72; }

    // Layout of a party card: a 44-pixel badge 16 pixels in from the left, text from 16 + 44 + 14
    // = 74 pixels in, and a 134-pixel right column ending 16 pixels before the right edge (right −
    // 150 + 134). The text area stops 8 pixels short of that column.
    void paintTile(QPainter* p, const QRect& tile, const Row& row, const TileState& state) const override
    {
        if (isHeading(row)) {
            tiles::text(p, tile.adjusted(4, 0, 0, 0), row.text(kHeading), headingFont(), AppTheme::textSecondary,
                        Qt::AlignLeft | Qt::AlignBottom);
            return;
        }
        const bool owed = isOutstanding(row);
        tiles::card(p, tile, state);
        // The outline marks an owing party, but only when the tile is not the current one.
        if (owed && !state.current)
            outlineCard(p, tile, AppTheme::primary, 77);
        paintBadge(p, QRect(tile.left() + 16, tile.center().y() - 22, 44, 44), row.text(QStringLiteral("name")), owed);

        const QRect right(tile.right() - 150, tile.top(), 134, tile.height());
        const int textLeft = tile.left() + 16 + 44 + 14;
        const QRect texts(textLeft, tile.top(), right.left() - textLeft - 8, tile.height());
        // A phone splits the text area into halves: name bottom-aligned in the upper half, phone
        // top-aligned in the lower. A null phone leaves the name alone in the whole area.
        const bool hasPhone = !row.isNull(QStringLiteral("phone"));
        const QFont nameFont = AppTheme::textFont(15, 600);
        if (hasPhone) {
            tiles::text(p, texts.adjusted(0, 14, 0, -tile.height() / 2), row.text(QStringLiteral("name")), nameFont,
                        AppTheme::text, Qt::AlignLeft | Qt::AlignBottom);
            tiles::text(p, texts.adjusted(0, tile.height() / 2 + 2, 0, -14), row.text(QStringLiteral("phone")),
                        AppTheme::textFont(13), AppTheme::textSecondary, Qt::AlignLeft | Qt::AlignTop);
        } else {
            tiles::text(p, texts, row.text(QStringLiteral("name")), nameFont, AppTheme::text);
        }

        // Owing parties show "_balance" as money with owedWords under it; settled ones show only a
        // check mark.
        if (owed) {
            tiles::text(p, right.adjusted(0, 12, 0, -tile.height() / 2),
                        formatMoney(row.real(QStringLiteral("_balance"))), AppTheme::figureFont(15, 500),
                        AppTheme::primary, Qt::AlignRight | Qt::AlignBottom);
            tiles::text(p, right.adjusted(0, tile.height() / 2 + 2, 0, -12), owedWords(kind_), AppTheme::textFont(11),
                        AppTheme::textSecondary, Qt::AlignRight | Qt::AlignTop);
        } else {
            tiles::glyph(p, QRect(right.right() - 28, tile.center().y() - 14, 28, 28), icons::checkCircle,
                         AppTheme::positive, 24);
        }
    }

    // The same facts as painted, as named texts: a heading yields only "heading", and a party
    // yields "balance" and "words" when outstanding or a "settled" entry otherwise.
    QMap<QString, QString> texts(const Row& row) const override
    {
        if (isHeading(row))
            return {{QStringLiteral("heading"), row.text(kHeading)}};
        QMap<QString, QString> out{{QStringLiteral("name"), row.text(QStringLiteral("name"))},
                                   {QStringLiteral("phone"), row.text(QStringLiteral("phone"))}};
        if (isOutstanding(row)) {
            out.insert(QStringLiteral("balance"), formatMoney(row.real(QStringLiteral("_balance"))));
            out.insert(QStringLiteral("words"), owedWords(kind_));
        } else {
            out.insert(QStringLiteral("settled"), QStringLiteral("settled"));
        }
        return out;
    }

private:
    PartyKind kind_;
};

} // namespace

struct PartyList::Widgets {
    SearchField* search = nullptr;
    AsyncView* view = nullptr;
    RecordListView* list = nullptr;
};

// Nothing is read here. The view shows loading until the first read completes, and reading waits
// for setBusinessId and setActive.
PartyList::PartyList(PartyKind kind, QWidget* parent) : QWidget(parent), kind_(kind), w_(std::make_unique<Widgets>())
{
    setObjectName(kind == PartyKind::customer ? QStringLiteral("CustomerPartyList")
                                              : QStringLiteral("SupplierPartyList"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* searchBox = new QWidget(this);
    auto* searchLayout = new QHBoxLayout(searchBox);
    searchLayout->setContentsMargins(16, 12, 16, 4);
    w_->search = new SearchField(searchHint(kind), searchBox);
    w_->search->setObjectName(QStringLiteral("PartySearch"));
    searchLayout->addWidget(w_->search);
    layout->addWidget(searchBox);
    // A search change filters the rows already read again and does not read again.
    connect(w_->search, &SearchField::searchChanged, this, [this](const QString& text) {
        searchText_ = text.trimmed();
        render();
    });

    w_->list = new RecordListView(this);
    w_->list->setObjectName(QStringLiteral("PartyRows"));
    w_->list->setTileDelegate(new PartyTileDelegate(kind, w_->list));
    w_->list->rowModel()->setDisplayText(
        [](const Row& row) { return isHeading(row) ? row.text(kHeading) : row.text(QStringLiteral("name")); });
    // Heading rows share the list with parties, so opening one is ignored.
    connect(w_->list, &RecordListView::openRequested, this, [this](const Row& row) {
        if (!isHeading(row))
            openDetail(row);
    });
    // Pull to refresh awaits the same load task as every other read.
    new PullRefresh(w_->list, [this] { return load(); });

    w_->view = new AsyncView(w_->list, this);
    w_->view->setEmptyText(QStringLiteral("Nothing found"));
    layout->addWidget(w_->view, 1);
    w_->view->showLoading();
}

PartyList::~PartyList() = default;

RecordListView* PartyList::list() const
{
    return w_->list;
}

SearchField* PartyList::searchField() const
{
    return w_->search;
}

AsyncView* PartyList::view() const
{
    return w_->view;
}

// Skips only when the id is unchanged and rows are in hand or a read is still owed (stale_). After
// a failed first read, hasRows_ and stale_ are both false, so the same id reads again. An inactive
// list just records the id and waits.
void PartyList::setBusinessId(const QString& businessId)
{
    if (businessId == businessId_ && (hasRows_ || stale_))
        return;
    businessId_ = businessId;
    stale_ = true;
    if (active_)
        reload();
}

// Activating a list whose id changed while it was hidden reads it. Otherwise the rows it has are
// kept.
void PartyList::setActive(bool active)
{
    active_ = active;
    if (active_ && stale_)
        reload();
}

void PartyList::reload()
{
    load();
}

// The generation number lets only the newest read land: if a pull refresh starts while a session
// change's read is pending, the earlier result is dropped. kind and businessId are copied so the
// background lambda never touches the widget.
QCoro::Task<> PartyList::load()
{
    QPointer<PartyList> self(this);
    // Cleared before the read, so setBusinessId with the same id does not start a second read
    // while this one runs.
    stale_ = false;
    const int generation = ++generation_;
    const PartyKind kind = kind_;
    const QString businessId = businessId_;
    try {
        auto read = LocalDb::instance().readInBackground(
            [kind, businessId](SqlDb& db) { return loadParties(db, kind, businessId); });
        Rows rows = co_await std::move(read);
        // self guards each resumption after co_await, since the widget can be destroyed while the
        // read runs.
        if (!self || generation != self->generation_)
            co_return; // closed, or a newer read is under way
        self->rows_ = std::move(rows);
        self->hasRows_ = true;
    } catch (...) {
        if (!self || generation != self->generation_)
            co_return;
        const QString text = describeException(std::current_exception());
        // A first read that fails fills the view with the error. A later failure keeps the rows
        // already shown and reports through a snack bar.
        if (!self->hasRows_)
            self->w_->view->showError(text);
        else
            SnackBar::show(self, QStringLiteral("Could not read the balances: ") + text, SnackBar::Kind::Error);
        co_return;
    }
    // render and loaded run only after a successful read.
    self->render();
    Q_EMIT self->loaded();
}

void PartyList::render()
{
    if (!hasRows_)
        return;
    // Each heading is added only when its section has rows. If the search leaves none at all, the
    // view shows "Nothing found".
    const PartySections sections = splitParties(rows_, searchText_);
    Rows shown;
    if (!sections.outstanding.isEmpty()) {
        shown.append(headingRow(QStringLiteral("#outstanding"), outstandingHeading(kind_)));
        shown.append(sections.outstanding);
    }
    if (!sections.settled.isEmpty()) {
        shown.append(headingRow(QStringLiteral("#settled"), QStringLiteral("SETTLED")));
        shown.append(sections.settled);
    }
    w_->list->setRows(shown);
    if (shown.isEmpty())
        w_->view->showEmpty();
    else
        w_->view->showContent();
}

void PartyList::openDetail(const Row& party)
{
    QPointer<PartyList> self(this);
    // The reload callback goes through a QPointer, so a list closed before the sheet finishes is
    // left alone.
    openPaymentDetail(this, kind_, party, businessId_, [self] {
        if (self)
            self->reload();
    });
}

} // namespace payments

using namespace payments;

struct PaymentsScreen::Widgets {
    TitleBar* bar = nullptr;
    QTabBar* tabs = nullptr;
    QStackedWidget* stack = nullptr;
    PartyList* customers = nullptr;
    PartyList* suppliers = nullptr;
};

PaymentsScreen::PaymentsScreen(const QString& partyType, QWidget* parent)
    : QWidget(parent), w_(std::make_unique<Widgets>())
{
    setObjectName(QStringLiteral("PaymentsScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    w_->bar = new TitleBar(QStringLiteral("Payments"), this);
    w_->bar->titleLabel()->setProperty("title", true);
    w_->bar->titleLabel()->setFont(AppTheme::titleFont(20));
    w_->bar->setLeading(icons::arrowBack, QStringLiteral("Back"), [] { AppRouter::current().back(); });
    layout->addWidget(w_->bar);

    w_->tabs = new QTabBar(this);
    w_->tabs->setObjectName(QStringLiteral("PaymentTabs"));
    // Tabs as wide as their icon and label, centred: a stretched tab puts its
    // icon at the far left and its label in the middle.
    w_->tabs->setExpanding(false);
    w_->tabs->setDrawBase(false);
    w_->tabs->addTab(icons::icon(icons::people, AppTheme::textSecondary), QStringLiteral("Customers"));
    w_->tabs->addTab(icons::icon(icons::localShipping, AppTheme::textSecondary), QStringLiteral("Suppliers"));
    layout->addWidget(w_->tabs, 0, Qt::AlignHCenter);

    w_->stack = new QStackedWidget(this);
    w_->customers = new PartyList(PartyKind::customer, w_->stack);
    w_->suppliers = new PartyList(PartyKind::supplier, w_->stack);
    w_->stack->addWidget(w_->customers);
    w_->stack->addWidget(w_->suppliers);
    layout->addWidget(w_->stack, 1);
    // A session change can switch the business or the role, and followSession handles both.
    connect(&sessionProvider(), &Notifier::changed, this, [this] { followSession(); });
    // followSession runs before the tab handler is connected, so forcing tab 0 here activates no
    // list. The first read comes from the setActive call at the end.
    followSession();

    // Only the shown tab reads its parties; the other waits for its first visit.
    connect(w_->tabs, &QTabBar::currentChanged, this, [this](int index) {
        w_->stack->setCurrentIndex(index);
        w_->customers->setActive(index == 0);
        w_->suppliers->setActive(index == 1);
    });
    // When the index moves to 1, the handler below switches the stack and activates the supplier
    // list. Staying at 0 emits nothing, so the stack and the active list are also set explicitly
    // next.
    w_->tabs->setCurrentIndex(partyKindOf(partyType) == PartyKind::supplier ? 1 : 0);
    w_->stack->setCurrentIndex(w_->tabs->currentIndex());
    currentList()->setActive(true);
}

PaymentsScreen::~PaymentsScreen() = default;

QTabBar* PaymentsScreen::tabBar() const
{
    return w_->tabs;
}

PartyList* PaymentsScreen::partyList(PartyKind kind) const
{
    return kind == PartyKind::customer ? w_->customers : w_->suppliers;
}

PartyList* PaymentsScreen::currentList() const
{
    // Any index other than 1 means the customer list.
    return w_->stack->currentIndex() == 1 ? w_->suppliers : w_->customers;
}

void PaymentsScreen::followSession()
{
    // Both lists get the id. Only the active one reads now, and the other becomes stale until its
    // tab is shown.
    const QString businessId = shared::currentBusinessId();
    w_->customers->setBusinessId(businessId);
    w_->suppliers->setBusinessId(businessId);
    // Supplier payments are offered only to a role the server takes them from.
    const std::optional<UserSession>& session = sessionProvider().value();
    const bool paysSuppliers =
        session && RoleGuard::instance().canWrite(session->role, QStringLiteral("supplier_payments"));
    // Moving to tab 0 before hiding tab 1 takes the user off the supplier list. Through the tab
    // handler, this also activates the customer list and deactivates the supplier list.
    if (!paysSuppliers)
        w_->tabs->setCurrentIndex(0);
    w_->tabs->setTabVisible(1, paysSuppliers);
}

} // namespace twl
