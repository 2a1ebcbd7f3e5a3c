/*
 * Builds the sync screen's widgets: a tappable tile and a round icon button that carry a tone
 * colour and an optional count badge, the master card, one card per module, and the painter for
 * refused-change tiles. Each card's render takes fresh engine or module state and derives every
 * mark, text, tone and enabled flag from the sync logic helpers (masterHeaderMark,
 * masterStatusLine, moduleStatusLine, unsentChipText). The cards only re-emit their buttons'
 * clicks as their own signals; the owner decides what a click starts. Badges float outside the
 * layouts, so their geometry is recomputed whenever their text or the widget's size changes.
 */
#include "screens/sync/sync_ui.h"

#include "core/platform/app_services.h"
#include "core/platform/clock.h"
#include "widgets/router/app_router.h"
#include "core/sync/sync_service.h"
#include "widgets/theme/app_theme.h"
#include "core/utils/formatters.h"
#include "providers/auth_provider.h"
#include "providers/sync_provider.h"
#include "screens/shared/shared_ui.h"
#include "screens/sync/sync_logic.h"
#include "widgets/form.h"
#include "widgets/icons.h"
#include "widgets/spinner.h"
#include "widgets/sync_look.h"
#include "widgets/title_bar.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace twl::sync {

namespace {

// Maps each module to its icon; the trailing return covers a value outside the listed enumerators.
char16_t moduleIcon(SyncModule module)
{
    switch (module) {
    case SyncModule::products: return icons::inventory2;
    case SyncModule::customers: return icons::people;
    case SyncModule::suppliers: return icons::localShipping;
    case SyncModule::sales: return icons::receiptLong;
    case SyncModule::purchases: return icons::shoppingBag;
    }
    return icons::sync;
}

// Maps a status mark to its glyph. The sync and spinner marks both fall through to the sync icon;
// for the spinner mark the cards hide this icon and show a Spinner widget instead.
char16_t markGlyph(SyncMark mark)
{
    switch (mark) {
    case SyncMark::problem: return icons::syncProblem;
    case SyncMark::check: return icons::checkCircle;
    case SyncMark::idle: return icons::cloudDone;
    case SyncMark::upload: return icons::upload;
    case SyncMark::sync:
    case SyncMark::spinner: break;
    }
    return icons::sync;
}

// A small gold circle with a count in dark bold type, over a corner.
QLabel* makeBadge(QWidget* parent)
{
    // Starts hidden until setBadge gives it a text. Ignoring the mouse lets a press on the badge
    // still reach the button underneath, and the "countBadge" property marks it for property-based
    // styling.
    auto* badge = new QLabel(parent);
    badge->setAlignment(Qt::AlignCenter);
    badge->setAttribute(Qt::WA_TransparentForMouseEvents);
    badge->setFont(AppTheme::textFont(9, 700));
    badge->setProperty("countBadge", true);
    badge->setMinimumSize(16, 16);
    badge->hide();
    return badge;
}

// Centres the badge horizontally on the icon's right edge and lifts it 8 pixels above the icon's
// top. The width is at least 16, so a single digit stays square while longer counts stretch it: a
// 30-pixel text over an icon whose right edge is at x=100 is placed at x=85. raise keeps it above
// siblings created later.
void placeBadge(QLabel* badge, const QRect& icon)
{
    badge->adjustSize();
    const int width = qMax(16, badge->width());
    badge->setGeometry(icon.right() - width / 2, icon.top() - 8, width, 16);
    badge->raise();
}

} // namespace

// Only pointers; every label is parented to the tile, so Qt deletes them with it.
struct ActionTile::Widgets {
    QLabel* icon = nullptr;
    QLabel* label = nullptr;
    QLabel* subtitle = nullptr;
    QLabel* badge = nullptr;
};

