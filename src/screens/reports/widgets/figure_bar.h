#pragma once

#include <QColor>
#include <QFrame>
#include <QList>
#include <QString>

namespace twl {
class FlowLayout;
} // namespace twl

namespace twl::reports {

// One figure of a summary bar: the value in bold figures above its label.
struct Figure {
    QString value;
    QString label;
    QColor color;
};

// A band of figures that wraps onto further lines when narrow.
class FigureBar : public QFrame {
    Q_OBJECT
public:
    explicit FigureBar(QWidget* parent = nullptr);
    void setFigures(const QList<Figure>& figures);
    const QList<Figure>& figures() const { return figures_; }

private:
    FlowLayout* flow_;
    QList<Figure> figures_;
};

} // namespace twl::reports
