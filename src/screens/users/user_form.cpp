/*
 * Adds a user or edits an existing one, inside a sheet opened by openUserForm. Whether an existing
 * row was given decides the mode through isNew: editing locks the username, prefills the role and
 * business, and lets the password be left blank. Saving checks the fields with checkSave, requires
 * a business, then awaits the user admin service; success runs onSaved and closes the sheet,
 * failure shows the service's reason and unlocks the form. The saving_ flag keeps one save in
 * flight at a time.
 */
#include "screens/users/user_form.h"

#include "core/services/role_rules.h"
#include "core/services/user_admin_service.h"
#include "core/state/state.h"
#include "widgets/theme/app_theme.h"
#include "screens/users/users_logic.h"
#include "widgets/form.h"
#include "widgets/sheet.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

namespace twl {

using namespace users;

UserForm::UserForm(QString accountId, std::optional<Row> existing, OnSaved onSaved, QWidget* parent)
    : QWidget(parent), accountId_(std::move(accountId)), existing_(std::move(existing)), onSaved_(std::move(onSaved))
{
    setObjectName(QStringLiteral("UserForm"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 8, 24, 24);
    layout->setSpacing(14);

    auto* title = new QLabel(isNew() ? QStringLiteral("Add User") : QStringLiteral("Edit User"), this);
    title->setObjectName(QStringLiteral("FormTitle"));
    title->setProperty("title", true);
    title->setFont(AppTheme::titleFont(22));
    layout->addWidget(title);

    error_ = new FormErrorBox(this);
    layout->addWidget(error_);

    // Editable only when adding; updateUser is never given a username, so an edit cannot change
    // it.
    username_ = new QLineEdit(existing_ ? existing_->text(QStringLiteral("username")) : QString(), this);
    username_->setObjectName(QStringLiteral("UsernameField"));
    username_->setEnabled(isNew());
    layout->addWidget(labeledField(QStringLiteral("Username"), username_));

    role_ = new QComboBox(this);
    role_->setObjectName(QStringLiteral("RoleField"));
    // A missing or empty stored role falls back to admin, the first of the two offered roles.
    role_->addItems({role_rules::kAdmin, role_rules::kSales});
    const QString storedRole = existing_ ? existing_->text(QStringLiteral("role")) : QString();
    const QString role = storedRole.isEmpty() ? QString(role_rules::kAdmin) : storedRole;
    if (role_->findText(role) < 0)
        role_->insertItem(0, role); // shown as stored; the service refuses to keep it
    role_->setCurrentText(role);
    layout->addWidget(labeledField(QStringLiteral("Role"), role_));

    business_ = new QComboBox(this);
    business_->setObjectName(QStringLiteral("BusinessField"));
    business_->setPlaceholderText(QStringLiteral("Assign to business"));
    auto* businessColumn = new QWidget(this);
    auto* businessLayout = new QVBoxLayout(businessColumn);
    businessLayout->setContentsMargins(0, 0, 0, 0);
    businessLayout->setSpacing(4);
    businessLayout->addWidget(labeledField(QStringLiteral("Business"), business_));
    businessError_ = new QLabel(businessColumn);
    businessError_->setObjectName(QStringLiteral("BusinessError"));
    businessError_->setProperty("error", true);
    businessError_->setFont(AppTheme::textFont(12));
    businessError_->setWordWrap(true);
    businessError_->hide();
    businessLayout->addWidget(businessError_);
    layout->addWidget(businessColumn);
    // Any real pick (index 0 or above) hides the business error; resetting to no selection (-1)
    // leaves it as it is.
    connect(business_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0)
            businessError_->hide();
    });

    password_ = new QLineEdit(this);
    password_->setObjectName(QStringLiteral("PasswordField"));
    password_->setEchoMode(QLineEdit::Password);
    layout->addWidget(labeledField(
        isNew() ? QStringLiteral("Password") : QStringLiteral("New Password (leave blank to keep)"), password_));

    save_ = new BusyButton(isNew() ? QStringLiteral("Add User") : QStringLiteral("Save Changes"), this);
    save_->setObjectName(QStringLiteral("SaveButton"));
    layout->addWidget(save_);
    Sheet::pinAction(save_);
    layout->addStretch(1);

