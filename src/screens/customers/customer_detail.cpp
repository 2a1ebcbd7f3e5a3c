/*
 * Shows one customer's account in a sheet: a credit box, a balance box, a Record Payment button
 * and a list of sales and payments. CustomerDetail builds on PartyDetail and gives it a loader
 * that reads the customer's history by id from a given database. showHistory is the override that
 * receives each loaded CustomerHistory and updates the figures and rows in place.
 * HistoryTileDelegate turns each sale line map into a DocumentLine for the history cards. Record
 * Payment opens the customer payment form; when that form reports a saved payment, the detail's
 * onChanged callback runs if the detail still exists.
 */
#include "screens/customers/customer_detail.h"

#include "core/services/balances.h"
#include "widgets/theme/app_theme.h"
#include "core/utils/formatters.h"
#include "core/utils/quantity_text.h"
#include "screens/customers/customer_payment_form.h"
#include "screens/customers/customers_logic.h"
#include "screens/customers/customers_ui.h"
#include "screens/shared/party_detail.h"
#include "screens/shared/party_tiles.h"
#include "screens/shared/shared_ui.h"
#include "widgets/icons.h"
#include "widgets/list_page.h"
#include "widgets/sheet.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace twl {

using namespace customers;
using shared::colouredLabel;
using shared::plainLabel;
using shared::setTone;
using shared::tint;

namespace {

// Only creates and names the frame. Its colour is applied afterwards by the caller through tint().
QFrame* tintedBox(const QString& name, QWidget* parent)
{
    auto* box = new QFrame(parent);
    box->setObjectName(name);
    return box;
}

// A coloured label in the figure font at `px` pixels and weight 500, used for the money amounts.
QLabel* figure(const QString& text, const QColor& color, int px, QWidget* parent)
{
    QLabel* label = colouredLabel(text, color, parent);
    label->setFont(AppTheme::figureFont(px, 500));
    return label;
}

// A sale's card: a receipt beside its title, its lines in one row each.
class HistoryTileDelegate : public shared::PartyHistoryDelegate {
public:
    explicit HistoryTileDelegate(QObject* parent) : PartyHistoryDelegate({icons::receipt, AppTheme::text, 400}, parent)
    {}

protected:
    // Reads the keys that historyRows puts into each sale line and fills the five fields in order.
    // These are the product name, an empty second field, the quantity with its unit, "@ " with the
    // unit price, and the line amount. For example, qty_sold 3 and unit_name "kg" give "3 kg",
    // provided formatQuantity prints 3 as "3".
    shared::DocumentLine lineOf(const QVariantMap& line) const override
    {
        return {line.value(QStringLiteral("product_name")).toString(), QString(),
                formatQuantity(line.value(QStringLiteral("qty_sold"))) + QLatin1Char(' ')
                    + line.value(QStringLiteral("unit_name")).toString(),
                QStringLiteral("@ ") + formatMoney(line.value(QStringLiteral("unit_price")).toDouble()),
                formatMoney(line.value(QStringLiteral("line_amount")).toDouble())};
    }
};

class CustomerDetail : public shared::PartyDetail<CustomerHistory> {
public:
    // The base class is initialised before customer_, so the loader captures its own copy of the
    // id from the parameter before that parameter is moved into the member. The loader therefore
    // never touches customer_.
    CustomerDetail(Row customer, std::function<void()> onChanged)
        : PartyDetail([id = customer.text(QStringLiteral("id"))](SqlDb& db) { return loadHistory(db, id); }),
          customer_(std::move(customer)), onChanged_(std::move(onChanged))
    {
        setObjectName(QStringLiteral("CustomerDetail"));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(24, 4, 24, 24);
        layout->setSpacing(14);

        QWidget* badge = shared::initialBadge(customer_.text(QStringLiteral("name")), 52, this);
        addHeader(layout, badge, customer_, AppTheme::titleFont(22), 14)->setObjectName(QStringLiteral("CustomerName"));

        // Every counted write may change the history: it is read again off
        // the UI thread.
        auto* body = new QWidget(this);
        // buildBody creates every widget showHistory writes to. It must run before startReading
        // starts the reads whose results arrive in showHistory, or those pointers would still be
        // null.
        buildBody(body);
        startReading(layout, body);
    }

private:
    void buildBody(QWidget* body)
    {
        auto* layout = new QVBoxLayout(body);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(12);

        // Shown or hidden by showHistory according to the current credit.
        credit_ = tintedBox(QStringLiteral("CreditBox"), body);
        tint(credit_, kCreditBlue);
        auto* creditRow = new QHBoxLayout(credit_);
        creditRow->setContentsMargins(16, 12, 16, 12);
        auto* creditTexts = new QVBoxLayout;
        QLabel* creditHeading = colouredLabel(QStringLiteral("Credit Available"), kCreditBlue, credit_);
        creditHeading->setFont(AppTheme::textFont(14, 600));
        creditTexts->addWidget(creditHeading);
        QLabel* note = plainLabel(QStringLiteral("Will be auto-applied on next sale"), credit_);
        note->setProperty("secondary", true);
        creditTexts->addWidget(note);
        creditRow->addLayout(creditTexts, 1);
        creditAmount_ = figure(QString(), kCreditBlue, 18, credit_);
        creditAmount_->setObjectName(QStringLiteral("CreditAmount"));
        creditRow->addWidget(creditAmount_);
        layout->addWidget(credit_);

        balance_ = tintedBox(QStringLiteral("BalanceBox"), body);
        auto* row = new QHBoxLayout(balance_);
        row->setContentsMargins(16, 14, 16, 14);
        auto* texts = new QVBoxLayout;
        balanceHeading_ = colouredLabel(QString(), AppTheme::primary, balance_);
        balanceHeading_->setObjectName(QStringLiteral("BalanceHeading"));
        balanceHeading_->setFont(AppTheme::textFont(14, 600));
        texts->addWidget(balanceHeading_);
        balanceTotals_ = plainLabel(QString(), balance_);
        balanceTotals_->setObjectName(QStringLiteral("BalanceTotals"));
        balanceTotals_->setProperty("secondary", true);
        texts->addWidget(balanceTotals_);
        row->addLayout(texts, 1);
        balanceAmount_ = figure(QString(), AppTheme::primary, 24, balance_);
        balanceAmount_->setObjectName(QStringLiteral("BalanceAmount"));
        row->addWidget(balanceAmount_);
        layout->addWidget(balance_);

        record_ =
            new QPushButton(icons::icon(icons::payment, AppTheme::onPrimary), QStringLiteral("Record Payment"), body);
        record_->setObjectName(QStringLiteral("RecordPaymentButton"));
        Overlay::setMainAction(record_);
        connect(record_, &QPushButton::clicked, this, [this] { showPaymentForm(); });
        layout->addWidget(record_);

        // The delegate is created without a parent and handed to addHistoryList.
        addHistoryList(layout, body, new HistoryTileDelegate(nullptr));
    }

