/*
 * Shows the product list behind a role gate and sends taps to the product form, the units sheet
 * and the delete flow. When the session's role is allowed, the screen builds a ListPage painted by
 * ProductTileDelegate, and it repaints whenever the session or the products list provider reports
 * a change. A tap on a tile opens the units sheet. A tap on the tile's edit or delete part opens
 * the form or runs askDeleteProduct. askDeleteProduct asks DeleteGuard first, then shows either a
 * refusal dialog or a confirm dialog, and only a confirmed answer calls deleteProduct. Saving the
 * form and pressing Refresh both invalidate the list provider.
 */
#include "screens/products/products_screen.h"

#include "widgets/router/app_router.h"
#include "core/services/delete_guard.h"
#include "core/state/state.h"
#include "widgets/theme/app_theme.h"
#include "providers/auth_provider.h"
#include "screens/products/product_form.h"
#include "screens/products/product_units_sheet.h"
#include "screens/products/products_logic.h"
#include "screens/shared/session_logic.h"
#include "widgets/async_view.h"
#include "widgets/dialogs.h"
#include "widgets/icons.h"
#include "widgets/list_page.h"
#include "widgets/role_gate.h"
#include "widgets/snack_bar.h"
#include "widgets/title_bar.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <QPushButton>

namespace twl {

using namespace products;

namespace {

// "Cannot Delete" with a block icon before the title and one "OK" button.
QCoro::Task<> cannotDeleteDialog(QWidget* anchor, QString reason)
{
    // The dialog is parented to the anchor's window by DialogPanel::open, and the label is handed
    // to it as its body.
    auto* text = new QLabel(reason);
    text->setWordWrap(true);
    text->setProperty("secondary", true);
    DialogPanel* dialog = DialogPanel::open(anchor, QStringLiteral("Cannot Delete"), text);
    dialog->setObjectName(QStringLiteral("CannotDeleteDialog"));
    dialog->setTitleIcon(icons::block, AppTheme::error);
    dialog->addButton(QStringLiteral("OK"), QStringLiteral("text"), true);
    // The coroutine ends only once the dialog is closed, so the caller's co_await waits for the
    // user's OK.
    co_await Overlay::waitClosed(dialog);
}

} // namespace

// ---------------------------------------------------------------- the tile

namespace {

// The card of one product: the box badge, the name and its base unit, and
// the edit and delete icons stacked at the right.
class ProductTileDelegate : public RecordTileDelegate {
public:
    using RecordTileDelegate::RecordTileDelegate;

    // The height is the tallest of the 44 px badge, the two text lines and the two stacked 23 px
    // icons (46), plus the 13 px top and bottom margins. When the texts are shorter than 46, the
    // tile is 72 px high.
    int tileHeight(const Row&, int) const override { return std::max({44, textsHeight(), 2 * kIcon.height()}) + 26; }

    void paintTile(QPainter* painter, const QRect& tile, const Row& row, const TileState& state) const override
    {
        tiles::card(painter, tile, state);
        const QRect c = content(tile);
        // The 44 px badge is centred on the content's middle line.
        const QRect badge(c.left(), c.center().y() - 22, 44, 44);
        painter->setPen(Qt::NoPen);
        QColor tint = AppTheme::primary;
        // An alpha of 38 out of 255 gives a faint tint of the primary colour behind the glyph.
        tint.setAlpha(38);
        painter->setBrush(tint);
        painter->drawEllipse(badge);
        tiles::glyph(painter, badge, icons::inventory2, AppTheme::primary, 22);

        // The texts fill the space between the badge and the icon column, with a 14 px gap on each
        // side.
        const int left = badge.right() + 1 + 14;
        const int right = c.right() - kIcon.width() - 14;
        // The two text lines are centred as one block, so the name sits above the middle line and
        // the subtitle below it.
        const int top = c.center().y() - textsHeight() / 2;
        const int nameHeight = tiles::lineHeight(nameFont());
        tiles::text(painter, QRect(left, top, right - left, nameHeight), row.text(QStringLiteral("name")), nameFont(),
                    AppTheme::text);
        tiles::text(painter, QRect(left, top + nameHeight + 3, right - left, tiles::lineHeight(subtitleFont())),
                    productSubtitle(row), subtitleFont(), AppTheme::textMuted);

        // The icons are painted at the same rectangles that parts() gives for hit tests, so what
        // is drawn and what responds to clicks stay aligned. Index 0 is edit and index 1 is
        // delete.
        const QList<TilePart> icons = parts(tile, row);
        paintIcon(painter, icons.at(0).rect, icons::edit, AppTheme::textSecondary, state, icons.at(0).name);
        paintIcon(painter, icons.at(1).rect, icons::deleteIcon, AppTheme::error, state, icons.at(1).name);
    }

