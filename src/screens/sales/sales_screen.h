#pragma once

#include "core/database/row.h"
#include "screens/sales/sales_logic.h"
#include "screens/shared/list_windows_logic.h"

#include <QWidget>

#include <QCoro/QCoroTask>

#include <memory>

namespace twl {

// The page at "/sales": the sales of the current business, newest first, the
// newest window first and the next as the list scrolls to its end, narrowed
// by a search text and a From/To date filter in SQL over every sale, with a
// summary of every sale that passes. A tile opens the sale's detail sheet;
// "New Sale" opens the counter screen. Profit figures show only to "Account"
// and "Admin". Every read runs on a reader connection.
class SalesScreen : public QWidget {
    Q_OBJECT
public:
    explicit SalesScreen(QWidget* parent = nullptr);
    ~SalesScreen() override;

    const sales::SalesFilter& filter() const { return filter_; }
    void setFilter(const sales::SalesFilter& filter);
    // Whether a read of the list or its summary is under way.
    bool isReading() const;
    // The texts of the shown tile at `row`, top to bottom and left to right:
    // customer, time, total, payment status, revenue and, for the roles that
    // see them, profit and margin.
    QStringList tileTexts(int row) const;

    // Opens the detail sheet of a listed sale.
    void showDetail(const Row& sale);

private:
    void render();
    // The filter or the data changed: reads the first window again (keeping
    // the rows listed when only the data changed) and the summary.
    void reload(bool sameFilter);
    void fetchWhenNearEnd();
    void renderDateChips();
    void renderSummary(bool showProfit);
    QCoro::Task<> readSummary(quint64 generation);
    QWidget* emptyView();
    QCoro::Task<> pickDay(bool from);
    QCoro::Task<> openNewSale();

    struct Widgets;
    std::unique_ptr<Widgets> w_;
    sales::SalesFilter filter_;
    shared::ListWindows windows_{sales::kSalesListLimit};
    std::optional<sales::SalesSummary> summary_;
    quint64 summaryGeneration_ = 0;
    bool readingSummary_ = false;
    bool showProfit_ = false;
};

} // namespace twl
