/*
 * Builds the form that records a new payment or edits an existing one, and writes it through
 * recordPayment or editPayment. The constructor fills the fields from draftFor, shows the
 * outstanding balance when there is one, and wires Enter and the save button to save. save checks
 * the amount against the balance the form was opened with and requires a session. It then marks
 * the form and its sheet busy, and on success shows any notice, calls onSaved and closes the
 * sheet. When an edit is refused for going beyond its sale or purchase, a second button offers to
 * save the excess as a payment on account.
 */
#include "screens/payments/payment_form.h"

#include "core/services/balances.h"
#include "widgets/theme/app_theme.h"
#include "core/utils/formatters.h"
#include "providers/auth_provider.h"
#include "screens/shared/shared_ui.h"
#include "widgets/amount_field.h"
#include "widgets/form.h"
#include "widgets/method_chooser.h"
#include "widgets/sheet.h"
#include "widgets/snack_bar.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QPointer>
#include <QVBoxLayout>

namespace twl {

using namespace payments;
using shared::colouredLabel;
using shared::plainLabel;

namespace {

class PaymentForm : public QWidget {
public:
    PaymentForm(PartyKind kind, Row party, QString businessId, std::optional<Row> existing, double balance,
                std::function<void()> onSaved)
        : kind_(kind), party_(std::move(party)), businessId_(std::move(businessId)), existing_(std::move(existing)),
          balance_(balance), onSaved_(std::move(onSaved))
    {
        setObjectName(QStringLiteral("PaymentForm"));
        const PaymentDraft draft = draftFor(existing_);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(24, 8, 24, 24);
        layout->setSpacing(14);

        QLabel* title = plainLabel(existing_ ? QStringLiteral("Edit Payment") : QStringLiteral("Record Payment"), this);
        title->setObjectName(QStringLiteral("FormTitle"));
        title->setProperty("title", true);
        title->setFont(AppTheme::titleFont(22));
        layout->addWidget(title);
        QLabel* forWhom =
            colouredLabel(QStringLiteral("for ") + party_.text(QStringLiteral("name")), AppTheme::textSecondary, this);
        forWhom->setObjectName(QStringLiteral("FormParty"));
        layout->addWidget(forWhom);

        // Shown only while the party owes more than kSettledTolerance; a settled party gets no
        // outstanding line.
        if (balance_ > kSettledTolerance) {
            QLabel* outstanding =
                colouredLabel(QStringLiteral("Outstanding: ") + formatMoney(balance_), AppTheme::primary, this);
            outstanding->setObjectName(QStringLiteral("FormOutstanding"));
            outstanding->setFont(AppTheme::figureFont(15, 500));
            layout->addWidget(outstanding);
        }

        error_ = new FormErrorBox(this);
        layout->addWidget(error_);

        amount_ = new AmountField(this);
        amount_->setMoney(true);
        amount_->setObjectName(QStringLiteral("AmountField"));
        amount_->setTextByCode(draft.amount);
        layout->addWidget(labeledField(QStringLiteral("Amount Paid"), amount_));
        // Typing in the amount clears the last error message.
        connect(amount_, &QLineEdit::textEdited, this, [this] { error_->clear(); });

        method_ = new MethodChooser(paymentMethodsWithCheque(), this);
        method_->setObjectName(QStringLiteral("MethodChooser"));
        method_->setMethod(draft.method);
        layout->addWidget(labeledField(QStringLiteral("Payment Method"), method_));

        notes_ = new QPlainTextEdit(this);
        notes_->setObjectName(QStringLiteral("NotesField"));
        notes_->setPlainText(draft.notes);
        notes_->setTabChangesFocus(true);
        notes_->setFixedHeight(84);
        layout->addWidget(labeledField(QStringLiteral("Notes (optional)"), notes_));

        // Offered when an edit goes beyond the payment's sale or purchase.
        onAccount_ = new QPushButton(this);
        onAccount_->setObjectName(QStringLiteral("OnAccountButton"));
        onAccount_->setVisible(false);
        layout->addWidget(onAccount_);
        // Saves again with Excess::onAccount, so the edited payment keeps what its sale or
        // purchase can take and the rest is recorded as a separate payment.
        connect(onAccount_, &QPushButton::clicked, this, [this] { save(shared::Excess::onAccount); });
        // Any edit of the amount withdraws the offer, because the button's label names the excess
        // of the amount that was refused.
        connect(amount_, &QLineEdit::textEdited, onAccount_, &QWidget::hide);

        save_ = new BusyButton(existing_ ? QStringLiteral("Save Changes") : QStringLiteral("Record Payment"), this);
        save_->setObjectName(QStringLiteral("SaveButton"));
        layout->addWidget(save_);
        Sheet::pinAction(save_);
        layout->addStretch(1);
        // A plain save refuses any excess.
        connect(save_, &QPushButton::clicked, this, [this] { save(); });
        submitOnEnter(this, save_);
    }

private:
    // Ignores repeat clicks while a save is running. Hides the on-account offer first, so it
    // reappears only if this attempt is refused for excess again.
    void save(shared::Excess excess = shared::Excess::refuse)
    {
        if (save_->isBusy())
            return;
        onAccount_->hide();
        // For an edit the old amount is given back to the limit: with a balance of 50 and an old
        // payment of 20, up to 70 passes.
        const double oldAmount = existing_ ? existing_->real(QStringLiteral("amount")) : 0.0;
        if (const Result<void> amount = checkAmount(amount_->text(), balance_, oldAmount); !amount) {
            error_->setError(amount.errorText());
            return;
        }
        const std::optional<UserSession>& session = sessionProvider().value();
        if (!session) {
            error_->setError(QStringLiteral("Sign in to record payments."));
            return;
        }
        error_->clear();
        setBusy(true);
        // The draft carries the raw text; recordPayment and editPayment parse and check it again,
        // and check the balance once more at write time.
        const PaymentDraft draft{amount_->text(), method_->method(), notes_->toPlainText()};
        // excess is passed only to edits; a new payment is created on account, with no sale or
        // purchase to exceed.
        const PaymentResult result = existing_ ? editPayment(kind_, party_, *existing_, draft, *session, excess)
                                               : recordPayment(kind_, party_, businessId_, draft, *session);
        if (!result) {
            setBusy(false);
            error_->setError(result.errorText());
            // Only a write refused for going beyond its sale or purchase carries an excess; that
            // amount becomes the on-account button's label.
            if (const std::optional<double> extra = result.error().excess) {
                onAccount_->setText(shared::onAccountLabel(*extra));
                onAccount_->show();
            }
            return;
        }
        if (const QString& notice = result.value().notice; !notice.isEmpty())
            SnackBar::show(window(), notice, SnackBar::Kind::Info);
        // The sheet is taken before onSaved runs the caller's code and is checked again
        // afterwards; busy is cleared before done(true) closes it.
        QPointer<Sheet> sheet(Sheet::of(this));
        if (onSaved_)
            onSaved_();
        if (sheet) {
            sheet->setBusy(false);
            sheet->done(true);
        }
    }

