#include "screens/suppliers/suppliers_screen.h"

#include "core/database/db_notifier.h"
#include "core/database/local_db.h"
#include "core/services/delete_guard.h"
#include "core/services/statement_service.h"
#include "core/theme/app_theme.h"
#include "core/utils/formatters.h"
#include "providers/auth_provider.h"
#include "providers/suppliers_provider.h"
#include "screens/parties/party_logic.h"
#include "screens/parties/party_ui.h"
#include "screens/suppliers/suppliers_logic.h"
#include "widgets/amount_field.h"
#include "widgets/async_view.h"
#include "widgets/dialogs.h"
#include "widgets/form.h"
#include "widgets/icons.h"
#include "widgets/method_chooser.h"
#include "widgets/pill.h"
#include "widgets/search_field.h"
#include "widgets/sheet.h"
#include "widgets/snack_bar.h"
#include "widgets/title_bar.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>

namespace twl {

namespace {

using namespace suppliers;
using parties::confirmDuplicate;
using parties::iconMessage;
using parties::plainLabel;
using parties::rgba;

// Blue of the "Edit" actions.
const QColor& kBlue = AppTheme::info;

QLabel* colouredLabel(const QString& text, const QColor& color, const QFont& font)
{
    QLabel* label = parties::colouredLabel(text, color);
    label->setFont(font);
    return label;
}

// The round delivery-truck badge of a supplier.
QLabel* truckBadge(int size)
{
    QLabel* badge = icons::label(icons::localShipping, AppTheme::primary, size / 2);
    badge->setFixedSize(size, size);
    badge->setAlignment(Qt::AlignCenter);
    badge->setStyleSheet(QStringLiteral("background: %1; border-radius: %2px;")
                             .arg(rgba(AppTheme::primary, 36))
                             .arg(size / 2));
    return badge;
}

// Takes every entry out of `layout`; its widgets go at once from view and
// are deleted once the event loop is back.
void clearLayout(QLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
}

QString failureText(std::exception_ptr failure)
{
    return describeException(failure);
}

QCoro::Task<> showCannotDelete(QWidget* anchor, QString reason)
{
    QWidget* body = iconMessage(icons::block, AppTheme::error, reason, QStringLiteral("CannotDeleteReason"));
    DialogPanel* dialog = DialogPanel::open(anchor, QStringLiteral("Cannot Delete"), body);
    dialog->setObjectName(QStringLiteral("CannotDeleteDialog"));
    dialog->addButton(QStringLiteral("OK"), QStringLiteral("text"), true);
    co_await Overlay::waitClosed(dialog);
}

// ---- a line of the list ---------------------------------------------------

struct TileActions {
    std::function<void()> open;
    std::function<void()> edit;
    std::function<void()> remove;
    std::function<void()> email;
};

class SupplierTile : public QFrame {
public:
    SupplierTile(const Row& supplier, TileActions actions, QWidget* parent = nullptr)
        : QFrame(parent), open_(std::move(actions.open))
    {
        setObjectName(QStringLiteral("SupplierTile"));
        setProperty("card", true);
        setCursor(Qt::PointingHandCursor);
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(14, 12, 14, 12);
        layout->setSpacing(12);
        layout->addWidget(truckBadge(42), 0, Qt::AlignTop);

        auto* who = new QVBoxLayout;
        who->setSpacing(2);
        QLabel* name = plainLabel(supplier.text(QStringLiteral("name")));
        name->setObjectName(QStringLiteral("SupplierName"));
        name->setFont(AppTheme::textFont(15, 600));
        who->addWidget(name);
        if (!supplier.isNull(QStringLiteral("phone"))) {
            QLabel* phone = plainLabel(supplier.text(QStringLiteral("phone")));
            phone->setProperty("secondary", true);
            who->addWidget(phone);
        }
        who->addStretch(1);
        layout->addLayout(who, 1);

        auto* side = new QVBoxLayout;
        side->setSpacing(6);
        const double balance = tileBalance(supplier);
        if (balance > 0) {
            auto* owe = new Pill(QStringLiteral("Owe: ") + formatMoney(balance), AppTheme::error);
            owe->setProperty("tag", QStringLiteral("owe"));
            owe->setTextFormat(Qt::PlainText);
            side->addWidget(owe, 0, Qt::AlignRight);
        } else {
            QLabel* settled = colouredLabel(QStringLiteral("Settled"), AppTheme::success, AppTheme::textFont(13, 600));
            settled->setObjectName(QStringLiteral("SettledLabel"));
            side->addWidget(settled, 0, Qt::AlignRight);
        }
        auto* actionsRow = new QHBoxLayout;
        actionsRow->setSpacing(10);
        actionsRow->addStretch(1);
        if (hasEmail(supplier)) {
            auto* chip = new Chip(QStringLiteral("Email"), icons::mail);
            chip->setObjectName(QStringLiteral("EmailChip"));
            connect(chip, &Chip::clicked, this, std::move(actions.email));
            actionsRow->addWidget(chip);
        }
        auto* edit = new QPushButton(QStringLiteral("Edit"));
        edit->setProperty("kind", QStringLiteral("text"));
        edit->setStyleSheet(QStringLiteral("color: %1;").arg(kBlue.name()));
        edit->setCursor(Qt::PointingHandCursor);
        connect(edit, &QPushButton::clicked, this, std::move(actions.edit));
        actionsRow->addWidget(edit);
        auto* remove = new QToolButton;
        remove->setObjectName(QStringLiteral("DeleteSupplier"));
        remove->setToolTip(QStringLiteral("Delete"));
        remove->setIcon(icons::icon(icons::deleteIcon, AppTheme::error, 20));
        remove->setAutoRaise(true);
        remove->setCursor(Qt::PointingHandCursor);
        connect(remove, &QToolButton::clicked, this, std::move(actions.remove));
        actionsRow->addWidget(remove);
        side->addLayout(actionsRow);
        layout->addLayout(side);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        const QPoint at = event->position().toPoint();
        if (event->button() == Qt::LeftButton && rect().contains(at) && open_ && !onAction(at))
            open_();
        QFrame::mouseReleaseEvent(event);
    }

private:
    // Whether `at` is over one of the line's own actions (a chip lets its
    // clicks through to the line).
    bool onAction(const QPoint& at) const
    {
        for (QWidget* w = childAt(at); w && w != this; w = w->parentWidget()) {
            if (qobject_cast<QAbstractButton*>(w) || qobject_cast<Chip*>(w))
                return true;
        }
        return false;
    }

