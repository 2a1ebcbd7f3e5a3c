// The counter's payment: the sale's customer, the cash typed, the credit
// applied and what is beyond the total or still owed.

#include "screens/sales/new_sale_logic.h"

#include "core/services/balances.h"
#include "core/utils/formatters.h"
#include "core/utils/numbers.h"

#include <algorithm>
#include <cmath>

namespace twl::sales {

namespace {

// What a customer row says the customer owes by the balance rule: its
// computed balance (the picker's rows and an edit's carry one). A row without
// one is a customer just added, who owes nothing; the stored `balance_owed`
// is not kept up to date and is never read.
double owedBy(const Row& customer)
{
    return customer.real("computed_balance");
}

} // namespace

double NewSaleModel::balance() const
{
    // Never negative: with a total of 100 and 130 paid in all, the balance is 0 and the extra 30
    // is shown by overpayment() instead.
    const double t = total();
    const double paid = paidInAll();
    return paid < t ? t - paid : 0;
}

double NewSaleModel::paidInAll() const
{
    // Adds the clamped creditApplied(), not the raw field, so credit recorded before the cart
    // shrank counts only up to the total: 50 applied against a total of 30 adds 30.
    return amountPaid_ + creditApplied();
}

void NewSaleModel::pickCustomer(const Row& customer)
{
    // The credit is read before any state changes, so if the lookup throws, the previous customer
    // and credit stay as they were.
    const double credit = computeCustomerCredit(customer.text("id"));
    // Re-picking the same customer id keeps the credit already applied; a different id, or no
    // previous customer, undoes it.
    if (!customer_ || customer_->text("id") != customer.text("id"))
        dropCredit();
    customer_ = customer;
    customerCredit_ = credit;
    emitChanged();
}

void NewSaleModel::setNewCustomer(const Row& customer)
{
    dropCredit();
    customer_ = customer;
    customerCredit_ = 0;
    emitChanged();
}

void NewSaleModel::clearCustomer()
{
    dropCredit();
    customer_.reset();
    emitChanged();
}

bool NewSaleModel::customerOwes() const
{
    return customer_ && owedBy(*customer_) > 0;
}

QString NewSaleModel::customerDetail() const
{
    if (!customer_)
        return {};
    const double owed = owedBy(*customer_);
    if (owed > 0)
        return QStringLiteral("Owes: ") + formatMoney(owed);
    if (customerCredit_ > 0)
        return QStringLiteral("Credit: ") + formatMoney(customerCredit_) + QStringLiteral(" available");
    return {};
}

void NewSaleModel::backToCart()
{
    // Both stages keep the cash through setAmountByCode, which also emits amountTextSet so the
    // amount field is rewritten with the formatted figure.
    paymentStage_ = false;
    if (isEdit()) {
        // What the sale was paid stays: only what the cashier types changes it.
        setAmountByCode(amountPaid_);
    } else {
        creditApplied_ = 0;
        setAmountByCode(0);
    }
    emitChanged();
}

void NewSaleModel::setPaymentMethod(const QString& method)
{
    // An edit ignores the call and keeps its loaded method.
    if (!canChooseMethod())
        return;
    paymentMethod_ = method;
    emitChanged();
}

double NewSaleModel::creditApplied() const
{
    // The upper bound is floored at 0 so that std::clamp gets a valid range even for an empty
    // cart.
    return std::clamp(creditApplied_, 0.0, std::max(0.0, total()));
}

void NewSaleModel::setAmountTyped(const QString& text)
{
    const double amount = parseDecimal(text);
    // Only the number changes; amountPaidText_ and the field are left alone, so typing is never
    // overwritten.
    amountPaid_ = amount > 0 ? amount : 0;
    emitChanged();
}

void NewSaleModel::payInFull()
{
    // With a total of 100 and 30 of credit applied, the cash is set to 70.
    setAmountByCode(std::max(0.0, total() - creditApplied()));
    emitChanged();
}

bool NewSaleModel::canApplyCredit() const
{
    // This is false once credit is applied, so Apply and Clear never show together.
    return !isEdit() && customer_ && customerCredit_ > kSettledTolerance && !canClearCredit();
}

bool NewSaleModel::canClearCredit() const
{
    return creditApplied() > kSettledTolerance;
}

bool NewSaleModel::showsCreditRow() const
{
    return canApplyCredit() || canClearCredit();
}

QString NewSaleModel::creditText() const
{
    if (canClearCredit())
        return QStringLiteral("Credit applied: ") + formatMoney(creditApplied());
    return (customer_ ? customer_->text("name") : QString()) + QStringLiteral(" has ") + formatMoney(customerCredit_)
        + QStringLiteral(" credit");
}

void NewSaleModel::applyCredit()
{
    if (!canApplyCredit())
        return;
    // Credit of 50 against a total of 30 applies 30; credit of 20 applies all 20.
    creditApplied_ = std::min(customerCredit_, total());
    emitChanged();
}

void NewSaleModel::clearCredit()
{
    creditApplied_ = 0;
    emitChanged();
}

bool NewSaleModel::hasOverpayment() const
{
    return paidInAll() > total() + kSettledTolerance + kEpsilon;
}

double NewSaleModel::overpayment() const
{
    // Not floored, so it is meaningful only while hasOverpayment() holds.
    return paidInAll() - total();
}

bool NewSaleModel::showsOverpaymentCredit() const
{
    // The same excess becomes the customer's credit here and walk-in change below; at most one of
    // the two shows.
    return hasOverpayment() && customer_;
}

bool NewSaleModel::showsChange() const
{
    return hasOverpayment() && !customer_;
}

bool NewSaleModel::asksBeforeSaving() const
{
    return !customer_ && isOwedAmount(balance());
}

QString NewSaleModel::walkInQuestion() const
{
    return QStringLiteral("Record ") + formatMoney(balance()) + QStringLiteral(" owed by a walk-in customer?");
}

bool NewSaleModel::showsBalanceDue() const
{
    return !hasOverpayment() && isOwedAmount(balance());
}

bool NewSaleModel::showsWalkInWarning() const
{
    return showsBalanceDue() && !customer_;
}

QString NewSaleModel::saveLabel() const
{
    if (isEdit())
        return QStringLiteral("Save Changes");
    return isOwedAmount(balance()) ? QStringLiteral("Record Partial Sale") : QStringLiteral("Complete Sale");
}

void NewSaleModel::setAmountByCode(double amount)
{
    amountPaid_ = std::max(0.0, amount);
    // An amount of 70 gives "70.00", and 0 gives "0.00".
    amountPaidText_ = amountPaid_ > 0 ? toFixed(amountPaid_, 2) : QStringLiteral("0.00");
    Q_EMIT amountTextSet(amountPaidText_);
}

void NewSaleModel::dropCredit()
{
    // No changed() is emitted here; each caller emits it after finishing its own updates.
    creditApplied_ = 0;
}

} // namespace twl::sales
