#pragma once

#include "screens/sales/new_sale_logic.h"

#include <QWidget>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace twl {

// The counter screen at "/sales/new", and at "/sales/edit/:saleId" for an
// edit. A sale is put together at the cart stage (lines added through the
// add-item sheet, edited and removed on their cards), then paid and saved at
// the payment stage; a new sale then offers a printed receipt. Every way out
// goes back to the screen below.
class NewSaleScreen : public QWidget {
    Q_OBJECT
public:
    explicit NewSaleScreen(std::optional<QString> saleId = std::nullopt, QWidget* parent = nullptr);

    ~NewSaleScreen() override;

    sales::NewSaleModel& model() { return model_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Widgets;

    void render();
    void renderCart();
    void renderBottom();
    void renderPayment();
    void addItem();
    void selectCustomer();
    // After a customer is picked: the amount paid at the payment stage, else
    // "Add Item".
    void focusWhereTheSaleGoesOn();
    void addNewCustomer();
    QCoro::Task<> save();
    QCoro::Task<> offerReceipt(QString saleId);
    void closeScreen();

    sales::NewSaleModel model_;
    bool wasPaymentStage_ = false;
    std::unique_ptr<Widgets> w_;
};

} // namespace twl
