#pragma once

#include "screens/settings/settings_logic.h"

#include <QAbstractButton>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

class QLabel;

namespace twl {

class ExportProgress;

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
// administrative actions offered to the role. The page is built once; every
// change of the session, the sync status or the last sync time updates it in
// place.
class SettingsScreen : public QWidget {
    Q_OBJECT
public:
    explicit SettingsScreen(QWidget* parent = nullptr);
    ~SettingsScreen() override;

    // The row of `item`, or null when it is not offered (tests).
    settings::SettingsRowButton* row(settings::SettingsItem item) const;
    // The value shown beside an "ACCOUNT" or "SYNC" label, or null.
    QLabel* infoValue(const QString& label) const;
    // The box with the engine's error under "Status", or null.
    QLabel* syncErrorBox() const;
    bool isNoticeShown() const;
    bool isSyncSpinnerShown() const;

private:
    struct Page; // the page's widgets, made once
    QWidget* buildAccount(QWidget* parent);
    QWidget* buildSync(QWidget* parent);
    void buildRows();
    void render();
    void renderAccount();
    void renderSync();
    void renderRows();
    void activate(settings::SettingsItem item);
    QCoro::Task<> confirmLogout();
    QCoro::Task<> syncNow();
    // Writes a backup and offers it; the outcome shows in a snack bar.
    QCoro::Task<> backup();
    QCoro::Task<> exportAll();

    std::unique_ptr<Page> page_;
    bool backingUp_ = false;
    std::shared_ptr<ExportProgress> exportProgress_; // while the whole-business export runs
    QString shownBusinessId_;
    std::optional<QString> shownBusinessName_;
};

} // namespace twl
