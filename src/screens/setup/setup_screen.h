#pragma once

#include <QWidget>

#include <QCoro/QCoroTask>

#include <memory>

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
    ~SetupScreen() override;

    shared::FormField* emailField() const;
    shared::FormField* passwordField() const;
    BusyButton* submitButton() const;
    shared::SignInErrorBox* errorBox() const;
    QToolButton* backButton() const;

Q_SIGNALS:
    // The path this page asks to go to; the route table connects it to the
    // router's go.
    void navigationRequested(const QString& path);

private:
    void render();
    void submit();
    QCoro::Task<> runSetup(QString email, QString password);

    struct Widgets;
    std::unique_ptr<Widgets> w_;
    bool wasDone_ = false;
};

} // namespace twl
