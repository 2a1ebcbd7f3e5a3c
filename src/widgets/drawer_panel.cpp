/*
 * Builds a left-hand drawer on the Overlay layer. The content fills a frame with no margins.
 * `open` shows the layer and then animates the frame in from the left, and `layoutPanel` keeps the
 * frame full height at the requested width.
 */
#include "widgets/drawer_panel.h"

#include "widgets/theme/app_theme.h"

#include <QFrame>
#include <QPropertyAnimation>
#include <QVBoxLayout>

#include <algorithm>

namespace twl {

DrawerPanel::DrawerPanel(QWidget* anchor, QWidget* content, int width)
    : Overlay(anchor), content_(content), width_(width)
{
    setObjectName(QStringLiteral("DrawerPanel"));
    auto* panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("DrawerSurface"));
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content_);
    setPanel(panel);
}

DrawerPanel* DrawerPanel::open(QWidget* anchor, QWidget* content, int width)
{
    auto* drawer = new DrawerPanel(anchor, content, width);
    drawer->openLayer();
    drawer->slideIn();
    return drawer;
}

void DrawerPanel::layoutPanel()
{
    // Leaves at least 56 px of the page visible beside the drawer: a 320 px window gives a 264 px
    // drawer.
    const int w = std::min(width_, std::max(0, rect().width() - 56));
    panel()->setGeometry(0, 0, w, rect().height());
}

void DrawerPanel::slideIn()
{
    auto* animation = new QPropertyAnimation(panel(), "pos", this);
    animation->setDuration(200);
    // Starts a whole panel width to the left, fully off the layer. DeleteWhenStopped frees the
    // animation when it ends.
    animation->setStartValue(QPoint(-panel()->width(), 0));
    animation->setEndValue(QPoint(0, 0));
    animation->setEasingCurve(QEasingCurve::OutCubic);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

} // namespace twl
