/*
 * Implements stacked modal layers as children of a window. Each Overlay fills the window, dims it
 * and hosts a panel that its subclass lays out. openLayer shows and raises the layer and moves the
 * focus into it. done hides it, gives the focus to the layer below or back to where it was, emits
 * closed and deletes it later. An application-wide filter keeps the focus inside the topmost
 * layer, and waitClosed lets coroutines await closed.
 */
#include "widgets/overlay.h"

#include "widgets/snack_bar.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include <coroutine>

namespace twl {

// Keeps the keyboard focus inside the topmost layer of a window: focus that
// lands on a widget beneath it is moved back into the layer.
class OverlayFocusGuard : public QObject {
public:
    // One filter serves the whole application; parented to qApp, it lives as long as the
    // application.
    static void install()
    {
        static OverlayFocusGuard* guard = nullptr;
        if (!guard) {
            guard = new OverlayFocusGuard;
            guard->setParent(qApp);
            qApp->installEventFilter(guard);
        }
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::FocusIn || !watched->isWidgetType())
            return false;
        auto* widget = static_cast<QWidget*>(watched);
        Overlay* top = Overlay::topmost(widget);
        // Focus on the layer itself or inside it is fine; anything else under an open layer is
        // pulled back.
        if (top && top != widget && !top->isAncestorOf(widget)) {
            QPointer<Overlay> target(top);
            // Checked again when it runs: a control that hid while it had
            // the focus lets it pass outside for a moment, and the layer's
            // own code may already have put it back where it belongs.
            QTimer::singleShot(0, top, [target] {
                if (!target || target->isClosed())
                    return;
                const QWidget* now = QApplication::focusWidget();
                if (now && (now == target || target->isAncestorOf(now)))
                    return;
                target->focusInside();
            });
        }
        return false;
    }
};

namespace {

// Awaits one Overlay's closed signal, or does not suspend at all when the layer is already gone or
// closed.
struct ClosedAwaiter {
    explicit ClosedAwaiter(QPointer<Overlay> target) : overlay(std::move(target)) {}

    QPointer<Overlay> overlay;
    QVariant result;
    QObject* relay = nullptr;

    bool await_ready() const { return !overlay || overlay->isClosed(); }

    void await_suspend(std::coroutine_handle<> handle)
    {
        // The relay owns the connection, so deleting it in await_resume disconnects the lambda.
        relay = new QObject;
        QObject* r = relay;
        QObject::connect(overlay, &Overlay::closed, relay, [this, r, handle](const QVariant& value) {
            result = value;
            // Resume from the event loop, never from inside the emitter.
            QMetaObject::invokeMethod(
                r, [handle] { handle.resume(); }, Qt::QueuedConnection);
        });
    }

    QVariant await_resume()
    {
        if (relay) {
            relay->deleteLater();
            return result;
        }
        // No suspension happened: a live, closed layer gives its stored result, and a deleted one
        // an invalid QVariant.
        return overlay ? overlay->result() : QVariant();
    }
};

} // namespace

// Parenting to the window rather than the anchor lets the layer cover the whole window and puts it
// where openLayers looks.
Overlay::Overlay(QWidget* anchor) : QWidget(anchor ? anchor->window() : nullptr)
{
    setAttribute(Qt::WA_NoMousePropagation);
    setFocusPolicy(Qt::StrongFocus);
    hide();
    if (parentWidget())
        parentWidget()->installEventFilter(this);
}

Overlay::~Overlay()
{
    // Destruction with the window still emits closed once, with an invalid result, so waiters
    // resume.
    if (!closed_) {
        closed_ = true;
        Q_EMIT closed(QVariant());
    }
}

void Overlay::openLayer()
{
    OverlayFocusGuard::install();
    // Remembered before the layer takes the focus, so done can return it when no layer is left
    // below.
    previousFocus_ = QApplication::focusWidget();
    if (parentWidget())
        setGeometry(parentWidget()->rect());
    layoutPanel();
    show();
    raise();
    SnackBar::raiseOver(parentWidget());
    focusInside();
}

namespace {

constexpr char kMainAction[] = "overlayMainAction";

bool canTakeFocus(const QWidget* w)
{
    return w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus);
}

