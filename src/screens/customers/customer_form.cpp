#include "screens/customers/customer_form.h"

#include "core/database/db_notifier.h"
#include "core/theme/app_theme.h"
#include "screens/customers/customers_logic.h"
#include "screens/customers/customers_ui.h"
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
    return shared::confirmDuplicate(anchor, duplicateMessage(match));
}

} // namespace

CustomerFormSheet::CustomerFormSheet(QString businessId, std::optional<Row> existing, OnSaved onSaved, QWidget* parent)
    : QWidget(parent), businessId_(std::move(businessId)), existing_(std::move(existing)), onSaved_(std::move(onSaved))
{
    setObjectName(QStringLiteral("CustomerForm"));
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

    connect(saveButton_, &QPushButton::clicked, this, [this] { _save(); });
    submitOnEnter(this, saveButton_);
}

void CustomerFormSheet::setSaving(bool saving)
{
    saving_ = saving;
    saveButton_->setBusy(saving);
    if (Sheet* sheet = Sheet::of(this))
        sheet->setBusy(saving);
}

QCoro::Task<> CustomerFormSheet::_save()
{
    if (saving_)
        co_return;
    const CustomerDraft draft{name_->text(), phone_->text(), email_->text(), creditLimit_->text()};
    if (const std::optional<QString> problem = checkDraft(draft)) {
        error_->setError(*problem);
        co_return;
    }
    setSaving(true);
    error_->clear();
    QPointer<CustomerFormSheet> self(this);
    try {
        Row saved;
        if (!existing_) {
            if (const std::optional<Row> match = findDuplicate(businessId_, draft.name)) {
                const bool addAnyway = co_await confirmDuplicate(this, *match);
                if (!self)
                    co_return;
                if (!addAnyway) {
                    setSaving(false);
                    co_return;
                }
            }
            saved = addCustomer(businessId_, draft);
        } else {
            saved = updateCustomer(businessId_, *existing_, draft);
        }
        if (onSaved_)
            onSaved_(saved);
        if (!self)
            co_return;
        if (Sheet* sheet = Sheet::of(this)) {
            sheet->setBusy(false);
            sheet->done(true);
        }
    } catch (...) {
        const QString text = describeException(std::current_exception());
        if (!self)
            co_return;
        setSaving(false);
        error_->setError(QStringLiteral("Save failed: ") + text);
    }
}

void showAddCustomerSheet(QWidget* context, const QString& businessId, std::optional<Row> existing,
                          std::function<void(const Row&)> onCreated)
{
    auto onSaved = [onCreated = std::move(onCreated)](const Row& saved) {
        listRefreshProvider().notify();
        if (onCreated)
            onCreated(saved);
    };
    auto* form = new CustomerFormSheet(businessId, std::move(existing), std::move(onSaved));
    Sheet::open(context, form, {0.85, 0.95});
    form->findChild<QLineEdit*>(QStringLiteral("NameField"))->setFocus();
}

} // namespace twl
