#pragma once

#include <QStringList>
#include <QWidget>

#include <functional>

namespace twl {

// Guards a screen that some roles are not offered: it builds the screen only
// for the allowed roles (role texts compared exactly); to any other role it
// shows a short refusal and nothing of the screen or its data.
//
//   new RoleGate(session.role, {"Account", "Admin"}, [] { return new ProductsScreen; });
class RoleGate : public QWidget {
    Q_OBJECT
public:
    using Builder = std::function<QWidget*()>;

    RoleGate(const QString& role, const QStringList& allowed, Builder build, QWidget* parent = nullptr);

    static bool allows(const QString& role, const QStringList& allowed) { return allowed.contains(role); }
    static QString refusalText() { return QStringLiteral("This page is not available to your role."); }

    bool isAllowed() const { return content_ != nullptr; }
    // The built screen, or null when refused.
    QWidget* content() const { return content_; }
    // A "Back" button on the refusal (the router's way back).
    void setBackAction(std::function<void()> back);

private:
    QWidget* content_ = nullptr;
    QWidget* back_ = nullptr;
};

} // namespace twl
