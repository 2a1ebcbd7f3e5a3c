#pragma once

#include "screens/reports/report_screen.h"
#include "screens/reports/screens/inventory_report_logic.h"

#include <optional>

class QLabel;
class QToolButton;

namespace twl {
class Pill;
}

namespace twl::reports {

// The page at "/reports/inventory": every live batch of the business as it
// stands, best sellers first, with a summary bar (batches, stock value, low
// stock) and a "Low Stock" toggle in the title bar that narrows the list
// (not the summary, the top five or the export) to batches below 10 base
// units. The range is shown but narrows nothing. While every batch is read,
// the summary, the top five and the first batches come from a read of their
// own (inventory::opening), which lands first.
class InventoryReportScreen : public ReportScreen {
    Q_OBJECT
public:
    explicit InventoryReportScreen(QWidget* parent = nullptr);
    ReportExport currentExport() const override;

    bool lowStockOnly() const { return lowStock_; }
    void setLowStockOnly(bool on);
    QToolButton* lowStockToggle() const { return toggle_; }
    QWidget* summaryBar() const { return summaryBar_; }
    QLabel* summaryLabel() const { return summaryText_; }
    Pill* lowStockPill() const { return lowPill_; }

protected:
    Rows shownRows(const Rows& listed) const override;
    QList<TopFiveItem> topFive(const Rows& listed) const override;
    QString emptyText() const override;
    const Rows* openingRows(const ReportMember& member) override;
    void renderExtra(bool loaded, const Rows& listed) override;

private:
    void restyleToggle();
    QCoro::Task<> readOpening(ReportKey key, quint64 generation);
    void showSummary(const inventory::Summary& summary);

    // The opening of the member's read that is running: which read, and
    // what it gave once it landed.
    const ReportMember* openingMember_ = nullptr;
    int openingRead_ = -1;
    quint64 openingGeneration_ = 0;
    std::optional<inventory::Opening> opening_;

    bool lowStock_ = false;
    QToolButton* toggle_ = nullptr;
    QWidget* summaryBar_ = nullptr;
    QLabel* summaryText_ = nullptr;
    Pill* lowPill_ = nullptr;
};

} // namespace twl::reports
