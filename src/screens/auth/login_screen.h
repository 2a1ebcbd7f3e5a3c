#pragma once

#include <QWidget>

#include <QCoro/QCoroTask>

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

    shared::FormField* usernameField() const { return username_; }
    shared::FormField* passwordField() const { return password_; }
    BusyButton* signInButton() const { return signIn_; }
    shared::SignInErrorBox* errorBox() const { return errorBox_; }

private:
    void render();
    // Validates the form and signs in; run by the button and by the
    // password field's Return.
    void submit();
    QCoro::Task<> signInWith(QString username, QString password);

    shared::FormField* username_;
    shared::FormField* password_;
    BusyButton* signIn_;
    shared::SignInErrorBox* errorBox_;
};

} // namespace twl
