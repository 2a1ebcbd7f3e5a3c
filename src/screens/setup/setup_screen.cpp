#include "screens/setup/setup_screen.h"

#include "core/theme/app_theme.h"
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

SetupScreen::SetupScreen(QWidget* parent)
    : QWidget(parent), email_(new shared::FormField(QStringLiteral("Account Email"), icons::mail, false)),
      password_(new shared::FormField(QStringLiteral("Password"), icons::lock, true)),
      submit_(new BusyButton(QStringLiteral("Set Up This Computer"))), errorBox_(new shared::SignInErrorBox)
{
    setObjectName(QStringLiteral("SetupScreen"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto* appBar = new TitleBar(QStringLiteral("App Setup"));
    appBar->titleLabel()->setProperty("title", true);
    appBar->titleLabel()->setFont(AppTheme::titleFont(18));
    back_ = appBar->setLeading(icons::arrowBack, QStringLiteral("Back"),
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
    email_->edit()->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
    form->addWidget(email_);
    form->addSpacing(16);
    form->addWidget(password_);
    form->addSpacing(24);
    form->addWidget(submit_);
    form->addSpacing(16);
    form->addWidget(errorBox_);

    connect(email_->edit(), &QLineEdit::returnPressed, password_->edit(),
            [this] { password_->edit()->setFocus(Qt::TabFocusReason); });
    connect(password_->edit(), &QLineEdit::returnPressed, this, &SetupScreen::submit);
    connect(submit_, &QPushButton::clicked, this, &SetupScreen::submit);
    focusWhenShown(this, email_->edit());

    AccountSetupNotifier& setup = accountSetupProvider();
    wasDone_ = setup.value().done;
    connect(&setup, &Notifier::changed, this, &SetupScreen::render);
    render();
}

void SetupScreen::render()
{
    const AccountSetupState& state = accountSetupProvider().value();
    submit_->setBusy(state.loading);
    errorBox_->setMessage(state.error.value_or(QString()));
    const bool becameDone = state.done && !wasDone_;
    wasDone_ = state.done;
    if (becameDone)
        Q_EMIT navigationRequested(QStringLiteral("/login"));
}

void SetupScreen::submit()
{
    const QString emailError = setup::validateEmail(email_->text());
    const QString passwordError = setup::validatePassword(password_->text());
    email_->setError(emailError);
    password_->setError(passwordError);
    if (!emailError.isEmpty() || !passwordError.isEmpty())
        return;
    runSetup(email_->text().trimmed(), password_->text());
}

QCoro::Task<> SetupScreen::runSetup(QString email, QString password)
{
    // The outcome arrives through the setup state; the screen is not touched
    // after the wait.
    co_await accountSetupProvider().signInAccount(std::move(email), std::move(password));
}

} // namespace twl
