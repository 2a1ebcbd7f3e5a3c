#pragma once

#include "core/sync/sync_module.h"
#include "core/sync/sync_tone.h"
#include "widgets/list_page.h"

#include <QAbstractButton>
#include <QColor>
#include <QFrame>
#include <QToolButton>
#include <QWidget>

#include <memory>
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

// A tappable tile: icon, bold label and subtitle, tinted with its tone's
// colour; drawn dark and grey while disabled. An optional badge sits over the
// icon.
class ActionTile : public QAbstractButton {
    Q_OBJECT
public:
    ActionTile(char16_t glyph, SyncTone tone, const QString& label, const QString& subtitle, QWidget* parent = nullptr);
    ~ActionTile() override;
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
    SyncTone tone_;
    struct Widgets;
    std::unique_ptr<Widgets> w_;
};

// A round icon button with a tooltip, tinted with its tone's colour, with
// an optional badge; dark with a grey icon while disabled.
class IconButton : public QToolButton {
    Q_OBJECT
public:
    IconButton(char16_t glyph, const QString& tooltip, QWidget* parent = nullptr);
    ~IconButton() override;
    void setTone(SyncTone tone);
    QColor color() const;
    void setBadge(const std::optional<QString>& badge);
    QString badgeText() const; // empty without a badge

protected:
    void changeEvent(QEvent* event) override;

private:
    void restyle();

    char16_t glyph_;
    SyncTone tone_ = SyncTone::idle;
    struct Widgets;
    std::unique_ptr<Widgets> w_;
};

// The master card: header, status line, Push and Pull tiles, Full Sync,
// Push All Local Data.
class MasterSyncCard : public QFrame {
    Q_OBJECT
public:
    explicit MasterSyncCard(QWidget* parent = nullptr);
    ~MasterSyncCard() override;
    void render(const SyncService& engine);

    QLabel* statusLabel() const;
    QLabel* unsentChip() const;
    QWidget* chip() const;
    ActionTile* pushTile() const;
    ActionTile* pullTile() const;
    QPushButton* fullSyncButton() const;
    QPushButton* pushAllButton() const;

Q_SIGNALS:
    void pushClicked();
    void pullClicked();
    void fullSyncClicked();
    void pushAllClicked();

private:
    struct Widgets;
    std::unique_ptr<Widgets> w_;
};

// One module's row: icon, name, status line, push and pull buttons.
class ModuleCard : public QFrame {
    Q_OBJECT
public:
    ModuleCard(SyncModule module, QWidget* parent = nullptr);
    ~ModuleCard() override;
    void render(const ModuleStatus& status, bool anyBusy);

    QLabel* statusLabel() const;
    IconButton* pushButton() const;
    IconButton* pullButton() const;

Q_SIGNALS:
    void pushClicked(twl::SyncModule module);
    void pullClicked(twl::SyncModule module);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    SyncModule module_;
    QString statusText_;
    struct Widgets;
    std::unique_ptr<Widgets> w_;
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
