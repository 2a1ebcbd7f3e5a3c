#include "screens/customers/customers_ui.h"

#include "core/theme/app_theme.h"
#include "screens/customers/customers_logic.h"

namespace twl::customers {

QLabel* plainLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

QLabel* colouredLabel(const QString& text, const QColor& color, QWidget* parent)
{
    QLabel* label = plainLabel(text, parent);
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(color.name()));
    return label;
}

QLabel* initialBadge(const QString& name, int diameter, QWidget* parent)
{
    QLabel* badge = plainLabel(initialOf(name), parent);
    badge->setFixedSize(diameter, diameter);
    badge->setAlignment(Qt::AlignCenter);
    badge->setFont(AppTheme::titleFont(diameter / 2));
    badge->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: %3px;")
                             .arg(rgba(AppTheme::primary, 40), AppTheme::primary.name())
                             .arg(diameter / 2));
    return badge;
}

QString rgba(const QColor& color, int alpha)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(color.red()).arg(color.green()).arg(color.blue()).arg(alpha);
}

} // namespace twl::customers
