#pragma once

#include <QWidget>

#include <QCoro/QCoroTask>

class QToolButton;

namespace twl {

namespace shared {
class FormField;
class SignInErrorBox;
} // namespace shared

class BusyButton;
class TitleBar;

// The first-run account setup page ("/setup"): asks for the account's e-mail
// and password and hands them to the setup state holder. When the setup is
// done while the page is shown it asks to go to "/login" (the route table
// then takes the signed-in user home); the back arrow asks for "/".
class SetupScreen : public QWidget {
    Q_OBJECT
public:
    explicit SetupScreen(QWidget* parent = nullptr);

    shared::FormField* emailField() const { return email_; }
    shared::FormField* passwordField() const { return password_; }
    BusyButton* submitButton() const { return submit_; }
    shared::SignInErrorBox* errorBox() const { return errorBox_; }
    QToolButton* backButton() const { return back_; }

Q_SIGNALS:
    // The path this page asks to go to; the route table connects it to the
    // router's go.
    void navigationRequested(const QString& path);

private:
    void render();
    void submit();
    QCoro::Task<> runSetup(QString email, QString password);

    shared::FormField* email_;
    shared::FormField* password_;
    BusyButton* submit_;
    shared::SignInErrorBox* errorBox_;
    QToolButton* back_ = nullptr;
    bool wasDone_ = false;
};

} // namespace twl
