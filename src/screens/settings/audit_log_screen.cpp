/*
 * Draws and pages the audit log. AuditLogScreen follows the session's business, takes the first
 * page from that business's cached provider, and keeps pages the user asks for in older_. render
 * joins these pages. When the rows fill at least a page and the service says more exist, it adds a
 * sentinel row whose id is AuditTileDelegate::kShowOlderId. The delegate paints that sentinel as a
 * "Show older" button with one clickable part, and partClicked routes it to showOlder.
 */
#include "screens/settings/audit_log_screen.h"

#include "widgets/router/app_router.h"
#include "core/services/audit_service.h"
#include "widgets/theme/app_theme.h"
#include "core/utils/formatters.h"
#include "providers/auth_provider.h"
#include "screens/settings/audit_log_logic.h"
#include "widgets/async_view.h"
#include "widgets/icons.h"
#include "widgets/snack_bar.h"
#include "widgets/sync_look.h"
#include "widgets/title_bar.h"

#include <QPainter>

namespace twl {

using namespace settings;

namespace settings {

namespace {

// Padding around tile content, badge diameter and gap between text lines. Both tileHeight and
// paintTile use them, so measured and painted heights agree.
constexpr int kPad = 14;
constexpr int kBadge = 40;
constexpr int kLineGap = 4;

// Each font is built once on first use and reused by measuring and painting.
const QFont& actionFont()
{
    static const QFont font = AppTheme::textFont(14, 700);
    return font;
}
const QFont& timeFont()
{
    static const QFont font = AppTheme::textFont(12);
    return font;
}
const QFont& nameFont()
{
    static const QFont font = AppTheme::textFont(13);
    return font;
}
const QFont& detailFont()
{
    static const QFont font = AppTheme::textFont(12);
    return font;
}
const QFont& userFont()
{
    static QFont font = [] {
        QFont f = AppTheme::textFont(12);
        f.setItalic(true);
        return f;
    }();
    return font;
}

// The sentinel row is told apart by its id alone.
bool isShowOlder(const Row& row)
{
    return row.text(QStringLiteral("id")) == QLatin1String(AuditTileDelegate::kShowOlderId);
}

QColor toneColor(AuditTone tone)
{
    switch (tone) {
    case AuditTone::red: return SyncColors::error;
    case AuditTone::green: return SyncColors::done;
    case AuditTone::gold: return SyncColors::busy;
    }
    // Reached only for a value outside the named cases of AuditTone.
    return SyncColors::busy;
}

char16_t glyphOf(AuditGlyph glyph)
{
    switch (glyph) {
    case AuditGlyph::crossedCircle: return icons::block;
    case AuditGlyph::restore: return icons::restore;
    case AuditGlyph::bin: return icons::deleteIcon;
    case AuditGlyph::addCircle: return icons::addCircleOutline;
    case AuditGlyph::pencil: return icons::edit;
    case AuditGlyph::payment: return icons::payment;
    }
    return icons::edit;
}

// A null column reads as empty text, so tileHeight and paintTile leave its line out.
QString optionalText(const Row& row, const char* column)
{
    const QVariant value = row.value(QLatin1String(column));
    return value.isNull() ? QString() : value.toString();
}

QString timeText(const Row& row)
{
    return formatDateTime(parseDate(row.text(QStringLiteral("created_at"))));
}

} // namespace

// A sentinel row takes a fixed 52 pixels. Any other row adds each line's height and a 4 pixel gap,
// between 14 pixel pads. Name and detail lines count only when non-empty. The result never drops
// below 68, the 40 pixel badge plus both pads.
int AuditTileDelegate::tileHeight(const Row& row, int) const
{
    if (isShowOlder(row))
        return 52;
    int height = kPad + tiles::lineHeight(actionFont());
    if (!optionalText(row, "entity_name").isEmpty())
        height += kLineGap + tiles::lineHeight(nameFont());
    if (!optionalText(row, "detail").isEmpty())
        height += kLineGap + tiles::lineHeight(detailFont());
    height += kLineGap + tiles::lineHeight(userFont()) + kPad;
    return std::max(height, kBadge + 2 * kPad);
}

void AuditTileDelegate::paintTile(QPainter* painter, const QRect& tile, const Row& row, const TileState& state) const
{
    if (isShowOlder(row)) {
        const bool hot =
            state.isHovered(QLatin1String(kShowOlderPart)) || state.isPressed(QLatin1String(kShowOlderPart));
        // The card gets `hot` as its first state flag, keeps current and position and empties the
        // rest, so only the part's hover or press lights it.
        tiles::card(painter, tile, TileState{hot, state.current, state.position, {}, {}});
        tiles::text(painter, tile, QStringLiteral("Show older"), AppTheme::textFont(14, 600), AppTheme::primary,
                    Qt::AlignCenter);
        return;
    }
    tiles::card(painter, tile, state);
    const AuditKind kind = auditKind(row.text(QStringLiteral("action")));
    const QColor tint = toneColor(kind.tone);

    const QRect badge(tile.left() + kPad, tile.top() + kPad, kBadge, kBadge);
    QColor fill = tint;
    // An alpha of 38 out of 255 gives a faint disc of the tone behind the glyph drawn in full
    // tone.
    fill.setAlpha(38);
    painter->setPen(Qt::NoPen);
    painter->setBrush(fill);
    painter->drawEllipse(badge);
    tiles::glyph(painter, badge, glyphOf(kind.glyph), tint, 20);

    const int left = badge.right() + 1 + 12;
    const int right = tile.right() - kPad;
    int y = tile.top() + kPad;

    const QString time = timeText(row);
    // The time is right-aligned with 4 spare pixels. The action takes what is left less an 8 pixel
    // gap, so a long action is cut before the time.
    const int timeWidth = tiles::textWidth(timeFont(), time) + 4;
    const int actionHeight = tiles::lineHeight(actionFont());
    tiles::text(painter, QRect(left, y, right - left - timeWidth - 8, actionHeight), row.text(QStringLiteral("action")),
                actionFont(), AppTheme::text);
    tiles::text(painter, QRect(right - timeWidth, y, timeWidth, actionHeight), time, timeFont(), AppTheme::textMuted,
                Qt::AlignRight | Qt::AlignVCenter);
    y += actionHeight;

    const QString name = optionalText(row, "entity_name");
    if (!name.isEmpty()) {
        y += kLineGap;
        tiles::text(painter, QRect(left, y, right - left, tiles::lineHeight(nameFont())), name, nameFont(),
                    AppTheme::textSecondary);
        y += tiles::lineHeight(nameFont());
    }
    const QString detail = optionalText(row, "detail");
    if (!detail.isEmpty()) {
        y += kLineGap;
        tiles::text(painter, QRect(left, y, right - left, tiles::lineHeight(detailFont())), detail, detailFont(),
                    AppTheme::textMuted);
        y += tiles::lineHeight(detailFont());
    }
    // The user line is always drawn: a 14 pixel person glyph, then the username 18 pixels in.
    y += kLineGap;
    const int userHeight = tiles::lineHeight(userFont());
    tiles::glyph(painter, QRect(left, y, 14, userHeight), icons::person, AppTheme::textMuted, 14);
    tiles::text(painter, QRect(left + 18, y, right - left - 18, userHeight), row.text(QStringLiteral("username")),
                userFont(), AppTheme::textSecondary);
}

// Only the sentinel has a clickable part, covering its whole tile.
QList<TilePart> AuditTileDelegate::parts(const QRect& tile, const Row& row) const
{
    if (isShowOlder(row))
        return {{QString::fromLatin1(kShowOlderPart), tile}};
    return {};
}

QMap<QString, QString> AuditTileDelegate::texts(const Row& row) const
{
    if (isShowOlder(row))
        return {{QStringLiteral("action"), QStringLiteral("Show older")}};
    return {{QStringLiteral("action"), row.text(QStringLiteral("action"))},
            {QStringLiteral("time"), timeText(row)},
            {QStringLiteral("name"), optionalText(row, "entity_name")},
            {QStringLiteral("detail"), optionalText(row, "detail")},
            {QStringLiteral("user"), row.text(QStringLiteral("username"))}};
}

} // namespace settings

AuditLogScreen::AuditLogScreen(QWidget* parent) : ListPage(QStringLiteral("Audit Log"), parent)
{
    setObjectName(QStringLiteral("AuditLogScreen"));
    titleBar()->setLeading(icons::arrowBack, QStringLiteral("Back"), [] { AppRouter::current().back(); });
    // Clearing older pages before invalidating means the list restarts from the new first page.
    titleBar()->addAction(icons::refresh, QStringLiteral("Refresh"), [this] {
        older_.clear();
        if (provider_)
            provider_->invalidate();
    });
    list()->setTileDelegate(new AuditTileDelegate(this));
    setEmptyWidget(makeEmptyView(icons::history, QStringLiteral("No activity recorded yet.")));
    // Only the sentinel's part is acted on; the row passed with it is not needed.
    connect(list(), &RecordListView::partClicked, this, [this](const QString& part, const Row&) {
        if (part == QLatin1String(AuditTileDelegate::kShowOlderPart))
            showOlder();
    });
    connect(&sessionProvider(), &Notifier::changed, this, &AuditLogScreen::follow);
    follow();
}

QString AuditLogScreen::businessId() const
{
    const std::optional<UserSession>& session = sessionProvider().value();
    // An empty id when there is no session or the session has no business.
    return session && session->businessId ? *session->businessId : QString();
}

void AuditLogScreen::follow()
{
    const QString id = businessId();
    // With the same business and a provider already set, nothing changes, so repeated session
    // signals keep the older pages loaded.
    if (provider_ && id == businessId_)
        return;
    // The old provider's signals are cut so its page of another business can no longer clear
    // older_ or render.
    if (provider_)
        disconnect(provider_, nullptr, this, nullptr);
    businessId_ = id;
    older_.clear();
    provider_ = &auditLogProvider(id);
    connect(provider_, &Notifier::changed, this, [this] {
        older_.clear(); // a new first page starts the list again
        render();
    });
    render();
}

void AuditLogScreen::render()
{
    if (!provider_)
        return;
    const AsyncValue<Rows>& state = provider_->state();
    // Loading and error states show as they are, without older pages.
    if (!state.hasData()) {
        showRows(state);
        return;
    }
    Rows rows = state.value();
    rows.append(older_);
    try {
        // The older check runs only when at least a full page is listed, so a short first page
        // never gets the button. A failed check leaves the list without it.
        if (rows.size() >= AuditService::kPageSize && hasOlderAuditEntries(businessId_, rows))
            rows.append(Row{{QStringLiteral("id"), QString::fromLatin1(AuditTileDelegate::kShowOlderId)}});
    } catch (...) {
        // Without the answer the list simply ends here.
    }
    showRows(AsyncValue<Rows>::data(std::move(rows)));
}

// Reads the next page below the last shown entry (first page plus older pages) on the calling
// thread. A failure shows in a snack bar and leaves older_ as it was.
void AuditLogScreen::showOlder()
{
    if (!provider_ || !provider_->state().hasData())
        return;
    Rows shown = provider_->state().value();
    shown.append(older_);
    try {
        older_.append(olderAuditEntries(businessId_, shown));
    } catch (...) {
        SnackBar::show(this, describeException(std::current_exception()), SnackBar::Kind::Error);
        return;
    }
    render();
}

// True when the last listed row is the sentinel.
bool AuditLogScreen::hasShowOlderRow() const
{
    return list()->count() > 0
        && list()->rowAt(list()->count() - 1).text(QStringLiteral("id"))
        == QLatin1String(AuditTileDelegate::kShowOlderId);
}

} // namespace twl
