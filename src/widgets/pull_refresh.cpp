/*
 * Adds pull-to-refresh to a scroll area through event filters. The area's resizes re-centre the
 * spinner, and wheel and mouse events on the viewport count as pulls only while the scroll bar is
 * at its minimum. A pull or F5 runs trigger, which shows the spinner, awaits the refresh, logs any
 * exception and hides the spinner again.
 */
#include "widgets/pull_refresh.h"

#include "core/state/state.h"
#include "widgets/theme/app_theme.h"
#include "widgets/spinner.h"

#include <QAbstractScrollArea>
#include <QDebug>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollBar>
#include <QShortcut>
#include <QWheelEvent>

namespace twl::log {
namespace {
Q_LOGGING_CATEGORY(ui, "twl.ui", QtWarningMsg)
} // namespace
} // namespace twl::log

namespace twl {

PullRefresh::PullRefresh(QAbstractScrollArea* area, Refresh onRefresh)
    : QObject(area), area_(area), onRefresh_(std::move(onRefresh)), spinner_(new Spinner(28, area))
{
    spinner_->setObjectName(QStringLiteral("pullRefreshSpinner"));
    spinner_->setColor(AppTheme::primary);
    spinner_->hide();
    // Input arrives at the viewport and resizes at the area, so both are filtered.
    area->viewport()->installEventFilter(this);
    area->installEventFilter(this);
    auto* shortcut = new QShortcut(QKeySequence(Qt::Key_F5), area);
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(shortcut, &QShortcut::activated, this, [this] { trigger(); });
}

bool PullRefresh::atTop() const
{
    return area_->verticalScrollBar()->value() <= area_->verticalScrollBar()->minimum();
}

void PullRefresh::placeSpinner()
{
    const QSize size = spinner_->sizeHint();
    // Centred, 12 px below the top: a 40 px hint in a 400 px area gives x = 180.
    spinner_->setGeometry((area_->width() - size.width()) / 2, 12, size.width(), size.height());
    spinner_->raise();
}

bool PullRefresh::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == area_) {
        if (event->type() == QEvent::Resize)
            placeSpinner();
        return QObject::eventFilter(watched, event);
    }
    switch (event->type()) {
    case QEvent::Wheel: {
        const int dy = static_cast<QWheelEvent*>(event)->angleDelta().y();
        if (dy > 0 && atTop()) {
            // Upward travel at the top adds up: 120 + 120 = 240 passes kWheelPull on the second
            // notch; any other wheel event resets it.
            wheel_ += dy;
            if (wheel_ >= kWheelPull) {
                wheel_ = 0;
                trigger();
            }
        } else {
            wheel_ = 0;
        }
        break;
    }
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // -1 means no drag; a press away from the top, or with another button, starts none.
        dragStart_ = mouse->button() == Qt::LeftButton && atTop() ? int(mouse->position().y()) : -1;
        break;
    }
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (dragStart_ >= 0 && mouse->position().y() - dragStart_ >= kDragPull) {
            dragStart_ = -1;
            trigger();
        }
        break;
    }
    case QEvent::MouseButtonRelease: dragStart_ = -1; break;
    default: break;
    }
    return QObject::eventFilter(watched, event);
}

QCoro::Task<> PullRefresh::trigger()
{
    if (refreshing_ || !onRefresh_)
        co_return;
    // The refresh may delete the area, and this object with it, while the coroutine is suspended.
    QPointer<PullRefresh> self(this);
    refreshing_ = true;
    placeSpinner();
    spinner_->show();
    try {
        co_await onRefresh_();
    } catch (...) {
        qCWarning(log::ui).noquote() << "refresh failed:" << describeException(std::current_exception());
    }
    if (!self)
        co_return;
    refreshing_ = false;
    spinner_->hide();
}

} // namespace twl
