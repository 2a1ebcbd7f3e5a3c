#include "screens/suppliers/supplier_detail.h"

#include "core/database/db_notifier.h"
#include "core/services/balances.h"
#include "core/state/state.h"
#include "core/theme/app_theme.h"
#include "core/utils/formatters.h"
#include "screens/parties/party_logic.h"
#include "screens/suppliers/supplier_payment_form.h"
#include "screens/suppliers/suppliers_logic.h"
#include "screens/suppliers/suppliers_ui.h"
#include "widgets/async_view.h"
#include "widgets/icons.h"
#include "widgets/pill.h"
#include "widgets/sheet.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace twl {

using namespace suppliers;

namespace {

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
    auto* balance = new Pill(QStringLiteral("Balance: ") + formatMoney(unpaid),
                             isOwedAmount(unpaid) ? AppTheme::error : AppTheme::success);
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
    box->setStyleSheet(
        QStringLiteral("#PaymentHistoryRow { background: %1; border: 1px solid %2; border-radius: 10px; }")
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
            view_->showError(describeException(std::current_exception()));
        }
    }

    void show(const SupplierHistory& history)
    {
        clearLayout(bodyLayout_);
        bodyLayout_->addWidget(summary(history));
        if (history.balance > 0) {
            auto* pay =
                new QPushButton(icons::icon(icons::payment, AppTheme::onPrimary, 18), QStringLiteral("Record Payment"));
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
        box->setStyleSheet(
            QStringLiteral("#SupplierSummary { background: %1; border: 1px solid %2; border-radius: 12px; }")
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
        openSupplierPaymentForm(this, supplier_, [self] {
            if (!self)
                return;
            if (self->onChanged_)
                self->onChanged_();
            // The payment form is the top-most layer; the detail stays.
            if (Overlay* top = Overlay::topmost(self))
                if (qobject_cast<Sheet*>(top) && top != Sheet::of(self))
                    top->done(true);
        });
    }

    Row supplier_;
    std::function<void()> onChanged_;
    QWidget* body_;
    QVBoxLayout* bodyLayout_;
    AsyncView* view_;
    QTimer reloadTimer_;
};

} // namespace

Sheet* openSupplierDetail(QWidget* anchor, const Row& supplier, std::function<void()> onChanged)
{
    return Sheet::open(anchor, new SupplierDetail(supplier, std::move(onChanged)), {0.75, 0.95});
}

} // namespace twl
