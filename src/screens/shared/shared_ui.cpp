#include "screens/shared/shared_ui.h"

#include "core/platform/share_service.h"
#include "core/state/state.h"
#include "widgets/theme/app_theme.h"
#include "screens/shared/party_logic.h"
#include "widgets/dialogs.h"
#include "widgets/elided_label.h"
#include "widgets/icons.h"
#include "widgets/input_rules.h"
#include "widgets/overlay.h"
#include "widgets/snack_bar.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>

#include <utility>

namespace twl::shared {

namespace {

// Paints its own circle and letter, so that no style sheet is set per badge.
class InitialBadge : public QLabel {
public:
    InitialBadge(const QString& initial, int diameter, QWidget* parent) : QLabel(parent)
    {
        setTextFormat(Qt::PlainText);
        setText(initial);
        setAccessibleName(initial);
        setAlignment(Qt::AlignCenter);
        setFixedSize(diameter, diameter);
        setFont(AppTheme::titleFont(diameter * 9 / 20, 700));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor ground = AppTheme::primary;
        ground.setAlpha(40);
        painter.setPen(Qt::NoPen);
        painter.setBrush(ground);
        painter.drawEllipse(QRectF(rect()));
        painter.setPen(AppTheme::primary);
        painter.setFont(font());
        painter.drawText(rect(), Qt::AlignCenter, text());
    }
};

} // namespace

QLabel* caption(const QString& text, QWidget* parent)
{
    QLabel* label = plainLabel(text, parent);
    label->setProperty("secondary", true);
    QFont font = AppTheme::textFont(11, 700);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1);
    label->setFont(font);
    return label;
}

QLabel* initialBadge(const QString& name, int diameter, QWidget* parent)
{
    return new InitialBadge(initialOf(name), diameter, parent);
}

QLabel* plainLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

QLabel* nameLabel(const QString& name, QWidget* parent)
{
    // It gives way in a tight row: the figures and buttons beside it keep
    // their whole width.
    return new ElidedLabel(oneLine(name), parent);
}

QLabel* colouredLabel(const QString& text, const QColor& color, QWidget* parent)
{
    QLabel* label = plainLabel(text, parent);
    // The theme's colours are tones of its style sheet; any other colour is
    // the label's own.
    static const std::pair<const QColor*, const char*> tones[] = {
        {&AppTheme::error, "error"},     {&AppTheme::primary, "accent"}, {&AppTheme::textSecondary, "secondary"},
        {&AppTheme::textMuted, "muted"}, {&AppTheme::positive, "paid"},  {&AppTheme::info, "credit"},
    };
    if (color == AppTheme::text)
        return label;
    for (const auto& [themed, tone] : tones) {
        if (color == *themed) {
            label->setProperty("tone", QString::fromLatin1(tone));
            return label;
        }
    }
    label->setStyleSheet(QStringLiteral("color: %1;").arg(color.name()));
    return label;
}

void setShownKeepingFocus(QWidget* widget, bool shown)
{
    const bool hadFocus = widget->hasFocus();
    widget->setVisible(shown);
    if (hadFocus && !shown) {
        if (Overlay* layer = Overlay::of(widget))
            layer->setFocus(Qt::OtherFocusReason);
    }
}

QString rgba(const QColor& color, int alpha)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(color.red()).arg(color.green()).arg(color.blue()).arg(alpha);
}

QWidget* iconMessage(char16_t glyph, const QColor& color, const QString& message, const QString& messageName)
{
    auto* body = new QWidget;
    auto* layout = new QHBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(icons::label(glyph, color, 28), 0, Qt::AlignTop);
    QLabel* text = plainLabel(message);
    text->setObjectName(messageName);
    text->setWordWrap(true);
    text->setProperty("secondary", true);
    layout->addWidget(text, 1);
    return body;
}

QCoro::Task<bool> confirmDuplicate(QWidget* anchor, QString message)
{
    QWidget* body = iconMessage(icons::warningAmber, AppTheme::primary, message, QStringLiteral("DuplicateMessage"));
    auto* dialog = DialogPanel::open(anchor, QStringLiteral("Possible Duplicate"), body);
    dialog->setObjectName(QStringLiteral("DuplicateDialog"));
    dialog->addButton(QStringLiteral("Cancel"), QStringLiteral("text"), false);
    dialog->addButton(QStringLiteral("Add Anyway"), QString(), true);
    const QVariant answer = co_await Overlay::waitClosed(dialog);
    co_return answer.isValid() && answer.toBool();
}

QCoro::Task<> sendDocument(QWidget* anchor, QString document, std::function<QCoro::Task<>()> send)
{
    QPointer<QWidget> self(anchor);
    QString message;
    SnackBar::Kind kind = SnackBar::Kind::Success;
    try {
        QCoro::Task<> sending = send();
        co_await std::move(sending);
        co_return;
    } catch (const SavedNotShownError& saved) {
        message = QStringLiteral("%1 saved to %2").arg(document, saved.path());
    } catch (...) {
        message = QStringLiteral("%1 failed: %2").arg(document, describeException(std::current_exception()));
        kind = SnackBar::Kind::Error;
    }
    if (self)
        SnackBar::show(self, message, kind);
}

} // namespace twl::shared