// A main action shown after its layer opened takes the focus that rests on
// the layer itself.
class MainActionShown : public QObject {
public:
    explicit MainActionShown(QWidget* action) : QObject(action) { action->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Show)
            return false;
        auto* action = static_cast<QWidget*>(watched);
        QPointer<QWidget> target(action);
        // The parents' own show events come first: look once they are all in.
        QTimer::singleShot(0, action, [target] {
            Overlay* layer = target ? Overlay::of(target) : nullptr;
            // Skipped when the action is gone, its layer is closed or covered, or the action
            // cannot take the focus.
            if (!layer || layer->isClosed() || Overlay::topmost(layer) != layer || !canTakeFocus(target))
                return;
            QWidget* focused = QApplication::focusWidget();
            // Focus the user already put somewhere inside the layer is left alone.
            if (!focused || focused == layer)
                target->setFocus(Qt::OtherFocusReason);
        });
        return false;
    }
};

} // namespace

void Overlay::setMainAction(QWidget* action)
{
    action->setProperty(kMainAction, true);
    new MainActionShown(action);
}

void Overlay::focusInside()
{
    if (panel_) {
        for (QWidget* action : panel_->findChildren<QWidget*>()) {
            if (action->property(kMainAction).toBool() && canTakeFocus(action)) {
                action->setFocus(Qt::OtherFocusReason);
                return;
            }
        }
    }
    // The focus chain follows creation order, and content made before its
    // panel joins the chain elsewhere: walk the whole chain once.
    if (panel_) {
        QWidget* w = this;
        // The chain is circular; the walk stops on coming back to the layer or on a null link.
        do {
            w = w->nextInFocusChain();
            if (panel_->isAncestorOf(w) && canTakeFocus(w)) {
                w->setFocus(Qt::OtherFocusReason);
                return;
            }
        } while (w && w != this);
    }
    // With no focusable panel content, the layer holds the focus itself, so Esc still reaches
    // keyPressEvent.
    setFocus(Qt::OtherFocusReason);
}

void Overlay::done(const QVariant& result)
{
    if (closed_)
        return;
    // Set before refocusing, so that topmost and the focus guard already skip this layer.
    closed_ = true;
    result_ = result;
    hide();
    if (Overlay* below = topmost(parentWidget()))
        below->focusInside();
    else if (previousFocus_)
        previousFocus_->setFocus(Qt::OtherFocusReason);
    Q_EMIT closed(result);
    // Deferred deletion keeps the object valid for slots of closed that are still running.
    deleteLater();
}

void Overlay::refitLater()
{
    // refitQueued_ merges repeated requests into one queued layout.
    if (refitQueued_ || closed_)
        return;
    refitQueued_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            refitQueued_ = false;
            if (!closed_)
                layoutPanel();
        },
        Qt::QueuedConnection);
}

bool Overlay::dismiss()
{
    if (busy_ || !dismissible_ || closed_)
        return false;
    done();
    return true;
}

QCoro::Task<QVariant> Overlay::waitClosed(QPointer<Overlay> overlay)
{
    // A named awaiter: GCC 12 may destroy a temporary one twice.
    ClosedAwaiter awaiter(overlay);
    co_return co_await awaiter;
}

Overlay* Overlay::of(const QWidget* widget)
{
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (auto* overlay = qobject_cast<Overlay*>(const_cast<QWidget*>(w)))
            return overlay;
    }
    return nullptr;
}

QList<Overlay*> Overlay::openLayers(const QWidget* anchor)
{
    QList<Overlay*> layers;
    if (!anchor)
        return layers;
    const QWidget* window = anchor->window();
    // Only direct children of the window count, which is where the constructor puts every layer.
    for (QObject* child : window->children()) {
        auto* overlay = qobject_cast<Overlay*>(child);
        if (overlay && !overlay->closed_)
            layers.append(overlay);
    }
    return layers;
}

Overlay* Overlay::topmost(const QWidget* anchor)
{
    const QList<Overlay*> layers = openLayers(anchor);
    return layers.isEmpty() ? nullptr : layers.last();
}

void Overlay::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, 138));
}

void Overlay::mousePressEvent(QMouseEvent* event)
{
    // Accepted either way so the press never reaches widgets below; only presses outside the panel
    // dismiss.
    event->accept();
    if (panel_ && panel_->geometry().contains(event->position().toPoint()))
        return;
    dismiss();
}

void Overlay::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        // Only the top layer answers Esc.
        if (topmost(this) != this)
            return;
        // An escape answer bypasses the dismissible flag but still respects busy.
        if (escapeAnswer_.isValid() && !busy_)
            done(escapeAnswer_);
        else
            dismiss();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool Overlay::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize && !closed_) {
        setGeometry(parentWidget()->rect());
        layoutPanel();
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace twl
