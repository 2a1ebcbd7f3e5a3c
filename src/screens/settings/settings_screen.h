#pragma once

#include "screens/settings/settings_logic.h"

#include <QAbstractButton>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <map>
#include <memory>

class QLabel;
class QScrollArea;

namespace twl {

class ExportProgress;

class TitleBar;

namespace settings {

// An action or navigation row: an icon, a title with an optional grey
// subtitle, and a mark at the right end (an icon, a chevron or a spinner).
class SettingsRowButton : public QAbstractButton {
    Q_OBJECT
public:
    SettingsRowButton(const QString& title, const QString& subtitle, QWidget* parent = nullptr);
    QLabel* titleLabel() const { return title_; }
    QLabel* subtitleLabel() const { return subtitle_; }

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return sizePolicy().hasHeightForWidth(); }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* title_;
    QLabel* subtitle_;
};

} // namespace settings

// The settings page ("/settings"): who is signed in, the state of the
// periodic sync with "Sync Now", shortcuts to the main pages and the
// administrative actions offered to the role. It keeps no state: every
// change of the session, the sync status or the last sync time redraws it.
class SettingsScreen : public QWidget {
    Q_OBJECT
public:
    explicit SettingsScreen(QWidget* parent = nullptr);

    // The row of `item`, or null when it is not offered (tests).
    settings::SettingsRowButton* row(settings::SettingsItem item) const;
    // The value shown beside an "ACCOUNT" or "SYNC" label, or null.
    QLabel* infoValue(const QString& label) const;
    // The box with the engine's error under "Status", or null.
    QLabel* syncErrorBox() const { return syncError_; }
    bool isNoticeShown() const { return notice_ != nullptr; }
    bool isSyncSpinnerShown() const { return syncSpinner_ != nullptr; }

private:
    void render();
    QWidget* buildContent();
    void activate(settings::SettingsItem item);
    QCoro::Task<> confirmLogout();
    QCoro::Task<> syncNow();
    // Writes a backup and offers it; the outcome shows in a snack bar.
    QCoro::Task<> backup();
    QCoro::Task<> exportAll();

    TitleBar* titleBar_;
    QScrollArea* scroll_;
    std::map<settings::SettingsItem, settings::SettingsRowButton*> rows_;
    std::map<QString, QLabel*> values_;
    QWidget* notice_ = nullptr;
    QLabel* syncError_ = nullptr;
    QWidget* syncSpinner_ = nullptr;
    bool backingUp_ = false;
    std::shared_ptr<ExportProgress> exportProgress_; // while the whole-business export runs
    QString builtBusinessId_;
    std::optional<QString> builtBusinessName_;
};

} // namespace twl
