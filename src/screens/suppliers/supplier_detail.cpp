/*
 * Builds the supplier detail sheet on the shared PartyDetail: a header, a summary card of the
 * balance, a "Record Payment" button and the purchase history list. The loader given to
 * PartyDetail reads the supplier's history, and each SupplierHistory read is handed to
 * showHistory. showHistory tints the summary by the balance's sign and shows the pay button only
 * while money is owed. A recorded payment runs onChanged, then closes the payment form's sheet
 * while the detail stays open.
 */
#include "screens/suppliers/supplier_detail.h"

#include "widgets/theme/app_theme.h"
#include "core/utils/formatters.h"
#include "screens/shared/party_detail.h"
#include "screens/shared/party_tiles.h"
#include "screens/suppliers/supplier_payment_form.h"
#include "screens/suppliers/suppliers_logic.h"
#include "screens/suppliers/suppliers_ui.h"
#include "widgets/icons.h"
#include "widgets/list_page.h"
#include "widgets/sheet.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace twl {

using namespace suppliers;
using shared::plainLabel;

namespace {

// A purchase's card: a shopping bag beside its title, each line's product
// in bold over its batch.
class HistoryTileDelegate : public shared::PartyHistoryDelegate {
public:
    explicit HistoryTileDelegate(QObject* parent)
        : PartyHistoryDelegate({icons::shoppingBag, AppTheme::error, 700}, parent)
    {}

protected:
    // Turns one purchase line map into the card's line: the product, a "Batch: " label, the
    // quantity, the unit cost prefixed with "@ " and the line total, both as money.
    shared::DocumentLine lineOf(const QVariantMap& line) const override
    {
        const Row item = Row::fromMap(line);
        return {item.text(QStringLiteral("product_name")),
                QStringLiteral("Batch: ") + item.text(QStringLiteral("batch_number")), itemQuantity(item),
                QStringLiteral("@ ") + formatMoney(item.real(QStringLiteral("unit_cost"))),
                formatMoney(item.real(QStringLiteral("line_total")))};
    }
};

class SupplierDetail : public shared::PartyDetail<SupplierHistory> {
public:
    // The loader captures a copy of the id taken from the parameter. The base class is built
    // before supplier_, so the member cannot be used here.
    SupplierDetail(Row supplier, std::function<void()> onChanged)
        : PartyDetail([id = supplier.text(QStringLiteral("id"))](SqlDb& db) { return loadHistory(db, id); }),
          supplier_(std::move(supplier)), onChanged_(std::move(onChanged))
    {
        setObjectName(QStringLiteral("SupplierDetail"));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(20, 20, 20, 20);
        layout->setSpacing(14);

        addHeader(layout, truckBadge(), supplier_, AppTheme::titleFont(18, 700), 12);

        // Every counted write may change the history: it is read again off
        // the UI thread.
        auto* body = new QWidget(this);
        buildBody(body);
        startReading(layout, body);
    }

private:
    void buildBody(QWidget* body)
    {
        auto* layout = new QVBoxLayout(body);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(12);

        summary_ = new QFrame(body);
        summary_->setObjectName(QStringLiteral("SupplierSummary"));
        auto* row = new QHBoxLayout(summary_);
        row->setContentsMargins(16, 14, 16, 14);
        auto* left = new QVBoxLayout;
        left->setSpacing(4);
        heading_ = colouredLabel(QStringLiteral("We Owe"), AppTheme::error, AppTheme::textFont(14, 600));
        left->addWidget(heading_);
        totals_ = plainLabel(QString(), summary_);
        totals_->setObjectName(QStringLiteral("SupplierTotals"));
        totals_->setProperty("secondary", true);
        totals_->setWordWrap(true);
        left->addWidget(totals_);
        row->addLayout(left, 1);
        balance_ = colouredLabel(QString(), AppTheme::error, AppTheme::figureFont(26, 600));
        balance_->setObjectName(QStringLiteral("SupplierBalance"));
        row->addWidget(balance_, 0, Qt::AlignVCenter);
        layout->addWidget(summary_);

        pay_ = new QPushButton(icons::icon(icons::payment, AppTheme::onPrimary, 18), QStringLiteral("Record Payment"),
                               body);
        pay_->setObjectName(QStringLiteral("OpenPaymentForm"));
        Overlay::setMainAction(pay_);
        connect(pay_, &QPushButton::clicked, this, [this] { showPaymentForm(); });
        layout->addWidget(pay_);

        addHistoryList(layout, body, new HistoryTileDelegate(nullptr));
    }

    // Sets what changed: the figures in place, the history rows by id.
    void showHistory(const SupplierHistory& history) override
    {
        // Money is owed only when the balance is strictly above 0. A balance of 0 or below shows
        // the success tone and hides the pay button; for example, 0.00 shows green with no button.
        const bool owes = history.balance > 0;
        const QColor tone = owes ? AppTheme::error : AppTheme::success;
        shared::tint(summary_, tone);
        shared::setTone(heading_, tone);
        totals_->setText(QStringLiteral("Total Purchased: ") + formatMoney(history.totalPurchased)
                         + QStringLiteral("  \u00b7  Payments: ") + formatMoney(history.totalPaid));
        balance_->setText(formatMoney(history.balance));
        shared::setTone(balance_, tone);
        // The pay button is shown only while money is owed.
        shared::setShownKeepingFocus(pay_, owes);

        setHistoryRows(historyRows(history));
    }

    void showPaymentForm()
    {
        // The form's callback may run after this detail is gone, so every use of it below goes
        // through the guard.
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
    QFrame* summary_ = nullptr;
    QLabel* heading_ = nullptr;
    QLabel* totals_ = nullptr;
    QLabel* balance_ = nullptr;
    QPushButton* pay_ = nullptr;
};

} // namespace

Sheet* openSupplierDetail(QWidget* anchor, const Row& supplier, std::function<void()> onChanged)
{
    return Sheet::open(anchor, new SupplierDetail(supplier, std::move(onChanged)), {0.75, 0.95});
}

} // namespace twl
