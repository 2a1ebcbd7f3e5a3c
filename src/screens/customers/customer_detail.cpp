#include "screens/customers/customer_detail.h"

#include "core/database/db_notifier.h"
#include "core/services/balances.h"
#include "core/state/state.h"
#include "core/theme/app_theme.h"
#include "core/utils/formatters.h"
#include "core/utils/quantity_text.h"
#include "screens/customers/customer_payment_form.h"
#include "screens/customers/customers_logic.h"
#include "screens/customers/customers_ui.h"
#include "widgets/icons.h"
#include "widgets/sheet.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace twl {

using namespace customers;

namespace {

QFrame* tintedBox(const QColor& color, QWidget* parent)
{
    auto* box = new QFrame(parent);
    box->setObjectName(QStringLiteral("TintedBox"));
    box->setStyleSheet(QStringLiteral("#TintedBox { background: %1; border: 1px solid %2; border-radius: 12px; }")
                           .arg(rgba(color, 26), rgba(color, 77)));
    return box;
}

QLabel* figure(const QString& text, const QColor& color, int px, QWidget* parent)
{
    QLabel* label = colouredLabel(text, color, parent);
    label->setFont(AppTheme::figureFont(px, 500));
    return label;
}

// A rounded chip tinted with `color`: "label: " and the value in figures.
QFrame* pill(const QString& label, const QString& value, const QColor& color, QWidget* parent)
{
    auto* chip = new QFrame(parent);
    chip->setObjectName(QStringLiteral("HistoryPill"));
    chip->setStyleSheet(QStringLiteral("#HistoryPill { background: %1; border: 1px solid %2; border-radius: 10px; }")
                            .arg(rgba(color, 26), rgba(color, 77)));
    auto* layout = new QHBoxLayout(chip);
    layout->setContentsMargins(8, 3, 8, 3);
    layout->setSpacing(0);
    layout->addWidget(colouredLabel(label + QStringLiteral(": "), color, chip));
    layout->addWidget(figure(value, color, 12, chip));
    chip->setProperty("pillText", label + QStringLiteral(": ") + value);
    return chip;
}

QWidget* saleHistoryCard(const SaleDetail& sale, QWidget* parent)
{
    auto* card = new QFrame(parent);
    card->setProperty("card", true);
    card->setObjectName(QStringLiteral("SaleHistoryCard"));
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(14, 12, 14, 12);
    layout->setSpacing(6);

    auto* head = new QHBoxLayout;
    head->addWidget(icons::label(icons::receipt, AppTheme::primary, 18));
    QLabel* date = plainLabel(QStringLiteral("Sale \u2014 ") + formatDate(parseDate(sale.saleDate)), card);
    date->setObjectName(QStringLiteral("SaleTitle"));
    date->setFont(AppTheme::textFont(14, 600));
    head->addWidget(date, 1);
    head->addWidget(figure(formatMoney(sale.total), AppTheme::text, 14, card));
    layout->addLayout(head);

    for (const Row& item : sale.items) {
        auto* line = new QHBoxLayout;
        line->setContentsMargins(26, 0, 0, 0);
        QLabel* name = plainLabel(item.text(QStringLiteral("product_name")), card);
        line->addWidget(name, 2);
        QLabel* qty = plainLabel(formatQuantity(item.value(QStringLiteral("qty_sold"))) + QLatin1Char(' ')
                                     + item.text(QStringLiteral("unit_name")),
                                 card);
        qty->setProperty("secondary", true);
        line->addWidget(qty, 1);
        QLabel* price = plainLabel(QStringLiteral("@ ") + formatMoney(item.real(QStringLiteral("unit_price"))), card);
        price->setProperty("secondary", true);
        line->addWidget(price, 1);
        QLabel* amount = figure(formatMoney(item.real(QStringLiteral("line_amount"))), AppTheme::text, 13, card);
        amount->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        line->addWidget(amount, 1);
        layout->addLayout(line);
    }

    auto* rule = new QFrame(card);
    rule->setProperty("divider", true);
    rule->setFixedHeight(1);
    layout->addWidget(rule);
    auto* foot = new QHBoxLayout;
    const double owing = sale.total - sale.amountPaid;
    foot->addWidget(pill(QStringLiteral("Paid"), formatMoney(sale.amountPaid), AppTheme::success, card));
    foot->addWidget(pill(QStringLiteral("Balance"), formatMoney(owing),
                         owing > kOwedThreshold ? AppTheme::error : AppTheme::success, card));
    foot->addStretch(1);
    layout->addLayout(foot);
    return card;
}

QWidget* paymentHistoryRow(const Row& payment, QWidget* parent)
{
    QFrame* row = tintedBox(AppTheme::success, parent);
    row->setProperty("paymentRow", true);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(14, 10, 14, 10);
    layout->addWidget(icons::label(icons::payment, AppTheme::success, 20), 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    QLabel* title = plainLabel(QStringLiteral("Payment \u2014 ") + methodOf(payment), row);
    title->setObjectName(QStringLiteral("PaymentTitle"));
    title->setFont(AppTheme::textFont(14, 600));
    texts->addWidget(title);
    QLabel* date = plainLabel(formatDate(parseDate(payment.text(QStringLiteral("payment_date")))), row);
    date->setProperty("secondary", true);
    texts->addWidget(date);
    if (!payment.isNull(QStringLiteral("notes"))) {
        QLabel* notes = plainLabel(payment.text(QStringLiteral("notes")), row);
        notes->setObjectName(QStringLiteral("PaymentNotes"));
        notes->setProperty("muted", true);
        notes->setWordWrap(true);
        texts->addWidget(notes);
    }
    layout->addLayout(texts, 1);
    layout->addWidget(figure(formatMoney(payment.real(QStringLiteral("amount"))), AppTheme::success, 15, row), 0,
                      Qt::AlignTop);
    return row;
}

class CustomerDetail : public QWidget {
public:
    CustomerDetail(Row customer, std::function<void()> onChanged)
        : customer_(std::move(customer)), onChanged_(std::move(onChanged))
    {
        setObjectName(QStringLiteral("CustomerDetail"));
        layout_ = new QVBoxLayout(this);
        layout_->setContentsMargins(24, 4, 24, 24);
        layout_->setSpacing(14);

        auto* header = new QHBoxLayout;
        header->setSpacing(14);
        header->addWidget(initialBadge(customer_.text(QStringLiteral("name")), 52, this));
        auto* names = new QVBoxLayout;
        names->setSpacing(2);
        QLabel* name = plainLabel(customer_.text(QStringLiteral("name")), this);
        name->setObjectName(QStringLiteral("CustomerName"));
        name->setFont(AppTheme::titleFont(22));
        names->addWidget(name);
        if (!customer_.isNull(QStringLiteral("phone"))) {
            QLabel* phone = plainLabel(customer_.text(QStringLiteral("phone")), this);
            phone->setProperty("secondary", true);
            names->addWidget(phone);
        }
        header->addLayout(names, 1);
        layout_->addLayout(header);

        reloadTimer_.setSingleShot(true);
        reloadTimer_.setInterval(0);
        connect(&reloadTimer_, &QTimer::timeout, this, [this] { reload(); });
        connect(&dbChangeProvider(), &Notifier::changed, this, [this] { reloadTimer_.start(); });
        reload();
    }

private:
    void reload()
    {
        QWidget* next = nullptr;
        try {
            next = buildBody(loadHistory(customer_.text(QStringLiteral("id"))));
        } catch (...) {
            if (body_)
                return; // the history shown stays until a load succeeds
            QLabel* failure = colouredLabel(describeException(std::current_exception()), AppTheme::error);
            failure->setObjectName(QStringLiteral("HistoryError"));
            failure->setAlignment(Qt::AlignCenter);
            failure->setWordWrap(true);
            next = failure;
        }
        if (body_)
            body_->deleteLater();
        body_ = next;
        layout_->addWidget(body_);
    }

    QWidget* buildBody(const CustomerHistory& history)
    {
        auto* body = new QWidget(this);
        body->setObjectName(QStringLiteral("HistoryBody"));
        auto* layout = new QVBoxLayout(body);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(12);

        if (history.credit > kSettledTolerance) {
            QFrame* credit = tintedBox(kCreditBlue, body);
            credit->setObjectName(QStringLiteral("CreditBox"));
            auto* row = new QHBoxLayout(credit);
            row->setContentsMargins(16, 12, 16, 12);
            auto* texts = new QVBoxLayout;
            QLabel* heading = colouredLabel(QStringLiteral("Credit Available"), kCreditBlue, credit);
            heading->setFont(AppTheme::textFont(14, 600));
            texts->addWidget(heading);
            QLabel* note = plainLabel(QStringLiteral("Will be auto-applied on next sale"), credit);
            note->setProperty("secondary", true);
            texts->addWidget(note);
            row->addLayout(texts, 1);
            QLabel* amount = figure(formatMoney(history.credit), kCreditBlue, 18, credit);
            amount->setObjectName(QStringLiteral("CreditAmount"));
            row->addWidget(amount);
            layout->addWidget(credit);
        }

        const bool owes = history.balance > 0;
        const QColor tone = owes ? AppTheme::primary : AppTheme::success;
        QFrame* balance = tintedBox(tone, body);
        balance->setObjectName(QStringLiteral("BalanceBox"));
        auto* row = new QHBoxLayout(balance);
        row->setContentsMargins(16, 14, 16, 14);
        auto* texts = new QVBoxLayout;
        QLabel* heading =
            colouredLabel(owes ? QStringLiteral("Balance Owed") : QStringLiteral("Settled"), tone, balance);
        heading->setObjectName(QStringLiteral("BalanceHeading"));
        heading->setFont(AppTheme::textFont(14, 600));
        texts->addWidget(heading);
        QLabel* totals = plainLabel(QStringLiteral("Invoiced: ") + formatMoney(history.invoiced)
                                        + QStringLiteral("  \u00B7  Total Paid: ") + formatMoney(history.totalPaid),
                                    balance);
        totals->setObjectName(QStringLiteral("BalanceTotals"));
        totals->setProperty("secondary", true);
        texts->addWidget(totals);
        row->addLayout(texts, 1);
        QLabel* amount = figure(formatMoney(history.balance), tone, 24, balance);
        amount->setObjectName(QStringLiteral("BalanceAmount"));
        row->addWidget(amount);
        layout->addWidget(balance);

        if (owes) {
            auto* record = new QPushButton(icons::icon(icons::payment, AppTheme::onPrimary),
                                           QStringLiteral("Record Payment"), body);
            record->setObjectName(QStringLiteral("RecordPaymentButton"));
            connect(record, &QPushButton::clicked, this, [this] { showPaymentForm(); });
            layout->addWidget(record);
        }

        QLabel* history_heading = plainLabel(QStringLiteral("TRANSACTION HISTORY"), body);
        history_heading->setProperty("muted", true);
        history_heading->setFont(AppTheme::textFont(12, 600));
        layout->addWidget(history_heading);

        if (history.sales.isEmpty() && history.payments.isEmpty()) {
            QLabel* none = plainLabel(QStringLiteral("No transactions yet."), body);
            none->setObjectName(QStringLiteral("NoTransactions"));
            none->setProperty("secondary", true);
            layout->addWidget(none);
        }
        for (const SaleDetail& sale : history.sales)
            layout->addWidget(saleHistoryCard(sale, body));
        for (const Row& payment : history.payments)
            layout->addWidget(paymentHistoryRow(payment, body));
        layout->addStretch(1);
        return body;
    }

    void showPaymentForm()
    {
        QPointer<CustomerDetail> self(this);
        openCustomerPaymentForm(this, customer_, [self] {
            if (self && self->onChanged_)
                self->onChanged_();
        });
    }

    Row customer_;
    std::function<void()> onChanged_;
    QVBoxLayout* layout_;
    QWidget* body_ = nullptr;
    QTimer reloadTimer_;
};

} // namespace

Sheet* openCustomerDetail(QWidget* anchor, const Row& customer, std::function<void()> onChanged)
{
    return Sheet::open(anchor, new CustomerDetail(customer, std::move(onChanged)), {0.75, 0.95});
}

} // namespace twl
