/*
 * A payment form for one supplier, shown in a sheet: an optional open purchase to apply the
 * payment to, an amount, a method and notes. load fills the amount from balancePrefill and lists
 * the open purchases; choosing one sets the amount to its outstanding sum. save checks the amount
 * limit, then calls recordPayment with the chosen purchase and an excess policy. When a payment is
 * refused for exceeding the purchase's due, the error carries the excess, and the on-account
 * button offers to save again with Excess::onAccount. On success the form only clears the sheet's
 * busy state and runs onPaid; it does not close itself.
 */
#include "screens/suppliers/supplier_payment_form.h"

#include "core/state/state.h"
#include "widgets/theme/app_theme.h"
#include "screens/shared/money_logic.h"
#include "screens/suppliers/suppliers_logic.h"
#include "screens/suppliers/suppliers_ui.h"
#include "widgets/amount_field.h"
#include "widgets/form.h"
#include "widgets/method_chooser.h"
#include "widgets/sheet.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace twl {

using namespace suppliers;
using shared::plainLabel;

namespace {

class PaymentForm : public QWidget {
public:
    PaymentForm(Row supplier, std::function<void()> onPaid) : supplier_(std::move(supplier)), onPaid_(std::move(onPaid))
    {
        setObjectName(QStringLiteral("SupplierPaymentForm"));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(24, 24, 24, 24);
        layout->setSpacing(14);

        QLabel* title = shared::nameLabel(QStringLiteral("Pay ") + supplier_.text(QStringLiteral("name")));
        title->setProperty("title", true);
        title->setFont(AppTheme::titleFont(16, 700));
        layout->addWidget(title);

        error_ = new FormErrorBox;
        layout->addWidget(error_);

        invoice_ = new QComboBox;
        invoice_->setObjectName(QStringLiteral("ApplyToInvoice"));
        invoiceField_ = labeledField(QStringLiteral("Apply to Invoice (optional)"), invoice_);
        layout->addWidget(invoiceField_);

        amount_ = new AmountField;
        amount_->setMoney(true);
        amount_->setObjectName(QStringLiteral("PaymentAmount"));
        layout->addWidget(labeledField(QStringLiteral("Amount"), amount_));

        method_ = new MethodChooser(paymentMethods());
        method_->setObjectName(QStringLiteral("PaymentMethod"));
        method_->setMethod(QStringLiteral("Cash"));
        layout->addWidget(labeledField(QStringLiteral("Payment Method"), method_));

        notes_ = new QLineEdit;
        notes_->setObjectName(QStringLiteral("PaymentNotes"));
        layout->addWidget(labeledField(QStringLiteral("Notes (optional)"), notes_));

        // Offered when the amount is more than the chosen purchase has due.
        onAccount_ = new QPushButton;
        onAccount_->setObjectName(QStringLiteral("OnAccountButton"));
        onAccount_->setVisible(false);
        layout->addWidget(onAccount_);
        connect(onAccount_, &QPushButton::clicked, this, [this] { save(shared::Excess::onAccount); });
        // Editing the amount or picking another invoice hides the on-account offer, because the
        // excess it names no longer applies.
        connect(amount_, &QLineEdit::textEdited, onAccount_, &QWidget::hide);
        connect(invoice_, &QComboBox::activated, onAccount_, &QWidget::hide);

        save_ = new BusyButton(QStringLiteral("Record Payment"));
        save_->setObjectName(QStringLiteral("RecordPaymentButton"));
        connect(save_, &QPushButton::clicked, this, [this] { save(); });
        submitOnEnter(this, save_);
        layout->addWidget(save_);
        Sheet::pinAction(save_);
        layout->addStretch(1);

        load();
    }

private:
    // The starting amount and the open purchases. A starting amount never
    // replaces what the user has typed or a purchase's outstanding amount.
    void load()
    {
        const QString supplierId = supplier_.text(QStringLiteral("id"));
        try {
            const QString prefill = balancePrefill(supplierId);
            // load runs while the combo is still empty, so currentIndex is -1 and the check passes
            // unless the user has typed an amount.
            if (!amount_->userEdited() && invoice_->currentIndex() <= 0)
                amount_->setTextByCode(prefill);
        } catch (...) {
            error_->setError(describeException(std::current_exception()));
        }
        try {
            // When the read fails, no purchases are offered and the invoice field is hidden.
            open_ = loadOpenPurchases(supplierId);
        } catch (...) {
            open_.clear();
            error_->setError(describeException(std::current_exception()));
        }
        invoice_->clear();
        invoice_->addItem(QStringLiteral("General payment"));
        for (const Row& purchase : open_)
            invoice_->addItem(openPurchaseLabel(purchase), purchase.value(QStringLiteral("id")));
        invoiceField_->setVisible(!open_.isEmpty());
        // Item indexes are offset by one because of "General payment": index 2 takes open_[1].
        // Index 0 leaves the amount as it is.
        connect(invoice_, &QComboBox::activated, this, [this](int index) {
            if (index > 0 && index <= open_.size())
                amount_->setTextByCode(outstandingText(open_.at(index - 1)));
        });
    }

    std::optional<QString> chosenPurchase() const
    {
        const QVariant id = invoice_->currentData();
        // Either the general payment or an item without an id means no purchase is chosen.
        if (invoice_->currentIndex() <= 0 || !id.isValid())
            return std::nullopt;
        return id.toString();
    }

    void setSaving(bool saving)
    {
        save_->setBusy(saving);
        if (Sheet* sheet = Sheet::of(this))
            sheet->setBusy(saving);
    }

    void save(shared::Excess excess = shared::Excess::refuse)
    {
        if (save_->isBusy())
            return;
        // The offer is hidden at each attempt and comes back only if this attempt reports an
        // excess.
        onAccount_->hide();
        // The limit check runs before the busy state is set, so a rejected amount leaves the form
        // editable.
        if (const Result<void> limit = shared::checkAmountLimit(amount_->text()); !limit) {
            error_->setError(limit.errorText());
            return;
        }
        setSaving(true);
        error_->clear();
        const Result<Row, shared::PaymentError> payment =
            recordPayment(supplier_, chosenPurchase(), amount_->text(), method_->method(), notes_->text(), excess);
        if (!payment) {
            setSaving(false); // an amount that is no number above 0 says nothing
            if (!payment.errorText().isEmpty())
                error_->setError(payment.errorText());
            // Only an excess refusal carries this value, and the button's label is built from it.
            if (const std::optional<double> extra = payment.error().excess) {
                onAccount_->setText(shared::onAccountLabel(*extra));
                onAccount_->show();
            }
            return;
        }
        // Only the sheet's busy state is cleared here. The save button stays busy, so further
        // clicks return at once.
        if (Sheet* sheet = Sheet::of(this))
            sheet->setBusy(false);
        if (onPaid_)
            onPaid_();
    }

    Row supplier_;
    std::function<void()> onPaid_;
    Rows open_;
    FormErrorBox* error_;
    QComboBox* invoice_;
    QWidget* invoiceField_;
    AmountField* amount_;
    MethodChooser* method_;
    QLineEdit* notes_;
    QPushButton* onAccount_;
    BusyButton* save_;
};

} // namespace

Sheet* openSupplierPaymentForm(QWidget* anchor, const Row& supplier, std::function<void()> onPaid)
{
    return Sheet::open(anchor, new PaymentForm(supplier, std::move(onPaid)), {0.7, 0.95});
}

} // namespace twl
