#pragma once

#include "core/database/row.h"

#include <QFrame>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

namespace twl {

namespace sales {
class NewSaleModel;
} // namespace sales

class RecordListView;

// The strip under the counter screen's title: the sale's customer (or a
// walk-in sale), what they owe or hold as credit, and the buttons that
// choose, change or clear the customer.
class CustomerBar : public QFrame {
    Q_OBJECT
public:
    explicit CustomerBar(sales::NewSaleModel* model, QWidget* parent = nullptr);

    void render();
    // Gives the keyboard focus to "Change" when a customer is chosen, else
    // to "Select".
    void focusChoice();

Q_SIGNALS:
    // "Select" or "Change".
    void chooseRequested();

private:
    sales::NewSaleModel* model_;
    QLabel* name_;
    QLabel* detail_;
    QPushButton* select_;
    QPushButton* change_;
    QPushButton* clear_;
};

// The sheet that picks the sale's customer from the business's customers
// (with what each owes), or starts adding a new one.
class CustomerPicker : public QWidget {
    Q_OBJECT
public:
    CustomerPicker(std::function<void(const Row&)> onPick, std::function<void()> onAddNew, QWidget* parent = nullptr);

private:
    void render();

    std::function<void(const Row&)> onPick_;
    std::function<void()> onAddNew_;
    RecordListView* list_ = nullptr;
};

} // namespace twl
