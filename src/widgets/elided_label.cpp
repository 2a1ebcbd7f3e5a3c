/*
 * Draws a single plain line of text cut at the right with an ellipsis when it does not fit, and
 * behaves as a QLabel otherwise. `elides` decides which case applies. `shownText` fits the text to
 * the contents width, and `paintEvent` paints that fitted text. On each resize the tooltip is
 * refreshed to carry the full text while it is cut.
 */
#include "widgets/elided_label.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOption>

namespace twl {

namespace {

// The least a cut label keeps: a few characters and the ellipsis.
constexpr int kLeastCharacters = 4;

} // namespace

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setText(text);
}

bool ElidedLabel::elides() const
{
    // Cutting applies only to one unwrapped line of plain text with no pixmap. Any other case
    // falls back to QLabel's own painting and sizing.
    return !wordWrap() && textFormat() == Qt::PlainText && !text().contains(QLatin1Char('\n')) && pixmap().isNull();
}

QSize ElidedLabel::minimumSizeHint() const
{
    QSize least = QLabel::minimumSizeHint();
    if (!elides())
        return least;
    const QMargins margins = contentsMargins();
    // Four average characters, plus the ellipsis, margins and a non-negative indent. This width is
    // used only when it is below QLabel's own minimum.
    const int wide = fontMetrics().averageCharWidth() * kLeastCharacters
        + fontMetrics().horizontalAdvance(QChar(0x2026)) + margins.left() + margins.right() + 2 * margin()
        + std::max(indent(), 0);
    least.setWidth(std::min(least.width(), wide));
    return least;
}

QString ElidedLabel::shownText() const
{
    if (!elides())
        return text();
    // Uses the same room that `paintEvent` draws into. A negative room is passed as 0.
    const int room = contentsRect().width() - 2 * margin() - std::max(indent(), 0);
    return fontMetrics().elidedText(text(), Qt::ElideRight, std::max(room, 0));
}

bool ElidedLabel::isElided() const
{
    return elides() && shownText() != text();
}

void ElidedLabel::paintEvent(QPaintEvent* event)
{
    if (!isElided()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    drawFrame(&painter);
    QStyleOption option;
    option.initFrom(this);
    // Mirrors the room computed in `shownText`, so the fitted text matches the area painted.
    const QRect area = contentsRect().adjusted(margin() + std::max(indent(), 0), margin(), -margin(), -margin());
    style()->drawItemText(&painter, area, static_cast<int>(QStyle::visualAlignment(layoutDirection(), alignment())),
                          option.palette, isEnabled(), shownText(), foregroundRole());
}

void ElidedLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    updateToolTip();
}

void ElidedLabel::updateToolTip()
{
    // A tooltip the caller set is kept; only the one this label gave is
    // changed.
    if (!toolTip().isEmpty() && !ownToolTip_)
        return;
    const QString tip = isElided() ? text() : QString();
    if (tip != toolTip()) {
        // Marks the tooltip as set by this label, so a later resize may replace or clear it.
        ownToolTip_ = !tip.isEmpty();
        setToolTip(tip);
    }
}

} // namespace twl
