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
    auto* badge = new QLabel(parent);
    badge->setAlignment(Qt::AlignCenter);
    badge->setAttribute(Qt::WA_TransparentForMouseEvents);
    badge->setFont(AppTheme::textFont(9, 700));
    badge->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 8px; padding: 0 3px;")
                             .arg(SyncColors::busy.name(), AppTheme::onPrimary.name()));
    badge->setMinimumSize(16, 16);
    badge->hide();
    return badge;
}

void placeBadge(QLabel* badge, const QRect& icon)
{
    badge->adjustSize();
    const int width = qMax(16, badge->width());
    badge->setGeometry(icon.right() - width / 2, icon.top() - 8, width, 16);
    badge->raise();
}

} // namespace

ActionTile::ActionTile(char16_t glyph, const QColor& color, const QString& label, const QString& subtitle,
                       QWidget* parent)
    : QAbstractButton(parent), glyph_(glyph), color_(color)
{
    setCursor(Qt::PointingHandCursor);
    setText(label);
    setMinimumHeight(92);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 14, 12, 12);
    column->setSpacing(4);
    icon_ = new QLabel(this);
    icon_->setAlignment(Qt::AlignCenter);
    icon_->setFixedHeight(28);
    label_ = new QLabel(label, this);
    label_->setAlignment(Qt::AlignCenter);
    label_->setFont(AppTheme::textFont(14, 700));
    subtitle_ = new QLabel(subtitle, this);
    subtitle_->setAlignment(Qt::AlignCenter);
    subtitle_->setStyleSheet(QStringLiteral("color: %1; font-size: 11px;").arg(AppTheme::textSecondary.name()));
    for (QLabel* part : {icon_, label_, subtitle_}) {
        part->setAttribute(Qt::WA_TransparentForMouseEvents);
        column->addWidget(part);
    }
    badge_ = makeBadge(this);
    restyle();
}

void ActionTile::setBadge(const std::optional<QString>& badge)
{
    badge_->setVisible(badge.has_value());
    if (badge)
        badge_->setText(*badge);
    placeBadgeOverIcon();
}

QString ActionTile::badgeText() const
{
    return badge_->isVisibleTo(this) ? badge_->text() : QString();
}

void ActionTile::restyle()
{
    const QColor tint = isEnabled() ? color_ : SyncColors::idle;
    icon_->setPixmap(icons::icon(glyph_, tint, 26).pixmap(26, 26));
    label_->setStyleSheet(QStringLiteral("color: %1;").arg(tint.name()));
    update();
}

void ActionTile::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool on = isEnabled();
    QColor fill = on ? color_ : AppTheme::background;
    fill.setAlpha(on ? 28 : 255);
    QColor edge = on ? color_ : SyncColors::idle;
    edge.setAlpha(on ? 110 : 255);
    painter.setPen(QPen(edge, 1));
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
}

void ActionTile::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::EnabledChange)
        restyle();
    QAbstractButton::changeEvent(event);
}

void ActionTile::resizeEvent(QResizeEvent* event)
{
    QAbstractButton::resizeEvent(event);
    placeBadgeOverIcon();
}

void ActionTile::placeBadgeOverIcon()
{
    placeBadge(badge_, QRect(width() / 2 - 13, icon_->y() + 1, 26, 26));
}

IconButton::IconButton(char16_t glyph, const QString& tooltip, QWidget* parent) : QToolButton(parent), glyph_(glyph)
{
    setToolTip(tooltip);
    setAccessibleName(tooltip);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(38, 38);
    setIconSize(QSize(20, 20));
    badge_ = makeBadge(this);
    setColor(SyncColors::idle);
}

void IconButton::setColor(const QColor& color)
{
    color_ = color;
    restyle();
}

void IconButton::setBadge(const std::optional<QString>& badge)
{
    badge_->setVisible(badge.has_value());
    if (badge) {
        badge_->setText(*badge);
        placeBadge(badge_, QRect(9, 9, 20, 20));
    }
}

QString IconButton::badgeText() const
{
    return badge_->isVisibleTo(this) ? badge_->text() : QString();
}

void IconButton::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::EnabledChange)
        restyle();
    QToolButton::changeEvent(event);
}

void IconButton::restyle()
{
    const bool on = isEnabled();
    const QColor tint = on ? color_ : SyncColors::idle;
    setIcon(icons::icon(glyph_, tint, 20));
    setStyleSheet(QStringLiteral("QToolButton { background: %1; border: 1px solid %2; border-radius: 19px; }"
                                 "QToolButton:focus { border: 2px solid %3; }")
                      .arg(on ? AppTheme::rgba(color_, 30) : AppTheme::background.name(),
                           on ? AppTheme::rgba(color_, 90) : AppTheme::border.name(), AppTheme::primary.name()));
}

// ---- master card ---------------------------------------------------------------

