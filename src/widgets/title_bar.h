#pragma once

#include <QFrame>

#include <functional>

class QHBoxLayout;
class QLabel;
class QToolButton;

namespace twl {

// The flat bar at the top of a screen: an optional leading button (back or
// menu), the title on the left, and icon actions (with tooltips) or other
// widgets on the right.
//
//   auto* bar = new TitleBar("Sales History");
//   bar->setLeading(icons::arrowBack, "Back", [] { AppRouter::current().back(); });
//   bar->addAction(icons::refresh, "Refresh", [this] { provider.invalidate(); });
class TitleBar : public QFrame {
    Q_OBJECT
public:
    explicit TitleBar(const QString& title, QWidget* parent = nullptr);

    QString title() const;
    void setTitle(const QString& title);
    QLabel* titleLabel() const { return title_; }

    // A leading back arrow (icons::arrowBack) is also the page's back control
    // for Esc, Alt+Left and the mouse's back button (AppRouter::navigateBack).
    QToolButton* setLeading(char16_t icon, const QString& tooltip, std::function<void()> onClick);
    QToolButton* addAction(char16_t icon, const QString& tooltip, std::function<void()> onClick);
    void addWidget(QWidget* widget);

    // The leading button or action with this tooltip, or null.
    QToolButton* button(const QString& tooltip) const;

    static constexpr int kHeight = 56;

private:
    QToolButton* makeButton(char16_t icon, const QString& tooltip, std::function<void()> onClick);

    QHBoxLayout* layout_;
    QLabel* title_;
    QToolButton* leading_ = nullptr;
};

} // namespace twl