    // Both the button and Enter in the password field go through save, whose saving_ guard drops a
    // second press during a save.
    connect(save_, &QPushButton::clicked, this, [this] { save(); });
    connect(password_, &QLineEdit::returnPressed, this, [this] { save(); });
    // Runs last, once business_ and error_ both exist.
    loadBusinesses();
}

void UserForm::loadBusinesses()
{
    // The stored business is chosen by id after the list is filled; an empty id, or one not in the
    // list (findData gives -1), leaves the field empty so a business must be picked before saving.
    const QString chosen = existing_ ? existing_->text(QStringLiteral("business_id")) : QString();
    try {
        for (const Row& business : loadAccountBusinesses(accountId_))
            business_->addItem(business.text(QStringLiteral("name")), business.text(QStringLiteral("id")));
    } catch (...) {
        // Said, so that an empty field does not read as an account without businesses.
        error_->setError(QStringLiteral("The businesses could not be read: ")
                         + describeException(std::current_exception()));
    }
    business_->setCurrentIndex(chosen.isEmpty() ? -1 : business_->findData(chosen));
}

void UserForm::setSaving(bool saving)
{
    // Locks both the button and the enclosing sheet, when there is one, for the length of a save.
    saving_ = saving;
    save_->setBusy(saving);
    if (Sheet* sheet = Sheet::of(this))
        sheet->setBusy(saving);
}

QCoro::Task<> UserForm::save()
{
    // A save already awaiting the service makes later calls return at once.
    if (saving_)
        co_return;
    // A refusal says why, in the form.
    if (const Result<void> check = checkSave(username_->text(), password_->text(), isNew()); !check) {
        error_->setError(check.errorText());
        co_return;
    }
    // No selection gives an invalid QVariant and an item with an empty id gives an empty text;
    // both count as no business.
    const QVariant business = business_->currentData();
    const std::optional<QString> businessId = business.isValid() && !business.toString().isEmpty()
        ? std::optional<QString>(business.toString())
        : std::nullopt;
    if (!businessId) {
        // Only the business message shows in this case, so the general error is cleared.
        error_->clear();
        businessError_->setText(QString::fromLatin1(UserAdminService::kBusinessRequired));
        businessError_->show();
        business_->setFocus();
        co_return;
    }
    businessError_->hide();
    setSaving(true);
    error_->clear();
    // The form can be deleted while the service call is awaited, so self is checked before any
    // member is touched after resuming.
    QPointer<UserForm> self(this);
    // Built outside the awaited calls: a braced temporary inside a co_await
    // expression is destroyed twice by the compiler.
    QCoro::Task<Result<QString>> saving = isNew()
        ? UserAdminService::instance().addUser(
            NewUser{username_->text(), password_->text(), role_->currentText(), businessId})
        : UserAdminService::instance().updateUser(
            UserChange{existing_->text(QStringLiteral("id")), role_->currentText(), businessId, password_->text()});
    const Result<QString> result = co_await std::move(saving);
    if (!self)
        co_return;
    if (!result) {
        // The form unlocks only on failure; on success the sheet is closed instead.
        setSaving(false);
        error_->setError(result.errorText());
        co_return;
    }
    // The typed password is cleared once the service has accepted it.
    password_->clear();
    if (onSaved_)
        onSaved_();
    // onSaved may itself close or delete the form, hence a second check before the sheet is
    // touched.
    if (!self)
        co_return;
    // The sheet's busy state is released before done(true) closes it.
    if (Sheet* sheet = Sheet::of(this)) {
        sheet->setBusy(false);
        sheet->done(true);
    }
}

UserForm* openUserForm(QWidget* anchor, const QString& accountId, std::optional<Row> existing,
                       UserForm::OnSaved onSaved)
{
    // Created without a parent; Sheet::open receives the form to show it.
    auto* form = new UserForm(accountId, std::move(existing), std::move(onSaved));
    Sheet::open(anchor, form, {0.8, 0.95});
    // A new user starts at the username; an edit starts at the password, since the username field
    // is disabled there.
    if (form->isNew())
        form->usernameField()->setFocus();
    else
        form->passwordField()->setFocus();
    return form;
}

} // namespace twl
