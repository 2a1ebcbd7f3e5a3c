/*
 * Builds the sign-in page: a scroll area holding a column at most 400 px wide, with a title, then
 * a card with the username and password fields, an error box and a busy button. Submitting checks
 * both fields with the login logic functions. When both pass, the trimmed username and the
 * untyped-over password go to the auth provider's login. The screen never reads the login's result
 * directly. Instead, render copies the provider's loading flag onto the button and its error onto
 * the error box, both whenever the provider reports a change and once at construction.
 */
#include "screens/auth/login_screen.h"

#include "widgets/theme/app_theme.h"
#include "providers/auth_provider.h"
#include "screens/auth/login_logic.h"
#include "screens/shared/sign_in_ui.h"
#include "widgets/form.h"
#include "widgets/icons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QVBoxLayout>

namespace twl {

// The widgets the screen updates after it is built.
struct LoginScreen::Widgets {
    shared::FormField* username = nullptr;
    shared::FormField* password = nullptr;
    BusyButton* signIn = nullptr;
    shared::SignInErrorBox* errorBox = nullptr;
};

// The four widgets are created without a parent; adding them to the card's layout below reparents
// them into the screen's widget tree.
LoginScreen::LoginScreen(QWidget* parent) : QWidget(parent), w_(std::make_unique<Widgets>())
{
    w_->username = new shared::FormField(QStringLiteral("Username"), icons::person, false);
    w_->password = new shared::FormField(QStringLiteral("Password"), icons::lock, true);
    w_->signIn = new BusyButton(QStringLiteral("Sign In"));
    w_->errorBox = new shared::SignInErrorBox;

    setObjectName(QStringLiteral("LoginScreen"));
    // The whole page sits in a scroll area so the form can still be reached when the window is
    // shorter than the column.
    auto* scroll = new QScrollArea(this);
    scroll->setFocusPolicy(Qt::NoFocus); // Tab stops at what it holds, not at its frame
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);

    auto* page = new QWidget;
    auto* centre = new QVBoxLayout(page);
    centre->setContentsMargins(24, 32, 24, 32);
    auto* column = new QWidget;
    column->setMaximumWidth(400);
    column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    // The column has stretch 1 and the side stretches 0, so the column takes the row's width up to
    // its 400 px maximum, and the stretches share whatever is left. On a wide window this keeps
    // the column centred.
    auto* row = new QHBoxLayout;
    row->addStretch(0);
    row->addWidget(column, 1);
    row->addStretch(0);
    // Equal stretches above and below the row centre the column vertically while the page is
    // taller than its content.
    centre->addStretch(1);
    centre->addLayout(row);
    centre->addStretch(1);
    scroll->setWidget(page);

    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* title = new QLabel(QStringLiteral("TWL"));
    title->setFont(AppTheme::titleFont(42, 700));
    title->setObjectName(QStringLiteral("LoginTitle"));
    title->setProperty("title", true);
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
    auto* brand = new QLabel(QStringLiteral("TARNWELL"));
    QFont brandFont = AppTheme::textFont(10);
    brandFont.setLetterSpacing(QFont::AbsoluteSpacing, 3);
    brand->setFont(brandFont);
    brand->setProperty("secondary", true);
    brand->setAlignment(Qt::AlignCenter);
    layout->addWidget(brand);
    layout->addSpacing(32);

    auto* card = new QFrame;
    card->setProperty("card", true);
    auto* form = new QVBoxLayout(card);
    form->setContentsMargins(24, 24, 24, 24);
    form->setSpacing(0);
    auto* welcome = new QLabel(QStringLiteral("Welcome back"));
    welcome->setFont(AppTheme::titleFont(22));
    welcome->setProperty("title", true);
    form->addWidget(welcome);
    form->addSpacing(4);
    auto* hint = new QLabel(QStringLiteral("Sign in to continue"));
    hint->setFont(AppTheme::textFont(13));
    hint->setProperty("secondary", true);
    form->addWidget(hint);
    form->addSpacing(24);
    form->addWidget(w_->username);
    form->addSpacing(16);
    form->addWidget(w_->password);
    form->addSpacing(16);
    form->addWidget(w_->errorBox);
    form->addSpacing(8);
    form->addWidget(w_->signIn);
    layout->addWidget(card);
    layout->addSpacing(24);

    auto* contact = new QLabel(QStringLiteral("Contact your administrator\nif you don't have an account."));
    contact->setProperty("secondary", true);
    contact->setAlignment(Qt::AlignCenter);
    layout->addWidget(contact);

    // Return in the username moves on; Return in the password signs in (also
    // while a sign-in runs: only the button is disabled then).
    connect(w_->username->edit(), &QLineEdit::returnPressed, w_->password->edit(),
            [this] { w_->password->edit()->setFocus(Qt::TabFocusReason); });
    connect(w_->password->edit(), &QLineEdit::returnPressed, this, &LoginScreen::submit);
    connect(w_->signIn, &QPushButton::clicked, this, &LoginScreen::submit);
    focusWhenShown(this, w_->username->edit());
    // Every change of the auth provider reruns render, so the button and error box follow sign-ins
    // started from here or from anywhere else. The direct call then shows any state that existed
    // before the screen was built, such as an error from an earlier attempt.
    connect(&authProvider(), &Notifier::changed, this, &LoginScreen::render);
    render();
}

// Defined here, where Widgets is a complete type, because the unique_ptr needs the complete type
// to delete it.
LoginScreen::~LoginScreen() = default;

shared::FormField* LoginScreen::usernameField() const
{
    return w_->username;
}

shared::FormField* LoginScreen::passwordField() const
{
    return w_->password;
}

BusyButton* LoginScreen::signInButton() const
{
    return w_->signIn;
}

shared::SignInErrorBox* LoginScreen::errorBox() const
{
    return w_->errorBox;
}

// An auth state without an error hands an empty string to the error box. The loading flag alone
// decides whether the button shows busy.
void LoginScreen::render()
{
    const AuthState& state = authProvider().value();
    w_->signIn->setBusy(state.loading);
    w_->errorBox->setMessage(state.error.value_or(QString()));
}

void LoginScreen::submit()
{
    // Both results are computed and both fields are given their error before the early return. So
    // an empty username and an empty password each show "Required" after one submit, not one at a
    // time.
    const QString usernameError = auth::validateUsername(w_->username->text());
    const QString passwordError = auth::validatePassword(w_->password->text());
    w_->username->setError(usernameError);
    w_->password->setError(passwordError);
    if (!usernameError.isEmpty() || !passwordError.isEmpty())
        return;
    // The username is trimmed, matching its check, while the password goes as typed. For example,
    // a password of three spaces passes validation and is sent unchanged. The returned task is
    // dropped; nothing waits for it here.
    signInWith(w_->username->text().trimmed(), w_->password->text());
}

// The strings are taken by value, so the coroutine frame owns its copies across the suspension
// after submit has returned.
QCoro::Task<> LoginScreen::signInWith(QString username, QString password)
{
    // The outcome arrives through the auth state; nothing here touches the
    // screen after the wait.
    co_await authProvider().login(std::move(username), std::move(password));
}

} // namespace twl
