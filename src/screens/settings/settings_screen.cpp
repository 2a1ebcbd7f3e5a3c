#include "screens/settings/settings_screen.h"

#include "core/router/app_router.h"
#include "core/services/backup_service.h"
#include "core/services/export_all_service.h"
#include "core/services/export_progress.h"
#include "core/sync/sync_service.h"
#include "core/theme/app_theme.h"
#include "providers/auth_provider.h"
#include "providers/sync_provider.h"
#include "screens/shared/shared_ui.h"
#include "screens/shared/sign_in_ui.h"
#include "widgets/dialogs.h"
#include "widgets/icons.h"
#include "widgets/progress_band.h"
#include "widgets/snack_bar.h"
#include "widgets/spinner.h"
#include "widgets/sync_look.h"
#include "widgets/title_bar.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace twl {

using namespace settings;

namespace settings {

namespace {

struct ItemLook {
    char16_t glyph;
    QColor color;
};

ItemLook lookOf(SettingsItem item)
{
    switch (item) {
    case SettingsItem::dashboard: return {icons::dashboard, AppTheme::textSecondary};
    case SettingsItem::myBusinesses: return {icons::domain, AppTheme::textSecondary};
    case SettingsItem::salesHistory: return {icons::receiptLong, AppTheme::textSecondary};
    case SettingsItem::customers: return {icons::people, AppTheme::textSecondary};
    case SettingsItem::reports: return {icons::barChart, AppTheme::textSecondary};
    case SettingsItem::syncManager: return {icons::sync, SyncColors::busy};
    case SettingsItem::auditLog: return {icons::history, SyncColors::idle};
    case SettingsItem::signOut: return {icons::logout, SyncColors::idle};
    case SettingsItem::stockAdjustments: return {icons::tune, SyncColors::busy};
    case SettingsItem::backupData: return {icons::backup, SyncColors::pull};
    case SettingsItem::exportAllData: return {icons::tableChart, SyncColors::done};
    case SettingsItem::resetBusinessData: return {icons::restore, SyncColors::error};
    }
    return {icons::chevronRight, AppTheme::textSecondary};
}

bool isNavigation(SettingsItem item)
{
    return item <= SettingsItem::reports;
}

// A caption in small spaced capitals above a rounded, bordered box that
// stacks `rows` with dividers between them.
QWidget* section(const QString& title, const QList<QWidget*>& rows)
{
    auto* block = new QWidget;
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(shared::caption(title));
    auto* box = new QFrame(block);
    box->setProperty("card", true);
    auto* stack = new QVBoxLayout(box);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (i > 0) {
            auto* line = new QFrame(box);
            line->setProperty("divider", true);
            stack->addWidget(line);
        }
        stack->addWidget(rows[i]);
    }
    column->addWidget(box);
    return block;
}

} // namespace

SettingsRowButton::SettingsRowButton(const QString& title, const QString& subtitle, QWidget* parent)
    : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    setText(title);
    // A wrapped subtitle makes the row taller as it gets narrower.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(!subtitle.isEmpty());
    setSizePolicy(policy);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(14);
    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    title_ = shared::plainLabel(title, this);
    title_->setFont(AppTheme::textFont(15, 500));
    subtitle_ = shared::plainLabel(subtitle, this);
    subtitle_->setProperty("muted", true);
    subtitle_->setWordWrap(true);
    subtitle_->setVisible(!subtitle.isEmpty());
    text->addWidget(title_);
    text->addWidget(subtitle_);
    row->addLayout(text, 1);
    for (QLabel* label : {title_, subtitle_})
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SettingsRowButton::paintEvent(QPaintEvent*)
{
    const bool focused = hasFocus();
    if ((!underMouse() && !focused) || !isEnabled())
        return;
    QPainter painter(this);
    QColor hover = AppTheme::raised;
    hover.setAlpha(160);
    painter.fillRect(rect(), hover);
    // The keyboard focus: a ring inside the row.
    if (focused) {
        painter.setPen(QPen(AppTheme::primary, 2));
        painter.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
}

QSize SettingsRowButton::sizeHint() const
{
    const QSize hint = layout()->sizeHint();
    return {hint.width(), heightForWidth(width() > 0 ? width() : hint.width())};
}

int SettingsRowButton::heightForWidth(int width) const
{
    QLayout* rows = layout();
    return rows->hasHeightForWidth() ? rows->totalHeightForWidth(width) : rows->totalSizeHint().height();
}

} // namespace settings

