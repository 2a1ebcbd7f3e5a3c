#pragma once

#include "core/database/row.h"

#include <QStyledItemDelegate>

namespace twl::reports {

// The base of a report's card: subclasses give the card's height and paint
// it from its row; the base adds the gap between cards.
class ReportCardDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    virtual int tileHeight(const Row& row, int width) const = 0;
    virtual void paintTile(QPainter* painter, const QRect& tile, const Row& row) const = 0;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    static constexpr int kSide = 16;
    static constexpr int kGap = 8;
};

} // namespace twl::reports
