/*
 * Records a payment received on a customer's account. PaymentForm lays out the amount, the method
 * (starting at "Cash") and notes, and prefills the amount from balancePrefill. On save it checks
 * the amount limit and then calls recordPayment synchronously. On failure it resets the busy
 * states and shows the error text if there is any. On success it clears the error box, runs done
 * and closes its sheet if the sheet still exists. openCustomerPaymentForm creates the form, opens
 * it in a sheet and focuses the amount field.
 */
#include "screens/customers/customer_payment_form.h"

#include "core/state/state.h"
#include "widgets/theme/app_theme.h"
#include "screens/customers/customers_logic.h"
#include "screens/shared/money_logic.h"
#include "screens/shared/shared_ui.h"
#include "widgets/amount_field.h"
#include "widgets/form.h"
#include "widgets/method_chooser.h"
#include "widgets/sheet.h"

#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

namespace twl {

using namespace customers;
using shared::plainLabel;

namespace {

class PaymentForm : public QWidget {
public:
    PaymentForm(Row customer, std::function<void()> done) : customer_(std::move(customer)), done_(std::move(done))
    {
        setObjectName(QStringLiteral("CustomerPaymentForm"));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(24, 8, 24, 24);
        layout->setSpacing(14);

        QLabel* title =
            shared::nameLabel(QStringLiteral("Record Payment \u2014 ") + customer_.text(QStringLiteral("name")), this);
        title->setObjectName(QStringLiteral("FormTitle"));
        title->setProperty("title", true);
        title->setFont(AppTheme::titleFont(22));
        title->setWordWrap(true);
        layout->addWidget(title);

        error_ = new FormErrorBox(this);
        layout->addWidget(error_);

        amount_ = new AmountField(this);
        amount_->setMoney(true);
        amount_->setObjectName(QStringLiteral("AmountField"));
        layout->addWidget(labeledField(QStringLiteral("Amount"), amount_));

        method_ = new MethodChooser(paymentMethods(), this);
        method_->setObjectName(QStringLiteral("MethodChooser"));
        method_->setMethod(QStringLiteral("Cash"));
        layout->addWidget(labeledField(QStringLiteral("Payment Method"), method_));

        notes_ = new QLineEdit(this);
        notes_->setObjectName(QStringLiteral("NotesField"));
        layout->addWidget(labeledField(QStringLiteral("Notes (optional)"), notes_));

        save_ = new BusyButton(QStringLiteral("Record Payment"), this);
        save_->setObjectName(QStringLiteral("SaveButton"));
        layout->addWidget(save_);
        Sheet::pinAction(save_);
        layout->addStretch(1);
        connect(save_, &QPushButton::clicked, this, [this] { save(); });
        submitOnEnter(this, save_);

        // Runs last, after amount_ and error_ exist, since prefill writes to both.
        prefill();
    }

private:
    // The customer's balance as the starting amount; an amount the user has
    // typed already is kept.
    void prefill()
    {
        try {
            const QString balance = balancePrefill(customer_.text(QStringLiteral("id")));
            if (!amount_->userEdited())
                amount_->setTextByCode(balance);
        } catch (...) {
            // The field stays empty, and says why; the user types the amount.
            error_->setError(QStringLiteral("The balance could not be read: ")
                             + describeException(std::current_exception()));
        }
    }

    void save()
    {
        // Returns at once while a save is already marked as under way.
        if (saving_)
            return;
        // The same limit is checked again inside recordPayment. Checking it here shows the message
        // before any busy state is set.
        if (const Result<void> limit = shared::checkAmountLimit(amount_->text()); !limit) {
            error_->setError(limit.errorText());
            return;
        }
        saving_ = true;
        save_->setBusy(true);
        // The sheet may be null when the form is not inside a sheet, so every use of it below is
        // guarded.
        Sheet* sheet = Sheet::of(this);
        if (sheet)
            sheet->setBusy(true);
        const Result<Row> row = recordPayment(customer_, amount_->text(), method_->method(), notes_->text());
        if (!row) { // nothing recorded; an amount that is no number above 0 says nothing
            saving_ = false;
            save_->setBusy(false);
            if (sheet)
                sheet->setBusy(false);
            // recordPayment returns an error with empty text for an amount that is missing, zero
            // or negative. So "0" or "abc" leaves the form idle with no message, as the comment
            // above says.
            if (!row.errorText().isEmpty())
                error_->setError(QStringLiteral("Save failed: ") + row.errorText());
            return;
        }
        error_->clear();
        // done_ may close or destroy the sheet, and with it this form. The QPointer then reads
        // null and the closing steps are skipped; no member is used after done_.
        QPointer<Sheet> own(sheet);
        if (done_)
            done_();
        if (own) {
            own->setBusy(false);
            own->done(true);
        }
    }

    Row customer_;
    std::function<void()> done_;
    bool saving_ = false;
    FormErrorBox* error_;
    AmountField* amount_;
    MethodChooser* method_;
    QLineEdit* notes_;
    BusyButton* save_;
};

} // namespace

Sheet* openCustomerPaymentForm(QWidget* anchor, const Row& customer, std::function<void()> done)
{
    auto* form = new PaymentForm(customer, std::move(done));
    Sheet* sheet = Sheet::open(anchor, form, {0.7, 0.95});
    // The plain findChild<AmountField*> returns the form's only AmountField.
    form->findChild<AmountField*>()->setFocus();
    return sheet;
}

} // namespace twl
