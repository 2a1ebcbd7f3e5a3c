#pragma once

#include "core/database/row.h"
#include "screens/sales/sales_logic.h"

#include <QWidget>

#include <QCoro/QCoroTask>

class QLabel;
class QPushButton;

namespace twl {

class AsyncView;
class Chip;
class ListPage;
class RecordListView;
class SearchField;

// The page at "/sales": the latest sales of the current business, newest
// first, narrowed by a search text and a From/To date filter, with a summary
// of what is shown. A tile opens the sale's detail sheet; "New Sale" opens the
// counter screen. Profit figures show only to "Account" and "Admin".
class SalesScreen : public QWidget {
    Q_OBJECT
public:
    explicit SalesScreen(QWidget* parent = nullptr);

    const sales::SalesFilter& filter() const { return filter_; }
    void setFilter(const sales::SalesFilter& filter);
    // The list of sales; the rows passing the filter are the ones shown.
    RecordListView* list() const;
    // The texts of the shown tile at `row`, top to bottom and left to right:
    // customer, time, total, payment status, revenue and, for the roles that
    // see them, profit and margin.
    QStringList tileTexts(int row) const;
    AsyncView* listView() const;
    QWidget* summary() const { return summary_; }

    // Opens the detail sheet of a listed sale.
    void _showDetail(const Row& sale);

private:
    void render();
    void renderDateChips();
    void renderSummary(const Rows& shown, bool showProfit);
    QWidget* _empty();
    QCoro::Task<> _pickDate(bool from);
    QCoro::Task<> _openNewSale();

    ListPage* page_ = nullptr;
    SearchField* search_ = nullptr;
    Chip* fromChip_ = nullptr;
    Chip* toChip_ = nullptr;
    Chip* clearChip_ = nullptr;
    QWidget* summary_ = nullptr;
    QLabel* revenueFigure_ = nullptr;
    QLabel* countLabel_ = nullptr;
    QWidget* profitCell_ = nullptr;
    QWidget* marginCell_ = nullptr;
    QLabel* profitFigure_ = nullptr;
    QLabel* marginFigure_ = nullptr;
    QLabel* emptyText_ = nullptr;
    QPushButton* firstSale_ = nullptr;
    sales::SalesFilter filter_;
    bool showProfit_ = false;
};

} // namespace twl
