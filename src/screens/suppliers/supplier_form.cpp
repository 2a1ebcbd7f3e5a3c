/*
 * A form, shown in a sheet, that adds a supplier or edits an existing one. The fields start from
 * draftFor(existing_). save checks the name and email first. For a new supplier it then looks for
 * one of the same name and awaits the user's answer before writing through updateSupplier or
 * addSupplier. While saving, both the button and the sheet are busy. A failure clears that state
 * and shows in the error box; a success runs onSaved and closes the sheet.
 */
#include "screens/suppliers/supplier_form.h"

#include "core/state/state.h"
#include "widgets/theme/app_theme.h"
#include "screens/shared/party_logic.h"
#include "screens/shared/shared_ui.h"
#include "screens/suppliers/suppliers_logic.h"
#include "widgets/form.h"
#include "widgets/icons.h"
#include "widgets/sheet.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <QCoro/QCoroTask>

namespace twl {

using namespace suppliers;

namespace {

using shared::confirmDuplicate;

class SupplierForm : public QWidget {
public:
    SupplierForm(QString businessId, std::optional<Row> existing, std::function<void()> onSaved)
        : businessId_(std::move(businessId)), existing_(std::move(existing)), onSaved_(std::move(onSaved))
    {
        setObjectName(QStringLiteral("SupplierForm"));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(24, 24, 24, 24);
        layout->setSpacing(14);

        auto* title = new QLabel(existing_ ? QStringLiteral("Edit Supplier") : QStringLiteral("Add Supplier"));
        title->setProperty("title", true);
        title->setFont(AppTheme::titleFont(18, 700));
        layout->addWidget(title);

        error_ = new FormErrorBox;
        layout->addWidget(error_);

        const SupplierDraft draft = draftFor(existing_);
        name_ = new QLineEdit(draft.name);
        name_->setObjectName(QStringLiteral("SupplierNameField"));
        layout->addWidget(labeledField(QStringLiteral("Supplier Name"), name_));
        phone_ = new QLineEdit(draft.phone);
        phone_->setObjectName(QStringLiteral("PhoneField"));
        phone_->setInputMethodHints(Qt::ImhDialableCharactersOnly);
        layout->addWidget(labeledField(QStringLiteral("Phone (optional)"), phone_));
        email_ = new QLineEdit(draft.email);
        email_->setObjectName(QStringLiteral("EmailField"));
        email_->setInputMethodHints(Qt::ImhEmailCharactersOnly);
        email_->setPlaceholderText(QStringLiteral("orders@supplier.example"));
        email_->addAction(icons::icon(icons::mail, AppTheme::textSecondary, 18), QLineEdit::LeadingPosition);
        layout->addWidget(labeledField(QStringLiteral("Email (optional)"), email_));

        save_ = new BusyButton(existing_ ? QStringLiteral("Save Changes") : QStringLiteral("Add Supplier"));
        save_->setObjectName(QStringLiteral("SaveSupplier"));
        connect(save_, &QPushButton::clicked, this, [this] { save(); });
        layout->addWidget(save_);
        Sheet::pinAction(save_);
        submitOnEnter(this, save_);
        layout->addStretch(1);
    }

private:
    void setSaving(bool saving)
    {
        save_->setBusy(saving);
        if (Sheet* sheet = Sheet::of(this))
            sheet->setBusy(saving);
    }

    // save is a coroutine and may suspend at the duplicate question. The form can be destroyed
    // meanwhile, so self is checked after the co_await.
    QCoro::Task<> save()
    {
        const SupplierDraft draft{name_->text(), phone_->text(), email_->text()};
        // A second click while a save or the duplicate question is under way returns at once.
        if (save_->isBusy())
            co_return;
        // A name of blanks only counts as missing. The email is checked only when it has text, so
        // an empty email passes.
        if (draft.name.trimmed().isEmpty()) {
            setFieldError(name_, QStringLiteral("Name is required"));
            name_->setFocus(Qt::OtherFocusReason);
            co_return;
        }
        if (!draft.email.trimmed().isEmpty() && !shared::isEmailAddress(draft.email)) {
            setFieldError(email_, shared::emailFormatMessage());
            email_->setFocus(Qt::OtherFocusReason);
            co_return;
        }
        QPointer<SupplierForm> self(this);
        setSaving(true);
        error_->clear();
        try {
            if (!existing_) {
                // Only a new supplier is checked for a duplicate name; edits skip the check.
                if (const std::optional<Row> match = findDuplicate(businessId_, draft.name)) {
                    const bool addAnyway = co_await confirmDuplicate(this, duplicateMessage(*match));
                    if (!self)
                        co_return;
                    if (!addAnyway) {
                        setSaving(false);
                        co_return;
                    }
                }
            }
        } catch (...) { // the duplicate's read
            if (self) {
                error_->setError(describeException(std::current_exception()));
                setSaving(false);
            }
            co_return;
        }
        const Result<Row> saved =
            existing_ ? updateSupplier(businessId_, *existing_, draft) : addSupplier(businessId_, draft);
        if (!saved) {
            error_->setError(saved.errorText());
            setSaving(false);
            co_return;
        }
        // onSaved runs before the sheet closes. It may tear down the form, so self is checked
        // before closing.
        if (onSaved_)
            onSaved_();
        if (self) {
            if (Sheet* sheet = Sheet::of(self))
                sheet->done(true);
        }
    }

    QString businessId_;
    std::optional<Row> existing_;
    std::function<void()> onSaved_;
    FormErrorBox* error_;
    QLineEdit* name_;
    QLineEdit* phone_;
    QLineEdit* email_;
    BusyButton* save_;
};

} // namespace

Sheet* openSupplierForm(QWidget* anchor, const QString& businessId, std::optional<Row> existing,
                        std::function<void()> onSaved)
{
    return Sheet::open(anchor, new SupplierForm(businessId, std::move(existing), std::move(onSaved)), {0.7, 0.95});
}

} // namespace twl
