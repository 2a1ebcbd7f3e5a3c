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
#include "screens/shared/shared_logic.h"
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

const QString kHeading = QStringLiteral("_heading");

bool isHeading(const Row& row)
{
    return row.contains(kHeading);
}

Row headingRow(const QString& id, const QString& text)
{
    return Row{{QStringLiteral("id"), id}, {kHeading, text}};
}

// A party: its initial, name and phone, and what it owes or a check when
// settled. Section headings are rows of their own.
class PartyTileDelegate : public RecordTileDelegate {
public:
    PartyTileDelegate(PartyKind kind, QObject* parent) : RecordTileDelegate(parent), kind_(kind) {}

    int tileHeight(const Row& row, int) const override { return isHeading(row) ? 22 : 72; }

    void paintTile(QPainter* p, const QRect& tile, const Row& row, const TileState& state) const override
    {
        if (isHeading(row)) {
            tiles::text(p, tile.adjusted(4, 0, 0, 0), row.text(kHeading), headingFont(), AppTheme::textSecondary,
                        Qt::AlignLeft | Qt::AlignBottom);
            return;
        }
        const bool owed = isOutstanding(row);
        tiles::card(p, tile, state);
        if (owed && !state.current)
            outlineCard(p, tile, AppTheme::primary, 77);
        paintBadge(p, QRect(tile.left() + 16, tile.center().y() - 22, 44, 44), row.text(QStringLiteral("name")), owed);

        const QRect right(tile.right() - 150, tile.top(), 134, tile.height());
        const int textLeft = tile.left() + 16 + 44 + 14;
        const QRect texts(textLeft, tile.top(), right.left() - textLeft - 8, tile.height());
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

PartyList::PartyList(PartyKind kind, QWidget* parent) : QWidget(parent), kind_(kind)
{
    setObjectName(kind == PartyKind::customer ? QStringLiteral("CustomerPartyList")
                                              : QStringLiteral("SupplierPartyList"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* searchBox = new QWidget(this);
    auto* searchLayout = new QHBoxLayout(searchBox);
    searchLayout->setContentsMargins(16, 12, 16, 4);
    search_ = new SearchField(searchHint(kind), searchBox);
    search_->setObjectName(QStringLiteral("PartySearch"));
    searchLayout->addWidget(search_);
    layout->addWidget(searchBox);
    connect(search_, &SearchField::searchChanged, this, [this](const QString& text) {
        searchText_ = text.trimmed();
        render();
    });

    list_ = new RecordListView(this);
    list_->setObjectName(QStringLiteral("PartyRows"));
    list_->setTileDelegate(new PartyTileDelegate(kind, list_));
    list_->rowModel()->setDisplayText(
        [](const Row& row) { return isHeading(row) ? row.text(kHeading) : row.text(QStringLiteral("name")); });
    connect(list_, &RecordListView::openRequested, this, [this](const Row& row) {
        if (!isHeading(row))
            openDetail(row);
    });
    new PullRefresh(list_, [this] { return load(); });

    view_ = new AsyncView(list_, this);
    view_->setEmptyText(QStringLiteral("Nothing found"));
    layout->addWidget(view_, 1);
    view_->showLoading();
}

void PartyList::setBusinessId(const QString& businessId)
{
    if (businessId == businessId_ && (hasRows_ || stale_))
        return;
    businessId_ = businessId;
    stale_ = true;
    if (active_)
        reload();
}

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

QCoro::Task<> PartyList::load()
{
    QPointer<PartyList> self(this);
    stale_ = false;
    const int generation = ++generation_;
    const PartyKind kind = kind_;
    const QString businessId = businessId_;
    try {
        auto read = LocalDb::instance().readInBackground(
            [kind, businessId](SqlDb& db) { return loadParties(db, kind, businessId); });
        Rows rows = co_await std::move(read);
        if (!self || generation != self->generation_)
            co_return; // closed, or a newer read is under way
        self->rows_ = std::move(rows);
        self->hasRows_ = true;
    } catch (...) {
        if (!self || generation != self->generation_)
            co_return;
        const QString text = describeException(std::current_exception());
        if (!self->hasRows_)
            self->view_->showError(text);
        else
            SnackBar::show(self, QStringLiteral("Could not read the balances: ") + text, SnackBar::Kind::Error);
        co_return;
    }
    self->render();
    Q_EMIT self->loaded();
}

void PartyList::render()
{
    if (!hasRows_)
        return;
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
    list_->setRows(shown);
    if (shown.isEmpty())
        view_->showEmpty();
    else
        view_->showContent();
}

void PartyList::openDetail(const Row& party)
{
    QPointer<PartyList> self(this);
    openPaymentDetail(this, kind_, party, businessId_, [self] {
        if (self)
            self->reload();
    });
}

} // namespace payments

using namespace payments;

PaymentsScreen::PaymentsScreen(const QString& partyType, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("PaymentsScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    bar_ = new TitleBar(QStringLiteral("Payments"), this);
    bar_->titleLabel()->setProperty("title", true);
    bar_->titleLabel()->setFont(AppTheme::titleFont(20));
    bar_->setLeading(icons::arrowBack, QStringLiteral("Back"), [] { AppRouter::current().back(); });
    layout->addWidget(bar_);

    tabs_ = new QTabBar(this);
    tabs_->setObjectName(QStringLiteral("PaymentTabs"));
    // Tabs as wide as their icon and label, centred: a stretched tab puts its
    // icon at the far left and its label in the middle.
    tabs_->setExpanding(false);
    tabs_->setDrawBase(false);
    tabs_->addTab(icons::icon(icons::people, AppTheme::textSecondary), QStringLiteral("Customers"));
    tabs_->addTab(icons::icon(icons::localShipping, AppTheme::textSecondary), QStringLiteral("Suppliers"));
    layout->addWidget(tabs_, 0, Qt::AlignHCenter);

    stack_ = new QStackedWidget(this);
    customers_ = new PartyList(PartyKind::customer, stack_);
    suppliers_ = new PartyList(PartyKind::supplier, stack_);
    stack_->addWidget(customers_);
    stack_->addWidget(suppliers_);
    layout->addWidget(stack_, 1);
    connect(&sessionProvider(), &Notifier::changed, this, [this] { followSession(); });
    followSession();

    // Only the shown tab reads its parties; the other waits for its first visit.
    connect(tabs_, &QTabBar::currentChanged, this, [this](int index) {
        stack_->setCurrentIndex(index);
        customers_->setActive(index == 0);
        suppliers_->setActive(index == 1);
    });
    tabs_->setCurrentIndex(partyKindOf(partyType) == PartyKind::supplier ? 1 : 0);
    stack_->setCurrentIndex(tabs_->currentIndex());
    currentList()->setActive(true);
}

PartyList* PaymentsScreen::partyList(PartyKind kind) const
{
    return kind == PartyKind::customer ? customers_ : suppliers_;
}

PartyList* PaymentsScreen::currentList() const
{
    return stack_->currentIndex() == 1 ? suppliers_ : customers_;
}

void PaymentsScreen::followSession()
{
    const QString businessId = shared::currentBusinessId();
    customers_->setBusinessId(businessId);
    suppliers_->setBusinessId(businessId);
    // Supplier payments are offered only to a role the server takes them from.
    const std::optional<UserSession>& session = sessionProvider().value();
    const bool paysSuppliers =
        session && RoleGuard::instance().canWrite(session->role, QStringLiteral("supplier_payments"));
    if (!paysSuppliers)
        tabs_->setCurrentIndex(0);
    tabs_->setTabVisible(1, paysSuppliers);
}

} // namespace twl