    QList<TilePart> parts(const QRect& tile, const Row&) const override
    {
        const QRect c = content(tile);
        // The edit icon ends at the middle line and the delete icon sits right below it, both
        // flush with the content's right edge.
        const QRect edit(QPoint(c.right() - kIcon.width() + 1, c.center().y() - kIcon.height()), kIcon);
        return {{QStringLiteral("edit"), edit}, {QStringLiteral("delete"), edit.translated(0, kIcon.height())}};
    }

    QMap<QString, QString> texts(const Row& row) const override
    {
        return {{QStringLiteral("name"), row.text(QStringLiteral("name"))},
                {QStringLiteral("subtitle"), productSubtitle(row)}};
    }

private:
    static constexpr QSize kIcon{26, 23};

    static const QFont& nameFont() { return tiles::font(15, 700); }
    static const QFont& subtitleFont() { return tiles::font(12); }
    static int textsHeight() { return tiles::lineHeight(nameFont()) + 3 + tiles::lineHeight(subtitleFont()); }
    // The margins are 17 px left, 13 px top and bottom, and 9 px right; tileHeight's + 26 matches
    // the top and bottom pair.
    static QRect content(const QRect& tile) { return tile.adjusted(17, 13, -9, -13); }

    static void paintIcon(QPainter* painter, const QRect& rect, char16_t glyph, const QColor& color,
                          const TileState& state, const QString& part)
    {
        // A background is drawn only while the part is hovered or pressed, in a darker shade when
        // pressed.
        if (state.isHovered(part) || state.isPressed(part)) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(state.isPressed(part) ? AppTheme::border : AppTheme::raised);
            painter->drawRoundedRect(rect, 4, 4);
        }
        tiles::glyph(painter, rect, glyph, color, 20);
    }
};

} // namespace

// ------------------------------------------------------------- ProductsScreen

// The widgets the screen updates after it is built.
struct ProductsScreen::Widgets {
    RoleGate* gate = nullptr;
    ListPage* page = nullptr;
};