// restyle runs last because it reads the icon and label, which must exist by then.
ActionTile::ActionTile(char16_t glyph, SyncTone tone, const QString& label, const QString& subtitle, QWidget* parent)
    : QAbstractButton(parent), glyph_(glyph), tone_(tone), w_(std::make_unique<Widgets>())
{
    setCursor(Qt::PointingHandCursor);
    setText(label);
    setMinimumHeight(92);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 14, 12, 12);
    column->setSpacing(4);
    w_->icon = new QLabel(this);
    w_->icon->setAlignment(Qt::AlignCenter);
    w_->icon->setFixedHeight(28);
    w_->label = new QLabel(label, this);
    w_->label->setAlignment(Qt::AlignCenter);
    w_->label->setFont(AppTheme::textFont(14, 700));
    w_->subtitle = new QLabel(subtitle, this);
    w_->subtitle->setAlignment(Qt::AlignCenter);
    w_->subtitle->setProperty("secondary", true);
    w_->subtitle->setFont(AppTheme::textFont(11));
    // The parts ignore the mouse so that a press anywhere on the tile reaches the button itself
    // and emits clicked.
    for (QLabel* part : {w_->icon, w_->label, w_->subtitle}) {
        part->setAttribute(Qt::WA_TransparentForMouseEvents);
        column->addWidget(part);
    }
    // Created after the layout and not added to it, so it floats at the position
    // placeBadgeOverIcon gives it.
    w_->badge = makeBadge(this);
    restyle();
}

ActionTile::~ActionTile() = default;

// Showing, hiding and a new text all change the badge's size, so it is placed again on every call;
// std::nullopt hides it and leaves the old text in place.
void ActionTile::setBadge(const std::optional<QString>& badge)
{
    w_->badge->setVisible(badge.has_value());
    if (badge)
        w_->badge->setText(*badge);
    placeBadgeOverIcon();
}

QString ActionTile::badgeText() const
{
    // isVisibleTo(this) tests the badge's own shown state relative to the tile, so the text reads
    // correctly even while the tile itself is not on screen.
    return w_->badge->isVisibleTo(this) ? w_->badge->text() : QString();
}

void ActionTile::restyle()
{
    // A disabled tile draws its icon and label in the idle tone whatever its own tone is; the
    // 26-pixel icon fits the 28-pixel icon row.
    const SyncTone tone = isEnabled() ? tone_ : SyncTone::idle;
    w_->icon->setPixmap(icons::icon(glyph_, syncColor(tone), 26).pixmap(26, 26));
    setSyncTone(w_->label, tone);
    update();
}

// Enabled, the tile is filled with its tone colour at alpha 28 and edged at alpha 110; disabled,
// it is filled opaque with the background and edged in opaque idle grey. The half-pixel inset
// keeps the one-pixel pen inside the widget's rect. The child labels paint over this.
void ActionTile::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool on = isEnabled();
    const QColor& color = syncColor(tone_);
    QColor fill = on ? color : AppTheme::background;
    fill.setAlpha(on ? 28 : 255);
    QColor edge = on ? color : SyncColors::idle;
    edge.setAlpha(on ? 110 : 255);
    painter.setPen(QPen(edge, 1));
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
}

// Restyling on EnabledChange means a plain setEnabled, such as the one in MasterSyncCard::render,
// recolours the icon and label without the caller doing anything else.
void ActionTile::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::EnabledChange)
        restyle();
    QAbstractButton::changeEvent(event);
}

// The base handler runs first so the layout has moved the icon before the badge is placed against
// it.
void ActionTile::resizeEvent(QResizeEvent* event)
{
    QAbstractButton::resizeEvent(event);
    placeBadgeOverIcon();
}

// The icon's 26-pixel square is centred horizontally and sits one pixel down in its 28-pixel
// label. For a tile 200 pixels wide the square spans x 87 to 112, so the badge centres on x=112.
void ActionTile::placeBadgeOverIcon()
{
    placeBadge(w_->badge, QRect(width() / 2 - 13, w_->icon->y() + 1, 26, 26));
}

struct IconButton::Widgets {
    QLabel* badge = nullptr;
};

// The fixed 38-pixel square with a 20-pixel icon is what the badge's fixed position in setBadge is
// measured against.
IconButton::IconButton(char16_t glyph, const QString& tooltip, QWidget* parent)
    : QToolButton(parent), glyph_(glyph), w_(std::make_unique<Widgets>())
{
    setToolTip(tooltip);
    setAccessibleName(tooltip);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(38, 38);
    setIconSize(QSize(20, 20));
    w_->badge = makeBadge(this);
    restyle();
}

