#pragma once

#include "core/services/balances.h"
#include "core/state/state.h"

#include <QWidget>

#include <QCoro/QCoroTask>

#include <memory>

class QVBoxLayout;

namespace twl {

class DrawerPanel;
class PullRefresh;
class TitleBar;

// The home of the current business ("/business-home"): a greeting, the
// payment shortcuts and five figures of the business, quick actions by role,
// and the business navigation drawer.
class BusinessHomeScreen : public QWidget {
    Q_OBJECT
public:
    explicit BusinessHomeScreen(QWidget* parent = nullptr);
    ~BusinessHomeScreen() override;

    TitleBar* titleBar() const;
    AsyncProvider<BusinessStats>& stats() { return *stats_; }
    // Opens the navigation drawer over the page (also Ctrl+M, or the menu
    // button of the title bar).
    DrawerPanel* openDrawer();
    // The account owner's way back: no business chosen, then the dashboard.
    QCoro::Task<> backToBusinesses();
    // Pulling the page down: one synchronisation, then the figures again.
    QCoro::Task<> pullToRefresh();
    PullRefresh* pullRefresh() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void renderSession();
    void renderStats();
    void orderFocus();
    QWidget* buildGreeting();
    QWidget* buildStatsGrid();
    QWidget* buildQuickActions(const QString& role);
    // Puts `widget` in the place of the section `slot` (greeting, figures,
    // quick actions), deleting the one it held.
    void replace(QWidget*& slot, QWidget* widget);

    std::unique_ptr<AsyncProvider<BusinessStats>> stats_;
    struct Widgets;
    std::unique_ptr<Widgets> w_;
};

} // namespace twl
