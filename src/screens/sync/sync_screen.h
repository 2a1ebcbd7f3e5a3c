#pragma once

#include "core/sync/sync_module.h"
#include "widgets/list_page.h"

#include <QAbstractButton>
#include <QColor>
#include <QFrame>
#include <QToolButton>
#include <QWidget>

#include <map>
#include <optional>

class QLabel;
class QPushButton;

namespace twl {

class SyncService;
class TitleBar;

namespace sync_screen_detail {
class MasterSyncCard;
class ModuleCard;
} // namespace sync_screen_detail

// The sync manager ("/sync"): a live view of the sync engine with the
// whole-queue push, the pull of everything, the full sync, the queuing of
// every local record, and a push and a pull per module. Every action starts
// one run of the engine without waiting for it; progress and failures show
// through the engine's own state.
class SyncScreen : public QWidget {
    Q_OBJECT
public:
    explicit SyncScreen(QWidget* parent = nullptr);

    // The engine's state as shown (tests read the texts through these).
    sync_screen_detail::MasterSyncCard* masterCard() const { return master_; }
    sync_screen_detail::ModuleCard* moduleCard(SyncModule module) const { return modules_.at(module); }
    QLabel* lastSyncLabel() const { return lastSync_; }
    // The changes the server refused, with their reasons; hidden without any.
    QWidget* refusedSection() const { return refused_; }
    QLabel* refusedCaptionLabel() const { return refusedCaption_; }
    RecordListView* refusedList() const { return refusedList_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void render();
    // The business id and role of the signed-in user; empty texts without.
    QString businessId() const;
    QString role() const;
    void pushAll();
    // Reads the refused changes again (once per finished run, not per step).
    void renderRefused();

    TitleBar* titleBar_;
    sync_screen_detail::MasterSyncCard* master_;
    std::map<SyncModule, sync_screen_detail::ModuleCard*> modules_;
    QLabel* lastSync_;
    QWidget* refused_;
    QLabel* refusedCaption_;
    RecordListView* refusedList_;
    bool wasBusy_ = false;
    bool countsRefreshed_ = false;
};

namespace sync_screen_detail {

// A tappable tile: icon, bold label and subtitle, tinted with its colour;
// drawn dark and grey while disabled. An optional badge sits over the icon.
class ActionTile : public QAbstractButton {
    Q_OBJECT
public:
    ActionTile(char16_t glyph, const QColor& color, const QString& label, const QString& subtitle,
               QWidget* parent = nullptr);
    void setBadge(const std::optional<QString>& badge);
    QString badgeText() const; // empty without a badge

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void restyle();
    void placeBadgeOverIcon();

    char16_t glyph_;
    QColor color_;
    QLabel* icon_;
    QLabel* label_;
    QLabel* subtitle_;
    QLabel* badge_;
};

// A round icon button with a tooltip, tinted with its colour, with an
// optional badge; dark with a grey icon while disabled.
class IconButton : public QToolButton {
    Q_OBJECT
public:
    IconButton(char16_t glyph, const QString& tooltip, QWidget* parent = nullptr);
    void setColor(const QColor& color);
    QColor color() const { return color_; }
    void setBadge(const std::optional<QString>& badge);
    QString badgeText() const; // empty without a badge

protected:
    void changeEvent(QEvent* event) override;

private:
    void restyle();

    char16_t glyph_;
    QColor color_;
    QLabel* badge_;
};

// The master card: header, status line, Push and Pull tiles, Full Sync,
// Push All Local Data.
class MasterSyncCard : public QFrame {
    Q_OBJECT
public:
    explicit MasterSyncCard(QWidget* parent = nullptr);
    void render(const SyncService& engine);

    QLabel* statusLabel() const { return status_; }
    QLabel* unsentChip() const { return chipText_; }
    QWidget* chip() const { return chip_; }
    ActionTile* pushTile() const { return push_; }
    ActionTile* pullTile() const { return pull_; }
    QPushButton* fullSyncButton() const { return fullSync_; }
    QPushButton* pushAllButton() const { return pushAll_; }

Q_SIGNALS:
    void pushClicked();
    void pullClicked();
    void fullSyncClicked();
    void pushAllClicked();

private:
    QWidget* headerMark_;
    QLabel* headerIcon_;
    QWidget* headerSpinner_;
    QWidget* chip_;
    QLabel* chipText_;
    QLabel* status_;
    ActionTile* push_;
    ActionTile* pull_;
    QPushButton* fullSync_;
    QPushButton* pushAll_;
};

// One module's row: icon, name, status line, push and pull buttons.
class ModuleCard : public QFrame {
    Q_OBJECT
public:
    ModuleCard(SyncModule module, QWidget* parent = nullptr);
    void render(const ModuleStatus& status, bool anyBusy);

    QLabel* statusLabel() const { return status_; }
    IconButton* pushButton() const { return push_; }
    IconButton* pullButton() const { return pull_; }

Q_SIGNALS:
    void pushClicked(twl::SyncModule module);
    void pullClicked(twl::SyncModule module);

private:
    SyncModule module_;
    QLabel* icon_;
    QLabel* statusIcon_;
    QWidget* statusSpinner_;
    QLabel* status_;
    QString statusText_;
    IconButton* push_;
    IconButton* pull_;

protected:
    void resizeEvent(QResizeEvent* event) override;
};

// One refused change: its table and record, and the server's reason.
class RefusedTileDelegate : public RecordTileDelegate {
    Q_OBJECT
public:
    using RecordTileDelegate::RecordTileDelegate;

    int tileHeight(const Row& row, int width) const override;
    void paintTile(QPainter* painter, const QRect& tile, const Row& row, const TileState& state) const override;
    QMap<QString, QString> texts(const Row& row) const override;
};

} // namespace sync_screen_detail

} // namespace twl