MasterSyncCard::MasterSyncCard(QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("MasterSyncCard"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(18, 16, 18, 16);
    column->setSpacing(12);

    auto* header = new QHBoxLayout();
    header->setSpacing(10);
    auto* mark = new QWidget(this);
    mark->setFixedSize(24, 24);
    headerMark_ = mark;
    headerIcon_ = new QLabel(mark);
    headerIcon_->setGeometry(0, 0, 24, 24);
    headerSpinner_ = new Spinner(20, mark);
    headerSpinner_->move(2, 2);
    header->addWidget(mark);
    auto* title = new QLabel(QStringLiteral("Sync Control"), this);
    title->setFont(AppTheme::titleFont(18));
    header->addWidget(title, 1);

    chip_ = new QFrame(this);
    chip_->setObjectName(QStringLiteral("UnsentChip"));
    chip_->setStyleSheet(QStringLiteral("#UnsentChip { background: %1; border: 1px solid %2; border-radius: 12px; }")
                             .arg(AppTheme::rgba(SyncColors::busy, 30), AppTheme::rgba(SyncColors::busy, 120)));
    auto* chipRow = new QHBoxLayout(chip_);
    chipRow->setContentsMargins(8, 3, 10, 3);
    chipRow->setSpacing(4);
    chipRow->addWidget(icons::label(icons::upload, SyncColors::busy, 14, chip_));
    chipText_ = new QLabel(chip_);
    chipText_->setStyleSheet(
        QStringLiteral("color: %1; font-size: 12px; font-weight: 600;").arg(SyncColors::busy.name()));
    chipRow->addWidget(chipText_);
    chip_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    header->addWidget(chip_);
    column->addLayout(header);

    status_ = new QLabel(this);
    status_->setWordWrap(true);
    column->addWidget(status_);

    column->addWidget(shared::caption(QStringLiteral("SEND / RECEIVE"), this));
    auto* tiles = new QHBoxLayout();
    tiles->setSpacing(12);
    push_ =
        new ActionTile(icons::upload, SyncColors::busy, QStringLiteral("Push"), QStringLiteral("Local → Server"), this);
    pull_ = new ActionTile(icons::download, SyncColors::pull, QStringLiteral("Pull"), QStringLiteral("Server → Local"),
                           this);
    tiles->addWidget(push_, 1);
    tiles->addWidget(pull_, 1);
    column->addLayout(tiles);

    fullSync_ = new QPushButton(QStringLiteral("Full Sync  (Push + Pull everything)"), this);
    fullSync_->setCursor(Qt::PointingHandCursor);
    column->addWidget(fullSync_);
    pushAll_ = new QPushButton(icons::icon(icons::fileUpload, AppTheme::primary, 18),
                               QStringLiteral("Push All Local Data"), this);
    pushAll_->setProperty("kind", QStringLiteral("outlined"));
    pushAll_->setCursor(Qt::PointingHandCursor);
    column->addWidget(pushAll_);
    auto* note =
        new QLabel(QStringLiteral("Use \"Push All\" if records exist locally but are missing on the server."), this);
    note->setWordWrap(true);
    note->setStyleSheet(QStringLiteral("color: %1; font-size: 11px;").arg(AppTheme::textMuted.name()));
    column->addWidget(note);

    connect(push_, &QAbstractButton::clicked, this, &MasterSyncCard::pushClicked);
    connect(pull_, &QAbstractButton::clicked, this, &MasterSyncCard::pullClicked);
    connect(fullSync_, &QPushButton::clicked, this, &MasterSyncCard::fullSyncClicked);
    connect(pushAll_, &QPushButton::clicked, this, &MasterSyncCard::pushAllClicked);
}

void MasterSyncCard::render(const SyncService& engine)
{
    const bool syncing = engine.isSyncing();
    const int pending = engine.totalPending();

    const SyncStatusLine mark = masterHeaderMark(engine);
    headerSpinner_->setVisible(mark.mark == SyncMark::spinner);
    headerIcon_->setVisible(mark.mark != SyncMark::spinner);
    headerIcon_->setPixmap(icons::icon(markGlyph(mark.mark), syncColor(mark.tone), 24).pixmap(24, 24));

    chip_->setVisible(pending > 0);
    chipText_->setText(unsentChipText(pending));

    const SyncStatusLine line = masterStatusLine(engine);
    status_->setText(line.text);
    status_->setStyleSheet(
        QStringLiteral("color: %1; font-size: 14px;")
            .arg(line.mark == SyncMark::problem ? SyncColors::error.name() : AppTheme::textSecondary.name()));

    // The focused button keeps its place while disabled: the page does not
    // scroll away from the card during a sync.
    setEnabledKeepingFocus(this, {push_, pull_, fullSync_, pushAll_}, !syncing);
    push_->setBadge(pending > 0 ? std::optional<QString>(QString::number(pending)) : std::nullopt);

    fullSync_->setText(syncing ? QStringLiteral("Syncing…") : QStringLiteral("Full Sync  (Push + Pull everything)"));
    fullSync_->setIcon(syncing ? QIcon() : icons::icon(icons::sync, AppTheme::onPrimary, 18));

    const QColor edge = syncing ? SyncColors::busy : engine.lastError() ? SyncColors::error : AppTheme::border;
    const int thickness = syncing || engine.lastError() ? 2 : 1;
    setStyleSheet(QStringLiteral("#MasterSyncCard { background: %1; border: %2px solid %3; border-radius: 14px; }")
                      .arg(AppTheme::surface.name())
                      .arg(thickness)
                      .arg(edge.name()));
}

// ---- module card ---------------------------------------------------------------

ModuleCard::ModuleCard(SyncModule module, QWidget* parent) : QFrame(parent), module_(module)
{
    setObjectName(QStringLiteral("ModuleCard"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 12, 14, 12);
    row->setSpacing(12);

    icon_ = new QLabel(this);
    icon_->setFixedSize(42, 42);
    icon_->setAlignment(Qt::AlignCenter);
    row->addWidget(icon_);

    auto* text = new QVBoxLayout();
    text->setSpacing(3);
    auto* name = new QLabel(details(module).label, this);
    name->setFont(AppTheme::textFont(15, 600));
    text->addWidget(name);
    auto* statusRow = new QHBoxLayout();
    statusRow->setSpacing(5);
    auto* markBox = new QWidget(this);
    markBox->setFixedSize(14, 14);
    statusIcon_ = new QLabel(markBox);
    statusIcon_->setGeometry(0, 0, 14, 14);
    statusSpinner_ = new Spinner(12, markBox);
    statusSpinner_->move(1, 1);
    statusRow->addWidget(markBox);
    status_ = new QLabel(this);
    status_->setMinimumWidth(40);
    status_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    statusRow->addWidget(status_, 1);
    text->addLayout(statusRow);
    row->addLayout(text, 1);

    const QString label = details(module).label;
    push_ = new IconButton(icons::upload, QStringLiteral("Push %1 to server").arg(label), this);
    pull_ = new IconButton(icons::download, QStringLiteral("Pull %1 from server").arg(label), this);
    pull_->setColor(SyncColors::pull);
    row->addWidget(push_);
    row->addWidget(pull_);

    connect(push_, &QToolButton::clicked, this, [this] { Q_EMIT pushClicked(module_); });
    connect(pull_, &QToolButton::clicked, this, [this] { Q_EMIT pullClicked(module_); });
}

void ModuleCard::render(const ModuleStatus& status, bool anyBusy)
{
    const SyncStatusLine line = moduleStatusLine(status, AppServices::clock().now());
    const QColor& color = syncColor(line.tone);
    const bool transferring =
        status.state == ModuleSyncState::uploading || status.state == ModuleSyncState::downloading;

    icon_->setPixmap(icons::icon(moduleIcon(module_), color, 22).pixmap(22, 22));
    icon_->setStyleSheet(QStringLiteral("background: %1; border-radius: 10px;").arg(AppTheme::rgba(color, 40)));
    statusSpinner_->setVisible(line.mark == SyncMark::spinner);
    statusIcon_->setVisible(line.mark != SyncMark::spinner);
    statusIcon_->setPixmap(icons::icon(markGlyph(line.mark), color, 14).pixmap(14, 14));
    statusText_ = line.text;
    status_->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(color.name()));
    status_->setText(status_->fontMetrics().elidedText(statusText_, Qt::ElideRight, qMax(40, status_->width())));
    status_->setToolTip(statusText_);

    const bool disabled = anyBusy || transferring;
    push_->setColor(status.pendingUploads > 0 ? SyncColors::busy : SyncColors::idle);
    push_->setBadge(status.pendingUploads > 0 ? std::optional<QString>(QString::number(status.pendingUploads))
                                              : std::nullopt);
    setEnabledKeepingFocus(this, {push_, pull_}, !disabled);

    const QColor edge = status.state == ModuleSyncState::error ? SyncColors::error
        : transferring                                         ? SyncColors::busy
                                                               : AppTheme::border;
    setStyleSheet(
        QStringLiteral("#ModuleCard { background: %1; border: 1px solid %2; border-radius: 12px; }")
            .arg(AppTheme::surface.name(), edge == AppTheme::border ? edge.name() : AppTheme::rgba(edge, 150)));
}

void ModuleCard::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    status_->setText(status_->fontMetrics().elidedText(statusText_, Qt::ElideRight, qMax(40, status_->width())));
}

namespace {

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

int RefusedTileDelegate::tileHeight(const Row&, int) const
{
    return tiles::lineHeight(refusedTitleFont()) + 4 + tiles::lineHeight(refusedReasonFont()) + 2 * kRefusedPad;
}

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

QMap<QString, QString> RefusedTileDelegate::texts(const Row& row) const
{
    return {{QStringLiteral("record"),
             row.contains(QStringLiteral("record_text")) ? row.text(QStringLiteral("record_text"))
                                                         : refusedRecordText(row)},
            {QStringLiteral("reason"), row.text(QStringLiteral("last_error"))}};
}

} // namespace twl::sync
