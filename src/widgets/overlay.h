#pragma once

#include <QList>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <QCoro/QCoroTask>

namespace twl {

// A modal layer over the whole main window: a dimmed backdrop and one panel
// (see Sheet, DrawerPanel, DialogPanel). Esc and a click on the backdrop
// dismiss it unless it is busy; code closes it with `done`. Layers stack: the
// last one opened is on top and keeps the keyboard focus. A layer deletes
// itself once closed and emits `closed` exactly once (also when destroyed
// with its window).
class Overlay : public QWidget {
    Q_OBJECT
public:
    ~Overlay() override;

    // Closes with `result`; does nothing when already closed.
    void done(const QVariant& result = {});
    // What Esc and a backdrop click do: closes with no result, unless busy or
    // not dismissible. Returns whether it closed.
    bool dismiss();

    // A busy layer (a save is running) ignores Esc and backdrop clicks.
    void setBusy(bool busy) { busy_ = busy; }
    bool isBusy() const { return busy_; }
    void setDismissible(bool dismissible) { dismissible_ = dismissible; }
    // Esc closes the layer with `answer` (a click beside it still does
    // nothing when it is not dismissible): a question whose "no" is safe.
    void setEscapeAnswer(const QVariant& answer) { escapeAnswer_ = answer; }
    bool isClosed() const { return closed_; }
    QVariant result() const { return result_; }
    QWidget* panel() const { return panel_; }

    // Waits for the layer to close and gives its result (an invalid QVariant
    // when it was dismissed or destroyed, or is already gone).
    static QCoro::Task<QVariant> waitClosed(QPointer<Overlay> overlay);

    // Marks `action` as what its layer focuses first (a detail sheet's main
    // button) in place of the first control in Tab order; when it is hidden
    // as the layer opens, it takes the focus once shown, unless the user has
    // put it elsewhere by then.
    static void setMainAction(QWidget* action);

    // The layer that holds `widget`, or null.
    static Overlay* of(const QWidget* widget);
    // The open layers over the window of `anchor`, bottom first.
    static QList<Overlay*> openLayers(const QWidget* anchor);
    static Overlay* topmost(const QWidget* anchor);

Q_SIGNALS:
    void closed(const QVariant& result);

protected:
    // The layer becomes a child of the window of `anchor`.
    explicit Overlay(QWidget* anchor);

    // Sets the panel (a child of this layer) before `openLayer`.
    void setPanel(QWidget* panel) { panel_ = panel; }
    // Shows the layer on top of the others and moves the focus into it.
    void openLayer();
    // Places the panel inside rect(); called on open and on every resize.
    virtual void layoutPanel() = 0;
    // Calls layoutPanel once on the next turn of the event loop (content
    // that changed asks for this; several asks make one call).
    void refitLater();

    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class OverlayFocusGuard;
    void focusInside();

    QWidget* panel_ = nullptr;
    QPointer<QWidget> previousFocus_;
    QVariant result_;
    bool busy_ = false;
    bool dismissible_ = true;
    QVariant escapeAnswer_;
    bool closed_ = false;
    bool refitQueued_ = false;
};

} // namespace twl
