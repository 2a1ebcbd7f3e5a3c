#pragma once

#include <QColor>
#include <QFont>
#include <QRect>
#include <QSize>
#include <QString>

class QPainter;

namespace twl {

struct TileState;

// Painting of the pieces tiles are made of, in the theme's colours and fonts.
namespace tiles {

// The theme's text font (DM Sans) at this size and weight, made once.
const QFont& font(int pixelSize, int weight = 400);
// The theme's figure font (DM Mono) at this size and weight, made once.
const QFont& figureFont(int pixelSize, int weight = 400);

// The card behind a tile: surface fill, border, 12 px corners; gold border
// for the current tile.
void card(QPainter* painter, const QRect& rect, const TileState& state);
// `text` elided to `rect`'s width.
void text(QPainter* painter, const QRect& rect, const QString& text, const QFont& font, const QColor& color,
          Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter);
// The height of one line of `font`.
int lineHeight(const QFont& font);
int textWidth(const QFont& font, const QString& text);
// The round badge with an initial (tinted gold).
void initialBadge(QPainter* painter, const QRect& circle, const QString& initial);
// A small rounded label tinted with `color` ("Le 60.00", "Credit Le 25.00").
QSize pillSize(const QString& text);
void pill(QPainter* painter, const QRect& rect, const QString& text, const QColor& color);
// A chip: optional icon and a label; hover and press tint it.
QSize chipSize(const QString& text, char16_t glyph);
void chip(QPainter* painter, const QRect& rect, const QString& text, char16_t glyph, bool hovered, bool pressed,
          bool highlighted = false);
// An icon and a label without a box ("Email" on a customer tile); hover and
// press tint the space behind them.
QSize iconLinkSize(const QString& text, char16_t glyph);
void iconLink(QPainter* painter, const QRect& rect, const QString& text, char16_t glyph, bool hovered, bool pressed);
// A flat text button ("Edit") in `color`.
QSize textButtonSize(const QString& text);
void textButton(QPainter* painter, const QRect& rect, const QString& text, const QColor& color, bool hovered,
                bool pressed);
// A glyph of the icon font centred in `rect`.
void glyph(QPainter* painter, const QRect& rect, char16_t glyph, const QColor& color, int pixelSize);

} // namespace tiles

} // namespace twl