SettingsScreen::SettingsScreen(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("SettingsScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    titleBar_ = new TitleBar(QStringLiteral("Settings"), this);
    titleBar_->setLeading(icons::arrowBack, QStringLiteral("Back"), [] {
        AppRouter& router = AppRouter::current();
        if (router.canPop())
            router.pop();
        else
            router.go(QStringLiteral("/business-home"));
    });
    layout->addWidget(titleBar_);
    scroll_ = new QScrollArea(this);
    scroll_->setFocusPolicy(Qt::NoFocus); // Tab stops at what it holds, not at its frame
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    layout->addWidget(scroll_, 1);

    // Watching the sync status creates the notifier, which starts the
    // periodic sync.
    connect(&sessionProvider(), &Notifier::changed, this, &SettingsScreen::render);
    connect(&syncProvider(), &Notifier::changed, this, &SettingsScreen::render);
    connect(&lastSyncProvider(), &Notifier::changed, this, &SettingsScreen::render);
    render();
}

settings::SettingsRowButton* SettingsScreen::row(SettingsItem item) const
{
    const auto it = rows_.find(item);
    return it == rows_.end() ? nullptr : it->second;
}

QLabel* SettingsScreen::infoValue(const QString& label) const
{
    const auto it = values_.find(label);
    return it == values_.end() ? nullptr : it->second;
}

void SettingsScreen::render()
{
    const int scrolled = scroll_->verticalScrollBar()->value();
    rows_.clear();
    values_.clear();
    notice_ = nullptr;
    syncError_ = nullptr;
    syncSpinner_ = nullptr;
    // The old rows may be mid-click (a sign-out redraws the page from inside
    // the tap), so they go once control returns to the event loop.
    if (QWidget* old = scroll_->takeWidget())
        old->deleteLater();
    scroll_->setWidget(buildContent());
    scroll_->verticalScrollBar()->setValue(scrolled);
}

QWidget* SettingsScreen::buildContent()
{
    const std::optional<UserSession>& session = sessionProvider().value();
    const SyncStatus status = syncProvider().value();
    const SettingsLayout layout =
        settingsLayout(session ? session->role : QString(), session && session->hasBusiness());
    builtBusinessId_ = session ? session->businessId.value_or(QString()) : QString();
    builtBusinessName_ = session ? session->businessName : std::nullopt;

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 24);
    column->setSpacing(20);

    if (layout.notice) {
        auto* notice = new QFrame(content);
        notice->setObjectName(QStringLiteral("NoBusinessNotice"));
        notice->setStyleSheet(
            QStringLiteral("#NoBusinessNotice { background: %1; border: 1px solid %2; border-radius: 10px; }")
                .arg(shared::rgba(AppTheme::primary, 30), shared::rgba(AppTheme::primary, 110)));
        auto* row = new QHBoxLayout(notice);
        row->setContentsMargins(14, 12, 14, 12);
        row->setSpacing(10);
        row->addWidget(icons::label(icons::infoOutline, AppTheme::primary, 20, notice), 0, Qt::AlignTop);
        auto* text = shared::colouredLabel(QString::fromUtf8(kNoBusinessNotice), AppTheme::primary, notice);
        text->setWordWrap(true);
        row->addWidget(text, 1);
        column->addWidget(notice);
        notice_ = notice;
    }

    auto info = [this](const QString& label, const QString& value, std::optional<QColor> color = std::nullopt) {
        auto* tile = new QWidget;
        auto* row = new QHBoxLayout(tile);
        row->setContentsMargins(16, 13, 16, 13);
        auto* name = shared::plainLabel(label, tile);
        name->setProperty("secondary", true);
        auto* shown = color ? shared::colouredLabel(value, *color, tile) : shared::plainLabel(value, tile);
        shown->setFont(AppTheme::textFont(14, 500));
        shown->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        row->addWidget(name);
        row->addStretch(1);
        row->addWidget(shown);
        values_[label] = shown;
        return tile;
    };

    column->addWidget(section(
        QStringLiteral("ACCOUNT"),
        {info(QStringLiteral("Username"),
              accountValue(session ? std::optional<QString>(session->username) : std::nullopt)),
         info(QStringLiteral("Role"), accountValue(session ? std::optional<QString>(session->role) : std::nullopt)),
         info(QStringLiteral("Business"), businessValue(session ? session->businessName : std::nullopt))}));

    // SYNC
    QList<QWidget*> syncRows;
    syncRows << info(QStringLiteral("Last Sync"), lastSyncText(lastSyncProvider().value()));
    const SyncStatusText statusText = syncStatusText(status);
    QWidget* statusRow = info(QStringLiteral("Status"), statusText.text, syncColor(statusText.tone));
    const std::optional<QString>& engineError = SyncService::instance().lastError();
    if (status == SyncStatus::error && engineError) {
        auto* holder = new QWidget;
        auto* stack = new QVBoxLayout(holder);
        stack->setContentsMargins(0, 0, 0, 12);
        stack->setSpacing(0);
        stack->addWidget(statusRow);
        syncError_ = shared::colouredLabel(*engineError, SyncColors::error, holder);
        syncError_->setObjectName(QStringLiteral("SyncErrorBox"));
        syncError_->setWordWrap(true);
        syncError_->setFont(AppTheme::figureFont(12));
        syncError_->setStyleSheet(
            QStringLiteral("#SyncErrorBox { color: %1; background: %2; border-radius: 8px; padding: 10px; }")
                .arg(SyncColors::error.name(), shared::rgba(SyncColors::error, 30)));
        auto* inset = new QHBoxLayout;
        inset->setContentsMargins(16, 0, 16, 0);
        inset->addWidget(syncError_);
        stack->addLayout(inset);
        statusRow = holder;
    }
    syncRows << statusRow;
    auto* syncNowRow =
        new SettingsRowButton(QStringLiteral("Sync Now"), QStringLiteral("Push local changes & pull latest data"));
    syncNowRow->setObjectName(QStringLiteral("SyncNowRow"));
    if (status == SyncStatus::syncing) {
        auto* spinner = new Spinner(20, syncNowRow);
        spinner->setColor(SyncColors::busy);
        syncNowRow->layout()->addWidget(spinner);
        syncSpinner_ = spinner;
    } else {
        syncNowRow->layout()->addWidget(icons::label(icons::sync, SyncColors::busy, 22, syncNowRow));
    }
    connect(syncNowRow, &QAbstractButton::clicked, this, [this] { syncNow(); });
    syncRows << syncNowRow;
    column->addWidget(section(QStringLiteral("SYNC"), syncRows));

    auto buildRows = [this](const QList<SettingsRow>& offered) {
        QList<QWidget*> widgets;
        for (const SettingsRow& entry : offered) {
            const SettingsItemText text = settingsItemText(entry.item);
            const ItemLook look = lookOf(entry.item);
            auto* button = new SettingsRowButton(text.title, text.subtitle);
            // A backup under way keeps its row disabled until it ends.
            button->setEnabled(entry.enabled && !(entry.item == SettingsItem::backupData && backingUp_)
                               && !(entry.item == SettingsItem::exportAllData && exportProgress_));
            const QColor tint = entry.enabled ? look.color : SyncColors::idle;
            auto* rowLayout = static_cast<QHBoxLayout*>(button->layout());
            if (isNavigation(entry.item)) {
                rowLayout->insertWidget(0, icons::label(look.glyph, tint, 22, button));
                rowLayout->addWidget(icons::label(icons::chevronRight, AppTheme::textMuted, 20, button));
            } else {
                rowLayout->addWidget(icons::label(look.glyph, tint, 22, button));
            }
            if (entry.item == SettingsItem::resetBusinessData)
                button->titleLabel()->setProperty("error", true);
            if (!entry.enabled)
                button->titleLabel()->setProperty("muted", true);
            const SettingsItem item = entry.item;
            connect(button, &QAbstractButton::clicked, this, [this, item] { activate(item); });
            rows_[item] = button;
            widgets << button;
            // An export under way shows its count and Cancel under its row.
            if (item == SettingsItem::exportAllData && exportProgress_) {
                auto* band = new ProgressBand;
                band->setContentsMargins(16, 0, 16, 8);
                band->follow(exportProgress_);
                widgets << band;
            }
        }
        return widgets;
    };
    column->addWidget(section(QStringLiteral("NAVIGATE"), buildRows(layout.navigate)));
    column->addWidget(section(QStringLiteral("ACCOUNT ACTIONS"), buildRows(layout.actions)));

    column->addSpacing(12);
    auto* version = shared::plainLabel(QString::fromUtf8(kVersionLine), content);
    version->setProperty("muted", true);
    version->setAlignment(Qt::AlignCenter);
    version->setFont(AppTheme::textFont(11));
    column->addWidget(version);
    column->addStretch(1);
    return content;
}

