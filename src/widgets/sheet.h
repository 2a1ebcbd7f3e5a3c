#pragma once

#include "widgets/overlay.h"

class QScrollArea;

namespace twl {

// A sheet's starting and largest height, as fractions of the window's height.
struct SheetHeight {
    double initial = 0.75;
    double max = 0.95;
};

// The modal panel over the lower part of the main window that forms, pickers
// and detail views open in. It is as tall as its content up to `max` of the
// window's height (content that holds a list view opens at least at
// `initial`, as a list's own height says nothing of its rows); taller content
// scrolls inside it. Its handle drags it between 0.25 and `max`. Esc or a
// click above it closes it unless busy (setBusy while saving). A sheet opened
// from a sheet stacks over it.
//
// A form keeps its action in view: `Sheet::pinAction(saveButton)` on a
// widget or layout that is an item of the content's top box layout moves it
// below the scrolling part when the sheet opens (it stays a child of the
// content).
//
//   auto* sheet = Sheet::open(this, new CustomerForm, {0.75, 0.95});
//   QVariant result = co_await Overlay::waitClosed(sheet);
class Sheet : public Overlay {
    Q_OBJECT
public:
    using Height = SheetHeight;

    // Opens `content` (the sheet takes ownership) over the window of `anchor`.
    static Sheet* open(QWidget* anchor, QWidget* content, Height height = {});
    // The sheet that holds `widget`, or null.
    static Sheet* of(const QWidget* widget);
    // Marks `action` to stay below the scrolling content; call before `open`.
    static void pinAction(QObject* action);

    QWidget* content() const { return content_; }
    Height heightLimits() const { return height_; }
    // The panel's height as a fraction of the window's.
    double heightFraction() const;
    // Kept between the smaller of 0.25 and `initial`, and `max`; the sheet
    // keeps that height from then on instead of following its content.
    void setHeightFraction(double fraction);
    // The area that scrolls the content, and the pinned action's strip (null
    // without a pinned action).
    QScrollArea* scrollArea() const { return scroll_; }
    QWidget* footer() const { return footer_; }

    static constexpr int kMaxWidth = 720;

protected:
    void layoutPanel() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Sheet(QWidget* anchor, QWidget* content, Height height);
    friend class SheetHandle;

    bool pinFooter();
    int fittedHeight(int width) const;

    QWidget* content_;
    QWidget* scrolled_ = nullptr; // what the scroll area holds
    QScrollArea* scroll_ = nullptr;
    QWidget* footer_ = nullptr;
    Height height_;
    double fraction_ = 0; // set by dragging; 0 follows the content
};

} // namespace twl
