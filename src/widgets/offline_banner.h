#pragma once

#include <QFrame>

class QLabel;
class QPropertyAnimation;

namespace twl {

// A full-width strip at the top of a screen while the machine is offline:
// "You're offline — data saves locally and syncs when reconnected." It
// follows the connectivity monitor and takes no space before its first
// report, after a failure of the monitor and while a connection is up.
// It only informs; nothing waits for it.
class OfflineBanner : public QFrame {
    Q_OBJECT
public:
    explicit OfflineBanner(QWidget* parent = nullptr);

    static QString message();
    // Whether the strip is shown (or on its way in).
    bool isShowing() const { return showing_; }

private:
    void follow();
    void animateTo(int height);

    QLabel* text_;
    QPropertyAnimation* animation_;
    bool showing_ = false;
};

} // namespace twl
