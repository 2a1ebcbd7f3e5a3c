#pragma once

#include "core/database/row.h"

#include <QFrame>
#include <QWidget>

#include <functional>
#include <memory>

namespace twl {

namespace sales {
class NewSaleModel;
} // namespace sales

// The strip under the counter screen's title: the sale's customer (or a
// walk-in sale), what they owe or hold as credit, and the buttons that
// choose, change or clear the customer.
class CustomerBar : public QFrame {
    Q_OBJECT
public:
    explicit CustomerBar(sales::NewSaleModel* model, QWidget* parent = nullptr);
    ~CustomerBar() override;

    void render();
    // Gives the keyboard focus to "Change" when a customer is chosen, else
    // to "Select".
    void focusChoice();

Q_SIGNALS:
    // "Select" or "Change".
    void chooseRequested();

private:
    struct Widgets;

    sales::NewSaleModel* model_;
    std::unique_ptr<Widgets> w_;
};

// The sheet that picks the sale's customer from the business's customers
// (with what each owes), or starts adding a new one.
class CustomerPicker : public QWidget {
    Q_OBJECT
public:
    CustomerPicker(std::function<void(const Row&)> onPick, std::function<void()> onAddNew, QWidget* parent = nullptr);
    ~CustomerPicker() override;

private:
    void render();

    std::function<void(const Row&)> onPick_;
    std::function<void()> onAddNew_;
    struct Widgets;
    std::unique_ptr<Widgets> w_;
};

} // namespace twl
