#pragma once

#include "core/database/row.h"
#include "screens/purchases/purchases_logic.h"

#include <QWidget>

#include <QCoro/QCoroTask>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace twl {

class AsyncView;
class Chip;
class SearchField;

// The latest purchases of the current business, newest first, narrowed by a
// search text and a From/To day range. A tile opens the purchase's detail
// sheet; "New Purchase" opens the new-purchase screen. It writes nothing.
class PurchasesScreen : public QWidget {
    Q_OBJECT
public:
    explicit PurchasesScreen(QWidget* parent = nullptr);

    SearchField* searchField() const { return search_; }
    const purchases::PurchaseFilter& filter() const { return filter_; }
    // The rows of the tiles shown now, in order.
    const Rows& shownRows() const { return shown_; }
    AsyncView* view() const { return view_; }

    // What the date chips do (the picker answers with `day`, none to cancel).
    void setFromDate(std::optional<QDate> day);
    void setToDate(std::optional<QDate> day);

    // Opens the detail sheet of a row of the list.
    void showDetail(const Row& purchase);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void render();
    QCoro::Task<> _pickDate(bool from);
    QCoro::Task<> _newPurchase();
    void placeAddButton();

    purchases::PurchaseFilter filter_;
    Rows shown_;
    SearchField* search_;
    Chip* fromChip_;
    Chip* toChip_;
    Chip* clearChip_;
    AsyncView* view_;
    QWidget* empty_;
    QLabel* emptyText_;
    QVBoxLayout* list_;
    QWidget* body_;
    QPushButton* addButton_;
};

} // namespace twl
