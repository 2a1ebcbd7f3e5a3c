/*
 * Small helpers for the sales screens: a sign colour, and a label recolour that skips unchanged
 * colours. Also a figure cell that hands back its labels through out-pointers, and a one pixel
 * divider line.
 */
#include "screens/sales/sales_ui.h"

#include "widgets/layout_builder.h"
#include "widgets/theme/app_theme.h"

#include <QFrame>
#include <QLabel>

namespace twl::sales {

QColor signColor(double value)
{
    return value >= 0 ? kGreen : kRed;
}

void setTextColor(QLabel* label, const QColor& color)
{
    // A new style sheet restyles the label: only when the colour changes.
    const QString sheet = QStringLiteral("color: %1; background: transparent;").arg(color.name());
    // Compares the whole sheet text, so a call with the colour already set does nothing.
    if (label->styleSheet() != sheet)
        label->setStyleSheet(sheet);
}

QWidget* figureCell(const QString& caption, QLabel** figure, int figureSize, QWidget* parent, QLabel** captionLabel)
{
    auto* cell = new QWidget(parent);
    auto* value = new QLabel(cell);
    value->setFont(AppTheme::figureFont(figureSize, 500));
    auto* label = new QLabel(caption, cell);
    label->setProperty("muted", true);
    label->setFont(AppTheme::textFont(11));
    layout::column(cell, {.margins = layout::flush, .spacing = space::tight}, {value, label});
    *figure = value;
    if (captionLabel)
        *captionLabel = label;
    return cell;
}

QWidget* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setProperty("divider", true);
    line->setFixedHeight(1);
    return line;
}

} // namespace twl::sales
