#include "screens/sync/sync_screen.h"

#include "core/services/role_rules.h"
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
#include "screens/sync/sync_ui.h"
#include "widgets/icons.h"
#include "widgets/spinner.h"
#include "widgets/sync_look.h"
#include "widgets/dialogs.h"
#include "widgets/snack_bar.h"
#include "widgets/title_bar.h"

#include <QDebug>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <map>

namespace twl::log {
namespace {
Q_LOGGING_CATEGORY(sync, "twl.sync", QtWarningMsg)
} // namespace
} // namespace twl::log

namespace twl {

using namespace sync;

using sync::MasterSyncCard;
using sync::ModuleCard;

// ---- the page ------------------------------------------------------------------

// The widgets the screen updates after it is built.
struct SyncScreen::Widgets {
    TitleBar* titleBar = nullptr;
    sync::MasterSyncCard* master = nullptr;
    QLabel* lastSync = nullptr;
    QWidget* waiting = nullptr;
    QVBoxLayout* waitingRows = nullptr;
    QLabel* refusedHint = nullptr;
    QWidget* refused = nullptr;
    QLabel* refusedCaption = nullptr;
    RecordListView* refusedList = nullptr;
    std::map<SyncModule, sync::ModuleCard*> modules;
};

SyncScreen::SyncScreen(QWidget* parent) : QWidget(parent), w_(std::make_unique<Widgets>())
{
    setObjectName(QStringLiteral("SyncScreen"));
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);

    w_->titleBar = new TitleBar(QStringLiteral("Sync"), this);
    w_->titleBar->setLeading(icons::arrowBack, QStringLiteral("Back"), [] { AppRouter::current().back(); });
    w_->titleBar->addAction(icons::refresh, QStringLiteral("Refresh counts"),
                            [] { syncStatusProvider().refreshPendingCounts(); });
    page->addWidget(w_->titleBar);

    auto* scroll = new QScrollArea(this);
    scroll->setFocusPolicy(Qt::NoFocus); // Tab stops at what it holds, not at its frame
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* body = new QWidget(scroll);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(16, 16, 16, 24);
    column->setSpacing(12);

    w_->master = new MasterSyncCard(body);
    column->addWidget(w_->master);
    // Changes of other users wait for their author's sign-in: they are sent
    // under this user's rights only when an Account or Admin says so.
    w_->waiting = new QWidget(body);
    w_->waiting->setObjectName(QStringLiteral("waitingForOthers"));
    w_->waitingRows = new QVBoxLayout(w_->waiting);
    w_->waitingRows->setContentsMargins(0, 0, 0, 0);
    w_->waitingRows->setSpacing(8);
    column->addWidget(w_->waiting);
    auto* modulesCaption = shared::caption(QStringLiteral("MODULE SYNC"), body);
    column->addSpacing(6);
    column->addWidget(modulesCaption);
    for (SyncModule module : kSyncModules) {
        auto* card = new ModuleCard(module, body);
        w_->modules.emplace(module, card);
        column->addWidget(card);
        connect(card, &ModuleCard::pushClicked, this, [](SyncModule m) { syncStatusProvider().syncModuleUp(m); });
        connect(card, &ModuleCard::pullClicked, this,
                [this](SyncModule m) { syncStatusProvider().syncModuleDown(businessId(), m); });
    }
    // The changes the server refused stay queued; they are named here with
    // the server's reason (the first few, the rest counted).
    w_->refused = new QWidget(body);
    auto* refusedColumn = new QVBoxLayout(w_->refused);
    refusedColumn->setContentsMargins(0, 6, 0, 0);
    refusedColumn->setSpacing(6);
    w_->refusedCaption = shared::caption(QString(), w_->refused);
    refusedColumn->addWidget(w_->refusedCaption);
    w_->refusedHint = new QLabel(QStringLiteral("Select a change to discard it: the next pull then brings the "
                                                "server's version of its record."),
                                 w_->refused);
    w_->refusedHint->setWordWrap(true);
    w_->refusedHint->setProperty("muted", true);
    w_->refusedHint->setFont(AppTheme::textFont(12));
    refusedColumn->addWidget(w_->refusedHint);
    w_->refusedList = new RecordListView(w_->refused);
    w_->refusedList->setTileDelegate(new sync::RefusedTileDelegate(w_->refusedList));
    w_->refusedList->setSpacing(TileSpacing{0, 8, 0, 0});
    refusedColumn->addWidget(w_->refusedList);
    column->addWidget(w_->refused);
    connect(w_->refusedList, &RecordListView::openRequested, this, [this](const Row& row) { discardRefused(row); });

    w_->lastSync = new QLabel(body);
    w_->lastSync->setAlignment(Qt::AlignCenter);
    w_->lastSync->setProperty("muted", true);
    w_->lastSync->setFont(AppTheme::textFont(12));
    column->addWidget(w_->lastSync);
    column->addStretch(1);
    scroll->setWidget(body);
    page->addWidget(scroll, 1);

