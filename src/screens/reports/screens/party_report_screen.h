#pragma once

#include "screens/reports/report_screen.h"
#include "screens/reports/screens/party_report_logic.h"

namespace twl::reports {

// The pages at "/reports/customers" and "/reports/suppliers": every live
// party of the business with its documents in the range and its balance
// over all time, largest in-range total first. Both follow
// listRefreshProvider as well as the change counter.
class PartyReportScreen : public ReportScreen {
    Q_OBJECT
public:
    ReportExport currentExport() const override;

protected:
    PartyReportScreen(const PartyReportKind& kind, ReportFamily& family, const QColor& accent, ReportCardDelegate* card,
                      QWidget* parent);

    QList<TopFiveItem> topFive(const Rows& listed) const override;

private:
    const PartyReportKind& kind_;
};

class CustomersReportScreen : public PartyReportScreen {
    Q_OBJECT
public:
    explicit CustomersReportScreen(QWidget* parent = nullptr);
};

class SuppliersReportScreen : public PartyReportScreen {
    Q_OBJECT
public:
    explicit SuppliersReportScreen(QWidget* parent = nullptr);
};

} // namespace twl::reports
