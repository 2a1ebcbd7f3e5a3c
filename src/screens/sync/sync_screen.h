#pragma once

#include "core/database/row.h"
#include "core/sync/sync_module.h"
#include "core/sync/sync_queue.h"
#include "widgets/list_page.h"

#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QPushButton;

namespace twl {

struct ConfirmText;
class SyncService;
class TitleBar;

namespace sync {
class MasterSyncCard;
class ModuleCard;
} // namespace sync

// The sync manager ("/sync"): a live view of the sync engine with the
// whole-queue push, the pull of everything, the full sync, the queuing of
// every local record, and a push and a pull per module. Every action starts
// one run of the engine without waiting for it; progress and failures show
// through the engine's own state.
class SyncScreen : public QWidget {
    Q_OBJECT
public:
    explicit SyncScreen(QWidget* parent = nullptr);
    ~SyncScreen() override;

    // The engine's state as shown (tests read the texts through these).
    sync::MasterSyncCard* masterCard() const;
    sync::ModuleCard* moduleCard(SyncModule module) const;
    QLabel* lastSyncLabel() const;
    // The changes the server refused, with their reasons; hidden without any.
    QWidget* refusedSection() const;
    QLabel* refusedCaptionLabel() const;
    RecordListView* refusedList() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void render();
    // The business id and role of the signed-in user; empty texts without.
    QString businessId() const;
    QString role() const;
    void pushAll();
    // The signed-in user, when their role may send or discard other users'
    // changes.
    std::optional<QueueSettler> settler() const;
    // One card per other author with changes queued here, with the actions
    // to send them under this sign-in or discard them.
    void renderWaiting(const Rows& authors);
    void sendChangesOf(Row author);
    void discardChangesOf(Row author);
    void discardRefused(Row refused);
    // Asks `question`; once it is confirmed, and while the signed-in user may
    // still settle other users' changes, runs `settle` with them and shows
    // the refused and waiting changes again, then runs `afterwards`. What
    // `settle` throws is shown, and nothing runs after it.
    using Settle = std::function<void(const QueueSettler& by)>;
    void settleConfirmed(ConfirmText question, Settle settle, std::function<void()> afterwards = {});
    // Reads the refused changes and the changes waiting for other users
    // again (once per finished run, not per step, and at each sign-in).
    void renderRefused();

    struct Widgets;
    std::unique_ptr<Widgets> w_;
    bool wasBusy_ = false;
    bool countsRefreshed_ = false;
};

} // namespace twl
