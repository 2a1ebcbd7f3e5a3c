/*
 * Draws the user tiles and runs the users list screen. Whenever the session changes, `follow`
 * takes the provider for the signed-in account, drops its connection to the previous provider and
 * renders the new provider's state into the list. Any database change invalidates the lists of all
 * accounts. The tile delegate paints an avatar letter, the name, a coloured role badge and an
 * "Edit" button. `paintTile` gets the button's rectangle from `parts`, so the drawn button and the
 * clickable area match. Both add buttons and the Edit part go through `showForm`.
 */
#include "screens/users/users_screen.h"

#include "core/database/db_notifier.h"
#include "widgets/router/app_router.h"
#include "core/services/role_rules.h"
#include "widgets/theme/app_theme.h"
#include "providers/auth_provider.h"
#include "screens/shared/party_logic.h"
#include "screens/users/user_form.h"
#include "screens/users/users_logic.h"
#include "widgets/icons.h"
#include "widgets/sync_look.h"
#include "widgets/title_bar.h"

#include <QPainter>

namespace twl {

using namespace users;

namespace users {

namespace {

constexpr int kPad = 14;
constexpr int kAvatar = 44;

const QFont& nameFont()
{
    static const QFont font = AppTheme::textFont(15, 600);
    return font;
}
const QFont& badgeFont()
{
    static const QFont font = AppTheme::textFont(11, 600);
    return font;
}

// The comparison is exact: only a role equal to `role_rules::kAccount` loses its Edit part, here
// and in `texts`.
bool isEditable(const Row& row)
{
    return row.text(QStringLiteral("role")) != role_rules::kAccount;
}

} // namespace

QColor roleColor(const QString& role)
{
    if (role == role_rules::kAccount)
        return SyncColors::busy;
    if (role == role_rules::kAdmin)
        return SyncColors::pull;
    return SyncColors::done;
}

int UserTileDelegate::tileHeight(const Row&, int) const
{
    // The tile takes the taller of the avatar and the text block, plus padding above and below.
    // With line heights of 20 and 14, that is max(44, 20+6+14+6=46) + 28 = 74.
    return std::max(kAvatar, tiles::lineHeight(nameFont()) + 6 + tiles::lineHeight(badgeFont()) + 6) + 2 * kPad;
}

void UserTileDelegate::paintTile(QPainter* painter, const QRect& tile, const Row& row, const TileState& state) const
{
    tiles::card(painter, tile, state);
    const QRect avatar(tile.left() + kPad, tile.center().y() - kAvatar / 2, kAvatar, kAvatar);
    tiles::initialBadge(painter, avatar, shared::initialOf(row.text(QStringLiteral("username"))));

    // The text starts 14 px right of the avatar. When an Edit button is present, its right edge
    // moves to 8 px left of the button, so a long name stops short of it.
    const int left = avatar.right() + 1 + 14;
    int right = tile.right() - kPad;
    // This is the same rectangle that hit-testing uses, so the button is painted exactly where a
    // click on it registers.
    const QList<TilePart> clickable = parts(tile, row);
    if (!clickable.isEmpty()) {
        const QRect edit = clickable.first().rect;
        tiles::textButton(painter, edit, QStringLiteral("Edit"), AppTheme::primary,
                          state.isHovered(QLatin1String(kEditPart)), state.isPressed(QLatin1String(kEditPart)));
        right = edit.left() - 8;
    }

    const int nameHeight = tiles::lineHeight(nameFont());
    const int badgeHeight = tiles::lineHeight(badgeFont()) + 6;
    // Centres the name line, the 6 px gap and the badge as one block on the tile's middle.
    int y = tile.center().y() - (nameHeight + 6 + badgeHeight) / 2;
    tiles::text(painter, QRect(left, y, right - left, nameHeight), row.text(QStringLiteral("username")), nameFont(),
                AppTheme::text);
    y += nameHeight + 6;

    // The role badge: the role's colour at 15 % behind, 30 % around.
    const QString role = row.text(QStringLiteral("role"));
    const QColor color = roleColor(role);
    // The badge is the role text's width plus 16 px of padding, never wider than the space left.
    const QRect badge(left, y, std::min(tiles::textWidth(badgeFont(), role) + 16, right - left), badgeHeight);
    painter->setPen(QPen(AppTheme::withAlpha(color, 77), 1));
    painter->setBrush(AppTheme::withAlpha(color, 38));
    // The half-pixel inset puts the 1 px pen on pixel centres; a radius of half the height gives
    // round ends.
    painter->drawRoundedRect(QRectF(badge).adjusted(0.5, 0.5, -0.5, -0.5), badgeHeight / 2.0, badgeHeight / 2.0);
    tiles::text(painter, badge, role, badgeFont(), color, Qt::AlignCenter);
}

QList<TilePart> UserTileDelegate::parts(const QRect& tile, const Row& row) const
{
    if (!isEditable(row))
        return {};
    const QSize size = tiles::textButtonSize(QStringLiteral("Edit"));
    // The button is right-aligned inside the padding and centred vertically. The `+ 1` is there
    // because `QRect::right()` is left + width − 1.
    return {{QString::fromLatin1(kEditPart),
             QRect(tile.right() - kPad - size.width() + 1, tile.center().y() - size.height() / 2, size.width(),
                   size.height())}};
}

QMap<QString, QString> UserTileDelegate::texts(const Row& row) const
{
    // Plain-text counterparts of what `paintTile` draws, keyed by part name; "edit" is empty for
    // the account holder.
    return {{QStringLiteral("avatar"), shared::initialOf(row.text(QStringLiteral("username")))},
            {QStringLiteral("name"), row.text(QStringLiteral("username"))},
            {QStringLiteral("role"), row.text(QStringLiteral("role"))},
            {QStringLiteral("edit"), isEditable(row) ? QStringLiteral("Edit") : QString()}};
}

} // namespace users

UsersScreen::UsersScreen(QWidget* parent) : ListPage(QStringLiteral("Users"), parent)
{
    setObjectName(QStringLiteral("UsersScreen"));
    titleBar()->setLeading(icons::arrowBack, QStringLiteral("Back"), [] { AppRouter::current().back(); });
    list()->setTileDelegate(new UserTileDelegate(this));
    setActionButton(icons::personAdd, QStringLiteral("Add User"), [this] { showForm(std::nullopt); });
    setEmptyWidget(makeEmptyView(icons::people, QStringLiteral("No users found"), QStringLiteral("Add User"),
                                 [this] { showForm(std::nullopt); }));
    connect(list(), &RecordListView::partClicked, this, [this](const QString& part, const Row& row) {
        if (part == QLatin1String(UserTileDelegate::kEditPart))
            showForm(row);
    });
    // A session change can switch the account, and `follow` reattaches when it does.
    connect(&sessionProvider(), &Notifier::changed, this, &UsersScreen::follow);
    // Every change of the database reads every account's list again.
    connect(&dbChangeProvider(), &Notifier::changed, this, [] { invalidateUsersLists(); });
    // Attaches to the current account's provider once at construction.
    follow();
}

void UsersScreen::follow()
{
    const std::optional<UserSession>& session = sessionProvider().value();
    const QString id = session ? session->accountId : QString();
    // Nothing changes while attached to the same account. No session maps to an empty id, which
    // still gets a provider of its own.
    if (provider_ && id == accountId_)
        return;
    if (provider_)
        disconnect(provider_, nullptr, this, nullptr);
    accountId_ = id;
    provider_ = &usersListProvider(id);
    connect(provider_, &Notifier::changed, this, &UsersScreen::render);
    provider_->showIn(this);
    // Renders at once rather than waiting for the provider's next `changed` signal.
    render();
}

void UsersScreen::render()
{
    if (provider_)
        showRows(provider_->state());
}

void UsersScreen::showForm(std::optional<Row> existing)
{
    if (existing && existing->text(QStringLiteral("role")) == role_rules::kAccount)
        return; // the account holder is not edited here
    // Copied by value, so the callback invalidates the list of the account the form was opened
    // for, even if the screen follows another account later.
    const QString accountId = accountId_;
    openUserForm(this, accountId, std::move(existing), [accountId] { usersListProvider(accountId).invalidate(); });
}

} // namespace twl