void SettingsScreen::activate(SettingsItem item)
{
    const SettingsItemText text = settingsItemText(item);
    if (isNavigation(item)) {
        AppRouter::current().go(text.path);
        return;
    }
    switch (item) {
    case SettingsItem::signOut: confirmLogout(); return;
    case SettingsItem::backupData: backup(); return;
    case SettingsItem::exportAllData: exportAll(); return;
    default: AppRouter::current().push(text.path); return;
    }
}

QCoro::Task<> SettingsScreen::confirmLogout()
{
    auto asking = shared::confirmSignOut(this,
                                         QStringLiteral("You will be signed out. Tarnwell stays set up on this "
                                                        "device, so it can still be used offline."));
    co_await std::move(asking);
}

QCoro::Task<> SettingsScreen::backup()
{
    if (backingUp_)
        co_return;
    QPointer<SettingsScreen> self(this);
    backingUp_ = true;
    render();
    const BackupResult result = co_await BackupService::instance().backupAndShare();
    if (!self)
        co_return;
    backingUp_ = false;
    render();
    if (!isVisible())
        co_return;
    if (result.success && result.path)
        SnackBar::showWithDetail(this, QStringLiteral("Backup created successfully"),
                                 QFileInfo(*result.path).fileName(), SnackBar::Kind::Success);
    else
        SnackBar::show(this, result.error.value_or(QStringLiteral("Backup failed")), SnackBar::Kind::Error);
}

