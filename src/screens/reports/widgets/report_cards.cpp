/*
 * Draws the pieces report cards are made of with a QPainter: frames, elided text, line headings,
 * rows of figure cells or tinted boxes, pills, badges and progress bars. Each piece leaves the
 * painter's state as it found it, so a delegate can draw several pieces in a row with one painter.
 * The cell and box rows share place, which splits a row into equal slots.
 */
#include "screens/reports/widgets/report_cards.h"

#include "widgets/tiles.h"
#include "widgets/theme/app_theme.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace twl::reports {

namespace cards {

namespace {

// The colour is taken by value, so setting its alpha leaves the caller's colour unchanged.
QColor tinted(QColor color, qreal alpha)
{
    color.setAlphaF(alpha);
    return color;
}

} // namespace

void frame(QPainter* painter, const QRect& rect, const QColor& border, qreal width)
{
    painter->save();
    painter->setPen(QPen(border.isValid() ? border : AppTheme::border, width));
    painter->setBrush(AppTheme::surface);
    // The outline is inset by half the pen width so the whole stroke stays inside rect; a 2 px
    // border insets it by 1 px.
    const qreal half = width / 2;
    painter->drawRoundedRect(QRectF(rect).adjusted(half, half, -half, -half), AppTheme::cardRadius,
                             AppTheme::cardRadius);
    painter->restore();
}

void text(QPainter* painter, const QRect& rect, const QString& text, const QFont& font, const QColor& color,
          Qt::Alignment alignment)
{
    painter->save();
    // The save and restore keep whatever tiles::text sets on the painter from reaching later
    // drawing.
    tiles::text(painter, rect, text, font, color, alignment);
    painter->restore();
}

int lineHeading(QPainter* painter, const QRect& in, const QString& title, const QString& figure,
                const QColor& figureColor, const QString& batch, const QColor& batchColor, const QString& date)
{
    // The right 130 px hold the figure and the date; the title and the batch get the rest.
    const int right = 130;
    int y = in.top();
    text(painter, QRect(in.left(), y, in.width() - right, 20), title, AppTheme::textFont(15, 700), AppTheme::text);
    text(painter, QRect(in.right() - right, y, right, 20), figure, AppTheme::figureFont(14, 700), figureColor,
         Qt::AlignRight | Qt::AlignVCenter);
    y += 20;
    text(painter, QRect(in.left(), y, in.width() - right, 20), batch, AppTheme::figureFont(12), batchColor);
    text(painter, QRect(in.right() - right, y, right, 20), date, AppTheme::textFont(12), AppTheme::textSecondary,
         Qt::AlignRight | Qt::AlignVCenter);
    // Two 20 px lines, so a heading starting at y = 100 returns 140.
    return y + 20;
}

namespace {

QRect place(const QRect& row, int index, int places, int gap)
{
    // Slots get equal widths after the gaps: a 300 px row with 3 places and a gap of 8 gives (300
    // - 16) / 3 = 94 px slots at 0, 102 and 204 from the left.
    const int w = (row.width() - gap * (places - 1)) / places;
    return QRect(row.left() + index * (w + gap), row.top(), w, row.height());
}

} // namespace

void cells(QPainter* painter, const QRect& row, const QList<Figure>& figures, int places)
{
    // Figures beyond `places` are not drawn, and fewer figures leave slots empty rather than
    // widening the others.
    for (int i = 0; i < figures.size() && i < places; ++i) {
        const QRect cell = place(row, i, places, 8);
        text(painter, QRect(cell.left(), cell.top(), cell.width(), 14), figures[i].label, AppTheme::textFont(11),
             AppTheme::textMuted);
        text(painter, QRect(cell.left(), cell.top() + 15, cell.width(), 18), figures[i].value, AppTheme::figureFont(13),
             figures[i].color.isValid() ? figures[i].color : AppTheme::text);
    }
}

void boxes(QPainter* painter, const QRect& row, const QList<Figure>& figures, int places)
{
    for (int i = 0; i < figures.size() && i < places; ++i) {
        const QRect box = place(row, i, places, 6);
        painter->save();
        painter->setPen(Qt::NoPen);
        // The box is the figure's colour at 10% opacity; the value on it is drawn in the full
        // colour.
        painter->setBrush(tinted(figures[i].color, 0.10));
        painter->drawRoundedRect(box, 8, 8);
        painter->restore();
        const QRect inner = box.adjusted(6, 5, -6, -5);
        text(painter, QRect(inner.left(), inner.top(), inner.width(), 19), figures[i].value,
             AppTheme::figureFont(12, 700), figures[i].color, Qt::AlignHCenter | Qt::AlignVCenter);
        text(painter, QRect(inner.left(), inner.top() + 20, inner.width(), 14), figures[i].label,
             AppTheme::textFont(10), AppTheme::textSecondary, Qt::AlignHCenter | Qt::AlignVCenter);
    }
}

void pill(QPainter* painter, const QRect& rect, char16_t glyph, const QString& label, const QColor& color)
{
    painter->save();
    painter->setPen(Qt::NoPen);
    painter->setBrush(tinted(color, 0.14));
    // A corner radius of half the height makes both ends fully round.
    painter->drawRoundedRect(rect, rect.height() / 2.0, rect.height() / 2.0);
    int x = rect.left() + 10;
    // A zero glyph means no icon, and the label then starts 10 px in instead of 30.
    if (glyph) {
        tiles::glyph(painter, QRect(x, rect.top(), 16, rect.height()), glyph, color, 14);
        x += 20;
    }
    // The state is restored before the label, since text saves and restores on its own.
    painter->restore();
    text(painter, QRect(x, rect.top(), rect.right() - x - 8, rect.height()), label, AppTheme::textFont(12, 600), color);
}

void badge(QPainter* painter, const QRect& circle, const QString& label, char16_t glyph, const QColor& color)
{
    painter->save();
    painter->setPen(Qt::NoPen);
    painter->setBrush(tinted(color, 0.16));
    painter->drawEllipse(circle);
    if (glyph) {
        tiles::glyph(painter, circle, glyph, color, circle.height() / 2);
    } else {
        painter->setPen(color);
        // The initial's font size is two-fifths of the circle's height, so a 40 px circle gets 16.
        painter->setFont(AppTheme::textFont(circle.height() * 2 / 5, 700));
        painter->drawText(circle, Qt::AlignCenter, label);
    }
    painter->restore();
}

void progress(QPainter* painter, const QRect& rect, double fraction, const QColor& color)
{
    painter->save();
    painter->setPen(Qt::NoPen);
    painter->setBrush(AppTheme::raised);
    const qreal radius = rect.height() / 2.0;
    painter->drawRoundedRect(rect, radius, radius);
    // Fractions outside 0..1 are clamped, and at 0 only the track is drawn.
    const double held = std::clamp(fraction, 0.0, 1.0);
    if (held > 0) {
        painter->setBrush(color);
        // The fill keeps the track's radius and scales its width: 0.5 of a 200 px bar fills 100
        // px.
        painter->drawRoundedRect(QRectF(rect.left(), rect.top(), rect.width() * held, rect.height()), radius, radius);
    }
    painter->restore();
}

} // namespace cards

} // namespace twl::reports