    // Busy state goes to the save button and also to the enclosing sheet, when there is one.
    void setBusy(bool busy)
    {
        save_->setBusy(busy);
        if (Sheet* sheet = Sheet::of(this))
            sheet->setBusy(busy);
    }

    PartyKind kind_;
    Row party_;
    QString businessId_;
    std::optional<Row> existing_;
    double balance_;
    std::function<void()> onSaved_;
    FormErrorBox* error_;
    AmountField* amount_;
    MethodChooser* method_;
    QPlainTextEdit* notes_;
    QPushButton* onAccount_;
    BusyButton* save_;
};

} // namespace

// The form is searched again with findChild to focus its amount field and select its text, so
// typing replaces the starting 0.00 or the old amount.
Sheet* openPaymentForm(QWidget* anchor, PartyKind kind, const Row& party, const QString& businessId,
                       const std::optional<Row>& existing, double balance, std::function<void()> onSaved)
{
    auto* form = new PaymentForm(kind, party, businessId, existing, balance, std::move(onSaved));
    Sheet* sheet = Sheet::open(anchor, form, {0.7, 0.95});
    sheet->setObjectName(QStringLiteral("PaymentFormSheet"));
    AmountField* amount = form->findChild<AmountField*>();
    amount->setFocus();
    amount->selectAll();
    return sheet;
}

} // namespace twl
