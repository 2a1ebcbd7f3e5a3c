#pragma once

#include <QObject>

#include <QCoro/QCoroTask>

#include <functional>

class QAbstractScrollArea;

namespace twl {

class Spinner;

// Pull-to-refresh for a scrolling page on the desktop: scrolling further up
// while the page is already at its top (the wheel or a touchpad), dragging
// the page down from its top with the mouse, or F5, runs `onRefresh`. A gold
// ring stays at the top of the page until the refresh has finished; pulls
// during a refresh start nothing.
//
// The refresh should be a plain function that returns a member coroutine
// (not a coroutine lambda, whose captures die with the lambda):
//
//   new PullRefresh(scroll, [this] { return reload(); });
class PullRefresh : public QObject {
    Q_OBJECT
public:
    using Refresh = std::function<QCoro::Task<>()>;

    PullRefresh(QAbstractScrollArea* area, Refresh onRefresh);

    bool isRefreshing() const { return refreshing_; }
    // Runs the refresh as a pull would; does nothing while one runs.
    QCoro::Task<> trigger();

    // Wheel travel (in eighths of a degree) beyond the top that counts as a
    // pull: a little more than one notch.
    static constexpr int kWheelPull = 180;
    // Mouse drag (in pixels) downward from the top that counts as a pull.
    static constexpr int kDragPull = 80;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool atTop() const;
    void placeSpinner();

    // The area owns this object, so it outlives it.
    QAbstractScrollArea* area_;
    Refresh onRefresh_;
    Spinner* spinner_;
    bool refreshing_ = false;
    int wheel_ = 0;
    int dragStart_ = -1;
};

} // namespace twl