    // Actions start a run and return at once; the engine shows its progress.
    connect(w_->master, &MasterSyncCard::pushClicked, this, [] { syncStatusProvider().pushOnly(); });
    connect(w_->master, &MasterSyncCard::pullClicked, this,
            [this] { syncStatusProvider().pullOnly(businessId(), role()); });
    connect(w_->master, &MasterSyncCard::fullSyncClicked, this,
            [this] { syncStatusProvider().syncAll(businessId(), role(), /*forceFull=*/true); });
    connect(w_->master, &MasterSyncCard::pushAllClicked, this, &SyncScreen::pushAll);

    connect(&syncStatusProvider(), &Notifier::changed, this, &SyncScreen::render);
    connect(&sessionProvider(), &Notifier::changed, this, &SyncScreen::render);
    connect(&sessionProvider(), &Notifier::changed, this, &SyncScreen::renderRefused);
    render();
    renderRefused();
}

SyncScreen::~SyncScreen() = default;

sync::MasterSyncCard* SyncScreen::masterCard() const
{
    return w_->master;
}

sync::ModuleCard* SyncScreen::moduleCard(SyncModule module) const
{
    return w_->modules.at(module);
}

QLabel* SyncScreen::lastSyncLabel() const
{
    return w_->lastSync;
}

QWidget* SyncScreen::refusedSection() const
{
    return w_->refused;
}

QLabel* SyncScreen::refusedCaptionLabel() const
{
    return w_->refusedCaption;
}

RecordListView* SyncScreen::refusedList() const
{
    return w_->refusedList;
}

QString SyncScreen::businessId() const
{
    const std::optional<UserSession>& session = sessionProvider().value();
    return session ? session->businessId.value_or(QString()) : QString();
}

QString SyncScreen::role() const
{
    const std::optional<UserSession>& session = sessionProvider().value();
    return session ? session->role : QString();
}

void SyncScreen::pushAll()
{
    // Queues every local record the queue lacks, then runs a full sync from
    // the pull markers. Started without waiting; it catches its own failures.
    [](QString businessId, QString role) -> QCoro::Task<> {
        try {
            co_await syncStatusProvider().pushAllLocalData(businessId);
            co_await syncStatusProvider().syncAll(businessId, role);
        } catch (...) {
            qCWarning(twl::log::sync).noquote()
                << QStringLiteral("Push All Local Data failed:") << describeException(std::current_exception());
        }
    }(businessId(), role());
}

void SyncScreen::render()
{
    const SyncService& engine = syncStatusProvider();
    w_->master->render(engine);
    const bool busy = engine.anyBusy();
    for (SyncModule module : kSyncModules)
        w_->modules.at(module)->render(engine.statusOf(module), busy);
    w_->lastSync->setVisible(engine.lastSyncTime().has_value());
    w_->lastSync->setText(QStringLiteral("Last full sync: ") + formatDateTime(engine.lastSyncTime()));
    // The queue changes only at the end of a run.
    if (wasBusy_ && !busy)
        renderRefused();
    wasBusy_ = busy;
}

std::optional<QueueSettler> SyncScreen::settler() const
{
    const std::optional<UserSession>& session = sessionProvider().value();
    if (!session || !role_rules::handlesOthersChanges(session->role))
        return std::nullopt;
    return QueueSettler{session->id, session->username, session->role, session->businessId.value_or(QString())};
}