IconButton::~IconButton() = default;

void IconButton::setTone(SyncTone tone)
{
    tone_ = tone;
    restyle();
}

QColor IconButton::color() const
{
    return syncColor(tone_);
}

// Unlike the tile's badge, this one is placed only when shown, against a fixed 20-pixel square at
// (9, 9), which is the centred icon area of a 38-pixel button: (38 - 20) / 2 = 9.
void IconButton::setBadge(const std::optional<QString>& badge)
{
    w_->badge->setVisible(badge.has_value());
    if (badge) {
        w_->badge->setText(*badge);
        placeBadge(w_->badge, QRect(9, 9, 20, 20));
    }
}

QString IconButton::badgeText() const
{
    return w_->badge->isVisibleTo(this) ? w_->badge->text() : QString();
}

void IconButton::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::EnabledChange)
        restyle();
    QToolButton::changeEvent(event);
}

void IconButton::restyle()
{
    // The frame follows the tone through the style sheet (grey while disabled).
    setIcon(icons::icon(glyph_, isEnabled() ? syncColor(tone_) : SyncColors::idle, 20));
    setSyncTone(this, tone_);
}

// ---- master card ---------------------------------------------------------------

struct MasterSyncCard::Widgets {
    // headerIcon and headerSpinner overlap in one 24-pixel box; render shows exactly one of them.
    QLabel* headerIcon = nullptr;
    QWidget* headerSpinner = nullptr;
    QWidget* chip = nullptr;
    QLabel* chipText = nullptr;
    QLabel* status = nullptr;
    ActionTile* push = nullptr;
    ActionTile* pull = nullptr;
    QPushButton* fullSync = nullptr;
    QPushButton* pushAll = nullptr;
};

