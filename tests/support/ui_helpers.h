#pragma once

#include "widgets/sheet.h"
#include "widgets/snack_bar.h"

#include <QAbstractButton>
#include <QScrollArea>
#include <QSize>
#include <QTest>
#include <QWidget>

namespace twl::testing {

// The last message a snack bar was given over the window of `anchor`, shown
// or waiting (empty when none): what a test asserts on, whatever the clock
// has done with the bar meanwhile.
inline QString lastSnack(const QWidget* anchor)
{
    const QStringList said = SnackBar::messages(anchor);
    return said.isEmpty() ? QString() : said.last();
}

// The visible button under `root` whose text (or tooltip) is `text`, or null.
inline QAbstractButton* findButton(const QWidget* root, const QString& text)
{
    for (auto* button : root->findChildren<QAbstractButton*>()) {
        if ((button->text() == text || button->toolTip() == text) && button->isVisibleTo(root->window()))
            return button;
    }
    return nullptr;
}

// The window sizes layouts are checked at, as rows of a QSize column "size".
inline void windowSizeRows()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("1280x800") << QSize(1280, 800);
    QTest::newRow("1920x1080") << QSize(1920, 1080);
}

inline QString sizeTag(const QSize& size)
{
    return QString::number(size.width()) + QLatin1Char('x') + QString::number(size.height());
}

// Whether `widget` shows whole inside the sheet's panel and, where it
// scrolls, inside the scrolled part's viewport.
inline bool wholeInSheet(Sheet* sheet, QWidget* widget)
{
    const QRect inPanel(widget->mapTo(sheet->panel(), QPoint(0, 0)), widget->size());
    if (!widget->isVisible() || !sheet->panel()->rect().contains(inPanel))
        return false;
    QWidget* viewport = sheet->scrollArea()->viewport();
    return !viewport->isAncestorOf(widget)
        || viewport->rect().contains(QRect(widget->mapTo(viewport, QPoint(0, 0)), widget->size()));
}

} // namespace twl::testing
