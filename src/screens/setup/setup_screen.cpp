/*
 * Builds the first-run setup page and keeps it in step with the account setup state. The
 * constructor lays out the form, wires Return and the button to submit, then subscribes to the
 * setup state's changed signal and renders once. Submit validates both fields locally and, only
 * when both pass, starts the sign-in without waiting for it. The outcome comes back through the
 * setup state: render mirrors its loading flag and error, and navigates to "/login" only when done
 * turns from false to true.
 */
#include "screens/setup/setup_screen.h"

#include "widgets/theme/app_theme.h"
#include "providers/account_setup_provider.h"
#include "screens/setup/setup_logic.h"
#include "screens/shared/sign_in_ui.h"
#include "widgets/form.h"
#include "widgets/icons.h"
#include "widgets/title_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace twl {

// The widgets the screen updates after it is built.
struct SetupScreen::Widgets {
    shared::FormField* email = nullptr;
    shared::FormField* password = nullptr;
    BusyButton* submit = nullptr;
    shared::SignInErrorBox* errorBox = nullptr;
    QToolButton* back = nullptr;
};

SetupScreen::SetupScreen(QWidget* parent) : QWidget(parent), w_(std::make_unique<Widgets>())
{
    // The widgets are made without a parent; adding them to the column's layout below gives them
    // one.
    w_->email = new shared::FormField(QStringLiteral("Account Email"), icons::mail, false);
    w_->password = new shared::FormField(QStringLiteral("Password"), icons::lock, true);
    w_->submit = new BusyButton(QStringLiteral("Set Up This Computer"));
    w_->errorBox = new shared::SignInErrorBox;

    setObjectName(QStringLiteral("SetupScreen"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto* appBar = new TitleBar(QStringLiteral("App Setup"));
    appBar->titleLabel()->setProperty("title", true);
    appBar->titleLabel()->setFont(AppTheme::titleFont(18));
    w_->back = appBar->setLeading(icons::arrowBack, QStringLiteral("Back"),
                                  [this] { Q_EMIT navigationRequested(QStringLiteral("/")); });
    outer->addWidget(appBar);

    auto* scroll = new QScrollArea;
    scroll->setFocusPolicy(Qt::NoFocus); // Tab stops at what it holds, not at its frame
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll, 1);
    auto* page = new QWidget;
    auto* centre = new QVBoxLayout(page);
    centre->setContentsMargins(24, 24, 24, 24);
    auto* column = new QWidget;
    column->setMaximumWidth(480);
    column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    // The column is at most 480 wide and takes the row's stretch first; once it reaches that cap,
    // the two zero-stretch spacers share what is left, so the form stays centred.
    auto* row = new QHBoxLayout;
    row->addStretch(0);
    row->addWidget(column, 1);
    row->addStretch(0);
    centre->addLayout(row);
    centre->addStretch(1);
    scroll->setWidget(page);

    auto* form = new QVBoxLayout(column);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(0);
    auto* help = new QLabel(QStringLiteral("Enter the email and password you registered with on the portal."));
    help->setProperty("secondary", true);
    help->setWordWrap(true);
    form->addWidget(help);
    form->addSpacing(24);
    w_->email->edit()->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
    form->addWidget(w_->email);
    form->addSpacing(16);
    form->addWidget(w_->password);
    form->addSpacing(24);
    form->addWidget(w_->submit);
    form->addSpacing(16);
    form->addWidget(w_->errorBox);

    // Return in the e-mail field moves focus to the password field; the password edit is the
    // context, so the connection ends when that edit is destroyed.
    connect(w_->email->edit(), &QLineEdit::returnPressed, w_->password->edit(),
            [this] { w_->password->edit()->setFocus(Qt::TabFocusReason); });
    connect(w_->password->edit(), &QLineEdit::returnPressed, this, &SetupScreen::submit);
    connect(w_->submit, &QPushButton::clicked, this, &SetupScreen::submit);
    focusWhenShown(this, w_->email->edit());

    AccountSetupNotifier& setup = accountSetupProvider();
    // Reads the done flag before connecting and rendering, so a setup that is already done when
    // the page is built does not navigate.
    wasDone_ = setup.value().done;
    connect(&setup, &Notifier::changed, this, &SetupScreen::render);
    render();
}

SetupScreen::~SetupScreen() = default;

shared::FormField* SetupScreen::emailField() const
{
    return w_->email;
}

shared::FormField* SetupScreen::passwordField() const
{
    return w_->password;
}

BusyButton* SetupScreen::submitButton() const
{
    return w_->submit;
}

shared::SignInErrorBox* SetupScreen::errorBox() const
{
    return w_->errorBox;
}

QToolButton* SetupScreen::backButton() const
{
    return w_->back;
}

void SetupScreen::render()
{
    const AccountSetupState& state = accountSetupProvider().value();
    w_->submit->setBusy(state.loading);
    w_->errorBox->setMessage(state.error.value_or(QString()));
    // Only the false-to-true edge navigates: with done going false, true, true, "/login" is asked
    // for once, on the second change.
    const bool becameDone = state.done && !wasDone_;
    wasDone_ = state.done;
    if (becameDone)
        Q_EMIT navigationRequested(QStringLiteral("/login"));
}

void SetupScreen::submit()
{
    // Both fields are checked and both errors are set before returning, so each field shows its
    // own message at once and an empty string clears a previous one.
    const QString emailError = setup::validateEmail(w_->email->text());
    const QString passwordError = setup::validatePassword(w_->password->text());
    w_->email->setError(emailError);
    w_->password->setError(passwordError);
    if (!emailError.isEmpty() || !passwordError.isEmpty())
        return;
    // The e-mail is passed trimmed, matching what validateEmail checked; the password is passed
    // exactly as typed. The returned task is not kept.
    runSetup(w_->email->text().trimmed(), w_->password->text());
}

// Takes the texts by value so the coroutine holds its own copies across the suspension.
QCoro::Task<> SetupScreen::runSetup(QString email, QString password)
{
    // The outcome arrives through the setup state; the screen is not touched
    // after the wait.
    co_await accountSetupProvider().signInAccount(std::move(email), std::move(password));
}

} // namespace twl
