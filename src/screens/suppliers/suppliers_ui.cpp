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

QLabel* truckBadge()
{
    constexpr int size = 44; // the theme's #TruckBadge is round at this size
    QLabel* badge = icons::label(icons::localShipping, AppTheme::primary, size / 2);
    badge->setObjectName(QStringLiteral("TruckBadge"));
    badge->setFixedSize(size, size);
    badge->setAlignment(Qt::AlignCenter);
    return badge;
}

} // namespace twl::suppliers
