#pragma once

#include "screens/reports/report_screen.h"

namespace twl::reports {

// The page at "/reports/sales": every line of the business's live sales in
// the range, with the product, batch, unit, quantity, price and cost, the
// line's bought and sold values, profit and margin, the sale's payment and
// balance, the customer and the date; a summary bar heads the list.
class SalesReportScreen : public ReportScreen {
    Q_OBJECT
public:
    explicit SalesReportScreen(QWidget* parent = nullptr);
    ReportExport currentExport() const override;

protected:
    QList<TopFiveItem> topFive(const Rows& listed) const override;
    std::optional<QList<Figure>> summary(const Rows& listed) const override;
    QList<TopFiveItem> topFiveOfTotals(const Rows& totals) const override;
    std::optional<QList<Figure>> summaryOfTotals(const Rows& totals) const override;
};

} // namespace twl::reports
