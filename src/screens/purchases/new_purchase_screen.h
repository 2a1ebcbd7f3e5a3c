#pragma once

#include "screens/purchases/new_purchase_logic.h"

#include <QWidget>

#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace twl {

class AmountField;
class BusyButton;

// Records a purchase from a supplier, or edits one recorded before (with a
// purchase id): lines of product, unit, quantity and cost, the supplier, and
// the amount paid now. Saving goes through the purchase repository; after a
// successful save the screen closes itself.
class NewPurchaseScreen : public QWidget {
    Q_OBJECT
public:
    explicit NewPurchaseScreen(std::optional<QString> purchaseId = std::nullopt, QWidget* parent = nullptr);
    ~NewPurchaseScreen() override;

    purchases::NewPurchaseModel& model() { return model_; }

    // The views, for tests.
    QLineEdit* referenceField() const;
    AmountField* payField() const;
    QPushButton* supplierChip() const;
    QString supplierChipText() const;
    QString errorText() const;
    BusyButton* saveButton() const;
    QLabel* saveHintLabel() const;

private:
    struct Widgets;

    void addLine();
    void selectSupplier();
    void addNewSupplier();
    void save(PaidBeyondTotal beyond);
    void render();
    void renderLines();
    void renderBottom();
    QWidget* lineCard(int index, const PurchaseLineItem& line);

    purchases::NewPurchaseModel model_;
    bool wasPaymentStage_ = false;
    std::unique_ptr<Widgets> w_;
};

} // namespace twl
