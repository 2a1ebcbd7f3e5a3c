#pragma once

#include <QBasicTimer>
#include <QColor>
#include <QWidget>

namespace twl {

// An indeterminate progress ring, gold by default. It turns only while shown.
class Spinner : public QWidget {
    Q_OBJECT
public:
    explicit Spinner(int diameter = 36, QWidget* parent = nullptr);

    void setColor(const QColor& color);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int diameter_;
    int angle_ = 0;
    QColor color_;
    QBasicTimer timer_;
};

} // namespace twl