QCoro::Task<> SettingsScreen::exportAll()
{
    // The business as the page last showed it.
    if (builtBusinessId_.isEmpty())
        co_return;
    if (exportProgress_)
        co_return;
    QPointer<SettingsScreen> self(this);
    SnackBar::show(this, QStringLiteral("Generating export…"), SnackBar::Kind::Info, 4000);
    const auto progress = std::make_shared<ExportProgress>();
    exportProgress_ = progress;
    render();
    auto task = ExportAllService::instance().exportBusiness(builtBusinessId_, exportName(builtBusinessName_), progress);
    const ExportAllResult result = co_await std::move(task);
    if (!self)
        co_return;
    exportProgress_.reset();
    render();
    if (result.cancelled)
        co_return;
    // The service opens the workbook itself; where it went is said either way.
    if (result.success && result.path)
        SnackBar::show(this, QStringLiteral("Export saved to ") + QDir::toNativeSeparators(*result.path),
                       SnackBar::Kind::Success);
    else
        SnackBar::show(this, result.error.value_or(QStringLiteral("Export failed")), SnackBar::Kind::Error);
}

QCoro::Task<> SettingsScreen::syncNow()
{
    if (syncProvider().value() == SyncStatus::syncing)
        co_return;
    co_await syncProvider().syncNow();
}

} // namespace twl