    std::function<void()> open_;
};

// ---- the supplier form ------------------------------------------------------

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
        connect(name_, &QLineEdit::returnPressed, phone_, qOverload<>(&QWidget::setFocus));
        connect(phone_, &QLineEdit::returnPressed, email_, qOverload<>(&QWidget::setFocus));

        save_ = new BusyButton(existing_ ? QStringLiteral("Save Changes") : QStringLiteral("Add Supplier"));
        save_->setObjectName(QStringLiteral("SaveSupplier"));
        connect(save_, &QPushButton::clicked, this, [this] { _save(); });
        layout->addWidget(save_);
        layout->addStretch(1);
    }

private:
    void setSaving(bool saving)
    {
        save_->setBusy(saving);
        if (Sheet* sheet = Sheet::of(this))
            sheet->setBusy(saving);
    }

    QCoro::Task<> _save()
    {
        const SupplierDraft draft{name_->text(), phone_->text(), email_->text()};
        if (draft.name.trimmed().isEmpty() || save_->isBusy())
            co_return;
        QPointer<SupplierForm> self(this);
        setSaving(true);
        error_->clear();
        try {
            if (!existing_) {
                if (const std::optional<Row> match = findDuplicate(businessId_, draft.name)) {
                    const bool addAnyway = co_await confirmDuplicate(this, duplicateMessage(*match));
                    if (!self)
                        co_return;
                    if (!addAnyway) {
                        setSaving(false);
                        co_return;
                    }
                }
                addSupplier(businessId_, draft);
            } else {
                updateSupplier(businessId_, *existing_, draft);
            }
        } catch (...) {
            if (self) {
                error_->setError(failureText(std::current_exception()));
                setSaving(false);
            }
            co_return;
        }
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

// ---- the payment form ---------------------------------------------------------

class PaymentForm : public QWidget {
public:
    PaymentForm(Row supplier, std::function<void()> onPaid)
        : supplier_(std::move(supplier)), onPaid_(std::move(onPaid))
    {
        setObjectName(QStringLiteral("SupplierPaymentForm"));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(24, 24, 24, 24);
        layout->setSpacing(14);

        QLabel* title = plainLabel(QStringLiteral("Pay ") + supplier_.text(QStringLiteral("name")));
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
        amount_->setObjectName(QStringLiteral("PaymentAmount"));
        layout->addWidget(labeledField(QStringLiteral("Amount"), amount_));

        method_ = new MethodChooser(parties::paymentMethods());
        method_->setObjectName(QStringLiteral("PaymentMethod"));
        method_->setMethod(QStringLiteral("Cash"));
        layout->addWidget(labeledField(QStringLiteral("Payment Method"), method_));

        notes_ = new QLineEdit;
        notes_->setObjectName(QStringLiteral("PaymentNotes"));
        layout->addWidget(labeledField(QStringLiteral("Notes (optional)"), notes_));

        save_ = new BusyButton(QStringLiteral("Record Payment"));
        save_->setObjectName(QStringLiteral("RecordPaymentButton"));
        connect(save_, &QPushButton::clicked, this, [this] { _save(); });
        layout->addWidget(save_);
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
            if (!amount_->userEdited() && invoice_->currentIndex() <= 0)
                amount_->setTextByCode(prefill);
        } catch (...) {
            error_->setError(failureText(std::current_exception()));
        }
        try {
            open_ = loadOpenPurchases(supplierId);
        } catch (...) {
            open_.clear();
            error_->setError(failureText(std::current_exception()));
        }
        invoice_->clear();
        invoice_->addItem(QStringLiteral("General payment"));
        for (const Row& purchase : open_)
            invoice_->addItem(openPurchaseLabel(purchase), purchase.value(QStringLiteral("id")));
        invoiceField_->setVisible(!open_.isEmpty());
        connect(invoice_, &QComboBox::activated, this, [this](int index) {
            if (index > 0 && index <= open_.size())
                amount_->setTextByCode(outstandingText(open_.at(index - 1)));
        });
    }

    std::optional<QString> chosenPurchase() const
    {
        const QVariant id = invoice_->currentData();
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

    void _save()
    {
        if (save_->isBusy())
            return;
        setSaving(true);
        error_->clear();
        try {
            const std::optional<Row> payment = recordPayment(supplier_, chosenPurchase(), amount_->text(),
                                                             method_->method(), notes_->text());
            if (!payment) {
                setSaving(false); // an amount that is no number above 0 is ignored
                return;
            }
        } catch (...) {
            error_->setError(failureText(std::current_exception()));
            setSaving(false);
            return;
        }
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
    BusyButton* save_;
};

// ---- the detail ---------------------------------------------------------------

QWidget* purchaseCard(const PurchaseDetail& purchase)
{
    auto* card = new QFrame;
    card->setObjectName(QStringLiteral("PurchaseHistoryCard"));
    card->setProperty("card", true);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(14, 12, 14, 12);
    layout->setSpacing(8);

    auto* heading = new QHBoxLayout;
    heading->addWidget(icons::label(icons::shoppingBag, AppTheme::primary, 18));
    QLabel* title = plainLabel(purchaseHeading(purchase));
    title->setFont(AppTheme::textFont(13, 600));
    heading->addWidget(title, 1);
    heading->addWidget(colouredLabel(formatMoney(purchase.total), AppTheme::error, AppTheme::figureFont(14, 600)));
    layout->addLayout(heading);

    auto* items = new QGridLayout;
    items->setHorizontalSpacing(12);
    items->setVerticalSpacing(6);
    items->setColumnStretch(0, 1);
    int line = 0;
    for (const Row& item : purchase.items) {
        auto* product = new QVBoxLayout;
        product->setSpacing(0);
        QLabel* name = plainLabel(item.text(QStringLiteral("product_name")));
        name->setFont(AppTheme::textFont(13, 700));
        product->addWidget(name);
        QLabel* batch = plainLabel(QStringLiteral("Batch: ") + item.text(QStringLiteral("batch_number")));
        batch->setProperty("muted", true);
        product->addWidget(batch);
        items->addLayout(product, line, 0);
        QLabel* qty = plainLabel(itemQuantity(item));
        qty->setProperty("secondary", true);
        items->addWidget(qty, line, 1, Qt::AlignRight);
        QLabel* cost = plainLabel(QStringLiteral("@ ") + formatMoney(item.real(QStringLiteral("unit_cost"))));
        cost->setProperty("secondary", true);
        items->addWidget(cost, line, 2, Qt::AlignRight);
        QLabel* total = plainLabel(formatMoney(item.real(QStringLiteral("line_total"))));
        total->setFont(AppTheme::figureFont(13));
        items->addWidget(total, line, 3, Qt::AlignRight);
        ++line;
    }
    layout->addLayout(items);

    auto* rule = new QFrame;
    rule->setProperty("divider", true);
    rule->setFixedHeight(1);
    layout->addWidget(rule);
    auto* footer = new QHBoxLayout;
    footer->setSpacing(8);
    auto* paid = new Pill(QStringLiteral("Paid: ") + formatMoney(purchase.amountPaid), AppTheme::success);
    paid->setProperty("tag", QStringLiteral("paid"));
    footer->addWidget(paid);
    const double unpaid = purchaseBalance(purchase);
    auto* balance =
        new Pill(QStringLiteral("Balance: ") + formatMoney(unpaid), unpaid > 0.01 ? AppTheme::error : AppTheme::success);
    balance->setProperty("tag", QStringLiteral("balance"));
    footer->addWidget(balance);
    footer->addStretch(1);
    layout->addLayout(footer);
    return card;
}

QWidget* paymentRow(const Row& payment)
{
    auto* box = new QFrame;
    box->setObjectName(QStringLiteral("PaymentHistoryRow"));
    box->setStyleSheet(QStringLiteral("#PaymentHistoryRow { background: %1; border: 1px solid %2; border-radius: 10px; }")
                           .arg(rgba(AppTheme::success, 22), rgba(AppTheme::success, 70)));
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->setSpacing(10);
    layout->addWidget(icons::label(icons::payment, AppTheme::success, 20), 0, Qt::AlignTop);
    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    QLabel* title = plainLabel(QStringLiteral("Payment \u2014 ") + parties::methodOf(payment));
    title->setFont(AppTheme::textFont(13, 600));
    text->addWidget(title);
    QLabel* date = plainLabel(formatDate(parseDate(payment.text(QStringLiteral("payment_date")))));
    date->setProperty("secondary", true);
    text->addWidget(date);
    if (!payment.isNull(QStringLiteral("notes"))) {
        QLabel* notes = plainLabel(payment.text(QStringLiteral("notes")));
        notes->setProperty("muted", true);
        notes->setWordWrap(true);
        text->addWidget(notes);
    }
    layout->addLayout(text, 1);
    layout->addWidget(colouredLabel(formatMoney(payment.real(QStringLiteral("amount"))), AppTheme::success,
                                    AppTheme::figureFont(14, 600)),
                      0, Qt::AlignTop);
    return box;
}

class SupplierDetail : public QWidget {
public:
    SupplierDetail(Row supplier, std::function<void()> onChanged)
        : supplier_(std::move(supplier)), onChanged_(std::move(onChanged))
    {
        setObjectName(QStringLiteral("SupplierDetail"));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(20, 20, 20, 20);
        layout->setSpacing(14);

        auto* header = new QHBoxLayout;
        header->setSpacing(12);
        header->addWidget(truckBadge(44));
        auto* who = new QVBoxLayout;
        who->setSpacing(2);
        QLabel* name = plainLabel(supplier_.text(QStringLiteral("name")));
        name->setFont(AppTheme::titleFont(18, 700));
        who->addWidget(name);
        if (!supplier_.isNull(QStringLiteral("phone"))) {
            QLabel* phone = plainLabel(supplier_.text(QStringLiteral("phone")));
            phone->setProperty("secondary", true);
            who->addWidget(phone);
        }
        header->addLayout(who, 1);
        layout->addLayout(header);

        body_ = new QWidget;
        bodyLayout_ = new QVBoxLayout(body_);
        bodyLayout_->setContentsMargins(0, 0, 0, 0);
        bodyLayout_->setSpacing(12);
        view_ = new AsyncView(body_);
        layout->addWidget(view_, 1);

        // Every counted write may change the history; reloads coalesce to
        // one per event-loop turn.
        reloadTimer_.setSingleShot(true);
        reloadTimer_.setInterval(0);
        connect(&reloadTimer_, &QTimer::timeout, this, [this] { _reload(); });
        connect(&dbChangeProvider(), &Notifier::changed, this, [this] { reloadTimer_.start(); });
        _reload();
    }

private:
    void _reload()
    {
        try {
            show(loadHistory(supplier_.text(QStringLiteral("id"))));
        } catch (...) {
            view_->showError(failureText(std::current_exception()));
        }
    }

    void show(const SupplierHistory& history)
    {
        clearLayout(bodyLayout_);
        bodyLayout_->addWidget(summary(history));
        if (history.balance > 0) {
            auto* pay = new QPushButton(icons::icon(icons::payment, AppTheme::onPrimary, 18),
                                        QStringLiteral("Record Payment"));
            pay->setObjectName(QStringLiteral("OpenPaymentForm"));
            connect(pay, &QPushButton::clicked, this, [this] { _showPaymentForm(); });
            bodyLayout_->addWidget(pay);
        }
        QLabel* heading = plainLabel(QStringLiteral("TRANSACTION HISTORY"));
        heading->setProperty("muted", true);
        heading->setFont(AppTheme::textFont(12, 700));
        bodyLayout_->addWidget(heading);
        if (history.purchases.isEmpty() && history.payments.isEmpty()) {
            QLabel* none = plainLabel(QStringLiteral("No transactions yet."));
            none->setObjectName(QStringLiteral("NoTransactions"));
            none->setProperty("secondary", true);
            bodyLayout_->addWidget(none);
        }
        for (const PurchaseDetail& purchase : history.purchases)
            bodyLayout_->addWidget(purchaseCard(purchase));
        for (const Row& payment : history.payments)
            bodyLayout_->addWidget(paymentRow(payment));
        bodyLayout_->addStretch(1);
        view_->showContent();
    }

    QWidget* summary(const SupplierHistory& history)
    {
        const QColor color = history.balance > 0 ? AppTheme::error : AppTheme::success;
        auto* box = new QFrame;
        box->setObjectName(QStringLiteral("SupplierSummary"));
        box->setStyleSheet(QStringLiteral("#SupplierSummary { background: %1; border: 1px solid %2; border-radius: 12px; }")
                               .arg(rgba(color, 26), rgba(color, 90)));
        auto* layout = new QHBoxLayout(box);
        layout->setContentsMargins(16, 14, 16, 14);
        auto* left = new QVBoxLayout;
        left->setSpacing(4);
        left->addWidget(colouredLabel(QStringLiteral("We Owe"), color, AppTheme::textFont(14, 600)));
        QLabel* totals = plainLabel(QStringLiteral("Total Purchased: ") + formatMoney(history.totalPurchased)
                                    + QStringLiteral("  \u00b7  Payments: ") + formatMoney(history.totalPaid));
        totals->setObjectName(QStringLiteral("SupplierTotals"));
        totals->setProperty("secondary", true);
        totals->setWordWrap(true);
        left->addWidget(totals);
        layout->addLayout(left, 1);
        QLabel* figure = colouredLabel(formatMoney(history.balance), color, AppTheme::figureFont(26, 600));
        figure->setObjectName(QStringLiteral("SupplierBalance"));
        layout->addWidget(figure, 0, Qt::AlignVCenter);
        return box;
    }

    void _showPaymentForm()
    {
        QPointer<SupplierDetail> self(this);
        auto* form = new PaymentForm(supplier_, [self] {
            if (!self)
                return;
            if (self->onChanged_)
                self->onChanged_();
            // The payment form is the top-most layer; the detail stays.
            if (Overlay* top = Overlay::topmost(self))
                if (qobject_cast<Sheet*>(top) && top != Sheet::of(self))
                    top->done(true);
        });
        Sheet::open(this, form, {0.7, 0.95});
    }

    Row supplier_;
    std::function<void()> onChanged_;
    QWidget* body_;
    QVBoxLayout* bodyLayout_;
    AsyncView* view_;
    QTimer reloadTimer_;
};

} // namespace

// ---- the page -----------------------------------------------------------------

SuppliersScreen::SuppliersScreen(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("SuppliersScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    bar_ = new TitleBar(QStringLiteral("Suppliers"));
    bar_->addAction(icons::mail, QStringLiteral("Send Batch Statements"), [this] { _batchReminder(); });
    bar_->addAction(icons::refresh, QStringLiteral("Refresh"), [] {
        listRefreshProvider().notify();
        suppliersProvider().refresh();
    });
    layout->addWidget(bar_);

    searchField_ = new SearchField(QStringLiteral("Search suppliers\u2026"));
    searchField_->setObjectName(QStringLiteral("SupplierSearch"));
    auto* searchRow = new QWidget;
    auto* searchLayout = new QHBoxLayout(searchRow);
    searchLayout->setContentsMargins(16, 12, 16, 4);
    searchLayout->addWidget(searchField_);
    layout->addWidget(searchRow);
    connect(searchField_, &SearchField::searchChanged, this, [this](const QString& text) {
        search_ = text.trimmed();
        render();
    });

    list_ = new QWidget;
    listLayout_ = new QVBoxLayout(list_);
    listLayout_->setContentsMargins(16, 16, 16, 88);
    listLayout_->setSpacing(8);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(list_);
    view_ = new AsyncView(scroll);
    view_->setEmptyWidget(_empty());
    layout->addWidget(view_, 1);

    addButton_ = new QPushButton(icons::icon(icons::add, AppTheme::onPrimary, 20), QStringLiteral("Add Supplier"), this);
    addButton_->setObjectName(QStringLiteral("AddSupplierFab"));
    addButton_->setCursor(Qt::PointingHandCursor);
    connect(addButton_, &QPushButton::clicked, this, [this] { _showForm(std::nullopt); });

    connect(&suppliersProvider(), &Notifier::changed, this, &SuppliersScreen::render);
    connect(&sessionProvider(), &Notifier::changed, this, &SuppliersScreen::render);
    render();
}

QWidget* SuppliersScreen::_empty()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("SuppliersEmpty"));
    auto* layout = new QVBoxLayout(page);
    layout->addStretch(1);
    layout->addWidget(icons::label(icons::localShipping, AppTheme::textMuted, 64), 0, Qt::AlignHCenter);
    QLabel* text = plainLabel(QStringLiteral("No suppliers yet"));
    text->setProperty("secondary", true);
    text->setAlignment(Qt::AlignCenter);
    layout->addWidget(text);
    auto* add = new QPushButton(QStringLiteral("Add Supplier"));
    add->setObjectName(QStringLiteral("AddSupplierEmpty"));
    add->setProperty("kind", QStringLiteral("outlined"));
    connect(add, &QPushButton::clicked, this, [this] { _showForm(std::nullopt); });
    layout->addWidget(add, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    return page;
}

void SuppliersScreen::render()
{
    const AsyncValue<Rows>& state = suppliersProvider().state();
    if (state.isLoading()) {
        view_->showLoading();
        return;
    }
    if (state.hasError()) {
        view_->showError(state.errorText());
        return;
    }
    const Rows rows = parties::filterByNameOrPhone(state.value(), search_);
    clearLayout(listLayout_);
    if (rows.isEmpty()) {
        view_->showEmpty();
        return;
    }
    for (const Row& row : rows) {
        TileActions actions{
            [this, row] { _showDetail(row); },
            [this, row] { _showForm(row); },
            [this, row] { _deleteSupplier(row); },
            [this, row] { sendOne(row); },
        };
        listLayout_->addWidget(new SupplierTile(row, std::move(actions)));
    }
    listLayout_->addStretch(1);
    view_->showContent();
}

void SuppliersScreen::_showForm(const std::optional<Row>& existing)
{
    const std::optional<UserSession>& session = sessionProvider().value();
    const QString businessId = session ? session->businessId.value_or(QString()) : QString();
    auto* form = new SupplierForm(businessId, existing, [] { listRefreshProvider().notify(); });
    Sheet::open(this, form, {0.7, 0.95});
}

void SuppliersScreen::_showDetail(const Row& supplier)
{
    auto* detail = new SupplierDetail(supplier, [] { listRefreshProvider().notify(); });
    Sheet::open(this, detail, {0.75, 0.95});
}

QCoro::Task<> SuppliersScreen::_deleteSupplier(Row supplier)
{
    QPointer<SuppliersScreen> self(this);
    DeleteGuardResult check;
    try {
        check = DeleteGuard::instance().checkSupplier(supplier.text(QStringLiteral("id")));
    } catch (...) {
        SnackBar::show(this, failureText(std::current_exception()), SnackBar::Kind::Error);
        co_return;
    }
    if (!check.allowed) {
        co_await showCannotDelete(this, check.reason.value_or(QString()));
        co_return;
    }
    const std::optional<bool> answer =
        co_await confirmDialog(this, {.title = QStringLiteral("Delete Supplier"),
                                      .message = deleteQuestion(supplier),
                                      .confirmLabel = QStringLiteral("Delete")});
    if (!self || answer != true)
        co_return;
    const std::optional<UserSession> session = sessionProvider().value();
    if (!session)
        co_return;
    std::optional<QString> refusal;
    try {
        refusal = deleteSupplier(supplier, *session);
    } catch (...) {
        SnackBar::show(this, failureText(std::current_exception()), SnackBar::Kind::Error);
        co_return;
    }
    if (refusal)
        co_await showCannotDelete(this, *refusal);
}

QCoro::Task<> SuppliersScreen::_batchReminder()
{
    QPointer<SuppliersScreen> self(this);
    const QString businessName = parties::currentBusinessName();
    Rows rows;
    try {
        rows = suppliersOwed(parties::currentBusinessId());
    } catch (...) {
        SnackBar::show(this, failureText(std::current_exception()), SnackBar::Kind::Error);
        co_return;
    }
    if (rows.isEmpty()) {
        SnackBar::show(this, QStringLiteral("No outstanding supplier balances."), SnackBar::Kind::Success, 4000);
        co_return;
    }

    const BatchSummary summary = summarizeBatch(rows);
    auto* body = new QWidget;
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto* head = new QHBoxLayout;
    head->addWidget(icons::label(icons::mail, AppTheme::primary, 22));
    QLabel* count = plainLabel(summary.countLine);
    count->setObjectName(QStringLiteral("BatchCount"));
    count->setProperty("secondary", true);
    head->addWidget(count, 1);
    layout->addLayout(head);
    for (const Row& row : summary.shown) {
        auto* line = new QHBoxLayout;
        line->addWidget(plainLabel(row.text(QStringLiteral("name"))), 1);
        line->addWidget(colouredLabel(formatMoney(row.real(QStringLiteral("balance"))), AppTheme::error,
                                      AppTheme::figureFont(13, 600)));
        layout->addLayout(line);
    }
    DialogPanel* dialog = DialogPanel::open(this, QStringLiteral("Send Payment Schedules"), body);
    dialog->setObjectName(QStringLiteral("BatchDialog"));
    dialog->addButton(QStringLiteral("Cancel"), QStringLiteral("text"), false);
    dialog->addButton(QStringLiteral("Send Statements"), QString(), true);
    const QVariant answer = co_await Overlay::waitClosed(dialog);
    if (!self || answer != QVariant(true))
        co_return;

    const BatchOutcome outcome = co_await sendPaymentRequests(rows, businessName);
    if (self && outcome.failed > 0)
        SnackBar::show(self, failedRequestsMessage(outcome.failed), SnackBar::Kind::Error);
}

QCoro::Task<> SuppliersScreen::sendOne(Row supplier)
{
    QPointer<SuppliersScreen> self(this);
    try {
        co_await StatementService::instance().sendSupplierStatement(
            parties::currentBusinessName(), supplier.text(QStringLiteral("id")), supplier.text(QStringLiteral("name")));
    } catch (...) {
        if (self)
            SnackBar::show(self, QStringLiteral("Payment request failed: ") + failureText(std::current_exception()),
                           SnackBar::Kind::Error);
    }
}

void SuppliersScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeAddButton();
}

void SuppliersScreen::placeAddButton()
{
    addButton_->adjustSize();
    const QSize size = addButton_->sizeHint().expandedTo(QSize(150, 48));
    addButton_->setGeometry(width() - size.width() - 24, height() - size.height() - 24, size.width(), size.height());
    addButton_->raise();
}

} // namespace twl
