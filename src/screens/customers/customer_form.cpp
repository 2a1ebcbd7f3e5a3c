/*
 * Adds a customer to a business or edits one, in a sheet. The constructor fills the fields from
 * draftFor: blanks with a "0.00" limit when adding, or the row's values when editing. save
 * rebuilds a draft from the fields, checks it with checkDraft and an email format test, asks about
 * a same-name customer when adding, then calls addCustomer or updateCustomer. setSaving keeps
 * saving_, the button's busy state and the sheet's busy state together, and saving_ turns away a
 * second save while one is under way. openCustomerForm wraps the caller's onSaved so each
 * successful save first notifies the list refresh provider.
 */
#include "screens/customers/customer_form.h"

#include "core/database/db_notifier.h"
#include "widgets/theme/app_theme.h"
#include "screens/customers/customers_logic.h"
#include "screens/shared/party_logic.h"
#include "screens/shared/shared_ui.h"
#include "widgets/amount_field.h"
#include "widgets/dialogs.h"
#include "widgets/form.h"
#include "widgets/icons.h"
#include "widgets/sheet.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

namespace twl {

using namespace customers;

namespace {

// "Possible Duplicate": yes for "Add Anyway", no for "Cancel" or any other close.
QCoro::Task<bool> confirmDuplicate(QWidget* anchor, Row match)
{
    // Not a coroutine itself. The message is built from `match` before the task is returned, so
    // the task does not depend on `match` living on.
    return shared::confirmDuplicate(anchor, duplicateMessage(match));
}

// Adds a customer to a business or edits one, in a sheet; after a
// successful save it calls its on-saved action and closes its sheet.
class CustomerForm : public QWidget {
public:
    using OnSaved = std::function<void(const Row&)>;

    CustomerForm(QString businessId, std::optional<Row> existing, OnSaved onSaved);

private:
    QCoro::Task<> save();
    void setSaving(bool saving);

    // Used both for the same-name lookup and for addCustomer.
    QString businessId_;
    // Empty means the form adds a customer; holding a row means it edits that row. It also picks
    // the title and button text.
    std::optional<Row> existing_;
    OnSaved onSaved_;
    // True from setSaving(true) until the save ends or fails. It is what makes a repeated click or
    // Enter during the duplicate question return at once.
    bool saving_ = false;

    FormErrorBox* error_;
    QLineEdit* name_;
    QLineEdit* phone_;
    QLineEdit* email_;
    AmountField* creditLimit_;
    BusyButton* saveButton_;
};

CustomerForm::CustomerForm(QString businessId, std::optional<Row> existing, OnSaved onSaved)
    : businessId_(std::move(businessId)), existing_(std::move(existing)), onSaved_(std::move(onSaved))
{
    setObjectName(QStringLiteral("CustomerForm"));
    // The draft is built from existing_ only after existing_ has been initialised, which the
    // member order guarantees.
    const CustomerDraft draft = draftFor(existing_);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 8, 24, 24);
    layout->setSpacing(14);

    auto* title = new QLabel(existing_ ? QStringLiteral("Edit Customer") : QStringLiteral("Add Customer"), this);
    title->setObjectName(QStringLiteral("FormTitle"));
    title->setProperty("title", true);
    title->setFont(AppTheme::titleFont(22));
    layout->addWidget(title);

    error_ = new FormErrorBox(this);
    layout->addWidget(error_);

    name_ = new QLineEdit(draft.name, this);
    name_->setObjectName(QStringLiteral("NameField"));
    layout->addWidget(labeledField(QStringLiteral("Full Name"), name_));

    phone_ = new QLineEdit(draft.phone, this);
    phone_->setObjectName(QStringLiteral("PhoneField"));
    // Input method hints only guide on-screen keyboards; the field still accepts any text that is
    // typed.
    phone_->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    layout->addWidget(labeledField(QStringLiteral("Phone (optional)"), phone_));

    email_ = new QLineEdit(draft.email, this);
    email_->setObjectName(QStringLiteral("EmailField"));
    email_->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    email_->setPlaceholderText(QStringLiteral("customer@example.com"));
    email_->addAction(icons::icon(icons::mail, AppTheme::textSecondary), QLineEdit::LeadingPosition);
    layout->addWidget(labeledField(QStringLiteral("Email (optional)"), email_));

    creditLimit_ = new AmountField(this);
    creditLimit_->setMoney(true);
    creditLimit_->setObjectName(QStringLiteral("CreditLimitField"));
    creditLimit_->setAllowNegative(true); // stored as typed
    creditLimit_->setTextByCode(draft.creditLimit);
    auto* limitBox = labeledField(QStringLiteral("Credit Limit (0 = no limit)"), creditLimit_);
    auto* hint = new QLabel(QStringLiteral("Max balance allowed before further sales are blocked"), limitBox);
    hint->setProperty("muted", true);
    limitBox->layout()->addWidget(hint);
    layout->addWidget(limitBox);

