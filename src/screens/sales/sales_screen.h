#pragma once

#include "core/database/row.h"
#include "screens/sales/sales_logic.h"

#include <QWidget>

#include <QCoro/QCoroTask>

#include <memory>

namespace twl {

class AsyncView;
class RecordListView;

// The page at "/sales": the latest sales of the current business, newest
// first, narrowed by a search text and a From/To date filter, with a summary
// of what is shown. A tile opens the sale's detail sheet; "New Sale" opens the
// counter screen. Profit figures show only to "Account" and "Admin".
class SalesScreen : public QWidget {
    Q_OBJECT
public:
    explicit SalesScreen(QWidget* parent = nullptr);
    ~SalesScreen() override;

    const sales::SalesFilter& filter() const { return filter_; }
    void setFilter(const sales::SalesFilter& filter);
    // The list of sales; the rows passing the filter are the ones shown.
    RecordListView* list() const;
    // The texts of the shown tile at `row`, top to bottom and left to right:
    // customer, time, total, payment status, revenue and, for the roles that
    // see them, profit and margin.
    QStringList tileTexts(int row) const;
    AsyncView* listView() const;
    QWidget* summary() const;

    // Opens the detail sheet of a listed sale.
    void showDetail(const Row& sale);

private:
    void render();
    void renderDateChips();
    void renderSummary(const Rows& shown, bool showProfit);
    QWidget* emptyView();
    QCoro::Task<> pickDay(bool from);
    QCoro::Task<> openNewSale();

    struct Widgets;
    std::unique_ptr<Widgets> w_;
    sales::SalesFilter filter_;
    bool showProfit_ = false;
};

} // namespace twl
