/*
 * Paints the small pieces that tiles are built from: cards, single-line text, initial badges,
 * pills, chips, icon links, text buttons and icon-font glyphs. Each piece with a size function
 * measures the same fonts and paddings its painter uses, so a rect laid out from that size holds
 * the drawing. Fonts live in function-local static maps keyed by size (and weight), so repeated
 * paints reuse one QFont, and a cached font is never rebuilt. The painters set pen, brush and font
 * on the given QPainter and leave them set, so a caller that needs its own state saves it.
 */
#include "widgets/tiles.h"

#include "widgets/theme/app_theme.h"
#include "widgets/icons.h"
#include "widgets/input_rules.h"
#include "widgets/record_tile_delegate.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <map>
#include <utility>

namespace twl {

namespace tiles {

namespace {

// The fonts of the pieces below are references into the font cache, so each size function and its
// painter measure with the same QFont object.
const QFont& pillFont()
{
    return font(12, 600);
}

const QFont& chipFont()
{
    return font(12);
}

const QFont& lineFont()
{
    return font(14);
}

const QFont& buttonFont()
{
    return font(14, 600);
}

// Returns a copy with only the alpha replaced; the colour is taken by value, so the theme's
// constant colours stay untouched.
QColor withAlpha(QColor color, int alpha)
{
    color.setAlpha(alpha);
    return color;
}

} // namespace

const QFont& font(int pixelSize, int weight)
{
    // One cache per process, keyed by (pixelSize, weight). A std::map never moves its nodes on
    // insert, so the returned reference stays valid for the life of the program.
    static std::map<std::pair<int, int>, QFont> made;
    auto it = made.find({pixelSize, weight});
    if (it == made.end())
        it = made.emplace(std::make_pair(pixelSize, weight), AppTheme::textFont(pixelSize, weight)).first;
    return it->second;
}

const QFont& figureFont(int pixelSize, int weight)
{
    // A cache separate from font(), so equal keys give the figure family rather than the text
    // family.
    static std::map<std::pair<int, int>, QFont> made;
    auto it = made.find({pixelSize, weight});
    if (it == made.end())
        it = made.emplace(std::make_pair(pixelSize, weight), AppTheme::figureFont(pixelSize, weight)).first;
    return it->second;
}

int lineHeight(const QFont& font)
{
    return QFontMetrics(font).height();
}

int textWidth(const QFont& font, const QString& text)
{
    return QFontMetrics(font).horizontalAdvance(text);
}

void card(QPainter* painter, const QRect& rect, const TileState& state)
{
    // The border is the outer rounded box and the fill an inner one a pixel
    // smaller: two fills draw the same card as a stroked outline at a
    // fraction of the cost of stroking.
    const QRectF outer(rect);
    const QRectF inner = outer.adjusted(1, 1, -1, -1);
    painter->setPen(Qt::NoPen);
    // The current tile's rim is gold at alpha 160 of 255; every other tile takes the plain border
    // colour.
    painter->setBrush(state.current ? withAlpha(AppTheme::primary, 160) : AppTheme::border);
    painter->drawRoundedRect(outer, AppTheme::cardRadius, AppTheme::cardRadius);
    // A hovered fill is lightened to 112%. The fill must stay opaque because it covers the middle
    // of the outer box and leaves only the one-pixel rim showing.
    painter->setBrush(state.hovered ? AppTheme::surface.lighter(112) : AppTheme::surface); // opaque
    // The corner radius is one less than the outer box's, which keeps the rim about a pixel wide
    // through the corners.
    painter->drawRoundedRect(inner, AppTheme::cardRadius - 1, AppTheme::cardRadius - 1);
}

void text(QPainter* painter, const QRect& rect, const QString& given, const QFont& font, const QColor& color,
          Qt::Alignment alignment)
{
    painter->setFont(font);
    painter->setPen(color);
    // A text that fits by its rounded width is drawn whole (the eliding
    // measures in fractions and would cut a text that fits). A stored line
    // break shows as a space.
    const QString text = oneLine(given);
    const QFontMetrics metrics(font);
    // For a 120 px rect, a text measuring 120 px is drawn whole; one measuring 121 px is elided
    // with an ellipsis to fit 120.
    const QString shown =
        metrics.horizontalAdvance(text) <= rect.width() ? text : metrics.elidedText(text, Qt::ElideRight, rect.width());
    painter->drawText(rect, int(alignment) | Qt::TextSingleLine, shown);
}

void initialBadge(QPainter* painter, const QRect& circle, const QString& initial)
{
    painter->setPen(Qt::NoPen);
    painter->setBrush(withAlpha(AppTheme::primary, 40));
    painter->drawEllipse(circle);
    // The letter is half the circle's height, so a 40 px circle gets a 20 px semibold initial.
    painter->setFont(font(circle.height() / 2, 600));
    painter->setPen(AppTheme::primary);
    painter->drawText(circle, Qt::AlignCenter, initial);
}

QSize pillSize(const QString& text)
{
    // Adds 26 px across (13 on each side) and 10 px down. A 40 px text with a 16 px line gives a
    // 66 × 26 pill.
    return QSize(textWidth(pillFont(), text) + 26, lineHeight(pillFont()) + 10);
}

void pill(QPainter* painter, const QRect& rect, const QString& label, const QColor& color)
{
    // The radius is capped at 13, so a pill 26 px tall is fully round while a taller one keeps 13
    // px corners.
    const qreal radius = std::min(13.0, rect.height() / 2.0);
    painter->setPen(QPen(withAlpha(color, 90), 1));
    painter->setBrush(withAlpha(color, 28));
    // The rect is inset by half a pixel so the 1 px pen lands on whole pixels instead of blurring
    // across two.
    painter->drawRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    text(painter, rect, label, pillFont(), color, Qt::AlignCenter);
}

QSize chipSize(const QString& label, char16_t glyph)
{
    const int icon = glyph ? 16 + 6 : 0;
    // This mirrors chip(): a 12 px left pad, then a 16 px glyph and 6 px gap when the glyph is
    // non-zero, then the label, then 2 px of slack and the 8 px right pad. The height is the
    // larger of 16 and the line height, plus 12. For a glyph and a 50 px label the width is 12 +
    // 22 + 50 + 10 = 94.
    return QSize(12 + icon + textWidth(chipFont(), label) + 2 + 8, std::max(16, lineHeight(chipFont())) + 12);
}

void chip(QPainter* painter, const QRect& rect, const QString& label, char16_t glyphCode, bool hovered, bool pressed,
          bool highlighted)
{
    const QColor ink = highlighted ? AppTheme::primary : AppTheme::textSecondary;
    // A chip that is neither hovered, pressed nor highlighted draws no box, only its icon and
    // label.
    if (hovered || pressed || highlighted) {
        const qreal radius = rect.height() / 2.0;
        painter->setPen(QPen(highlighted ? AppTheme::primary : AppTheme::border, 1));
        painter->setBrush(highlighted ? withAlpha(AppTheme::primary, 38)
                                      : (pressed ? AppTheme::border : AppTheme::raised));
        painter->drawRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    }
    int x = rect.left() + 12;
    if (glyphCode) {
        glyph(painter, QRect(x, rect.center().y() - 7, 16, 16), glyphCode, ink, 16);
        x += 16 + 6;
    }
    // The label box runs from x to 8 px short of the right edge. QRect's right() is inclusive,
    // hence the +1.
    text(painter, QRect(x, rect.top(), rect.right() - 8 - x + 1, rect.height()), label, chipFont(), ink);
}

QSize iconLinkSize(const QString& label, char16_t glyphCode)
{
    const int icon = glyphCode ? 16 + 6 : 0;
    // Same arithmetic as chipSize, but measured with the 14 px line font that iconLink draws its
    // label in.
    return QSize(12 + icon + textWidth(lineFont(), label) + 2 + 8, std::max(16, lineHeight(lineFont())) + 12);
}

void iconLink(QPainter* painter, const QRect& rect, const QString& label, char16_t glyphCode, bool hovered,
              bool pressed)
{
    if (hovered || pressed) {
        const qreal radius = rect.height() / 2.0;
        painter->setPen(Qt::NoPen);
        painter->setBrush(pressed ? AppTheme::border : AppTheme::raised);
        // Unlike a chip, the hover box here has no outline, only a fill.
        painter->drawRoundedRect(rect, radius, radius);
    }
    int x = rect.left() + 12;
    if (glyphCode) {
        glyph(painter, QRect(x, rect.center().y() - 7, 16, 16), glyphCode, AppTheme::textSecondary, 16);
        x += 16 + 6;
    }
    text(painter, QRect(x, rect.top(), rect.right() - 8 - x + 1, rect.height()), label, lineFont(), AppTheme::text);
}

QSize textButtonSize(const QString& label)
{
    // The height is fixed at 36 px, and the width is the label plus 8 px on each side.
    return QSize(textWidth(buttonFont(), label) + 16, 36);
}

void textButton(QPainter* painter, const QRect& rect, const QString& label, const QColor& color, bool hovered,
                bool pressed)
{
    if (hovered || pressed) {
        painter->setPen(Qt::NoPen);
        // A press doubles the hover tint: alpha 48 against 24.
        painter->setBrush(withAlpha(color, pressed ? 48 : 24));
        painter->drawRoundedRect(rect, AppTheme::buttonRadius, AppTheme::buttonRadius);
    }
    text(painter, rect, label, buttonFont(), color, Qt::AlignCenter);
}

void glyph(QPainter* painter, const QRect& rect, char16_t code, const QColor& color, int pixelSize)
{
    // One font per size, made once: a new font would look its face up again.
    static std::map<int, QFont> made;
    auto it = made.find(pixelSize);
    if (it == made.end()) {
        QFont font(icons::family());
        font.setPixelSize(pixelSize);
        // Without font merging, Qt does not draw a code the icon font lacks from some other
        // family.
        font.setStyleStrategy(QFont::NoFontMerging);
        it = made.emplace(pixelSize, font).first;
    }
    painter->setFont(it->second);
    painter->setPen(color);
    // Each code is a single UTF-16 unit, so only icons in the Basic Multilingual Plane can be
    // drawn.
    painter->drawText(rect, Qt::AlignCenter, QString(QChar(code)));
}

} // namespace tiles

} // namespace twl
