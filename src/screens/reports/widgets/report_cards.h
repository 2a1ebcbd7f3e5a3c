#pragma once

#include "screens/reports/widgets/figure_bar.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QRect>
#include <QString>

class QPainter;

namespace twl::reports {

// Painting of the pieces report cards are made of, in the theme's colours.
namespace cards {

inline constexpr int kPadding = 14;

// The card: surface fill, 12 px corners, a border of `border` (the theme's
// border when invalid) `width` wide.
void frame(QPainter* painter, const QRect& rect, const QColor& border = {}, qreal width = 1);
// `text` elided to the rectangle's width.
void text(QPainter* painter, const QRect& rect, const QString& text, const QFont& font, const QColor& color,
          Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter);
// The head of a line's card: the product in bold with the batch below it on
// the left, the line's value with the date below it on the right. Gives the
// y below it.
int lineHeading(QPainter* painter, const QRect& inner, const QString& title, const QString& figure,
                const QColor& figureColor, const QString& batch, const QColor& batchColor, const QString& date);
// Figures side by side in `places` equal places from the left, label above
// value (small cells) or, boxed, value above label on a raised panel.
void cells(QPainter* painter, const QRect& row, const QList<Figure>& figures, int places);
void boxes(QPainter* painter, const QRect& row, const QList<Figure>& figures, int places);
inline constexpr int kCellsHeight = 34;
inline constexpr int kBoxHeight = 46;
// A rounded pill tinted with `color`: an optional glyph and a text.
void pill(QPainter* painter, const QRect& rect, char16_t glyph, const QString& text, const QColor& color);
// A circle tinted with `color` holding an initial or a glyph.
void badge(QPainter* painter, const QRect& circle, const QString& text, char16_t glyph, const QColor& color);
// A thin bar filled to `fraction` (0..1) in `color`.
void progress(QPainter* painter, const QRect& rect, double fraction, const QColor& color);

} // namespace cards

} // namespace twl::reports
