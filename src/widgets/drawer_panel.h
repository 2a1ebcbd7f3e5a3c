#pragma once

#include "widgets/overlay.h"

namespace twl {

// A navigation drawer: slides in from the left over the page; Esc or a click
// beside it closes it.
//
//   DrawerPanel::open(this, new BusinessDrawer);
class DrawerPanel : public Overlay {
    Q_OBJECT
public:
    static DrawerPanel* open(QWidget* anchor, QWidget* content, int width = kDefaultWidth);

    QWidget* content() const { return content_; }

    static constexpr int kDefaultWidth = 304;

protected:
    void layoutPanel() override;

private:
    DrawerPanel(QWidget* anchor, QWidget* content, int width);
    void slideIn();

    QWidget* content_;
    int width_;
};

} // namespace twl