ProductsScreen::ProductsScreen(QWidget* parent) : QWidget(parent), w_(std::make_unique<Widgets>())
{
    setObjectName(QStringLiteral("ProductsScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    const std::optional<UserSession>& session = sessionProvider().value();
    // With no session the role is empty. buildPage is handed to the gate rather than called here,
    // so w_->page stays null until the gate builds the page.
    w_->gate = new RoleGate(
        session ? session->role : QString(), allowedRoles(), [this] { return buildPage(); }, this);
    layout->addWidget(w_->gate);
    // A refused screen only gets a back action: there are no provider connections and no render.
    if (!w_->gate->isAllowed()) {
        w_->gate->setBackAction([] { AppRouter::current().back(); });
        return;
    }

    connect(&sessionProvider(), &Notifier::changed, this, &ProductsScreen::render);
    connect(&productsListProvider(), &Notifier::changed, this, &ProductsScreen::render);
    productsListProvider().showIn(this);
    // The first render shows the provider's current state without waiting for its next change.
    render();
}

ProductsScreen::~ProductsScreen() = default;

RoleGate* ProductsScreen::gate() const
{
    return w_->gate;
}

QWidget* ProductsScreen::buildPage()
{
    w_->page = new ListPage(QStringLiteral("Products"));
    w_->page->setObjectName(QStringLiteral("productsPage"));
    w_->page->titleBar()->titleLabel()->setProperty("title", true);
    w_->page->titleBar()->setLeading(icons::arrowBack, QStringLiteral("Back"), [] { AppRouter::current().back(); });
    w_->page->titleBar()->addAction(icons::refresh, QStringLiteral("Refresh"),
                                    [] { productsListProvider().invalidate(); });
    w_->page->list()->setObjectName(QStringLiteral("productList"));
    w_->page->list()->setTileDelegate(new ProductTileDelegate);
    w_->page->list()->rowModel()->setDisplayText([](const Row& row) { return row.text(QStringLiteral("name")); });
    connect(w_->page->list(), &RecordListView::openRequested, this, &ProductsScreen::openUnits);
    // The part names must match the ones ProductTileDelegate::parts returns.
    connect(w_->page->list(), &RecordListView::partClicked, this, [this](const QString& part, const Row& row) {
        if (part == QLatin1String("edit"))
            openForm(row);
        else if (part == QLatin1String("delete"))
            askDeleteProduct(row);
    });

    QWidget* empty = w_->page->makeEmptyView(icons::inventory2, QStringLiteral("No products yet"),
                                             QStringLiteral("Add First Product"), [this] { openForm(std::nullopt); });
    empty->setObjectName(QStringLiteral("productsEmpty"));
    // This relies on makeEmptyView having put in a QPushButton named "EmptyButton".
    empty->findChild<QPushButton*>(QStringLiteral("EmptyButton"))->setObjectName(QStringLiteral("addFirstProduct"));
    w_->page->setEmptyWidget(empty);
    w_->page->setActionButton(icons::add, QStringLiteral("Add Product"), [this] { openForm(std::nullopt); })
        ->setObjectName(QStringLiteral("addProduct"));
    return w_->page;
}

AsyncView* ProductsScreen::listView() const
{
    // The page is null while the gate has not built it, so the accessors and render check for it.
    return w_->page ? w_->page->asyncView() : nullptr;
}

RecordListView* ProductsScreen::list() const
{
    return w_->page ? w_->page->list() : nullptr;
}

void ProductsScreen::render()
{
    if (w_->page)
        w_->page->showRows(productsListProvider().state());
}

void ProductsScreen::openForm(const std::optional<Row>& product)
{
    // When the form saves, the list provider is invalidated so the list reloads.
    openProductForm(this, shared::currentBusinessId(), product, [] { productsListProvider().invalidate(); });
}

void ProductsScreen::openUnits(const Row& product)
{
    openProductUnits(this, product, shared::currentBusinessId());
}

QCoro::Task<> ProductsScreen::askDeleteProduct(Row product)
{
    // The screen may be destroyed while a dialog is awaited, so self is checked after the awaits.
    QPointer<ProductsScreen> self(this);
    try {
        // DeleteGuard's refusal text is shown as it stands in the dialog.
        const Result<void> guard = DeleteGuard::instance().checkProduct(product.text(QStringLiteral("id")));
        if (!guard) {
            const QString reason = guard.errorText();
            co_await cannotDeleteDialog(this, reason);
            co_return;
        }
        ConfirmText question{
            .title = QStringLiteral("Delete Product"),
            .message =
                QStringLiteral("Delete \"%1\"? This cannot be undone.").arg(product.text(QStringLiteral("name"))),
            .confirmLabel = QStringLiteral("Delete")};
        const std::optional<bool> answer = co_await confirmDialog(this, std::move(question));
        // A dismissed dialog (nullopt) or a "no" deletes nothing.
        if (!self || answer != true)
            co_return;
        const std::optional<UserSession> session = sessionProvider().value();
        // Without a session the audit entry gets an empty user id and name.
        const Result<void> deleted =
            deleteProduct(product, shared::currentBusinessId(), session ? session->id : QString(),
                          session ? session->username : QString());
        // Only a failure is reported; a successful delete shows no message.
        if (!deleted)
            SnackBar::show(this, QStringLiteral("Error: ") + deleted.errorText(), SnackBar::Kind::Error);
    } catch (...) { // the delete guard's read
        // Any exception thrown in the try block ends up here, possibly after the awaits, so the
        // screen has to still exist before a snack bar is shown.
        if (self) {
            SnackBar::show(this, QStringLiteral("Error: ") + describeException(std::current_exception()),
                           SnackBar::Kind::Error);
        }
    }
}

} // namespace twl
