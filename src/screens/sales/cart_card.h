#pragma once

#include "screens/sales/new_sale_logic.h"

#include <QFrame>

class QLabel;
class QToolButton;

namespace twl {

class AmountField;

// The card of one cart line: product, batch and unit, the quantity and price
// fields (which change the line in place), the line total and, when shown,
// its cost, profit and margin. A card belongs to its line for its whole life.
class CartCard : public QFrame {
    Q_OBJECT
public:
    CartCard(sales::CartLine line, sales::NewSaleModel* model, QWidget* parent = nullptr);

    // Shows the line's figures as they now stand; the fields keep what was typed.
    void refresh(bool showProfit);

private:
    sales::CartLine line_;
    sales::NewSaleModel* model_;
    AmountField* qty_;
    QLabel* qtyMessage_;
    AmountField* price_;
    QLabel* lineTotal_;
    QLabel* lowTag_;
    QToolButton* remove_;
    QWidget* profitStrip_;
    QLabel* cost_;
    QLabel* profit_;
    QLabel* margin_;
};

} // namespace twl
