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
// and detail views open in. It starts at `initial` of the window's height and
// can be dragged by its handle up to `max`; its content scrolls inside it.
// Esc or a click above it closes it unless busy (setBusy while saving). A
// sheet opened from a sheet stacks over it.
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

    QWidget* content() const { return content_; }
    Height heightLimits() const { return height_; }
    double heightFraction() const { return fraction_; }
    // Kept between the smaller of 0.25 and `initial`, and `max`.
    void setHeightFraction(double fraction);

    static constexpr int kMaxWidth = 720;

protected:
    void layoutPanel() override;

private:
    Sheet(QWidget* anchor, QWidget* content, Height height);
    friend class SheetHandle;

    QWidget* content_;
    QScrollArea* scroll_;
    Height height_;
    double fraction_;
};

} // namespace twl
