/*
 * Builds the settings page once and re-renders it on provider changes by showing, hiding, enabling
 * and filling those widgets. The page has account and sync tiles, plus a navigation section and an
 * actions section, together holding one pre-made row per SettingsItem. render runs renderAccount,
 * renderSync and renderRows. renderAccount caches the shown business for the export; renderRows
 * asks settingsLayout which rows to offer and records them in the offered set that row() consults.
 * Clicks go through activate: navigation rows go to their path, sign out, backup and export run
 * coroutines here, and other actions push their path.
 */
#include "screens/settings/settings_screen.h"

#include "widgets/router/app_router.h"
#include "core/services/backup_service.h"
#include "core/services/export_all_service.h"
#include "core/services/export_progress.h"
#include "core/sync/sync_service.h"
#include "widgets/theme/app_theme.h"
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
#include <QVBoxLayout>

#include <set>

namespace twl {

using namespace settings;

namespace settings {

namespace {

// A row's icon glyph and its colour when enabled.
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
    // Reached only for a value outside the enum; the chevron is the fallback glyph.
    return {icons::chevronRight, AppTheme::textSecondary};
}

bool isNavigation(SettingsItem item)
{
    // Relies on enum order: every enumerator up to reports is a navigation row and the rest are
    // actions, so a new item must be placed on the right side of reports.
    return item <= SettingsItem::reports;
}

// A caption in small spaced capitals above a rounded, bordered box that
// stacks the rows it is told to show, with dividers between them.
class Section {
public:
    // block_ is parented to the given widget, so the block outlives this Section object.
    // buildAccount and buildSync keep only the returned widget.
    Section(const QString& title, QWidget* parent) : block_(new QWidget(parent))
    {
        auto* column = new QVBoxLayout(block_);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(8);
        column->addWidget(shared::caption(title));
        box_ = new QFrame(block_);
        box_->setProperty("card", true);
        stack_ = new QVBoxLayout(box_);
        stack_->setContentsMargins(0, 0, 0, 0);
        stack_->setSpacing(0);
        column->addWidget(box_);
    }

    QWidget* widget() const { return block_; }
    // The parent of the section's rows; a row stays hidden until shown.
    QWidget* box() const { return box_; }
    // Shows `rows` (the box's) in this order and hides the others.
    void show(const QList<QWidget*>& rows)
    {
        // Same list as last time: returning early avoids tearing down and rebuilding the layout on
        // every render.
        if (rows == shown_)
            return;
        // Only rows leaving the section are hidden; rows that stay are re-added below without
        // being hidden first.
        for (QWidget* row : std::as_const(shown_)) {
            if (!rows.contains(row))
                row->hide();
        }
        // Deletes only the layout items; the row and divider widgets stay alive as children of the
        // box.
        while (QLayoutItem* item = stack_->takeAt(0))
            delete item;
        for (QFrame* line : std::as_const(dividers_))
            line->hide();
        // Divider i-1 goes before row i, so three rows use dividers 0 and 1 and no divider
        // precedes the first row.
        for (qsizetype i = 0; i < rows.size(); ++i) {
            if (i > 0) {
                QFrame* line = divider(i - 1);
                stack_->addWidget(line);
                line->show();
            }
            stack_->addWidget(rows[i]);
            rows[i]->show();
        }
        shown_ = rows;
    }

private:
    QFrame* divider(qsizetype index)
    {
        // Grows the pool to index+1 on demand and reuses it across calls; dividers live as long as
        // the box.
        while (dividers_.size() <= index) {
            auto* line = new QFrame(box_);
            line->setProperty("divider", true);
            line->hide();
            dividers_.append(line);
        }
        return dividers_[index];
    }

