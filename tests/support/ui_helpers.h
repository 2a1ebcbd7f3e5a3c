#pragma once

#include "widgets/overlay.h"
#include "widgets/sheet.h"
#include "widgets/snack_bar.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QCalendarWidget>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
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

// The kind (SnackBar::Kind as int) of the snack bar shown over `window`, or
// -1 when none shows.
inline int snackKind(const QWidget* window)
{
    for (const QWidget* w : window->findChildren<QWidget*>()) {
        if (w->property("snackKind").isValid() && w->isVisible())
            return w->property("snackKind").toInt();
    }
    return -1;
}

// What is wrong with the layout of the open dialog `layer` (empty when
// nothing): every label with text or a picture, field and button that is
// not deliberately hidden shows, inside the panel.
inline QString dialogLayoutFault(const Overlay* layer)
{
    const QWidget* panel = layer ? layer->panel() : nullptr;
    if (!panel || !panel->isVisible() || panel->height() <= 0)
        return QStringLiteral("no panel shown");
    const auto hiddenOnPurpose = [panel](const QWidget* widget) {
        for (const QWidget* w = widget; w && w != panel; w = w->parentWidget()) {
            if (w->testAttribute(Qt::WA_WState_ExplicitShowHide) && w->testAttribute(Qt::WA_WState_Hidden))
                return true;
        }
        return false;
    };
    for (const QWidget* w : panel->findChildren<QWidget*>()) {
        const auto* label = qobject_cast<const QLabel*>(w);
        const auto* button = qobject_cast<const QAbstractButton*>(w);
        const bool shows = (label && (!label->text().isEmpty() || !label->pixmap().isNull())) || button
            || qobject_cast<const QLineEdit*>(w) || qobject_cast<const QComboBox*>(w)
            || qobject_cast<const QAbstractSpinBox*>(w) || qobject_cast<const QCalendarWidget*>(w);
        if (!shows || hiddenOnPurpose(w))
            continue;
        const QString name = QStringLiteral("%1 \"%2\"")
                                 .arg(QString::fromLatin1(w->metaObject()->className()),
                                      label        ? label->text()
                                          : button ? button->text()
                                                   : w->objectName());
        if (!w->isVisible())
            return name + QStringLiteral(" is not shown");
        const QRect box(w->mapTo(panel, QPoint(0, 0)), w->size());
        if (!panel->rect().contains(box))
            return name + QStringLiteral(" is outside the panel");
    }
    return {};
}

} // namespace twl::testing
