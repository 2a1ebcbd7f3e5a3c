#include "screens/shared/sign_in_ui.h"

#include "core/state/state.h"
#include "core/sync/sync_service.h"
#include "widgets/theme/app_theme.h"
#include "providers/auth_provider.h"
#include "widgets/dialogs.h"
#include "widgets/form.h"
#include "widgets/icons.h"
#include "widgets/snack_bar.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPointer>
#include <QStyle>
#include <QVBoxLayout>

namespace twl::log {
namespace {
Q_LOGGING_CATEGORY(auth, "twl.auth", QtWarningMsg)
} // namespace
} // namespace twl::log

namespace twl::shared {

SignInErrorBox::SignInErrorBox(QWidget* parent) : QFrame(parent), text_(new QLabel(this))
{
    setObjectName(QStringLiteral("SignInErrorBox"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(8);
    row->addWidget(icons::label(icons::errorOutline, AppTheme::error, 18, this), 0, Qt::AlignTop);
    text_->setTextFormat(Qt::PlainText);
    text_->setWordWrap(true);
    row->addWidget(text_, 1);
    hide();
}

void SignInErrorBox::setMessage(const QString& message)
{
    text_->setText(message);
    setVisible(!message.isEmpty());
}

QString SignInErrorBox::message() const
{
    return text_->text();
}

FormField::FormField(const QString& label, char16_t icon, bool password, QWidget* parent)
    : QWidget(parent), edit_(new QLineEdit), error_(new QLabel)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(labeledField(label, edit_, this));
    edit_->setAccessibleName(label);
    edit_->addAction(icons::icon(icon, AppTheme::textMuted), QLineEdit::LeadingPosition);
    if (password) {
        edit_->setEchoMode(QLineEdit::Password);
        eye_ = edit_->addAction(QIcon(), QLineEdit::TrailingPosition);
        connect(eye_, &QAction::triggered, this, [this] {
            edit_->setEchoMode(isTextHidden() ? QLineEdit::Normal : QLineEdit::Password);
            updateEye();
        });
        updateEye();
    }
    error_->setProperty("error", true);
    error_->setFont(AppTheme::textFont(12));
    error_->hide();
    column->addWidget(error_);
}

QString FormField::text() const
{
    return edit_->text();
}

void FormField::setError(const QString& message)
{
    error_->setText(message);
    error_->setVisible(!message.isEmpty());
    edit_->setProperty("invalid", !message.isEmpty());
    edit_->style()->unpolish(edit_);
    edit_->style()->polish(edit_);
}

QString FormField::error() const
{
    return error_->isVisibleTo(this) ? error_->text() : QString();
}

bool FormField::isTextHidden() const
{
    return edit_->echoMode() == QLineEdit::Password;
}

void FormField::updateEye()
{
    eye_->setIcon(icons::icon(isTextHidden() ? icons::visibilityOff : icons::visibility, AppTheme::textSecondary));
    eye_->setToolTip(isTextHidden() ? QStringLiteral("Show password") : QStringLiteral("Hide password"));
}

QString signOutKeyringText()
{
    return QStringLiteral("Signed out, but the saved sign-in could not be removed from this computer's keyring. "
                          "Unlock the system keyring (the desktop's password store), then sign in and out again.");
}

QString unsentAtSignOutText(int unsent)
{
    if (unsent <= 0)
        return {};
    return QStringLiteral("%1 change%2 made on this device %3 not reached the server yet. %4 kept here and sent "
                          "once you sign in again.")
        .arg(unsent)
        .arg(unsent == 1 ? QString() : QStringLiteral("s"))
        .arg(unsent == 1 ? QStringLiteral("has") : QStringLiteral("have"))
        .arg(unsent == 1 ? QStringLiteral("It is") : QStringLiteral("They are"));
}

QCoro::Task<> confirmSignOut(QWidget* anchor, QString message)
{
    QPointer<QWidget> self(anchor);
    SyncService& engine = SyncService::instance();
    engine.refreshPendingCounts();
    const QString unsent = unsentAtSignOutText(engine.totalPending());
    ConfirmText question{.title = QStringLiteral("Sign Out"),
                         .message = unsent.isEmpty() ? message : message + QStringLiteral("\n\n") + unsent,
                         .confirmLabel = QStringLiteral("Sign Out"),
                         .destructive = false};
    // Named first: a temporary inside co_await is destroyed twice by GCC 12.
    auto asking = confirmDialog(anchor, std::move(question));
    const std::optional<bool> answer = co_await std::move(asking);
    if (!self || answer != true)
        co_return;
    auto leaving = signOut(self);
    co_await std::move(leaving);
}

QCoro::Task<> signOut(QWidget* anchor)
{
    // The page that asked is gone once the signed-out state rebuilds the
    // router; its window stays.
    QPointer<QWidget> window = anchor ? anchor->window() : nullptr;
    try {
        co_await authProvider().logout();
    } catch (...) {
        qCWarning(twl::log::auth).noquote() << "sign-out:" << describeException(std::current_exception());
        if (window)
            SnackBar::show(window, signOutKeyringText(), SnackBar::Kind::Error, 8000);
    }
}

} // namespace twl::shared