    saveButton_ = new BusyButton(existing_ ? QStringLiteral("Save Changes") : QStringLiteral("Add Customer"), this);
    saveButton_->setObjectName(QStringLiteral("SaveButton"));
    layout->addWidget(saveButton_);
    Sheet::pinAction(saveButton_);
    layout->addStretch(1);

    // The lambda discards the task that save returns; its outcome shows through the form itself.
    connect(saveButton_, &QPushButton::clicked, this, [this] { save(); });
    submitOnEnter(this, saveButton_);
}

// Sheet::of can return null when the form is not inside a sheet; then only the button shows the
// busy state.
void CustomerForm::setSaving(bool saving)
{
    saving_ = saving;
    saveButton_->setBusy(saving);
    if (Sheet* sheet = Sheet::of(this))
        sheet->setBusy(saving);
}

QCoro::Task<> CustomerForm::save()
{
    if (saving_)
        co_return;
    // The credit limit goes through as its text. checkDraft and addCustomer or updateCustomer each
    // parse it themselves.
    const CustomerDraft draft{name_->text(), phone_->text(), email_->text(), creditLimit_->text()};
    // Draft errors go to the red box at the top. An email format error goes to the email field
    // itself, which also takes focus.
    if (const Result<void> check = checkDraft(draft); !check) {
        error_->setError(check.errorText());
        co_return;
    }
    // An email left blank or made only of spaces skips the format check.
    if (!draft.email.trimmed().isEmpty() && !shared::isEmailAddress(draft.email)) {
        setFieldError(email_, shared::emailFormatMessage());
        email_->setFocus(Qt::OtherFocusReason);
        co_return;
    }
    setSaving(true);
    error_->clear();
    // Everything after a co_await or a callback checks `self` first. The sheet may be closed and
    // the form destroyed while the duplicate question is open or during onSaved_.
    QPointer<CustomerForm> self(this);
    try {
        if (!existing_) {
            // Only adding asks about a same-name customer. Editing saves without asking, even when
            // the new name matches another customer.
            if (const std::optional<Row> match = findDuplicate(businessId_, draft.name)) {
                // (The task is named first: GCC 12 destroys a temporary in a
                // co_await twice.)
                QCoro::Task<bool> asking = confirmDuplicate(this, *match);
                const bool addAnyway = co_await std::move(asking);
                if (!self)
                    co_return;
                // Cancelling drops the busy state so the user can change the name and save again.
                if (!addAnyway) {
                    setSaving(false);
                    co_return;
                }
            }
        }
        const Result<Row> saved =
            existing_ ? updateCustomer(businessId_, *existing_, draft) : addCustomer(businessId_, draft);
        if (!saved) {
            setSaving(false);
            error_->setError(QStringLiteral("Save failed: ") + saved.errorText());
            co_return;
        }
        // onSaved_ runs before the sheet closes, with the saved row from addCustomer or
        // updateCustomer.
        if (onSaved_)
            onSaved_(saved.value());
        if (!self)
            co_return;
        if (Sheet* sheet = Sheet::of(this)) {
            // The sheet's busy state is cleared before done(true), so it does not close still
            // marked busy.
            sheet->setBusy(false);
            sheet->done(true);
        }
    } catch (...) {
        // The exception text is taken before the `self` check, so it does not depend on the form
        // still existing.
        const QString text = describeException(std::current_exception());
        if (!self)
            co_return;
        setSaving(false);
        error_->setError(QStringLiteral("Save failed: ") + text);
    }
}

} // namespace

Sheet* openCustomerForm(QWidget* anchor, const QString& businessId, std::optional<Row> existing,
                        std::function<void(const Row&)> onSaved)
{
    // The list refresh provider is notified first and the caller's onSaved second; an empty
    // onSaved is allowed.
    auto whenSaved = [onSaved = std::move(onSaved)](const Row& saved) {
        listRefreshProvider().notify();
        if (onSaved)
            onSaved(saved);
    };
    auto* form = new CustomerForm(businessId, std::move(existing), std::move(whenSaved));
    Sheet* sheet = Sheet::open(anchor, form, {0.85, 0.95});
    // The name field is found by the object name set in the constructor. If that name changes,
    // findChild returns null here.
    form->findChild<QLineEdit*>(QStringLiteral("NameField"))->setFocus();
    return sheet;
}

} // namespace twl
