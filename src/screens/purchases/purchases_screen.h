#pragma once

#include "core/database/row.h"
#include "screens/purchases/purchases_logic.h"
#include "screens/shared/list_windows_logic.h"

#include <QWidget>

#include <QCoro/QCoroTask>

#include <memory>

namespace twl {

class AsyncView;
class RecordListView;
class SearchField;

// The purchases of the current business, newest first, the newest window
// first and the next as the list scrolls to its end, narrowed by a search
// text and a From/To day range in SQL over every purchase (on a reader
// connection). A tile opens the purchase's detail sheet; "New Purchase"
// opens the new-purchase screen. It writes nothing.
// Tile texts: "supplier", "reference", "total", "status".
class PurchasesScreen : public QWidget {
    Q_OBJECT
public:
    explicit PurchasesScreen(QWidget* parent = nullptr);
    ~PurchasesScreen() override;

    SearchField* searchField() const;
    const purchases::PurchaseFilter& filter() const { return filter_; }
    // The rows of the tiles shown now, in order.
    const Rows& shownRows() const { return windows_.rows(); }
    // Whether a read of the list is under way.
    bool isReading() const;
    AsyncView* view() const;
    RecordListView* list() const;

    // What the date chips do (the picker answers with `day`, none to cancel).
    void setFromDate(std::optional<QDate> day);
    void setToDate(std::optional<QDate> day);

    // Opens the detail sheet of a row of the list.
    void showDetail(const Row& purchase);

private:
    void render();
    // The filter or the data changed: reads the first window again, keeping
    // the rows listed when only the data changed.
    void reload(bool sameFilter);
    void fetchWhenNearEnd();
    QCoro::Task<> pickDay(bool from);
    QCoro::Task<> openNewPurchase();

    purchases::PurchaseFilter filter_;
    shared::ListWindows windows_{purchases::kPurchasesListLimit};
    struct Widgets;
    std::unique_ptr<Widgets> w_;
};

} // namespace twl
