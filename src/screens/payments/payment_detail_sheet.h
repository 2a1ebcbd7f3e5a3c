#pragma once

#include "core/database/row.h"
#include "screens/payments/payments_logic.h"

#include <QWidget>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>

class QLabel;

namespace twl {

class AsyncView;
class RecordListView;
class Sheet;

namespace payments {

// One party's balance and live payments, newest first: "Add" opens the
// payment form; each payment offers edit and delete to the roles that may
// change payments. After every saved or deleted payment it runs `onChanged`
// and reads itself again.
class PaymentDetail : public QWidget {
    Q_OBJECT
public:
    PaymentDetail(PartyKind kind, Row party, QString businessId, std::function<void()> onChanged,
                  QWidget* parent = nullptr);
    ~PaymentDetail() override;

    void load();
    double balance() const { return balance_; }
    RecordListView* list() const;
    QLabel* balanceLabel() const;

    // Opens the form for a new payment, or for `existing`.
    Sheet* showForm(const std::optional<Row>& existing = std::nullopt);
    // Asks, then deletes the payment.
    QCoro::Task<> deletePayment(Row payment);

private:
    void changed();

    PartyKind kind_;
    Row party_;
    QString businessId_;
    std::function<void()> onChanged_;
    double balance_ = 0;
    bool loaded_ = false;
    struct Widgets;
    std::unique_ptr<Widgets> w_;
};

} // namespace payments

// Opens the payment detail of `party` in a sheet over `anchor`.
Sheet* openPaymentDetail(QWidget* anchor, payments::PartyKind kind, const Row& party, const QString& businessId,
                         std::function<void()> onChanged);

} // namespace twl
