/*
 * Paints the payments screen's shared visual pieces with AppTheme colours and fonts: a heading
 * font with wide letter spacing, a card outline, and a round badge showing a name's initial. The
 * badge is drawn either straight onto a caller's painter or into a pixmap held by a QLabel. Each
 * painting function saves and restores the painter, so callers keep their own pen, brush and
 * render hints.
 */
#include "screens/payments/payments_ui.h"

#include "widgets/theme/app_theme.h"
#include "screens/shared/party_logic.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace twl::payments {

QFont headingFont()
{
    QFont font = AppTheme::textFont(11, 700);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1.4);
    return font;
}

void outlineCard(QPainter* painter, const QRect& tile, const QColor& color, int alpha)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QColor frame = color;
    frame.setAlpha(alpha);
    painter->setPen(QPen(frame, 1));
    painter->setBrush(Qt::NoBrush);
    // The half-pixel inset puts the 1 px pen on pixel centres inside the tile, so the frame is
    // crisp and is not clipped at the tile's edge.
    painter->drawRoundedRect(QRectF(tile).adjusted(0.5, 0.5, -0.5, -0.5), AppTheme::cardRadius, AppTheme::cardRadius);
    painter->restore();
}

void paintBadge(QPainter* painter, const QRect& circle, const QString& name, bool owed)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QColor ground = owed ? AppTheme::primary : AppTheme::raised;
    // Only the owed colour is made translucent (alpha 40), giving the light ground behind the
    // full-strength letter.
    if (owed)
        ground.setAlpha(40);
    painter->setPen(Qt::NoPen);
    painter->setBrush(ground);
    painter->drawEllipse(circle);
    painter->setPen(owed ? AppTheme::primary : AppTheme::textSecondary);
    // The letter is two fifths of the circle's height, at least 12: a 40 px badge gets 16, while a
    // 24 px one gets 12 rather than 9.
    painter->setFont(AppTheme::titleFont(std::max(12, circle.height() * 2 / 5), 700));
    painter->drawText(circle, Qt::AlignCenter, shared::initialOf(name));
    painter->restore();
}

QLabel* badgeLabel(const QString& name, bool owed, int diameter, QWidget* parent)
{
    const qreal ratio = parent ? parent->devicePixelRatioF() : 1.0;
    // The pixmap is sized in device pixels so the badge stays sharp on dense screens: a 40 px
    // badge at ratio 2 becomes 80×80, which setDevicePixelRatio then reports as 40×40. Without a
    // parent the ratio is 1.
    QPixmap pixmap(QSize(diameter, diameter) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    paintBadge(&painter, QRect(0, 0, diameter, diameter), name, owed);
    painter.end();
    auto* label = new QLabel(parent);
    label->setObjectName(QStringLiteral("PartyBadge"));
    label->setPixmap(pixmap);
    label->setFixedSize(diameter, diameter);
    label->setAccessibleName(shared::initialOf(name));
    return label;
}

} // namespace twl::payments
