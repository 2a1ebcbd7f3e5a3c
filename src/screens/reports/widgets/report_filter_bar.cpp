/*
 * Builds a report screen's search field and date chip and keeps the chosen range. Search text
 * passes straight through as searchChanged. A chip click opens the date picker and its close mark
 * resets to all time; both end in setRange followed by rangeChanged. setRange alone only updates
 * the chip, so a range set from outside emits nothing.
 */
#include "screens/reports/widgets/report_filter_bar.h"

#include "widgets/date_picker.h"
#include "widgets/icons.h"
#include "widgets/pill.h"
#include "widgets/search_field.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

namespace twl::reports {

ReportFilterBar::ReportFilterBar(const QString& hint, QWidget* parent)
    : QWidget(parent), search_(new SearchField(hint, this)), chip_(new Chip(QString(), icons::dateRange, this))
{
    setObjectName(QStringLiteral("ReportFilterBar"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 10, 16, 8);
    layout->setSpacing(8);
    layout->addWidget(search_);
    auto* chips = new QHBoxLayout;
    chips->addWidget(chip_);
    chips->addStretch(1);
    layout->addLayout(chips);
    chip_->setObjectName(QStringLiteral("ReportDateChip"));
    connect(search_, &SearchField::searchChanged, this, &ReportFilterBar::searchChanged);
    connect(chip_, &Chip::clicked, this, [this] { pickDateRange(); });
    connect(chip_, &Chip::closeClicked, this, &ReportFilterBar::clearDate);
    // The bar starts at all time, so the chip begins plain with no close mark.
    setRange(DateRange::allTime());
}

void ReportFilterBar::setRange(const DateRange& range)
{
    range_ = range;
    chip_->setText(range.label());
    chip_->setHighlighted(!range.isAllTime());
    chip_->setClosable(!range.isAllTime());
}

QCoro::Task<> ReportFilterBar::pickDateRange()
{
    QPointer<ReportFilterBar> self(this);
    std::optional<DateSpan> initial;
    // The picker is seeded only when both ends are set; an open-ended range opens it empty.
    if (range_.rangeFrom && range_.rangeTo)
        initial = DateSpan{*range_.rangeFrom, *range_.rangeTo};
    const std::optional<DateSpan> span = co_await twl::pickDateRange(this, initial);
    // A bar destroyed while the picker was open, or a dismissed picker, changes nothing.
    if (!self || !span)
        co_return;
    setRange(DateRange::between(span->first, span->last));
    Q_EMIT rangeChanged(range_);
}

void ReportFilterBar::clearDate()
{
    setRange(DateRange::allTime());
    Q_EMIT rangeChanged(range_);
}

} // namespace twl::reports
