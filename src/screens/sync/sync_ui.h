#pragma once

#include "core/sync/sync_module.h"
#include "widgets/list_page.h"

#include <QAbstractButton>
#include <QColor>
#include <QFrame>
#include <QToolButton>
#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;

namespace twl {
class SyncService;
} // namespace twl

namespace twl::sync {

// The sync screen's cards and tiles, shown by `SyncScreen`.

// Refused changes in view before their list scrolls.
inline constexpr int kRefusedVisible = 4;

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

} // namespace twl::sync
