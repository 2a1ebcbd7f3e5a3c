/*
 * Builds the small widgets of the sign-in forms: icons drawn from a glyph font, a spinning ring, a
 * button that swaps its label for that ring while busy, an error box and a labelled field with an
 * inline validation message. BusyButton owns a ProgressRing child and centres it on every resize.
 * FormField adds a leading glyph action and, for password fields, an eye action that toggles the
 * echo mode. Style flags are set as dynamic properties and the widget is repolished, so property
 * selectors in the style sheet take effect.
 */
#include "screens/auth/auth_form_widgets.h"

#include "core/theme/app_theme.h"

#include <QAction>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QStyle>
#include <QPushButton>
#include <QVBoxLayout>

namespace twl {

namespace {

const QString kIconFamily = QStringLiteral("Material Icons");

void setFlag(QWidget* widget, const char* name, bool on = true)
{
    widget->setProperty(name, on);
    // Style-sheet property selectors are matched at polish time, so unpolish followed by polish
    // makes a changed property show.
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
}

} // namespace

QIcon glyphIcon(char16_t glyph, const QColor& colour, int pixelSize)
{
    // Returns an empty icon rather than drawing the glyph code point in some other font.
    if (!QFontDatabase::hasFamily(kIconFamily))
        return {};
    // The pixmap is twice the size with a ratio of 2. A 20-pixel icon is thus 40 by 40 device
    // pixels yet lays out as 20 by 20, and the text rectangle stays in those logical units.
    QPixmap pixmap(pixelSize * 2, pixelSize * 2);
    pixmap.setDevicePixelRatio(2.0);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    QFont font(kIconFamily);
    font.setPixelSize(pixelSize);
    painter.setFont(font);
    painter.setPen(colour);
    painter.drawText(QRect(0, 0, pixelSize, pixelSize), Qt::AlignCenter, QString(QChar(glyph)));
    return QIcon(pixmap);
}

ProgressRing::ProgressRing(QWidget* parent, QColor colour)
    : QWidget(parent), colour_(colour.isValid() ? colour : AppTheme::textSecondary)
{
    setFixedSize(18, 18);
    timer_.setInterval(16);
    connect(&timer_, &QTimer::timeout, this, [this] {
        // At 16 ms a tick, 8 degrees a step makes one turn in 45 steps, about 0.72 s.
        angle_ = (angle_ + 8) % 360;
        update();
    });
    timer_.start();
}

void ProgressRing::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(colour_, 2.0);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    // Angles are in sixteenths of a degree, and the growing negative start angle turns the arc
    // clockwise. The 270-degree arc leaves a quarter gap that shows the spin. The 14 by 14
    // rectangle inset by 2 keeps the 2-pixel pen inside the 18 by 18 widget.
    painter.drawArc(QRectF(2, 2, 14, 14), -angle_ * 16, 270 * 16);
}

BusyButton::BusyButton(const QString& label, QWidget* parent)
    : QPushButton(label, parent), label_(label), ring_(new ProgressRing(this))
{
    ring_->hide();
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void BusyButton::setBusy(bool busy)
{
    busy_ = busy;
    setEnabled(!busy);
    setText(busy ? QString() : label_);
    ring_->setVisible(busy);
}

void BusyButton::resizeEvent(QResizeEvent* event)
{
    QPushButton::resizeEvent(event);
    // For example, a 300 by 40 button puts the 18 by 18 ring at (141, 11).
    ring_->move((width() - ring_->width()) / 2, (height() - ring_->height()) / 2);
}

ErrorBox::ErrorBox(QWidget* parent) : QFrame(parent), text_(new QLabel(this))
{
    setObjectName(QStringLiteral("errorBox"));
    // An alpha of 26 out of 255, about 10%, gives a faint tint of the error colour. HexArgb keeps
    // that alpha in the colour name used by the style sheet.
    const QColor tint(AppTheme::error.red(), AppTheme::error.green(), AppTheme::error.blue(), 26);
    setStyleSheet(QStringLiteral("QFrame#errorBox { background: %1; border: 1px solid %2; border-radius: 8px; }")
                      .arg(tint.name(QColor::HexArgb), AppTheme::error.name()));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(8);
    auto* icon = new QLabel(this);
    icon->setPixmap(glyphIcon(Glyph::errorOutline, AppTheme::error, 18).pixmap(18, 18));
    row->addWidget(icon, 0, Qt::AlignTop);
    text_->setTextFormat(Qt::PlainText); // server texts are never rich text
    text_->setWordWrap(true);
    text_->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(AppTheme::error.name()));
    row->addWidget(text_, 1);
    hide();
}

void ErrorBox::setMessage(const QString& message)
{
    text_->setText(message);
    setVisible(!message.isEmpty());
}

QString ErrorBox::message() const
{
    return text_->text();
}

FormField::FormField(const QString& label, char16_t icon, bool password, QWidget* parent)
    : QWidget(parent), edit_(new QLineEdit(this)), error_(new QLabel(this))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* caption = new QLabel(label, this);
    caption->setProperty("inputLabel", true);
    column->addWidget(caption);
    edit_->setAccessibleName(label);
    edit_->addAction(glyphIcon(icon, AppTheme::textMuted), QLineEdit::LeadingPosition);
    if (password) {
        edit_->setEchoMode(QLineEdit::Password);
        eye_ = edit_->addAction(QIcon(), QLineEdit::TrailingPosition);
        connect(eye_, &QAction::triggered, this, [this] {
            edit_->setEchoMode(isTextHidden() ? QLineEdit::Normal : QLineEdit::Password);
            updateEye();
        });
        updateEye();
    }
    column->addWidget(edit_);
    error_->setProperty("error", true);
    error_->setStyleSheet(QStringLiteral("font-size: 12px;"));
    error_->hide();
    column->addWidget(error_);
}

QString FormField::text() const
{
    return edit_->text();
}

void FormField::setError(const QString& message)
{
    error_->setText(message);
    error_->setVisible(!message.isEmpty());
    setFlag(edit_, "invalid", !message.isEmpty());
}

QString FormField::error() const
{
    // isVisibleTo(this) follows the hide done by setError even before the form is shown, so a
    // cleared error reads as empty.
    return error_->isVisibleTo(this) ? error_->text() : QString();
}

bool FormField::isTextHidden() const
{
    return edit_->echoMode() == QLineEdit::Password;
}

void FormField::updateEye()
{
    // The crossed eye while the text is hidden, the open eye while shown.
    eye_->setIcon(glyphIcon(isTextHidden() ? Glyph::visibilityOff : Glyph::visibility, AppTheme::textSecondary));
    eye_->setToolTip(isTextHidden() ? tr("Show password") : tr("Hide password"));
}

} // namespace twl