MasterSyncCard::MasterSyncCard(QWidget* parent) : QFrame(parent), w_(std::make_unique<Widgets>())
{
    setObjectName(QStringLiteral("MasterSyncCard"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(18, 16, 18, 16);
    column->setSpacing(12);

    auto* header = new QHBoxLayout();
    header->setSpacing(10);
    // The box holds the icon and the spinner on top of each other; the 20-pixel spinner moves to
    // (2, 2) to sit centred in the 24-pixel box.
    auto* mark = new QWidget(this);
    mark->setFixedSize(24, 24);
    w_->headerIcon = new QLabel(mark);
    w_->headerIcon->setGeometry(0, 0, 24, 24);
    w_->headerSpinner = new Spinner(20, mark);
    w_->headerSpinner->move(2, 2);
    header->addWidget(mark);
    auto* title = new QLabel(QStringLiteral("Sync Control"), this);
    title->setFont(AppTheme::titleFont(18));
    header->addWidget(title, 1);

    // The unsent-count chip keeps a fixed size so it hugs its text at the header's right end
    // instead of taking the title's stretch.
    w_->chip = new QFrame(this);
    w_->chip->setObjectName(QStringLiteral("UnsentChip"));
    auto* chipRow = new QHBoxLayout(w_->chip);
    chipRow->setContentsMargins(8, 3, 10, 3);
    chipRow->setSpacing(4);
    chipRow->addWidget(icons::label(icons::upload, SyncColors::busy, 14, w_->chip));
    w_->chipText = new QLabel(w_->chip);
    w_->chipText->setObjectName(QStringLiteral("UnsentChipText"));
    w_->chipText->setFont(AppTheme::textFont(12, 600));
    chipRow->addWidget(w_->chipText);
    w_->chip->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    header->addWidget(w_->chip);
    column->addLayout(header);

    w_->status = new QLabel(this);
    w_->status->setWordWrap(true);
    w_->status->setProperty("secondary", true);
    w_->status->setFont(AppTheme::textFont(14));
    column->addWidget(w_->status);

    column->addWidget(shared::caption(QStringLiteral("SEND / RECEIVE"), this));
    auto* tiles = new QHBoxLayout();
    tiles->setSpacing(12);
    w_->push =
        new ActionTile(icons::upload, SyncTone::busy, QStringLiteral("Push"), QStringLiteral("Local → Server"), this);
    w_->pull =
        new ActionTile(icons::download, SyncTone::pull, QStringLiteral("Pull"), QStringLiteral("Server → Local"), this);
    tiles->addWidget(w_->push, 1);
    tiles->addWidget(w_->pull, 1);
    column->addLayout(tiles);

    w_->fullSync = new QPushButton(QStringLiteral("Full Sync  (Push + Pull everything)"), this);
    w_->fullSync->setCursor(Qt::PointingHandCursor);
    column->addWidget(w_->fullSync);
    w_->pushAll = new QPushButton(icons::icon(icons::fileUpload, AppTheme::primary, 18),
                                  QStringLiteral("Push All Local Data"), this);
    w_->pushAll->setProperty("kind", QStringLiteral("outlined"));
    w_->pushAll->setCursor(Qt::PointingHandCursor);
    column->addWidget(w_->pushAll);
    auto* note =
        new QLabel(QStringLiteral("Use \"Push All\" if records exist locally but are missing on the server."), this);
    note->setWordWrap(true);
    note->setProperty("muted", true);
    note->setFont(AppTheme::textFont(11));
    column->addWidget(note);

    // The card starts nothing itself; whoever owns it connects these signals to the engine's
    // actions.
    connect(w_->push, &QAbstractButton::clicked, this, &MasterSyncCard::pushClicked);
    connect(w_->pull, &QAbstractButton::clicked, this, &MasterSyncCard::pullClicked);
    connect(w_->fullSync, &QPushButton::clicked, this, &MasterSyncCard::fullSyncClicked);
    connect(w_->pushAll, &QPushButton::clicked, this, &MasterSyncCard::pushAllClicked);
}

MasterSyncCard::~MasterSyncCard() = default;

QLabel* MasterSyncCard::statusLabel() const
{
    return w_->status;
}

QLabel* MasterSyncCard::unsentChip() const
{
    return w_->chipText;
}

QWidget* MasterSyncCard::chip() const
{
    return w_->chip;
}

ActionTile* MasterSyncCard::pushTile() const
{
    return w_->push;
}

ActionTile* MasterSyncCard::pullTile() const
{
    return w_->pull;
}

QPushButton* MasterSyncCard::fullSyncButton() const
{
    return w_->fullSync;
}

QPushButton* MasterSyncCard::pushAllButton() const
{
    return w_->pushAll;
}

// Reads the syncing flag and the pending count once, then sets every widget from them and the
// helpers, so calling it again with an unchanged engine changes nothing visible.
void MasterSyncCard::render(const SyncService& engine)
{
    const bool syncing = engine.isSyncing();
    const int pending = engine.totalPending();

    const SyncStatusLine mark = masterHeaderMark(engine);
    w_->headerSpinner->setVisible(mark.mark == SyncMark::spinner);
    w_->headerIcon->setVisible(mark.mark != SyncMark::spinner);
    // The icon's pixmap is set even while the spinner shows, so it is already correct when the
    // spinner hides.
    w_->headerIcon->setPixmap(icons::icon(markGlyph(mark.mark), syncColor(mark.tone), 24).pixmap(24, 24));

    // Hidden at zero pending; the text is still updated so it is current when the chip next
    // appears.
    w_->chip->setVisible(pending > 0);
    w_->chipText->setText(unsentChipText(pending));

    const SyncStatusLine line = masterStatusLine(engine);
    w_->status->setText(line.text);
    // The status turns red only for the problem mark; std::nullopt clears any tone left by an
    // earlier render.
    setSyncTone(w_->status, line.mark == SyncMark::problem ? std::optional(SyncTone::error) : std::nullopt);

    // The focused button keeps its place while disabled: the page does not
    // scroll away from the card during a sync.
    setEnabledKeepingFocus(this, {w_->push, w_->pull, w_->fullSync, w_->pushAll}, !syncing);
    // The Push badge mirrors the chip: 3 pending shows "3" over the Push icon, 0 hides it.
    w_->push->setBadge(pending > 0 ? std::optional<QString>(QString::number(pending)) : std::nullopt);

    w_->fullSync->setText(syncing ? QStringLiteral("Syncing…") : QStringLiteral("Full Sync  (Push + Pull everything)"));
    // While syncing the icon is removed, so only the "Syncing…" text shows.
    w_->fullSync->setIcon(syncing ? QIcon() : icons::icon(icons::sync, AppTheme::onPrimary, 18));

    // A thicker gold edge while syncing, a red one after a failure.
    setSyncTone(this,
                syncing                  ? std::optional(SyncTone::busy)
                    : engine.lastError() ? std::optional(SyncTone::error)
                                         : std::nullopt);
}

// ---- module card ---------------------------------------------------------------

struct ModuleCard::Widgets {
    QLabel* icon = nullptr;
    QLabel* statusIcon = nullptr;
    QWidget* statusSpinner = nullptr;
    QLabel* status = nullptr;
    IconButton* push = nullptr;
    IconButton* pull = nullptr;
};

ModuleCard::ModuleCard(SyncModule module, QWidget* parent)
    : QFrame(parent), module_(module), w_(std::make_unique<Widgets>())
{
    setObjectName(QStringLiteral("ModuleCard"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 12, 14, 12);
    row->setSpacing(12);

    w_->icon = new QLabel(this);
    w_->icon->setObjectName(QStringLiteral("ModuleIcon"));
    w_->icon->setFixedSize(42, 42);
    w_->icon->setAlignment(Qt::AlignCenter);
    row->addWidget(w_->icon);

    auto* text = new QVBoxLayout();
    text->setSpacing(3);
    // The visible name and the two tooltips both come from details(module).label.
    auto* name = new QLabel(details(module).label, this);
    name->setFont(AppTheme::textFont(15, 600));
    text->addWidget(name);
    auto* statusRow = new QHBoxLayout();
    statusRow->setSpacing(5);
    auto* markBox = new QWidget(this);
    markBox->setFixedSize(14, 14);
    w_->statusIcon = new QLabel(markBox);
    w_->statusIcon->setGeometry(0, 0, 14, 14);
    w_->statusSpinner = new Spinner(12, markBox);
    w_->statusSpinner->move(1, 1);
    statusRow->addWidget(markBox);
    // The Ignored horizontal policy stops a long status from widening the card; the text is elided
    // by hand to the label's width instead, with 40 pixels as a floor.
    w_->status = new QLabel(this);
    w_->status->setFont(AppTheme::textFont(12));
    w_->status->setMinimumWidth(40);
    w_->status->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    statusRow->addWidget(w_->status, 1);
    text->addLayout(statusRow);
    row->addLayout(text, 1);

    const QString label = details(module).label;
    w_->push = new IconButton(icons::upload, QStringLiteral("Push %1 to server").arg(label), this);
    w_->pull = new IconButton(icons::download, QStringLiteral("Pull %1 from server").arg(label), this);
    // Push stays in the idle tone until render turns it gold for pending uploads; Pull keeps this
    // tone for good.
    w_->pull->setTone(SyncTone::pull);
    row->addWidget(w_->push);
    row->addWidget(w_->pull);

    // module_ is fixed at construction, so each card's signals say which module was asked for.
    connect(w_->push, &QToolButton::clicked, this, [this] { Q_EMIT pushClicked(module_); });
    connect(w_->pull, &QToolButton::clicked, this, [this] { Q_EMIT pullClicked(module_); });
}

ModuleCard::~ModuleCard() = default;

QLabel* ModuleCard::statusLabel() const
{
    return w_->status;
}

IconButton* ModuleCard::pushButton() const
{
    return w_->push;
}

IconButton* ModuleCard::pullButton() const
{
    return w_->pull;
}

void ModuleCard::render(const ModuleStatus& status, bool anyBusy)
{
    // The line is worked out against the app clock's current time, so an unchanged status can read
    // differently on a later render.
    const SyncStatusLine line = moduleStatusLine(status, AppServices::clock().now());
    const QColor& color = syncColor(line.tone);
    const bool transferring =
        status.state == ModuleSyncState::uploading || status.state == ModuleSyncState::downloading;

    w_->icon->setPixmap(icons::icon(moduleIcon(module_), color, 22).pixmap(22, 22));
    setSyncTone(w_->icon, line.tone);
    w_->statusSpinner->setVisible(line.mark == SyncMark::spinner);
    w_->statusIcon->setVisible(line.mark != SyncMark::spinner);
    w_->statusIcon->setPixmap(icons::icon(markGlyph(line.mark), color, 14).pixmap(14, 14));
    // The full text is kept so resizeEvent can elide it again at a new width and the tooltip can
    // always show it whole.
    statusText_ = line.text;
    setSyncTone(w_->status, line.tone);
    w_->status->setText(
        w_->status->fontMetrics().elidedText(statusText_, Qt::ElideRight, qMax(40, w_->status->width())));
    w_->status->setToolTip(statusText_);

    // Both buttons lock while the caller reports any run busy or while this module is uploading or
    // downloading.
    const bool disabled = anyBusy || transferring;
    // Gold with a count badge while uploads are pending, idle without; for example 12 pending
    // uploads shows "12" on a gold Push button.
    w_->push->setTone(status.pendingUploads > 0 ? SyncTone::busy : SyncTone::idle);
    w_->push->setBadge(status.pendingUploads > 0 ? std::optional<QString>(QString::number(status.pendingUploads))
                                                 : std::nullopt);
    setEnabledKeepingFocus(this, {w_->push, w_->pull}, !disabled);

    // The edge: red after a failure, gold while records move.
    setSyncTone(this,
                status.state == ModuleSyncState::error ? std::optional(SyncTone::error)
                    : transferring                     ? std::optional(SyncTone::busy)
                                                       : std::nullopt);
}

// Re-elides the kept full text whenever the card's width changes, since the label never widens to
// fit.
void ModuleCard::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    w_->status->setText(
        w_->status->fontMetrics().elidedText(statusText_, Qt::ElideRight, qMax(40, w_->status->width())));
}

namespace {

// The same padding on every side of a refused tile, used by both tileHeight and paintTile.
constexpr int kRefusedPad = 12;

const QFont& refusedTitleFont()
{
    return tiles::font(13, 700);
}

const QFont& refusedReasonFont()
{
    return tiles::font(12);
}

} // namespace

// Ignores the row and the width, so every refused tile has one height: title line, a 4-pixel gap,
// reason line and the padding top and bottom. With line heights of 17 and 15 that is 17 + 4 + 15 +
// 24 = 60.
int RefusedTileDelegate::tileHeight(const Row&, int) const
{
    return tiles::lineHeight(refusedTitleFont()) + 4 + tiles::lineHeight(refusedReasonFont()) + 2 * kRefusedPad;
}

// Draws the card background first, then the title and, below it after the same 4-pixel gap
// tileHeight counts, the reason in the error colour; each text gets exactly one line's height.
void RefusedTileDelegate::paintTile(QPainter* painter, const QRect& tile, const Row& row, const TileState& state) const
{
    tiles::card(painter, tile, state);
    const QMap<QString, QString> shown = texts(row);
    const QRect inner = tile.adjusted(kRefusedPad, kRefusedPad, -kRefusedPad, -kRefusedPad);
    const int titleHeight = tiles::lineHeight(refusedTitleFont());
    tiles::text(painter, QRect(inner.left(), inner.top(), inner.width(), titleHeight), shown.value("record"),
                refusedTitleFont(), AppTheme::text);
    tiles::text(
        painter,
        QRect(inner.left(), inner.top() + titleHeight + 4, inner.width(), tiles::lineHeight(refusedReasonFont())),
        shown.value("reason"), refusedReasonFont(), SyncColors::error);
}

// The record text prefers a row's own "record_text" column when present and otherwise builds it
// with refusedRecordText; the reason is the row's last_error. paintTile reads the "record" and
// "reason" keys.
QMap<QString, QString> RefusedTileDelegate::texts(const Row& row) const
{
    return {{QStringLiteral("record"),
             row.contains(QStringLiteral("record_text")) ? row.text(QStringLiteral("record_text"))
                                                         : refusedRecordText(row)},
            {QStringLiteral("reason"), row.text(QStringLiteral("last_error"))}};
}

} // namespace twl::sync