    QWidget* block_;
    QFrame* box_;
    QVBoxLayout* stack_;
    QList<QFrame*> dividers_;
    // The rows last shown, in order, compared against the next request to skip redundant rebuilds.
    QList<QWidget*> shown_;
};

// A label and its value on one line; the value is kept by the page.
QWidget* infoTile(const QString& label, QLabel*& value, QWidget* parent)
{
    auto* tile = new QWidget(parent);
    auto* row = new QHBoxLayout(tile);
    row->setContentsMargins(16, 13, 16, 13);
    auto* name = shared::plainLabel(label, tile);
    name->setProperty("secondary", true);
    // Assigns through the reference, so the caller's slot (the page's value map) points at this
    // label.
    value = shared::plainLabel(QString(), tile);
    value->setFont(AppTheme::textFont(14, 500));
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(name);
    row->addStretch(1);
    row->addWidget(value);
    return tile;
}

void setGlyph(QLabel* label, char16_t glyph, const QColor& color, int pixelSize)
{
    // Replaces the label's pixmap with the glyph rendered at a square pixelSize.
    label->setPixmap(icons::icon(glyph, color, pixelSize).pixmap(pixelSize, pixelSize));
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
    // The screen later adds glyphs, a chevron or a spinner to this same row layout.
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
    // The labels let mouse events through, so presses land on the button and trigger clicked.
    for (QLabel* label : {title_, subtitle_})
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SettingsRowButton::paintEvent(QPaintEvent*)
{
    const bool focused = hasFocus();
    // At rest nothing is drawn; the background appears only on hover or focus, and never for a
    // disabled row.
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
    // Uses the current width once laid out, otherwise the layout's preferred width, so a wrapping
    // subtitle yields a matching height.
    return {hint.width(), heightForWidth(width() > 0 ? width() : hint.width())};
}

int SettingsRowButton::heightForWidth(int width) const
{
    QLayout* rows = layout();
    // Without height-for-width (no subtitle), the layout's fixed preferred height is used.
    return rows->hasHeightForWidth() ? rows->totalHeightForWidth(width) : rows->totalSizeHint().height();
}

} // namespace settings

// The page's widgets, made once; `render` shows, hides and fills them.
struct SettingsScreen::Page {
    QFrame* notice = nullptr;
    // Value labels keyed by their tile's label text: Username, Role, Business, Last Sync and
    // Status.
    std::map<QString, QLabel*> values;
    QVBoxLayout* statusStack = nullptr;
    QLabel* syncError = nullptr;
    Spinner* syncSpinner = nullptr;
    QLabel* syncGlyph = nullptr;
    // Optional because a Section needs the content widget at construction; the constructor
    // emplaces both before buildRows runs.
    std::optional<Section> navigate;
    std::optional<Section> actions;
    // One row and one glyph per item, made once by buildRows and never removed.
    std::map<SettingsItem, SettingsRowButton*> rows;
    std::map<SettingsItem, QLabel*> glyphs;
    ProgressBand* exportBand = nullptr;
    // Items renderRows last placed; row() returns null for any other item.
    std::set<SettingsItem> offered;
    // Tone last applied to the Status label, so the style is reapplied only on change; empty
    // before the first render.
    std::optional<SyncTone> statusTone;
};

namespace {

QFrame* noticeBox(QWidget* parent)
{
    auto* notice = new QFrame(parent);
    notice->setObjectName(QStringLiteral("NoBusinessNotice"));
    auto* row = new QHBoxLayout(notice);
    row->setContentsMargins(14, 12, 14, 12);
    row->setSpacing(10);
    row->addWidget(icons::label(icons::infoOutline, AppTheme::primary, 20, notice), 0, Qt::AlignTop);
    auto* text = shared::colouredLabel(QString::fromUtf8(kNoBusinessNotice), AppTheme::primary, notice);
    text->setWordWrap(true);
    row->addWidget(text, 1);
    return notice;
}

QLabel* errorBox(QWidget* parent)
{
    QLabel* box = shared::plainLabel(QString(), parent);
    box->setObjectName(QStringLiteral("SyncErrorBox"));
    box->setWordWrap(true);
    box->setFont(AppTheme::figureFont(12));
    return box;
}

QWidget* versionLine(QWidget* parent)
{
    auto* version = shared::plainLabel(QString::fromUtf8(kVersionLine), parent);
    version->setProperty("muted", true);
    version->setAlignment(Qt::AlignCenter);
    version->setFont(AppTheme::textFont(11));
    return version;
}

} // namespace

SettingsScreen::SettingsScreen(QWidget* parent) : QWidget(parent), page_(std::make_unique<Page>())
{
    setObjectName(QStringLiteral("SettingsScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* titleBar = new TitleBar(QStringLiteral("Settings"), this);
    // Back pops when the router has history, otherwise goes to the business home.
    titleBar->setLeading(icons::arrowBack, QStringLiteral("Back"), [] {
        AppRouter& router = AppRouter::current();
        if (router.canPop())
            router.pop();
        else
            router.go(QStringLiteral("/business-home"));
    });
    layout->addWidget(titleBar);
    auto* scroll = new QScrollArea(this);
    scroll->setFocusPolicy(Qt::NoFocus); // Tab stops at what it holds, not at its frame
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    layout->addWidget(scroll, 1);

    // Created without a parent; the scroll area takes it in setWidget below.
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 24);
    column->setSpacing(20);
    page_->notice = noticeBox(content);
    column->addWidget(page_->notice);
    column->addWidget(buildAccount(content));
    column->addWidget(buildSync(content));
    // Both sections must exist before buildRows, which parents each row to a section's box.
    page_->navigate.emplace(QStringLiteral("NAVIGATE"), content);
    page_->actions.emplace(QStringLiteral("ACCOUNT ACTIONS"), content);
    buildRows();
    column->addWidget(page_->navigate->widget());
    column->addWidget(page_->actions->widget());
    column->addSpacing(12);
    column->addWidget(versionLine(content));
    column->addStretch(1);
    scroll->setWidget(content);

    // The status follows the engine too: the sync manager's runs and the
    // changes queued meanwhile.
    connect(&sessionProvider(), &Notifier::changed, this, &SettingsScreen::render);
    connect(&syncProvider(), &Notifier::changed, this, &SettingsScreen::render);
    // A status change redraws only the sync part; session, engine and last-sync changes redraw the
    // whole page.
    connect(&syncStatusProvider(), &Notifier::changed, this, &SettingsScreen::renderSync);
    connect(&lastSyncProvider(), &Notifier::changed, this, &SettingsScreen::render);
    // Fills the values and picks the rows before the page is first shown.
    render();
}

SettingsScreen::~SettingsScreen() = default;

QWidget* SettingsScreen::buildAccount(QWidget* parent)
{
    Section account(QStringLiteral("ACCOUNT"), parent);
    QList<QWidget*> tiles;
    for (const QString& label : {QStringLiteral("Username"), QStringLiteral("Role"), QStringLiteral("Business")})
        tiles << infoTile(label, page_->values[label], account.box());
    // These three tiles never change after this call, so the account section is never re-shown.
    account.show(tiles);
    return account.widget();
}

QWidget* SettingsScreen::buildSync(QWidget* parent)
{
    Section sync(QStringLiteral("SYNC"), parent);
    QWidget* lastSync = infoTile(QStringLiteral("Last Sync"), page_->values[QStringLiteral("Last Sync")], sync.box());

    // The status, with the engine's error under it when a run failed.
    auto* status = new QWidget(sync.box());
    page_->statusStack = new QVBoxLayout(status);
    page_->statusStack->setContentsMargins(0, 0, 0, 0);
    page_->statusStack->setSpacing(0);
    page_->statusStack->addWidget(infoTile(QStringLiteral("Status"), page_->values[QStringLiteral("Status")], status));
    // Hidden until renderSync finds a failed run with an engine message.
    page_->syncError = errorBox(status);
    page_->syncError->hide();
    auto* inset = new QHBoxLayout;
    inset->setContentsMargins(16, 0, 16, 0);
    inset->addWidget(page_->syncError);
    page_->statusStack->addLayout(inset);

    auto* syncRow = new SettingsRowButton(QStringLiteral("Sync Now"),
                                          QStringLiteral("Push local changes & pull latest data"), sync.box());
    syncRow->setObjectName(QStringLiteral("SyncNowRow"));
    page_->syncSpinner = new Spinner(20, syncRow);
    page_->syncSpinner->setColor(SyncColors::busy);
    page_->syncSpinner->hide();
    // Spinner and sync glyph share the row's trailing slot; renderSync shows exactly one of them.
    syncRow->layout()->addWidget(page_->syncSpinner);
    page_->syncGlyph = icons::label(icons::sync, SyncColors::busy, 22, syncRow);
    syncRow->layout()->addWidget(page_->syncGlyph);
    connect(syncRow, &QAbstractButton::clicked, this, [this] { syncNow(); });
    // Order here is top to bottom: last sync, status with its error, then the Sync Now row.
    sync.show({lastSync, status, syncRow});
    return sync.widget();
}

void SettingsScreen::buildRows()
{
    // Makes a hidden row for every item in enum order; renderRows later chooses which to show. The
    // loop bound relies on resetBusinessData being the last enumerator.
    for (int i = 0; i <= int(SettingsItem::resetBusinessData); ++i) {
        const auto item = SettingsItem(i);
        const SettingsItemText text = settingsItemText(item);
        Section& section = isNavigation(item) ? *page_->navigate : *page_->actions;
        auto* button = new SettingsRowButton(text.title, text.subtitle, section.box());
        button->hide();
        auto* rowLayout = static_cast<QHBoxLayout*>(button->layout());
        QLabel* glyph = icons::label(lookOf(item).glyph, lookOf(item).color, 22, button);
        // Navigation rows get a leading glyph and a trailing chevron; action rows get only a
        // trailing glyph.
        if (isNavigation(item)) {
            rowLayout->insertWidget(0, glyph);
            rowLayout->addWidget(icons::label(icons::chevronRight, AppTheme::textMuted, 20, button));
        } else {
            rowLayout->addWidget(glyph);
        }
        if (item == SettingsItem::resetBusinessData)
            button->titleLabel()->setProperty("error", true);
        connect(button, &QAbstractButton::clicked, this, [this, item] { activate(item); });
        page_->rows[item] = button;
        page_->glyphs[item] = glyph;
        // An export under way shows its count and Cancel under its row.
        if (item == SettingsItem::exportAllData) {
            // Parented to the actions box, but laid out by renderRows only while an export runs.
            page_->exportBand = new ProgressBand(section.box());
            page_->exportBand->setContentsMargins(16, 0, 16, 8);
            page_->exportBand->hide();
        }
    }
}

settings::SettingsRowButton* SettingsScreen::row(SettingsItem item) const
{
    // buildRows made a row for every item, so at() finds it; the offered check returns null for
    // rows not currently shown.
    return page_->offered.contains(item) ? page_->rows.at(item) : nullptr;
}

QLabel* SettingsScreen::infoValue(const QString& label) const
{
    const auto it = page_->values.find(label);
    return it == page_->values.end() ? nullptr : it->second;
}

QLabel* SettingsScreen::syncErrorBox() const
{
    // Null while hidden, that is, whenever the last render found no failed run with a message.
    return page_->syncError->isHidden() ? nullptr : page_->syncError;
}

bool SettingsScreen::isNoticeShown() const
{
    return !page_->notice->isHidden();
}

bool SettingsScreen::isSyncSpinnerShown() const
{
    return !page_->syncSpinner->isHidden();
}

void SettingsScreen::render()
{
    renderAccount();
    renderSync();
    renderRows();
}

void SettingsScreen::renderAccount()
{
    const std::optional<UserSession>& session = sessionProvider().value();
    // Cached so exportAll exports the business the page last showed, not whatever the session
    // holds by the time of the click.
    shownBusinessId_ = session ? session->businessId.value_or(QString()) : QString();
    shownBusinessName_ = session ? session->businessName : std::nullopt;
    // The notice also shows when there is no session at all.
    page_->notice->setVisible(!(session && session->hasBusiness()));
    page_->values.at(QStringLiteral("Username"))
        ->setText(accountValue(session ? std::optional<QString>(session->username) : std::nullopt));
    page_->values.at(QStringLiteral("Role"))
        ->setText(accountValue(session ? std::optional<QString>(session->role) : std::nullopt));
    page_->values.at(QStringLiteral("Business"))
        ->setText(businessValue(session ? session->businessName : std::nullopt));
}

void SettingsScreen::renderSync()
{
    const SyncStatus status = syncProvider().value();
    const SyncService& engine = SyncService::instance();
    page_->values.at(QStringLiteral("Last Sync"))->setText(lastSyncText(lastSyncProvider().value()));
    // The engine supplies whether any run is under way, its last error, the queued count and
    // whether it has ever completed a run.
    const SyncStatusText statusText = syncStatusText(
        {status, engine.isSyncing(), engine.lastError(), engine.totalPending(), engine.lastSyncTime().has_value()});
    QLabel* shown = page_->values.at(QStringLiteral("Status"));
    shown->setText(statusText.text);
    // Reapplying the tone restyles the label, so it happens only when the tone changes.
    if (page_->statusTone != statusText.tone) {
        page_->statusTone = statusText.tone;
        setSyncTone(shown, statusText.tone);
    }
    const std::optional<QString>& engineError = engine.lastError();
    // The error text shows only when the status reads as an error and the engine has a message to
    // show.
    const bool failed = statusText.tone == SyncTone::error && engineError;
    page_->syncError->setText(failed ? *engineError : QString());
    page_->syncError->setVisible(failed);
    // Extra bottom margin keeps the error box clear of the divider below it.
    page_->statusStack->setContentsMargins(0, 0, 0, failed ? 12 : 0);
    const bool syncing = status == SyncStatus::syncing || engine.isSyncing();
    page_->syncSpinner->setVisible(syncing);
    page_->syncGlyph->setVisible(!syncing);
}

void SettingsScreen::renderRows()
{
    const std::optional<UserSession>& session = sessionProvider().value();
    const SettingsLayout layout =
        settingsLayout(session ? session->role : QString(), session && session->hasBusiness());
    // Refilled on each render so row() reports only what is shown now.
    page_->offered.clear();
    auto place = [this](const QList<SettingsRow>& offered) {
        QList<QWidget*> shown;
        for (const SettingsRow& entry : offered) {
            SettingsRowButton* button = page_->rows.at(entry.item);
            // A backup or export under way keeps its row disabled until it ends.
            button->setEnabled(entry.enabled && !(entry.item == SettingsItem::backupData && backingUp_)
                               && !(entry.item == SettingsItem::exportAllData && exportProgress_));
            // A row offered but disabled is greyed.
            QLabel* title = button->titleLabel();
            // Greying follows only the layout's enabled flag: a row disabled by a running backup
            // or export keeps its normal colours. The repolish and glyph redraw happen only when
            // that flag changes.
            if (title->property("muted").toBool() != !entry.enabled) {
                title->setProperty("muted", !entry.enabled);
                AppTheme::repolish(title);
                const ItemLook look = lookOf(entry.item);
                setGlyph(page_->glyphs.at(entry.item), look.glyph, entry.enabled ? look.color : SyncColors::idle, 22);
            }
            page_->offered.insert(entry.item);
            shown << button;
            // While an export runs, the band sits directly under the export row in the same
            // section.
            if (entry.item == SettingsItem::exportAllData && exportProgress_)
                shown << page_->exportBand;
        }
        return shown;
    };
    // Points the band at the current progress, or at none once the export ends.
    page_->exportBand->follow(exportProgress_);
    page_->navigate->show(place(layout.navigate));
    page_->actions->show(place(layout.actions));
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
    // Sync Manager, Audit Log, Stock Adjustments and Reset are pushed onto the router, whereas
    // navigation rows above use go.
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
    // A second click during a backup does nothing.
    if (backingUp_)
        co_return;
    // The screen may be destroyed while the backup is awaited; the guard stops use of a dead
    // object afterwards.
    QPointer<SettingsScreen> self(this);
    backingUp_ = true;
    // Re-rendering with backingUp_ set disables the Backup Data row.
    render();
    const Result<QString> result = co_await BackupService::instance().backupAndShare();
    if (!self)
        co_return;
    backingUp_ = false;
    render();
    // The outcome is shown only if the page is still visible; the row is re-enabled either way.
    if (!isVisible())
        co_return;
    if (result)
        SnackBar::showWithDetail(this, QStringLiteral("Backup created successfully"),
                                 QFileInfo(result.value()).fileName(), SnackBar::Kind::Success);
    else
        SnackBar::show(this, result.errorText(), SnackBar::Kind::Error);
}

QCoro::Task<> SettingsScreen::exportAll()
{
    // The business as the page last showed it.
    if (shownBusinessId_.isEmpty())
        co_return;
    if (exportProgress_)
        co_return;
    QPointer<SettingsScreen> self(this);
    SnackBar::show(this, QStringLiteral("Generating export…"), SnackBar::Kind::Info, 4000);
    // The service updates this shared object and the band follows it; its presence also marks an
    // export as running.
    const auto progress = std::make_shared<ExportProgress>();
    exportProgress_ = progress;
    render();
    auto task = ExportAllService::instance().exportBusiness(shownBusinessId_, exportName(shownBusinessName_), progress);
    const ExportAllResult result = co_await std::move(task);
    if (!self)
        co_return;
    exportProgress_.reset();
    render();
    // A cancelled export ends without a message.
    if (!result && result.error().kind == ErrorKind::Cancelled)
        co_return;
    // The service opens the workbook itself; where it went is said either way.
    if (result)
        SnackBar::show(this, QStringLiteral("Export saved to ") + QDir::toNativeSeparators(result.value()),
                       SnackBar::Kind::Success);
    else
        SnackBar::show(this, result.errorText(), SnackBar::Kind::Error);
}

QCoro::Task<> SettingsScreen::syncNow()
{
    // Ignored while the periodic sync is already running.
    if (syncProvider().value() == SyncStatus::syncing)
        co_return;
    co_await syncProvider().syncNow();
}

} // namespace twl
