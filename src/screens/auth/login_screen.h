#pragma once

#include <QWidget>

#include <QCoro/QCoroTask>

#include <memory>

namespace twl {

namespace shared {
class FormField;
class SignInErrorBox;
} // namespace shared

class BusyButton;

// The sign-in page ("/login"). Hands the username and password to the auth
// state holder and shows the sign-in's progress and error from its state;
// it never navigates itself (the route table's redirect does once a session
// exists).
class LoginScreen : public QWidget {
    Q_OBJECT
public:
    explicit LoginScreen(QWidget* parent = nullptr);
    ~LoginScreen() override;

    shared::FormField* usernameField() const;
    shared::FormField* passwordField() const;
    BusyButton* signInButton() const;
    shared::SignInErrorBox* errorBox() const;

private:
    void render();
    // Validates the form and signs in; run by the button and by the
    // password field's Return.
    void submit();
    QCoro::Task<> signInWith(QString username, QString password);

    struct Widgets;
    std::unique_ptr<Widgets> w_;
};

} // namespace twl
