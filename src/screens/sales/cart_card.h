#pragma once

#include "screens/sales/new_sale_logic.h"

#include <QFrame>

#include <memory>

namespace twl {

// The card of one cart line: product, batch and unit, the quantity and price
// fields (which change the line in place), the line total and, when shown,
// its cost, profit and margin. A card belongs to its line for its whole life.
class CartCard : public QFrame {
    Q_OBJECT
public:
    CartCard(sales::CartLine line, sales::NewSaleModel* model, QWidget* parent = nullptr);
    ~CartCard() override;

    // Shows the line's figures as they now stand; the fields keep what was typed.
    void refresh(bool showProfit);

private:
    struct Widgets;

    sales::CartLine line_;
    sales::NewSaleModel* model_;
    std::unique_ptr<Widgets> w_;
};

} // namespace twl
