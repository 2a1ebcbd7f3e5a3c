#pragma once

#include "screens/purchases/new_purchase_logic.h"

#include <QWidget>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace twl {

class AmountField;
class BusyButton;
class TitleBar;

namespace purchases {
class SupplierChip;
}

// Records a purchase from a supplier, or edits one recorded before (with a
// purchase id): lines of product, unit, quantity and cost, the supplier, and
// the amount paid now. Saving goes through the purchase repository; after a
// successful save the screen closes itself.
class NewPurchaseScreen : public QWidget {
    Q_OBJECT
public:
    explicit NewPurchaseScreen(std::optional<QString> purchaseId = std::nullopt, QWidget* parent = nullptr);

    purchases::NewPurchaseModel& model() { return model_; }

    QLineEdit* referenceField() const { return reference_; }
    AmountField* payField() const { return pay_; }
    QPushButton* supplierChip() const;
    QString supplierChipText() const;
    QString errorText() const;
    BusyButton* saveButton() const { return save_; }
    QLabel* saveHintLabel() const { return hint_; }

private:
    void _addLine();
    void _selectSupplier();
    void _showAddSupplier();
    void _save();
    QWidget* _bottomSection();
    QWidget* _errorBanner();
    QWidget* lineCard(int index, const PurchaseLineItem& line);
    void render();

    purchases::NewPurchaseModel model_;
    QStackedWidget* pages_;
    TitleBar* bar_;
    QWidget* banner_;
    QLabel* bannerText_;
    QLineEdit* reference_;
    purchases::SupplierChip* supplier_;
    QPushButton* addItem_;
    QWidget* emptyBox_;
    QVBoxLayout* cards_;
    QWidget* totalCard_;
    QLabel* totalCardValue_;
    QWidget* bottom_;
    QLabel* bottomTotal_;
    QPushButton* proceed_;
    QWidget* payment_;
    AmountField* pay_;
    bool wasPaymentStage_ = false;
    QPushButton* full_;
    QWidget* balanceRow_;
    QLabel* balanceValue_;
    QLabel* hint_;
    BusyButton* save_;
};

} // namespace twl
