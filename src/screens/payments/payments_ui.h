#pragma once

// Painting pieces of the payments screen's tiles and sheets.

#include <QColor>
#include <QFont>
#include <QRect>
#include <QString>

class QLabel;
class QPainter;
class QWidget;

namespace twl::payments {

// Section headings: small bold grey capitals with wide letter spacing.
QFont headingFont();
// A card's frame in `color` at `alpha` (0..255).
void outlineCard(QPainter* painter, const QRect& tile, const QColor& color, int alpha);
// The round badge with the first character of `name` in upper case ("?"
// for an empty name): gold on light gold when owed, grey on dark when not.
void paintBadge(QPainter* painter, const QRect& circle, const QString& name, bool owed);
// The same badge as a widget.
QLabel* badgeLabel(const QString& name, bool owed, int diameter, QWidget* parent = nullptr);

} // namespace twl::payments
