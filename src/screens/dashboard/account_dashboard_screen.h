#pragma once

#include "providers/account_dashboard_provider.h"

#include <QFrame>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <memory>

class QLabel;
class QVBoxLayout;

namespace twl {

class AsyncView;
class PullRefresh;
class TitleBar;

// The round logo of a business card: the image at the business's logo
// address once fetched, else the business's initial.
class BusinessLogo : public QFrame {
    Q_OBJECT
public:
    BusinessLogo(const QString& name, const std::optional<QString>& logoUrl, QWidget* parent = nullptr);

    bool showsImage() const { return !image_.isNull(); }
    QString initialText() const;
    // Shows `image` clipped to the circle (a null image keeps the initial).
    void setImage(const QImage& image);

    static constexpr int kDiameter = 44;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QCoro::Task<> load(QString url);

    QLabel* initial_;
    QImage image_;
};

// The account owner's home ("/account-dashboard"): every business of the
// account with its figures, a summary over all of them, and "Open" to work
// in one.
class AccountDashboardScreen : public QWidget {
    Q_OBJECT
public:
    explicit AccountDashboardScreen(QWidget* parent = nullptr);
    ~AccountDashboardScreen() override;

    TitleBar* titleBar() const;
    AsyncView* view() const;
    PullRefresh* pullRefresh() const;
    // Opens a business; a second call while one opening runs does nothing.
    QCoro::Task<> openBusiness(QString id, QString name);
    QCoro::Task<> runSync();

private:
    void render();
    QWidget* buildBody(const std::optional<UserSession>& session, const QList<BizStats>& list);
    QWidget* summarySection(const QList<BizStats>& list);
    QWidget* emptyState();
    QWidget* businessCard(const BizStats& business);

    struct Widgets;
    std::unique_ptr<Widgets> w_;
    bool opening_ = false;
};

} // namespace twl
