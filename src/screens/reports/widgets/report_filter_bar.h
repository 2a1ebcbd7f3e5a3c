#pragma once

#include "screens/reports/report_logic.h"

#include <QWidget>

#include <QCoro/QCoroTask>

namespace twl {
class Chip;
class SearchField;
} // namespace twl

namespace twl::reports {

// The search field and the date-range chip. The chip shows the range's
// label; with a first or last day it is gold and has a close mark that
// goes back to all time. The bar keeps its typed text and focus while the
// screen renders.
//
//   auto* filters = new ReportFilterBar("Search product, batch, customer…");
//   connect(filters, &ReportFilterBar::searchChanged, this, &Screen::setSearch);
//   connect(filters, &ReportFilterBar::rangeChanged, this, &Screen::setRange);
class ReportFilterBar : public QWidget {
    Q_OBJECT
public:
    explicit ReportFilterBar(const QString& hint, QWidget* parent = nullptr);

    // Shows `range` on the chip (no signal).
    void setRange(const DateRange& range);
    const DateRange& range() const { return range_; }

    SearchField* searchField() const { return search_; }
    Chip* dateChip() const { return chip_; }

    // Opens the date-range picker over the bar; a confirmed choice becomes
    // the range, a dismissed picker changes nothing.
    QCoro::Task<> pickDateRange();
    // Back to all time.
    void clearDate();

Q_SIGNALS:
    void searchChanged(const QString& text);
    void rangeChanged(const twl::reports::DateRange& range);

private:
    SearchField* search_;
    Chip* chip_;
    DateRange range_;
};

} // namespace twl::reports
