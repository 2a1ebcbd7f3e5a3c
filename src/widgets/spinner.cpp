/*
 * Paints an indeterminate progress ring: a 270-degree arc whose start moves 12 degrees every 33
 * ms, a full turn in 30 ticks, about one second. The timer runs only between showEvent and
 * hideEvent, so a hidden spinner neither ticks nor repaints.
 */
#include "widgets/spinner.h"

#include "widgets/theme/app_theme.h"

#include <QPainter>
#include <QTimerEvent>

namespace twl {

Spinner::Spinner(int diameter, QWidget* parent) : QWidget(parent), diameter_(diameter), color_(AppTheme::primary)
{
    setFixedSize(diameter, diameter);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setObjectName(QStringLiteral("Spinner"));
}

void Spinner::setColor(const QColor& color)
{
    color_ = color;
    update();
}

QSize Spinner::sizeHint() const
{
    return {diameter_, diameter_};
}

void Spinner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The stroke is a tenth of the diameter, at least 2: a diameter of 36 gives 3.6. The ring
    // below is inset by that much so the round caps stay inside the widget.
    const qreal stroke = qMax(2.0, diameter_ / 10.0);
    QPen pen(color_, stroke, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(pen);
    const QRectF ring = QRectF(rect()).adjusted(stroke, stroke, -stroke, -stroke);
    painter.drawArc(ring, -angle_ * 16, 270 * 16);
}

void Spinner::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != timer_.timerId())
        return QWidget::timerEvent(event);
    angle_ = (angle_ + 12) % 360;
    update();
}

void Spinner::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    timer_.start(33, this);
}

void Spinner::hideEvent(QHideEvent* event)
{
    timer_.stop();
    QWidget::hideEvent(event);
}

} // namespace twl
