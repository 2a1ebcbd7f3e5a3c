#pragma once

#include "core/database/row.h"

#include <QWidget>

#include <QCoro/QCoroTask>

#include <functional>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace twl {

class FormErrorBox;
class Sheet;
class Spinner;

// One purchase of the list in detail: supplier, reference and date, its
// lines with their batches, and its total, paid and owed amounts. "Edit
// Purchase" opens the edit screen; "Void" asks first, then voids it.
class PurchaseDetailSheet : public QWidget {
    Q_OBJECT
public:
    // `onVoided` runs after a successful void (it closes the sheet);
    // `onEditClosed` once the edit screen opened from the sheet has closed.
    PurchaseDetailSheet(Row purchase, std::function<void()> onVoided, std::function<void()> onEditClosed,
                        QWidget* parent = nullptr);

    QPushButton* editButton() const { return edit_; }
    QPushButton* voidButton() const { return void_; }
    const Rows& items() const { return items_; }

private:
    void loadItems();
    QCoro::Task<> confirmVoid();
    void editPurchase();
    void setBusy(bool busy);

    Row purchase_;
    std::function<void()> onVoided_;
    std::function<void()> onEditClosed_;
    Rows items_;
    QVBoxLayout* itemList_;
    FormErrorBox* itemsError_ = nullptr;
    QPushButton* edit_;
    QPushButton* void_;
    bool voiding_ = false;
};

// Opens the detail of `purchase` over the window of `anchor` (65 % of its
// height, up to 95 %); see PurchaseDetailSheet for the callbacks.
Sheet* openPurchaseDetail(QWidget* anchor, Row purchase, std::function<void()> onVoided,
                          std::function<void()> onEditClosed);

} // namespace twl