void SyncScreen::renderWaiting(const Rows& authors)
{
    while (QLayoutItem* item = w_->waitingRows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const bool mayHandle = settler().has_value();
    for (const Row& author : authors) {
        auto* card = new QFrame(w_->waiting);
        card->setProperty("card", true);
        auto* column = new QVBoxLayout(card);
        column->setContentsMargins(14, 10, 14, 10);
        column->setSpacing(8);
        auto* text = new QLabel(waitingForOthersText({author}), card);
        text->setObjectName(QStringLiteral("waitingAuthor"));
        text->setWordWrap(true);
        text->setFont(AppTheme::textFont(13));
        column->addWidget(text);
        if (mayHandle) {
            auto* actions = new QHBoxLayout();
            actions->setSpacing(8);
            auto* send = new QPushButton(QStringLiteral("Send under my sign-in"), card);
            send->setObjectName(QStringLiteral("sendOthersChanges"));
            send->setProperty("kind", QStringLiteral("outlined"));
            auto* discard = new QPushButton(QStringLiteral("Discard…"), card);
            discard->setObjectName(QStringLiteral("discardOthersChanges"));
            discard->setProperty("kind", QStringLiteral("outlined"));
            for (QPushButton* button : {send, discard}) {
                button->setCursor(Qt::PointingHandCursor);
                button->setEnabled(!syncStatusProvider().anyBusy());
                actions->addWidget(button);
            }
            actions->addStretch(1);
            column->addLayout(actions);
            connect(send, &QPushButton::clicked, this, [this, author] { sendChangesOf(author); });
            connect(discard, &QPushButton::clicked, this, [this, author] { discardChangesOf(author); });
        }
        w_->waitingRows->addWidget(card);
    }
    w_->waiting->setVisible(!authors.isEmpty());
}

namespace {

// What the changes are, as their records read here: the first ten, one a
// line, and how many more.
QString changesList(const Rows& changes)
{
    constexpr qsizetype kListed = 10;
    QStringList lines;
    for (qsizetype i = 0; i < std::min(kListed, changes.size()); ++i)
        lines.append(QStringLiteral("• ") + refusedRecordText(changes.at(i)));
    if (changes.size() > kListed)
        lines.append(QStringLiteral("and %1 more").arg(changes.size() - kListed));
    return lines.join(u'\n');
}

} // namespace

void SyncScreen::sendChangesOf(Row author)
{
    const QString name = author.text(QStringLiteral("username"));
    const QString authorId = author.text(QStringLiteral("user_id"));
    const int count = int(author.integer(QStringLiteral("count")));
    ConfirmText question{
        .title = QStringLiteral("Send %1's Changes").arg(name),
        .message = QStringLiteral("%1 %2 of %3 will be sent under your sign-in, with your rights. The audit log "
                                  "records whose they were.\n\n%4")
                       .arg(count)
                       .arg(count == 1 ? QStringLiteral("change") : QStringLiteral("changes"), name,
                            changesList(SyncService::changesOf(authorId))),
        .confirmLabel = QStringLiteral("Send"),
        .destructive = false};
    settleConfirmed(
        std::move(question),
        [authorId](const QueueSettler& by) { syncStatusProvider().takeOverChangesOf(authorId, by); },
        [] { syncStatusProvider().pushOnly(); });
}

void SyncScreen::discardChangesOf(Row author)
{
    const QString name = author.text(QStringLiteral("username"));
    const QString authorId = author.text(QStringLiteral("user_id"));
    const Rows changes = SyncService::changesOf(authorId);
    ConfirmText question{.title = QStringLiteral("Discard %1's Changes").arg(name),
                         .message =
                             QStringLiteral("These changes never reached the server and will not be sent:\n\n%1\n\n"
                                            "The records stay on this device as they are; the next pull brings "
                                            "the server's versions. This cannot be undone.")
                                 .arg(changesList(changes)),
                         .confirmLabel = QStringLiteral("Discard")};
    settleConfirmed(std::move(question),
                    [authorId](const QueueSettler& by) { syncStatusProvider().discardChangesOf(authorId, by); });
}

void SyncScreen::discardRefused(Row refused)
{
    if (!settler())
        return;
    ConfirmText question{
        .title = QStringLiteral("Discard Refused Change"),
        .message = QStringLiteral("%1\nRefused by the server: %2\n\nDiscard this change? The next pull brings "
                                  "the server's version of the record.")
                       .arg(refused.text(QStringLiteral("record_text")), refused.text(QStringLiteral("last_error"))),
        .confirmLabel = QStringLiteral("Discard")};
    const qint64 id = refused.integer(QStringLiteral("id"));
    settleConfirmed(std::move(question), [id](const QueueSettler& by) { syncStatusProvider().discardRefused(id, by); });
}

void SyncScreen::settleConfirmed(ConfirmText question, Settle settle, std::function<void()> afterwards)
{
    [](QPointer<SyncScreen> self, ConfirmText question, Settle settle,
       std::function<void()> afterwards) -> QCoro::Task<> {
        const std::optional<bool> answer = co_await confirmDialog(self, std::move(question));
        if (!self || answer != true)
            co_return;
        const std::optional<QueueSettler> by = self->settler();
        if (!by)
            co_return;
        try {
            settle(*by);
        } catch (...) {
            SnackBar::show(self, describeException(std::current_exception()), SnackBar::Kind::Error);
            co_return;
        }
        self->renderRefused();
        if (afterwards)
            afterwards();
    }(QPointer<SyncScreen>(this), std::move(question), std::move(settle), std::move(afterwards));
}

void SyncScreen::renderRefused()
{
    Rows refused;
    int total = 0;
    Rows waiting;
    try {
        waiting = SyncService::waitingForOthers();
        refused = SyncService::refusedChanges(kRefusedShown);
        total = SyncService::refusedCount();
    } catch (const std::exception& error) {
        qCWarning(twl::log::sync).noquote() << QStringLiteral("Refused changes could not be read:") << error.what();
    }
    renderWaiting(waiting);
    w_->refusedHint->setVisible(settler().has_value());
    w_->refused->setVisible(!refused.isEmpty());
    if (refused.isEmpty())
        return;
    w_->refusedCaption->setText(refusedCaption(int(refused.size()), total));
    // What each record is, read once here rather than on every paint.
    for (Row& row : refused)
        row.set(QStringLiteral("record_text"), sync::refusedRecordText(row));
    // The list sits in the page's scroll area: a few tiles high, it scrolls
    // by itself beyond them.
    const int tile = w_->refusedList->tileDelegate()->tileHeight(refused.first(), width()) + 8;
    w_->refusedList->setFixedHeight(tile * int(std::min<qsizetype>(refused.size(), sync::kRefusedVisible)));
    w_->refusedList->setRows(std::move(refused));
}

void SyncScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (countsRefreshed_)
        return;
    countsRefreshed_ = true;
    // After the first frame, so the counts reflect the queue table.
    QTimer::singleShot(0, this, [] { syncStatusProvider().refreshPendingCounts(); });
}

} // namespace twl
