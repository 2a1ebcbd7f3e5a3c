#pragma once

#include "screens/reports/report_screen.h"

namespace twl::reports {

// The page at "/reports/purchases": every line of the business's live
// purchases in the range, with the batch it made, its unit, quantities and
// costs, the purchase's payment and balance and its supplier; a totals bar
// heads the list.
class PurchasesReportScreen : public ReportScreen {
    Q_OBJECT
public:
    explicit PurchasesReportScreen(QWidget* parent = nullptr);
    ReportExport currentExport() const override;

protected:
    QList<TopFiveItem> topFive(const Rows& listed) const override;
    std::optional<QList<Figure>> summary(const Rows& listed) const override;
    QList<TopFiveItem> topFiveOfTotals(const Rows& totals) const override;
    std::optional<QList<Figure>> summaryOfTotals(const Rows& totals) const override;
};

} // namespace twl::reports