    // Sets what changed: the figures in place, the history rows by id.
    void showHistory(const CustomerHistory& history) override
    {
        // The box appears only while the credit exceeds kSettledTolerance. The amount text is
        // still updated when the box is hidden, so it is current if the box reappears.
        credit_->setVisible(history.credit > kSettledTolerance);
        creditAmount_->setText(formatMoney(history.credit));

        // Owing means strictly above zero, unlike the tolerance used for credit. A balance of 0 or
        // less shows "Settled" in the success tone and hides Record Payment, while any positive
        // balance shows "Balance Owed" in the primary tone.
        const bool owes = history.balance > 0;
        const QColor tone = owes ? AppTheme::primary : AppTheme::success;
        tint(balance_, tone);
        balanceHeading_->setText(owes ? QStringLiteral("Balance Owed") : QStringLiteral("Settled"));
        setTone(balanceHeading_, tone);
        balanceTotals_->setText(QStringLiteral("Invoiced: ") + formatMoney(history.invoiced)
                                + QStringLiteral("  \u00B7  Total Paid: ") + formatMoney(history.totalPaid));
        balanceAmount_->setText(formatMoney(history.balance));
        setTone(balanceAmount_, tone);
        shared::setShownKeepingFocus(record_, owes);

        // Sales and payments are merged by historyRows; per the comment above, setHistoryRows
        // applies them matched by each row's id.
        setHistoryRows(historyRows(history));
    }

    void showPaymentForm()
    {
        // The payment form's callback can run after this detail has been closed and destroyed. The
        // QPointer then reads null and onChanged_ is skipped.
        QPointer<CustomerDetail> self(this);
        openCustomerPaymentForm(this, customer_, [self] {
            if (self && self->onChanged_)
                self->onChanged_();
        });
    }

    Row customer_;
    std::function<void()> onChanged_;
    QFrame* credit_ = nullptr;
    QLabel* creditAmount_ = nullptr;
    QFrame* balance_ = nullptr;
    QLabel* balanceHeading_ = nullptr;
    QLabel* balanceTotals_ = nullptr;
    QLabel* balanceAmount_ = nullptr;
    QPushButton* record_ = nullptr;
};

} // namespace

// The detail is created without a parent and handed to Sheet::open together with the anchor and
// the size pair.
Sheet* openCustomerDetail(QWidget* anchor, const Row& customer, std::function<void()> onChanged)
{
    return Sheet::open(anchor, new CustomerDetail(customer, std::move(onChanged)), {0.75, 0.95});
}

} // namespace twl
