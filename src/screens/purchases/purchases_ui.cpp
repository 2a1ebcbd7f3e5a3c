/*
 * Builds the labels of the purchases sheets on top of the shared label factories, tagging each
 * with a style property and a theme font, and empties a layout from a given index on.
 */
#include "screens/purchases/purchases_ui.h"

#include "widgets/theme/app_theme.h"
#include "screens/shared/shared_ui.h"

#include <QLabel>
#include <QLayout>
#include <QPushButton>

namespace twl::purchases {

QLabel* sheetTitle(const QString& text, QWidget* parent)
{
    auto* label = shared::nameLabel(text, parent); // a supplier's name, on one line
    label->setProperty("title", true);
    label->setFont(AppTheme::titleFont(20));
    return label;
}

QLabel* figureLabel(const QString& text, int pixelSize, QWidget* parent)
{
    auto* label = shared::plainLabel(text, parent);
    label->setProperty("figure", true);
    label->setFont(AppTheme::figureFont(pixelSize));
    return label;
}

void clearLayout(QLayout* layout, int from)
{
    // Taking at `from` each time shifts the later items down, so the loop ends with exactly `from`
    // items left; an item without a widget, such as a spacer, is only deleted with its item.
    while (layout->count() > from) {
        QLayoutItem* item = layout->takeAt(from);
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
}

} // namespace twl::purchases
