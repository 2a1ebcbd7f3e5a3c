/*
 * Paints a report row as a card inset from its item's rectangle, and sizes each item as the
 * subclass's tile height plus the gap between cards.
 */
#include "screens/reports/widgets/report_card_delegate.h"

#include "screens/reports/widgets/report_cards.h"
#include "screens/reports/widgets/report_rows_model.h"

#include <QPainter>

#include <algorithm>

namespace twl::reports {

void ReportCardDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto* model = qobject_cast<const ReportRowsModel*>(index.model());
    if (!model)
        return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::TextAntialiasing);
    // The inset is kSide on each side and half of kGap above and below, so neighbouring cards end
    // up kGap apart.
    const QRect tile = option.rect.adjusted(kSide, kGap / 2, -kSide, -kGap / 2);
    // A row whose page is still read shows as an empty card.
    if (const Row* row = model->rowAt(index.row()))
        paintTile(painter, tile, *row);
    else
        cards::frame(painter, tile);
    painter->restore();
}

QSize ReportCardDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto* model = qobject_cast<const ReportRowsModel*>(index.model());
    // The width is at least 320 before the 16 px sides are taken off, so a 200 px view still
    // measures a 288 px tile.
    const int width = std::max(option.rect.width(), 320) - 2 * kSide;
    static const Row none;
    // A row that is not available yet is measured from an empty Row, so its item still gets a
    // height.
    const Row* row = model ? model->peekRow(index.row()) : nullptr;
    const int height = model ? tileHeight(row ? *row : none, width) : 0;
    return {width + 2 * kSide, height + kGap};
}

} // namespace twl::reports
