/*
 * Pill tints a label through its own style sheet derived from one color. Chip is a focusable frame
 * with an optional icon, a plain-text label and a hidden close button. Its look comes from the
 * application style sheet via the chip and highlighted properties, and restyle redraws the icons
 * in the matching ink. A mouse release, Space, Return or Enter emits clicked; the close button
 * emits closeClicked.
 */
#include "widgets/pill.h"

#include "widgets/theme/app_theme.h"
#include "widgets/icons.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QToolButton>

namespace twl {

namespace {

QString rgba(const QColor& color, int alpha)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(color.red()).arg(color.green()).arg(color.blue()).arg(alpha);
}

} // namespace

Pill::Pill(const QString& text, const QColor& color, QWidget* parent) : QLabel(text, parent)
{
    setObjectName(QStringLiteral("Pill"));
    setColor(color);
}

void Pill::setColor(const QColor& color)
{
    // Fill, border and text share one color at rising strength: alpha 28, then 90, then opaque;
    // for red the fill is rgba(255, 0, 0, 28).
    setStyleSheet(QStringLiteral("#Pill { background: %1; border: 1px solid %2; border-radius: 13px;"
                                 " color: %3; padding: 4px 12px; font-size: 12px; font-weight: 600; }")
                      .arg(rgba(color, 28), rgba(color, 90), color.name()));
}

Chip::Chip(const QString& text, char16_t icon, QWidget* parent)
    : QFrame(parent), glyph_(icon), icon_(new QLabel(this)), label_(new QLabel(text, this)),
      close_(new QToolButton(this))
{
    setObjectName(QStringLiteral("Chip"));
    setProperty("chip", true);
    label_->setTextFormat(Qt::PlainText); // chip texts may hold names
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 6, 8, 6);
    layout->setSpacing(6);
    layout->addWidget(icon_);
    layout->addWidget(label_);
    layout->addWidget(close_);
    // A zero glyph means no icon: the label stays hidden and restyle sets no pixmap.
    icon_->setVisible(glyph_ != 0);
    close_->setAutoRaise(true);
    close_->setCursor(Qt::PointingHandCursor);
    close_->setToolTip(QStringLiteral("Clear"));
    close_->setFixedSize(20, 20);
    close_->hide();
    connect(close_, &QToolButton::clicked, this, &Chip::closeClicked);
    restyle();
}

QString Chip::text() const
{
    return label_->text();
}

void Chip::setText(const QString& text)
{
    label_->setText(text);
}

void Chip::setHighlighted(bool highlighted)
{
    highlighted_ = highlighted;
    restyle();
}

void Chip::setClosable(bool closable)
{
    close_->setVisible(closable);
}

bool Chip::isClosable() const
{
    // isHidden rather than isVisible, so the answer holds before the chip itself is shown.
    return !close_->isHidden();
}

void Chip::restyle()
{
    // The look comes from the application's style sheet (QFrame[chip] and its
    // "highlighted" property); a chip already shown takes it again.
    setProperty("highlighted", highlighted_);
    // Before the first polish the properties are simply read then; only an already styled chip
    // must be repolished.
    if (testAttribute(Qt::WA_WState_Polished)) {
        AppTheme::repolish(this);
        AppTheme::repolish(label_);
    }
    const QColor ink = highlighted_ ? AppTheme::primary : AppTheme::textSecondary;
    if (glyph_)
        icon_->setPixmap(icons::icon(glyph_, ink, 16).pixmap(16, 16));
    close_->setIcon(icons::icon(icons::close, ink, 14));
}

void Chip::mouseReleaseEvent(QMouseEvent* event)
{
    // Only a release inside the chip counts, so dragging off it cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT clicked();
    QFrame::mouseReleaseEvent(event);
}

void Chip::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        Q_EMIT clicked();
        return;
    }
    QFrame::keyPressEvent(event);
}

} // namespace twl
