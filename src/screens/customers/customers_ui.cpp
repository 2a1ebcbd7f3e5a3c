/*
 * Builds a round label showing the initial of a name.
 */
#include "screens/customers/customers_ui.h"

#include "core/theme/app_theme.h"
#include "screens/customers/customers_logic.h"

namespace twl::customers {

QLabel* initialBadge(const QString& name, int diameter, QWidget* parent)
{
    QLabel* badge = plainLabel(initialOf(name), parent);
    badge->setFixedSize(diameter, diameter);
    badge->setAlignment(Qt::AlignCenter);
    // For a diameter of 44 the font is 22 and the corner radius 22, so the label draws as a circle
    // on primary at alpha 40.
    badge->setFont(AppTheme::titleFont(diameter / 2));
    badge->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: %3px;")
                             .arg(rgba(AppTheme::primary, 40), AppTheme::primary.name())
                             .arg(diameter / 2));
    return badge;
}

} // namespace twl::customers
