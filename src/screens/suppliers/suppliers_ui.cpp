#include "screens/suppliers/suppliers_ui.h"

#include "widgets/theme/app_theme.h"
#include "widgets/icons.h"

namespace twl::suppliers {

QLabel* colouredLabel(const QString& text, const QColor& color, const QFont& font)
{
    QLabel* label = shared::colouredLabel(text, color);
    label->setFont(font);
    return label;
}

QLabel* truckBadge(int size)
{
    QLabel* badge = icons::label(icons::localShipping, AppTheme::primary, size / 2);
    badge->setFixedSize(size, size);
    badge->setAlignment(Qt::AlignCenter);
    badge->setStyleSheet(
        QStringLiteral("background: %1; border-radius: %2px;").arg(rgba(AppTheme::primary, 36)).arg(size / 2));
    return badge;
}

} // namespace twl::suppliers
