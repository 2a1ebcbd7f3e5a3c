#pragma once

#include "screens/sales/new_sale_logic.h"

#include <QHash>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <optional>

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace twl {

class AmountField;
class BusyButton;
class CartCard;
class CustomerBar;
class MethodChooser;
class TitleBar;

// The counter screen at "/sales/new", and at "/sales/edit/:saleId" for an
// edit. A sale is put together at the cart stage (lines added through the
// add-item sheet, edited and removed on their cards), then paid and saved at
// the payment stage; a new sale then offers a printed receipt. Every way out
// goes back to the screen below.
class NewSaleScreen : public QWidget {
    Q_OBJECT
public:
    explicit NewSaleScreen(std::optional<QString> saleId = std::nullopt, QWidget* parent = nullptr);

    sales::NewSaleModel& model() { return model_; }

    // The views, for tests.
    TitleBar* titleBar() const { return bar_; }
    QToolButton* profitToggle() const { return pnl_; }
    CustomerBar* customerBar() const { return customerBar_; }
    QLineEdit* referenceField() const { return reference_; }
    QString bannerText() const;
    QList<CartCard*> cartCards() const;
    QString lowStockNoteText() const;
    bool showsEmptyCart() const;
    bool showsBottomSection() const;
    QString totalText() const;
    QString grossProfitText() const;
    QPushButton* proceedButton() const { return proceed_; }
    QPushButton* addItemButton() const { return addItem_; }
    QString creditRowText() const;
    QPushButton* applyButton() const { return apply_; }
    MethodChooser* methodChooser() const { return method_; }
    AmountField* amountField() const { return amount_; }
    QPushButton* fullButton() const { return full_; }
    QString overpaymentText() const;
    QString balanceDueText() const;
    bool showsWalkInWarning() const;
    BusyButton* saveButton() const { return save_; }
    QPushButton* backToCartButton() const { return backToCart_; }

    void _showAddItemSheet();
    void _selectCustomer();
    QCoro::Task<> _save();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void render();
    void renderCart();
    void renderBottom();
    QWidget* _errorBanner();
    QWidget* _bottomSection();
    QCoro::Task<> _offerReceipt(QString saleId);
    void closeScreen();

    sales::NewSaleModel model_;
    bool wasPaymentStage_ = false;

    QStackedWidget* pages_ = nullptr;
    TitleBar* bar_ = nullptr;
    QToolButton* pnl_ = nullptr;
    CustomerBar* customerBar_ = nullptr;
    QLineEdit* reference_ = nullptr;
    QFrame* banner_ = nullptr;
    QLabel* bannerText_ = nullptr;
    QWidget* body_ = nullptr;
    QVBoxLayout* bodyLayout_ = nullptr;
    QStackedWidget* cartArea_ = nullptr;
    QWidget* emptyCart_ = nullptr;
    QWidget* cartList_ = nullptr;
    QVBoxLayout* cardLayout_ = nullptr;
    QFrame* lowNote_ = nullptr;
    QLabel* lowNoteText_ = nullptr;
    QHash<const SaleLineItem*, CartCard*> cards_;

    QFrame* bottom_ = nullptr;
    QLabel* total_ = nullptr;
    QWidget* profitRow_ = nullptr;
    QLabel* grossProfit_ = nullptr;
    QPushButton* proceed_ = nullptr;
    QWidget* payment_ = nullptr;
    QWidget* creditRow_ = nullptr;
    QLabel* creditText_ = nullptr;
    QPushButton* apply_ = nullptr;
    MethodChooser* method_ = nullptr;
    AmountField* amount_ = nullptr;
    QPushButton* full_ = nullptr;
    QFrame* overpayment_ = nullptr;
    QLabel* overpaymentText_ = nullptr;
    QWidget* balanceRow_ = nullptr;
    QLabel* balanceDue_ = nullptr;
    QLabel* walkInWarning_ = nullptr;
    BusyButton* save_ = nullptr;
    QPushButton* backToCart_ = nullptr;
    QPushButton* addItem_ = nullptr;
};

} // namespace twl
